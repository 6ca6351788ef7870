#pragma once
// The libcurl functions the program calls, reached through one table of pointers. On Linux the
// table is filled once from libcurl.so.4 (dlopen), at start: libcurl and what it pulls in (TLS,
// LDAP, SSH, …) stay out of the executable's own link, and nothing of ours defines or exports a
// curl_* name. On Windows libcurl is linked in statically and the table points at it.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace vq::curl {

// The oldest libcurl whose features the program uses: CURLOPT_PROTOCOLS_STR came with 7.85.0.
inline constexpr unsigned kMinVersion = 0x075500;
inline constexpr const char* kMinVersionText = "7.85.0";

struct Api {
  decltype(&::curl_version_info) version_info;
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  // Variadic as in curl.h: each option's argument goes through with its own type.
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_share_init) share_init;
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_free) free;
};

#ifndef _WIN32
// Fills `out` from the shared library at `path`. On failure, what is wrong in one line: the
// library cannot be opened, lacks a function, or is older than kMinVersion.
std::optional<std::string> load(const char* path, Api& out);
#endif

// Starts filling the program's table (on a thread of its own); a libcurl that cannot serve is a
// fatal start error ("[fatal] …" on stderr, then the process stops). Called while the program
// starts.
void load_at_start();

// The program's table; waits for the fill that load_at_start() began (or makes it).
const Api& api();

}  // namespace vq::curl
