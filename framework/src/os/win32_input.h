#pragma once
// Synthetic keyboard input and the window to give it to, on Windows.
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "os/paste_target.h"
#include "vq/framework/os/key_injection.h"

namespace vq::os {

// SendInput to the top-level window of another process that last came to the foreground (the
// reporting system), and only once the doctor gave it input (os/paste_target.h): being in the
// foreground is not enough, since the system brings a window there on its own when another
// closes. The focus sampler's foreground event hook and its low-level keyboard and mouse hooks
// tell it of each change and press (os/win32_focus.h). Before the keys go it checks that this
// window still exists, is visible and really is in the foreground after being brought there:
// otherwise nothing is sent and the reason is returned, so a paste never lands in whatever window
// happens to have the focus.
class Win32KeyInjector : public KeyInjector {
 public:
  // `ours` tells the program's own windows (by default: those of this process); `drops_keys` the
  // windows the system keeps our keys from (by default: system_drops_our_keys).
  explicit Win32KeyInjector(std::function<bool(HWND)> ours = {}, std::function<bool(HWND)> drops_keys = {});
  std::string send_ctrl_v() override;
  // EVENT_SYSTEM_FOREGROUND: `window` came to the foreground.
  void foreground_changed(HWND window);
  // A key pressed (the hook's virtual key and time): it went to the foreground window.
  void key_pressed(DWORD virtual_key, DWORD time);
  // A mouse button pressed at a screen point (the hook's message and time): it went to the window
  // there.
  void button_pressed(UINT message, POINT at, DWORD time);
  // A press with this hook time was one of the program's registered hotkeys.
  void own_shortcut(DWORD time);
  HWND target() const;

 private:
  void seen(SeenInput::Kind kind, HWND window, DWORD time);
  std::function<bool(HWND)> ours_;
  std::function<bool(HWND)> drops_keys_;
  std::atomic<HWND> last_foreground_{nullptr};  // the window in front as last told or clicked
  mutable std::mutex mu_;
  PasteTargetRecord record_;
};

// The system drops synthetic input on its way to a process of a higher integrity level than the
// sender's (a program run as administrator), while SendInput reports it sent: levels as the
// tokens' mandatory labels give them, 0 when unknown (then nothing is refused on a guess).
bool keys_dropped_by_integrity(DWORD ours, DWORD theirs);
// Reads both processes' levels: the window's and ours.
bool system_drops_our_keys(HWND window);

// The four key events of Ctrl+V with the left Control key (0xA2), so a Right Ctrl push-to-talk
// hook never sees them.
void ctrl_v_inputs(INPUT (&inputs)[4]);

}  // namespace vq::os
