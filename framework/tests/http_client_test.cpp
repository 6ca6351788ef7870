// The native HTTP client against a loopback server of the test's own: bodies the page reads in
// bounded chunks, bodies nobody reads, pages that go away, and servers that fall silent.
#include "http_client.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <process.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vq/framework/base64.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// The loopback server's sockets, POSIX or Winsock.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
constexpr int kShutBoth = SD_BOTH;
constexpr int kSendFlags = 0;
int close_socket(Socket s) { return ::closesocket(s); }
int poll_sockets(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
bool make_nonblocking(Socket s) {
  u_long one = 1;
  return ::ioctlsocket(s, FIONBIO, &one) == 0;
}
bool would_block() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
int process_id() { return ::_getpid(); }
[[maybe_unused]] const bool winsock_up = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kSendFlags = MSG_NOSIGNAL;
int close_socket(Socket s) { return ::close(s); }
int poll_sockets(pollfd* p, nfds_t n, int ms) { return ::poll(p, n, ms); }
bool make_nonblocking(Socket s) { return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0; }
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK; }
int process_id() { return ::getpid(); }
#endif

std::uint8_t pattern_byte(std::size_t i) { return static_cast<std::uint8_t>((i * 131 + (i >> 12)) & 0xff); }

std::vector<std::uint8_t> pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = pattern_byte(i);
  return v;
}

// One thread per connection; the path picks the behaviour:
//   /body/<n>     n pattern bytes as fast as the client takes them
//   /silent       reads the request and never answers
//   /stall        headers and 10 bytes of a 20-byte body, then nothing
//   /trickle      12 bytes, one every 100 ms
//   /keepalive    an event stream: one event, then only a comment line every 100 ms
//   /events       an event stream: 12 events, one every 100 ms, then its end
//   /record       records the request (head and body) and answers "ok"
//   /moved/<code>?to=<address>   answers <code> with Location <address> and a body
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 64);
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listener_, kShutBoth);
#ifdef _WIN32
    close_socket(listener_);  // Winsock's accept returns on its socket's close, not its shutdown
#endif
    acceptor_.join();
    {
      std::lock_guard lk(mu_);
      for (Socket fd : fds_) ::shutdown(fd, kShutBoth);
    }
    for (auto& t : conns_) t.join();
#ifndef _WIN32
    close_socket(listener_);
