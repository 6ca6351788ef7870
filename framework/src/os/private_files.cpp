#include "vq/framework/os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace vq::os {
namespace {

std::string errno_text(int err) { return file_error_text(err); }

std::optional<std::string> close_checked(int fd) {
  // Delayed write errors (a full disk over NFS, for one) surface only here.
  if (::close(fd) != 0) return errno_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return errno_text(ENOENT);
  // Walk down from the first missing ancestor so every folder we create starts as 0700; a
  // folder that exists is not ours to change, except the leaf.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return errno_text(ENOTDIR);
      break;
    }
    if (errno != ENOENT) return errno_text(errno);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return errno_text(errno);
  }
  // mkdir's mode passes through the umask; chmod does not.
  if (::chmod(dir.c_str(), kPrivateDirMode) != 0) return errno_text(errno);
  return std::nullopt;
}

int open_private_file(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || ((st.st_mode & 07777) != kPrivateFileMode && ::fchmod(fd, kPrivateFileMode) != 0)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno_text(errno);
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

std::optional<std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = open_private_file(file, O_WRONLY | O_TRUNC);
  if (fd < 0) return errno_text(errno);
  if (auto err = write_all(fd, bytes)) {
    ::close(fd);
    return err;
  }
  return close_checked(fd);
}

std::optional<std::string> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& temp,
                                                std::string_view bytes) {
  const int fd = open_private_file(temp, O_WRONLY | O_TRUNC);
  if (fd < 0) return errno_text(errno);
  std::optional<std::string> err = write_all(fd, bytes);
  if (!err && ::fsync(fd) != 0) err = errno_text(errno);
  if (err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return err;
  }
  if (auto close_err = close_checked(fd)) {
    ::unlink(temp.c_str());
    return close_err;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int rename_err = errno;
    ::unlink(temp.c_str());
    return errno_text(rename_err);
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return errno_text(errno);
  const bool synced = ::fsync(dir_fd) == 0;
  const int sync_err = errno;
  ::close(dir_fd);
  if (!synced) return errno_text(sync_err);
  return std::nullopt;
}

}  // namespace vq::os
