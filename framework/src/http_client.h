#pragma once
// The native HTTP client behind the page's fetch: libcurl, one shared cookie jar persisted to a
// file, response bodies streamed to the page chunk by chunk.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/src/command.h"

namespace vq {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<uint8_t> body;
};

class HttpClient {
 public:
  explicit HttpClient(std::filesystem::path cookie_file);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts the transfer at once and returns its id.
  uint64_t start(HttpRequest request);
  // Answers {status, statusText, url, headers} when the final response's headers arrive,
  // or the error text when the server cannot be reached.
  void send(uint64_t rid, Responder respond);
  // Answers {data: base64, done} with everything received since the last read.
  void read_body(uint64_t rid, Responder respond);
  void cancel(uint64_t rid);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vq
