/*
 * Turns release manifests, given as JSON text, into an offered release, a quiet "nothing newer" or
 * an exact error sentence, and checks the arithmetic behind the download's progress. The tables
 * run their rows through one reader and compare whole texts, so rewording an error in the updater
 * means changing it here too. A release that is accepted goes on to update_info, whose JSON is
 * compared in full, with its date in the form that render_pub_date is tested for on its own. The
 * progress tests need no manifest: a Content-Length text becomes a total, and a counter turns
 * chunks into percentages of it.
 */
#include <gtest/gtest.h>

#include "updater/manifest.h"
#include "updater/progress.h"

namespace vq::updater {
namespace {

const SemVer kCurrent = *SemVer::parse("0.5.1");

// The version is pasted in as raw JSON, so callers bring their own quotes; that is how
// manifest("6") can yield {"version": 6}. The rest must start with a comma, as kPlatforms does, or
// the result is not JSON.
std::string manifest(const std::string& version, const std::string& rest = "") {
  return R"({"version": )" + version + rest + "}";
}
const std::string kPlatforms =
    R"(, "platforms": {"linux-x86_64": {"url": "https://cdn.example/v.sh", "signature": "c2ln"}})";

TEST(Manifest, OnlyANewerVersionIsAnUpdate) {
  struct Case {
    const char* version;
    bool update;
  };
  // 0.10.0 counts as newer because the parts compare as numbers. 0.5.1-rc.1 ranks below 0.5.1, and
  // 0.5.1+build.7 ranks equal to it because build metadata has no weight.
  const Case cases[] = {
      {"0.5.1", false},         {"0.5.0", false},        {"0.4.99", false},     {"0.5.1-rc.1", false},
      {"0.5.1+build.7", false}, {"0.5.2", true},         {"0.6.0", true},       {"1.0.0", true},
      {"0.6.0-beta.1", true},   {"0.5.2-alpha", true},   {"0.10.0", true},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(manifest("\"" + std::string(c.version) + "\"", kPlatforms), kCurrent, "linux-x86_64");
    // An empty error together with no release means "up to date"; both are checked so that this
    // cannot be confused with a failed read.
    EXPECT_EQ(r.error, "") << c.version;
    EXPECT_EQ(r.release.has_value(), c.update) << c.version;
  }
  // Pre-releases order among themselves by their identifiers.
  auto rc2 = *SemVer::parse("0.6.0-rc.2");
  EXPECT_FALSE(read_manifest(manifest("\"0.6.0-rc.10\"", kPlatforms), *SemVer::parse("0.6.0-rc.10"), "linux-x86_64").release);
  // Numeric identifiers compare as numbers: rc.10 follows rc.2, though as text "10" would sort
  // before "2".
  EXPECT_TRUE(read_manifest(manifest("\"0.6.0-rc.10\"", kPlatforms), rc2, "linux-x86_64").release);
}

TEST(Manifest, UnusableManifests) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // Rows about parts other than the version use 0.6.0, which is newer than kCurrent; with an older
  // version the reader would answer "no update" without complaining about them.
  const Case cases[] = {
      {"not JSON", "{", "the release manifest is not valid JSON"},
      {"array", "[]", "the release manifest is not a JSON object"},
      {"no version", R"({"platforms": {}})", "the release manifest has no version"},
      {"numeric version", manifest("6"), "the release manifest has no version"},
      {"v prefix", manifest("\"v0.6.0\"", kPlatforms),
       "the release manifest's version is not a semantic version: \"v0.6.0\""},
      {"two parts", manifest("\"0.6\"", kPlatforms), "the release manifest's version is not a semantic version: \"0.6\""},
      {"no platforms", manifest("\"0.6.0\""), "the release manifest has no platforms"},
      {"wrong platform",
       manifest("\"0.6.0\"", R"(, "platforms": {"windows-x86_64": {"url": "https://x/a.exe", "signature": "c2ln"}})"),
       "the release manifest has no package for the platform linux-x86_64"},
      {"entry not an object", manifest("\"0.6.0\"", R"(, "platforms": {"linux-x86_64": "https://x/a"})"),
       "the release manifest's linux-x86_64 entry is not an object"},
      {"no url", manifest("\"0.6.0\"", R"(, "platforms": {"linux-x86_64": {"signature": "c2ln"}})"),
       "the release manifest's linux-x86_64 entry has no url"},
      {"no signature", manifest("\"0.6.0\"", R"(, "platforms": {"linux-x86_64": {"url": "https://x/a"}})"),
       "the release manifest's linux-x86_64 entry has no signature"},
      {"notes not text", manifest("\"0.6.0\"", R"(, "notes": 3)" + kPlatforms),
       "the release manifest's notes are not text"},
      {"bad date", manifest("\"0.6.0\"", R"(, "pub_date": "yesterday")" + kPlatforms),
       "the release manifest's pub_date is not an RFC 3339 date-time: \"yesterday\""},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.body, kCurrent, "linux-x86_64");
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_FALSE(r.release) << c.name;
  }
  // What only a newer release needs is not asked of an older one.
  auto older = read_manifest(manifest("\"0.5.0\"", R"(, "pub_date": "yesterday")"), kCurrent, "linux-x86_64");
  // This manifest has a bad date and no platforms, both errors for 0.6.0 in the table above, yet
  // neither is reported for 0.5.0.
  EXPECT_EQ(older.error, "");
  EXPECT_FALSE(older.release);
}

TEST(Manifest, UpdateInfoFromTheRelease) {
  auto full = read_manifest(
      manifest("\"0.6.0\"", R"(, "notes": "不具合を修正", "pub_date": "2024-05-01T09:05:07.5+09:00")" + kPlatforms),
      kCurrent, "linux-x86_64");
  ASSERT_TRUE(full.release) << full.error;
  // The notes become the body. The date keeps its own offset and is not moved to UTC:
  // 09:05:07.5+09:00 becomes 9:05:07.5 +09:00:00, with no leading zero on the hour.
  EXPECT_EQ(update_info(*full.release),
            (nlohmann::json{{"version", "0.6.0"}, {"body", "不具合を修正"}, {"date", "2024-05-01 9:05:07.5 +09:00:00"}}));
  EXPECT_EQ(full.release->entry.url, "https://cdn.example/v.sh");
  EXPECT_EQ(full.release->entry.signature, "c2ln");

  auto bare = read_manifest(manifest("\"0.6.0\"", R"(, "notes": null)" + kPlatforms), kCurrent, "linux-x86_64");
  ASSERT_TRUE(bare.release);
  // Null notes count as absent, not as "not text". The body and date keys are still present, as
  // empty strings.
  EXPECT_EQ(update_info(*bare.release), (nlohmann::json{{"version", "0.6.0"}, {"body", ""}, {"date", ""}}));
}

TEST(Manifest, PublicationDates) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  // Fractions lose trailing zeros but keep one digit, so .250 gives .25 and .000 gives .0. Past
  // nine digits they are cut, not rounded: .1234567899 ends in 789. An offset of -00:00 is written
  // as +00:00.
  const Case cases[] = {
      {"2024-05-01T12:34:56Z", "2024-05-01 12:34:56.0 +00:00:00"},
      {"2024-05-01t00:00:00z", "2024-05-01 0:00:00.0 +00:00:00"},
      {"2024-05-01T09:05:07.250+09:00", "2024-05-01 9:05:07.25 +09:00:00"},
      {"2024-02-29T23:59:59.1234567899-05:30", "2024-02-29 23:59:59.123456789 -05:30:00"},
      {"2024-05-01 10:00:00.000-00:00", "2024-05-01 10:00:00.0 +00:00:00"},
      {"2023-02-29T00:00:00Z", nullptr},
      {"2024-13-01T00:00:00Z", nullptr},
      {"2024-05-01T24:00:00Z", nullptr},
      {"2024-05-01T12:34:56", nullptr},
      {"2024-05-01T12:34:56.Z", nullptr},
      {"2024-05-01T12:34:56+0900", nullptr},
      {"2024-05-01", nullptr},
      {"2024-05-01T12:34:56Z ", nullptr},
  };
  for (const auto& c : cases) {
    auto r = render_pub_date(c.in);
    if (c.out)
      EXPECT_EQ(r.value_or("(refused)"), c.out) << c.in;
    else
      EXPECT_FALSE(r) << c.in;
  }
}

TEST(Progress, ContentLengthMustBeAPlainDecimal) {
  struct Case {
    std::optional<std::string_view> value;
    uint64_t total;
  };
  // Zero stands for an unknown total. Surrounding spaces are tolerated, but signs, exponents, hex
  // and lists are not. The largest 64-bit value is accepted, and one more gives 0 instead of
  // sticking at the maximum.
  const Case cases[] = {{"1000", 1000},   {" 1000 ", 1000}, {std::nullopt, 0},
                        {"", 0},          {"1e3", 0},       {"+5", 0},
                        {"-5", 0},        {"0x10", 0},      {"5, 5", 0},
                        {"18446744073709551615", 18446744073709551615ull},
                        {"18446744073709551616", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.total) << c.value.value_or("(none)");
}

TEST(Progress, PercentPerChunkCutTowardZero) {
  ProgressCounter counter(1000);
  std::vector<uint32_t> percents;
  // The percentage is taken from the running sum, not from the single chunk: 333, 666 and 1000 of
  // 1000 give 33, 66 and 100.
  for (uint64_t chunk : {333, 333, 334}) percents.push_back(counter.add(chunk).percent);
  EXPECT_EQ(percents, (std::vector<uint32_t>{33, 66, 100}));

  ProgressCounter unknown(0);
  unknown.add(500);
  auto p = unknown.add(700);
  // With a total of 0 there is nothing to divide by, so the percentage stays 0 while the byte
  // count still grows to 500 + 700 = 1200.
  EXPECT_EQ(p.to_json(), (nlohmann::json{{"downloaded", 1200}, {"total", 0}, {"percent", 0}}));

  // Cutting 99.9 down to 99 keeps 100 from showing before the last byte has arrived.
  EXPECT_EQ(percent_of(999, 1000), 99u);
  EXPECT_EQ(percent_of(5000, 1000), 500u);  // a body longer than announced
}

}  // namespace
}  // namespace vq::updater
