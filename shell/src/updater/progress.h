#pragma once
// Download progress of an update package: per chunk, bytes so far against the announced size.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::updater {

// The Content-Length value as a size; 0 when missing or not a plain decimal number.
uint64_t parse_content_length(std::optional<std::string_view> value);

// downloaded / total * 100, cut toward zero; 0 when total is 0.
uint32_t percent_of(uint64_t downloaded, uint64_t total);

struct UpdateProgress {
  uint64_t downloaded = 0;
  uint64_t total = 0;
  uint32_t percent = 0;
  nlohmann::json to_json() const { return {{"downloaded", downloaded}, {"total", total}, {"percent", percent}}; }
};

class ProgressCounter {
 public:
  explicit ProgressCounter(uint64_t total) : total_(total) {}
  UpdateProgress add(uint64_t chunk) {
    downloaded_ += chunk;
    return {downloaded_, total_, percent_of(downloaded_, total_)};
  }

 private:
  uint64_t total_;
  uint64_t downloaded_ = 0;
};

}  // namespace vq::updater
