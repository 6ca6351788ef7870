#pragma once
// Paths to and from the UTF-8 that the program's texts are in. POSIX names are bytes and pass
// unchanged; Windows names are UTF-16, and a narrow string would be read in the ANSI code page
// (Japanese names would not survive it), so they are converted from and to UTF-8.
#include <filesystem>
#include <string>
#include <string_view>

namespace vq::os {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
#else
  return path.native();
#endif
}

}  // namespace vq::os
