/*
 * Checks the updater from reading its settings to starting the installer, with HTTP and the
 * installer replaced by recording fakes and real minisign keys and signatures. An install fetches
 * the manifest from the endpoint, compares versions, downloads the package with progress events,
 * verifies the signature and its signed comment, and only then launches. The Install fixture sets
 * up a working 0.5.1 to 0.6.0 update, and a test then breaks one part of it. One guard is shared
 * by the runs of a test and decides whether another install may begin. The ProcessInstaller tests
 * start real programs in a private folder.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "vq/config/app_context.h"
#include "vq/config/build_settings.h"
#include "updater/release_comment.h"
#include "updater/updater.h"
#include "minisign_tool.h"

namespace vq::updater {
namespace {

using ::testing::ElementsAre;
using testing::b64;
using testing::Minisign;
using testing::read_file;

// A server per address: its status, headers and body chunks; every request is recorded.
class FakeHttp : public HttpTransport {
 public:
  struct Response {
    long status = 200;
    // No value means that the answer carries no such header, which differs from a length of zero.
    std::optional<std::string> content_length;
    std::optional<std::string> location;
    std::vector<std::string> chunks;
    // When set, it is returned before on_head runs, so the status and chunks of that route are not
    // used.
    std::string error;                 // a transport failure instead of an answer
    std::function<void()> before_body;  // e.g. hold the transfer
  };
  struct Request {
    std::string url;
    Headers headers;
  };

  // Follows the transport's contract: an empty string is success and other text is the error. An
  // unknown address answers 404 with no body. When on_head returns false the body is skipped and
  // the result is still empty, so the caller has to remember why it stopped. An error from
  // on_chunk ends the transfer and is passed on.
  std::string get(const std::string& url, const Headers& headers, const HeadSink& on_head,
                  const ChunkSink& on_chunk) override {
    Response r;
    {
      // The lock covers only the recording and the copying of the route. Holding it through the
      // callbacks would let a before_body that waits block a second install at its first request.
      std::lock_guard lk(mu);
      requests.push_back({url, headers});
      auto it = routes.find(url);
      if (it == routes.end()) r.status = 404;
      else r = it->second;
    }
    if (!r.error.empty()) return r.error;
    if (!on_head({r.status, r.content_length, r.location})) return {};
    if (r.before_body) r.before_body();
    for (const auto& c : r.chunks)
      if (auto e = on_chunk({reinterpret_cast<const uint8_t*>(c.data()), c.size()}); !e.empty()) return e;
    return {};
  }

  // Looks at the first request for the address. "(none)" also comes back when the address was
  // never asked for, so a test should check urls() as well.
  std::string authorization_for(const std::string& url) {
    std::lock_guard lk(mu);
    for (const auto& r : requests)
      if (r.url == url)
        for (const auto& [k, v] : r.headers)
          if (k == "Authorization") return v;
    return "(none)";
  }
  std::vector<std::string> urls() {
    std::lock_guard lk(mu);
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.url);
    return out;
  }

  // Guards the recorded requests while two installs may run. The tests touch routes and requests
  // directly only when no install is running.
  std::mutex mu;
  std::map<std::string, Response> routes;
  std::vector<Request> requests;
};

class FakeInstaller : public Installer {
 public:
  // The package and the name are only views, so both are copied for the checks that come later. A
  // launch is recorded even when refuse makes it fail.
  std::string launch(std::span<const uint8_t> package, std::string_view file_name) override {
    std::lock_guard lk(mu);
    launched.push_back({std::string(package.begin(), package.end()), std::string(file_name)});
    return refuse;
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> launched;
  std::string refuse;
};

constexpr const char* kEndpoint = "https://updates.example/ordwell/velquist/updater-production/latest.json";
constexpr const char* kPackageUrl = "https://cdn.example/releases/velquist-0.6.0.sh";
constexpr const char* kToken = "ghp_test_token_0123456789";

FakeHttp::Response answer(long status, std::optional<std::string> length, std::optional<std::string> location,
                          std::vector<std::string> chunks) {
  FakeHttp::Response r;
  r.status = status;
  r.content_length = std::move(length);
  r.location = std::move(location);
  r.chunks = std::move(chunks);
  return r;
}

class Install : public ::testing::Test {
 public:
  void SetUp() override {
    // Only the public key of "release" goes into the settings. "other" exists to make well-formed
    // signatures that the updater must still reject.
    pub = tool.generate("release");
    tool.generate("other");
    reset();
  }
  // Restores the working update, so one test can go through many broken ones. The order matters:
  // the signature covers the package, and offer copies the signature into the manifest. The keys
  // and the guard are left alone.
  void reset() {
    http.routes.clear();
    http.requests.clear();
    installer.launched.clear();
    installer.refuse.clear();
    events.clear();
    package = "#!/bin/sh\nexit 0\n" + std::string(1000 - 17, '#');
    // The two script lines take 10 and 7 bytes, hence the 17 taken off the filler. A round 1000
    // makes the percentages easy to follow.
    ASSERT_EQ(package.size(), 1000u);
    signature = sign(package);
    auto built = build_updater(settings(), *SemVer::parse("0.5.1"), kToken, "linux-x86_64");
    ASSERT_TRUE(built.updater) << built.error;
    updater = *built.updater;
    offer("0.6.0");
    // Chunks of 333, 333 and 334 bytes bring the running total to 333, 666 and 1000, which round
    // down to 33, 66 and 100 percent.
    serve_package({package.substr(0, 333), package.substr(333, 333), package.substr(666)}, "1000");
  }
  // Signed as a release is: the comment names the version and the package's file name.
  std::string sign(const std::string& data, const std::string& version = "0.6.0",
                   const std::string& file = "velquist-0.6.0.sh", const std::string& key = "release") {
    // The signed comment is what ties the package to a version and a file name. The defaults match
    // what offer and kPackageUrl announce, and a test passes other values to make them disagree.
    return b64(tool.sign(key, "pkg", data, false, release_comment(version, file, 1700000000)));
  }
  nlohmann::json settings() { return {{"endpoints", {kEndpoint}}, {"pubkey", b64(pub)}}; }
  // Writes the current value of signature into the manifest, so a test that signs again must call
  // this afterwards or the old signature stays on offer.
  void offer(const std::string& version, const std::string& url = kPackageUrl) {
    nlohmann::json m = {{"version", version},
                        {"notes", "notes"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    http.routes[kEndpoint] = answer(200, std::nullopt, std::nullopt, {m.dump()});
  }
  void serve_package(std::vector<std::string> chunks, std::optional<std::string> length) {
    http.routes[kPackageUrl] = answer(200, std::move(length), std::nullopt, std::move(chunks));
  }
  InstallOutcome run() {
    // The progress callback runs on the thread that called install, and events has no lock, so
    // only one run at a time may use this helper.
    return install(http, installer, updater, guard, [this](const nlohmann::json& p) { events.push_back(p); });
  }
  std::vector<uint32_t> percents() {
    std::vector<uint32_t> out;
    for (auto& e : events) out.push_back(e.at("percent").get<uint32_t>());
    return out;
  }

  Minisign tool;
  std::string pub, package, signature;
  Updater updater;
  FakeHttp http;
  FakeInstaller installer;
  InstallGuard guard;
  std::vector<nlohmann::json> events;
};

TEST_F(Install, DownloadsWithProgressVerifiesAndStartsTheInstaller) {
  auto o = run();
  EXPECT_TRUE(o.installer_started);
  EXPECT_THAT(percents(), ElementsAre(33, 66, 100));
  EXPECT_EQ(events.back(), (nlohmann::json{{"downloaded", 1000}, {"total", 1000}, {"percent", 100}}));
  ASSERT_EQ(installer.launched.size(), 1u);
  // The three chunks must reach the installer joined in order, byte for byte.
  EXPECT_EQ(installer.launched[0].first, package);
  EXPECT_EQ(installer.launched[0].second, "velquist-0.6.0.sh");
  EXPECT_THAT(http.urls(), ElementsAre(kEndpoint, kPackageUrl));
  // The process is about to end: no second installer may start meanwhile.
  EXPECT_FALSE(guard.try_enter());
}

TEST_F(Install, WithoutContentLengthTotalAndPercentStayZero) {
  // Without a length there is nothing to divide by, so percent stays 0 even on the last chunk and
  // total does not take on the byte count.
  serve_package({package.substr(0, 400), package.substr(400)}, std::nullopt);
  EXPECT_TRUE(run().installer_started);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (nlohmann::json{{"downloaded", 400}, {"total", 0}, {"percent", 0}}));
  EXPECT_EQ(events[1], (nlohmann::json{{"downloaded", 1000}, {"total", 0}, {"percent", 0}}));
}

TEST_F(Install, FailuresAnswerTheirTextAndStartNothing) {
  struct Case {
    const char* name;
    // Runs after reset, so it has to change only the one thing that should make the install fail.
    std::function<void(Install&)> arrange;
    std::string error;
  };
  // The opening words of the error tell the stage: one prefix for a manifest that could not be
  // fetched, another for whatever fails after that. The oversize case sends a single byte with a
  // declared length one over the limit, so the header alone must be enough to refuse it.
  const Case cases[] = {
      {"package 404", [](Install& t) { t.http.routes.erase(kPackageUrl); },
       "インストールに失敗しました: Download request failed with status: 404"},
      {"tampered package",
       [](Install& t) {
         // Changing one byte keeps the length at 1000, so the size still agrees and only the
         // signature can reveal the change.
         std::string bad = t.package;
         bad[500] = '!';
         t.serve_package({bad}, "1000");
       },
       "インストールに失敗しました: the signature does not match the package"},
      {"signed by another key",
       [](Install& t) {
         t.signature = t.sign(t.package, "0.6.0", "velquist-0.6.0.sh", "other");
         t.offer("0.6.0");
       },
       "インストールに失敗しました: the signature was made with key "},
      // The manifest is unsigned: a replayed or altered one may name any version for an old package.
      {"an old release offered as a newer one",
       [](Install& t) {
         // The manifest says 9.0.0 but the signature says 0.5.0, and the signed version is the one
         // compared with the running 0.5.1.
         t.signature = t.sign(t.package, "0.5.0", "velquist-0.6.0.sh");
         t.offer("9.0.0");
       },
       "インストールに失敗しました: 署名されたバージョン（0.5.0）は現在のバージョン（0.5.1）より新しくありません"},
      {"the running release offered again",
       [](Install& t) {
         // An equal version is not newer. The signed 0.5.1 also differs from the offered 0.6.0, so
         // the expected text shows that the comparison with the running version comes first.
         t.signature = t.sign(t.package, "0.5.1", "velquist-0.6.0.sh");
         t.offer("0.6.0");
       },
       "インストールに失敗しました: 署名されたバージョン（0.5.1）は現在のバージョン（0.5.1）より新しくありません"},
      {"a newer release offered as another version",
       [](Install& t) {
         // Being newer than the running version is not enough: the signed 0.7.0 must also equal
         // the offered 0.6.0.
         t.signature = t.sign(t.package, "0.7.0", "velquist-0.6.0.sh");
         t.offer("0.6.0");
       },
       "インストールに失敗しました: 署名されたバージョン（0.7.0）が提示されたバージョン（0.6.0）と一致しません"},
      {"another file's signature",
       [](Install& t) {
         t.signature = t.sign(t.package, "0.6.0", "velquist-0.6.0.exe");
         t.offer("0.6.0");
       },
       "インストールに失敗しました: 署名されたファイル名（velquist-0.6.0.exe）がパッケージのファイル名（velquist-0.6.0.sh）と一致しません"},
      {"a comment naming no release",
       [](Install& t) {
         // The signature itself is valid here. Its comment has a time and a file but not the
         // release form, so there is no signed version to compare.
         t.signature = b64(t.tool.sign("release", "pkg", t.package, false, "timestamp:1700000000\tfile:velquist-0.6.0.sh"));
         t.offer("0.6.0");
       },
       "インストールに失敗しました: 署名にリリースのバージョンとファイル名が記されていません"},
      {"download breaks off",
       [](Install& t) { t.http.routes[kPackageUrl].error = "Connection reset by peer"; },
       "インストールに失敗しました: Connection reset by peer"},
      {"package over the limit",
       [](Install& t) { t.serve_package({"x"}, std::to_string(kMaxPackageBytes + 1)); },
       "インストールに失敗しました: the package is larger than 512 MiB"},
      {"plain HTTP package",
       [](Install& t) { t.offer("0.6.0", "http://cdn.example/releases/velquist-0.6.0.sh"); },
       "インストールに失敗しました: refusing to fetch an address that is not HTTPS"},
      {"installer does not start", [](Install& t) { t.installer.refuse = "the installer could not be started: Exec format error"; },
       "インストールに失敗しました: the installer could not be started: Exec format error"},
      {"manifest 500", [](Install& t) { t.http.routes[kEndpoint].status = 500; },
       "アップデート確認に失敗しました: the release manifest request failed with status: 500"},
      {"endpoint unreachable", [](Install& t) { t.http.routes[kEndpoint].error = "Could not resolve host: updates.example"; },
       "アップデート確認に失敗しました: Could not resolve host: updates.example"},
  };
  for (const auto& c : cases) {
    Install& t = *this;
    reset();
    c.arrange(t);
    auto o = run();
    EXPECT_FALSE(o.installer_started) << c.name;
    EXPECT_FALSE(o.result.ok) << c.name;
    // Only the start is compared, because some texts go on with details such as the key's id.
    EXPECT_EQ(o.result.error.substr(0, c.error.size()), c.error) << c.name;
    // In this one case the installer was reached and refused, so its launch is on record. In the
    // others nothing may have got that far.
    if (c.error.find("Exec format") == std::string::npos) {
      EXPECT_TRUE(installer.launched.empty()) << c.name;
    }
    // A failed install leaves the way open for the next one.
    EXPECT_TRUE(guard.try_enter()) << c.name;
    // The check above took the guard. Unless it is given back, the next case would be told that an
    // install is already running.
    guard.leave();
  }
}

TEST_F(Install, NothingNewerAnswersNullWithoutDownloading) {
  // The same version, an older one, and a pre-release of the running one, which semantic
  // versioning orders before 0.5.1. None of them may lead to a download.
  for (auto v : {"0.5.1", "0.5.0", "0.5.1-rc.1"}) {
    http.requests.clear();
    offer(v);
    auto o = run();
    EXPECT_TRUE(o.result.ok) << v;
    EXPECT_TRUE(o.result.value.is_null()) << v;
    EXPECT_FALSE(o.installer_started);
    EXPECT_THAT(http.urls(), ElementsAre(kEndpoint)) << v;
  }
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(installer.launched.empty());
}

TEST_F(Install, TheTokenGoesOnlyToTheEndpointsOrigin) {
  // The manifest's package lives elsewhere, and the endpoint first redirects within its own host.
  http.routes["https://updates.example/latest"] = http.routes[kEndpoint];
  // The manifest has to be copied to its new address before this line replaces it with a redirect.
  // The location is relative, so it is resolved against the endpoint and stays on the same origin,
  // where the token may go.
  http.routes[kEndpoint] = answer(302, std::nullopt, "/latest", {});
  // The package host hands on to a third host.
  http.routes[kPackageUrl] = answer(307, std::nullopt, "https://objects.example/blob?sig=abc", {});
  http.routes["https://objects.example/blob?sig=abc"] = answer(200, "1000", std::nullopt, {package});
  EXPECT_TRUE(run().installer_started);
  // This list also gives the "(none)" checks below their meaning, since it proves that those two
  // addresses were requested.
  EXPECT_THAT(http.urls(), ElementsAre(kEndpoint, "https://updates.example/latest", kPackageUrl,
                                       "https://objects.example/blob?sig=abc"));
  EXPECT_EQ(http.authorization_for(kEndpoint), std::string("token ") + kToken);
  EXPECT_EQ(http.authorization_for("https://updates.example/latest"), std::string("token ") + kToken);
  EXPECT_EQ(http.authorization_for(kPackageUrl), "(none)");
  EXPECT_EQ(http.authorization_for("https://objects.example/blob?sig=abc"), "(none)");
  for (const auto& r : http.requests)
    EXPECT_THAT(r.headers, ::testing::Contains(std::pair<std::string, std::string>("Accept", "application/octet-stream")));
}

TEST(TokenRule, OnlyTheSameSchemeHostAndPort) {
  RequestPolicy policy;
  // The token is bound to the origin alone; the path given here plays no part.
  policy.token_origin = *origin_of("https://updates.example/a/latest.json");
  policy.authorization = "token T";
  struct Case {
    const char* url;
    bool token;
  };
  // The address must be parsed and not compared as text. Host names ignore case and 443 is the
  // default HTTPS port, so the second row matches. In the row with "@", what stands before it is
  // user information and the host is evil.example. An address that cannot be parsed gets no token.
  const Case cases[] = {
      {"https://updates.example/other/path?x=1", true},
      {"https://UPDATES.example:443/b", true},
      {"https://updates.example:8443/b", false},
      {"http://updates.example/b", false},
      {"https://cdn.updates.example/b", false},
      {"https://updates.example.evil.example/b", false},
      {"https://updates.example@evil.example/b", false},
      {"https://evil.example/?u=https://updates.example/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto h = policy.headers_for(c.url);
    bool has = std::any_of(h.begin(), h.end(), [](auto& kv) { return kv.first == "Authorization"; });
    EXPECT_EQ(has, c.token) << c.url;
    EXPECT_EQ(h.back(), (std::pair<std::string, std::string>("Accept", "application/octet-stream"))) << c.url;
  }
}

TEST_F(Install, RedirectsAreBoundedAndStayOnHttps) {
  // The endpoint redirects to itself, so only the limit can end the chain: the first request plus
  // kMaxRedirects followed ones makes kMaxRedirects + 1.
  http.routes[kEndpoint] = answer(301, std::nullopt, kEndpoint, {});
  EXPECT_EQ(run().result.error, "アップデート確認に失敗しました: too many redirects");
  EXPECT_EQ(http.requests.size(), static_cast<size_t>(kMaxRedirects + 1));
  // The host is unchanged and only the scheme drops to HTTP, which is refused before a request
  // goes out.
  http.routes[kEndpoint] = answer(302, std::nullopt, "http://updates.example/latest.json", {});
  EXPECT_EQ(run().result.error, "アップデート確認に失敗しました: refusing to fetch an address that is not HTTPS");
}

TEST_F(Install, OneInstallAtATime) {
  // The first install holds its download open while a second one (the other window) asks.
  std::mutex mu;
  std::condition_variable cv;
  bool downloading = false, release = false;
  // Runs after the response head and before the first chunk, so the first install is already
  // inside the guard when it stops here.
  http.routes[kPackageUrl].before_body = [&] {
    std::unique_lock lk(mu);
    downloading = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  };
  InstallOutcome first;
  std::thread t([&] { first = run(); });
  {
    std::unique_lock lk(mu);
    // The flag is tested as well as the signal, so a notification sent before this thread starts
    // to wait is not missed. Five seconds keep a hung download from blocking the test forever.
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(5), [&] { return downloading; }));
  }
  // The second install gets an installer of its own, so a launch can be traced to the run that
  // made it, while the guard is the shared one under test.
  FakeInstaller second_installer;
  auto second = install(http, second_installer, updater, guard, nullptr);
  EXPECT_EQ(second.result.error, "インストールに失敗しました: an update is already being installed");
  EXPECT_FALSE(second.installer_started);
  {
    std::lock_guard lk(mu);
    release = true;
    cv.notify_all();
  }
  // Joining comes before first is read, because the other thread writes it.
  t.join();
  EXPECT_TRUE(first.installer_started);
  EXPECT_EQ(installer.launched.size(), 1u);
  EXPECT_TRUE(second_installer.launched.empty());
  // Only one package download went out.
  auto urls = http.urls();
  EXPECT_EQ(std::count(urls.begin(), urls.end(), std::string(kPackageUrl)), 1);
}

TEST(BuildUpdater, SettingsAndHeaders) {
  Minisign tool;
  std::string pub = b64(tool.generate("k"));
  auto current = *SemVer::parse("0.5.1");
  nlohmann::json good = {{"endpoints", {kEndpoint}}, {"pubkey", pub}};
  struct Case {
    const char* name;
    nlohmann::json settings;
    std::string token;
    std::string error;
  };
  // Copies the working settings and replaces one key, so a failing row differs from the good one
  // in that key alone.
  auto with = [&](const char* key, nlohmann::json v) {
    auto s = good;
    s[key] = std::move(v);
    return s;
  };
  // An empty token is allowed and leads to an updater that sends no Authorization header, as the
  // last check shows. A token with a line break could start a header of its own, and one with a
  // blank is refused too.
  const Case cases[] = {
      {"good", good, kToken, ""},
      {"no token", good, "", ""},
      {"no settings", nullptr, kToken, "アップデーターの初期化に失敗しました: the updater has no settings"},
      {"no endpoints", with("endpoints", nlohmann::json::array()), kToken,
       "アップデーターの初期化に失敗しました: the updater has no endpoint"},
      {"plain HTTP endpoint", with("endpoints", {"http://updates.example/latest.json"}), kToken,
       "アップデーターの初期化に失敗しました: the update endpoint is not an HTTPS address"},
      {"no key", with("pubkey", 5), kToken, "アップデーターの初期化に失敗しました: the updater has no public key"},
      {"bad key", with("pubkey", "AAAA"), kToken,
       "アップデーターの初期化に失敗しました: the public key is not a two-line minisign key file"},
      {"token with a line break", good, "abc\r\nX-Evil: 1", "ヘッダー設定失敗: invalid HTTP header value"},
      {"token with a blank", good, "abc def", "ヘッダー設定失敗: invalid HTTP header value"},
  };
  for (const auto& c : cases) {
    auto b = build_updater(c.settings, current, c.token, "linux-x86_64");
    EXPECT_EQ(b.error, c.error) << c.name;
    // Exactly one of the two is present: an updater without an error, or an error without an
    // updater.
    EXPECT_EQ(b.updater.has_value(), c.error.empty()) << c.name;
  }
  auto b = build_updater(good, current, kToken, "linux-x86_64");
  EXPECT_EQ(b.updater->policy.authorization, std::string("token ") + kToken);
  EXPECT_EQ(build_updater(good, current, "", "linux-x86_64").updater->policy.headers_for(kEndpoint),
            (Headers{{"Accept", "application/octet-stream"}}));
}

// The installer gets the program's environment, less what is set for the web process alone.
TEST(ProcessInstaller, StartsThePackageAsAProgram) {
  Minisign tmp;  // a private temp folder
  auto marker = tmp.dir() / "ran";
  // The shell form ${NAME-unset} prints "unset" only when the variable does not exist, not when it
  // is empty, so the output tells a removed variable from a cleared one. $0 adds the path the
  // script was started from.
  std::string script = "#!/bin/sh\necho \"${JSC_useFTLJIT-unset} ${VQ_TEST_KEPT-unset} $0\" > " + marker.string() + "\n";
  ProcessInstaller inst(tmp.dir() / "updates");
  // The first variable must be missing in the started program and the second must arrive, so
  // dropping the whole environment would fail too.
  setenv("JSC_useFTLJIT", "false", 1);
  setenv("VQ_TEST_KEPT", "kept", 1);
  const std::string launched =
      inst.launch({reinterpret_cast<const uint8_t*>(script.data()), script.size()}, "velquist-0.6.0.sh");
  unsetenv("JSC_useFTLJIT");
  unsetenv("VQ_TEST_KEPT");
  ASSERT_EQ(launched, "");
  std::string ran;
  // launch returns without waiting for the script to finish, so the marker is polled, for about
  // two seconds at most (100 times 20 ms).
  for (int i = 0; i < 100 && (ran = read_file(marker)).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(ran.rfind("unset kept ", 0), 0u) << ran;
  ran.erase(0, std::string("unset kept ").size());
  // Only the path is left by now, and the cut takes off the newline that echo wrote.
  std::filesystem::path installed = ran.substr(0, ran.size() - 1);
  EXPECT_EQ(installed.filename(), "velquist-0.6.0.sh");
  EXPECT_EQ(read_file(installed), script);
  struct stat st{};
  ASSERT_EQ(stat(installed.parent_path().c_str(), &st), 0);
  // The mask removes the file type bits that st_mode carries along with the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // a private folder of its own
}

TEST(ProcessInstaller, APackageThatCannotRunIsAnError) {
  Minisign tmp;
  ProcessInstaller inst(tmp.dir() / "updates");
  // There is no "#!" line and no executable header, so the system refuses to run it. That failure
  // has to come back from launch itself and not be lost in the started process.
  std::string junk = "\x01\x02 not a program";
  EXPECT_EQ(inst.launch({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}, "pkg"),
            "the installer could not be started: Exec format error");
  // Nothing is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.dir() / "updates"));
}

// The name is the last part of the path, without query and fragment. A name that is empty, starts
// with a dot or a dash, or holds a percent escape is not used, and a fixed one takes its place.
// The leading dash matters because a program could take such a name for an option.
TEST(ProcessInstaller, FileNamesFromAddresses) {
  EXPECT_EQ(package_file_name("https://h/x/velquist-0.6.0.sh?sig=1#f"), "velquist-0.6.0.sh");
  EXPECT_EQ(package_file_name("https://h/x/..%2f..%2fetc"), "velquist-update");
  EXPECT_EQ(package_file_name("https://h/"), "velquist-update");
  EXPECT_EQ(package_file_name("https://h"), "velquist-update");
  EXPECT_EQ(package_file_name("https://h/.hidden"), "velquist-update");
  EXPECT_EQ(package_file_name("https://h/-rf"), "velquist-update");
}

}  // namespace
}  // namespace vq::updater

namespace vq::updater {
namespace {

// Uses the settings compiled into this build in place of made-up ones, so a bad endpoint or key
// fails here. The platform argument is left out to check that it defaults to the current one.
TEST(BuildUpdater, TheBuildsOwnSettingsMakeAnUpdater) {
  AppContext ctx = build_app_context({});
  auto b = build_updater(ctx.config.plugins.at("updater"), ctx.package.version, build::kUpdaterToken);
  ASSERT_TRUE(b.updater) << b.error;
  EXPECT_EQ(b.updater->endpoint, build::kUpdaterEndpoint);
  // The version is written out, so raising the package's version means changing this line too.
  EXPECT_EQ(b.updater->current.to_string(), "0.5.1");
  EXPECT_EQ(b.updater->platform, current_platform());
}

}  // namespace
}  // namespace vq::updater