#endif
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  struct Recorded {
    std::string head;  // request line and headers, names as sent
    std::string body;
  };
  std::vector<Recorded> recorded() {
    std::lock_guard lk(mu_);
    return recorded_;
  }
  std::size_t body_bytes_sent() const { return sent_; }
  // Every body's writer has sent all it had or waits on a socket the client no longer empties.
  bool body_writers_held() const { return held_writers_ == body_writers_; }
  int closed_by_client() const { return closed_; }
  /** Requests to /silent read whole and now waiting for the client to go. */
  int silent_waiting() const { return silent_; }

 private:
  void accept_loop() {
    while (!stop_) {
      Socket fd = ::accept(listener_, nullptr, nullptr);
      if (fd == kNoSocket) return;
      std::lock_guard lk(mu_);
      fds_.push_back(fd);
      conns_.emplace_back([this, fd] {
        serve(fd);
        close_socket(fd);
      });
    }
  }

  void serve(Socket fd) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::string path = req.substr(req.find(' ') + 1);
    path = path.substr(0, path.find(' '));
    // As a proxy, the request names the whole address: its path is what picks the behaviour.
    if (path.rfind("http://", 0) == 0) path = path.substr(std::min(path.find('/', 7), path.size()));
    if (path == "/record") {
      const std::size_t head_end = req.find("\r\n\r\n") + 4;
      std::string head = req.substr(0, head_end), body = req.substr(head_end);
      std::string lower_head = head;
      for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (auto at = lower_head.find("content-length: "); at != std::string::npos) {
        const std::size_t length = std::stoull(head.substr(at + 16));
        while (body.size() < length) {
          const auto n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) return;
          body.append(buf, static_cast<std::size_t>(n));
        }
      }
      {
        std::lock_guard lk(mu_);
        recorded_.push_back({head, body});
      }
      put(fd, head_of(2) + "ok");
    } else if (path.rfind("/moved/", 0) == 0) {
      const std::string code = path.substr(7, 3);
      const std::string to = path.substr(path.find("?to=") + 4);
      put(fd, "HTTP/1.1 " + code + " Moved\r\nLocation: " + to + "\r\nContent-Length: 5\r\n\r\nmoved");
    } else if (path.rfind("/body/", 0) == 0) {
      std::size_t total = std::stoull(path.substr(6));
      ++body_writers_;
      struct Done {
        std::atomic<int>& writers;
        ~Done() { --writers; }
      } done{body_writers_};
      if (!put(fd, head(total)) || !make_nonblocking(fd)) return;
      std::vector<std::uint8_t> block(64 * 1024);
      for (std::size_t off = 0; off < total;) {
        std::size_t n = std::min(block.size(), total - off);
        for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(off + i);
        const std::size_t taken = put_body(fd, std::string_view(reinterpret_cast<char*>(block.data()), n));
        off += taken;
        sent_ += taken;
        if (taken < n) return ++closed_, void();
      }
    } else if (path == "/stall") {
      if (!put(fd, head(20) + "0123456789")) return;
      wait_for_close(fd);
    } else if (path == "/keepalive" || path == "/events") {
      const bool events = path == "/events";
      if (!put(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nConnection: close\r\n\r\n"
                   "event: token\ndata: {}\n\n"))
        return;
      for (int i = 0; i < (events ? 12 : 1000) && !stop_; ++i) {
        std::this_thread::sleep_for(100ms);
        if (!put(fd, events ? "event: token\r\ndata: {}\r\n\r\n" : ": keep-alive\n\n")) return ++closed_, void();
      }
    } else if (path == "/trickle") {
      if (!put(fd, head(12))) return;
      for (int i = 0; i < 12 && !stop_; ++i) {
        std::this_thread::sleep_for(100ms);
        if (!put(fd, "x")) return;
      }
    } else {
      ++silent_;
      wait_for_close(fd);
    }
  }

  static std::string head_of(std::size_t length) { return head(length); }
  static std::string head(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
           std::to_string(length) + "\r\n\r\n";
  }
  static bool put(Socket fd, std::string_view data) {
    while (!data.empty()) {
      const auto n = ::send(fd, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)), kSendFlags);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Sends what the socket takes without blocking; while it is full, the writer counts as held. The
  // bytes sent (fewer than all: the client went).
  std::size_t put_body(Socket fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const auto n = ::send(fd, data.data() + sent, static_cast<int>(data.size() - sent), kSendFlags);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n == 0 || !would_block()) return sent;
      ++held_writers_;
      pollfd p{fd, POLLOUT, 0};
      while (!stop_ && poll_sockets(&p, 1, 50) == 0) {
      }
      --held_writers_;
      if (stop_) return sent;
    }
    return sent;
  }
  void wait_for_close(Socket fd) {
    char c;
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll_sockets(&p, 1, 50) > 0) {
        if (::recv(fd, &c, 1, 0) <= 0) return ++closed_, void();
      }
    }
  }

  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::atomic<int> closed_{0};
  std::atomic<int> silent_{0};
  std::atomic<int> body_writers_{0}, held_writers_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<Socket> fds_;
  std::vector<std::thread> conns_;
  std::vector<Recorded> recorded_;
};

template <class F>
CommandResult ask(F&& f, std::chrono::milliseconds within = 10s) {
  auto p = std::make_shared<std::promise<CommandResult>>();
  auto fut = p->get_future();
  f(Responder([p](CommandResult r) { p->set_value(std::move(r)); }));
  if (fut.wait_for(within) != std::future_status::ready) return CommandResult::failure("(no answer in time)");
  return fut.get();
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds within = 5s) {
  auto until = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return cond();
}

// Whether the server has sent all it can while nobody reads: the client holds all it may buffer
// (its transfer waits, reading nothing more) and the server's writer has sent all or is held by
// the full socket.
bool let_server_fill(const LoopbackServer& s, const HttpClient& c) {
  return eventually([&] { return c.buffered_bytes() >= HttpClientOptions{}.buffer_bytes && s.body_writers_held(); }, 10s);
}

struct Body {
  std::vector<std::uint8_t> bytes;
  std::size_t largest_chunk = 0;
  std::string error;
};

