#include "framework/src/app.h"

#include <X11/Xlib.h>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>
#include <utility>

#include "config/build_settings.h"
#include "framework/src/answer_stream.h"
#include "framework/src/assets.h"
#include "framework/src/command_args.h"
#include "framework/src/core_commands.h"
#include "framework/src/file_drop.h"
#include "framework/src/os/gtk_tray.h"
#include "framework/src/os/paths.h"
#include "framework/src/os/x11_input.h"
#include "framework/src/web_process.h"
#include "framework/src/worker_pool.h"

namespace vq {

namespace {

constexpr const char* kScheme = "velquist";
constexpr const char* kOrigin = "velquist://app";
const std::string kTooDeep = "bridge message refused: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";

struct Window {
  std::string label;
  WindowConfig config;
  GtkWidget* gtk = nullptr;
  WebKitWebView* view = nullptr;
  bool was_iconified = false;
};

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A position for the window system: out-of-range doubles must never reach an int cast.
int window_position(double v) {
  if (!(v >= WindowCoordinate::kMin)) return static_cast<int>(WindowCoordinate::kMin);  // also NaN
  if (v > WindowCoordinate::kMax) return static_cast<int>(WindowCoordinate::kMax);
  return static_cast<int>(v);
}

}  // namespace

struct App::Impl {
  App* self = nullptr;
  AppContext context;
  std::vector<Plugin> plugins;
  std::map<std::string, PluginCommand> plugin_commands;  // "ns|cmd"
  SetupHook setup;
  WindowEventHook window_event;
  InvokeHandler invoke;

  std::filesystem::path roaming, local;
  WebKitWebContext* web_context = nullptr;
  bool automation = false;
  bool handed_main_to_automation = false;
  bool declared_windows_created = false;
  std::thread::id main_thread;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  WorkerLanes pool;
  AnswerStreams answer_streams;  // large answers waiting for their page to fetch them
  std::unique_ptr<os::X11KeyInjector> keys;
  int exit_code = 0;
  std::shared_ptr<GlobalShortcuts> shortcuts;
  std::unique_ptr<os::Tray> tray;
  std::vector<std::pair<std::string, nlohmann::json>> retained;  // event, payload
  nlohmann::json context_menus = nlohmann::json::array();        // test build: each menu asked for
  WebProcessCrashes crashes;                                     // framework/src/web_process.h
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

  // Runs `f` on the main loop; from a worker, waits for its result.
  template <class F>
  auto on_main_sync(F f) -> decltype(f()) {
    if (on_main()) return f();
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut.get();
  }

