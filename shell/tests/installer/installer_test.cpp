// The per-user installer under wine (shell/installer/velquist.nsi): a silent install puts the
// program, its loader and the uninstaller in the user's programs folder with a Start-menu entry;
// the updater's hand-over from a running program to a newer signed installer ends the old
// process with 0, replaces the files and starts the program again; the uninstaller removes the
// program and keeps the user's stores. The packages are built around a stand-in program
// (standin_program.cpp) that records its starts, and one around the real program, which stops at
// the missing WebView2 runtime.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vq/framework/base64.h"

namespace {

namespace fs = std::filesystem;

// The build's files, named by their paths on the build machine (wine's Z: drive).
fs::path built(const char* unix_path) { return fs::u8path(std::string("Z:") + unix_path); }

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)) && path) folder = path;
  CoTaskMemFree(path);
  return folder;
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compared whole, without printing a program's bytes when they differ.
bool same_file(const fs::path& a, const fs::path& b) { return fs::exists(a) && bytes_of(a) == bytes_of(b); }

void write_file(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a command line to its end; answers the exit code, or -1 when it could not be started.
long run(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

std::wstring quoted(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

// A process and every process it starts, in one job whose messages tell each start and end.
class WatchedRun {
 public:
  explicit WatchedRun(std::wstring command) {
    job_ = CreateJobObjectW(nullptr, nullptr);
    port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job_, port_};
    started_ = job_ && port_ &&
               SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &link, sizeof link);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = started_ && CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                          nullptr, &startup, &first_);
    started_ = started_ && AssignProcessToJobObject(job_, first_.hProcess);
    if (started_) ResumeThread(first_.hThread);
  }
  ~WatchedRun() {
    if (first_.hThread) CloseHandle(first_.hThread);
    if (first_.hProcess) CloseHandle(first_.hProcess);
    if (port_) CloseHandle(port_);
    if (job_) CloseHandle(job_);
  }
  bool started() const { return started_; }
  DWORD first_exit_code() {
    WaitForSingleObject(first_.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(first_.hProcess, &code);
    return code;
  }
  // The next process of the job started from `image`, other than the first; null when none
  // starts within the bound or the job has no process left.
  HANDLE next_started_from(const fs::path& image) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED data = nullptr;
    while (GetQueuedCompletionStatus(port_, &message, &key, &data, 180000)) {
      if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return nullptr;
      if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
      const DWORD pid = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
      if (pid == first_.dwProcessId) continue;
      HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
      if (!process) continue;
      // A process just made may not tell its image yet (wine): asked again until it does or ends.
      wchar_t path[MAX_PATH];
      DWORD size = MAX_PATH;
      BOOL known = FALSE;
      for (int i = 0; i < 500 && !known; ++i) {
        size = MAX_PATH;
        known = QueryFullProcessImageNameW(process, 0, path, &size);
        if (!known && WaitForSingleObject(process, 10) == WAIT_OBJECT_0) break;
      }
      if (known && fs::equivalent(fs::path(path), image)) return process;
      CloseHandle(process);
    }
    return nullptr;
  }

 private:
  HANDLE job_ = nullptr;
  HANDLE port_ = nullptr;
  PROCESS_INFORMATION first_{};
  bool started_ = false;
};

// A program's standard error stream, read to its end, and its exit code.
std::pair<DWORD, std::string> run_reading_errors(const fs::path& program) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return {0, "no pipe"};
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::wstring command = quoted(program);
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      program.parent_path().c_str(), &startup, &process);
  CloseHandle(write_end);
  std::string err;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) err.append(buffer, got);
  }
  CloseHandle(read_end);
  if (!started) return {0, "not started"};
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {code, err};
}

// The fatal stop's status (the system's fast-fail) and its line for a failed start.
constexpr DWORD kFastFail = 0xC0000409;
constexpr char kStartFailed[] = "アプリの起動に失敗しました: no WebView2 runtime is installed";

