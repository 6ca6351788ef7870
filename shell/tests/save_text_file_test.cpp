/*
 * Sends the save_text_file command through a FakeApp whose dialog answer is set beforehand, then
 * checks both the command's result and what is really on disk. The fixture gives each of its tests
 * an empty folder of its own, so a test can list that folder to prove that nothing extra was left.
 * Setting save_answer stands for a chosen path, save_error for a dialog that fails, and neither
 * for a cancelled one. The window label passed to call decides whether the command runs at all.
 * The last two tests touch no disk and use no fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "call_command.h"
#include "files/save_text_file.h"
#include "vq/framework/testing/file_size_limit.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::call;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveTextFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time apart. A folder left
    // by an earlier process with the same id is cleared before use.
    dir = fs::temp_directory_path() / ("vq-save-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The number 3 among the extensions is deliberate: the first test expects the dialog to get only
  // the two strings, so an entry of another type is dropped and does not fail the command.
  nlohmann::json args(std::string name = "膀胱癌 CT.yaml") {
    return {{"fileName", name}, {"contents", "template_name: 膀胱癌 CT\n"}, {"filterName", "YAML"},
            {"extensions", {"yaml", "yml", 3}}};
  }
  fs::path dir;
};

TEST_F(SaveTextFile, WritesTheTextWhereTheDoctorChoseAndAnswersThePath) {
  FakeApp app;
  app.save_answer = (dir / "out.yaml").string();
  auto a = call(app, "save_text_file", args(), "template-editor");
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.result.value, (dir / "out.yaml").string());
  EXPECT_EQ(read_all(dir / "out.yaml"), "template_name: 膀胱癌 CT\n");
  EXPECT_EQ(app.last_save.suggested_name, "膀胱癌 CT.yaml");
  EXPECT_EQ(app.last_save.extensions, (std::vector<std::string>{"yaml", "yml"}));
  EXPECT_EQ(app.spawned_blocking(), 1);
}

TEST_F(SaveTextFile, ReplacesAnExistingFileWhole) {
  FakeApp app;
  // The old text is longer than the new one, so writing over it without truncating would leave a
  // tail of x. The unnamed stream closes at the end of this statement, so the bytes are on disk
  // before the command runs.
  std::ofstream(dir / "out.yaml") << std::string(500, 'x');
  app.save_answer = (dir / "out.yaml").string();
  ASSERT_TRUE(call(app, "save_text_file", args(), "template-editor").result.ok);
  EXPECT_EQ(read_all(dir / "out.yaml"), "template_name: 膀胱癌 CT\n");
}

// The mode must survive a save over an existing file, even when a temporary file takes its place.
// With no earlier file the expected mode is 0600, whatever wider mode the process would give by
// default.
TEST_F(SaveTextFile, AFileWrittenOverKeepsItsModeAndANewOneIsTheUsersAlone) {
  struct Case {
    const char* name;
    std::optional<fs::perms> before;  // nullopt: no file yet
    fs::perms after;
  };
  using P = fs::perms;
  const P rw = P::owner_read | P::owner_write;
  const Case cases[] = {
      {"0644", rw | P::group_read | P::others_read, rw | P::group_read | P::others_read},
      {"0664", rw | P::group_read | P::group_write | P::others_read, rw | P::group_read | P::group_write | P::others_read},
      {"0600", rw, rw},
      {"0400", P::owner_read, P::owner_read},
      {"a new file", std::nullopt, rw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / "out.yaml";
    // Without this the file of the round before would still be there, and the "a new file" case
    // would test an overwrite.
    fs::remove(out);
    if (c.before) {
      std::ofstream(out) << "old";
      // The mode is set after the write because 0400 would stop an ordinary user from opening the
      // file for writing.
      fs::permissions(out, *c.before);
    }
    FakeApp app;
    app.save_answer = out.string();
    ASSERT_TRUE(call(app, "save_text_file", args(), "template-editor").result.ok);
    EXPECT_EQ(read_all(out), "template_name: 膀胱癌 CT\n");
    EXPECT_EQ(fs::status(out).permissions() & P::all, c.after);
  }
}

TEST_F(SaveTextFile, AFailedWriteLeavesTheOldFileByteForByte) {
  FakeApp app;
  // The old file is about 500 bytes and fits under the 4096-byte limit, while the 8192 new bytes
  // do not. The write must therefore fail midway, after some new text could already have gone out.
  const std::string old = "template_name: 以前の版\n" + std::string(500, 'x');
  std::ofstream(dir / "out.yaml", std::ios::binary) << old;
  app.save_answer = (dir / "out.yaml").string();
  nlohmann::json big = args();
  big["contents"] = std::string(8192, 'y');
  CommandResult r;
  {
    // The limit covers the command alone and ends with this block, before the checks read files or
    // print.
    testing::FileSizeLimit full(4096);  // the disk fills part way through the new text
    r = call(app, "save_text_file", big, "template-editor").result;
  }
  EXPECT_FALSE(r.ok);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason after the prefix is left open.
  EXPECT_EQ(r.error.rfind("ファイルの保存に失敗しました: ", 0), 0u) << r.error;
  EXPECT_EQ(read_all(dir / "out.yaml"), old);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"out.yaml"}) << "the temporary file is removed";
}

TEST_F(SaveTextFile, AnExportOverALinkReplacesTheLinkedFileAndKeepsTheLink) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> what it points to
    const char* chosen;
    const char* target;  // the file that must hold the new text
  };
  // The absolute case needs the full path as link text. The relative ones are resolved from the
  // folder that holds the link, so "shared/template.yaml" in dir reaches the same file.
  const std::string shared = (dir / "shared" / "template.yaml").string();
  const Case cases[] = {
      {"absolute", {{"out.yaml", shared}}, "out.yaml", "shared/template.yaml"},
      {"relative", {{"out.yaml", "shared/template.yaml"}}, "out.yaml", "shared/template.yaml"},
      {"a link to a link", {{"hop.yaml", "shared/template.yaml"}, {"out.yaml", "hop.yaml"}}, "out.yaml", "shared/template.yaml"},
      {"to a file not there yet", {{"out.yaml", "shared/new.yaml"}}, "out.yaml", "shared/new.yaml"},
  };
  for (const auto& c : cases) {
    // Each case starts from a rebuilt folder, because a link or file of the case before would make
    // create_symlink fail or upset the count below.
    fs::remove_all(dir);
    fs::create_directories(dir / "shared");
    std::ofstream(dir / "shared" / "template.yaml") << "template_name: 以前の版\n";
    std::error_code ec;
    for (const auto& [link, to] : c.links) fs::create_symlink(to, dir / link, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    FakeApp app;
    app.save_answer = (dir / c.chosen).string();
    auto a = call(app, "save_text_file", args(), "template-editor");
    ASSERT_TRUE(a.result.ok) << c.name << ": " << a.result.error;
    // The answer is the path the user chose, not the file the link leads to.
    EXPECT_EQ(a.result.value, (dir / c.chosen).string()) << c.name;
    EXPECT_TRUE(fs::is_symlink(dir / c.chosen)) << c.name << ": the link stays";
    EXPECT_EQ(read_all(dir / c.target), "template_name: 膀胱癌 CT\n") << c.name;
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir / "shared")) left.push_back(e.path().filename());
    // template.yaml is always in the folder, so one entry is right when it is replaced and two
    // when new.yaml is created next to it. The std::string makes this a comparison of text and not
    // of pointers.
    EXPECT_EQ(left.size(), c.target == std::string("shared/new.yaml") ? 2u : 1u) << c.name << ": no temporary file left";
  }
}

TEST_F(SaveTextFile, ALinkThatLoopsIsRefusedInJapanese) {
  std::error_code ec;
  // The two links point at each other, so following them never reaches a file. Creating a link
  // does not require its target to exist, which lets the first one be made.
  fs::create_symlink("b.yaml", dir / "a.yaml", ec);
  fs::create_symlink("a.yaml", dir / "b.yaml", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  FakeApp app;
  app.save_answer = (dir / "a.yaml").string();
  EXPECT_EQ(call(app, "save_text_file", args(), "template-editor").result.error,
            "ファイルの保存に失敗しました: シンボリックリンクが循環しているため、保存先のファイルを決められません");
  EXPECT_TRUE(fs::is_symlink(dir / "a.yaml"));
}

TEST_F(SaveTextFile, ACancelledDialogWritesNothingAndAnswersNull) {
  FakeApp app;
  auto a = call(app, "save_text_file", args(), "template-editor");
  ASSERT_TRUE(a.result.ok);
  EXPECT_TRUE(a.result.value.is_null());
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveTextFile, OtherWindowsAreRefusedBeforeAnyDialog) {
  // save_answer is set although no dialog is due: if a refused window got through, a file would
  // appear and the check after the loop would fail. The empty label is refused like the others.
  for (auto label : {"main", "settings", "candidate-panel", ""}) {
    FakeApp app;
    app.save_answer = (dir / "out.yaml").string();
    auto a = call(app, "save_text_file", args(), label);
    EXPECT_FALSE(a.result.ok) << label;
    EXPECT_EQ(a.result.error, "このウィンドウからはファイルを保存できません");
    EXPECT_TRUE(app.actions().empty()) << label;
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SaveTextFile, FailuresNameWhatFailed) {
  FakeApp app;
  app.save_error = "no display";
  EXPECT_EQ(call(app, "save_text_file", args(), "template-editor").result.error, "保存先の選択に失敗しました: no display");
  FakeApp unwritable;
  // The folder "missing" is never created, and the command must report that and not create it.
  unwritable.save_answer = (dir / "missing" / "out.yaml").string();
  auto a = call(unwritable, "save_text_file", args(), "template-editor");
  EXPECT_FALSE(a.result.ok);
  // The doctor reads it: Japanese all through, not the system's English.
  EXPECT_EQ(a.result.error, "ファイルの保存に失敗しました: ファイルまたはフォルダが見つかりません");
}

TEST(SaveTextFileNames, TheProposalIsOnePlainFileName) {
  EXPECT_EQ(files::plain_file_name("a/b\\c.yaml"), "a_b_c.yaml");
  EXPECT_EQ(files::plain_file_name("../../etc/passwd"), ".._.._etc_passwd");
  // The explicit length of 5 keeps the NUL byte and the z after it, since a plain literal would
  // end at the NUL. Both control characters become underscores.
  EXPECT_EQ(files::plain_file_name(std::string("x\ny\0z", 5)), "x_y_z");
  EXPECT_EQ(files::plain_file_name(".."), "file");
  EXPECT_EQ(files::plain_file_name(""), "file");
  EXPECT_EQ(files::plain_file_name("膀胱癌 CT.yaml"), "膀胱癌 CT.yaml");
}

TEST(SaveTextFileArgs, NameAndContentsAreRequired) {
  FakeApp app;
  // Only fileName is looked for in the error, so the rest of the wording may change.
  auto a = call(app, "save_text_file", {{"contents", "x"}}, "template-editor");
  EXPECT_FALSE(a.result.ok);
  EXPECT_NE(a.result.error.find("fileName"), std::string::npos) << a.result.error;
}

}  // namespace
}  // namespace vq
