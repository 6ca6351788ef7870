#pragma once
// Synthetic keyboard input and the window to give it to, on Windows.
#include <windows.h>

#include <string>

#include "vq/framework/os/key_injection.h"

namespace vq::os {

// SendInput to the foreground window. It remembers the last foreground top-level window that is
// not one of this process's (the reporting system under our window), and before the keys go it
// checks that this window still exists, is visible and really is in the foreground after being
// brought there: otherwise nothing is sent and the reason is returned, so a paste never lands in
// whatever window happens to have the focus.
class Win32KeyInjector : public KeyInjector {
 public:
  std::string send_ctrl_v() override;
  void sample_focus();  // main thread, periodically (or on EVENT_SYSTEM_FOREGROUND)
  HWND target() const { return target_; }
  void set_target(HWND window) { target_ = window; }

 private:
  HWND target_ = nullptr;
};

// The four key events of Ctrl+V with the left Control key (0xA2), so a Right Ctrl push-to-talk
// hook never sees them.
void ctrl_v_inputs(INPUT (&inputs)[4]);

}  // namespace vq::os
