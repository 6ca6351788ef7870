#pragma once
// ASCII case folding for protocol words (schemes, header names, key names, window classes):
// never the locale's, which could fold a byte of a UTF-8 text.
#include <cctype>
#include <string>
#include <string_view>

namespace vq {

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace vq
