#pragma once
// The clipboard's text on Windows (CF_UNICODETEXT), in UTF-8 at this seam.
#include <optional>
#include <string>

namespace vq::os {

// Empty on success, else the cause.
std::string write_clipboard_text(const std::string& utf8);
// nullopt when the clipboard holds no text or cannot be opened.
std::optional<std::string> read_clipboard_text();

}  // namespace vq::os
