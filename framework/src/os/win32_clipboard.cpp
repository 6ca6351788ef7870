#include "os/win32_clipboard.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "os/win32_text.h"

namespace vq::os {
namespace {

constexpr int kOpenAttempts = 10;

// Another program may hold the clipboard for a moment: a few tries before giving up. The error
// of the last try (0 once open), read before the pause, which may set the thread's error itself.
DWORD open_clipboard() {
  for (int attempt = 1;; ++attempt) {
    if (OpenClipboard(nullptr)) return ERROR_SUCCESS;
    DWORD err = GetLastError();
    if (attempt == kOpenAttempts) return err == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : err;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string write_clipboard_text(const std::string& utf8) {
  const auto wide = wide_from_utf8(utf8);
  if (!wide) return "the text is not valid UTF-8";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide->size() + 1) * sizeof(wchar_t));
  if (!memory) return win32_last_error("GlobalAlloc");
  auto* text = static_cast<wchar_t*>(GlobalLock(memory));
  std::memcpy(text, wide->c_str(), (wide->size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  if (const DWORD err = open_clipboard(); err != ERROR_SUCCESS) {
    GlobalFree(memory);
    return std::string("OpenClipboard: ") + win32_error_text(err);
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory)) {
    std::string err = win32_last_error("SetClipboardData");
    CloseClipboard();
    GlobalFree(memory);
    return err;
  }
  // The clipboard owns the memory now.
  CloseClipboard();
  return {};
}

std::optional<std::string> read_clipboard_text() {
  if (open_clipboard() != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      out = utf8_from_wide(text);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace vq::os