  void post(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  Window* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  bool own_origin(const char* uri) const {
    if (!uri) return false;
    std::string_view u(uri);
    if (starts_with(u, std::string(kOrigin) + "/") || u == kOrigin) return true;
    if (build::kUseDevServer) {
      // The whole origin, not a prefix of it: "http://localhost:5173.example" is another host.
      std::string_view dev = context.config.build.dev_url;
      while (!dev.empty() && dev.back() == '/') dev.remove_suffix(1);
      if (starts_with(u, dev) && (u.size() == dev.size() || u[dev.size()] == '/')) return true;
    }
    return false;
  }

  std::string page_address(const WindowConfig& c) const {
    std::string base = build::kUseDevServer ? context.config.build.dev_url : std::string(kOrigin);
    if (!c.url.empty() && c.url.front() == '/') return base + c.url;
    return base + "/" + c.url;
  }

  // ---- serving ----
  static void serve(WebKitURISchemeRequest* request, gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    std::string path = request_path_of(webkit_uri_scheme_request_get_uri(request));
    if (std::string_view(path).starts_with(kAnswerStreamPath)) return serve_answer_stream(impl, request, path);
    ServedAsset served = resolve_asset(impl->context.assets, path);
    std::optional<std::vector<uint8_t>> bytes;
    if (served.asset) bytes = decompress_asset(*served.asset);
    if (!bytes) {
      GError* err = g_error_new_literal(g_quark_from_static_string("vq-assets"), 404, "not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    auto* owned = new std::vector<uint8_t>(std::move(*bytes));
    GBytes* gb = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(owned->size()));
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, served.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(gb);
  }

  // A streamed answer, once (framework/src/answer_stream.h).
  static void serve_answer_stream(Impl* impl, WebKitURISchemeRequest* request, std::string_view path) {
    auto stream = impl->answer_streams.take(path.substr(kAnswerStreamPath.size()));
    const int fd = stream ? open_answer_pipe(std::move(stream)) : -1;
    if (fd < 0) {
      GError* err = g_error_new_literal(g_quark_from_static_string("vq-answer"), 404, "no such answer");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    GInputStream* in = g_unix_input_stream_new(fd, TRUE);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, -1);
    webkit_uri_scheme_response_set_status(resp, 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp, "application/octet-stream");
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(in);
  }

  // ---- bridge ----
  struct BridgeCtx {
    Impl* impl;
    std::string label;
    BridgeCtx(Impl* i, std::string l) : impl(i), label(std::move(l)) { ++impl->live.bridges; }
    ~BridgeCtx() { --impl->live.bridges; }
  };

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    Impl* impl = bc->impl;
    Window* w = impl->find(bc->label);
    JSCContext* js = jsc_value_get_context(value);

    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    Impl* impl_ptr = impl;
    Responder responder([impl_ptr, reply, js](CommandResult r) {
      nlohmann::json envelope = r.ok ? nlohmann::json{{"ok", std::move(r.value)}} : nlohmann::json{{"err", r.error}};
      if (r.ok && r.stream) {
        std::string kind = r.stream->kind;
        envelope["stream"] = {{"id", impl_ptr->answer_streams.add(std::move(r.stream))}, {"kind", std::move(kind)}};
      }
      std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      envelope = nullptr;
      auto answer = [reply, js, text = std::move(text)]() mutable {
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
        // A large reply's memory goes back to the system now rather than staying with the allocator.
        const bool large = text.size() > (std::size_t{8} << 20);
        text = std::string();
        if (large) malloc_trim(0);
      };
      if (impl_ptr->on_main())
        answer();
      else
        impl_ptr->post(std::move(answer));
    });

    // Only our own top-level pages may use the bridge.
    if (!w || !impl->own_origin(webkit_web_view_get_uri(w->view))) {
      responder(CommandResult::failure("command bridge refused: page is not the application's own"));
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    std::string_view text = raw ? raw : "";
    // The JSON reader, copies and destructors recurse: a deep message must not reach them.
    if (json_nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) {
      g_free(raw);
      responder(CommandResult::failure(kTooDeep));
      return TRUE;
    }
    auto msg = nlohmann::json::parse(text, nullptr, false);
    g_free(raw);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
      responder(CommandResult::failure("malformed bridge message"));
      return TRUE;
    }
    CommandCall call;
    call.name = msg["cmd"].get<std::string>();
    call.bytes_payload = msg.value("bytes", false);
    if (auto it = msg.find("args"); it != msg.end()) call.args = std::move(*it);
    call.window_label = bc->label;
    call.respond = responder;
    impl->dispatch(call);
    return TRUE;
  }

  void dispatch(CommandCall& call) {
    constexpr std::string_view prefix = "plugin:";
    if (starts_with(call.name, prefix)) {
      std::string full = call.name.substr(prefix.size());
      CallOrigin origin{call.window_label, call.window_label, true};
      if (check_command(context.permissions, full, origin).empty()) {
        call.respond(CommandResult::failure(refusal_text(call.name)));
        return;
      }
      auto it = plugin_commands.find(full);
      if (it == plugin_commands.end()) {
        call.respond(CommandResult::failure("Command " + call.name + " is not implemented"));
        return;
      }
      it->second(*self, call);
      return;
    }
    if (build::kAutomation && answer_test_query(call)) return;
    if (!invoke || !invoke(*self, call)) call.respond(CommandResult::failure("Command " + call.name + " not found"));
  }

  // The test build's own read-outs of what no page can see.
  bool answer_test_query(CommandCall& call) {
    if (call.name == "vq_test_live_windows") {
      call.respond(CommandResult::success(nlohmann::json{{"records", windows.size()},
                                                         {"bridges", live.bridges},
                                                         {"gtkWindows", live.gtk_windows},
                                                         {"views", live.views},
                                                         {"contentManagers", live.content_managers},
                                                         {"keyBindingViews", web_view_text_views_alive()},
                                                         {"heapBytes", mallinfo2().uordblks}}));
      return true;
    }
    if (call.name == "vq_test_web_process_notices") {
      call.respond(CommandResult::success(std::exchange(web_process_notices, 0)));
      return true;
    }
    if (call.name == "vq_test_context_menus") {
      call.respond(CommandResult::success(std::exchange(context_menus, nlohmann::json::array())));
      return true;
    }
    return false;
  }

  // ---- navigation, dialogs, permissions ----
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                   (impl->own_origin(uri) || (uri && std::strcmp(uri, "about:blank") == 0));
    if (!allowed) {
      std::fprintf(stderr, "[bridge] navigation away from the application cancelled\n");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A window's page lives as long as the window: a reload or a step back through its history
    // would lose the page's state (and leave its pin button out of step with the window).
    auto kind = webkit_navigation_action_get_navigation_type(action);
    if (kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
      std::fprintf(stderr, "[bridge] reload or history navigation cancelled\n");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // The items a field's menu keeps, by the names the test build reports; nullptr for the others.
  static const char* editing_action_name(WebKitContextMenuAction a) {
    switch (a) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
      case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "select-all";
      default: return nullptr;
    }
  }

  // Outside editable fields no menu at all; inside them only cut, copy, paste and select all.
  // The web view's own items (back, reload, inspect) have no place in the program's windows.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    bool editable = webkit_hit_test_result_context_is_editable(hit);
    nlohmann::json kept = nlohmann::json::array();
    if (editable) {
      GList* items = g_list_copy(webkit_context_menu_get_items(menu));
      for (GList* l = items; l; l = l->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
        if (const char* name = editing_action_name(webkit_context_menu_item_get_stock_action(item)))
          kept.push_back(name);
        else
          webkit_context_menu_remove(menu, item);
      }
      g_list_free(items);
    } else {
      webkit_context_menu_remove_all(menu);
    }
    bool shown = webkit_context_menu_get_n_items(menu) > 0;
    if (build::kAutomation) impl->context_menus.push_back({{"editable", editable}, {"shown", shown}, {"actions", kept}});
    return shown ? FALSE : TRUE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    // The microphone is for our own pages only; everything else is refused.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && impl->own_origin(webkit_web_view_get_uri(view)) &&
        webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
        !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer user) {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    GtkWidget* d = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_DIALOG_MODAL,
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                          webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(d), "Velquist");
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(d), "キャンセル", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), "OK", GTK_RESPONSE_OK);
    webkit_script_dialog_ref(dialog);
    g_signal_connect(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                       auto* sd = static_cast<WebKitScriptDialog*>(data);
                       if (webkit_script_dialog_get_dialog_type(sd) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
                         webkit_script_dialog_confirm_set_confirmed(sd, response == GTK_RESPONSE_OK);
                       webkit_script_dialog_close(sd);
                       webkit_script_dialog_unref(sd);
                       gtk_widget_destroy(GTK_WIDGET(dd));
                     }),
                     dialog);
    gtk_widget_show_all(d);
    return TRUE;
  }

  // ---- window events ----
  void fire(WindowEvent& ev) {
    if (window_event) window_event(*self, ev);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    WindowEvent ev{WindowEventKind::CloseRequested, bc->label};
    bc->impl->fire(ev);
    return ev.prevent_close ? TRUE : FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    WindowEvent ev{WindowEventKind::Focused, bc->label};
    bc->impl->fire(ev);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    Window* w = bc->impl->find(bc->label);
    if (!w || !(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
    bool iconified = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (iconified == w->was_iconified) return FALSE;
    w->was_iconified = iconified;
    WindowEvent ev{iconified ? WindowEventKind::Minimized : WindowEventKind::Restored, bc->label};
    bc->impl->fire(ev);
    return FALSE;
  }

  void page_gone(const std::string& label) {
    for (auto& p : plugins)
      if (p.page_gone) p.page_gone(*self, label);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    if (event == WEBKIT_LOAD_STARTED) bc->impl->page_gone(bc->label);
  }

  static void on_destroy(GtkWidget*, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    Impl* impl = bc->impl;
    std::string label = bc->label;
    auto it = impl->windows.find(label);
    if (it == impl->windows.end()) return;
    impl->windows.erase(it);
    impl->page_gone(label);
    WindowEvent ev{WindowEventKind::Destroyed, label};
    impl->fire(ev);
    // Under automation the driver closes windows one by one; the process ends with the last.
    if (impl->automation && impl->windows.empty()) gtk_main_quit();
  }

  static void on_view_close(WebKitWebView*, gpointer user) {
    auto* bc = static_cast<BridgeCtx*>(user);
    if (Window* w = bc->impl->find(bc->label)) gtk_widget_destroy(w->gtk);
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer user) {
    static_cast<Impl*>(user)->crashes.on_terminated(view, reason);
  }

  void tell_web_process_restarted() {
    if (build::kAutomation) ++web_process_notices;
    Window* main = find("main");
    show_web_process_notice(main ? GTK_WINDOW(main->gtk) : nullptr);
  }

  // The view whose web process a new window joins: the main window's while it lives.
  WebKitWebView* shared_process_view() {
    if (Window* main = find("main")) return main->view;
    return windows.empty() ? nullptr : windows.begin()->second->view;
  }

  // ---- automation ----
  // Once, from the first turn of the loop or from an automation request that came before it:
  // on a busy machine the driver's connection is served before the loop's idle turn.
  void create_declared_windows() {
    if (declared_windows_created) return;
    declared_windows_created = true;
    for (const auto& c : context.config.windows) {
      auto r = create(c);
      if (!r.ok) std::fprintf(stderr, "[app] window %s could not be created: %s\n", c.label.c_str(), r.error.c_str());
    }
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    impl->create_declared_windows();
    Window* main = impl->find("main");
    if (main && !impl->handed_main_to_automation) {
      impl->handed_main_to_automation = true;
      return main->view;
    }
    return nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
    auto* impl = static_cast<Impl*>(user);
    impl->handed_main_to_automation = false;  // a later session (after a crash) takes it again
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, impl->context.package.name.c_str());
    const auto& v = impl->context.package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
  }

  // ---- creation ----
  CommandResult create(const WindowConfig& c) {
    if (find(c.label)) return CommandResult::failure("a window labelled " + c.label + " already exists");
    auto w = std::make_unique<Window>();
    w->label = c.label;
    w->config = c;

    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), c.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(c.width), static_cast<int>(c.height));
    GdkGeometry geo{};
    int hints = 0;
    if (c.min_width || c.min_height) {
      geo.min_width = static_cast<int>(c.min_width.value_or(0));
      geo.min_height = static_cast<int>(c.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
      geo.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
      geo.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, static_cast<GdkWindowHints>(hints));
    gtk_window_set_decorated(GTK_WINDOW(win), c.decorations);
    gtk_window_set_resizable(GTK_WINDOW(win), c.resizable);
    gtk_window_set_deletable(GTK_WINDOW(win), c.closable);
    gtk_window_set_keep_above(GTK_WINDOW(win), c.always_on_top);
    g_object_set_data(G_OBJECT(win), "vq-above", GINT_TO_POINTER(c.always_on_top ? 1 : 0));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), c.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), c.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(win), c.focus);
    gtk_window_set_accept_focus(GTK_WINDOW(win), TRUE);
    if (c.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(win);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
      gtk_widget_set_app_paintable(win, TRUE);
    }
    if (c.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
    if (c.x && c.y) gtk_window_move(GTK_WINDOW(win), window_position(*c.x), window_position(*c.y));

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string meta = "window.__VQ_WINDOW__ = Object.freeze(" + nlohmann::json{{"label", c.label}}.dump() + ");";
    auto add_script = [&](const std::string& src) {
      WebKitUserScript* s = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm, s);
      webkit_user_script_unref(s);
    };
    add_script(meta);
    for (const auto& ps : context.page_scripts)
      if (!ps.source.empty()) add_script(std::string(ps.source));

    auto* bc = new BridgeCtx(this, c.label);
    g_object_set_data_full(G_OBJECT(win), "vq-bridge", bc, [](gpointer p) { delete static_cast<BridgeCtx*>(p); });
    g_signal_connect(ucm, "script-message-with-reply-received::vq", G_CALLBACK(on_script_message), bc);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vq", nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, build::kAutomation);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    if (build::kAutomation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

    auto* view = new_web_view(web_context, ucm, settings, automation, shared_process_view());
    g_object_unref(settings);
    g_object_unref(ucm);
    if (c.transparent) {
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), bc);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bc);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    // Off: drops reach the page as ordinary DOM events. On: dropped files come as a shell event.
    if (c.drag_drop_enabled)
      intercept_file_drops(win, GTK_WIDGET(view), [this, label = c.label](const nlohmann::json& e) {
        if (Window* w = find(label)) dispatch_event(*w, kDragDropEvent, e);
      });

    // The web view asks for a minimum of its own; small windows (the mini float) must not grow.
    gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(c.min_width.value_or(1)),
                                static_cast<int>(c.min_height.value_or(1)));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), bc);
    g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), bc);
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), bc);
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), bc);

    count_while_alive(win, live.gtk_windows);
    count_while_alive(view, live.views);
    count_while_alive(ucm, live.content_managers);
    w->gtk = win;
    w->view = view;
    windows[c.label] = std::move(w);

    webkit_web_view_load_uri(view, page_address(c).c_str());
    if (c.visible)
      gtk_widget_show_all(win);
    else
      gtk_widget_realize(win);
    return CommandResult::success();
  }

  void dispatch_event(Window& w, std::string_view event, const nlohmann::json& payload) {
    std::string script = "window.__VQ__&&window.__VQ__.__dispatch(" +
                         nlohmann::json(std::string(event)).dump() + "," +
                         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
};