Body read_all(HttpClient& c, uint64_t rid) {
  Body b;
  for (;;) {
    auto r = ask([&](Responder res) { c.read_body(rid, res); });
    if (!r.ok) return b.error = r.error, b;
    auto chunk = base64::decode(r.value["data"].get<std::string>());
    b.largest_chunk = std::max(b.largest_chunk, chunk->size());
    b.bytes.insert(b.bytes.end(), chunk->begin(), chunk->end());
    if (r.value["done"].get<bool>()) return b;
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  std::filesystem::path jar = std::filesystem::temp_directory_path() /
                              ("vq-http-test-" + std::to_string(process_id())) / ".cookies";
  LoopbackServer server;

  uint64_t get(HttpClient& c, const std::string& path, std::string owner = "main") {
    HttpRequest r;
    r.url = server.url(path);
    return c.start(std::move(r), std::move(owner));
  }
  static CommandResult headers(HttpClient& c, uint64_t rid) {
    return ask([&](Responder r) { c.send(rid, r); });
  }
  void TearDown() override { std::filesystem::remove_all(jar.parent_path()); }
};

TEST_F(HttpClientTest, ABacklogReachesThePageInCappedChunksAndWhole) {
  HttpClient c(jar);
  constexpr std::size_t kSize = 5 * 1024 * 1024 + 123;
  auto rid = get(c, "/body/" + std::to_string(kSize));
  ASSERT_TRUE(headers(c, rid).ok);
  ASSERT_TRUE(let_server_fill(server, c));  // the page has read nothing yet: a backlog, not a trickle
  Body b = read_all(c, rid);
  EXPECT_EQ(b.error, "");
  EXPECT_LE(b.largest_chunk, HttpClientOptions{}.chunk_bytes);
  EXPECT_TRUE(b.bytes == pattern(kSize)) << "body differs, " << b.bytes.size() << " bytes read";
  EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
}

TEST_F(HttpClientTest, AnUnreadBodyHoldsTheServerBackAndResumesWhenRead) {
  HttpClient c(jar);
  constexpr std::size_t kSize = 64 * 1024 * 1024;
  auto rid = get(c, "/body/" + std::to_string(kSize));
  ASSERT_TRUE(headers(c, rid).ok);
  ASSERT_TRUE(let_server_fill(server, c));
  EXPECT_LE(c.buffered_bytes(), 2u * 1024 * 1024);
  // What is left is in the two sockets' kernel buffers, far below the body's size.
  EXPECT_LT(server.body_bytes_sent(), 24u * 1024 * 1024);
  EXPECT_EQ(c.running(), 1u);
  Body b = read_all(c, rid);
  EXPECT_EQ(b.error, "");
  EXPECT_TRUE(b.bytes == pattern(kSize)) << "body differs, " << b.bytes.size() << " bytes read";
}

TEST_F(HttpClientTest, APageGoneEndsItsTransfersAndFreesThemOthersGoOn) {
  HttpClient c(jar);
  auto big = "/body/" + std::to_string(64 * 1024 * 1024);
  auto a1 = get(c, big, "panel");
  auto a2 = get(c, big, "panel");
  auto a3 = get(c, "/silent", "panel");
  auto m = get(c, "/body/300000", "main");
  ASSERT_TRUE(headers(c, a1).ok);
  ASSERT_TRUE(headers(c, a2).ok);
  auto pending_head = std::async(std::launch::async, [&] { return headers(c, a3); });
  ASSERT_TRUE(eventually([&] { return c.buffered_bytes() >= 2u * 1024 * 1024; }));
  // Its request must have reached the server, or there is no connection for the cancel to close.
  ASSERT_TRUE(eventually([&] { return server.silent_waiting() == 1; }));

  c.cancel_owner("panel");
  // A waiter parked before the cancel is told so; one that asks after it finds no such request
  // (the thread may not have asked yet). Either way it is answered at once, never with headers.
  const std::string head_error = pending_head.get().error;
  EXPECT_TRUE(head_error == "request cancelled" || head_error == "unknown request id") << head_error;
  EXPECT_TRUE(eventually([&] { return server.closed_by_client() == 3; })) << server.closed_by_client();
  EXPECT_TRUE(eventually([&] { return c.running() <= 1; }));  // the main window's may still run
  EXPECT_LE(c.buffered_bytes(), 300000u);
  auto after = ask([&](Responder r) { c.read_body(a1, r); });
  EXPECT_EQ(after.error, "unknown request id");

  ASSERT_TRUE(headers(c, m).ok);
  Body b = read_all(c, m);
  EXPECT_TRUE(b.bytes == pattern(300000));
  EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
}

TEST_F(HttpClientTest, TheIdleTimeOutEndsSilentServersAsANetworkFailureButNotSlowOnes) {
  struct Case {
    const char* path;
    bool head_ok;       // headers arrive before the silence
    std::size_t bytes;  // body bytes the page gets before the failure, or all of them
    bool fails;
  };
  const Case cases[] = {
      {"/silent", false, 0, true},
      {"/stall", true, 10, true},
      {"/trickle", true, 12, false},  // a byte every 100 ms is slow, not silent
  };
  HttpClient c(jar, HttpClientOptions{.idle_timeout = 400ms});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    auto started = std::chrono::steady_clock::now();
    auto rid = get(c, k.path);
    auto head = headers(c, rid);
    ASSERT_EQ(head.ok, k.head_ok) << head.error;
    Body b;
    if (head.ok) b = read_all(c, rid);
    std::string error = head.ok ? b.error : head.error;
    EXPECT_EQ(b.bytes.size(), k.bytes);
    if (k.fails) {
      EXPECT_EQ(error, "the server sent nothing for 400 ms");
      EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
  }
  EXPECT_TRUE(eventually([&] { return server.closed_by_client() == 2; })) << server.closed_by_client();
}

TEST(SseEventBytes, CommentLinesAndLineEndsAreNotBytesOfAnEvent) {
  struct Case {
    std::vector<std::string_view> chunks;
    std::vector<bool> event_bytes;  // per chunk
  };
  const Case cases[] = {
      {{": keep-alive\n\n", ":\n\n"}, {false, false}},
      {{":", " ping", "\n\n"}, {false, false, false}},  // one comment in three chunks
      {{": ping\r\n\r\n", "event: token\r\n"}, {false, true}},
      {{": ping\n\nevent: token\ndata: {}\n\n"}, {true}},  // a comment, then an event
      {{"data: {\"te", "xt\":1}", "\n\n"}, {true, true, false}},
      {{"\n", ":x\n", "d"}, {false, false, true}},
  };
  for (const auto& k : cases) {
    SseLineState state;
    for (std::size_t i = 0; i < k.chunks.size(); ++i) EXPECT_EQ(sse_event_bytes(state, k.chunks[i]), k.event_bytes[i]) << k.chunks[i];
  }
}

TEST_F(HttpClientTest, AnEventStreamOfKeepAlivesAloneEndsAsSilentButOneOfSlowEventsDoesNot) {
  HttpClient c(jar, HttpClientOptions{.idle_timeout = 400ms});
  const int closed = server.closed_by_client();
  {
    auto rid = get(c, "/keepalive");
    ASSERT_TRUE(headers(c, rid).ok);
    Body b = read_all(c, rid);
    EXPECT_EQ(b.error, "the server sent nothing for 400 ms");
    EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.end()).rfind("event: token\ndata: {}\n\n", 0), 0u);
  }
  {
    auto rid = get(c, "/events");
    ASSERT_TRUE(headers(c, rid).ok);
    Body b = read_all(c, rid);
    EXPECT_EQ(b.error, "");
    EXPECT_EQ(b.bytes.size(), 23u + 12 * 26);
  }
  EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
  EXPECT_TRUE(eventually([&] { return server.closed_by_client() == closed + 1; })) << server.closed_by_client();
}

