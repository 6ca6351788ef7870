/*
 * Parses version text into its parts, writes it back and orders two versions. Parsing strips the
 * build metadata, then the pre-release, and requires exactly three numbers in what remains; any
 * bad part makes the whole result empty. Comparison relies on the parser having refused leading
 * zeros in numeric pre-release identifiers, so a SemVer filled in by hand must keep to that too.
 */
#include "vq/config/semver.h"

#include <charconv>
#include <vector>

namespace vq {
namespace {

bool is_alnum_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<uint64_t> parse_numeric(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  // "0" passes but "01" does not.
  if (s.size() > 1 && s[0] == '0') return std::nullopt;  // no leading zeros
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports a value beyond 64 bits as an error, so an oversized number is refused
  // instead of wrapping.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so "1..2" gives three and an empty text gives one; callers rely on this to
// detect stray dots. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    out.push_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return out;
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
  if (s.empty()) return false;
  for (auto id : split(s, '.')) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_alnum_hyphen(c)) return false;
    // Applies to pre-releases alone: "rc.01" is refused there, while "01" is fine as build
    // metadata.
    if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The plus is handled before the hyphen because metadata may itself contain hyphens: in
  // "1.0.0+a-b" nothing is a pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    core = core.substr(0, dash);
  }
  auto parts = split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  auto ma = parse_numeric(parts[0]), mi = parse_numeric(parts[1]), pa = parse_numeric(parts[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // With equal numbers, the side without a pre-release ranks higher: 1.0.0 is above 1.0.0-rc.
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  auto ia = split(a.pre, '.'), ib = split(b.pre, '.');
  for (size_t i = 0; i < ia.size() && i < ib.size(); ++i) {
    bool na = all_digits(ia[i]), nb = all_digits(ib[i]);
    if (na && nb) {
      // Numeric identifiers compare by value; lengths decide first since there are no leading zeros.
      if (auto c = ia[i].size() <=> ib[i].size(); c != 0) return c;
      // At equal length, text order equals numeric order; 9 against 10 was already settled by
      // length.
      if (auto c = ia[i].compare(ib[i]) <=> 0; c != 0) return c;
    } else if (na != nb) {
      // A numeric identifier ranks below one with letters or hyphens, so "1" sorts before "alpha".
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = ia[i].compare(ib[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal, so the longer list wins: "alpha" is below "alpha.1".
  return ia.size() <=> ib.size();
}

}  // namespace vq