// ---------------------------------------------------------------------------------------------

AppBuilder& AppBuilder::plugin(Plugin p) {
  plugins_.push_back(std::move(p));
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHook hook) {
  window_event_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

std::unique_ptr<App> AppBuilder::build(AppContext context, int argc, char** argv, std::string& error) {
  // The remote inspector is a test-build facility only.
  if (!build::kAutomation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // The test build is driven when a WebDriver starts it: the driver sets the inspector address
  // (some driver versions also pass --automation). Release builds never allow automation.
  bool automation = false;
  if (build::kAutomation) {
    automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }

  int gtk_argc = 1;
  char* gtk_argv_storage[] = {argc > 0 ? argv[0] : const_cast<char*>("velquist"), nullptr};
  char** gtk_argv = gtk_argv_storage;
  // The Right Ctrl reader uses Xlib on a thread of its own, beside GDK's connection.
  XInitThreads();
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) {
    error = "cannot open the display";
    return nullptr;
  }

  std::unique_ptr<App> app(new App());
  auto& impl = *app->impl_;
  impl.self = app.get();
  impl.main_thread = std::this_thread::get_id();
  impl.context = std::move(context);
  impl.setup = std::move(setup_);
  impl.window_event = std::move(window_event_);
  impl.invoke = std::move(invoke_);
  impl.automation = automation;
  impl.roaming = os::roaming_app_data(impl.context.config.identifier);
  impl.local = os::local_app_data(impl.context.config.identifier);
  impl.crashes.set_notice([&impl] { impl.tell_web_process_restarted(); });

  g_set_prgname(impl.context.config.identifier.c_str());
  g_set_application_name(impl.context.config.product_name.c_str());
  {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(impl.context.default_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 16, 16,
                                               16 * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  std::string data_dir = (impl.local / "webview").string();
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / impl.context.config.identifier).string();
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                 "base-cache-directory", cache_dir.c_str(), nullptr);
  impl.web_context = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  webkit_web_context_register_uri_scheme(impl.web_context, kScheme, &App::Impl::serve, &impl, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  if (automation) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(impl.web_context, "automation-started", G_CALLBACK(&App::Impl::on_automation_started), &impl);
  }

  // Synthetic paste needs the window the doctor worked in before ours took the focus.
  impl.keys = std::make_unique<os::X11KeyInjector>();
  g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        static_cast<os::X11KeyInjector*>(data)->sample_focus();
        return G_SOURCE_CONTINUE;
      },
      impl.keys.get());

  register_core_commands(impl.plugin_commands);
  for (auto& p : plugins_) {
    for (auto& [cmd, fn] : p.commands) impl.plugin_commands[p.name + "|" + cmd] = fn;
  }
  impl.plugins = std::move(plugins_);
  for (auto& p : impl.plugins)
    if (p.init) p.init(*app);
  return app;
}

