// The private-file writer, the same on every system; the system's calls are behind
// os/private_file_seam.h.
#include "vq/framework/os/private_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/private_file_seam.h"

namespace vq::os {
namespace {

std::string errno_text(int err) { return file_error_text(err); }
// The text of the seam's last failure.
std::string failure_text() { return file_error_text(seam::failure()); }
// After open_private_file failed: a folder in the file's place is named as such.
std::string open_failure_text() { return errno == EISDIR ? errno_text(EISDIR) : failure_text(); }

// A folder where the file is to be is named as what it is: Windows says "access denied" there
// (at the open and at the move), POSIX already says "is a directory".
bool is_folder(const std::filesystem::path& p) {
  seam::Entry entry{};
  return !seam::look(p, entry) && entry == seam::Entry::folder;
}

std::optional<std::string> close_checked(int fd) {
  // Delayed write errors (a full disk over a network share, for one) surface only here.
  if (seam::close_file(fd) != 0) return failure_text();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return errno_text(ENOENT);
  // Walk down from the first missing ancestor so that every folder we create is private from the
  // start; a folder that exists is not ours to change, except the leaf.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    seam::Entry entry{};
    if (auto ec = seam::look(p, entry)) return file_error_text(ec);
    if (entry == seam::Entry::other) return errno_text(ENOTDIR);
    if (entry == seam::Entry::folder) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (auto err = seam::make_folder(*it)) return err;
  }
  return seam::restrict_folder(dir);
}

int open_private_file(const std::filesystem::path& file, int flags) {
  const int fd = seam::open_file(file, flags);
  if (fd < 0) {
    const int err = errno;
    errno = err != EISDIR && is_folder(file) ? EISDIR : err;
  }
  return fd;
}

std::optional<std::string> ensure_private_file(const std::filesystem::path& file) {
  const int fd = open_private_file(file, O_WRONLY);
  if (fd < 0) return open_failure_text();
  return close_checked(fd);
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    // Windows writes at most an unsigned int's worth at a time.
    const long put = seam::write_some(fd, p, std::min<std::size_t>(left, std::size_t{1} << 30));
    if (put < 0) {
      if (errno == EINTR) continue;
      return failure_text();
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

std::optional<std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = open_private_file(file, O_WRONLY | O_TRUNC);
  if (fd < 0) return open_failure_text();
  if (auto err = write_all(fd, bytes)) {
    seam::close_file(fd);
    return err;
  }
  return close_checked(fd);
}

std::optional<std::string> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& temp,
                                                std::string_view bytes) {
  const int fd = open_private_file(temp, O_WRONLY | O_TRUNC);
  if (fd < 0) return open_failure_text();
  std::optional<std::string> err = write_all(fd, bytes);
  if (!err && seam::flush(fd) != 0) err = failure_text();
  if (err) {
    seam::close_file(fd);
    seam::remove_file(temp);
    return err;
  }
  if (auto close_err = close_checked(fd)) {
    seam::remove_file(temp);
    return close_err;
  }
  if (const std::error_code move_err = seam::move_over(temp, file)) {
    seam::remove_file(temp);
    if (is_folder(file)) return errno_text(EISDIR);
    return file_error_text(move_err);
  }
  if (const std::error_code sync_err = seam::flush_folder_of(file)) return file_error_text(sync_err);
  return std::nullopt;
}

}  // namespace vq::os
