// The per-user installer under wine (shell/installer/velquist.nsi): a silent install puts the
// program, its loader and the uninstaller in the user's programs folder with a Start-menu entry;
// the updater's hand-over from a running program to a newer signed installer ends the old
// process with 0, replaces the files and starts the program again; the uninstaller removes the
// program and keeps the user's stores. The packages are built around a stand-in program
// (standin_program.cpp) that records its starts.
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
  void offer(const std::string& package) {
    const std::string name = "velquist-0.6.0-setup.exe";
    write_file(updates / name, package);
    const nlohmann::json manifest = {
        {"version", "0.6.0"},
        {"platforms",
         {{"windows-x86_64",
           {{"url", "https://updates.test/" + name},
            {"signature", vq::base64::encode(std::string_view(bytes_of(built(VQ_INSTALLER_NEW_SIG))))}}}}}};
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
  ASSERT_TRUE(eventually([&] { return !fs::exists(programs); }));
  EXPECT_FALSE(fs::exists(start_menu));
  EXPECT_EQ(bytes_of(settings), "{\n  \"theme\": \"dark\"\n}");
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\jp.ordwell.velquist", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
}

}  // namespace
