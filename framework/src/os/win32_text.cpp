#include "os/win32_text.h"

namespace vq::os {

std::optional<std::wstring> wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring out(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), units);
  return out;
}

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

namespace {

// The system's sentence with its inserts (%1 … %99, each with an optional !format!) filled by
// `insert`, and its escapes (%%, %n, %0 …) read: FORMAT_MESSAGE_IGNORE_INSERTS leaves them as
// written, and a caller has no argument list of the system's to give.
std::wstring filled(std::wstring_view text, std::wstring_view insert) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const wchar_t next = text[++i];
    if (next >= L'1' && next <= L'9') {
      if (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') ++i;
      if (i + 1 < text.size() && text[i + 1] == L'!') {
        const size_t end = text.find(L'!', i + 2);
        if (end != std::wstring_view::npos) i = end;
      }
      out += insert;
    } else if (next == L'0') {
      break;
    } else if (next == L'n' || next == L'r') {
      out += L' ';
    } else if (next == L't') {
      out += L'\t';
    } else {
      out += next;  // %% %. %! %b: the character itself
    }
  }
  // Without an insert, no blank where it stood at the start or the end.
  const size_t first = out.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return out.substr(first, out.find_last_not_of(L' ') - first + 1);
}

}  // namespace

std::string win32_error_text(DWORD code, std::string_view insert) {
  wchar_t* buffer = nullptr;
  // Language 0: the thread's, then the user's, then the system's language, as the system picks.
  const DWORD units = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer ? buffer : L"", buffer ? units : 0);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
  std::string out = utf8_from_wide(filled(text, wide_from_utf8(insert).value_or(L"")));
  if (buffer) LocalFree(buffer);
  if (out.empty()) out = "Windows エラー " + std::to_string(code);
  return out;
}

std::string win32_last_error(const char* what) {
  const DWORD code = GetLastError();
  return std::string(what) + ": " + win32_error_text(code);
}

}  // namespace vq::os
