// The browser the program opens gets the program's environment less what is set for the web
// process alone. A desktop of the test's own: its default handler of http addresses writes the
// environment it was started with to a file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "vq/framework/os/browser.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(Browser, TheBrowserGetsOurEnvironmentLessTheWebProcessSettings) {
  char dir_template[] = "/tmp/vq-browser-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const fs::path dir = dir_template;
  const fs::path out = dir / "environment";
  write(dir / "data/applications/vq-test-browser.desktop",
        "[Desktop Entry]\nType=Application\nName=Test browser\n"
        "Exec=/bin/sh -c \"env > " + out.string() + ".part && mv " + out.string() + ".part " + out.string() +
            "\" sh %u\nMimeType=x-scheme-handler/http;\n");
  write(dir / "config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=vq-test-browser.desktop\n");
  // Before GLib first reads them, which is this test's first call into it.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (dir / "none").c_str(), 1);
  setenv("JSC_useFTLJIT", "false", 1);
  setenv("VQ_TEST_KEPT", "kept", 1);

  ASSERT_EQ(vq::os::open_in_default_browser("http://127.0.0.1:9/report"), "");
  for (int i = 0; i < 250 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::stringstream env;
  env << std::ifstream(out).rdbuf();
  EXPECT_NE(env.str().find("\nVQ_TEST_KEPT=kept\n"), std::string::npos) << env.str();
  EXPECT_EQ(env.str().find("JSC_useFTLJIT="), std::string::npos) << env.str();
  fs::remove_all(dir);
}

}  // namespace
