// Every file the framework writes that holds patient or session data is the user's alone:
// folders 0700, files 0600, whatever the umask, and loose folders left by older versions are
// tightened on the next write. The shell's own writers: shell/tests/file_modes_test.cpp.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vq/config/app_context.h"
#include "http_client.h"
#include "os/key_file_protector.h"
#include "store_cache.h"
#include "vq/framework/testing/file_modes.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Answers one HTTP request with a cookie, on a loopback port.
class CookieServer {
 public:
  // The port left at 0 lets the kernel pick a free one, which getsockname then reads back.
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns.
  CookieServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::read(c, buf, sizeof buf);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nSet-Cookie: vq_session=abc; Path=/; Max-Age=3600\r\nContent-Length: 0\r\n"
          "Connection: close\r\n\r\n";
      (void)::write(c, answer.data(), answer.size());
      ::close(c);
    });
  }
  // The shutdown wakes an accept that is still waiting because no client came; without it the join
  // would hang.
  ~CookieServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Polls every 10 ms for about 5 s (500 rounds), then tries one last time.
bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

using FileModes = testing::FileModesTest;
using testing::mode_of;

TEST_F(FileModes, EveryFrameworkWriterOfPatientOrSessionData) {
  const fs::path roaming = root / "config" / "jp.ordwell.velquist";
  const fs::path local = root / "data" / "jp.ordwell.velquist";
  // A roaming folder an older version left readable to everyone.
  fs::create_directories(roaming);
  // Set explicitly to 0777, since the umask limits what create_directories grants; the first
  // writer must bring it back to 0700.
  fs::permissions(roaming, fs::perms::all);

  struct Writer {
    const char* what;
    std::function<void()> write;
    std::vector<std::pair<fs::path, unsigned>> modes;
  };
  // The protector is declared before the store that gets its address, and the server before the
  // client, so each outlives its user.
  os::KeyFileProtector protector(local / "protect.key");
  StoreCache store(roaming, &protector, build_app_context({}).ui_texts.store);
  CookieServer server;
  HttpClient http(local / ".cookies");

  const std::vector<Writer> writers = {
      {"store file",
       [&] {
         store.set("session.json", "patient", "山田 太郎");
         ASSERT_TRUE(store.save("session.json").ok);
       },
       {{roaming, 0700}, {roaming / "session.json", 0600}}},
      {"protection key",
       [&] {
         // Protecting the value is what brings the protector into play: its key file must appear
         // under local, while the store's own file stays under roaming.
         ASSERT_TRUE(store.set("auth.json", "token", "secret", /*protect=*/true).ok);
         ASSERT_TRUE(store.save("auth.json").ok);
       },
       {{local, 0700}, {local / "protect.key", 0600}, {roaming / "auth.json", 0600}}},
      {"cookie jar",
       [&] {
         HttpRequest request;
         request.url = server.url();
         http.start(std::move(request));
         // The transfer goes on after start returns, so the jar is awaited; a size above zero
         // rules out a file created but not yet written.
         ASSERT_TRUE(wait_until([&] { return fs::exists(local / ".cookies") && fs::file_size(local / ".cookies") > 0; }));
       },
       {{local, 0700}, {local / ".cookies", 0600}}},
  };
  for (const Writer& w : writers) {
    // An ASSERT that fails in a writer returns from its lambda only, so the modes are still
    // checked and the later writers still run.
    w.write();
    for (const auto& [path, mode] : w.modes)
      EXPECT_EQ(mode_of(path), mode) << w.what << ": " << path << " is " << std::oct << mode_of(path);
  }
}

}  // namespace
}  // namespace vq
