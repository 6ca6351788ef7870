/*
 * Creates the configured windows once and lends the main one to a WebKit automation session. The
 * start-up callback and a session's request for a view both lead to the creation, so whichever
 * comes first does it. When a session starts, it is given the program's name and version and the
 * handler that answers its view requests.
 */
#include "app_impl.h"

#include <cstdio>

namespace vq {

// ---- automation ----
void App::Impl::create_declared_windows() {
  if (declared_windows_created) return;
  // Set before the loop, so a nested call cannot create the windows twice; one that fails is
  // logged and not retried here.
  declared_windows_created = true;
  for (const auto& c : context.config.windows) {
    auto r = create(c);
    if (!r.ok) std::fprintf(stderr, "[app] window %s could not be created: %s\n", c.label.c_str(), r.error.c_str());
  }
}

WebKitWebView* App::Impl::on_automation_create_view(WebKitAutomationSession*, gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  impl->create_declared_windows();
  Window* main = impl->find("main");
  if (main && !impl->handed_main_to_automation) {
    impl->handed_main_to_automation = true;
    return main->view;
  }
  // No main window, or this session already has its view.
  return nullptr;
}

void App::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user) {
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

}  // namespace vq
