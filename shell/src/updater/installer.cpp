#include "updater/installer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "vq/framework/os/private_files.h"

extern char** environ;

namespace vq::updater {
namespace {

std::string errno_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

bool plain_name(std::string_view s) {
  if (s.empty() || s.size() > 128 || s == "." || s == ".." || s.front() == '.' || s.front() == '-') return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

std::string package_file_name(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  return plain_name(last) ? std::string(last) : std::string("velquist-update");
}

std::string ProcessInstaller::launch(std::span<const uint8_t> package, std::string_view file_name) {
  if (auto err = os::ensure_private_dir(folder_)) return "the installer folder could not be created: " + *err;
  // A fresh private folder per install, so no other user can swap the file before it runs.
  std::string templ = (folder_ / "install-XXXXXX").string();
  std::vector<char> dir(templ.begin(), templ.end());
  dir.push_back('\0');
  if (!mkdtemp(dir.data())) return errno_text("the installer folder could not be created", errno);
  std::string path = std::string(dir.data()) + "/" + (plain_name(file_name) ? std::string(file_name) : "velquist-update");

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (fd < 0) return errno_text("the installer could not be written", errno);
  // Owner-only and executable whatever the umask left of the mode.
  if (::fchmod(fd, 0700) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return errno_text("the installer could not be written", err);
  }
  const uint8_t* p = package.data();
  size_t left = package.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return errno_text("the installer could not be written", err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(path.c_str());
    return errno_text("the installer could not be written", err);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  // Its own session: the installer outlives this process, which ends once it has started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // glibc reports a failed exec here, so success means the installer's program really runs.
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::unlink(path.c_str());
    ::rmdir(dir.data());
    return errno_text("the installer could not be started", rc);
  }
  return {};
}

}  // namespace vq::updater
