#pragma once
// The native HTTP client behind the page's fetch: libcurl, one shared cookie jar persisted to a
// file, response bodies streamed to the page chunk by chunk. A transfer reads from the socket
// only while the page keeps up: at most `buffer_bytes` wait unread, the rest stays with the
// server (TCP flow control), and each read hands the page at most `chunk_bytes`.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vq/framework/command.h"

namespace vq {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

// What a redirect answer (`status` with the absolute address `location`) makes of the request
// that met it, as browsers do: 303, and 301 or 302 after a POST, go on as GET without the body.
// Refused: a target that is neither http nor https, any step from https down to http, and a
// body that would go on to another origin (scheme, host and port) than it was meant for. Another
// origin never gets the request's Authorization, Proxy-Authorization or Cookie header.
struct RedirectStep {
  bool followed = false;
  HttpRequest next;     // when followed
  std::string refused;  // otherwise: why, for the doctor
};
inline constexpr int kMaxRedirects = 20;
bool is_redirect_status(long status);
RedirectStep follow_redirect(const HttpRequest& request, long status, const std::string& location);

// Where a reader stands in an event stream's lines (text/event-stream), chunk after chunk.
struct SseLineState {
  bool at_line_start = true;
  bool in_comment = false;
};
// Whether `chunk` holds a byte of an event: a character of a line that does not begin with ":"
// (a comment, the keep-alive servers and proxies send), line ends (CR, LF) aside.
bool sse_event_bytes(SseLineState& state, std::string_view chunk);

struct HttpClientOptions {
  // A request that moves no byte either way for this long ends as a network failure, so a silent
  // server cannot hold a thread and a socket for ever; an event stream's comment lines do not
  // count as bytes, so a stream of keep-alives alone ends too. The longest wait the front end expects is
  // a service call that works before it answers: past-report hints and document parsing allow
  // 90 s (others 60 s or 30 s); streamed answers send their first event sooner. 120 s lies above
  // all of them, so no legitimate call is cut.
  std::chrono::milliseconds idle_timeout{120'000};
  std::size_t chunk_bytes = 512 * 1024;    // most body bytes one read hands the page
  std::size_t buffer_bytes = 1024 * 1024;  // body bytes held unread before the socket is left alone
  std::string user_agent;                  // for requests that bring none of their own (none: curl's)
};

class HttpClient {
 public:
  explicit HttpClient(std::filesystem::path cookie_file, HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the transfer at once and returns its id. `owner` names the page it is for (the
  // window's label), so that the page's going away can end it.
  uint64_t start(HttpRequest request, std::string owner = {});
  // Answers {status, statusText, url, headers} when the final response's headers arrive,
  // or the error text when the server cannot be reached or stays silent.
  void send(uint64_t rid, Responder respond);
  // Answers {data: base64, done} with the next bytes received, at most `chunk_bytes`; waits
  // while there are none yet.
  void read_body(uint64_t rid, Responder respond);
  // Ends the transfer and frees what it holds; a pending answer gets "request cancelled".
  void cancel(uint64_t rid);
  // Cancels every transfer of `owner` (its window closed, or its page reloaded or left).
  void cancel_owner(std::string_view owner);

  // Transfers whose thread still runs, and body bytes held unread over all transfers.
  std::size_t running() const;
  std::size_t buffered_bytes() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vq
