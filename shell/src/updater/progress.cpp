/*
 * Works out download progress: the announced size is read strictly, with 0 standing for unknown,
 * and the bytes so far become a whole percentage of it.
 */
#include "updater/progress.h"

#include <charconv>
#include <limits>

namespace vq::updater {

uint64_t parse_content_length(std::optional<std::string_view> value) {
  if (!value) return 0;
  std::string_view s = *value;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return 0;
  for (char c : s)
    if (c < '0' || c > '9') return 0;
  uint64_t n = 0;
  // A number beyond 64 bits is reported as an error, so 18446744073709551616 gives 0 instead of a
  // wrapped value.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return n;
}

uint32_t percent_of(uint64_t downloaded, uint64_t total) {
  if (total == 0) return 0;
  double p = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  // A body longer than announced must not overflow the field.
  if (p >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(p);
}

}  // namespace vq::updater