TEST_F(HttpClientTest, CancelEndsTheThreadAndTheConnectionAtOnce) {
  // Waiting for an answer, and held back by an unread body.
  HttpClient c(jar);
  for (const char* path : {"/silent", "/body/67108864"}) {
    SCOPED_TRACE(path);
    int closed = server.closed_by_client();
    const int silent = server.silent_waiting();
    const std::size_t sent = server.body_bytes_sent();
    auto rid = get(c, path);
    // The request has reached the server: it waits for an answer, or its body is held back unread.
    ASSERT_TRUE(eventually([&] { return server.silent_waiting() > silent || server.body_bytes_sent() > sent; }, 10s));
    ASSERT_EQ(c.running(), 1u);
    c.cancel(rid);
    EXPECT_TRUE(eventually([&] { return c.running() == 0; }, 3s));
    EXPECT_TRUE(eventually([&] { return server.closed_by_client() == closed + 1; }, 3s));
    EXPECT_EQ(c.buffered_bytes(), 0u);
  }
}

// The rules of a redirect step, over addresses a server could name.
TEST(RequestRefusal, NoLineOfItsOwnAndNoHeaderABrowserKeepsFromPages) {
  struct Case {
    const char* name;
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string refusal;  // empty: goes out
  };
  const std::string kMethod = "要求の種類（メソッド）に使えない文字があるため、送信しませんでした";
  const std::string kName = "ヘッダー名に使えない文字があるため、送信しませんでした";
  const std::string kValue = "ヘッダーの値に制御文字があるため、送信しませんでした";
  const Case cases[] = {
      {"plain", "POST", {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}, {"X-Empty", ""}}, ""},
      {"a tab in a value", "GET", {{"X-A", "a\tb"}}, ""},
      {"non-ASCII in a value", "GET", {{"X-A", "右肺"}}, ""},
      {"any token method", "PROPFIND", {}, ""},
      {"a second request in the method", "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET", {}, kMethod},
      {"a blank in the method", "GET /", {}, kMethod},
      {"an empty method", "", {}, kMethod},
      {"CR LF in a value", "GET", {{"X-A", "a\r\nX-Injected: 1"}}, kValue},
      {"LF alone in a value", "GET", {{"X-A", "a\nb"}}, kValue},
      {"NUL in a value", "GET", {{"X-A", std::string("a\0b", 3)}}, kValue},
      {"DEL in a value", "GET", {{"X-A", "a\x7f"}}, kValue},
      {"CR LF in a name", "GET", {{"X-A\r\nX-B", "a"}}, kName},
      {"a colon in a name", "GET", {{"X-A: b", "a"}}, kName},
      {"an empty name", "GET", {{"", "a"}}, kName},
      {"Host", "GET", {{"Host", "other.example"}}, "Host ヘッダーはページから指定できないため、送信しませんでした"},
      {"host in any case", "GET", {{"hOsT", "x"}}, "hOsT ヘッダーはページから指定できないため、送信しませんでした"},
      {"Content-Length", "POST", {{"Content-Length", "0"}}, "Content-Length ヘッダーはページから指定できないため、送信しませんでした"},
      {"Transfer-Encoding", "POST", {{"transfer-encoding", "chunked"}}, "transfer-encoding ヘッダーはページから指定できないため、送信しませんでした"},
      {"Connection", "GET", {{"Connection", "close"}}, "Connection ヘッダーはページから指定できないため、送信しませんでした"},
  };
  for (const auto& c : cases) {
    HttpRequest r;
    r.method = c.method;
    r.url = "https://a.test/x";
    r.headers = c.headers;
    EXPECT_EQ(request_refusal(r), c.refusal) << c.name;
  }
}

