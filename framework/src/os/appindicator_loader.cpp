// The app_indicator_* functions the tray calls, each calling its real one in the library that
// load_appindicator() opened.
#include "os/appindicator_loader.h"

#include <dlfcn.h>
#include <libayatana-appindicator/app-indicator.h>

#include <mutex>

namespace {

void* handle = nullptr;
std::string load_error;

template <class Fn>
Fn real(const char* name) {
  // Only reached after a successful load (the tray checks it first), so the symbol is there.
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

#define VQ_REAL(name) static const auto real_fn = real<decltype(&::name)>(#name)

}  // namespace

namespace vq::os {

bool load_appindicator(std::string& error) {
  static std::once_flag once;
  std::call_once(once, [] {
    handle = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      load_error = why ? why : "libayatana-appindicator3.so.1 cannot be loaded";
      return;
    }
    for (const char* name : {"app_indicator_get_type", "app_indicator_set_title", "app_indicator_set_menu",
                             "app_indicator_set_status"}) {
      if (!dlsym(handle, name)) {
        load_error = std::string("libayatana-appindicator3 has no ") + name;
        handle = nullptr;
        return;
      }
    }
  });
  if (!handle) error = load_error;
  return handle != nullptr;
}

}  // namespace vq::os

extern "C" {

GType app_indicator_get_type(void) {
  VQ_REAL(app_indicator_get_type);
  return real_fn();
}

void app_indicator_set_title(AppIndicator* self, const gchar* title) {
  VQ_REAL(app_indicator_set_title);
  real_fn(self, title);
}

void app_indicator_set_menu(AppIndicator* self, GtkMenu* menu) {
  VQ_REAL(app_indicator_set_menu);
  real_fn(self, menu);
}

void app_indicator_set_status(AppIndicator* self, AppIndicatorStatus status) {
  VQ_REAL(app_indicator_set_status);
  real_fn(self, status);
}

}  // extern "C"
