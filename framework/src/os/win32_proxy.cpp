// The system proxy on Windows, read as the web view reads it: the user's Internet Options
// (WinHttpGetIEProxyConfigForCurrentUser) and, when they ask for it, WinHTTP's discovery for the
// address (WPAD, or the proxy auto-config address given), whose answer wins over the manual
// proxy. The bypass list goes with the proxy it came with.
#include <windows.h>
// After windows.h.
#include <winhttp.h>

#include <memory>

#include "os/win32_text.h"
#include "vq/framework/os/curl.h"
#include "vq/framework/os/system_proxy.h"

namespace vq::os {
namespace {

struct Address {
  std::string scheme, host;
};

std::optional<Address> address_of(const std::string& url) {
  const auto& cu = curl::api();
  CURLU* u = cu.url();
  if (!u) return std::nullopt;
  std::unique_ptr<CURLU, decltype(cu.url_cleanup)> guard(u, cu.url_cleanup);
  if (cu.url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Address out;
  for (auto [part, into] : {std::pair{CURLUPART_SCHEME, &out.scheme}, std::pair{CURLUPART_HOST, &out.host}}) {
    char* text = nullptr;
    if (cu.url_get(u, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    *into = text;
    cu.free(text);
  }
  return out;
}

std::string utf8_or_empty(const wchar_t* text) { return text ? utf8_from_wide(text) : std::string(); }

// One session for every discovery: WinHTTP keeps what it found (the script, its answers) in it.
HINTERNET discovery_session() {
  static HINTERNET session =
      WinHttpOpen(L"Velquist", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  return session;
}

}  // namespace

std::optional<std::string> system_proxy_for(const std::string& url) {
  const auto address = address_of(url);
  if (!address) return std::nullopt;  // libcurl refuses the address itself
  if (proxy_variable_set(address->scheme)) return std::nullopt;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return std::string();  // no settings: direct
  std::string proxies = utf8_or_empty(settings.lpszProxy), bypass = utf8_or_empty(settings.lpszProxyBypass);
  if (settings.fAutoDetect || settings.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (settings.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO found{};
    const auto wide_url = wide_from_utf8(url);
    if (HINTERNET session = discovery_session();
        session && wide_url && WinHttpGetProxyForUrl(session, wide_url->c_str(), &options, &found)) {
      // What the script or the discovery says, a direct connection included.
      const bool named = found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found.lpszProxy;
      proxies = named ? utf8_from_wide(found.lpszProxy) : std::string();
      bypass = named ? utf8_or_empty(found.lpszProxyBypass) : std::string();
      if (found.lpszProxy) GlobalFree(found.lpszProxy);
      if (found.lpszProxyBypass) GlobalFree(found.lpszProxyBypass);
    }
    // Nothing discovered (no WPAD on this network, the script out of reach): the manual proxy.
  }
  if (settings.lpszProxy) GlobalFree(settings.lpszProxy);
  if (settings.lpszProxyBypass) GlobalFree(settings.lpszProxyBypass);
  if (settings.lpszAutoConfigUrl) GlobalFree(settings.lpszAutoConfigUrl);
  return proxy_from_lists(address->scheme, address->host, proxies, bypass);
}

}  // namespace vq::os