TEST(Redirects, EachStepIsCheckedAsBrowsersDoAndNoSecretLeavesItsOrigin) {
  const std::vector<std::pair<std::string, std::string>> sent{
      {"Authorization", "Bearer tok"}, {"Cookie", "s=1"}, {"content-type", "application/json"}, {"X-Case", "7"}};
  const std::vector<std::uint8_t> body{'{', '}'};
  struct Case {
    const char* name;
    const char* from;
    const char* method;
    bool with_body;
    long status;
    const char* to;
    const char* refused;  // nullptr: followed
    const char* method_after = nullptr;
    bool body_after = false;
    std::vector<std::string> headers_after = {};  // names
  };
  const std::vector<std::string> all{"Authorization", "Cookie", "content-type", "X-Case"};
  const std::vector<std::string> no_secret{"content-type", "X-Case"};
  const char* downgrade = "暗号化された接続 (https) から暗号化されない接続 (http) への転送のため、接続を中止しました";
  const char* body_away = "別のサーバーへの転送のため、送信内容を送らずに接続を中止しました";
  const char* bad = "転送先のアドレスが正しくないため、接続を中止しました";
  const Case cases[] = {
      {"same origin, 307 keeps all", "https://a.test/x", "POST", true, 307, "https://a.test/y", nullptr, "POST", true, all},
      {"same origin, explicit port", "https://a.test/x", "POST", true, 308, "https://A.TEST:443/y", nullptr, "POST", true, all},
      {"another host, 307 with a body", "https://a.test/login", "POST", true, 307, "https://b.test/login", body_away},
      {"another port, 308 with a body", "http://a.test/x", "PUT", true, 308, "http://a.test:8080/x", body_away},
      {"another scheme, 307 with a body", "http://a.test/x", "POST", true, 307, "https://a.test/x", body_away},
      {"another host, 307 without a body", "https://a.test/x", "GET", false, 307, "https://b.test/y", nullptr, "GET", false, no_secret},
      {"another host, 302 after POST: GET without the body", "https://a.test/x", "POST", true, 302, "https://b.test/y", nullptr, "GET", false, {"X-Case"}},
      {"another host, 303 after PUT", "https://a.test/x", "PUT", true, 303, "https://b.test/y", nullptr, "GET", false, {"X-Case"}},
      {"same host, 301 after POST", "https://a.test/x", "POST", true, 301, "https://a.test/y", nullptr, "GET", false, {"Authorization", "Cookie", "X-Case"}},
      {"same host, 302 after PUT keeps PUT", "https://a.test/x", "PUT", true, 302, "https://a.test/y", nullptr, "PUT", true, all},
      {"303 after HEAD stays HEAD", "https://a.test/x", "HEAD", false, 303, "https://a.test/y", nullptr, "HEAD", false, all},
      {"https to http, same host", "https://a.test/x", "GET", false, 301, "http://a.test/x", downgrade},
      {"https to http, another host", "https://a.test/x", "POST", true, 302, "http://b.test/x", downgrade},
      {"http to https, same host, GET", "http://a.test/x", "GET", false, 301, "https://a.test/x", nullptr, "GET", false, no_secret},
      {"to another scheme", "https://a.test/x", "GET", false, 302, "ftp://a.test/x", bad},
      {"to no address", "https://a.test/x", "GET", false, 302, "", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r;
    r.url = c.from;
    r.method = c.method;
    r.headers = sent;
    if (c.with_body) r.body = body;
    const RedirectStep step = follow_redirect(r, c.status, c.to);
    if (c.refused) {
      EXPECT_FALSE(step.followed);
      EXPECT_EQ(step.refused, c.refused);
      continue;
    }
    ASSERT_TRUE(step.followed) << step.refused;
    EXPECT_EQ(step.next.url, c.to);
    EXPECT_EQ(step.next.method, c.method_after);
    EXPECT_EQ(!step.next.body.empty(), c.body_after);
    std::vector<std::string> names;
    for (auto& [k, v] : step.next.headers) names.push_back(k);
    EXPECT_EQ(names, c.headers_after);
  }
}

// Through the client, between two loopback servers (two origins: their ports differ).
TEST_F(HttpClientTest, ARedirectNeverCarriesTheBodyOrTheSecretsToAnotherOrigin) {
  LoopbackServer other;
  struct Case {
    const char* name;
    LoopbackServer* target;
    const char* code;
    const char* method;
    const char* error;  // nullptr: the target answers
    const char* method_at_target = nullptr;
    const char* body_at_target = nullptr;
    bool secrets_at_target = false;
  };
  const Case cases[] = {
      {"307 to another origin with the password", &other, "307", "POST",
       "別のサーバーへの転送のため、送信内容を送らずに接続を中止しました"},
      {"302 to another origin", &other, "302", "POST", nullptr, "GET", "", false},
      {"303 to another origin", &other, "303", "PUT", nullptr, "GET", "", false},
      {"307 to the same origin", &server, "307", "POST", nullptr, "POST", R"({"password":"pw"})", true},
  };
  HttpClient c(jar);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::size_t seen_before = k.target->recorded().size();
    HttpRequest r;
    r.method = k.method;
    r.url = server.url(std::string("/moved/") + k.code + "?to=" + k.target->url("/record"));
    r.headers = {{"Authorization", "Bearer secret-token"}, {"Cookie", "session=secret"}, {"Content-Type", "application/json"}};
    const std::string password = R"({"password":"pw"})";
    r.body.assign(password.begin(), password.end());
    const uint64_t rid = c.start(std::move(r), "main");
    CommandResult head = headers(c, rid);
    if (k.error) {
      EXPECT_FALSE(head.ok);
      EXPECT_EQ(head.error, k.error);
      EXPECT_EQ(other.recorded().size(), seen_before) << "nothing reached the other server";
      EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
      continue;
    }
    ASSERT_TRUE(head.ok) << head.error;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["url"], k.target->url("/record"));
    Body b = read_all(c, rid);
    EXPECT_EQ(std::string(b.bytes.begin(), b.bytes.end()), "ok") << "the redirect's own body is not the page's";
    auto seen = k.target->recorded();
    ASSERT_EQ(seen.size(), seen_before + 1);
    const auto& got = seen.back();
    EXPECT_EQ(got.head.substr(0, got.head.find(' ')), k.method_at_target);
    EXPECT_EQ(got.body, k.body_at_target);
    EXPECT_EQ(got.head.find("secret") != std::string::npos, k.secrets_at_target) << got.head;
    EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
  }
}

