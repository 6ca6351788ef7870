/*
 * Pins down SemVer::parse, its printing and its ordering with tables of sample texts. Accepted
 * texts must split into the right fields and print back unchanged, malformed ones must give an
 * empty result, and a list sorted by rising precedence is compared pair by pair.
 */
#include <gtest/gtest.h>

#include "vq/config/semver.h"

namespace vq {
namespace {

TEST(SemVer, ParsesAndPrintsCanonicalText) {
  struct Case {
    const char* text;
    uint64_t major, minor, patch;
    const char* pre;
    const char* build;
  };
  for (const Case& c : {Case{"0.5.1", 0, 5, 1, "", ""}, Case{"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
                        Case{"2.10.3+build.7", 2, 10, 3, "", "build.7"},
                        Case{"1.2.3-rc.1+sha.5114f85", 1, 2, 3, "rc.1", "sha.5114f85"},
                        Case{"10.20.30-0A.is.legal", 10, 20, 30, "0A.is.legal", ""}}) {
    auto v = SemVer::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre, c.pre);
    EXPECT_EQ(v->build, c.build);
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsMalformedText) {
  // Covers leading zeros, empty identifiers, stray spaces and characters, and a major number of
  // twenty digits that exceeds the uint64_t maximum of 18446744073709551615, which must be refused
  // rather than wrap.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01",
                           "1.2.3-a..b", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.-3", "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(SemVer::parse(text)) << "'" << text << "'";
  }
}

TEST(SemVer, PrecedenceFollowsTheStandard) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",            "1.1.0",         "2.0.0",            "10.0.0"};
  // Twelve texts give eleven neighbouring pairs. beta.2 before beta.11 and 2.0.0 before 10.0.0
  // would fail under plain text comparison.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = SemVer::parse(ordered[i]), b = SemVer::parse(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a < *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(*b > *a);
  }
  // Build metadata takes no part in precedence.
  EXPECT_TRUE(same_precedence(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")));
}

}  // namespace
}  // namespace vq
