/*
 * Turns the error number of a failed file operation into a Japanese sentence for display. A number
 * is first mapped to a FileError, by of_errno or on Windows by of_win32, so that both systems
 * share one set of sentences. A number neither table knows gets a general sentence with the
 * system's own message in brackets, so the result still tells what happened.
 */
#include <system_error>

#include "vq/framework/os/private_files.h"

#ifdef _WIN32
#include <windows.h>

#include "os/win32_text.h"
#endif

namespace vq::os {
namespace {

enum class FileError { NoSpace, Quota, Denied, ReadOnly, Missing, NotFolder, IsFolder, TooLarge, NameTooLong, Io, InUse, BadName };

const char* sentence(FileError e) {
  switch (e) {
    case FileError::NoSpace: return "ディスクの空き容量が足りません";
    case FileError::Quota: return "ディスクの使用量の上限に達しました";
    case FileError::Denied: return "アクセスが許可されていません";
    case FileError::ReadOnly: return "読み取り専用の場所には書き込めません";
    case FileError::Missing: return "ファイルまたはフォルダが見つかりません";
    case FileError::NotFolder: return "フォルダではないものがパスの途中にあります";
    case FileError::IsFolder: return "同じ名前のフォルダがあります";
    case FileError::TooLarge: return "ファイルが大きすぎて書き込めません";
    case FileError::NameTooLong: return "ファイル名またはパスが長すぎます";
    case FileError::Io: return "ディスクの読み書きに失敗しました";
    case FileError::InUse: return "ほかのプログラムがファイルを使用中です";
    case FileError::BadName: return "ファイル名またはパスに使えない文字があります";
  }
  // There is no default above, so a compiler can warn about an enumerator without a sentence; this
  // line is for a value outside the enum.
  return "";
}

// Nothing means no sentence of ours fits, and the caller falls back to the system's message.
std::optional<FileError> of_errno(int err) {
  switch (err) {
    case ENOSPC: return FileError::NoSpace;
#ifdef EDQUOT
    case EDQUOT: return FileError::Quota;
#endif
    case EACCES:
    case EPERM: return FileError::Denied;
    case EROFS: return FileError::ReadOnly;
    case ENOENT: return FileError::Missing;
    case ENOTDIR: return FileError::NotFolder;
    case EISDIR: return FileError::IsFolder;
    case EFBIG: return FileError::TooLarge;
    case ENAMETOOLONG: return FileError::NameTooLong;
    case EIO: return FileError::Io;
    default: return std::nullopt;
  }
}

#ifdef _WIN32
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from mingw-w64's headers

std::optional<FileError> of_win32(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileError::NoSpace;
    case kDiskQuotaExceeded: return FileError::Quota;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return FileError::Denied;
    case ERROR_WRITE_PROTECT: return FileError::ReadOnly;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DEV_NOT_EXIST: return FileError::Missing;
    case ERROR_DIRECTORY: return FileError::NotFolder;
    case ERROR_FILENAME_EXCED_RANGE: return FileError::NameTooLong;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE: return FileError::Io;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileError::InUse;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return FileError::BadName;
    default: return std::nullopt;
  }
}
#endif

}  // namespace

// ENOSPC gives the sentence on disk space; EINTR, which the table lacks, gives the general one
// with the C library's text.
std::string file_error_text(int err) {
  if (auto e = of_errno(err)) return sentence(*e);
  return "ファイル操作のエラー (" + std::generic_category().message(err) + ")";
}

// The category decides how the number is read. On Windows, 5 is ERROR_ACCESS_DENIED in the system
// category but EIO as an errno value, so system codes must be taken out before the errno table
// sees them.
std::string file_error_text(const std::error_code& ec) {
#ifdef _WIN32
  if (ec.category() == std::system_category()) {
    const auto code = static_cast<DWORD>(ec.value());
    if (auto e = of_win32(code)) return sentence(*e);
    return "ファイル操作のエラー (" + win32_error_text(code) + ")";
  }
#endif
  // Elsewhere the system's codes are errno values.
  return file_error_text(ec.value());
}

}  // namespace vq::os
