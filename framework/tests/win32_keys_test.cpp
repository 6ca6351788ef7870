// The keyboard seams of Windows against the system's real input queue (under wine here): a global
// hotkey pressed again and again, the low-level hook that must pass every key on, the paste that
// must never go to a window the doctor cannot see. Each test fails when its seam is broken.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "os/system_shortcuts.h"
#include "os/win32_input.h"
#include "os/win32_raw_keys.h"
#include "vq/framework/os/raw_keys.h"

namespace vq::os {
namespace {

using namespace std::chrono_literals;

void pump_once() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs this thread's messages until `done` holds; false when it never does (a broken seam).
bool pump_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    pump_once();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void send_key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (vk == VK_RCONTROL ? KEYEVENTF_EXTENDEDKEY : 0);
  ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

TEST(Win32GlobalShortcuts, EveryPressOfTheDefaultHotkeysReachesItsHandlerWithItsRelease) {
  struct Case {
    const char* text;
    std::vector<WORD> modifiers;
    WORD key;
  } cases[] = {
      {"Ctrl+Shift+R", {VK_LCONTROL, VK_LSHIFT}, 'R'},
      {"F8", {}, VK_F8},
  };
  auto shortcuts = make_system_shortcuts();
  for (const auto& text_case : cases) {
    struct {
      Shortcut shortcut;
      const std::vector<WORD>& modifiers;
      WORD key;
    } c{*parse_shortcut(text_case.text).shortcut, text_case.modifiers, text_case.key};
    std::vector<ShortcutState> seen;
    ASSERT_EQ(shortcuts->register_shortcut(c.shortcut, [&seen](const Shortcut&, ShortcutState s) { seen.push_back(s); }),
              "");
    for (WORD m : c.modifiers) send_key(m, true);
    for (int round = 1; round <= 3; ++round) {
      send_key(c.key, true);
      ASSERT_TRUE(pump_until([&] { return seen.size() == 2u * round - 1; }))
          << c.shortcut.text() << ": press " << round << " never reached the handler";
      send_key(c.key, false);
      ASSERT_TRUE(pump_until([&] { return seen.size() == 2u * round; }))
          << c.shortcut.text() << ": release " << round << " never reached the handler";
    }
    for (WORD m : c.modifiers) send_key(m, false);
    EXPECT_EQ(seen, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released, ShortcutState::Pressed,
                                                ShortcutState::Released, ShortcutState::Pressed,
                                                ShortcutState::Released}))
        << c.shortcut.text();
    EXPECT_EQ(shortcuts->unregister_shortcut(c.shortcut), "");
  }
}

TEST(Win32GlobalShortcuts, AShortcutReleasedWhileHeldEndsOnceAndTheKeyIsFreeAgain) {
  auto shortcuts = make_system_shortcuts();
  const Shortcut f8{0, "F8"};
  std::vector<ShortcutState> seen;
  ASSERT_EQ(shortcuts->register_shortcut(f8, [&seen](const Shortcut&, ShortcutState s) { seen.push_back(s); }), "");
  send_key(VK_F8, true);
  ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
  // Unregistered under the held key: the registry ends the press; the watch ends with it.
  ASSERT_EQ(shortcuts->unregister_shortcut(f8), "");
  send_key(VK_F8, false);
  pump_once();
  EXPECT_EQ(seen, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
  // Registered again, the key starts from scratch.
  ASSERT_EQ(shortcuts->register_shortcut(f8, [&seen](const Shortcut&, ShortcutState s) { seen.push_back(s); }), "");
  send_key(VK_F8, true);
  send_key(VK_F8, false);
  ASSERT_TRUE(pump_until([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen[2], ShortcutState::Pressed);
  EXPECT_EQ(seen[3], ShortcutState::Released);
  shortcuts->unregister_shortcut(f8);
}

// A focused edit control of this process, the plainest program that takes typed keys.
struct EditWindow {
  HWND frame = nullptr, edit = nullptr;
  EditWindow() {
    frame = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"typing target", WS_POPUP | WS_VISIBLE, 200, 200, 300, 60,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 300, 60, frame, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame);
    SetFocus(edit);
    pump_once();
  }
  ~EditWindow() { DestroyWindow(frame); }
  std::wstring text() const {
    wchar_t buffer[64] = {};
    GetWindowTextW(edit, buffer, 64);
    return buffer;
  }
};

TEST(Win32RawKeys, TheHookPassesEveryKeyOnToTheProgramThatHasTheFocus) {
  EditWindow target;
  ASSERT_EQ(GetFocus(), target.edit);
  auto source = make_raw_key_source();
  ASSERT_EQ(source->open(), "");
  send_key('Q', true);
  send_key('Q', false);
  // The hook saw both events...
  for (bool pressed : {true, false}) {
    auto key = source->next();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->pressed, pressed);
  }
  // ...and the edit control still got its letter.
  EXPECT_TRUE(pump_until([&] { return !target.text().empty(); })) << "the key was swallowed by the hook";
  EXPECT_EQ(target.text(), L"q");
}

int g_hook_installs = 0;
HHOOK refused_once(HOOKPROC proc) {
  if (g_hook_installs++ == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return install_keyboard_hook(proc);
}

TEST(Win32RawKeys, AnOpenAfterARefusedOneInstallsTheHook) {
  g_hook_installs = 0;
  auto source = make_win32_raw_key_source(&refused_once);
  const std::string refused = source->open();
  EXPECT_EQ(refused.rfind("SetWindowsHookExW: ", 0), 0u) << refused;
  ASSERT_EQ(source->open(), "");
  EXPECT_EQ(g_hook_installs, 2);
  send_key(VK_RCONTROL, true);
  send_key(VK_RCONTROL, false);
  for (bool pressed : {true, false}) {
    auto key = source->next();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->pressed, pressed);
    EXPECT_TRUE(key->right_control);
  }
}

TEST(Win32KeyInjection, AHiddenTargetGetsNoKeys) {
  auto source = make_raw_key_source();
  ASSERT_EQ(source->open(), "");
  EditWindow target;
  // The doctor clicked into it (it stands for another program's window), then it was hidden.
  Win32KeyInjector injector([](HWND) { return false; });
  injector.button_pressed(WM_LBUTTONDOWN, POINT{350, 230}, 1);
  ASSERT_EQ(injector.target(), target.frame);
  ShowWindow(target.frame, SW_HIDE);
  pump_once();
  EXPECT_EQ(injector.send_ctrl_v(), "the window to paste into is not shown");
  // A Right Ctrl sent after the refusal is the first key the system queued: no Control or V
  // went before it.
  send_key(VK_RCONTROL, true);
  send_key(VK_RCONTROL, false);
  auto first = source->next();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->right_control) << "keys were sent to the hidden window";
  EXPECT_TRUE(first->pressed);
  EXPECT_EQ(target.text(), L"");
}

}  // namespace
}  // namespace vq::os
