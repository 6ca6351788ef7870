// The private-file writer's system calls on Windows: where the POSIX build sets 0700/0600, each
// folder and file gets an access list of its own that grants the current user alone, with nothing
// inherited from the folders above (a profile folder often grants Administrators and SYSTEM). The
// move over the old file is written through, which stands for POSIX's flush of the folder.
#include "vq/framework/os/private_files.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "os/private_file_seam.h"
#include "os/win32_private_acl.h"

namespace vq::os {
namespace {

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

thread_local std::error_code g_failure;

// Before a C-runtime call: no system error yet.
void clear_system_error() { _doserrno = 0; }

// After one failed: the system's own error that the runtime kept beside its errno, or the errno
// when the runtime refused the call itself.
void note_failure() {
  const unsigned long system_error = _doserrno;
  g_failure = system_error ? std::error_code(static_cast<int>(system_error), std::system_category())
                           : std::error_code(errno, std::generic_category());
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

namespace seam {

std::error_code look(const std::filesystem::path& path, Entry& entry) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    entry = attributes & FILE_ATTRIBUTE_DIRECTORY ? Entry::folder : Entry::other;
    return {};
  }
  const DWORD err = GetLastError();
  if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return {static_cast<int>(err), std::system_category()};
  entry = Entry::missing;
  return {};
}

std::optional<std::string> make_folder(const std::filesystem::path& dir) {
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return win32_text(GetLastError());
  return restrict_to_user(dir, true);
}

std::optional<std::string> restrict_folder(const std::filesystem::path& dir) { return restrict_to_user(dir, true); }

int open_file(const std::filesystem::path& file, int flags) {
  clear_system_error();
  const int fd = ::_wopen(file.c_str(), flags | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    note_failure();
    return -1;
  }
  if (restrict_to_user(file, false)) {
    ::_close(fd);
    errno = EACCES;
    g_failure = std::error_code(ERROR_ACCESS_DENIED, std::system_category());
    return -1;
  }
  return fd;
}

std::error_code failure() { return g_failure; }

long write_some(int fd, const char* data, std::size_t size) {
  clear_system_error();
  const long put = ::_write(fd, data, static_cast<unsigned>(size));
  if (put < 0) note_failure();
  return put;
}

int flush(int fd) {
  clear_system_error();
  const int r = ::_commit(fd);
  if (r != 0) note_failure();
  return r;
}

int close_file(int fd) {
  clear_system_error();
  const int r = ::_close(fd);
  if (r != 0) note_failure();
  return r;
}

void remove_file(const std::filesystem::path& file) { DeleteFileW(file.c_str()); }

std::error_code move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Write-through: the move is on disk when the call returns.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {static_cast<int>(GetLastError()), std::system_category()};
  return {};
}

std::error_code flush_folder_of(const std::filesystem::path&) { return {}; }

}  // namespace seam

}  // namespace vq::os
