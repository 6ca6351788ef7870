// The checkup export where the hospital keeps it: Japanese folder and file names, given and
// answered as UTF-8 (on Windows the file system's names are UTF-16).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "checkup/checkup_csv.h"
#include "vq/framework/os/utf8_path.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vq::os::path_from_utf8;
using vq::os::utf8_from_path;

// Each test gets its own folder, so the newest-file test sees just the files it wrote itself.
class CheckupCsvPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Clock ticks and the test name together keep the folders of different tests and repeated runs
    // apart.
    root_ = fs::temp_directory_path() /
            ("vq-checkup-paths-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" +
             test->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes `bytes` at the UTF-8 path `rel` under the root; its UTF-8 path.
  std::string write(const std::string& rel, const std::string& bytes, int written_seconds_ago) {
    // Tests pass `rel` with forward slashes. make_preferred turns them into the platform's
    // separator, so the returned string can be compared with the answered path character for
    // character.
    const fs::path p = (root_ / path_from_utf8(rel)).make_preferred();
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of this statement. A stream still open below could
    // flush later and overwrite the write time set there.
    std::ofstream(p, std::ios::binary) << bytes;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(written_seconds_ago));
    return utf8_from_path(p);
  }
  // Builds the path the same way as write() but creates nothing, so it also serves for paths that
  // must not exist.
  std::string utf8(const std::string& rel) const { return utf8_from_path((root_ / path_from_utf8(rel)).make_preferred()); }

  fs::path root_;
};

TEST_F(CheckupCsvPaths, AFileWithAJapaneseNameIsReadAndAnsweredWithItsPath) {
  const std::string file = write("健診データ/受診者一覧.csv", "受診者ID,氏名\n001,山田\n", 10);
  const vq::CommandResult r = vq::read_checkup_csv(file);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["headers"], json({"受診者ID", "氏名"}));
  EXPECT_EQ(r.value["path"], file);
}

TEST_F(CheckupCsvPaths, AJapaneseFolderGivesItsNewestCsvUnderItsOwnName) {
  write("2025年度/旧い出力.csv", "old\n", 100);
  const std::string newest = write("2025年度/最新の出力.CSV", "newest\n", 5);
  // The newest of the three files, at one second old, so choosing by time alone would pick it. The
  // expected file also has its extension in capitals.
  write("2025年度/メモ.txt", "not csv\n", 1);
  const vq::CommandResult r = vq::read_checkup_csv(utf8("2025年度"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["headers"], json({"newest"}));
  EXPECT_EQ(r.value["path"], newest);
}

TEST_F(CheckupCsvPaths, AMissingJapanesePathIsNamedAsItWasGiven) {
  const std::string missing = utf8("ない/受診者.csv");
  const vq::CommandResult r = vq::read_checkup_csv(missing);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "CSVのパスが存在しません: " + missing);
}

}  // namespace
