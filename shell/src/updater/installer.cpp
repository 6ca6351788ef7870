#include "updater/installer.h"

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vq/framework/os/child_environment.h"
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vq/framework/os/private_files.h"
#include "vq/framework/os/system_text.h"
#include "vq/framework/os/utf8_path.h"

namespace vq::updater {

#ifndef _WIN32
// A full disk (or quota) is the doctor's to mend: said in Japanese, the system's words logged.
std::string write_failure_cause(const char* what, int err) {
  std::string text = std::string(what) + ": " + std::strerror(err);
  if (err != ENOSPC && err != EDQUOT) return text;
  std::fprintf(stderr, "[updater] %s\n", text.c_str());
  return kNoDiskSpace;
}
#endif

namespace {

#ifndef _WIN32
std::string errno_text(const char* what, int err) { return write_failure_cause(what, err); }
#endif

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

#ifdef _WIN32
// Windows: the package (an installer program) goes to a fresh private folder of its own and is
// started as a process of its own, with no handle of ours and no console, so that it outlives
// this process, which ends once it runs.
std::string ProcessInstaller::launch(std::span<const uint8_t> package, std::string_view file_name) {
  if (auto err = os::ensure_private_dir(folder_)) return "the installer folder could not be created: " + *err;
  std::filesystem::path dir;
  std::random_device random;
  for (int attempt = 0; attempt < 16 && dir.empty(); ++attempt) {
    const std::filesystem::path candidate = folder_ / ("install-" + std::to_string(random()));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) dir = candidate;
    else if (GetLastError() != ERROR_ALREADY_EXISTS)
      return "the installer folder could not be created: " +
             os::file_error_text(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  if (dir.empty()) return "the installer folder could not be created: " + os::file_error_text(EEXIST);
  if (auto err = os::ensure_private_dir(dir)) return "the installer folder could not be created: " + *err;
  const std::filesystem::path path =
      dir / (plain_name(file_name) ? std::string(file_name) : std::string("velquist-update.exe"));
  if (auto err = os::write_private_file(
          path, std::string_view(reinterpret_cast<const char*>(package.data()), package.size()))) {
    return "the installer could not be written: " + *err;
  }
  // The package is our installer (shell/installer/velquist.nsi), told which process to wait for
  // before it replaces the files and starts the program again. The program's own path comes
  // first, quoted (a plain name has no quote in it).
  std::wstring command = L"\"" + path.wstring() + L"\" /HANDOVER=" + std::to_wstring(GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      dir.c_str(), &startup, &process)) {
    const DWORD err = GetLastError();
    DeleteFileW(path.c_str());
    RemoveDirectoryW(dir.c_str());
    // The system's sentence names the program it could not start: the package's file name.
    return "the installer could not be started: " + os::win32_error_text(err, os::utf8_from_path(path.filename()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}
#else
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
  os::ChildEnvironment env = os::child_environment();
  // glibc reports a failed exec here, so success means the installer's program really runs.
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, env.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::unlink(path.c_str());
    ::rmdir(dir.data());
    return errno_text("the installer could not be started", rc);
  }
  return {};
}

#endif

}  // namespace vq::updater
