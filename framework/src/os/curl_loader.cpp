// The libcurl functions the program calls, loaded from libcurl.so.4 on first use. Linked at
// start, libcurl and the libraries it pulls in (TLS, LDAP, SSH, RTMP, …) took part of the main
// window's start-up while nothing had asked for HTTP yet. Each function here looks its real
// one up once, then calls through.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

#include "vq/framework/fatal.h"

namespace {

void* library() {
  static void* handle = [] {
    void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) vq::fatal_stop("libcurl", "HTTP 通信のライブラリを読み込めません", dlerror());
    return h;
  }();
  return handle;
}

template <class Fn>
Fn real(const char* name) {
  void* p = dlsym(library(), name);
  if (!p) vq::fatal_stop("libcurl", "HTTP 通信のライブラリが古すぎます", name);
  return reinterpret_cast<Fn>(p);
}

// The real `name`, looked up on the first call of the function it is used in.
#define VQ_REAL(name) static const auto real_fn = real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  VQ_REAL(curl_global_init);
  return real_fn(flags);
}

CURL* curl_easy_init(void) {
  VQ_REAL(curl_easy_init);
  return real_fn();
}

// The option's number says its argument's type (curl.h, CURLOPTTYPE_*); it is passed on as that.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  VQ_REAL(curl_easy_setopt);
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    r = real_fn(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    r = real_fn(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    r = real_fn(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    r = real_fn(curl, option, va_arg(ap, curl_off_t));
  else
    r = real_fn(curl, option, va_arg(ap, void*));
  va_end(ap);
  return r;
}

// Every kind of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  VQ_REAL(curl_easy_getinfo);
  va_list ap;
  va_start(ap, info);
  CURLcode r = real_fn(curl, info, va_arg(ap, void*));
  va_end(ap);
  return r;
}

CURLcode curl_easy_perform(CURL* curl) {
  VQ_REAL(curl_easy_perform);
  return real_fn(curl);
}

void curl_easy_cleanup(CURL* curl) {
  VQ_REAL(curl_easy_cleanup);
  real_fn(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  VQ_REAL(curl_easy_strerror);
  return real_fn(code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  VQ_REAL(curl_slist_append);
  return real_fn(list, text);
}

void curl_slist_free_all(curl_slist* list) {
  VQ_REAL(curl_slist_free_all);
  real_fn(list);
}

CURLSH* curl_share_init(void) {
  VQ_REAL(curl_share_init);
  return real_fn();
}

// As libcurl reads them: the data to share as an int, the lock functions, the user pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  VQ_REAL(curl_share_setopt);
  va_list ap;
  va_start(ap, option);
  CURLSHcode r;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      r = real_fn(share, option, va_arg(ap, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      r = real_fn(share, option, va_arg(ap, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      r = real_fn(share, option, va_arg(ap, curl_unlock_function));
      break;
    default:
      r = real_fn(share, option, va_arg(ap, void*));
  }
  va_end(ap);
  return r;
}

CURLU* curl_url(void) {
  VQ_REAL(curl_url);
  return real_fn();
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
  VQ_REAL(curl_url_set);
  return real_fn(url, what, part, flags);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
  VQ_REAL(curl_url_get);
  return real_fn(url, what, part, flags);
}

void curl_url_cleanup(CURLU* url) {
  VQ_REAL(curl_url_cleanup);
  real_fn(url);
}

void curl_free(void* p) {
  VQ_REAL(curl_free);
  real_fn(p);
}

}  // extern "C"
