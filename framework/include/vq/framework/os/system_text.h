#pragma once
// The system's sentence for one of its error codes, as the program's UTF-8.
#include <string>

namespace vq::os {

#ifdef _WIN32
// A Win32 error code (GetLastError) in the user's language, from the system's UTF-16 text
// (FormatMessageW); "Windows エラー <code>" when the system has none.
std::string win32_error_text(unsigned long code);
#endif

}  // namespace vq::os
