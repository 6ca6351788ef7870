#pragma once
// The application on Windows, all of it but the web views: the process made per-monitor DPI
// aware, the focus followed for the paste, the global shortcuts, the tray, the clipboard, the
// worker lanes and the main thread's loop. The same plug-in and seam choices as the GTK
// application's: the shortcuts come from make_system_shortcuts and tell the paste target of
// their own presses, the tray is os::Tray, the Right Ctrl hook takes make_raw_key_source when the
// shell starts it.
//
// The host of the web views (WebView2) derives from it and gives what is left pure of AppHandle:
// the windows by label (window_exists … is_always_on_top, current_monitor) and the events to
// their pages (emit, emit_to); their top-level windows are the ones `ours` names. It constructs
// the object on the main thread before it makes any window and hands that thread to run().
#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vq/framework/app_handle.h"
#include "os/gtk_tray.h"
#include "os/win32_focus.h"
#include "os/win32_input.h"
#include "worker_pool.h"

namespace vq {

class Win32App : public AppHandle {
 public:
  // `ours`: the program's own top-level windows, never a place to paste into (by default every
  // window of this process).
  explicit Win32App(AppContext context, std::function<bool(HWND)> ours = {});
  ~Win32App() override;
  Win32App(const Win32App&) = delete;
  Win32App& operator=(const Win32App&) = delete;

  // The main thread's message loop, until exit(); the exit code.
  int run();

  const AppContext& context() const override { return context_; }
  std::filesystem::path roaming_dir() const override { return roaming_; }
  std::filesystem::path local_dir() const override { return local_; }
  Query<std::vector<Monitor>> monitors() override;
  Query<Monitor> primary_monitor() override;
  Query<os::RgbaImage> grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) override;
  std::string write_clipboard_text(const std::string& text) override;
  std::string send_paste_keys() override;
  void spawn(std::function<void()> task) override { pool_.spawn(Lane::Window, std::move(task)); }
  void spawn_blocking(std::function<void()> task) override { pool_.spawn(Lane::Blocking, std::move(task)); }
  void run_on_main(std::function<void()> work) override;
  void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  void exit(int code) override;
  std::string register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  std::string unregister_shortcut(const Shortcut& shortcut) override;
  std::string create_tray(TrayConfig config) override;

 protected:
  bool on_main() const { return GetCurrentThreadId() == main_thread_; }
  void post(std::function<void()> work);

 private:
  // The first member: the process is DPI aware before any other member makes a window.
  struct DpiAware {
    DpiAware();
  } dpi_;
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

  AppContext context_;
  std::filesystem::path roaming_, local_;
  DWORD main_thread_ = 0;
  HWND posts_ = nullptr;  // message-only window of the main thread: work posted to it
  // Work waiting for its time (run_on_main_after), by the id of its timer on posts_. Main thread.
  std::map<UINT_PTR, std::function<void()>> timed_;
  UINT_PTR next_timer_ = 1;
  int exit_code_ = 0;
  os::Win32KeyInjector keys_;
  os::Win32FocusSampler focus_{keys_};
  std::string focus_error_;  // why the focus is not followed, empty while it is
  std::shared_ptr<GlobalShortcuts> shortcuts_;
  std::unique_ptr<os::Tray> tray_;
  WorkerLanes pool_;
};

}  // namespace vq