#ifdef _WIN32
// The user's proxy in the Internet Options (the registry value they are kept in: a header, then
// the manual proxy and its bypass list, then the auto-config address), put back as it was after.
class InternetSettings {
 public:
  InternetSettings(const std::string& proxy, const std::string& bypass) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    DWORD size = 0;
    if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      old_.resize(size);
      RegQueryValueExW(key_, kValue, nullptr, nullptr, old_.data(), &size);
      had_ = true;
    }
    std::vector<BYTE> blob;
    auto put_dword = [&](DWORD v) { blob.insert(blob.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4); };
    auto put_text = [&](const std::string& s) {
      put_dword(static_cast<DWORD>(s.size()));
      blob.insert(blob.end(), s.begin(), s.end());
    };
    put_dword(0x46);   // the settings' version
    put_dword(1);      // their change counter
    put_dword(1 | 2);  // direct, and through the manual proxy
    put_text(proxy);
    put_text(bypass);
    put_text("");  // no auto-config address
    blob.resize(blob.size() + 32, 0);
    RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
  }
  ~InternetSettings() {
    if (had_) RegSetValueExW(key_, kValue, 0, REG_BINARY, old_.data(), static_cast<DWORD>(old_.size()));
    else RegDeleteValueW(key_, kValue);
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
  HKEY key_ = nullptr;
  std::vector<BYTE> old_;
  bool had_ = false;
};

