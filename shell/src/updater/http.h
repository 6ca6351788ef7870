#pragma once
// The updater's HTTP: one GET at a time behind a seam, redirects followed here so that every hop
// is checked (HTTPS only, the access token only for the update endpoint's own origin).
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vq::updater {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpHead {
  long status = 0;
  std::optional<std::string> content_length;  // raw header value
  std::optional<std::string> location;        // raw header value
};

// Called once per request with the final response's head; false stops the transfer there.
using HeadSink = std::function<bool(const HttpHead&)>;
// Called for each chunk of the body; a non-empty text aborts the transfer with that cause.
using ChunkSink = std::function<std::string(std::span<const uint8_t>)>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // One GET of `url` without following redirects. Empty when the transfer ended normally or was
  // stopped by `on_head`, else the cause.
  virtual std::string get(const std::string& url, const Headers& headers, const HeadSink& on_head,
                          const ChunkSink& on_chunk) = 0;
};

// The cause when the update host cannot be reached at all (no network, a name that does not
// resolve, a refused or timed-out connection); curl's own text goes to the log.
inline constexpr const char* kNoNetwork = "ネットワークに接続できません。接続を確認してください";

// libcurl, certificates and host names verified; `extra_ca_file` (test builds only) replaces the
// CA bundle when not empty.
class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(std::string extra_ca_file = {}) : extra_ca_file_(std::move(extra_ca_file)) {}
  std::string get(const std::string& url, const Headers& headers, const HeadSink& on_head,
                  const ChunkSink& on_chunk) override;

 private:
  std::string extra_ca_file_;
};

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  long port = 0;       // the scheme's default when the address names none
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(const std::string& url);
// `ref` (absolute or relative, as a Location header gives it) against `base`.
std::optional<std::string> resolve_url(const std::string& base, const std::string& ref);

// What every updater request carries, and the token only where it belongs.
struct RequestPolicy {
  Origin token_origin;    // the update endpoint's origin
  std::string authorization;  // "token ..." or empty when the build has no token
  std::string accept = "application/octet-stream";
  Headers headers_for(const std::string& url) const;
};

struct FetchResult {
  std::string error;  // transport or policy failure
  long status = 0;    // the final response's status when there was one
  bool ok() const { return error.empty() && status >= 200 && status <= 299; }
};

inline constexpr int kMaxRedirects = 5;

// GETs `url`, following up to kMaxRedirects redirects. `on_head` sees the head of a 2xx answer
// before its body reaches `on_chunk`; the bodies of other answers are not read.
FetchResult fetch(HttpTransport& http, const RequestPolicy& policy, std::string url,
                  const std::function<void(const HttpHead&)>& on_head, const ChunkSink& on_chunk);

}  // namespace vq::updater
