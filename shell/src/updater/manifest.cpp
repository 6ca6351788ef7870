/*
 * Turns the JSON text of a release manifest into a Release, or into an English reason why it
 * cannot be used. read_manifest parses the text, compares the version with the running one and
 * stops there when it is not above it, so faults in the later fields surface only for a newer
 * release. Dates go through render_pub_date, which checks the text position by position and
 * rewrites it. update_info then shapes the finished Release as JSON. Nothing is kept between
 * calls.
 */
#include "updater/manifest.h"

#include <cstdio>

namespace vq::updater {
namespace {

// Takes exactly n ASCII digits at pos, with no sign or blank allowed. The length test comes first,
// so a position past the end fails instead of reading beyond the view. After a failure, out may
// hold a partial number.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table. February 2024 gives 29, February 1900 gives 28.
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Quotes and escapes a manifest value for an error message, so a line break in it shows as \n.
std::string as_json_text(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// An optional text field: absent or null reads as empty.
bool optional_text(const nlohmann::json& m, const char* key, std::string& out) {
  auto it = m.find(key);
  if (it == m.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

std::string current_platform() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#else
  return os + "-unknown";
#endif
}

std::optional<std::string> render_pub_date(std::string_view s) {
  // YYYY-MM-DDTHH:MM:SS[.frac](Z|+HH:MM|-HH:MM)
  int year, month, day, hour, minute, second;
  // The size test stands before the first direct index; the fixed positions up to 18 are then in
  // range.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return std::nullopt;
  // The month is checked before days_in_month indexes with it. Second 60 is refused, so a leap
  // second does not pass.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  size_t pos = 19;
  std::string fraction;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') fraction += s[pos++];
    if (fraction.empty()) return std::nullopt;
    // Cut, not rounded. Trailing zeros go next: ".250" becomes "25", and ".000" becomes empty and
    // then "0".
    if (fraction.size() > 9) fraction.resize(9);  // nanoseconds
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (fraction.empty()) fraction = "0";
  char sign = '+';
  int off_h = 0, off_m = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    // pos stands on the sign: in "+09:00" the hours are at +1, the colon at +3 and the minutes at
    // +4, six characters in all.
    if (!digits(s, pos + 1, 2, off_h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, off_m))
      return std::nullopt;
    if (off_h > 23 || off_m > 59) return std::nullopt;
    // "-00:00" is rendered as "+00:00".
    sign = (s[pos] == '-' && (off_h || off_m)) ? '-' : '+';
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  // The longest text is 39 characters, with a nine-digit fraction.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", year, month, day, hour, minute,
                second, fraction.c_str(), sign, off_h, off_m);
  return std::string(buf);
}

ManifestReading read_manifest(std::string_view body, const SemVer& current, std::string_view platform) {
  // With exceptions turned off, a syntax error yields a discarded value, tested next.
  auto m = nlohmann::json::parse(body, nullptr, false);
  if (m.is_discarded()) return {"the release manifest is not valid JSON", {}};
  if (!m.is_object()) return {"the release manifest is not a JSON object", {}};
  auto v = m.find("version");
  if (v == m.end() || !v->is_string()) return {"the release manifest has no version", {}};
  auto version = SemVer::parse(v->get<std::string>());
  if (!version) return {"the release manifest's version is not a semantic version: " + as_json_text(v->get<std::string>()), {}};
  if (!(*version > current)) return {};

  Release r;
  r.version = v->get<std::string>();
  if (!optional_text(m, "notes", r.notes)) return {"the release manifest's notes are not text", {}};
  std::string pub_date;
  if (!optional_text(m, "pub_date", pub_date)) return {"the release manifest's pub_date is not text", {}};
  // An empty pub_date counts as absent, not as a malformed date.
  if (!pub_date.empty()) {
    auto rendered = render_pub_date(pub_date);
    if (!rendered) return {"the release manifest's pub_date is not an RFC 3339 date-time: " + as_json_text(pub_date), {}};
    r.date = *rendered;
  }
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object()) return {"the release manifest has no platforms", {}};
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return {"the release manifest has no package for the platform " + std::string(platform), {}};
  if (!entry->is_object()) return {"the release manifest's " + std::string(platform) + " entry is not an object", {}};
  auto url = entry->find("url");
  if (url == entry->end() || !url->is_string() || url->get<std::string>().empty())
    return {"the release manifest's " + std::string(platform) + " entry has no url", {}};
  auto sig = entry->find("signature");
  if (sig == entry->end() || !sig->is_string() || sig->get<std::string>().empty())
    return {"the release manifest's " + std::string(platform) + " entry has no signature", {}};
  r.entry = {url->get<std::string>(), sig->get<std::string>()};
  return {{}, std::move(r)};
}

nlohmann::json update_info(const Release& r) {
  return {{"version", r.version}, {"body", r.notes}, {"date", r.date}};
}

}  // namespace vq::updater
