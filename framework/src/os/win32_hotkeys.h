#pragma once
// Global shortcuts on Windows: RegisterHotKey on a message-only window of the UI thread. The
// system reports a press as WM_HOTKEY and has no message for the release: after a press the key's
// state is watched (GetAsyncKeyState on a short timer of the same window) until it is up, and
// that is the release. The sink hears press, release, press, release.
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "vq/framework/shortcuts.h"

namespace vq::os {

class Win32Hotkeys final : public ShortcutGrabber {
 public:
  using Sink = std::function<void(const Shortcut&, bool pressed)>;

  Win32Hotkeys();
  ~Win32Hotkeys() override;
  void set_sink(Sink sink) { sink_ = std::move(sink); }
  // Told the input time of every press of one of our hotkeys (that key went to no window): the
  // time the low-level hooks saw it with.
  void set_press_notice(std::function<void(unsigned long time)> notice) { press_notice_ = std::move(notice); }

  // A key that another program (or this one) holds already is refused with
  // "hotkey already in use by another program: …".
  std::string grab(const Shortcut& shortcut) override;
  void ungrab(const Shortcut& shortcut) override;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  void pressed(int id);
  void watch_releases();
  std::map<Shortcut, int> ids_;
  std::map<int, std::pair<Shortcut, UINT>> held_;  // pressed, release not yet seen: id to shortcut and key
  int next_id_ = 1;
  HWND window_ = nullptr;
  Sink sink_;
  std::function<void(unsigned long)> press_notice_;
};

// The Win32 modifier flags and virtual-key code of a shortcut; false when the key has none.
bool win32_key_of(const Shortcut& shortcut, UINT& modifiers, UINT& virtual_key);

}  // namespace vq::os
