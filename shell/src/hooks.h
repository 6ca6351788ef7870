#pragma once
// The set-up and window-event hooks of the application.
#include "vq/framework/app.h"

namespace vq {

// Tray icon and menu, default global hotkeys, put off until the main page has painted (see
// defer_setup_tray_and_hotkeys). A failure is reported and the program goes on.
CommandResult setup_tray(AppHandle& app);

// Every event of every window, on the main thread.
void on_main_window_event(AppHandle& app, WindowEvent& event);

}  // namespace vq
