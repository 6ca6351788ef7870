// The Win32 seams against the real system calls (run under wine here, on Windows in the field).
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "os/paths.h"
#include "os/win32_clipboard.h"
#include "os/win32_hotkeys.h"
#include "os/win32_input.h"
#include "os/win32_monitors.h"
#include "os/win32_private_acl.h"
#include "os/win32_protect.h"
#include "os/win32_text.h"
#include "vq/framework/os/browser.h"
#include "vq/framework/os/private_files.h"
#include "vq/framework/os/raw_keys.h"
#include "vq/framework/os/screen.h"

namespace vq::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps this thread's messages running for the whole time given, even once the queue is empty.
// Activation, painting and low-level hooks reach the thread through its message loop over some
// time, so one pass over the queue could miss what the system has yet to post.
void pump_messages(std::chrono::milliseconds for_how_long) {
  const auto end = std::chrono::steady_clock::now() + for_how_long;
  while (std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // A short rest between passes keeps the loop from using a whole processor while it waits; the
    // call may overrun its time by about this much.
    std::this_thread::sleep_for(5ms);
  }
}

// A top-most borderless window filled with one colour, shown at a known place.
struct ColouredWindow {
  // Stays null when creation fails, so the tests check it before they rely on the window; the
  // destructor then skips DestroyWindow.
  HWND window = nullptr;
  HBRUSH brush = nullptr;
  ColouredWindow(int x, int y, int w, int h, COLORREF colour) {
    brush = CreateSolidBrush(colour);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hbrBackground = brush;
    cls.lpszClassName = L"VqSeamTestWindow";
    RegisterClassExW(&cls);
    // A bare WS_POPUP has no frame or caption, so the client area is the whole w by h rectangle
    // and screen points map straight onto it. Top-most keeps other windows from covering the
    // pixels and the points the tests click.
    window = CreateWindowExW(WS_EX_TOPMOST, cls.lpszClassName, L"seam test", WS_POPUP | WS_VISIBLE, x, y, w, h,
                             nullptr, nullptr, cls.hInstance, nullptr);
    // Paints at once instead of waiting for WM_PAINT's turn in the queue; the pump after it gives
    // the system time to show and activate the window.
    UpdateWindow(window);
    pump_messages(300ms);
  }
  ~ColouredWindow() {
    if (window) DestroyWindow(window);
    DeleteObject(brush);
  }
};

// Gives a path under a folder named after the process id, so two runs at once do not share files.
// What an earlier test left there is removed, but the folder itself is not made: the callers make
// it with ensure_private_dir.
fs::path temp_folder(const char* name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  fs::path dir = fs::path(base) / ("vq-seams-" + std::to_string(GetCurrentProcessId())) / name;
  fs::remove_all(dir);
  return dir;
}

// Reads in binary so that line ends arrive as they are on disk. A file that cannot be opened gives
// an empty string, so comparing with a non-empty text also shows that the file exists.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Win32Screen, GrabsTheWindowsPixelsInRgba) {
  ColouredWindow red(100, 120, 64, 48, RGB(0xd0, 0x20, 0x30));
  ASSERT_NE(red.window, nullptr);
  std::string error;
  // The grabbed area, x 110 to 150 and y 130 to 150, lies wholly inside the window's 100 to 164
  // and 120 to 168, so each pixel must have the window's colour.
  RgbaImage image = grab_screen(110, 130, 40, 20, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(image.width, 40u);
  ASSERT_EQ(image.height, 20u);
  ASSERT_EQ(image.pixels.size(), 40u * 20u * 4u);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    // The three channels have different values, so red and blue in the wrong order would show: GDI
    // bitmaps hold blue first, while the image promised here has red first and an opaque alpha
    // last.
    ASSERT_EQ(image.pixels[i], 0xd0) << "pixel " << i / 4;
    ASSERT_EQ(image.pixels[i + 1], 0x20) << "pixel " << i / 4;
    ASSERT_EQ(image.pixels[i + 2], 0x30) << "pixel " << i / 4;
    ASSERT_EQ(image.pixels[i + 3], 0xff) << "pixel " << i / 4;
  }
}

TEST(Win32Screen, RefusesAnEmptyRectangle) {
  std::string error;
  // A width of zero must give both signs of failure: no pixels and a filled error text.
  EXPECT_TRUE(grab_screen(0, 0, 0, 10, error).pixels.empty());
  EXPECT_NE(error, "");
}

