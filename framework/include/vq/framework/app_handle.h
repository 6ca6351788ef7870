#pragma once
// What native command bodies and hooks may do with the running application. Every operation is
// safe from any thread: window work from a worker is carried out on the main loop and awaited.
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vq/config/app_context.h"
#include "vq/framework/command_result.h"
#include "vq/framework/os/screen.h"
#include "vq/framework/shortcuts.h"
#include "vq/framework/text_event.h"
#include "vq/framework/tray.h"

namespace vq {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

// A monitor as the window system reports it: physical pixels in virtual-screen coordinates
// (origin at the primary monitor's top-left corner), and its scale factor.
struct Monitor {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  double scale = 1.0;
  bool operator==(const Monitor&) const = default;
};

// A query that may fail with the window system's text.
template <class T>
struct Query {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
  static Query ok(T v) { return {std::move(v), {}}; }
  static Query fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

// The save dialog's settings: the name it proposes and the file types it lists.
struct SaveDialogOptions {
  std::string title;  // empty: the program's own
  std::string suggested_name;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  virtual const AppContext& context() const = 0;
  // Every pause of the shell's window work goes through here, so tests record it in order with
  // the window actions instead of sleeping.
  virtual void sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
  virtual std::filesystem::path roaming_dir() const = 0;  // store files, ocr-debug
  virtual std::filesystem::path local_dir() const = 0;    // cookie jar, web view data

  // Windows, by label.
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  // Creates a window from a definition (route in `url`, relative to the index page).
  virtual CommandResult create_window(const WindowConfig& config) = 0;
  virtual CommandResult set_always_on_top(std::string_view label, bool on) = 0;
  virtual void close_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;
  // Hides the window and waits until the screen beneath it is drawn again (a compositing
  // manager's repaint), at most `at_most`; without a way to tell, it waits `at_most`.
  virtual void hide_window_until_repainted(std::string_view label, std::chrono::milliseconds at_most) {
    hide_window(label);
    sleep(at_most);
  }
  virtual void show_window(std::string_view label) = 0;
  virtual void focus_window(std::string_view label) = 0;
  virtual void unminimize_window(std::string_view label) = 0;
  virtual void minimize_window(std::string_view label) = 0;
  // Moves a window's frame to a logical position.
  virtual void move_window(std::string_view label, double x, double y) = 0;
  // The frame's position and size in physical pixels.
  virtual Query<Rect> outer_frame(std::string_view label) = 0;
  virtual Query<bool> is_minimized(std::string_view label) = 0;
  virtual Query<bool> is_visible(std::string_view label) = 0;
  virtual Query<bool> is_always_on_top(std::string_view label) = 0;

  // Monitors: all of them in the system's order, the one holding a window (nothing when none
  // does), and the primary one.
  virtual Query<std::vector<Monitor>> monitors() = 0;
  virtual Query<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
  virtual Query<Monitor> primary_monitor() = 0;

  // Whether a window's transparent parts show what lies beneath them: a compositing manager
  // blends windows (on X11: the _NET_WM_CM_S<n> selection has an owner) and the web views draw
  // with compositing. Without the one they are black, without the other the page's white.
  virtual bool screen_composited() { return true; }

  // The pixels of a rectangle of the screen (physical pixels, virtual-screen coordinates), read
  // over the program's own display connection.
  virtual Query<os::RgbaImage> grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    return Query<os::RgbaImage>::fail("screen capture is not available");
  }

  // Events: to every window (the sender included) or to one label.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
  // An event to one label whose payload is a large text (megabytes of an image's Base64), laid
  // out in its scripts already (vq/framework/text_event.h): the host hands the web view those
  // scripts as they are, in order, on its main thread, and copies nothing. A text that is not
  // plain goes as emit_to would send it. The listeners get the same payload as
  // emit_to(label, event, text).
  virtual void emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) {
    emit_to(label, event->event(), event->text());
  }

  // The native clipboard (text); empty string on success, else the cause.
  virtual std::string write_clipboard_text(const std::string& text) = 0;

  // Ctrl+V to the window that had the focus before ours; empty on success, else the cause.
  virtual std::string send_paste_keys() { return "synthetic input unavailable"; }
  // After a paste, once the main window is back: the keyboard as it was before the paste (on a
  // desktop without a window manager the keys may have followed the pointer).
  virtual void give_keyboard_back() {}

  // The asynchronous runtime: `spawn` for window work, `spawn_blocking` for file and network
  // work that may block for long (a stalled share); the two never wait for each other.
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> task) { spawn(std::move(task)); }
  virtual void run_on_main(std::function<void()> work) = 0;  // fire and forget
  // `f` on the main thread, and its result: at once there, else posted and awaited. Each host
  // brings only its run_on_main (which must run the work at once on the main thread).
  template <class F>
  auto on_main_sync(F f) -> decltype(f()) {
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    auto result = task->get_future();
    run_on_main([task] { (*task)(); });
    return result.get();
  }
  // `work` on the main thread once `delay` has passed; never once the event loop has ended.
  virtual void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  // The save dialog over window `label`, which asks before replacing a file: the chosen path,
  // nothing when the user cancels, or the cause. Waits for the answer, so never from the main thread.
  virtual Query<std::optional<std::string>> ask_save_path(std::string_view label, const SaveDialogOptions& options) {
    return Query<std::optional<std::string>>::fail("file dialogs are not available");
  }

  // Ends the event loop; the process exits with the code.
  virtual void exit(int code) = 0;

  // Global shortcuts (the global-shortcut plug-in); handlers run on the main thread. Empty on
  // success, else the service's text: already registered here, held by another program, no such key.
  virtual std::string register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
    return "global shortcuts are not available";
  }
  virtual std::string unregister_shortcut(const Shortcut& shortcut) { return "global shortcuts are not available"; }
  // The one tray icon of the process; empty on success, else the cause.
  virtual std::string create_tray(TrayConfig config) { return "the tray is not available"; }
  // Emits to every window now, and again to each window that starts listening to the event
  // later (a start-up notice that pages not yet loaded would miss).
  virtual void emit_retained(std::string_view event, const nlohmann::json& payload) { emit(event, payload); }
};

}  // namespace vq
