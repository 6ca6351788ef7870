/*
 * Checks how a request path becomes an embedded asset's bytes and content type. The fixture
 * compresses a small body for each path with Brotli, builds a sorted table and sends requests
 * through resolve_asset and decompress_asset; each body names its own path, which shows the asset
 * that was picked. Address parsing, percent decoding and a corrupt stream are tested on their own,
 * without the table.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets.h"

namespace vq {
namespace {

// A table shaped like the real one, built from small bodies so each answer is recognisable.
class AssetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {"/assets/index-CJzsWIyh.js", "/assets/index-CL1bNm6L.css", "/doctor-avatar.png",
                             "/favicon.ico", "/guide.html", "/help/index.html", "/index.html", "/pcm-processor.js",
                             "/velquist-logo.png", "/日本語.png"}) {
      std::string body = std::string("body of ") + path;
      std::vector<uint8_t> enc(BrotliEncoderMaxCompressedSize(body.size()) + 16);
      // Goes in as the room available and comes out as the bytes written, hence the resize after
      // the call.
      size_t n = enc.size();
      ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                        reinterpret_cast<const uint8_t*>(body.data()), &n, enc.data()));
      enc.resize(n);
      stored.push_back(std::move(enc));
      paths.emplace_back(path);
    }
    // Entries are built in a second loop, once paths and stored have stopped growing, so nothing
    // that refers to their elements is left pointing at storage a push_back has moved.
    for (size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], stored[i]});
    // Puts the entries in path order before the table is set from them, so a path may be added
    // anywhere in the list above.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
    table.entries = entries;
  }

  // Turns a request into one comparable string: the body, " as " and the content type. A request
  // that resolves to nothing and a body that does not decompress give different marks, so a failed
  // case shows which step went wrong.
  std::string served(std::string_view request) {
    ServedAsset s = resolve_asset(table, request);
    if (!s.asset) return "<none>";
    auto bytes = decompress_asset(*s.asset);
    return bytes ? std::string(bytes->begin(), bytes->end()) + " as " + s.content_type : "<corrupt>";
  }

  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> stored;
  std::vector<EmbeddedAsset> entries;
  EmbeddedAssetTable table;
};

TEST_F(AssetFixture, ResolverAnswersEveryPath) {
  struct Case {
    const char* request;
    const char* expected;
  };
  // %61 is "a" and %2E is a dot, so that request finds the script under its plain name. /guide
  // gains .html and /help gains /index.html; a path that matches nothing, even one ending in .js,
  // gets /index.html as text/html and not an empty answer.
  const Case cases[] = {
      {"/", "body of /index.html as text/html"},
      {"", "body of /index.html as text/html"},
      {"/index.html", "body of /index.html as text/html"},
      {"/assets/index-CJzsWIyh.js", "body of /assets/index-CJzsWIyh.js as text/javascript"},
      {"/assets/index-CJzsWIyh.js/", "body of /assets/index-CJzsWIyh.js as text/javascript"},
      {"/assets/index-CL1bNm6L.css", "body of /assets/index-CL1bNm6L.css as text/css"},
      {"/favicon.ico", "body of /favicon.ico as image/vnd.microsoft.icon"},
      {"/doctor-avatar.png", "body of /doctor-avatar.png as image/png"},
      {"/%61ssets/index-CJzsWIyh%2Ejs", "body of /assets/index-CJzsWIyh.js as text/javascript"},
      {"/%E6%97%A5%E6%9C%AC%E8%AA%9E.png", "body of /日本語.png as image/png"},
      {"/guide", "body of /guide.html as text/html"},
      {"/help", "body of /help/index.html as text/html"},
      {"/help/", "body of /help/index.html as text/html"},
      {"/settings", "body of /index.html as text/html"},
      {"/no/such/file.js", "body of /index.html as text/html"},
      {"/bad%zzescape", "body of /index.html as text/html"},
      {"//", "body of /index.html as text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(served(c.request), c.expected) << "request '" << c.request << "'";
}

TEST_F(AssetFixture, TableLookupIsExact) {
  // find makes none of the resolver's allowances: letter case, the leading slash and a trailing
  // slash all count.
  EXPECT_NE(table.find("/favicon.ico"), nullptr);
  EXPECT_EQ(table.find("/FAVICON.ICO"), nullptr);
  EXPECT_EQ(table.find("favicon.ico"), nullptr);
  EXPECT_EQ(table.find("/favicon.ico/"), nullptr);
}

TEST(Assets, CorruptStreamIsRefusedNotServed) {
  const uint8_t junk[] = {0xff, 0xff, 0xff, 0x00, 0x12};
  EmbeddedAsset a{"/x.js", junk};
  EXPECT_FALSE(decompress_asset(a));
}

TEST(Assets, RequestPathOfAnAddress) {
  EXPECT_EQ(request_path_of("velquist://app/index.html"), "/index.html");
  EXPECT_EQ(request_path_of("velquist://app/"), "/");
  EXPECT_EQ(request_path_of("velquist://app"), "/");
  // The question mark here belongs to the fragment; everything from the # on is dropped, which
  // leaves the bare slash.
  EXPECT_EQ(request_path_of("velquist://app/#candidate-panel?d=%7B%7D"), "/");
  EXPECT_EQ(request_path_of("velquist://app/assets/a.js?v=1"), "/assets/a.js");
}

TEST(Assets, PercentDecoding) {
  EXPECT_EQ(percent_decode("a%20b"), "a b");
  EXPECT_EQ(percent_decode("%e3%81%82"), "あ");
  // A percent sign is kept as it stands unless two hex digits follow: "100%" has none, "%4" has
  // one, and the g of "%g1" is not a hex digit.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%4"), "%4");
  EXPECT_EQ(percent_decode("%g1"), "%g1");
}

}  // namespace
}  // namespace vq