App::App() : impl_(std::make_unique<Impl>()) {}
App::~App() = default;

void App::run() {
  auto* impl = impl_.get();
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        // The declared windows exist before the set-up hook runs, in the same turn of the loop.
        impl->create_declared_windows();
        if (impl->setup) {
          CommandResult r = impl->setup(*impl->self);
          // A failing set-up (a hotkey held by another program) must not end the process.
          if (!r.ok) std::fprintf(stderr, "Failed to setup app: %s\n", r.error.c_str());
        }
        return G_SOURCE_REMOVE;
      },
      impl);
  gtk_main();
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached transfer threads may still run; leave without static destructors.
  _exit(impl->exit_code);
}

const AppContext& App::context() const { return impl_->context; }
std::filesystem::path App::roaming_dir() const { return impl_->roaming; }
std::filesystem::path App::local_dir() const { return impl_->local; }
bool App::automation_active() const { return impl_->automation; }

bool App::window_exists(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&] { return impl_->find(l) != nullptr; });
}

std::vector<std::string> App::window_labels() {
  return impl_->on_main_sync([&] {
    std::vector<std::string> out;
    for (auto& [label, w] : impl_->windows) out.push_back(label);
    return out;
  });
}

CommandResult App::create_window(const WindowConfig& config) {
  return impl_->on_main_sync([&] { return impl_->create(config); });
}

