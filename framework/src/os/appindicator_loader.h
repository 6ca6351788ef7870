#pragma once
// libayatana-appindicator3 is loaded when the tray is made (after the main window's first
// paint), not at start: it and the libraries it pulls in held up the first paint.
#include <string>

namespace vq::os {

// Loads the library once; false (with the loader's reason) when it cannot be had. The
// app_indicator_* functions may be called only after it returned true.
bool load_appindicator(std::string& error);

}  // namespace vq::os
