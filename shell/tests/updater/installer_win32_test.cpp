// The installer hand-over on Windows (under wine here): the package written to a private folder
// of its own and started as a process of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/installer.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Win32Installer : ::testing::Test {
  fs::path folder = fs::temp_directory_path() / ("vq-installer-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::remove_all(folder); }
  // A started program may still hold its file: what is left goes with the temporary folder.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::vector<fs::path> written() const {
    std::vector<fs::path> files;
    if (fs::exists(folder))
      for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.push_back(e.path());
    return files;
  }
};

TEST_F(Win32Installer, AProgramIsWrittenToAFolderOfItsOwnAndStarted) {
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::vector<uint8_t> program = bytes_of(fs::path(system) / L"hostname.exe");
  ASSERT_FALSE(program.empty());
  vq::updater::ProcessInstaller installer(folder);
  ASSERT_EQ(installer.launch(program, "velquist-0.6.0-setup.exe"), "");
  const auto files = written();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "velquist-0.6.0-setup.exe");
  EXPECT_EQ(files[0].parent_path().parent_path(), folder);
  EXPECT_EQ(files[0].parent_path().filename().string().rfind("install-", 0), 0u);
  EXPECT_EQ(bytes_of(files[0]), program);
}

TEST_F(Win32Installer, APackageThatIsNoProgramIsRefusedAndLeavesNothing) {
  const std::string text = "not a program";
  vq::updater::ProcessInstaller installer(folder);
  const std::string error = installer.launch(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                             "velquist-update.exe");
  EXPECT_EQ(error.rfind("the installer could not be started: ", 0), 0u) << error;
  // The system's sentence about "%1" names the package.
  EXPECT_EQ(error.find('%'), std::string::npos) << error;
  EXPECT_NE(error.find("velquist-update.exe"), std::string::npos) << error;
  EXPECT_TRUE(written().empty());
}

}  // namespace
