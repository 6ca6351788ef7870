#include <algorithm>
#include <cctype>

#include "vq/framework/os/browser.h"

namespace vq::os {

bool is_openable_web_address(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty() || host == "[]") return false;
  // A page's address never needs these raw (they are percent-encoded), and each could end the
  // address early or start another argument where a program's command line is read apart.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '"') return false;
  return true;
}

}  // namespace vq::os
