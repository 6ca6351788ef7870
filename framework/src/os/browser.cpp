#include "vq/framework/os/browser.h"

#include <gio/gio.h>

#include "vq/framework/os/child_environment.h"

namespace vq::os {

std::string open_in_default_browser(const std::string& url) {
  // Only web addresses: the desktop would open anything else with whatever program it names.
  if (!is_openable_web_address(url)) return "not a web address";
  GError* err = nullptr;
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const char* name : kWebProcessOnlyVariables) g_app_launch_context_unsetenv(launch, name);
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), launch, &err);
  g_object_unref(launch);
  if (opened) return {};
  std::string text = err ? err->message : "failed to open the address";
  if (err) g_error_free(err);
  return text;
}

}  // namespace vq::os
