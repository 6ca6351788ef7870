#include "hooks.h"

#include <chrono>

#include "vq/framework/os/image.h"
#include "hotkeys/hotkeys.h"
#include "windows/window_table.h"
#include "windows/windows.h"

namespace vq {

namespace {
// For a main page that never applies its keys (it failed to load): the set-up still comes.
constexpr std::chrono::milliseconds kDeferredSetupLatest{3000};
}  // namespace

CommandResult setup_tray(AppHandle& app) {
  // The main page's first paint comes first: the tray and the hotkeys would hold up the loop that
  // shows it. The page's first hotkey command runs the set-up, or this timer does.
  defer_setup_tray_and_hotkeys(os::read_image_rgba);
  app.run_on_main_after(kDeferredSetupLatest, [&app] { run_deferred_setup(app); });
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