TEST(Win32RawKeys, RightControlFromSendInputReachesTheHookAsPressAndRelease) {
  auto source = make_raw_key_source();
  ASSERT_EQ(source->open(), "");
  INPUT keys[4]{};
  const WORD vk[4] = {VK_LCONTROL, VK_LCONTROL, VK_RCONTROL, VK_RCONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = vk[i];
    // Odd places in the array are releases, which gives left down, left up, right down, right up.
    // The extended-key flag is what tells the right Control from the left at the keyboard level,
    // so it goes with both right-hand events.
    keys[i].ki.dwFlags = (i % 2 ? KEYEVENTF_KEYUP : 0) | (vk[i] == VK_RCONTROL ? KEYEVENTF_EXTENDEDKEY : 0);
  }
  ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
  std::vector<RawKey> seen;
  for (int i = 0; i < 4; ++i) {
    // All four events were sent before the first read, so the source has to keep them in order
    // until next() asks for them.
    auto key = source->next();
    ASSERT_TRUE(key.has_value());
    seen.push_back(*key);
  }
  EXPECT_TRUE(seen[0].pressed);
  EXPECT_FALSE(seen[0].right_control);  // the left one is not push-to-talk
  EXPECT_FALSE(seen[1].pressed);
  EXPECT_TRUE(seen[2].pressed);
  EXPECT_TRUE(seen[2].right_control);
  EXPECT_FALSE(seen[3].pressed);
  EXPECT_TRUE(seen[3].right_control);
  // Woken from another thread, a waiting reader returns.
  std::thread waker([&] {
    // The pause gives the main thread time to be waiting inside next() already, so that the wake
    // interrupts a real wait.
    std::this_thread::sleep_for(100ms);
    source->wake();
  });
  // An empty result means woken without a key; a reader's loop can use it to stop.
  EXPECT_FALSE(source->next().has_value());
  waker.join();
}

