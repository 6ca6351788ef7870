// The real velquist.exe started on a machine without the WebView2 runtime (wine has none), and
// once more without the loader beside it: the start fails with the fixed line and its cause on
// the standard error stream, the status of a fast-fail, and no window of the process is left.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Started {
  DWORD exit_code = 0;
  std::string err;
  int windows_left = 0;
};

BOOL CALLBACK count_windows_of(HWND window, LPARAM data) {
  auto* found = reinterpret_cast<std::pair<DWORD, int>*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == found->first) ++found->second;
  return TRUE;
}

Started start(const fs::path& program) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  HANDLE read_end = nullptr, write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &sa, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + program.wstring() + L"\"";
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      program.parent_path().c_str(), &si, &pi);
  CloseHandle(write_end);
  Started run;
  EXPECT_TRUE(started) << GetLastError();
  if (!started) {
    CloseHandle(read_end);
    return run;
  }
  // Read until the program's end closes the pipe, then its status.
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.err.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(pi.hProcess, INFINITE);
  GetExitCodeProcess(pi.hProcess, &run.exit_code);
  std::pair<DWORD, int> found{pi.dwProcessId, 0};
  EnumWindows(&count_windows_of, reinterpret_cast<LPARAM>(&found));
  run.windows_left = found.second;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

constexpr DWORD kFastFail = 0xC0000409;
constexpr char kStartFailed[] = "[fatal] thread 'main' at run: アプリの起動に失敗しました: ";

fs::path program() { return fs::path(VQ_PROGRAM_PATH); }

TEST(ProgramStart, WithoutAWebView2RuntimeEndsWithTheStartFailureLine) {
  ASSERT_TRUE(fs::exists(program().parent_path() / "WebView2Loader.dll")) << "the build copies the loader beside it";
  Started run = start(program());
  EXPECT_EQ(run.exit_code, kFastFail);
  EXPECT_NE(run.err.find(std::string(kStartFailed) + "no WebView2 runtime is installed"), std::string::npos) << run.err;
  EXPECT_EQ(run.windows_left, 0);
}

TEST(ProgramStart, WithoutTheLoaderBesideItEndsWithTheStartFailureLine) {
  // The program alone in a folder of its own: no WebView2Loader.dll to load.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path dir = fs::path(temp) / ("vq-no-loader-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(dir);
  const fs::path alone = dir / "velquist.exe";
  fs::copy_file(program(), alone, fs::copy_options::overwrite_existing);
  Started run = start(alone);
  std::error_code ec;
  fs::remove_all(dir, ec);
  EXPECT_EQ(run.exit_code, kFastFail);
  EXPECT_NE(run.err.find(std::string(kStartFailed) + "LoadLibrary "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("WebView2Loader.dll"), std::string::npos) << run.err;
  EXPECT_EQ(run.windows_left, 0);
}

}  // namespace