// A hospital's proxy in the user's settings: an address goes through it, one on the bypass list
// straight to its server, and an explicit proxy variable still wins over both.
TEST_F(HttpClientTest, TheUsersProxySettingsCarryTheRequestsButTheBypassListAndAVariable) {
  LoopbackServer proxy, variable_proxy;
  const std::string proxy_address = "127.0.0.1:" + proxy.url("").substr(std::string("http://127.0.0.1:").size());
  InternetSettings settings(proxy_address, "127.0.0.1;<local>");
  HttpClient c(jar);
  auto fetch = [&](const std::string& url) {
    HttpRequest r;
    r.url = url;
    const uint64_t rid = c.start(std::move(r), "main");
    CommandResult head = headers(c, rid);
    if (!head.ok) return head.error;
    Body b = read_all(c, rid);
    return std::string(b.bytes.begin(), b.bytes.end());
  };
  // No such name resolves here: only the proxy can answer it.
  EXPECT_EQ(fetch("http://reports.hospital.test/record"), "ok");
  ASSERT_EQ(proxy.recorded().size(), 1u);
  EXPECT_EQ(proxy.recorded()[0].head.rfind("GET http://reports.hospital.test/record HTTP/1.1\r\n", 0), 0u)
      << proxy.recorded()[0].head;
  // On the bypass list: to the server itself.
  EXPECT_EQ(fetch(server.url("/record")), "ok");
  ASSERT_EQ(server.recorded().size(), 1u);
  EXPECT_EQ(server.recorded()[0].head.rfind("GET /record HTTP/1.1\r\n", 0), 0u) << server.recorded()[0].head;
  EXPECT_EQ(proxy.recorded().size(), 1u);
  // The variable the doctor's administrator set wins.
  ASSERT_EQ(_putenv_s("http_proxy", variable_proxy.url("").c_str()), 0);
  EXPECT_EQ(fetch("http://reports.hospital.test/record"), "ok");
  _putenv_s("http_proxy", "");
  EXPECT_EQ(variable_proxy.recorded().size(), 1u);
  EXPECT_EQ(proxy.recorded().size(), 1u);
  // A transfer's thread writes the cookie jar after its body was read: the folder goes only then.
  EXPECT_TRUE(eventually([&] { return c.running() == 0; }));
}
#endif

}  // namespace
}  // namespace vq
