// What the Win32 seams say when the system refuses: the system's own sentence in the user's
// language as UTF-8, and for files and folders the program's Japanese sentences, the same as on
// the POSIX side. The UnderAJapaneseLocale* tests run in a process of their own under a Japanese locale.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "os/win32_raw_keys.h"
#include "os/win32_screen.h"
#include "os/win32_text.h"
#include "vq/framework/os/browser.h"
#include "vq/framework/os/private_files.h"

namespace vq::os {
namespace {

namespace fs = std::filesystem;

// Wraps a Windows code the way the standard library reports a failed file call, so the tests go
// through the overload that takes an error_code and not the one for errno values.
std::string file_text(DWORD code) { return file_error_text(std::error_code(static_cast<int>(code), std::system_category())); }

bool valid_utf8(const std::string& s) {
  // With MB_ERR_INVALID_CHARS the conversion returns 0 at the first bad byte. It also returns 0
  // for a length of zero, so the empty string is answered beforehand.
  return s.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0) > 0;
}

TEST(Win32SystemText, IsTheSystemsWideSentenceInUtf8WithoutItsLineBreak) {
  for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_HOTKEY_ALREADY_REGISTERED, ERROR_NOT_ENOUGH_MEMORY}) {
    wchar_t buffer[512] = {};
    // Fetches the same sentence directly in wide characters as the reference. Its closing line
    // break is cut below, because win32_error_text promises a text without one.
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, 512,
                             nullptr),
              0u);
    std::wstring wide = buffer;
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    const std::string text = win32_error_text(code);
    EXPECT_TRUE(valid_utf8(text)) << code;
    EXPECT_EQ(wide_from_utf8(text), wide) << code;
  }
  // The system has no sentence for this code, so the text falls back to the number, written in
  // decimal: 0x2badbeef is 732806895.
  EXPECT_EQ(win32_error_text(0x2badbeef), "Windows エラー 732806895");
}

