#pragma once
// The application: GTK event loop, one web view per window, the command bridge, the event bus
// and the plug-ins. The shell assembles it with AppBuilder and hands the main thread to run().
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vq/config/app_context.h"
#include "vq/framework/app_handle.h"
#include "vq/framework/command.h"

namespace vq {

class App;

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Minimized, Restored, Moved, Resized };

struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  bool prevent_close = false;  // CloseRequested: set to keep the window
};

using SetupHook = std::function<CommandResult(AppHandle&)>;
using WindowEventHook = std::function<void(AppHandle&, WindowEvent&)>;
// Returns whether the name is one of the program's commands (then it owns the answer).
using InvokeHandler = std::function<bool(AppHandle&, CommandCall&)>;

using PluginCommand = std::function<void(App&, CommandCall&)>;

struct Plugin {
  std::string name;                              // its namespace on the bridge
  std::map<std::string, PluginCommand> commands;  // answered through call.respond
  std::function<void(App&)> init;                // when the application is built
  // On the main thread when the page of window `label` goes away: the window is destroyed, or a
  // new page starts loading in it (reload, navigation).
  std::function<void(App&, const std::string& label)> page_gone;
  // What the page of window `label` finds at document start as window.__VQ_WINDOW__[name], so
  // that it can draw its first screen without a round trip; null: nothing. Asked again as each
  // page of the window starts loading (reload, navigation), so it is never older than the page.
  std::function<nlohmann::json(App&, const std::string& label)> page_start;
};

class AppBuilder {
 public:
  AppBuilder& plugin(Plugin p);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHook hook);
  AppBuilder& invoke_handler(InvokeHandler handler);

  // nullptr with the cause in `error` when the window system cannot be started.
  std::unique_ptr<App> build(AppContext context, int argc, char** argv, std::string& error);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  WindowEventHook window_event_;
  InvokeHandler invoke_;
};

class App final : public AppHandle {
 public:
  ~App() override;

  // Runs the event loop on the calling (main) thread; ends the process when the loop ends.
  [[noreturn]] void run();

  // AppHandle
  const AppContext& context() const override;
  std::filesystem::path roaming_dir() const override;
  std::filesystem::path local_dir() const override;
  bool window_exists(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  CommandResult create_window(const WindowConfig& config) override;
  CommandResult set_always_on_top(std::string_view label, bool on) override;
  void close_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void hide_window_until_repainted(std::string_view label, std::chrono::milliseconds at_most) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void minimize_window(std::string_view label) override;
  void move_window(std::string_view label, double x, double y) override;
  Query<Rect> outer_frame(std::string_view label) override;
  Query<bool> is_minimized(std::string_view label) override;
  Query<bool> is_visible(std::string_view label) override;
  Query<bool> is_always_on_top(std::string_view label) override;
  Query<std::vector<Monitor>> monitors() override;
  Query<std::optional<Monitor>> current_monitor(std::string_view label) override;
  Query<Monitor> primary_monitor() override;
  bool screen_composited() override;
  Query<os::RgbaImage> grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) override;
  std::string write_clipboard_text(const std::string& text) override;
  std::string send_paste_keys() override;
  void give_keyboard_back() override;
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> task) override;
  void run_on_main(std::function<void()> work) override;
  void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) override;
  Query<std::optional<std::string>> ask_save_path(std::string_view label, const SaveDialogOptions& options) override;
  void exit(int code) override;
  std::string register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override;
  std::string unregister_shortcut(const Shortcut& shortcut) override;
  std::string create_tray(TrayConfig config) override;
  void emit_retained(std::string_view event, const nlohmann::json& payload) override;

  // For the framework's own plug-ins; Impl is complete only inside the framework.
  // The global-shortcut plug-in hands its registry over when it starts.
  void use_global_shortcuts(std::shared_ptr<GlobalShortcuts> registry);
  // A page of window `label` now listens to `event`: it gets the retained payloads.
  void deliver_retained(std::string_view label, std::string_view event);

  bool automation_active() const;
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend class AppBuilder;
  App();
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq
