/*
 * Runs a whole program on the calling thread: it makes the web view environment, gives the
 * application its hooks and plug-ins, starts it and loops until exit. The plug-ins must be added
 * before start(). It returns only when no environment could be made, with the reason; otherwise
 * the process ends here with the loop's exit code.
 */
#include "vq/framework/win32_program.h"

#include <cstdio>
#include <cstdlib>

#include "vq/config/build_settings.h"
#include "os/paths.h"
#include "os/win32_protect.h"
#include "portable_plugins.h"
#include "webview2_app.h"

namespace vq {

std::string run_win32_program(AppContext context, Win32Program program) {
  std::string error;
  auto environment = create_webview2_environment(os::local_app_data(context.config.identifier) / "webview", error);
  if (!environment) return error;
  WebView2Hooks hooks;
  hooks.setup = std::move(program.setup);
  hooks.window_event = std::move(program.window_event);
  hooks.invoke = std::move(program.invoke);
  hooks.debug_tools = build::kAutomation;
  WebView2App app(std::move(context), std::move(environment), std::move(hooks));
  app.add_plugin(plugins::http_plugin());
  // The store's sealed values by the system's data protection.
  app.add_plugin(plugins::store_plugin(std::move(program.store_hand_over),
                                       [](AppHandle&) -> std::unique_ptr<os::DataProtector> {
                                         return std::make_unique<os::Win32DataProtector>();
                                       }));
  app.start();
  const int code = app.run();
  // _exit writes out no buffered output, so both streams are flushed first.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker lanes may still run; leave without static destructors, as on Linux.
  _exit(code);
}

}  // namespace vq
