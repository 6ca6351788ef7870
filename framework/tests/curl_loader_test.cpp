/*
 * Checks that the libcurl loader either fills its whole table of functions or answers with one
 * sentence and leaves the table empty, first with libraries that cannot serve, then with the
 * system's own.
 */
#include <gtest/gtest.h>

#include <string>

#include "vq/framework/os/curl.h"

namespace {

struct Case {
  const char* name;
  const char* path;
  const char* said;  // a part of the one line the loader answers
};

// The fixtures' paths come from the build (tests/fixtures/fake_libcurl.c).
TEST(CurlLoader, ALibraryThatCannotServeIsNamedWithWhatItLacks) {
  const Case cases[] = {
      {"no such file", "/nonexistent/libcurl.so.4", "cannot open /nonexistent/libcurl.so.4"},
      {"a function missing", VQ_FAKE_CURL_LACKING, "has no curl_url_get"},
      {"too old", VQ_FAKE_CURL_OLD, "is libcurl 7.80.0; 7.85.0 or later is needed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vq::curl::Api api{};
    const auto error = vq::curl::load(c.path, api);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.said), std::string::npos) << *error;
    EXPECT_EQ(api.easy_init, nullptr);  // nothing half-filled is left to call
  }
}

TEST(CurlLoader, TheSystemsLibcurlFillsEveryEntryAndWorks) {
  vq::curl::Api api{};
  ASSERT_EQ(vq::curl::load("libcurl.so.4", api), std::nullopt);
  CURLU* u = api.url();
  ASSERT_NE(u, nullptr);
  // The address is only parsed here and nothing is fetched, so the port read back below is the
  // text 8443.
  ASSERT_EQ(api.url_set(u, CURLUPART_URL, "https://example.invalid:8443/a", 0), CURLUE_OK);
  char* port = nullptr;
  ASSERT_EQ(api.url_get(u, CURLUPART_PORT, &port, 0), CURLUE_OK);
  EXPECT_STREQ(port, "8443");
  api.free(port);
  api.url_cleanup(u);
  CURL* h = api.easy_init();
  ASSERT_NE(h, nullptr);
  // This option arrived in libcurl 7.85.0, the oldest release the loader's refusal text allows.
  EXPECT_EQ(api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), CURLE_OK);
  api.easy_cleanup(h);
}

}  // namespace