CommandResult App::set_always_on_top(std::string_view label, bool on) {
  std::string l(label);
  return impl_->on_main_sync([&] {
    Window* w = impl_->find(l);
    if (!w) return CommandResult::failure("window not found: " + l);
    gtk_window_set_keep_above(GTK_WINDOW(w->gtk), on);
    g_object_set_data(G_OBJECT(w->gtk), "vq-above", GINT_TO_POINTER(on ? 1 : 0));
    w->config.always_on_top = on;
    return CommandResult::success();
  });
}

#define VQ_WINDOW_OP(method, body)                        \
  void App::method(std::string_view label) {             \
    std::string l(label);                                 \
    impl_->on_main_sync([&] {                             \
      if (Window* w = impl_->find(l)) {                   \
        GtkWindow* win = GTK_WINDOW(w->gtk);              \
        body;                                             \
      }                                                   \
    });                                                   \
  }
VQ_WINDOW_OP(close_window, gtk_window_close(win))
VQ_WINDOW_OP(hide_window, gtk_widget_hide(GTK_WIDGET(win)); gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(win))))
VQ_WINDOW_OP(show_window, gtk_widget_show_all(GTK_WIDGET(win)))
VQ_WINDOW_OP(focus_window, gtk_window_present(win))
VQ_WINDOW_OP(unminimize_window, gtk_window_deiconify(win))
#undef VQ_WINDOW_OP