TEST(Win32KeyInjection, TheComboUsesTheLeftControlKeyAndReleasesIt) {
  INPUT inputs[4];
  // Fills four events: Control down, V down, V up, Control up. The left Control matters because
  // the raw key source reports the right one as push-to-talk, so pasting with that one would look
  // like the user speaking.
  ctrl_v_inputs(inputs);
  EXPECT_EQ(inputs[0].ki.wVk, VK_LCONTROL);
  EXPECT_EQ(inputs[1].ki.wVk, 'V');
  EXPECT_EQ(inputs[2].ki.wVk, 'V');
  EXPECT_EQ(inputs[3].ki.wVk, VK_LCONTROL);
  EXPECT_EQ(inputs[0].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
  EXPECT_NE(inputs[3].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
}

// The test's windows stand in for other programs' (they are all of this process).
bool none_ours(HWND) { return false; }

TEST(Win32KeyInjection, AWindowBroughtToTheForegroundWithoutInputIsNoTarget) {
  // The injector is fed by hand here: each call passes the event that the system's hooks would
  // report, with a number that rises from event to event.
  Win32KeyInjector injector(none_ours);
  EXPECT_EQ(injector.send_ctrl_v(), "no window of another program has had the doctor's input");
  ColouredWindow lower(300, 300, 50, 50, RGB(0, 0, 0));
  ASSERT_NE(lower.window, nullptr);
  {
    // The doctor clicks into the upper window and closes it; the system brings the lower one
    // to the foreground on its own.
    ColouredWindow upper(400, 300, 50, 50, RGB(0, 0, 0));
    ASSERT_NE(upper.window, nullptr);
    // The point 420,320 lies in the upper window (x 400 to 450) and outside the lower one (300 to
    // 350), so the click makes the upper window the target.
    injector.button_pressed(WM_LBUTTONDOWN, POINT{420, 320}, 1);
    injector.foreground_changed(upper.window);
    EXPECT_EQ(injector.target(), upper.window);
  }
  // Leaving the block destroyed the upper window. The injector still remembers it and reports it
  // gone; it does not fall back to whichever window is now in front.
  EXPECT_EQ(injector.send_ctrl_v(), "the window to paste into is gone");
  SetForegroundWindow(lower.window);
  pump_messages(100ms);
  // Being in front is not enough: the lower window has had no click or key yet, so the target is
  // empty and the message is again the one for no input at all.
  injector.foreground_changed(GetForegroundWindow());
  EXPECT_EQ(injector.target(), nullptr);
  EXPECT_EQ(injector.send_ctrl_v(), "no window of another program has had the doctor's input");
  // Scrolling it, or a modifier alone, is no work in it; a click is.
  injector.button_pressed(WM_MOUSEWHEEL, POINT{320, 320}, 2);
  // The right Control is the push-to-talk key, so pressing it while a window is in front must not
  // make that window the place to paste.
  injector.key_pressed(VK_RCONTROL, 3);
  EXPECT_EQ(injector.target(), nullptr);
  injector.button_pressed(WM_LBUTTONDOWN, POINT{320, 320}, 4);
  EXPECT_EQ(injector.target(), lower.window);
}

TEST(Win32KeyInjection, TheProgramsOwnWindowsAndHotkeysAreNoTarget) {
  ColouredWindow report(300, 300, 50, 50, RGB(0, 0, 0));
  ColouredWindow main(400, 300, 50, 50, RGB(0, 0, 0));
  ColouredWindow viewer(500, 300, 50, 50, RGB(0, 0, 0));
  ASSERT_TRUE(report.window && main.window && viewer.window);
  // Here one of the three windows counts as the program's own, so the injector has to tell it from
  // the two that play other programs.
  Win32KeyInjector injector([&](HWND w) { return w == main.window; });
  injector.button_pressed(WM_LBUTTONDOWN, POINT{320, 320}, 1);
  // The click brought it to the front (the injector reads the window in front at each input).
  SetForegroundWindow(report.window);
  pump_messages(100ms);
  injector.button_pressed(WM_LBUTTONDOWN, POINT{420, 320}, 2);  // the transfer button
  // The click on the program's own window leaves the earlier target in place; otherwise pressing
  // the transfer button would lose the window the report is meant for.
  EXPECT_EQ(injector.target(), report.window);
  injector.foreground_changed(main.window);
  EXPECT_EQ(injector.target(), report.window);
  // A registered hotkey pressed while another window is in front goes to the program.
  SetForegroundWindow(viewer.window);
  pump_messages(100ms);
  injector.foreground_changed(viewer.window);
  // The injector hears of the key before it learns that the key was a shortcut. own_shortcut(3)
  // carries the same number as this press and takes it back, so F8 does not count as work in the
  // viewer.
  injector.key_pressed(VK_F8, 3);
  injector.own_shortcut(3);
  // The target is empty rather than the report window: the viewer came to the front after that
  // click, and the withdrawn key leaves the viewer without input of its own.
  EXPECT_EQ(injector.target(), nullptr);
  injector.key_pressed('A', 4);  // typing in it
  EXPECT_EQ(injector.target(), viewer.window);
}

TEST(Win32KeyInjection, AMinimisedWindowIsRefusedAsNotShown) {
  ColouredWindow target(300, 300, 50, 50, RGB(0, 0, 0));
  ASSERT_NE(target.window, nullptr);
  Win32KeyInjector injector(none_ours);
  injector.button_pressed(WM_LBUTTONDOWN, POINT{320, 320}, 1);
  ASSERT_EQ(injector.target(), target.window);
  // Minimising does not destroy the window, so the injector still has it as its target and must
  // look at its state when asked to paste.
  ShowWindow(target.window, SW_MINIMIZE);
  pump_messages(100ms);
  ASSERT_TRUE(IsIconic(target.window));
  EXPECT_EQ(injector.send_ctrl_v(), "the window to paste into is minimised");
  EXPECT_TRUE(IsIconic(target.window));  // left as the doctor left it
}

TEST(Win32KeyInjection, CtrlVReachesTheTargetWindow) {
  auto source = make_raw_key_source();
  // The hook is opened before the paste so that it sees the injected keys on their way through the
  // system.
  ASSERT_EQ(source->open(), "");
  ColouredWindow target(300, 300, 50, 50, RGB(0, 0, 0));
  ASSERT_NE(target.window, nullptr);
  Win32KeyInjector injector(none_ours);
  injector.button_pressed(WM_LBUTTONDOWN, POINT{320, 320}, 1);
  ASSERT_EQ(injector.send_ctrl_v(), "");
  // A successful send also means the target is the window in front, since injected keys go to
  // whichever window has the focus.
  EXPECT_EQ(GetForegroundWindow(), target.window);
  // The four events went through the system's input queue, Control first and last.
  for (bool pressed : {true, true, false, false}) {
    auto key = source->next();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->pressed, pressed);
    // Both Control events must come from the left key; a right one here would start push-to-talk
    // during a paste.
    EXPECT_FALSE(key->right_control);
  }
  // The keys' messages wait in this thread's queue for whichever window has the focus when they
  // are read: read here, they go to this one, not to the next test's edit control.
  pump_messages(200ms);
}

TEST(Win32Hotkeys, AKeyHeldAlreadyIsRefusedWithTheReason) {
  // Hotkeys belong to the whole system, so a second object in the same process meets the same
  // refusal as another program would.
  Win32Hotkeys first, second;
  const Shortcut key{kModControl | kModAlt, "F7"};
  ASSERT_EQ(first.grab(key), "");
  EXPECT_EQ(second.grab(key), "hotkey already in use by another program: Ctrl+Alt+F7");
  // Once the first holder lets go, the same combination can be taken, which shows that ungrab
  // really gives it back to the system.
  first.ungrab(key);
  EXPECT_EQ(second.grab(key), "");
  second.ungrab(key);
}

// Two presses of a hotkey closer together than the release watch's period: the key was let go
// in between, and each press is heard with its release.
TEST(Win32Hotkeys, TwoQuickPressesAreTwoPressesEachWithItsRelease) {
  Win32Hotkeys hotkeys;
  std::vector<std::string> heard;
  // Presses and releases go into one list as text, so the final comparison checks their order as
  // well as their number.
  hotkeys.set_sink([&](const Shortcut& s, bool pressed) { heard.push_back(s.text() + (pressed ? " down" : " up")); });
  const Shortcut key{kModControl | kModAlt, "F9"};
  ASSERT_EQ(hotkeys.grab(key), "");
  // The system's WM_HOTKEY for the shortcut's id (the first grabbed), twice before any timer.
  SendMessageW(hotkeys.window(), WM_HOTKEY, 1, 0);
  SendMessageW(hotkeys.window(), WM_HOTKEY, 1, 0);
  // F9 is not held: the watch ends the second press.
  for (int i = 0; i < 100 && heard.size() < 4; ++i) pump_messages(10ms);
  // The first "up" comes from the second press, which closes the one before it; the last "up"
  // comes from the watch finding the key released.
  EXPECT_EQ(heard, (std::vector<std::string>{"Ctrl+Alt+F9 down", "Ctrl+Alt+F9 up", "Ctrl+Alt+F9 down",
                                             "Ctrl+Alt+F9 up"}));
  hotkeys.ungrab(key);
}

TEST(Win32Hotkeys, KeysMapToTheirVirtualKeys) {
  struct Case {
    Shortcut shortcut;
    UINT modifiers, key;
  } cases[] = {
      {{kModControl | kModShift, "KeyR"}, MOD_CONTROL | MOD_SHIFT, 'R'},
      {{0, "F8"}, 0, VK_F8},
      {{kModAlt, "Digit3"}, MOD_ALT, '3'},
      {{kModSuper, "Numpad5"}, MOD_WIN, VK_NUMPAD5},
      {{kModControl, "BracketLeft"}, MOD_CONTROL, VK_OEM_4},
  };
  for (const auto& c : cases) {
    UINT modifiers = 0, key = 0;
    ASSERT_TRUE(win32_key_of(c.shortcut, modifiers, key)) << c.shortcut.text();
    // MOD_NOREPEAT is expected on top of each case's own modifiers, even when those are 0 as for
    // F8. With it the system sends one WM_HOTKEY for a held key instead of a stream of them.
    EXPECT_EQ(modifiers, c.modifiers | MOD_NOREPEAT) << c.shortcut.text();
    EXPECT_EQ(key, c.key) << c.shortcut.text();
  }
  UINT modifiers = 0, key = 0;
  // A key name without a mapping gives false, so no hotkey is asked for under a wrong key.
  EXPECT_FALSE(win32_key_of(Shortcut{0, "NoSuchKey"}, modifiers, key));
}

TEST(Win32Protect, ASecretComesBackAndAChangedByteOrContextIsRefused) {
  Win32DataProtector protector;
  const std::string token = "eyJ0b2tlbiI6InNlY3JldCJ9.署名";
  auto sealed = protector.protect(token, "auth.json");
  ASSERT_TRUE(sealed.has_value());
  // The sealed bytes must not hold the token in readable form.
  EXPECT_EQ(sealed->find(token), std::string::npos);
  EXPECT_EQ(protector.unprotect(*sealed, "auth.json"), token);
  // The file name is part of the sealing: data sealed for one file does not open under the name of
  // another, even for the same user.
  EXPECT_EQ(protector.unprotect(*sealed, "other.json"), std::nullopt);
  std::string changed = *sealed;
  char& c = changed[changed.size() / 2];
  // Picks a letter different from the one already there, so the byte surely changes; writing a
  // fixed letter could leave the data as it was.
  c = c == 'A' ? 'B' : 'A';
  EXPECT_EQ(protector.unprotect(changed, "auth.json"), std::nullopt);
  // Input that was not made by protect gives an empty result as well, just like sealed data that
  // has been changed.
  EXPECT_EQ(protector.unprotect("not sealed", "auth.json"), std::nullopt);
}

// A copy of one access entry. The SID is kept as plain bytes so that it can be compared with ==
// and outlives the list it was read from.
struct AccessEntry {
  bool allowed = false;
  DWORD mask = 0;
  BYTE inheritance = 0;
  std::vector<unsigned char> sid;
};

// A null list gives no entries. On Windows a null list grants access to everyone, so the tests ask
// for exactly one entry, and a missing list fails them.
std::vector<AccessEntry> entries_of(const ACL* acl) {
  std::vector<AccessEntry> out;
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(acl), i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Allow and deny entries share one layout, so the cast below reads either kind. Other kinds
    // may place the SID elsewhere and are passed over.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) continue;
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is just the first four bytes of a SID of varying length; GetLengthSid gives the
    // true size, 8 bytes plus 4 for each sub-authority, so 28 for one with five.
    auto* sid = reinterpret_cast<unsigned char*>(&entry->SidStart);
    out.push_back({header->AceType == ACCESS_ALLOWED_ACE_TYPE, entry->Mask, header->AceFlags,
                   std::vector<unsigned char>(sid, sid + GetLengthSid(sid))});
  }
  return out;
}

