#include "shell/src/hooks.h"

namespace vq {

CommandResult setup_tray(AppHandle&) { return CommandResult::success(); }

void on_main_window_event(AppHandle&, WindowEvent&) {}

}  // namespace vq
