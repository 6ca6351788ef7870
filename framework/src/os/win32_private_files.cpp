// Private files and folders on Windows: where the POSIX build sets 0700/0600, each folder and
// file gets an access list of its own that grants the current user alone, with nothing inherited
// from the folders above (a profile folder often grants Administrators and SYSTEM). The
// replace-by-rename durability is the same: a written and flushed temporary file moved over the
// old one with write-through.
#include "vq/framework/os/private_files.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "os/win32_private_acl.h"

namespace vq::os {
namespace {

std::string errno_text(int err) { return file_error_text(err); }
// The system's codes name the same sentences as errno values (file_error_text).
std::string win32_text(DWORD err) { return file_error_text(std::error_code(static_cast<int>(err), std::system_category())); }

// Nothing inherited from the folders above (PROTECTED): only the list of private_access_list.
std::optional<std::string> restrict_to_user(const std::filesystem::path& path, bool folder) {
  std::vector<unsigned char> acl;
  if (auto err = private_access_list(folder, acl)) return err;
  std::wstring name = path.wstring();
  const DWORD err = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, reinterpret_cast<PACL>(acl.data()), nullptr);
  if (err != ERROR_SUCCESS) return win32_text(err);
  return std::nullopt;
}

std::optional<std::string> close_checked(int fd) {
  if (::_close(fd) != 0) return errno_text(errno);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> current_user_sid(std::vector<unsigned char>& sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return win32_text(GetLastError());
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  const DWORD err = GetLastError();
  CloseHandle(token);
  if (!ok) return win32_text(err);
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  sid.assign(static_cast<unsigned char*>(user), static_cast<unsigned char*>(user) + GetLengthSid(user));
  return std::nullopt;
}

std::optional<std::string> private_access_list(bool folder, std::vector<unsigned char>& acl) {
  std::vector<unsigned char> user_sid;
  if (auto err = current_user_sid(user_sid)) return err;
  EXPLICIT_ACCESS_W ace{};
  ace.grfAccessPermissions = GENERIC_ALL;
  ace.grfAccessMode = SET_ACCESS;
  ace.grfInheritance = folder ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  ace.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ace.Trustee.TrusteeType = TRUSTEE_IS_USER;
  ace.Trustee.ptstrName = reinterpret_cast<LPWSTR>(user_sid.data());
  PACL made = nullptr;
  if (DWORD err = SetEntriesInAclW(1, &ace, nullptr, &made); err != ERROR_SUCCESS) return win32_text(err);
  const auto* bytes = reinterpret_cast<const unsigned char*>(made);
  acl.assign(bytes, bytes + made->AclSize);
  LocalFree(made);
  return std::nullopt;
}

std::optional<std::string> ensure_private_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return errno_text(ENOENT);
  // Walk down from the first missing ancestor: every folder we create is restricted; a folder
  // that exists is not ours to change, except the leaf.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return errno_text(ENOTDIR);
      break;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return win32_text(err);
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(it->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return win32_text(GetLastError());
    }
    if (auto err = restrict_to_user(*it, true)) return err;
  }
  return restrict_to_user(dir, true);
}

int open_private_file(const std::filesystem::path& file, int flags) {
  const int fd = ::_wopen(file.c_str(), flags | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    // The runtime says "access denied" for a folder of that name; POSIX says what it is.
    const int err = errno;
    const DWORD attributes = GetFileAttributesW(file.c_str());
    errno = err == EACCES && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : err;
    return -1;
  }
  if (restrict_to_user(file, false)) {
    ::_close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    const int put = ::_write(fd, p, chunk);
    if (put < 0) return errno_text(errno);
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  return std::nullopt;
}

std::optional<std::string> write_private_file(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = open_private_file(file, _O_WRONLY | _O_TRUNC);
  if (fd < 0) return errno_text(errno);
  if (auto err = write_all(fd, bytes)) {
    ::_close(fd);
    return err;
  }
  return close_checked(fd);
}

std::optional<std::string> replace_private_file(const std::filesystem::path& file, const std::filesystem::path& temp,
                                                std::string_view bytes) {
  const int fd = open_private_file(temp, _O_WRONLY | _O_TRUNC);
  if (fd < 0) return errno_text(errno);
  std::optional<std::string> err = write_all(fd, bytes);
  if (!err && ::_commit(fd) != 0) err = errno_text(errno);
  if (err) {
    ::_close(fd);
    DeleteFileW(temp.c_str());
    return err;
  }
  if (auto close_err = close_checked(fd)) {
    DeleteFileW(temp.c_str());
    return close_err;
  }
  // Write-through: the move is on disk when the call returns (the folder flush of POSIX).
  if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD move_err = GetLastError();
    DeleteFileW(temp.c_str());
    // As at the open: a folder in the file's place is named as such, not "access denied".
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (move_err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return errno_text(EISDIR);
    return win32_text(move_err);
  }
  return std::nullopt;
}

}  // namespace vq::os
