#include "os/win32_input.h"

namespace vq::os {
namespace {

bool of_this_process(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

bool modifier(DWORD vk) {
  switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN: case VK_CAPITAL: case VK_NUMLOCK:
      return true;
    default:
      return false;
  }
}

// A window of another thread or program is activated on its own thread's turn: the foreground
// changes a moment after the call.
bool bring_to_foreground(HWND target) {
  for (int i = 0; i < 25; ++i) {
    if (GetForegroundWindow() == target) return true;
    if (i == 0 || i == 10) SetForegroundWindow(target);  // the system may have moved it back
    Sleep(20);
  }
  return GetForegroundWindow() == target;
}

}  // namespace

void ctrl_v_inputs(INPUT (&inputs)[4]) {
  const WORD keys[4] = {VK_LCONTROL, 'V', 'V', VK_LCONTROL};
  for (int i = 0; i < 4; ++i) {
    inputs[i] = INPUT{};
    inputs[i].type = INPUT_KEYBOARD;
    inputs[i].ki.wVk = keys[i];
    inputs[i].ki.wScan = static_cast<WORD>(MapVirtualKeyW(keys[i], MAPVK_VK_TO_VSC));
    inputs[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
}

Win32KeyInjector::Win32KeyInjector(std::function<bool(HWND)> ours)
    : ours_(ours ? std::move(ours) : std::function<bool(HWND)>(of_this_process)) {}

void Win32KeyInjector::seen(SeenInput::Kind kind, HWND window, DWORD time) {
  // The window in front as the input comes: where the system gives no foreground event (older
  // systems, wine), a window that came to the front on its own is still told before the input
  // that follows it.
  if (HWND front = GetForegroundWindow(); front != last_foreground_.load()) foreground_changed(front);
  HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
  // A click brings its window to the front.
  if (kind == SeenInput::Kind::Click && top) last_foreground_ = top;
  SeenInput in{kind, reinterpret_cast<std::uintptr_t>(top), top && ours_(top), time};
  std::lock_guard lk(mu_);
  record_.seen(in);
}

void Win32KeyInjector::foreground_changed(HWND window) {
  last_foreground_ = window;
  HWND top = window ? GetAncestor(window, GA_ROOT) : nullptr;
  const bool own = top && ours_(top);
  std::lock_guard lk(mu_);
  record_.focused(reinterpret_cast<std::uintptr_t>(top), own);
}

void Win32KeyInjector::key_pressed(DWORD virtual_key, DWORD time) {
  seen(modifier(virtual_key) ? SeenInput::Kind::Modifier : SeenInput::Kind::Key, GetForegroundWindow(), time);
}

void Win32KeyInjector::button_pressed(UINT message, POINT at, DWORD time) {
  const bool gives_focus = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  seen(gives_focus ? SeenInput::Kind::Click : SeenInput::Kind::Wheel, WindowFromPoint(at), time);
}

void Win32KeyInjector::own_shortcut(DWORD time) {
  std::lock_guard lk(mu_);
  record_.own_shortcut(time);
}

HWND Win32KeyInjector::target() const {
  std::lock_guard lk(mu_);
  return reinterpret_cast<HWND>(record_.target());
}

std::string Win32KeyInjector::send_ctrl_v() {
  HWND target = this->target();
  if (!target) return "no window of another program has had the doctor's input";
  if (!IsWindow(target)) return "the window to paste into is gone";
  if (!IsWindowVisible(target)) return "the window to paste into is not shown";
  // A minimised window takes the focus and the keys without being restored, and the report
  // lands nowhere the doctor can see: not shown, as an iconified window on X11.
  if (IsIconic(target)) return "the window to paste into is minimised";
  if (!bring_to_foreground(target)) return "the window to paste into could not be given the focus";
  INPUT inputs[4];
  ctrl_v_inputs(inputs);
  const UINT sent = SendInput(4, inputs, sizeof(INPUT));
  if (sent != 4) {
    // Never leave Control held: release whatever went down.
    INPUT release[2] = {inputs[2], inputs[3]};
    SendInput(2, release, sizeof(INPUT));
    return "the system took " + std::to_string(sent) + " of the 4 key events";
  }
  return {};
}

}  // namespace vq::os
