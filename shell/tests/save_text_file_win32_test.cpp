// save_text_file on Windows (under wine here): the dialog's UTF-8 answer is a wide path, so the
// doctor's Japanese folder and file names are written as chosen, and failures read in Japanese.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "call_command.h"
#include "files/save_text_file.h"
#include "vq/framework/os/utf8_path.h"

namespace vq {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::call;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SaveTextFileWin32, AJapaneseFolderAndNameAreWrittenAsChosenAndReplacedWhole) {
  const fs::path dir = fs::temp_directory_path() / ("vq-save-" + std::to_string(GetCurrentProcessId())) / L"テンプレート";
  fs::remove_all(dir.parent_path());
  fs::create_directories(dir);
  const fs::path file = dir / L"膀胱癌 CT.yaml";
  std::ofstream(file) << std::string(500, 'x');
  FakeApp app;
  app.save_answer = os::utf8_from_path(file);
  const nlohmann::json args = {{"fileName", "膀胱癌 CT.yaml"}, {"contents", "template_name: 膀胱癌 CT\n"},
                               {"filterName", "YAML"}, {"extensions", {"yaml"}}};
  auto a = call(app, "save_text_file", args, "template-editor");
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.result.value, os::utf8_from_path(file));
  EXPECT_EQ(read_all(file), "template_name: 膀胱癌 CT\n");
  // Nothing beside it: no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  FakeApp unwritable;
  unwritable.save_answer = os::utf8_from_path(dir / L"無い" / L"所見.yaml");
  EXPECT_EQ(call(unwritable, "save_text_file", args, "template-editor").result.error,
            "ファイルの保存に失敗しました: ファイルまたはフォルダが見つかりません");
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace vq
