#include "lib.h"

#include <gdk/gdk.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "vq/config/app_context.h"
#include "vq/framework/app.h"
#include "vq/framework/fatal.h"
#include "vq/framework/plugins.h"
#include "commands/dispatcher.h"
#include "context_thread.h"
#include "hooks.h"

namespace vq {

void run(int argc, char** argv) {
  // Hotkeys, capture, paste and window placement speak X11, so a Wayland session is served
  // through XWayland. GDK_BACKEND would still pick its own back end among the allowed ones (none,
  // if it names wayland), and the web processes read it too: it is set as well.
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");

  AppBuilder builder;
  builder.plugin(plugins::http())
      // The main window draws its sign-in screen at once: its settings and whether a session is
      // stored are in the page at document start; the token itself is read as before.
      .plugin(plugins::store({{"main", {"settings.json"}, {{"auth.json", {"token"}}}}}))
      .plugin(plugins::clipboard())
      .plugin(plugins::notification())
      .plugin(plugins::global_shortcut())
      .plugin(plugins::process())
      .plugin(plugins::updater())
      .plugin(plugins::dialog());
  builder.setup(setup_tray).on_window_event(on_main_window_event).invoke_handler(invoke_handler);

  AppContext context = create_context_on_own_thread(embedded_front_end());

  std::string error;
  auto app = builder.build(std::move(context), argc, argv, error);
  if (!app) fatal_stop("run", "アプリの起動に失敗しました", error);
  app->run();
}

}  // namespace vq
