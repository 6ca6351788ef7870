#include "os/win32_hotkeys.h"

#include <vector>

#include "os/win32_text.h"

namespace vq::os {
namespace {

constexpr wchar_t kWindowClass[] = L"VelquistHotkeys";
constexpr UINT_PTR kReleaseTimer = 1;
// Short enough that a push-to-talk stops with the key, long enough to cost nothing while held.
constexpr UINT kReleasePollMs = 15;

UINT virtual_key_of_code(const std::string& code) {
  if (code.size() == 4 && code.rfind("Key", 0) == 0 && code[3] >= 'A' && code[3] <= 'Z') return code[3];
  if (code.size() == 6 && code.rfind("Digit", 0) == 0 && code[5] >= '0' && code[5] <= '9') return code[5];
  if (code.size() == 7 && code.rfind("Numpad", 0) == 0 && code[6] >= '0' && code[6] <= '9')
    return VK_NUMPAD0 + (code[6] - '0');
  if (code.size() >= 2 && code[0] == 'F' && code.find_first_not_of("0123456789", 1) == std::string::npos) {
    const int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 24) return VK_F1 + (n - 1);
  }
  static const std::map<std::string, UINT> named = {
      {"NumpadAdd", VK_ADD},           {"NumpadSubtract", VK_SUBTRACT}, {"NumpadMultiply", VK_MULTIPLY},
      {"NumpadDivide", VK_DIVIDE},     {"NumpadDecimal", VK_DECIMAL},   {"NumpadEnter", VK_RETURN},
      {"Space", VK_SPACE},             {"Enter", VK_RETURN},            {"Tab", VK_TAB},
      {"Escape", VK_ESCAPE},           {"Backspace", VK_BACK},          {"Delete", VK_DELETE},
      {"Insert", VK_INSERT},           {"Home", VK_HOME},               {"End", VK_END},
      {"PageUp", VK_PRIOR},            {"PageDown", VK_NEXT},           {"ArrowUp", VK_UP},
      {"ArrowDown", VK_DOWN},          {"ArrowLeft", VK_LEFT},          {"ArrowRight", VK_RIGHT},
      {"PrintScreen", VK_SNAPSHOT},    {"ScrollLock", VK_SCROLL},       {"Pause", VK_PAUSE},
      {"Minus", VK_OEM_MINUS},         {"Equal", VK_OEM_PLUS},          {"Comma", VK_OEM_COMMA},
      {"Period", VK_OEM_PERIOD},       {"Slash", VK_OEM_2},             {"Backslash", VK_OEM_5},
      {"Semicolon", VK_OEM_1},         {"Quote", VK_OEM_7},             {"Backquote", VK_OEM_3},
      {"BracketLeft", VK_OEM_4},       {"BracketRight", VK_OEM_6},
  };
  auto it = named.find(code);
  return it == named.end() ? 0 : it->second;
}

}  // namespace

bool win32_key_of(const Shortcut& shortcut, UINT& modifiers, UINT& virtual_key) {
  virtual_key = virtual_key_of_code(shortcut.code);
  // MOD_NOREPEAT: a held key is one press, as the X11 build's detectable auto-repeat gives.
  modifiers = MOD_NOREPEAT;
  if (shortcut.mods & kModControl) modifiers |= MOD_CONTROL;
  if (shortcut.mods & kModAlt) modifiers |= MOD_ALT;
  if (shortcut.mods & kModShift) modifiers |= MOD_SHIFT;
  if (shortcut.mods & kModSuper) modifiers |= MOD_WIN;
  return virtual_key != 0;
}

Win32Hotkeys::Win32Hotkeys() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &Win32Hotkeys::window_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);  // fails harmlessly when a second instance registers it again
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Hotkeys::~Win32Hotkeys() {
  for (const auto& [shortcut, id] : ids_) UnregisterHotKey(window_, id);
  if (window_) DestroyWindow(window_);
}

std::string Win32Hotkeys::grab(const Shortcut& shortcut) {
  if (ids_.count(shortcut)) return {};
  if (!window_) return "hotkey " + shortcut.text() + " could not be registered (no message window)";
  UINT modifiers = 0, key = 0;
  if (!win32_key_of(shortcut, modifiers, key)) return "no key on this keyboard for " + shortcut.text();
  const int id = next_id_++;
  if (!RegisterHotKey(window_, id, modifiers, key)) {
    const DWORD err = GetLastError();
    if (err == ERROR_HOTKEY_ALREADY_REGISTERED) return "hotkey already in use by another program: " + shortcut.text();
    return "hotkey " + shortcut.text() + " could not be registered (" +
           win32_error_text(err) + ")";
  }
  ids_[shortcut] = id;
  return {};
}

void Win32Hotkeys::ungrab(const Shortcut& shortcut) {
  auto it = ids_.find(shortcut);
  if (it == ids_.end()) return;
  UnregisterHotKey(window_, it->second);
  // The registry gives a held shortcut its release itself when it is unregistered.
  held_.erase(it->second);
  ids_.erase(it);
}

void Win32Hotkeys::pressed(int id) {
  for (const auto& [entry, shortcut_id] : ids_) {
    if (shortcut_id != id) continue;
    const Shortcut shortcut = entry;  // the sink may ungrab it
    UINT modifiers = 0, key = 0;
    win32_key_of(shortcut, modifiers, key);
    // A second press before the watch saw the key up: it was let go in between (MOD_NOREPEAT
    // sends no press for a held key), so that release comes first and each press counts.
    if (held_.count(id)) {
      if (sink_) sink_(shortcut, false);
      auto still = ids_.find(shortcut);
      if (still == ids_.end() || still->second != id) return;  // the sink let it go
    }
    const bool first = held_.empty();
    held_[id] = {shortcut, key};
    if (first) SetTimer(window_, kReleaseTimer, kReleasePollMs, nullptr);
    if (sink_) sink_(shortcut, true);
    return;
  }
}

// The key's own state, not its modifiers': Ctrl let go before R still holds Ctrl+Shift+R.
void Win32Hotkeys::watch_releases() {
  std::vector<Shortcut> released;
  for (auto it = held_.begin(); it != held_.end();) {
    if (GetAsyncKeyState(static_cast<int>(it->second.second)) & 0x8000) {
      ++it;
      continue;
    }
    released.push_back(it->second.first);
    it = held_.erase(it);
  }
  if (held_.empty()) KillTimer(window_, kReleaseTimer);
  // The sink may grab or ungrab shortcuts: it runs after the walk.
  for (const auto& shortcut : released)
    if (sink_) sink_(shortcut, false);
}

LRESULT CALLBACK Win32Hotkeys::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<Win32Hotkeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_HOTKEY) {
    // The message carries the time of the key event it was made from.
    if (self && self->press_notice_) self->press_notice_(static_cast<unsigned long>(GetMessageTime()));
    if (self) self->pressed(static_cast<int>(w));
    return 0;
  }
  if (message == WM_TIMER && w == kReleaseTimer) {
    if (self) self->watch_releases();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace vq::os
