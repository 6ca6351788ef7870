#pragma once
// The system calls under the private-file writer (os/private_files.cpp), one set per system:
// os/posix_private_files.cpp and os/win32_private_files.cpp. The writer's steps (a temporary
// written, flushed and moved over the file; the folders made from the first missing one down) and
// the errors' texts are the writer's; these only say what the system answered.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vq::os::seam {

enum class Entry { missing, folder, other };

// What is at `path`, or the system's error when it cannot be told.
std::error_code look(const std::filesystem::path& path, Entry& entry);
// Creates the folder `dir` (its parent exists), the user's alone from the start; one that
// exists already is no error. The error's text on failure.
std::optional<std::string> make_folder(const std::filesystem::path& dir);
// Makes the existing folder `dir` the user's alone. The error's text on failure.
std::optional<std::string> restrict_folder(const std::filesystem::path& dir);

// Opens `file` with `flags` (O_CREAT added; binary, not inherited by children), made the user's
// alone. The descriptor, or -1 with errno set.
int open_file(const std::filesystem::path& file, int flags);
// Bytes written (at most `size`), or -1 with errno set.
long write_some(int fd, const char* data, std::size_t size);
// The file's data on disk; 0, or -1 with errno set.
int flush(int fd);
// 0, or -1 with errno set.
int close_file(int fd);
void remove_file(const std::filesystem::path& file);
// Why the last of the calls above that failed on this thread failed: the system's own error
// where the C runtime keeps it (Windows: its errno names fewer kinds, a name too long reads as
// missing and a file held open as access refused), else errno.
std::error_code failure();
// Moves `from` over `to`.
std::error_code move_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Puts the last move into `file`'s folder on disk (Windows: the move was written through).
std::error_code flush_folder_of(const std::filesystem::path& file);

}  // namespace vq::os::seam