// Wine's ntdll exports this function and that of Windows does not, so finding its address tells
// the two apart while running.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST(Win32PrivateFiles, TheAccessListGrantsTheOwnerAloneAndFoldersPassItOn) {
  std::vector<unsigned char> me;
  ASSERT_EQ(current_user_sid(me), std::nullopt);
  for (bool folder : {true, false}) {
    std::vector<unsigned char> acl;
    ASSERT_EQ(private_access_list(folder, acl), std::nullopt);
    auto entries = entries_of(reinterpret_cast<const ACL*>(acl.data()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].allowed);
    EXPECT_EQ(entries[0].sid, me);
    // Only the two inheritance bits are compared. A folder's entry carries both, so files and
    // subfolders made inside get it too; a file has nothing to pass on and carries neither.
    EXPECT_EQ(entries[0].inheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0);
  }
}

TEST(Win32PrivateFiles, FoldersAndFilesCarryThatListAndNothingInherited) {
  std::vector<unsigned char> me;
  ASSERT_EQ(current_user_sid(me), std::nullopt);
  const fs::path dir = temp_folder("private") / "data";
  // The "private" folder above it does not exist yet either, so this call also has to make the
  // parents.
  ASSERT_EQ(ensure_private_dir(dir), std::nullopt);
  const fs::path file = dir / "auth.json";
  ASSERT_EQ(write_private_file(file, "{\"token\":\"x\"}"), std::nullopt);
  EXPECT_EQ(read_file(file), "{\"token\":\"x\"}");
  if (under_wine()) {
    // Cleaned up here because GTEST_SKIP leaves the test at once and the removal at the end would
    // not run.
    fs::remove_all(dir.parent_path());
    // wine accepts an access list but keeps none of its own (it reports one made from the Unix
    // mode), so what a file carries is only seen on Windows.
    GTEST_SKIP() << "wine keeps no access lists on files; the list itself is checked above";
  }
  for (const fs::path& path : {dir, file}) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = path.wstring();
    ASSERT_EQ(GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // The list lies inside the memory of the descriptor, so its entries are copied out before
    // LocalFree releases it.
    auto entries = entries_of(dacl);
    LocalFree(descriptor);
    // The protected flag stops entries of the parent folder from flowing in; without it, one entry
    // today could become several when the parent's list changes.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << path.string();
    ASSERT_EQ(entries.size(), 1u) << path.string();
    EXPECT_TRUE(entries[0].allowed) << path.string();
    EXPECT_EQ(entries[0].sid, me) << path.string();
  }
  fs::remove_all(dir.parent_path());
}