// Waits until `done` holds; false when it still does not after a bound no working run comes near.
template <class Done>
bool eventually(Done done) {
  for (int i = 0; i < 1800; ++i) {
    if (done()) return true;
    Sleep(100);
  }
  return done();
}

struct Installer : ::testing::Test {
  const fs::path programs = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Velquist";
  const fs::path start_menu = known_folder(FOLDERID_Programs) / L"Velquist.lnk";
  const fs::path settings = known_folder(FOLDERID_RoamingAppData) / L"jp.ordwell.velquist" / L"settings.json";
  const fs::path work = fs::temp_directory_path() / ("vq-installer-test-" + std::to_string(GetCurrentProcessId()));
  const fs::path record = work / "record.txt";

  void SetUp() override {
    ASSERT_FALSE(programs.empty());
    remove_installation();
    // Wine reuses process ids: a folder of an earlier run may carry this one's name.
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::create_directories(work);
    SetEnvironmentVariableW(L"VQ_STANDIN_RECORD", record.c_str());
    SetEnvironmentVariableW(L"VQ_STANDIN_UPDATES", nullptr);
  }
  void TearDown() override {
    remove_installation();
    std::error_code ignored;
    fs::remove_all(work, ignored);
    fs::remove(settings, ignored);
  }
  void remove_installation() {
    std::error_code ignored;
    fs::remove_all(programs, ignored);
    fs::remove(start_menu, ignored);
  }

  void install_old() {
    ASSERT_EQ(run(quoted(built(VQ_INSTALLER_OLD)) + L" /S"), 0);
    ASSERT_TRUE(fs::is_regular_file(programs / L"velquist.exe"));
  }
  std::string recorded() const { return bytes_of(record); }

  // The update host the stand-in reads: a manifest offering `package` as 0.6.0 with the newer
  // installer's signature (the test key's).
  // A folder per test: the installer handed over in one test may still be closing in the next.
  const fs::path updates = work / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  void offer(const std::string& package, const fs::path& signature = built(VQ_INSTALLER_NEW_SIG)) {
    const std::string name = "velquist-0.6.0-setup.exe";
    write_file(updates / name, package);
    const nlohmann::json manifest = {
        {"version", "0.6.0"},
        {"platforms",
         {{"windows-x86_64",
           {{"url", "https://updates.test/" + name},
            {"signature", vq::base64::encode(std::string_view(bytes_of(signature)))}}}}}};
    write_file(updates / "latest.json", manifest.dump());
    SetEnvironmentVariableW(L"VQ_STANDIN_UPDATES", updates.c_str());
  }
};

TEST_F(Installer, ASilentInstallPutsTheProgramItsLoaderAndTheUninstallerInTheUsersProgramsFolder) {
  install_old();
  EXPECT_TRUE(same_file(programs / L"velquist.exe", built(VQ_STANDIN_OLD))) << "VQ_STANDIN_OLD";
  EXPECT_TRUE(same_file(programs / L"WebView2Loader.dll", built(VQ_LOADER_OLD))) << "VQ_LOADER_OLD";
  EXPECT_TRUE(fs::is_regular_file(programs / L"uninstall.exe"));
  EXPECT_TRUE(fs::is_regular_file(start_menu));
  // A silent install starts nothing.
  EXPECT_EQ(recorded(), "");

  // The entry in the list of installed programs is the user's own.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\jp.ordwell.velquist", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  wchar_t value[1024];
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::wstring(value), L"0.5.1");
}

