#include "os/win32_clipboard.h"

#include <windows.h>

#include <cstring>
#include <thread>

#include "os/win32_text.h"

namespace vq::os {
namespace {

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
  const auto wide = wide_from_utf8(utf8);
  if (!wide) return "the text is not valid UTF-8";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide->size() + 1) * sizeof(wchar_t));
  if (!memory) return win32_last_error("GlobalAlloc");
  auto* text = static_cast<wchar_t*>(GlobalLock(memory));
  std::memcpy(text, wide->c_str(), (wide->size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  if (!open_clipboard()) {
    GlobalFree(memory);
    return win32_last_error("OpenClipboard");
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
  if (!open_clipboard()) return std::nullopt;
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
