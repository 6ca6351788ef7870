// The default browser on Windows: the address handed to the shell's "open" verb as the one file
// argument (no command line is built, so nothing in it is run as a command).
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <system_error>

#include "vq/framework/os/browser.h"

namespace vq::os {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

}  // namespace

std::string open_in_default_browser(const std::string& url) {
  // Only web addresses reach the shell: "open" of anything else would start a program.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return "not a web address";
  const std::wstring address = wide(url);
  if (address.empty()) return "the address is not valid UTF-8";
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return "ShellExecuteW failed (" + std::to_string(result) + ")";
}

}  // namespace vq::os
