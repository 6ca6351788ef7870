#pragma once
// Synthetic keyboard input and the window to give it to, on X11.
#include <string>

namespace vq::os {

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Left Ctrl down, V down, V up, left Ctrl up, to the window that had the focus before ours.
  // Empty on success, else why not every event was delivered; Ctrl is never left held.
  virtual std::string send_ctrl_v() = 0;
};

// XTest on its own display connection. It remembers the last focused top-level window that is
// not one of this process's (hiding our window leaves focus on the root without a window
// manager), by sampling the focus from the main loop.
class X11KeyInjector : public KeyInjector {
 public:
  X11KeyInjector();
  ~X11KeyInjector() override;
  std::string send_ctrl_v() override;
  void sample_focus();  // main thread, periodically

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace vq::os
