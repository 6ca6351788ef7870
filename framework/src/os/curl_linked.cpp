// The libcurl table where libcurl is linked in (the Windows build: a static libcurl with
// Schannel, from scripts/windows-deps.sh). Linked rather than loaded with LoadLibraryW: a DLL of
// our own beside the program would be one more file to ship and to find at start, and could be
// planted in its place; linked in, every function is there once the program runs, so there is
// nothing to find missing at start and load_at_start() has nothing to check.
#include "vq/framework/os/curl.h"

namespace vq::curl {

const Api& api() {
  static const Api table{
      curl_version_info, curl_global_init, curl_easy_init,     curl_easy_setopt, curl_easy_getinfo,
      curl_easy_perform, curl_easy_cleanup, curl_easy_strerror, curl_slist_append, curl_slist_free_all,
      curl_share_init,   curl_share_setopt, curl_url,          curl_url_set,     curl_url_get,
      curl_url_cleanup,  curl_free,
  };
  return table;
}

void load_at_start() {}

}  // namespace vq::curl