TEST_F(Installer, TheHandOverEndsTheOldProgramReplacesItsFilesAndStartsTheNewOne) {
  install_old();
  offer(bytes_of(built(VQ_INSTALLER_NEW)));

  EXPECT_EQ(run(quoted(programs / L"velquist.exe")), 0);
  ASSERT_TRUE(eventually([&] { return recorded().find("start 0.6.0") != std::string::npos; })) << recorded();
  const std::u8string path = (programs / L"velquist.exe").u8string();
  const std::string installed(path.begin(), path.end());
  // The old program ended with its files untouched; only then were they replaced, and the new
  // program, started by the installer from the same place, finds nothing newer to install.
  ASSERT_TRUE(eventually([&] { return recorded().find("nothing newer") != std::string::npos; })) << recorded();
  EXPECT_EQ(recorded(), "start 0.5.1 " + installed + "\nhanded over\nexit 0 own files\nstart 0.6.0 " + installed +
                            "\nnothing newer\n");
  EXPECT_TRUE(same_file(programs / L"velquist.exe", built(VQ_STANDIN_NEW))) << "VQ_STANDIN_NEW";
  EXPECT_TRUE(same_file(programs / L"WebView2Loader.dll", built(VQ_LOADER_NEW))) << "VQ_LOADER_NEW";
}

TEST_F(Installer, TheHandOverToTheRealProgramStartsItAndItStopsAtTheMissingRuntime) {
  install_old();
  offer(bytes_of(built(VQ_INSTALLER_REAL)), built(VQ_INSTALLER_REAL_SIG));
  const fs::path installed = programs / L"velquist.exe";
  WatchedRun run(quoted(installed));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.first_exit_code(), 0u);
  // The installer starts the program it put in place, which ends as a start without a WebView2
  // runtime does (wine has none). The installer gives a windowed program no standard error
  // stream, so the line is read from the installed program started once more below.
  HANDLE restarted = run.next_started_from(installed);
  ASSERT_NE(restarted, nullptr) << recorded();
  WaitForSingleObject(restarted, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(restarted, &code);
  CloseHandle(restarted);
  EXPECT_EQ(code, kFastFail);
  EXPECT_TRUE(same_file(installed, built(VQ_PROGRAM))) << "VQ_PROGRAM";
  EXPECT_TRUE(same_file(programs / L"WebView2Loader.dll", built(VQ_PROGRAM_LOADER))) << "VQ_PROGRAM_LOADER";

  const auto [again, errors] = run_reading_errors(installed);
  EXPECT_EQ(again, kFastFail);
  EXPECT_NE(errors.find(kStartFailed), std::string::npos) << errors;
}

TEST_F(Installer, APackageWhoseSignatureDoesNotMatchIsNotHandedOver) {
  install_old();
  std::string package = bytes_of(built(VQ_INSTALLER_NEW));
  package[package.size() / 2] ^= 1;
  offer(package);

  EXPECT_EQ(run(quoted(programs / L"velquist.exe")), 1);
  EXPECT_NE(recorded().find("failed インストールに失敗しました: the signature does not match the package"),
            std::string::npos)
      << recorded();
  EXPECT_FALSE(fs::exists(updates / "handed-over"));
  EXPECT_TRUE(same_file(programs / L"velquist.exe", built(VQ_STANDIN_OLD))) << "VQ_STANDIN_OLD";
}

TEST_F(Installer, TheUninstallerRemovesTheProgramAndKeepsTheUsersStores) {
  install_old();
  write_file(settings, "{\n  \"theme\": \"dark\"\n}");
  // The uninstaller runs from a copy of itself in the temporary folder, so that it can remove
  // its own file: the one started here ends at once, and the copy does the work.
  ASSERT_EQ(run(quoted(programs / L"uninstall.exe") + L" /S"), 0);
  // The copy removes the folder, then the shortcut, then the registration: the last is waited
  // for (with the folder alone, the shortcut was at times still there when looked at).
  const auto registered = [] {
    HKEY key = nullptr;
    const bool open = RegOpenKeyExW(HKEY_CURRENT_USER,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\jp.ordwell.velquist",
                                    0, KEY_READ, &key) == ERROR_SUCCESS;
    if (open) RegCloseKey(key);
    return open;
  };
  ASSERT_TRUE(eventually([&] { return !fs::exists(programs) && !registered(); }));
  EXPECT_FALSE(fs::exists(start_menu));
  EXPECT_EQ(bytes_of(settings), "{\n  \"theme\": \"dark\"\n}");
}

}  // namespace
