#pragma once
// Global shortcuts on Windows: RegisterHotKey on a message-only window of the UI thread. The
// system reports presses as WM_HOTKEY; releases are not reported, so a press is all a sink hears.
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

  // A key that another program (or this one) holds already is refused with
  // "hotkey already in use by another program: …".
  std::string grab(const Shortcut& shortcut) override;
  void ungrab(const Shortcut& shortcut) override;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  std::map<Shortcut, int> ids_;
  int next_id_ = 1;
  HWND window_ = nullptr;
  Sink sink_;
};

// The Win32 modifier flags and virtual-key code of a shortcut; false when the key has none.
bool win32_key_of(const Shortcut& shortcut, UINT& modifiers, UINT& virtual_key);

}  // namespace vq::os
