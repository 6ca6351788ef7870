#pragma once
// Synthetic keyboard input and the window to give it to, on X11.
#include <string>

#include "vq/framework/os/key_injection.h"

namespace vq::os {

// The paste goes to the window of another program that last took the keyboard, once the doctor
// gave it input (os/paste_target.h): the program watches the key and button presses on the root
// (XInput2 raw events, which arrive while others grab the keyboard and cost nothing while nobody
// types) and a window manager's active window, and notes which window took each. A window that
// only got the focus (a window manager's choice after another closed) is no target.
// Without a window manager it also hands the keyboard on at a click: one of our windows takes it,
// and a click elsewhere gives it back to the server's default (keys follow the pointer).
class X11KeyInjector : public KeyInjector {
 public:
  X11KeyInjector();
  ~X11KeyInjector() override;
  // Any thread; on a display connection of its own for the time of the paste.
  std::string send_ctrl_v() override;
  // The watching connection's socket, to watch from the main loop (-1 without a display).
  int connection() const;
  // Main thread, when the connection has something to read.
  void read_events();
  // Main thread: one of the program's global shortcuts took the key press stamped `time`.
  void own_shortcut(unsigned long time);
  // Main thread, once a transfer has shown the main window again: without a window manager, the
  // keys follow the pointer again when they did before the paste.
  void give_keyboard_back();
  // The window a paste would go to now, 0 for none (the test build reports it).
  unsigned long target() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vq::os
