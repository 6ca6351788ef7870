#pragma once
// The Windows program's application: the web-view host on the installed WebView2 runtime, with
// the same plug-ins that ask only for the application handle as the Linux program (the fetch
// bridge, the store) and the program's three hooks. The counterpart of AppBuilder and App::run.
#include <string>
#include <vector>

#include "vq/config/app_context.h"
#include "vq/framework/app.h"
#include "vq/framework/plugins.h"

namespace vq {

struct Win32Program {
  SetupHook setup;
  WindowEventHook window_event;
  InvokeHandler invoke;
  std::vector<plugins::StoreHandOver> store_hand_over;
};

// Builds the application and runs its loop on the calling (main) thread; then ends the process
// with the loop's exit code. Returns only when it could not be built (no runtime, no loader),
// with the cause, before any window exists.
std::string run_win32_program(AppContext context, Win32Program program);

}  // namespace vq