namespace {
Monitor monitor_record(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int scale = gdk_monitor_get_scale_factor(m);
  return Monitor{g.x * scale, g.y * scale, static_cast<uint32_t>(g.width * scale),
                 static_cast<uint32_t>(g.height * scale), static_cast<double>(scale)};
}
}  // namespace

void App::minimize_window(std::string_view label) {
  std::string l(label);
  impl_->on_main_sync([&] {
    if (Window* w = impl_->find(l)) gtk_window_iconify(GTK_WINDOW(w->gtk));
  });
}

void App::move_window(std::string_view label, double x, double y) {
  std::string l(label);
  impl_->on_main_sync([&] {
    if (Window* w = impl_->find(l)) gtk_window_move(GTK_WINDOW(w->gtk), window_position(x), window_position(y));
  });
}

Query<Rect> App::outer_frame(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&]() -> Query<Rect> {
    Window* w = impl_->find(l);
    if (!w) return Query<Rect>::fail("window not found: " + l);
    GdkWindow* g = gtk_widget_get_window(w->gtk);
    int s = gtk_widget_get_scale_factor(w->gtk);
    Rect r;
    if (g && gtk_widget_get_visible(w->gtk)) {
      GdkRectangle f;
      gdk_window_get_frame_extents(g, &f);
      r = Rect{f.x * s, f.y * s, f.width * s, f.height * s};
    } else {
      // Hidden windows keep the position GTK will map them at.
      gtk_window_get_position(GTK_WINDOW(w->gtk), &r.x, &r.y);
      gtk_window_get_size(GTK_WINDOW(w->gtk), &r.width, &r.height);
      r = Rect{r.x * s, r.y * s, r.width * s, r.height * s};
    }
    return Query<Rect>::ok(r);
  });
}

