// The program's entry on Windows: the application context made on a thread of its own (8 MiB
// stack), then the application on the installed WebView2 runtime with the same hooks as on Linux
// (lib.cpp). Without a runtime or a loader the start fails as any failed build does: the fixed
// line and the cause on the standard error stream, and the process ends before any window.
#include <pthread.h>

#include "vq/config/app_context.h"
#include "vq/framework/fatal.h"
#include "vq/framework/win32_program.h"
#include "commands/dispatcher.h"
#include "context_thread.h"
#include "hooks.h"

int main() {
  using namespace vq;
  pthread_setname_np(pthread_self(), "main");
  AppContext context = create_context_on_own_thread(embedded_front_end());
  Win32Program program;
  program.setup = setup_tray;
  program.window_event = on_main_window_event;
  program.invoke = invoke_handler;
  // As the Linux program hands them to its store (lib.cpp).
  program.store_hand_over = {{"main", {"settings.json"}, {{"auth.json", {"token"}}}}};
  std::string error = run_win32_program(std::move(context), std::move(program));
  fatal_stop("run", "アプリの起動に失敗しました", error);
}
