// The Windows start of the native side, under wine here: the process DPI aware before its first
// window, and the report transfer pasting where the doctor worked, through the real input queue
// (clicks and keys by SendInput), the focus hooks, the hotkeys and the clipboard.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "transfer/transfer.h"
#include "windows/window_table.h"
#include "win32_app.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

void pump_once() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Runs this thread's messages until `done` holds; false when it never does.
bool pump_until(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    pump_once();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds how_long) {
  const auto end = std::chrono::steady_clock::now() + how_long;
  pump_until([&] { return std::chrono::steady_clock::now() >= end; });
}

// The doctor's hand: input through the system's queue, as a mouse and a keyboard give it.
void click_at(POINT at) {
  INPUT in[3]{};
  for (auto& i : in) i.type = INPUT_MOUSE;
  in[0].mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  in[0].mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
}

void press_key(WORD vk) {
  INPUT in[2]{};
  for (int i = 0; i < 2; ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = vk;
    in[i].ki.dwFlags = i ? KEYEVENTF_KEYUP : 0;
  }
  ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
}

POINT centre_of(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A top-level window that takes clicks; the keyboard it gets goes on to its child, as a plain
// editor's goes to its edit control.
LRESULT CALLBACK top_level_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_SETFOCUS) {
    if (HWND child = GetWindow(window, GW_CHILD)) SetFocus(child);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

HWND top_level(DWORD ex_style, int x, int y, int width, int height) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &top_level_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  cls.lpszClassName = L"VqStartTestWindow";
  RegisterClassExW(&cls);  // fails harmlessly when registered already
  return CreateWindowExW(ex_style, cls.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                         nullptr, cls.hInstance, nullptr);
}

// Another program's window with one edit control.
struct EditorWindow {
  HWND frame = nullptr, edit = nullptr;
  EditorWindow(int x, int y) {
    frame = top_level(0, x, y, 300, 80);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 300, 80, frame, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    pump_for(100ms);
  }
  ~EditorWindow() { DestroyWindow(frame); }
  std::wstring text() const {
    wchar_t buffer[256] = {};
    GetWindowTextW(edit, buffer, 256);
    return buffer;
  }
};

// The web-view host's part, played by one plain window as the main window; the shell's other
// windows do not exist here.
class TestHost final : public Win32App {
 public:
  explicit TestHost(std::shared_ptr<std::atomic<HWND>> main = std::make_shared<std::atomic<HWND>>(nullptr))
      : Win32App(build_app_context({}), [main](HWND w) { return w == main->load(); }), main_(main) {
    main_->store(top_level(WS_EX_TOPMOST, 700, 100, 120, 120));
    pump_for(100ms);
  }
  ~TestHost() override { DestroyWindow(main()); }
  HWND main() const { return main_->load(); }

  bool window_exists(std::string_view label) override { return label == labels::kMain; }
  std::vector<std::string> window_labels() override { return {std::string(labels::kMain)}; }
  CommandResult create_window(const WindowConfig&) override { return CommandResult::failure("no such window here"); }
  CommandResult set_always_on_top(std::string_view, bool) override { return CommandResult::success(); }
  void close_window(std::string_view) override {}
  void hide_window(std::string_view) override { ShowWindow(main(), SW_HIDE); }
  void show_window(std::string_view) override { ShowWindow(main(), SW_SHOW); }
  void focus_window(std::string_view) override { SetForegroundWindow(main()); }
  void unminimize_window(std::string_view) override {}
  void minimize_window(std::string_view) override {}
  void move_window(std::string_view, double, double) override {}
  Query<Rect> outer_frame(std::string_view) override { return Query<Rect>::fail("not here"); }
  Query<bool> is_minimized(std::string_view) override { return Query<bool>::ok(false); }
  Query<bool> is_visible(std::string_view) override { return Query<bool>::ok(IsWindowVisible(main()) != FALSE); }
  Query<bool> is_always_on_top(std::string_view) override { return Query<bool>::ok(true); }
  Query<std::optional<Monitor>> current_monitor(std::string_view) override {
    return Query<std::optional<Monitor>>::fail("not here");
  }
  void emit(std::string_view, const nlohmann::json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::json&) override {}

 private:
  std::shared_ptr<std::atomic<HWND>> main_;
};

DPI_AWARENESS awareness_of(DPI_AWARENESS_CONTEXT context) { return GetAwarenessFromDpiAwarenessContext(context); }

