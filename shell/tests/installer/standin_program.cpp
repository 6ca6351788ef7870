// A stand-in of the program for the installer's tests under wine, installed as velquist.exe. It
// records each start in the file VQ_STANDIN_RECORD names. When VQ_STANDIN_UPDATES names a folder,
// it takes install_update's road (the updater built from its settings, the manifest checked, the
// package downloaded and its signature checked against the test key, the installer started)
// with that folder answering for the update host, and then ends with 0 as the program does.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "updater/updater.h"

#ifndef VQ_STANDIN_VERSION
#error "VQ_STANDIN_VERSION must name the stand-in's version"
#endif

namespace {

namespace fs = std::filesystem;
using namespace vq::updater;

constexpr std::string_view kHost = "https://updates.test/";

fs::path env_path(const wchar_t* name) {
  wchar_t buf[4096];
  const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return n > 0 && n < 4096 ? fs::path(std::wstring(buf, n)) : fs::path();
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void record(const fs::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line << "\n";
}

// The update host, answered from a folder: https://updates.test/<name> is <folder>/<name>.
class FolderTransport : public HttpTransport {
 public:
  explicit FolderTransport(fs::path folder) : folder_(std::move(folder)) {}
  std::string get(const std::string& url, const Headers&, const HeadSink& on_head,
                  const ChunkSink& on_chunk) override {
    if (url.rfind(kHost, 0) != 0) return "no such host: " + url;
    const fs::path file = folder_ / fs::u8path(url.substr(kHost.size()));
    if (!fs::is_regular_file(file)) {
      on_head({404, std::nullopt, std::nullopt});
      return {};
    }
    const std::string body = bytes_of(file);
    if (!on_head({200, std::to_string(body.size()), std::nullopt})) return {};
    for (size_t at = 0; at < body.size(); at += 65536) {
      const std::string_view chunk = std::string_view(body).substr(at, 65536);
      if (auto err = on_chunk({reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()}); !err.empty())
        return err;
    }
    return {};
  }

 private:
  fs::path folder_;
};

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path own_path() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return fs::path(std::wstring(buf, n));
}

}  // namespace

// A windowed program, as the real one is: no console of its own.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const fs::path log = env_path(L"VQ_STANDIN_RECORD");
  if (log.empty()) return 2;
  const fs::path self = own_path();
  record(log, "start " VQ_STANDIN_VERSION " " + utf8(self));

  const fs::path updates = env_path(L"VQ_STANDIN_UPDATES");
  if (updates.empty()) return 0;
  const nlohmann::json settings = {{"endpoints", {std::string(kHost) + "latest.json"}},
                                   {"pubkey", VQ_STANDIN_PUBKEY_B64}};
  auto built = build_updater(settings, *vq::SemVer::parse(VQ_STANDIN_VERSION), "");
  if (!built.updater) {
    record(log, "failed " + built.error);
    return 1;
  }
  FolderTransport http(updates);
  ProcessInstaller installer(updates / "handed-over");
  InstallGuard guard;
  auto outcome = install(http, installer, *built.updater, guard, {});
  if (!outcome.installer_started) {
    record(log, outcome.result.ok ? "nothing newer" : "failed " + outcome.result.error);
    return outcome.result.ok ? 0 : 1;
  }
  // An old program takes its time to end (its windows close first): an installer that did not
  // wait for it would replace its files under it, which it sees before it ends.
  const std::string before = bytes_of(self);
  record(log, "handed over");
  Sleep(1500);
  record(log, std::string("exit 0 ") + (bytes_of(self) == before ? "own files" : "files replaced while running"));
  return 0;
}
