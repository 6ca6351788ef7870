#pragma once
// Files and folders that hold patient or session data (store files, cookies, OCR debug images,
// update packages, the protection key) are the user's alone: folders 0700, files 0600, whatever
// the process's umask, and an existing folder or file of ours is tightened on the next write.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vq::os {

// What a failed file operation tells the doctor, in Japanese: these texts end up in the program's
// messages ("ファイルの保存に失敗しました: …"). The errors a doctor can act on are named; the rest
// keep the system's own words beside a Japanese lead. One table for every system: an errno value,
// or an error code of any category (on Windows the system's own codes, which std::filesystem and
// the Win32 calls give, name the same sentences).
std::string file_error_text(int err);
std::string file_error_text(const std::error_code& ec);

// A pipe, device or socket where a file is read: such a thing may never reach its end, so it is
// refused, not read.
inline constexpr const char* kNotRegularFileText = "通常のファイルではないため読み込めません";

// A file over the size the program reads, with that limit in whole MiB where it is one.
inline std::string file_too_large_text(std::uintmax_t max_bytes) {
  std::string text = "ファイルが大きすぎます（上限 ";
  if (max_bytes >= (1u << 20) && max_bytes % (1u << 20) == 0) {
    text += std::to_string(max_bytes >> 20) + " MiB）";
  } else {
    text += std::to_string(max_bytes) + " バイト）";
  }
  return text;
}

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `dir` and any missing parent with mode 0700 and sets `dir` itself to 0700 (parents
// that exist already are left as they are). The error's text (file_error_text) on failure.
std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir);

// Opens `file` for writing with `flags` (O_CREAT is added), created 0600 and set to 0600 when it
// existed with another mode. Returns the descriptor, or -1 with errno set.
int open_private_file(const std::filesystem::path& file, int flags);

// Creates `file` (0600) when it is missing and sets an existing one to 0600, its content left
// as it is. The error's text (file_error_text) on failure.
std::optional<std::string> ensure_private_file(const std::filesystem::path& file);

// Writes all bytes to an open descriptor; the error's text (file_error_text) on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Creates or truncates `file` (0600) and writes `bytes`.
std::optional<std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Replaces `file` by `bytes` so that a crash or power loss leaves either the old or the new
// content: written to `temp` (same folder), flushed, renamed over `file`, then the folder is
// flushed so the rename itself is on disk.
std::optional<std::string> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& temp,
                                                std::string_view bytes);

}  // namespace vq::os
