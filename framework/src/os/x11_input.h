#pragma once
// Synthetic keyboard input and the window to give it to, on X11.
#include <string>

#include "vq/framework/os/key_injection.h"

namespace vq::os {

// XTest on its own display connection. It remembers the last focused top-level window that is
// not one of this process's (hiding our window leaves focus on the root without a window
// manager): where a window manager publishes the active window on the root, it samples the focus
// as that changes; without one, nothing tells of a focus change and the main loop polls.
class X11KeyInjector : public KeyInjector {
 public:
  X11KeyInjector();
  ~X11KeyInjector() override;
  std::string send_ctrl_v() override;
  void sample_focus();  // main thread
  // The display connection's socket, to watch from the main loop (-1 without a display).
  int connection() const;
  // Main thread, when the connection has something to read: samples the focus when the active
  // window changed.
  void read_events();
  // Whether a window manager publishes the active window (then no poll is needed).
  bool follows_active_window() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vq::os
