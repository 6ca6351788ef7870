#include "shell/src/hooks.h"

#include "framework/src/os/image.h"
#include "shell/src/windows/window_table.h"
#include "shell/src/hotkeys/hotkeys.h"
#include "shell/src/windows/windows.h"

namespace vq {

CommandResult setup_tray(AppHandle& app) { return setup_tray_and_hotkeys(app, os::read_image_rgba); }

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
