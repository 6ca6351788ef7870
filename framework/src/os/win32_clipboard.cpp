#include "os/win32_clipboard.h"

#include <windows.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace vq::os {
namespace {

std::string last_error(const char* what) {
  return std::string(what) + ": " + std::system_category().message(static_cast<int>(GetLastError()));
}

// Another program may hold the clipboard for a moment: a few tries before giving up.
bool open_clipboard() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(nullptr)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

std::string write_clipboard_text(const std::string& utf8) {
  const int units = utf8.empty() ? 0
                                 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (!utf8.empty() && units <= 0) return "the text is not valid UTF-8";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (static_cast<size_t>(units) + 1) * sizeof(wchar_t));
  if (!memory) return last_error("GlobalAlloc");
  auto* text = static_cast<wchar_t*>(GlobalLock(memory));
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text, units);
  text[units] = L'\0';
  GlobalUnlock(memory);
  if (!open_clipboard()) {
    GlobalFree(memory);
    return last_error("OpenClipboard");
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    std::string err = last_error("SetClipboardData");
    CloseClipboard();
    GlobalFree(memory);
    return err;
  }
  // The clipboard owns the memory now.
  CloseClipboard();
  return {};
}

std::optional<std::string> read_clipboard_text() {
  if (!open_clipboard()) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      const int units = static_cast<int>(wcslen(text));
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
      if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
      out = std::move(utf8);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace vq::os
