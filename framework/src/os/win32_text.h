#pragma once
// Text across the Win32 boundary: the system speaks UTF-16, the program UTF-8. Every seam that
// reports a system error goes through win32_error_text, so a Japanese Windows's own words reach
// the doctor whole (the narrow message functions give them in the ANSI code page, Shift_JIS).
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "vq/framework/os/system_text.h"

namespace vq::os {

// Nothing when `utf8` is not valid UTF-8.
std::optional<std::wstring> wide_from_utf8(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// win32_error_text (vq/framework/os/system_text.h): without the line break the system ends its
// sentence with.
// `what`, ": " and the text of GetLastError(), read before anything else can change it.
std::string win32_last_error(const char* what);

}  // namespace vq::os
