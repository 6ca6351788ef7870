/*
 * Chooses a proxy for a scheme and host from two text lists, one of proxies and one of hosts to
 * reach directly. The bypass list is asked first, and a match there gives an empty result whatever
 * the proxies say; otherwise an entry for the scheme wins over a general one. A separate check
 * tells whether the environment already names a proxy. Outside Windows the system lookup defined
 * here returns nothing.
 */
#include "vq/framework/os/system_proxy.h"
#include "../ascii_case.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace vq::os {
namespace {

// The views point into list, so its text must outlive them. Runs of separators give no empty
// entries.
std::vector<std::string_view> entries(std::string_view list) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < list.size()) {
    const size_t end = list.find_first_of("; \t\r\n", i);
    const std::string_view entry = list.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!entry.empty()) out.push_back(entry);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

// '*' for any run of characters; case does not matter.
bool glob(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The latest star takes one more character and matching restarts behind it. With "*.b" and
      // "a.c.b", the first dot matches but "c" is not "b", so the star grows until it covers
      // "a.c".
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool bypassed(std::string_view scheme, std::string_view host, std::string_view bypass) {
  for (std::string_view entry : entries(bypass)) {
    if (ascii_lower(entry) == "<local>") {
      // A local name has no dot; the colon test keeps an IPv6 address such as ::1 from passing as
      // one.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
      continue;
    }
    // "https://host" holds for that scheme alone.
    if (auto sep = entry.find("://"); sep != std::string_view::npos) {
      if (ascii_lower(entry.substr(0, sep)) != ascii_lower(scheme)) continue;
      entry.remove_prefix(sep + 3);
    }
    if (glob(entry, host)) return true;
  }
  return false;
}

}  // namespace

std::string proxy_from_lists(std::string_view scheme, std::string_view host, std::string_view proxies,
                             std::string_view bypass) {
  if (bypassed(scheme, host, bypass)) return {};
  std::string_view for_all, for_scheme;
  for (std::string_view entry : entries(proxies)) {
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) {
      // The first general entry is kept, and later ones are ignored.
      if (for_all.empty()) for_all = entry;
    } else if (ascii_lower(entry.substr(0, eq)) == ascii_lower(scheme) && for_scheme.empty()) {
      for_scheme = entry.substr(eq + 1);
    }
  }
  std::string_view chosen = !for_scheme.empty() ? for_scheme : for_all;
  if (chosen.empty()) return {};
  if (chosen.find("://") != std::string_view::npos) return std::string(chosen);
  return "http://" + std::string(chosen);
}

bool proxy_variable_set(std::string_view scheme) {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  const std::string name = ascii_lower(scheme) + "_proxy";
  // libcurl reads http_proxy in lower case only; the others in either.
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  if (set(name.c_str()) || (name != "http_proxy" && set(upper.c_str()))) return true;
  return set("all_proxy") || set("ALL_PROXY");
}

#ifndef _WIN32
std::optional<std::string> system_proxy_for(const std::string&) { return std::nullopt; }
#endif

}  // namespace vq::os
