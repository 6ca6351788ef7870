#include "win32_hooks.h"

#include "commands/dispatcher.h"
#include "hooks.h"

namespace vq {

// The same three hooks as the Linux program registers (lib.cpp).
WebView2Hooks windows_shell_hooks() {
  WebView2Hooks hooks;
  hooks.setup = setup_tray;
  hooks.window_event = on_main_window_event;
  hooks.invoke = invoke_handler;
  return hooks;
}

}  // namespace vq
