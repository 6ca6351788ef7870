#pragma once
// Hands a web address to the desktop's default browser.
#include <string>
#include <string_view>

namespace vq::os {

// Only absolute http and https addresses (the scheme in any letter case) with a host, and
// nothing in them that a program's command line would read apart: no control characters, blanks
// or double quotes (Windows puts the address into the browser's command line in quotes).
bool is_openable_web_address(std::string_view url);

// Starts or reuses the default browser without waiting for it. Returns an empty string on
// success, else the system's error text; "not a web address" for anything that
// is_openable_web_address refuses. The address is passed as one item, never to a shell.
std::string open_in_default_browser(const std::string& url);

}  // namespace vq::os
