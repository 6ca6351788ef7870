#include "hooks.h"

#include <glib.h>

#include "vq/framework/os/image.h"
#include "hotkeys/hotkeys.h"
#include "windows/window_table.h"
#include "windows/windows.h"

namespace vq {

namespace {
// For a main page that never applies its keys (it failed to load): the set-up still comes.
constexpr guint kDeferredSetupLatestMs = 3000;
}  // namespace

CommandResult setup_tray(AppHandle& app) {
  // The main page's first paint comes first: the tray and the hotkeys would hold up the loop that
  // shows it. The page's first hotkey command runs the set-up, or this timer does.
  defer_setup_tray_and_hotkeys(os::read_image_rgba);
  g_timeout_add(
      kDeferredSetupLatestMs,
      [](gpointer data) -> gboolean {
        run_deferred_setup(*static_cast<AppHandle*>(data));
        return G_SOURCE_REMOVE;
      },
      &app);
  return CommandResult::success();
}

void on_main_window_event(AppHandle& app, WindowEvent& event) {
  if (event.label != labels::kMain) return;
  switch (event.kind) {
    case WindowEventKind::Minimized:
      close_side_panels(app);
      break;
    case WindowEventKind::CloseRequested:
      // Closing only hides: the program lives on in the tray with its hotkeys.
      event.prevent_close = true;
      close_side_panels(app);
      app.hide_window(labels::kMain);
      break;
    case WindowEventKind::Focused:
      // Bring visible panels that are not pinned in front of ordinary windows again.
      for (auto label : SIDE_PANEL_LABELS) {
        if (!app.window_exists(label)) continue;
        auto visible = app.is_visible(label);
        if (!visible || !*visible.value) continue;
        auto above = app.is_always_on_top(label);
        if (above && *above.value) continue;
        app.set_always_on_top(label, true);
        app.set_always_on_top(label, false);
      }
      break;
    default:
      break;
  }
}

}  // namespace vq
