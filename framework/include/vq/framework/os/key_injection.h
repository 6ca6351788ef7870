#pragma once
// Synthetic keyboard input: the paste keys, to the window that had the focus before ours.
#include <string>

namespace vq::os {

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Left Ctrl down, V down, V up, left Ctrl up, to the window that had the focus before ours.
  // Empty on success, else why not every event was delivered; Ctrl is never left held.
  virtual std::string send_ctrl_v() = 0;
};

}  // namespace vq::os
