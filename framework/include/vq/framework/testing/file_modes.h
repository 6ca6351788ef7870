// Test support for the owner-only file rules: a scratch root per test written under the widest
// umask (so the modes seen come from the writers, not from the umask), and a file's mode bits.
// Shared by the framework's and the shell's tests of their writers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace vq::testing {

inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

class FileModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("vq-modes-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    old_umask = ::umask(0);
  }
  void TearDown() override {
    ::umask(old_umask);
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  mode_t old_umask = 0;
};

}  // namespace vq::testing
