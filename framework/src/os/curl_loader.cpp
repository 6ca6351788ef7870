// The libcurl table from libcurl.so.4, opened once with dlopen.
#include <dlfcn.h>
#include <pthread.h>

#include <mutex>
#include <thread>
#include <type_traits>

#include "vq/framework/fatal.h"
#include "vq/framework/os/curl.h"

namespace vq::curl {

std::optional<std::string> load(const char* path, Api& out) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    return std::string("cannot open ") + path + ": " + (why ? why : "unknown error");
  }
  Api api{};
  const char* missing = nullptr;
  auto take = [&](auto& slot, const char* name) {
    void* p = dlsym(lib, name);
    if (!p && !missing) missing = name;
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
  };
  take(api.version_info, "curl_version_info");
  take(api.global_init, "curl_global_init");
  take(api.easy_init, "curl_easy_init");
  take(api.easy_setopt, "curl_easy_setopt");
  take(api.easy_getinfo, "curl_easy_getinfo");
  take(api.easy_perform, "curl_easy_perform");
  take(api.easy_cleanup, "curl_easy_cleanup");
  take(api.easy_strerror, "curl_easy_strerror");
  take(api.slist_append, "curl_slist_append");
  take(api.slist_free_all, "curl_slist_free_all");
  take(api.share_init, "curl_share_init");
  take(api.share_setopt, "curl_share_setopt");
  take(api.url, "curl_url");
  take(api.url_set, "curl_url_set");
  take(api.url_get, "curl_url_get");
  take(api.url_cleanup, "curl_url_cleanup");
  take(api.free, "curl_free");
  std::optional<std::string> error;
  if (missing) {
    error = std::string(path) + " has no " + missing + " (libcurl " + kMinVersionText + " or later is needed)";
  } else if (const curl_version_info_data* v = api.version_info(CURLVERSION_NOW);
             !v || v->version_num < kMinVersion) {
    error = std::string(path) + " is libcurl " + (v && v->version ? v->version : "?") + "; " + kMinVersionText +
            " or later is needed";
  }
  if (error) {
    dlclose(lib);
    return error;
  }
  out = api;  // the library stays open for the process
  return std::nullopt;
}

namespace {

Api table;
std::once_flag filled;

void fill() {
  std::call_once(filled, [] {
    if (auto error = load("libcurl.so.4", table)) vq::fatal_stop("libcurl", "HTTP 通信のライブラリを使えません", *error);
  });
}

}  // namespace

// On a thread of its own: the check is made at start, but libcurl and the libraries it pulls
// in load beside the main window's start-up, not before its first paint.
void load_at_start() {
  std::thread([] {
    pthread_setname_np(pthread_self(), "vq-curl-load");
    fill();
  }).detach();
}

const Api& api() {
  fill();
  return table;
}

}  // namespace vq::curl
