#pragma once
// Global shortcuts on X11: passive key grabs on the root window of GDK's own connection.
// Key events arrive through a GDK filter, so the sink runs on the GTK main thread.
#include <functional>
#include <map>
#include <string>

#include "vq/framework/shortcuts.h"

namespace vq::os {

class X11Hotkeys final : public ShortcutGrabber {
 public:
  // pressed: true for a key press (auto-repeats included), false for its release.
  using Sink = std::function<void(const Shortcut&, bool pressed)>;

  X11Hotkeys();
  ~X11Hotkeys() override;
  void set_sink(Sink sink) { sink_ = std::move(sink); }
  // Told the X time stamp of every key press a grab of ours took (that key went to no window).
  void set_press_notice(std::function<void(unsigned long time)> notice) { press_notice_ = std::move(notice); }

  // Grabs the combination also with NumLock and CapsLock on. A grab refused because another
  // client holds the key is reported as "hotkey already in use by another program: …".
  std::string grab(const Shortcut& shortcut) override;
  void ungrab(const Shortcut& shortcut) override;

  // The X key event filter (an XEvent*); true when the event was one of ours.
  bool filter(void* xevent);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned mask = 0;
  };
  std::map<Shortcut, Grab> grabs_;
  Sink sink_;
  std::function<void(unsigned long)> press_notice_;
  bool installed_ = false;
};

// The X keysym of a `code`, 0 when the code has none.
unsigned long keysym_of_code(const std::string& code);

}  // namespace vq::os
