#include "vq/framework/os/browser.h"

#include <gio/gio.h>

namespace vq::os {

std::string open_in_default_browser(const std::string& url) {
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
  std::string text = err ? err->message : "failed to open the address";
  if (err) g_error_free(err);
  return text;
}

}  // namespace vq::os