TEST(Win32PrivateFiles, AReplacementLeavesTheNewTextAndNoTemporaryFile) {
  const fs::path dir = temp_folder("replace");
  ASSERT_EQ(ensure_private_dir(dir), std::nullopt);
  const fs::path file = dir / "settings.json", temp = dir / "settings.json.tmp";
  ASSERT_EQ(write_private_file(file, "old"), std::nullopt);
  ASSERT_EQ(replace_private_file(file, temp, "new text"), std::nullopt);
  EXPECT_EQ(read_file(file), "new text");
  // The temporary file must be gone after a success, which shows that its content took the place
  // of the old file and no second copy of the settings stays behind.
  EXPECT_FALSE(fs::exists(temp));
  // A temporary file that cannot be made (its folder is gone) leaves the old file as it was.
  EXPECT_NE(replace_private_file(file, dir / "missing" / "x.tmp", "lost"), std::nullopt);
  EXPECT_EQ(read_file(file), "new text");
  fs::remove_all(dir);
}

TEST(Win32Paths, TheKnownFoldersResolveUnderTheIdentifier) {
  const std::string id = "jp.ordwell.velquist";
  struct Case {
    fs::path folder;
    REFKNOWNFOLDERID known;
  } cases[] = {{roaming_app_data(id), FOLDERID_RoamingAppData}, {local_app_data(id), FOLDERID_LocalAppData}};
  for (const auto& c : cases) {
    PWSTR base = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(c.known, 0, nullptr, &base)));
    // The path copies the text, so the system's buffer can be freed before the comparison.
    const fs::path expected = fs::path(base) / id;
    CoTaskMemFree(base);
    EXPECT_EQ(c.folder, expected);
  }
  EXPECT_NE(roaming_app_data(id), local_app_data(id));
}