TEST(Win32SystemText, UnderAJapaneseLocaleIsJapanese) {
  // Code page 932 is the Japanese one. Stopping here gives a clear reason when the locale is
  // missing, instead of a row of mismatched sentences.
  ASSERT_EQ(GetACP(), 932u) << "this test runs under a Japanese locale (LANG=ja_JP.UTF-8)";
  EXPECT_EQ(win32_error_text(ERROR_ACCESS_DENIED), "アクセスが拒否されました。");
  // A seam's report: the refused keyboard hook.
  auto source = make_win32_raw_key_source([](HOOKPROC) -> HHOOK {
    // Stands in for a refused SetWindowsHookExW: the last error is set before the null return,
    // because open() builds its message from it.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  });
  EXPECT_EQ(source->open(), "SetWindowsHookExW: アクセスが拒否されました。");
  // An unnamed file error keeps the system's Japanese words.
  EXPECT_EQ(file_text(ERROR_NOT_SUPPORTED).rfind("ファイル操作のエラー (", 0), 0u);
  EXPECT_TRUE(valid_utf8(file_text(ERROR_NOT_SUPPORTED)));
}

TEST(Win32FileErrorText, TheSystemsCodesNameTheSentencesOfTheErrnoValues) {
  struct Case {
    DWORD code;
    int err;  // the POSIX side's error of the same kind
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},         {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},  {ERROR_NETWORK_ACCESS_DENIED, EACCES}, {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_WRITE_PROTECT, EROFS},        {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG}, {ERROR_CRC, EIO},
  };
  for (const Case& c : cases) {
    // The Windows code and the errno value must give the same sentence, so a full disk reads alike
    // on both systems. Several codes may share one: file, path and network path not found all give
    // the ENOENT text.
    EXPECT_EQ(file_text(c.code), file_error_text(c.err)) << c.code;
    // The same errno value wrapped in the generic category must not be taken for a Windows code of
    // the same number.
    EXPECT_EQ(file_error_text(std::error_code(c.err, std::generic_category())), file_error_text(c.err)) << c.err;
  }
  EXPECT_EQ(file_text(ERROR_INVALID_NAME), "ファイル名またはパスに使えない文字があります");
  EXPECT_EQ(file_text(ERROR_SHARING_VIOLATION), "ほかのプログラムがファイルを使用中です");
  EXPECT_EQ(file_text(1295 /* ERROR_DISK_QUOTA_EXCEEDED */), "ディスクの使用量の上限に達しました");
  // A code without a sentence of its own gets the general one, with the system's words in brackets
  // so that the cause is not lost.
  EXPECT_EQ(file_text(ERROR_NOT_SUPPORTED), "ファイル操作のエラー (" + win32_error_text(ERROR_NOT_SUPPORTED) + ")");
}

// Gives an empty folder that already exists, under a parent named after the process id. The tests
// remove that parent at the end, so nothing of the run stays in the temporary folder.
fs::path scratch(const char* name) {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  fs::path dir = fs::path(base) / ("vq-texts-" + std::to_string(GetCurrentProcessId())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Win32FileErrorText, ThePrivateFilesSayWhatWentWrongInJapanese) {
  const fs::path dir = scratch("private");
  {
    // The unnamed stream closes at the end of the statement, so the file is complete and no longer
    // open when the cases below run into it.
    std::ofstream(dir / "in-the-way") << "x";
  }
  fs::create_directories(dir / "a-folder");
  // The calls run while this table is being filled, so the file and the folder they stumble over
  // have to exist before it. The loop afterwards just compares the results.
  struct Case {
    std::optional<std::string> error;
    const char* text;
  } cases[] = {
      {ensure_private_dir(dir / "bad<name" / "data"), "ファイル名またはパスに使えない文字があります"},
      {ensure_private_dir(dir / "in-the-way" / "data"), "フォルダではないものがパスの途中にあります"},
      {replace_private_file(dir / "a-folder", dir / "x.tmp", "text"), "同じ名前のフォルダがあります"},
      {write_private_file(dir / "missing" / "x.json", "text"), "ファイルまたはフォルダが見つかりません"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.value_or("(no error)"), c.text);
  fs::remove_all(dir.parent_path());
}

// A file written through the C runtime is told by the system's own error, not by the runtime's
// errno, which has fewer kinds.
TEST(Win32FileErrorText, AFileWrittenThroughTheRuntimeSaysTheSystemsReason) {
  const fs::path dir = scratch("runtime");
  const fs::path held = dir / "held.json";
  {
    std::ofstream(held) << "{}";
  }
  // Open elsewhere with no sharing, as an editor holding the file.
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Case {
    std::optional<std::string> error;
    const char* text;
  } cases[] = {
      {write_private_file(dir / "bad<name.json", "text"), "ファイル名またはパスに使えない文字があります"},
      {write_private_file(held, "text"), "ほかのプログラムがファイルを使用中です"},
      {replace_private_file(dir / "x.json", dir / "bad|temp", "text"), "ファイル名またはパスに使えない文字があります"},
  };
  // Closed after the table has made its calls and before remove_all, which could not delete the
  // file while it is held without sharing.
  CloseHandle(holder);
  for (const Case& c : cases) EXPECT_EQ(c.error.value_or("(no error)"), c.text);
  fs::remove_all(dir.parent_path());
}

// The system's sentences that name what they are about ("%1 …") name the insert given, or
// leave the place out.
TEST(Win32SystemText, TheSystemsInsertIsFilled) {
  wchar_t raw[512] = {};
  // Ignoring inserts leaves the "%1" in the raw sentence, which proves that this code has a place
  // to fill; without one the checks below would show nothing.
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_BAD_EXE_FORMAT, 0,
                           raw, 512, nullptr),
            0u);
  ASSERT_NE(std::wstring(raw).find(L"%1"), std::wstring::npos) << "the system's sentence has an insert";
  const std::string named = win32_error_text(ERROR_BAD_EXE_FORMAT, "velquist-setup.exe");
  EXPECT_NE(named.find("velquist-setup.exe"), std::string::npos) << named;
  EXPECT_EQ(named.find('%'), std::string::npos) << named;
  const std::string plain = win32_error_text(ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(plain.find('%'), std::string::npos) << plain;
  EXPECT_FALSE(plain.empty());
  // With no name given, the place is dropped together with the blank next to it, so a sentence
  // that starts with the insert does not start with a space.
  EXPECT_NE(plain.front(), ' ');
}

TEST(Win32Screen, EachRefusedAllocationIsReportedUnderItsOwnName) {
  // Each object replaces a single call with one that fails, so the grab gets as far as that step
  // and the error must carry the name of that very call.
  GdiAllocations no_dc, no_bitmap;
  no_dc.create_compatible_dc = [](HDC) -> HDC {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  };
  no_bitmap.create_compatible_bitmap = [](HDC, int, int) -> HBITMAP {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  };
  const std::string cause = win32_error_text(ERROR_NOT_ENOUGH_MEMORY);
  struct Case {
    const GdiAllocations& gdi;
    std::string error;
  } cases[] = {{no_dc, "CreateCompatibleDC: " + cause}, {no_bitmap, "CreateCompatibleBitmap: " + cause}};
  for (const Case& c : cases) {
    std::string error;
    // A failed allocation must give an empty image as well as the error, the same two signs as for
    // an empty rectangle.
    EXPECT_TRUE(grab_screen_with(c.gdi, 0, 0, 8, 8, error).pixels.empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST(Win32Browser, TheSchemeInAnyCaseAndNoQuoteOrBlankInTheAddress) {
  for (const char* address : {"https://example.jp/", "HTTPS://EXAMPLE.JP/a?q=1", "Http://127.0.0.1:8080/"})
    EXPECT_TRUE(is_openable_web_address(address)) << address;
  // A quote could end the address early on a command line and turn the rest into further
  // arguments. Blanks and tabs split it in the same way, and the last case lacks the two slashes
  // after the scheme.
  for (const char* address : {"https://example.jp/\" --new-window file:///C:/x.bat", "https://\"example.jp\"/",
                              "https://example.jp/a b", "https://example.jp/\t", "HTTPS:example.jp"}) {
    EXPECT_FALSE(is_openable_web_address(address)) << address;
    // Opening must follow the same rule as the check above, so a refused address does not get as
    // far as the shell.
    EXPECT_EQ(open_in_default_browser(address), "not a web address") << address;
  }
}

}  // namespace
}  // namespace vq::os
