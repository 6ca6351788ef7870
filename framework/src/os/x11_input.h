#pragma once
// Synthetic keyboard input and the window to give it to, on X11.
#include <string>

#include "vq/framework/os/key_injection.h"

namespace vq::os {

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
