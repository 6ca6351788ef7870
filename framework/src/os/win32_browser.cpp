// The default browser on Windows: the address handed to the shell's "open" verb as the one file
// argument. The shell puts it into the browser's registered command line ("%1" in quotes), so a
// double quote in it could add arguments of its own: is_openable_web_address refuses those.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "os/win32_text.h"
#include "vq/framework/os/browser.h"

namespace vq::os {

std::string open_in_default_browser(const std::string& url) {
  // Only web addresses reach the shell: "open" of anything else would start a program.
  if (!is_openable_web_address(url)) return "not a web address";
  const auto address = wide_from_utf8(url);
  if (!address) return "the address is not valid UTF-8";
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return "ShellExecuteW failed (" + std::to_string(result) + ")";
}

}  // namespace vq::os
