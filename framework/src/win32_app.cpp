#include "win32_app.h"

#include "os/paths.h"
#include "os/system_shortcuts.h"
#include "os/win32_clipboard.h"
#include "os/win32_monitors.h"
#include "vq/framework/os/screen.h"

namespace vq {
namespace {

constexpr wchar_t kPostsClass[] = L"VelquistMainThread";
constexpr UINT kPosted = WM_APP + 1;  // l: a std::function<void()>* to run and free

}  // namespace

// A refusal (set already, by a manifest or an earlier start) leaves the process as it was:
// the program goes on either way.
Win32App::DpiAware::DpiAware() { os::make_process_dpi_aware(); }

Win32App::Win32App(AppContext context, std::function<bool(HWND)> ours)
    : context_(std::move(context)),
      roaming_(os::roaming_app_data(context_.config.identifier)),
      local_(os::local_app_data(context_.config.identifier)),
      main_thread_(GetCurrentThreadId()),
      keys_(std::move(ours)) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &Win32App::window_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kPostsClass;
  RegisterClassExW(&cls);  // fails harmlessly when registered already
  posts_ = CreateWindowExW(0, kPostsClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
  if (posts_) SetWindowLongPtrW(posts_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A paste goes only to a window the doctor gave input to after it took the focus.
  focus_error_ = focus_.start();
  // A shortcut's key went to the program, not to the window in front: it makes that window no
  // place to paste into.
  shortcuts_ = os::make_system_shortcuts([this](unsigned long time) { keys_.own_shortcut(time); });
}

Win32App::~Win32App() {
  tray_.reset();
  shortcuts_.reset();
  if (posts_) {
    // Work posted and never run is freed with its window.
    MSG msg;
    while (PeekMessageW(&msg, posts_, kPosted, kPosted, PM_REMOVE))
      delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    DestroyWindow(posts_);
  }
}

int Win32App::run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return exit_code_;
}

LRESULT CALLBACK Win32App::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kPosted) {
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(l));
    (*work)();
    return 0;
  }
  if (message == WM_TIMER) {
    auto* self = reinterpret_cast<Win32App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    KillTimer(window, w);
    if (!self) return 0;
    auto it = self->timed_.find(w);
    if (it == self->timed_.end()) return 0;
    std::function<void()> work = std::move(it->second);
    self->timed_.erase(it);
    work();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

void Win32App::post(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  if (!posts_ || !PostMessageW(posts_, kPosted, 0, reinterpret_cast<LPARAM>(boxed))) {
    // No loop to run it on (the window could not be made, or its queue is full): run it here
    // rather than leave a caller waiting for good.
    std::unique_ptr<std::function<void()>> own(boxed);
    (*own)();
  }
}

void Win32App::run_on_main(std::function<void()> work) {
  if (on_main())
    work();
  else
    post(std::move(work));
}

void Win32App::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  run_on_main([this, delay, work = std::move(work)]() mutable {
    const UINT_PTR id = next_timer_++;
    if (!posts_ || !SetTimer(posts_, id, static_cast<UINT>(delay.count()), nullptr)) return;
    timed_[id] = std::move(work);
  });
}

void Win32App::exit(int code) {
  run_on_main([this, code] {
    exit_code_ = code;
    PostQuitMessage(code);
  });
}

Query<std::vector<Monitor>> Win32App::monitors() {
  std::string error;
  auto found = os::win32_monitors(error);
  if (found.empty()) return Query<std::vector<Monitor>>::fail(error);
  std::vector<Monitor> list;
  for (const auto& m : found) list.push_back(m.bounds);
  return Query<std::vector<Monitor>>::ok(std::move(list));
}

Query<Monitor> Win32App::primary_monitor() {
  std::string error;
  auto primary = os::win32_primary_monitor(error);
  return primary ? Query<Monitor>::ok(primary->bounds) : Query<Monitor>::fail(error);
}

Query<os::RgbaImage> Win32App::grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  std::string error;
  os::RgbaImage image = os::grab_screen(x, y, width, height, error);
  return error.empty() ? Query<os::RgbaImage>::ok(std::move(image)) : Query<os::RgbaImage>::fail(error);
}

std::string Win32App::write_clipboard_text(const std::string& text) { return os::write_clipboard_text(text); }

std::string Win32App::send_paste_keys() {
  // Without the hooks no input of the doctor's is seen: say why, not that none came.
  if (!focus_error_.empty()) return "the focus is not followed: " + focus_error_;
  return keys_.send_ctrl_v();
}

std::string Win32App::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  return on_main_sync([&]() -> std::string {
    return shortcuts_->register_shortcut(
        shortcut, [this, handler](const Shortcut& s, ShortcutState state) { handler(*this, s, state); });
  });
}

std::string Win32App::unregister_shortcut(const Shortcut& shortcut) {
  return on_main_sync([&]() -> std::string { return shortcuts_->unregister_shortcut(shortcut); });
}

std::string Win32App::create_tray(TrayConfig config) {
  return on_main_sync([&]() -> std::string {
    if (tray_) return "the tray icon exists already";
    std::string error;
    tray_ = os::Tray::create(*this, std::move(config), local_, error);
    return tray_ ? std::string() : error;
  });
}

}  // namespace vq
