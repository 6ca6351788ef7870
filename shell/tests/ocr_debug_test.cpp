/*
 * Checks how an OCR answer and its image are saved as a pair of files, and how those files are
 * named. The name tests call the sanitizer and the stem builder directly. The others run on a
 * fixture that gives each test its own temporary root, call the save with a fixed time, then list
 * the folder and read the bytes back. The last test goes through the public entry, which takes its
 * own time, and so compares against the clock.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ocr_debug/ocr_debug.h"
#include "vq/framework/base64.h"
#include "vq/framework/os/utf8_path.h"
#ifndef _WIN32
#include "vq/framework/testing/file_size_limit.h"
#endif

namespace {

namespace fs = std::filesystem;
using vq::ocr_debug::file_stem;
using vq::ocr_debug::sanitize_category;
using vq::ocr_debug::save_ocr_debug_at;

// Takes the calendar's year and month and shifts them to what std::tm holds: 2026 and 12 become
// tm_year 126 and tm_mon 11. The remaining fields stay zero.
std::tm at(int year, int mon, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(OcrDebugNames, ForbiddenAndControlCharactersBecomeUnderscores) {
  struct Case {
    std::string category;
    std::string expected;
  };
  // The control-character case passes its length, 6, because the string starts with a NUL and
  // would otherwise be read as empty.
  const Case cases[] = {
      {"patient_info", "patient_info"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("\0\x01\t\n\r\x1F", 6), "______"},
      {"C:\\tmp\\..\\x", "C__tmp_.._x"},
      {"胸部 CT.v2\x7F", "胸部 CT.v2\x7F"},  // non-ASCII, blanks, dots and DEL stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_category(c.category), c.expected) << c.category;
}

// An empty category still leaves the underscore after the time, and the year 999 is padded to four
// digits, so the date part keeps its eight characters.
TEST(OcrDebugNames, StemIsTheZeroPaddedLocalTimeAndCategory) {
  EXPECT_EQ(file_stem(at(2026, 12, 14, 9, 15, 5), "auto"), "20261214_091505_auto");
  EXPECT_EQ(file_stem(at(2027, 1, 2, 23, 0, 0), ""), "20270102_230000_");
  EXPECT_EQ(file_stem(at(999, 3, 4, 5, 6, 7), "a/b"), "09990304_050607_a_b");
}

class SaveOcrDebug : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    root_ = fs::temp_directory_path() / ("vq-ocr-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed and test name can repeat from run to run, so leftovers go first; create_directories
    // would also return false for a folder that already exists.
    fs::remove_all(root_);
    ASSERT_TRUE(fs::create_directories(root_));
#else
    std::string tmpl = (fs::temp_directory_path() / "vq-ocr-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name only after
    // this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
#endif
    app_ = root_ / "config" / "jp.ordwell.velquist";  // neither folder exists yet
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return app_ / "ocr-debug"; }

  // A missing folder gives the empty set, the same as an empty one. Subfolders are listed as well
  // as files, which the write-failure tests use, and so is any temporary file left behind.
  std::set<std::string> files() const {
    std::set<std::string> names;
    if (fs::exists(folder())) {
      for (const auto& e : fs::directory_iterator(folder())) names.insert(vq::os::utf8_from_path(e.path().filename()));
    }
    return names;
  }

  // Binary mode keeps the \r\n and \x1A of the PNG signature unchanged on Windows. A missing file
  // reads as an empty string, so an expected empty content proves nothing without files().
  std::string read(const std::string& name) const {
    std::ifstream in(folder() / vq::os::path_from_utf8(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::tm when_ = at(2026, 12, 14, 9, 15, 5);
  fs::path root_;
  fs::path app_;
};

TEST_F(SaveOcrDebug, FirstCallCreatesTheFolderAndWritesBothFiles) {
  const vq::CommandResult r = save_ocr_debug_at(app_, "iVBORw0KGgo=", "{\"text\":\"所見\"}", "auto", when_);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_auto_image.png", "20261214_091505_auto_response.json"}));
  EXPECT_EQ(read("20261214_091505_auto_image.png"), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(read("20261214_091505_auto_response.json"), "{\"text\":\"所見\"}");
}

TEST_F(SaveOcrDebug, UndecodableBase64WritesOnlyTheResponse) {
  // In turn: a data URL prefix, a line break inside, the padding missing, and a last character
  // whose unused low bits are not zero (p is 41, where o is 40). The save still reports success
  // for each.
  const char* bad[] = {"data:image/png;base64,iVBORw0KGgo=", "iVBORw0K\nGgo=", "iVBORw0KGgo", "iVBORw0KGgp="};
  for (const char* image : bad) {
    // Each pass writes the same name, so the previous pass's response would otherwise hide a
    // missing one.
    fs::remove_all(folder());
    const vq::CommandResult r = save_ocr_debug_at(app_, image, "not json {", "exam_purpose", when_);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_exam_purpose_response.json"})) << image;
    EXPECT_EQ(read("20261214_091505_exam_purpose_response.json"), "not json {");
  }
}

// Empty input decodes to zero bytes, which counts as an image, unlike input that fails to decode.
// The double underscore in the names is the empty category.
TEST_F(SaveOcrDebug, EmptyBase64WritesAnEmptyImage) {
  ASSERT_TRUE(save_ocr_debug_at(app_, "", "{}", "", when_).ok);
  EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505__image.png", "20261214_091505__response.json"}));
  EXPECT_EQ(read("20261214_091505__image.png"), "");
}

// The dots stay, but with each separator and the colon turned into an underscore, ".._C__x_y" is
// just part of one file name and climbs nowhere.
TEST_F(SaveOcrDebug, SeparatorsInTheCategoryStayInsideTheFolder) {
  ASSERT_TRUE(save_ocr_debug_at(app_, "QQ==", "{}", "../C:\\x/y", when_).ok);
  EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_.._C__x_y_image.png",
                                            "20261214_091505_.._C__x_y_response.json"}));
}

TEST_F(SaveOcrDebug, AJapaneseCategoryIsTheFileNamesOwnCharacters) {
  ASSERT_TRUE(save_ocr_debug_at(app_, "QQ==", "{}", "胸部CT:所見", when_).ok);
  EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_胸部CT_所見_image.png",
                                            "20261214_091505_胸部CT_所見_response.json"}));
  EXPECT_EQ(read("20261214_091505_胸部CT_所見_image.png"), "A");
}

TEST_F(SaveOcrDebug, SameSecondAndCategoryReplacesTheFiles) {
  // The first answer is longer than the second, so a write that did not cut the old content would
  // leave its tail behind.
  ASSERT_TRUE(save_ocr_debug_at(app_, "QUJD", "first, longer answer", "auto", when_).ok);
  ASSERT_TRUE(save_ocr_debug_at(app_, "Wg==", "second", "auto", when_).ok);
  EXPECT_EQ(files().size(), 2u);
  EXPECT_EQ(read("20261214_091505_auto_image.png"), "Z");
  EXPECT_EQ(read("20261214_091505_auto_response.json"), "second");
}

TEST_F(SaveOcrDebug, FolderThatCannotBeCreatedAnswersInJapanese) {
  fs::create_directories(app_.parent_path());
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // save tries to make a folder beneath it.
  std::ofstream(app_) << "a file where the folder should be";
  const vq::CommandResult r = save_ocr_debug_at(app_, "QQ==", "{}", "auto", when_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "フォルダではないものがパスの途中にあります");
}

TEST_F(SaveOcrDebug, ImageWriteFailureStopsBeforeTheResponse) {
  // A folder under the image's own name makes that write fail without relying on permissions. It
  // is the one entry files() may show afterwards.
  fs::create_directories(folder() / "20261214_091505_auto_image.png");
  const vq::CommandResult r = save_ocr_debug_at(app_, "QQ==", "{}", "auto", when_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "同じ名前のフォルダがあります");
  EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_auto_image.png"}));
}

// The image is written first and is not taken back when the response fails.
TEST_F(SaveOcrDebug, ResponseWriteFailureKeepsTheImage) {
  fs::create_directories(folder() / "20261214_091505_auto_response.json");
  const vq::CommandResult r = save_ocr_debug_at(app_, "QQ==", "{}", "auto", when_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "同じ名前のフォルダがあります");
  EXPECT_EQ(read("20261214_091505_auto_image.png"), "A");
}

#ifndef _WIN32
// A full disk part way through the image: nothing of it stays, neither an empty or cut image
// (which would stay for good) nor the temporary file; an older image of the same name stays whole.
TEST_F(SaveOcrDebug, AFullDiskLeavesNoEmptyOrCutImage) {
  // Twice the 4096-byte limit set below, so the write starts and then fails part way.
  const std::string image(8192, 'i');
  const std::string base64 = vq::base64::encode(std::string_view(image));
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "over an older image" : "a new image");
    fs::remove_all(folder());
    if (older) {
      ASSERT_TRUE(save_ocr_debug_at(app_, "QUJD", "{}", "auto", when_).ok);
    }
    // Declared outside the block so that the checks run after the limit object is gone.
    vq::CommandResult r;
    {
      vq::testing::FileSizeLimit full(4096);
      r = save_ocr_debug_at(app_, base64, "{}", "auto", when_);
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "ファイルが大きすぎて書き込めません");  // what the size limit gives; a full disk names its own
    if (older) {
      EXPECT_EQ(files(), (std::set<std::string>{"20261214_091505_auto_image.png", "20261214_091505_auto_response.json"}));
      EXPECT_EQ(read("20261214_091505_auto_image.png"), "ABC");
    } else {
      EXPECT_EQ(files(), std::set<std::string>{});
    }
  }
}
#endif  // the size limit is this platform's

TEST_F(SaveOcrDebug, PublicEntryUsesTheLocalClock) {
  // The two platform calls take their arguments in opposite order.
  const auto local = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return tm;
  };
  const std::string before = file_stem(local(), "auto");
  ASSERT_TRUE(vq::save_ocr_debug(app_, "QQ==", "{}", "auto").ok);
  const std::string after = file_stem(local(), "auto");
  const std::set<std::string> names = files();
  // The second may tick over between the two readings, so either stem is accepted, but both files
  // must share it: one time is taken for the pair.
  EXPECT_TRUE(names == std::set<std::string>({before + "_image.png", before + "_response.json"}) ||
              names == std::set<std::string>({after + "_image.png", after + "_response.json"}))
      << ::testing::PrintToString(names);
}

}  // namespace
