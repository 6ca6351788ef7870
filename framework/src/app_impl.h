#pragma once
// The application's private state and the GTK/WebKit callbacks behind App, shared by the
// app_*.cpp files (one concern each). Only the framework's own sources include it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vq/framework/app.h"
#include "vq/framework/command_args.h"
#include "answer_pipe.h"
#include "gobject_ptr.h"
#include "os/gtk_tray.h"
#include "os/x11_input.h"
#include "web_process.h"
#include "worker_pool.h"

namespace vq {

struct Window {
  std::string label;
  WindowConfig config;
  GtkWidget* gtk = nullptr;
  WebKitWebView* view = nullptr;
  bool was_iconified = false;
  int pages_started = 0;  // loads begun in its view
  // Scripts waiting behind a large text's pieces, handed one a turn of the loop: each is held by
  // its owner (an event's pieces by the event).
  struct QueuedScript {
    std::shared_ptr<const void> owner;
    const std::string* script;
  };
  std::deque<QueuedScript> queued;
};

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A position for the window system: out-of-range doubles must never reach an int cast.
inline int window_position(double v) {
  if (!(v >= WindowCoordinate::kMin)) return static_cast<int>(WindowCoordinate::kMin);  // also NaN
  if (v > WindowCoordinate::kMax) return static_cast<int>(WindowCoordinate::kMax);
  return static_cast<int>(v);
}

struct App::Impl {
  App* self = nullptr;
  AppContext context;
  std::vector<Plugin> plugins;
  std::map<std::string, PluginCommand> plugin_commands;  // "ns|cmd"
  SetupHook setup;
  WindowEventHook window_event;
  InvokeHandler invoke;

  std::string origin;  // <scheme>://app, where every window's page comes from
  std::filesystem::path roaming, local;
  WebKitWebContext* web_context = nullptr;
  bool automation = false;
  bool handed_main_to_automation = false;
  bool declared_windows_created = false;
  std::thread::id main_thread;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  WorkerLanes pool;
  AnswerStreams answer_streams;  // large answers waiting for their page to fetch them
  guint answer_expiry = 0;       // the timer of the next answer's expiry
  void watch_answer_expiry();    // main thread
  std::unique_ptr<os::X11KeyInjector> keys;
  guint release_after_close = 0;  // free memory handed back a moment after a window closed
  void release_memory_soon();
  void on_key_display_events();
  int exit_code = 0;
  std::shared_ptr<GlobalShortcuts> shortcuts;
  std::unique_ptr<os::Tray> tray;
  std::vector<std::pair<std::string, nlohmann::json>> retained;  // event, payload
  nlohmann::json context_menus = nlohmann::json::array();        // test build: each menu asked for
  WebProcessCrashes crashes;                                     // web_process.h
  int web_process_notices = 0;                                   // test build: notices shown
  // What every window holds until it is gone; the test build reports it, to show nothing is left.
  struct {
    int bridges = 0, gtk_windows = 0, views = 0, content_managers = 0;
  } live;

  // Counts `object` in `counter` until it is finalised (object data goes at finalisation; weak
  // references would already report a widget that is only destroyed).
  static void count_while_alive(gpointer object, int& counter) {
    ++counter;
    g_object_set_data_full(G_OBJECT(object), "vq-live", &counter, [](gpointer data) { --*static_cast<int*>(data); });
  }

  bool on_main() const { return std::this_thread::get_id() == main_thread; }

  void post(std::function<void()> work) {
    using Work = std::function<void()>;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          unbox<Work>(data)();
          return G_SOURCE_REMOVE;
        },
        box<Work>(std::move(work)), free_boxed<Work>);
  }

  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // `f(window)` on the main loop, or the failure that no window is labelled `label`.
  template <class T, class F>
  Query<T> query_window(std::string_view label, F f) {
    std::string l(label);
    return self->on_main_sync([&]() -> Query<T> {
      Window* w = find(l);
      if (!w) return Query<T>::fail("window not found: " + l);
      return f(*w);
    });
  }

  // What every window's signals carry: the application and the window's label.
  struct BridgeCtx {
    Impl* impl;
    std::string label;
    BridgeCtx(Impl* i, std::string l) : impl(i), label(std::move(l)) { ++impl->live.bridges; }
    ~BridgeCtx() { --impl->live.bridges; }
  };

  // ---- navigation policy, context menu, permissions (app_navigation.cpp) ----
  bool own_origin(const char* uri) const;
  std::string page_address(const WindowConfig& c) const;
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer user);
  static const char* editing_action_name(WebKitContextMenuAction a);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer user);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer user);

  // ---- serving (app_serve.cpp) ----
  static void serve(WebKitURISchemeRequest* request, gpointer user);
  static void serve_answer_stream(Impl* impl, WebKitURISchemeRequest* request, std::string_view path);

  // ---- bridge (app_bridge.cpp) ----
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer user);
  void dispatch(CommandCall& call);
  bool answer_test_query(CommandCall& call);

  // ---- page dialogs (app_dialogs.cpp) ----
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer user);

  // ---- window creation and GTK window signals (app_windows.cpp) ----
  void fire(WindowEvent& ev);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer user);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer user);
  void page_gone(const std::string& label);
  void add_page_scripts(WebKitUserContentManager* ucm, const std::string& label);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user);
  static void on_destroy(GtkWidget*, gpointer user);
  static void on_view_close(WebKitWebView*, gpointer user);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer user);
  void tell_web_process_restarted();
  // The view whose web process a new window joins: the main window's while it lives.
  WebKitWebView* shared_process_view();
  CommandResult create(const WindowConfig& c);

  // ---- automation (app_automation.cpp) ----
  // Once, from the first turn of the loop or from an automation request that came before it:
  // on a busy machine the driver's connection is served before the loop's idle turn.
  void create_declared_windows();
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user);

  // ---- events (app_events.cpp) ----
  void dispatch_event(Window& w, std::string_view event, const nlohmann::json& payload);
  void run_script(Window& w, const std::string& script);
  void run_text_event(Window& w, std::shared_ptr<const TextEvent> event);
  void hand_next_queued(std::string_view label);
};

enum class DialogButtons { Ok, OkCancel, YesNo };

// The one message dialog (page alerts and confirms, the dialog plug-in's messages): modal, above
// every window, buttons labelled from `texts`; `answered` learns whether Ok or Yes was chosen.
void show_message_dialog(GtkWindow* parent, const UiTexts& texts, GtkMessageType type, const std::string& title,
                         const std::string& message, DialogButtons buttons, std::function<void(bool)> answered);

// Lists files ending in one of `extensions` (any letter case) under `name` in a file chooser.
void add_file_filter(GtkFileChooser* chooser, const std::string& name, const std::vector<std::string>& extensions);

// Closes `win` as the window manager's close button would (its close handler may still keep it),
// also while a modal dialog is up, whose grab makes GTK drop a close request: the dialogs over
// `win` are answered as dismissed and go with it.
void close_window_now(GtkWindow* win);
void tend_unmanaged_dialog(GtkWidget* dialog);

// The GTK window labelled `label`, or nullptr when there is none (the built-in commands).
GtkWindow* gtk_window_of(App& app, std::string_view label);
// The window a command acts on; when it is not there, answers "window not found: <label>" to
// the call and gives nullptr.
GtkWindow* window_or_answer(App& app, CommandCall& call, const std::string& label);

}  // namespace vq
