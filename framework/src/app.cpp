#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vq/config/build_settings.h"
#include "vq/framework/os/child_environment.h"
#include "vq/framework/os/curl.h"
#include "app_impl.h"
#include "core_commands.h"
#include "os/paths.h"

namespace vq {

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
  // Before any thread starts: a window opened with a large init data, a large answer or file
  // must not leave its size behind in some thread's heap for good.
  return_large_blocks_at_once();
  // The web process runs the page scripts without the script engine's top compiler tier: over
  // case after case it went on compiling more of the pages' code (some 8 KB a case in the shared
  // web process, a thousand cases on with no end in sight), memory never handed back, where the
  // tier below it gives the pages' work the same speed to the eye. Set before the first web
  // process starts, which takes our environment; a value already set is kept. The programs we
  // start ourselves get an environment without it (os::child_environment).
  g_setenv(os::kWebProcessOnlyVariables[0], "false", FALSE);
  // The remote inspector is a test-build facility only.
  if (!build::kAutomation) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  // A libcurl that is missing or too old stops the program here, not at its first request; after
  // the environment is set, since the loader runs beside this thread.
  curl::load_at_start();
  // The test build is driven when a WebDriver starts it: the driver sets the inspector address
  // (some driver versions also pass --automation). Release builds never allow automation.
  bool automation = false;
  if (build::kAutomation) {
    automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], "--automation") == 0) automation = true;
  }

  int gtk_argc = 1;
  char* gtk_argv_storage[] = {argc > 0 ? argv[0] : context.config.identifier.data(), nullptr};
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
  impl.origin = impl.context.config.scheme + "://app";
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
    auto icon = adopt_object(gdk_pixbuf_new_from_data(impl.context.default_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      16, 16, 16 * 4, nullptr, nullptr));
    gtk_window_set_default_icon(icon.get());
  }

  std::string data_dir = (impl.local / "webview").string();
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / impl.context.config.identifier).string();
  auto dm = adopt_object(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                         "base-cache-directory", cache_dir.c_str(), nullptr));
  impl.web_context = webkit_web_context_new_with_website_data_manager(dm.get());
  webkit_web_context_register_uri_scheme(impl.web_context, impl.context.config.scheme.c_str(), &App::Impl::serve, &impl, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(impl.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, impl.context.config.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, impl.context.config.scheme.c_str());
  if (automation) {
    webkit_web_context_set_automation_allowed(impl.web_context, TRUE);
    g_signal_connect(impl.web_context, "automation-started", G_CALLBACK(&App::Impl::on_automation_started), &impl);
  }

  // Synthetic paste needs the window the doctor last worked in: the key and button presses tell
  // it as they come, and nothing wakes the program while nobody touches the keyboard or a button.
  impl.keys = std::make_unique<os::X11KeyInjector>();
  if (int fd = impl.keys->connection(); fd >= 0) {
    GIOChannel* channel = g_io_channel_unix_new(fd);
    g_io_add_watch(
        channel, G_IO_IN,
        [](GIOChannel*, GIOCondition, gpointer data) -> gboolean {
          static_cast<App::Impl*>(data)->on_key_display_events();
          return G_SOURCE_CONTINUE;
        },
        &impl);
    g_io_channel_unref(channel);
  }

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


std::string App::write_clipboard_text(const std::string& text) {
  return on_main_sync([&]() -> std::string {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!cb) return "clipboard unavailable";
    gtk_clipboard_set_text(cb, text.c_str(), static_cast<gint>(text.size()));
    gtk_clipboard_store(cb);
    return {};
  });
}

std::string App::send_paste_keys() { return impl_->keys ? impl_->keys->send_ctrl_v() : "no X display"; }

void App::give_keyboard_back() {
  on_main_sync([&] {
    if (!impl_->keys) return;
    // After GTK's own focus request for the main window, which goes over GTK's connection.
    gdk_display_sync(gdk_display_get_default());
    impl_->keys->give_keyboard_back();
  });
}

void App::spawn(std::function<void()> task) { impl_->pool.spawn(Lane::Window, std::move(task)); }
void App::spawn_blocking(std::function<void()> task) { impl_->pool.spawn(Lane::Blocking, std::move(task)); }

void App::run_on_main(std::function<void()> work) {
  if (impl_->on_main())
    work();
  else
    impl_->post(std::move(work));
}

void App::run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
  // A source of the main context (safe from any thread): it dies with the loop, unrun.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void App::exit(int code) {
  impl_->exit_code = code;
  run_on_main([] { gtk_main_quit(); });
}

std::string App::register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) {
  return on_main_sync([&]() -> std::string {
    if (!impl_->shortcuts) return "global shortcuts are not available";
    return impl_->shortcuts->register_shortcut(
        shortcut, [this, handler](const Shortcut& s, ShortcutState state) { handler(*this, s, state); });
  });
}

std::string App::unregister_shortcut(const Shortcut& shortcut) {
  return on_main_sync([&]() -> std::string {
    if (!impl_->shortcuts) return "global shortcuts are not available";
    return impl_->shortcuts->unregister_shortcut(shortcut);
  });
}

void App::use_global_shortcuts(std::shared_ptr<GlobalShortcuts> registry) { impl_->shortcuts = std::move(registry); }

std::string App::create_tray(TrayConfig config) {
  return on_main_sync([&]() -> std::string {
    if (impl_->tray) return "the tray icon exists already";
    std::string error;
    impl_->tray = os::Tray::create(*this, std::move(config), impl_->local, error);
    return impl_->tray ? std::string() : error;
  });
}

void App::Impl::on_key_display_events() { keys->read_events(); }

}  // namespace vq
