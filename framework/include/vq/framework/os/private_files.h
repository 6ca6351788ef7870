#pragma once
// Files and folders that hold patient or session data (store files, cookies, OCR debug images,
// update packages, the protection key) are the user's alone: folders 0700, files 0600, whatever
// the process's umask, and an existing folder or file of ours is tightened on the next write.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vq::os {

inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Creates `dir` and any missing parent with mode 0700 and sets `dir` itself to 0700 (parents
// that exist already are left as they are). The operating system's error text on failure.
std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir);

// Opens `file` for writing with `flags` (O_CREAT is added), created 0600 and set to 0600 when it
// existed with another mode. Returns the descriptor, or -1 with errno set.
int open_private_file(const std::filesystem::path& file, int flags);

// Writes all bytes to an open descriptor; the operating system's error text on failure.
std::optional<std::string> write_all(int fd, std::string_view bytes);

// Creates or truncates `file` (0600) and writes `bytes`.
std::optional<std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes);

// Replaces `file` by `bytes` so that a crash or power loss leaves either the old or the new
// content: written to `temp` (same folder), flushed, renamed over `file`, then the folder is
// flushed so the rename itself is on disk.
std::optional<std::string> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& temp,
                                                std::string_view bytes);

}  // namespace vq::os
