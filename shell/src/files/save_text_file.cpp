#include "files/save_text_file.h"

#include "vq/config/window_labels.h"
#include "vq/framework/os/private_files.h"
#include "vq/framework/os/utf8_path.h"

namespace vq {
namespace files {

std::string plain_file_name(std::string_view name) {
  std::string out;
  for (unsigned char c : name) out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
  if (out.find_first_not_of('.') == std::string::npos) return "file";
  return out;
}

std::string write_text_file(const std::filesystem::path& path, const std::string& contents) {
  // Beside the target, so the rename stays on one file system; the old file stays whole until
  // the new text is all on disk.
  // Joined as the system's own names: a Japanese name has no narrow form on Windows.
  std::filesystem::path temp_name = ".";
  temp_name += path.filename();
  temp_name += ".velquist-tmp";
  const std::filesystem::path temp = path.parent_path() / temp_name;
  // A file the doctor writes over is theirs: it keeps the access it had (others may read a
  // shared template folder). A new file starts as the user's alone.
  std::error_code ec;
  const auto old = std::filesystem::status(path, ec);
  const bool keep_mode = !ec && std::filesystem::is_regular_file(old);
  if (auto err = os::replace_private_file(path, temp, contents)) return *err;
  if (keep_mode) std::filesystem::permissions(path, old.permissions(), ec);
  return {};
}

}  // namespace files

CommandResult save_text_file(AppHandle& app, std::string_view caller, const std::string& file_name,
                             const std::string& contents, const std::string& filter_name,
                             const std::vector<std::string>& extensions) {
  // Only the template editor exports files; no other page gets a way to write the disk.
  if (caller != labels::kTemplateEditor) return CommandResult::failure("このウィンドウからはファイルを保存できません");
  SaveDialogOptions options{{}, files::plain_file_name(file_name), filter_name, extensions};
  auto chosen = app.ask_save_path(caller, options);
  if (!chosen) return CommandResult::failure("保存先の選択に失敗しました: " + chosen.error);
  if (!*chosen.value) return CommandResult::success(nullptr);
  const std::string& path = **chosen.value;
  // The dialog answers UTF-8, which Windows's narrow paths would read in the ANSI code page.
  if (auto err = files::write_text_file(os::path_from_utf8(path), contents); !err.empty())
    return CommandResult::failure("ファイルの保存に失敗しました: " + err);
  return CommandResult::success(path);
}

}  // namespace vq