// A process starts unaware on Windows; wine 8 starts every process per-monitor aware and keeps
// it so, and there this shows that the start leaves it so.
TEST(Win32Start, TheProcessIsPerMonitorDpiAwareBeforeItsFirstWindow) {
  TestHost app;
  EXPECT_EQ(awareness_of(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
  // The host's first window, made after the start, is so too.
  EXPECT_EQ(awareness_of(GetWindowDpiAwarenessContext(app.main())), DPI_AWARENESS_PER_MONITOR_AWARE);
}

// Work put off from a worker (the set-up's fallback is) runs on the main thread's loop once its
// time has come.
TEST(Win32Start, WorkPutOffRunsOnTheMainThreadsLoop) {
  TestHost app;
  const DWORD main_thread = GetCurrentThreadId();
  std::atomic<DWORD> ran_on{0};
  std::thread worker([&] {
    app.run_on_main_after(30ms, [&] {
      ran_on = GetCurrentThreadId();
      app.exit(3);
    });
  });
  worker.join();
  EXPECT_EQ(app.run(), 3);
  EXPECT_EQ(ran_on.load(), main_thread);
}

// Runs the shell's transfer on a worker, as the command does, while this (main) thread runs the
// windows' messages.
CommandResult transfer(TestHost& app, const std::string& text) {
  std::atomic<bool> done{false};
  CommandResult result;
  std::thread worker([&] {
    result = transfer_report(app, text);
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  return result;
}

TEST(Win32Start, AfterTheStartTheReportIsPastedOnlyWhereTheDoctorWorked) {
  const std::string report = "所見: 肝 S6 に 12 mm の嚢胞。";
  const std::wstring pasted = L"所見: 肝 S6 に 12 mm の嚢胞。";
  TestHost app;
  const Shortcut hotkey{0, "F8"};
  int hotkey_presses = 0;
  ASSERT_EQ(app.register_shortcut(hotkey, [&](AppHandle&, const Shortcut&, ShortcutState s) {
    if (s == ShortcutState::Pressed) ++hotkey_presses;
  }), "");
  enum class Then { Nothing, RaiseViewer, RaiseViewerAndPressOurHotkey, RaiseViewerAndTypeInIt };
  struct Case {
    const char* what;
    Then then;
    std::wstring reporting_text, viewer_text;  // afterwards
    bool ok;
  } cases[] = {
      {"the doctor worked in the reporting window", Then::Nothing, pasted, L"", true},
      // A window that only came to the front (the system's choice, another program's) is no
      // place the doctor worked in: the report stays on the clipboard.
      {"a viewer came to the front on its own", Then::RaiseViewer, L"", L"", false},
      {"our hotkey pressed over that viewer", Then::RaiseViewerAndPressOurHotkey, L"", L"", false},
      {"the doctor typed into that viewer", Then::RaiseViewerAndTypeInIt, L"", L"x" + pasted, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EditorWindow reporting(100, 100), viewer(100, 300);
    ASSERT_TRUE(reporting.frame && viewer.frame && app.main());
    click_at(centre_of(reporting.edit));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == reporting.frame; }));
    if (c.then != Then::Nothing) {
      SetForegroundWindow(viewer.frame);
      ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == viewer.frame; }));
    }
    if (c.then == Then::RaiseViewerAndPressOurHotkey) {
      const int before = hotkey_presses;
      press_key(VK_F8);
      ASSERT_TRUE(pump_until([&] { return hotkey_presses == before + 1; }));
    }
    if (c.then == Then::RaiseViewerAndTypeInIt) {
      press_key('X');
      ASSERT_TRUE(pump_until([&] { return viewer.text() == L"x"; }));
    }
    // The transfer button: a click in our own window, which is no target either.
    click_at(centre_of(app.main()));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == app.main(); }));

    const CommandResult result = transfer(app, report);
    pump_for(300ms);  // the pasted keys reach the edit control through this thread's queue
    EXPECT_EQ(result.ok, c.ok) << result.error;
    if (!c.ok) {
      EXPECT_EQ(result.error, kPasteFailed);
    }
    EXPECT_EQ(reporting.text(), c.reporting_text);
    EXPECT_EQ(viewer.text(), c.viewer_text);
    EXPECT_TRUE(IsWindowVisible(app.main())) << "the main window stays hidden";
  }
  EXPECT_EQ(app.unregister_shortcut(hotkey), "");
}

}  // namespace
}  // namespace vq