// The system's DPI calls as each Windows answers them: the contexts it knows, and how it
// refuses the others.
struct FakeDpiSystem {
  std::vector<intptr_t> known;
  DWORD refusal = ERROR_INVALID_PARAMETER;
  std::vector<std::string> asked;
};
// The system's calls are plain function pointers that carry no state, so the fakes find their row
// through this global. It must point to a row before any of them is called.
FakeDpiSystem* g_dpi = nullptr;
BOOL WINAPI fake_set_context(HANDLE context) {
  // Awareness contexts are small negative numbers dressed as handles, so the log reads "context
  // -4" for per-monitor version 2 and "context -3" for version 1.
  const auto value = reinterpret_cast<intptr_t>(context);
  g_dpi->asked.push_back("context " + std::to_string(value));
  if (std::find(g_dpi->known.begin(), g_dpi->known.end(), value) != g_dpi->known.end()) return TRUE;
  // The caller decides by this error: an invalid parameter means the context is unknown and the
  // next one is worth trying, while access denied means the awareness is set already and the
  // search ends.
  SetLastError(g_dpi->refusal);
  return FALSE;
}
HRESULT WINAPI fake_set_awareness(int awareness) {
  g_dpi->asked.push_back("awareness " + std::to_string(awareness));
  return S_OK;
}
BOOL WINAPI fake_set_aware() {
  g_dpi->asked.push_back("system aware");
  return TRUE;
}

