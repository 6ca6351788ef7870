/*
 * Follows the trusted comment that ties a signature to one version and one file name: written by
 * release_comment, read back by read_release_comment, and judged by check_release_comment against
 * the offered release and the current version. The last test runs the release script as a separate
 * process with a fresh key and sends its output through verify_package into the same check, so the
 * script and the reader cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "updater/minisign.h"
#include "updater/release_comment.h"
#include "minisign_tool.h"

namespace vq::updater {
namespace {

using testing::Minisign;
using testing::read_file;
using testing::write_file;

TEST(ReleaseComment, WrittenAndReadBack) {
  EXPECT_EQ(release_comment("0.6.0", "velquist-0.6.0.sh", 1700000000),
            "timestamp:1700000000\tfile:velquist-0.6.0.sh\tversion:0.6.0");
  struct Case {
    const char* text;
    std::optional<ReleaseComment> want;
  };
  // Fields are separated by tabs. Exactly one version and one file are required, in any order, and
  // an empty version counts as none.
  const Case cases[] = {
      {"timestamp:1\tfile:a.sh\tversion:1.2.3", ReleaseComment{"1.2.3", "a.sh"}},
      {"version:1.2.3-rc.1+b.7\tfile:a.sh", ReleaseComment{"1.2.3-rc.1+b.7", "a.sh"}},  // any order
      {"file:a.sh\thashed\tversion:1.0.0\tbuilder:ci", ReleaseComment{"1.0.0", "a.sh"}},  // other fields ignored
      {"timestamp:1\tfile:a.sh", std::nullopt},                                        // minisign's default
      {"timestamp:1\tfile:a.sh\tversion:", std::nullopt},
      {"file:a.sh\tversion:1.0.0\tversion:9.0.0", std::nullopt},  // a second version would be ambiguous
      {"file:a.sh\tfile:b.sh\tversion:1.0.0", std::nullopt},
      {"version:1.0.0 file:a.sh", std::nullopt},  // one field: the version runs to the tab
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_release_comment(c.text);
    // Stopping here when the two disagree keeps the lines below from reading an empty want.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->version, c.want->version) << c.text;
      EXPECT_EQ(got->file, c.want->file) << c.text;
    }
  }
}

TEST(ReleaseComment, OnlyTheOfferedNewerReleasePasses) {
  const SemVer current = *SemVer::parse("0.5.1");
  const std::string good = release_comment("0.6.0", "v.sh", 1);
  EXPECT_EQ(check_release_comment(good, "0.6.0", "v.sh", current), "");
  // Build metadata does not make a version newer, and the texts must be the same.
  EXPECT_EQ(check_release_comment(release_comment("0.5.1+2", "v.sh", 1), "0.5.1+2", "v.sh", current),
            "署名されたバージョン（0.5.1+2）は現在のバージョン（0.5.1）より新しくありません");
  // 0.6.0-rc.1 is itself newer than 0.5.1, so only the comparison with the offered version can
  // refuse it.
  EXPECT_EQ(check_release_comment(release_comment("0.6.0-rc.1", "v.sh", 1), "0.6.0", "v.sh", current),
            "署名されたバージョン（0.6.0-rc.1）が提示されたバージョン（0.6.0）と一致しません");
  // "six" differs from 0.6.0 as well; the expected text shows that readability is tested before
  // equality.
  EXPECT_EQ(check_release_comment(release_comment("six", "v.sh", 1), "0.6.0", "v.sh", current),
            "署名されたバージョン（six）を読み取れません");
}

// The release script signs with the comment this reader expects.
TEST(ReleaseScript, SignsWithTheReleaseComment) {
  Minisign tool;
  std::string pub = tool.generate("release");
  auto key = parse_public_key_base64(testing::b64(pub));
  ASSERT_TRUE(key.value) << key.error;
  // This name has to match the last part of the address below and the file field in the signed
  // comment.
  const auto package = tool.dir() / "velquist-0.6.0.sh";
  write_file(package, "#!/bin/sh\nexit 0\n");
  const auto out = tool.dir() / "entry.json";
  // The tool's folder goes first in PATH for this one command. Only standard output reaches
  // entry.json, because messages mixed into it would break the JSON parse.
  std::string cmd = std::string("PATH=\"$(dirname ") + VQ_MINISIGN + "):$PATH\" " + VQ_SIGN_RELEASE_SCRIPT + " " +
                    tool.sec("release").string() + " " + package.string() +
                    " 0.6.0 https://cdn.example/r/velquist-0.6.0.sh >" + out.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto entry = nlohmann::json::parse(read_file(out));
  EXPECT_EQ(entry.at("url"), "https://cdn.example/r/velquist-0.6.0.sh");
  std::string data = read_file(package), comment;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // The comment comes back through the last argument. Asserting success first means that only a
  // comment whose signature held is judged on the next line.
  ASSERT_EQ(verify_package(bytes, entry.at("signature").get<std::string>(), *key.value, &comment), "");
  EXPECT_EQ(check_release_comment(comment, "0.6.0", "velquist-0.6.0.sh", *SemVer::parse("0.5.1")), "") << comment;

  // An address naming another file is refused before anything is signed.
  cmd = std::string(VQ_SIGN_RELEASE_SCRIPT) + " " + tool.sec("release").string() + " " + package.string() +
        " 0.6.0 https://cdn.example/r/other.sh >/dev/null 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace vq::updater