Query<bool> App::is_minimized(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&]() -> Query<bool> {
    Window* w = impl_->find(l);
    if (!w) return Query<bool>::fail("window not found: " + l);
    return Query<bool>::ok(w->was_iconified);
  });
}

Query<bool> App::is_visible(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&]() -> Query<bool> {
    Window* w = impl_->find(l);
    if (!w) return Query<bool>::fail("window not found: " + l);
    return Query<bool>::ok(gtk_widget_get_visible(w->gtk));
  });
}

Query<bool> App::is_always_on_top(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&]() -> Query<bool> {
    Window* w = impl_->find(l);
    if (!w) return Query<bool>::fail("window not found: " + l);
    return Query<bool>::ok(w->config.always_on_top);
  });
}

Query<std::vector<Monitor>> App::monitors() {
  return impl_->on_main_sync([&]() -> Query<std::vector<Monitor>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Query<std::vector<Monitor>>::fail("no display");
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_record(gdk_display_get_monitor(d, i)));
    return Query<std::vector<Monitor>>::ok(out);
  });
}

Query<std::optional<Monitor>> App::current_monitor(std::string_view label) {
  std::string l(label);
  return impl_->on_main_sync([&]() -> Query<std::optional<Monitor>> {
    Window* w = impl_->find(l);
    if (!w) return Query<std::optional<Monitor>>::fail("window not found: " + l);
    GdkWindow* g = gtk_widget_get_window(w->gtk);
    GdkDisplay* d = gdk_display_get_default();
    if (!g || !d) return Query<std::optional<Monitor>>::ok(std::nullopt);
    GdkMonitor* m = gdk_display_get_monitor_at_window(d, g);
    return Query<std::optional<Monitor>>::ok(m ? std::optional<Monitor>(monitor_record(m)) : std::nullopt);
  });
}

