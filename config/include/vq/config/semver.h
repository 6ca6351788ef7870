#pragma once
// Semantic versions (semver.org 2.0.0): parsing, canonical text and precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty when absent
  std::string build;  // metadata, ignored by precedence

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
};

// Precedence per semver: build metadata ignored; a pre-release sorts below its release.
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
inline bool operator>(const SemVer& a, const SemVer& b) { return compare(a, b) > 0; }
inline bool same_precedence(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }

}  // namespace vq
