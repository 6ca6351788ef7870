#pragma once
// The application on Windows with its web views: one top-level window per label, each hosting a
// WebView2 controller, the pages served from the embedded front end, the command bridge over the
// web view's message channel and the events to the pages. Everything else of AppHandle is
// Win32App's. Every web-view call goes through the WebView2 interfaces alone, so the tests give
// it a recording stand-in of the environment where the program gives the installed runtime's.
#include <windows.h>
#include <wrl/client.h>

#include <WebView2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "vq/framework/app.h"
#include "answer_pipe.h"
#include "portable_plugins.h"
#include "win32_app.h"

namespace vq {

struct WebView2Hooks {
  SetupHook setup;
  WindowEventHook window_event;
  InvokeHandler invoke;
  // Developer tools and the web view's own context menu (the debug build only).
  bool debug_tools = false;
};

// The program's bridge commands answered by the host itself ("plugin:<group>|<name>" without
// the prefix), beside the event group it always answers.
using HostCommand = std::function<void(AppHandle&, CommandCall&)>;

class WebView2App final : public Win32App {
 public:
  // `environment`: where the web views come from, held for the application's life.
  WebView2App(AppContext context, Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment, WebView2Hooks hooks);
  ~WebView2App() override;

  // The declared windows, then the set-up hook; the caller then hands the thread to run().
  void start();
  void add_command(std::string name, HostCommand command) { commands_[std::move(name)] = std::move(command); }
  // A plug-in's commands as "<name>|<command>", started at once; before start().
  void add_plugin(plugins::PortablePlugin plugin);

  // Where every window's page comes from: https://<scheme>.localhost, a name that never leaves
  // the machine, answered from memory before any request is made.
  const std::string& origin() const { return origin_; }
  HWND native_window(std::string_view label);

  bool window_exists(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  CommandResult create_window(const WindowConfig& config) override;
  CommandResult set_always_on_top(std::string_view label, bool on) override;
  void close_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void show_window(std::string_view label) override;
  void focus_window(std::string_view label) override;
  void unminimize_window(std::string_view label) override;
  void minimize_window(std::string_view label) override;
  void move_window(std::string_view label, double x, double y) override;
  Query<Rect> outer_frame(std::string_view label) override;
  Query<bool> is_minimized(std::string_view label) override;
  Query<bool> is_visible(std::string_view label) override;
  Query<bool> is_always_on_top(std::string_view label) override;
  Query<std::optional<Monitor>> current_monitor(std::string_view label) override;
  Query<std::optional<std::string>> ask_save_path(std::string_view label, const SaveDialogOptions& options) override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) override;
  void emit_retained(std::string_view event, const nlohmann::json& payload) override;

 private:
  struct View {
    std::string label;
    WindowConfig config;
    HWND hwnd = nullptr;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> web;
    bool minimized = false;
  };
  void add_core_commands();  // webview2_commands.cpp
  static LRESULT CALLBACK view_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT on_message(View& v, UINT message, WPARAM w, LPARAM l);
  View* find(std::string_view label);
  View* find(HWND window);
  void attach(const std::string& label, ICoreWebView2Controller* controller);
  void fit(View& v);
  SIZE outer_size(const View& v, double cw, double ch) const;
  void fire(WindowEventKind kind, const std::string& label);
  bool own_address(std::wstring_view address) const;
  void on_page_message(View& v, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args);
  void dispatch(CommandCall& call);
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void run_script(View& v, const std::string& script);

  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  WebView2Hooks hooks_;
  std::string origin_;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
  std::map<std::string, HostCommand> commands_;
  std::vector<plugins::PortablePlugin> plugins_;
  std::vector<std::pair<std::string, nlohmann::json>> retained_;  // event, payload; main thread
  void page_gone(const std::string& label);
  AnswerStreams answers_;
};

// The installed runtime's environment through WebView2Loader.dll beside the program, its user
// data in `user_data`; waits for it on the calling thread (its messages pumped meanwhile).
// Null with the cause when the loader is missing or no runtime is installed.
Microsoft::WRL::ComPtr<ICoreWebView2Environment> create_webview2_environment(const std::filesystem::path& user_data,
                                                                          std::string& error);

}  // namespace vq