TEST(Win32Monitors, TheProcessGetsTheBestPerMonitorAwarenessTheSystemKnows) {
  struct Case {
    const char* system;
    bool has_context, has_shcore;
    FakeDpiSystem fake;
    std::vector<std::string> asked;
    // False means that nothing was changed by the call, not that the process is unaware: in the
    // access-denied row the awareness set earlier stays.
    bool aware;
  } cases[] = {
      {"Windows 10 from 1703", true, true, {{-4}}, {"context -4"}, true},
      // Per-monitor version 1 rather than system awareness, where version 2 is unknown.
      {"Windows 10 1607, wine", true, true, {{-3}}, {"context -4", "context -3"}, true},
      // Set by a manifest already: kept as it is.
      {"awareness set already", true, true, {{}, ERROR_ACCESS_DENIED}, {"context -4"}, false},
      {"Windows 8.1", false, true, {}, {"awareness 2"}, true},
      {"Windows 7", false, false, {}, {"system aware"}, true},
  };
  for (auto& c : cases) {
    g_dpi = &c.fake;
    // A pointer left unset stands for a call that this Windows does not have. The row without
    // contexts but with shcore falls to "awareness 2" (per monitor), and the one with neither
    // falls to plain system awareness.
    DpiCalls calls;
    if (c.has_context) calls.set_context = &fake_set_context;
    if (c.has_shcore) calls.set_awareness = &fake_set_awareness;
    calls.set_aware = &fake_set_aware;
    EXPECT_EQ(make_process_dpi_aware_with(calls), c.aware) << c.system;
    EXPECT_EQ(c.fake.asked, c.asked) << c.system;
  }
  g_dpi = nullptr;
}

TEST(Win32Monitors, ThePrimaryMonitorIsAtTheOriginWithTheScreensSize) {
  std::string error;
  auto monitors = win32_monitors(error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(monitors.empty());
  auto primary = win32_primary_monitor(error);
  ASSERT_TRUE(primary.has_value());
  // Windows places the primary monitor's top left corner at 0,0 and counts the others from there,
  // with negative positions for those to the left or above.
  EXPECT_EQ(primary->bounds.x, 0);
  EXPECT_EQ(primary->bounds.y, 0);
  EXPECT_EQ(primary->bounds.width, static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(primary->bounds.height, static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_GE(primary->bounds.scale, 1.0);
  // The work area is the monitor without the taskbar and docked bars, so it can equal the bounds
  // but not exceed them.
  EXPECT_LE(primary->work_area.width, primary->bounds.width);
  EXPECT_LE(primary->work_area.height, primary->bounds.height);
}

TEST(Win32Clipboard, JapaneseTextGoesInAndComesBackWhole) {
  // The lung sign lies beyond the first 65536 code points, so it is four bytes in UTF-8 and two
  // units in UTF-16 (D83E DEC1). It shows that pairs survive both conversions, and the line break
  // that CR LF is kept.
  const std::string text = "右上葉に結節を認める。\r\n所見：なし 🫁";
  ASSERT_EQ(write_clipboard_text(text), "");
  EXPECT_EQ(read_clipboard_text(), text);
  // The bytes FF and FE occur in no valid UTF-8, so the write has to refuse the text instead of
  // storing replacement characters.
  EXPECT_EQ(write_clipboard_text(std::string("\xff\xfe", 2)), "the text is not valid UTF-8");
}

// The clipboard held open by another window: the system's reason, not the pause's "success".
TEST(Win32Clipboard, AHeldClipboardIsReportedWithTheSystemsReason) {
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const bool held = OpenClipboard(window);
    // Signalled even when the open failed, so the main thread cannot wait forever; the
    // expectations on the error then fail instead.
    SetEvent(opened);
    WaitForSingleObject(done, INFINITE);
    if (held) CloseClipboard();
    DestroyWindow(window);
  });
  WaitForSingleObject(opened, INFINITE);
  const std::string error = write_clipboard_text("所見");
  // The holder is released and joined before anything is checked, so a failed expectation leaves
  // neither a running thread nor a held clipboard behind.
  SetEvent(done);
  holder.join();
  CloseHandle(opened);
  CloseHandle(done);
  EXPECT_EQ(error.rfind("OpenClipboard: ", 0), 0u) << error;
  EXPECT_NE(error, "OpenClipboard: " + win32_error_text(ERROR_SUCCESS)) << error;
  // Free again, it takes the text.
  EXPECT_EQ(write_clipboard_text("所見"), "");
}

TEST(Win32Browser, OnlyWebAddressesReachTheShell) {
  // A program path, a file address, a script and an empty string are all turned away with the same
  // text, which is decided before the shell is asked to open anything.
  for (const char* address : {"C:\\Windows\\System32\\calc.exe", "file:///C:/x.bat", "javascript:alert(1)", ""}) {
    EXPECT_EQ(open_in_default_browser(address), "not a web address") << address;
  }
}

}  // namespace
}  // namespace vq::os
