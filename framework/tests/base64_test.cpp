#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/framework/base64.h"

namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, EncodesWithPaddingAndRoundTrips) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\0\xFF\xFE", 3), "AP/+"},  // '+' and '/' of the standard alphabet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vq::base64::encode(c.bytes), c.text);
    const auto back = vq::base64::decode(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_EQ(as_text(*back), c.bytes);
  }
}

TEST(Base64, DecodingIsStrict) {
  const char* rejected[] = {
      "Zg",                          // padding left out
      "Zg=",                         // padding cut short
      "Zh==",                        // unused low bits not zero
      "Zm9v\nYg==",                  // line break
      " Zm9v",                       // blank
      "data:image/png;base64,Zm9v",  // data-URL prefix
      "Zm9v-_==",                    // URL-safe alphabet
      "Zg==Zg==",                    // text after the padding
      "Z",
  };
  for (const char* text : rejected) EXPECT_FALSE(vq::base64::decode(text).has_value()) << text;
}

}  // namespace
