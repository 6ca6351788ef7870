// Choosing the proxy for an address from the system's proxy and bypass lists.
#include "vq/framework/os/system_proxy.h"

#include <gtest/gtest.h>

namespace vq::os {
namespace {

TEST(SystemProxy, TheListsNameTheProxyForTheSchemeUnlessTheHostIsBypassed) {
  struct Case {
    const char *scheme, *host, *proxies, *bypass, *proxy;
  } cases[] = {
      {"https", "api.example.jp", "proxy.hospital.local:8080", "", "http://proxy.hospital.local:8080"},
      {"http", "api.example.jp", "proxy:3128", "", "http://proxy:3128"},
      // One proxy a scheme; a scheme the list does not name goes direct.
      {"https", "api.example.jp", "http=p1:80;https=p2:443", "", "http://p2:443"},
      {"http", "api.example.jp", "http=p1:80;https=p2:443", "", "http://p1:80"},
      {"https", "api.example.jp", "http=p1:80", "", ""},
      {"https", "api.example.jp", "HTTPS=p2:443 p3:8080", "", "http://p2:443"},
      {"https", "api.example.jp", "", "", ""},
      // A discovery's answer lists several; the first serves.
      {"https", "api.example.jp", "p1:8080; p2:8080", "", "http://p1:8080"},
      {"https", "api.example.jp", "socks=s:1080;https://p:8443", "", "https://p:8443"},
      // The bypass list: globs in any case, <local> for dotless names, a scheme's own entries.
      {"https", "intranet.hospital.local", "p:8080", "*.hospital.local;10.*", ""},
      {"https", "10.2.3.4", "p:8080", "*.hospital.local;10.*", ""},
      {"https", "API.EXAMPLE.JP", "p:8080", "api.example.jp", ""},
      {"https", "pacs", "p:8080", "<local>", ""},
      {"https", "pacs.hospital.local", "p:8080", "<local>", "http://p:8080"},
      {"https", "api.example.jp", "p:8080", "http://api.example.jp", "http://p:8080"},
      {"http", "api.example.jp", "p:8080", "http://api.example.jp", ""},
      {"https", "example.jp", "p:8080", "*.example.jp", "http://p:8080"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(proxy_from_lists(c.scheme, c.host, c.proxies, c.bypass), c.proxy)
        << c.scheme << "://" << c.host << " with [" << c.proxies << "] bypassing [" << c.bypass << "]";
}

}  // namespace
}  // namespace vq::os
