#include "os/win32_input.h"

namespace vq::os {
namespace {

bool ours(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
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

void Win32KeyInjector::sample_focus() {
  HWND window = GetForegroundWindow();
  if (window && !ours(window)) target_ = GetAncestor(window, GA_ROOT);
}

std::string Win32KeyInjector::send_ctrl_v() {
  HWND target = target_;
  if (!target || !IsWindow(target)) return "the window to paste into is gone";
  if (!IsWindowVisible(target)) return "the window to paste into is not shown";
  if (GetForegroundWindow() != target) {
    SetForegroundWindow(target);
    if (GetForegroundWindow() != target) return "the window to paste into could not be given the focus";
  }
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
