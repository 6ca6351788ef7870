#pragma once
// The system's sentence for one of its error codes, as the program's UTF-8.
#include <string>
#include <string_view>

namespace vq::os {

#ifdef _WIN32
// A Win32 error code (GetLastError) in the user's language, from the system's UTF-16 text
// (FormatMessageW); "Windows エラー <code>" when the system has none. Some of the system's
// sentences name what they are about ("%1 is not a valid Win32 application."): `insert` (UTF-8)
// takes that place, and without one the place is left out.
std::string win32_error_text(unsigned long code, std::string_view insert = {});
#endif

}  // namespace vq::os
