#pragma once
// The proxy the user's system settings give an address, as the web view takes them. On Windows:
// the Internet Options proxy, a proxy auto-config address and WPAD (WinHTTP's discovery for the
// address being fetched), with the proxy's bypass list. A proxy variable that libcurl reads
// itself (https_proxy, http_proxy, all_proxy) still wins. Elsewhere libcurl's own reading of
// those variables is all there is.
#include <optional>
#include <string>
#include <string_view>

namespace vq::os {

// nullopt: libcurl's own choice (a proxy variable is set, or not Windows); "": no proxy; else
// the proxy as libcurl takes it ("http://host:port").
std::optional<std::string> system_proxy_for(const std::string& url);

// The proxy for an address of `scheme` on `host` from a proxy list in the system's form
// ("host:port", or "http=host:port;https=host:port"; entries parted by ';' or blanks) and a
// bypass list ("*.example.jp;10.*;<local>", where <local> is every name without a dot): "" when
// the host is on the bypass list or no entry serves the scheme.
std::string proxy_from_lists(std::string_view scheme, std::string_view host, std::string_view proxies,
                             std::string_view bypass);

// Whether the environment names a proxy for `scheme` that libcurl takes by itself.
bool proxy_variable_set(std::string_view scheme);

}  // namespace vq::os
