// The private-file writer's system calls on POSIX: folders 0700, files 0600, whatever the umask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/private_file_seam.h"
#include "vq/framework/os/private_files.h"

namespace vq::os::seam {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code look(const std::filesystem::path& path, Entry& entry) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
  // missing.
  if (::stat(path.c_str(), &st) == 0) {
    entry = S_ISDIR(st.st_mode) ? Entry::folder : Entry::other;
    return {};
  }
  // Only ENOENT means missing; any other error, such as a parent that may not be searched, goes
  // back with entry left untouched.
  if (errno != ENOENT) return last_error();
  entry = Entry::missing;
  return {};
}

std::optional<std::string> make_folder(const std::filesystem::path& dir) {
  // EEXIST passes because another process may make the folder between the caller's look and this
  // call.
  if (::mkdir(dir.c_str(), kPrivateDirMode) != 0 && errno != EEXIST) return file_error_text(errno);
  return std::nullopt;
}

std::optional<std::string> restrict_folder(const std::filesystem::path& dir) {
  // mkdir's mode passes through the umask; chmod does not.
  if (::chmod(dir.c_str(), kPrivateDirMode) != 0) return file_error_text(errno);
  return std::nullopt;
}

int open_file(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return -1;
  struct stat st {};
  // The mode given to open applies only to a file it creates, and the umask cuts it. A file
  // already there at 0644 is brought to 0600 here, before the caller can write to the descriptor.
  if (::fstat(fd, &st) != 0 || ((st.st_mode & 07777) != kPrivateFileMode && ::fchmod(fd, kPrivateFileMode) != 0)) {
    // close may overwrite errno, which the caller reads after the -1.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::error_code failure() { return last_error(); }

long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

int flush(int fd) { return ::fsync(fd); }

int close_file(int fd) { return ::close(fd); }

void remove_file(const std::filesystem::path& file) { ::unlink(file.c_str()); }

std::error_code move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

std::error_code flush_folder_of(const std::filesystem::path& file) {
  // A bare file name has an empty parent path, which open would refuse, so the current folder is
  // used.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return last_error();
  const bool synced = ::fsync(dir_fd) == 0;
  // The error is taken before close can change errno.
  const std::error_code err = synced ? std::error_code() : last_error();
  ::close(dir_fd);
  return err;
}

}  // namespace vq::os::seam
