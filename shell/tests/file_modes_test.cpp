// Every file the program writes that holds patient or session data is the user's alone:
// folders 0700, files 0600, whatever the umask, and loose folders left by older versions are
// tightened on the next write. The framework's writers (store files, the protection key, the
// cookie jar): framework/tests/file_modes_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ocr_debug/ocr_debug.h"
#include "updater/installer.h"
#include "vq/framework/testing/file_modes.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

using FileModes = testing::FileModesTest;
using testing::mode_of;

TEST_F(FileModes, EveryShellWriterOfPatientOrSessionData) {
  const fs::path roaming = root / "config" / "jp.ordwell.velquist";
  const fs::path local = root / "data" / "jp.ordwell.velquist";
  // A roaming folder an older version left readable to everyone.
  fs::create_directories(roaming);
  fs::permissions(roaming, fs::perms::all);

  struct Writer {
    const char* what;
    std::function<void()> write;
    std::vector<std::pair<fs::path, unsigned>> modes;
  };
  updater::ProcessInstaller installer(local / "updates");
  std::tm at{};
  at.tm_year = 126, at.tm_mon = 0, at.tm_mday = 2, at.tm_hour = 3, at.tm_min = 4, at.tm_sec = 5;

  const std::vector<Writer> writers = {
      {"OCR debug files",
       [&] {
         ASSERT_TRUE(ocr_debug::save_ocr_debug_at(roaming, "iVBORw0KGgo=", "{}", "patient", at).ok);
       },
       {{roaming / "ocr-debug", 0700},
        {roaming / "ocr-debug" / "20260102_030405_patient_image.png", 0600},
        {roaming / "ocr-debug" / "20260102_030405_patient_response.json", 0600}}},
      {"update package",
       [&] {
         const std::string script = "#!/bin/sh\nexit 0\n";
         ASSERT_EQ(installer.launch(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()),
                                    "velquist-update.sh"),
                   "");
       },
       {{local / "updates", 0700}}},
  };
  for (const Writer& w : writers) {
    w.write();
    for (const auto& [path, mode] : w.modes)
      EXPECT_EQ(mode_of(path), mode) << w.what << ": " << path << " is " << std::oct << mode_of(path);
  }
  // The package itself: owner-only, and executable so it can start.
  for (const auto& dir : fs::directory_iterator(local / "updates")) {
    EXPECT_EQ(mode_of(dir.path()), 0700u) << dir.path();
    for (const auto& f : fs::directory_iterator(dir.path())) EXPECT_EQ(mode_of(f.path()), 0700u) << f.path();
  }
}

TEST_F(FileModes, ReplacedFilesOfOlderVersionsAreTightened) {
  const fs::path folder = root / "app" / "ocr-debug";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  std::tm at{};
  at.tm_year = 126, at.tm_mday = 1;
  const fs::path old = folder / "20260101_000000_x_response.json";
  std::ofstream(old) << "old";
  fs::permissions(old, fs::perms::all);
  ASSERT_TRUE(ocr_debug::save_ocr_debug_at(root / "app", "", "{}", "x", at).ok);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(old), 0600u);
}

}  // namespace
}  // namespace vq
