#pragma once
// Hands a web address to the desktop's default browser.
#include <string>

namespace vq::os {

// Starts or reuses the default browser without waiting for it. Returns an empty string on
// success, else the system's error text. The address is passed as one item, never to a shell.
std::string open_in_default_browser(const std::string& url);

}  // namespace vq::os