Query<Monitor> App::primary_monitor() {
  return impl_->on_main_sync([&]() -> Query<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Query<Monitor>::fail("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor_at_point(d, 0, 0);
    if (!m) return Query<Monitor>::fail("no primary monitor");
    return Query<Monitor>::ok(monitor_record(m));
  });
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
  std::string e(event);
  nlohmann::json p = payload;
  auto work = [this, e, p] {
    for (auto& [label, w] : impl_->windows) impl_->dispatch_event(*w, e, p);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(work);
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  std::string l(label), e(event);
  nlohmann::json p = payload;
  auto work = [this, l, e, p] {
    if (Window* w = impl_->find(l)) impl_->dispatch_event(*w, e, p);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(work);
}

std::string App::write_clipboard_text(const std::string& text) {
  return impl_->on_main_sync([&]() -> std::string {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!cb) return "clipboard unavailable";
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);
    return {};
  });
}

std::string App::send_paste_keys() { return impl_->keys ? impl_->keys->send_ctrl_v() : "no X display"; }

void App::spawn(std::function<void()> task) { impl_->pool.spawn(Lane::Window, std::move(task)); }
void App::spawn_blocking(std::function<void()> task) { impl_->pool.spawn(Lane::Blocking, std::move(task)); }

void App::run_on_main(std::function<void()> work) {
  if (impl_->on_main())
    work();
  else
    impl_->post(std::move(work));
}

void App::exit(int code) {
  impl_->exit_code = code;
  run_on_main([] { gtk_main_quit(); });
}

std::string App::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  return impl_->on_main_sync([&]() -> std::string {
    if (!impl_->shortcuts) return "global shortcuts are not available";
    return impl_->shortcuts->register_shortcut(
        shortcut, [this, handler](const Shortcut& s, ShortcutState state) { handler(*this, s, state); });
  });
}

std::string App::unregister_shortcut(const Shortcut& shortcut) {
  return impl_->on_main_sync([&]() -> std::string {
    if (!impl_->shortcuts) return "global shortcuts are not available";
    return impl_->shortcuts->unregister_shortcut(shortcut);
  });
}

void App::use_global_shortcuts(std::shared_ptr<GlobalShortcuts> registry) { impl_->shortcuts = std::move(registry); }

std::string App::create_tray(TrayConfig config) {
  return impl_->on_main_sync([&]() -> std::string {
    if (impl_->tray) return "the tray icon exists already";
    std::string error;
    impl_->tray = os::Tray::create(*this, std::move(config), impl_->local, error);
    return impl_->tray ? std::string() : error;
  });
}

void App::emit_retained(std::string_view event, const nlohmann::json& payload) {
  std::string e(event);
  nlohmann::json p = payload;
  run_on_main([this, e, p] {
    impl_->retained.emplace_back(e, p);
    emit(e, p);
  });
}

void App::deliver_retained(std::string_view label, std::string_view event) {
  std::string l(label), e(event);
  run_on_main([this, l, e] {
    for (const auto& [name, payload] : impl_->retained) {
      if (name != e) continue;
      // After the page's listen promise has settled and its listener is in place.
      auto* args = new std::tuple<App*, std::string, std::string, nlohmann::json>(this, l, e, payload);
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 50,
          [](gpointer data) -> gboolean {
            auto& [app, label, event, payload] = *static_cast<std::tuple<App*, std::string, std::string, nlohmann::json>*>(data);
            app->emit_to(label, event, payload);
            return G_SOURCE_REMOVE;
          },
          args, [](gpointer data) { delete static_cast<std::tuple<App*, std::string, std::string, nlohmann::json>*>(data); });
    }
  });
}

// Exposed for the core commands.
WebKitWebView* app_view_of(App& app, std::string_view label);
WebKitWebView* app_view_of(App& app, std::string_view label) {
  Window* w = app.impl().find(label);
  return w ? w->view : nullptr;
}
GtkWindow* app_gtk_window_of(App& app, std::string_view label);
GtkWindow* app_gtk_window_of(App& app, std::string_view label) {
  Window* w = app.impl().find(label);
  return w ? GTK_WINDOW(w->gtk) : nullptr;
}

}  // namespace vq

namespace vq::plugins {
GtkWindow* gtk_window_for(App& app, std::string_view label) { return app_gtk_window_of(app, label); }
}  // namespace vq::plugins
