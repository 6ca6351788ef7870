/*
 * Drives the Right Ctrl hook with scripted keys and checks which dictation events reach the app
 * and when the hook counts as running. A test pushes keys into a Script, the hook's reader thread
 * takes them through a ScriptedSource, and drain() waits until that thread wants more before the
 * recorded actions are compared. The script's mutex guards what both threads touch. The hook's
 * state is process-wide and the source refers to the fixture's script, so each fixture test must
 * stop the hook before the script is destroyed.
 */
#include "rctrl_hook/rctrl_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>

#include "vq/framework/testing/fake_app.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vq {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The first flag says whether the key went down, the second whether it is Right Ctrl, so {false,
// true} is a Right Ctrl release.
constexpr os::RawKey kRctrlDown{true, true}, kRctrlUp{false, true}, kOtherDown{true, false}, kOtherUp{false, false};

// A scripted key source: tests push keys, the reader thread takes them.
struct Script {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::optional<os::RawKey>> keys;  // nothing: the connection is lost
  // When not empty, open() fails with this text and changes no counter.
  std::string refuse;
  // Successful opens in total, sources open at present, the peak of that number, and calls to
  // wake().
  int opened = 0, open_now = 0, most_open = 0, woken = 0;
  int waiting = 0;  // readers inside next() with nothing to take: every key before is handled

  void push(std::optional<os::RawKey> k) {
    std::lock_guard lk(mu);
    keys.push_back(k);
    cv.notify_all();
  }
};

class ScriptedSource : public os::RawKeySource {
 public:
  explicit ScriptedSource(Script& s) : s_(s) {}
  ~ScriptedSource() override {
    std::lock_guard lk(s_.mu);
    // A source whose open was refused was never counted in, so counting it out would take open_now
    // to -1.
    if (open_) --s_.open_now;
  }
  std::string open() override {
    std::lock_guard lk(s_.mu);
    if (!s_.refuse.empty()) return s_.refuse;
    open_ = true;
    ++s_.opened;
    s_.most_open = std::max(s_.most_open, ++s_.open_now);
    return {};
  }
  std::optional<os::RawKey> next() override {
    std::unique_lock lk(s_.mu);
    // Raised under the lock before the wait, and announced, so that drain() can see that the
    // reader has come back.
    ++s_.waiting;
    s_.cv.notify_all();
    s_.cv.wait(lk, [&] { return woken_ || !s_.keys.empty(); });
    --s_.waiting;
    // A wake wins over queued keys: with keys still in the queue the reader gets nothing and ends.
    if (woken_) return std::nullopt;
    auto k = s_.keys.front();
    s_.keys.pop_front();
    return k;
  }
  void wake() override {
    std::lock_guard lk(s_.mu);
    woken_ = true;
    ++s_.woken;
    s_.cv.notify_all();
  }

 private:
  Script& s_;
  bool open_ = false;
  // Stays set, so a wake that arrives before next() is called still ends that call.
  bool woken_ = false;
};

// The hook keeps the handle of its first start for the process, so every test shares one.
testing::FakeApp& app() {
  static testing::FakeApp a;
  return a;
}

struct RctrlHook : ::testing::Test {
  Script script;
  // Each start gets a new source, but all of them share this script, so the counters span restarts
  // within a test.
  RawKeySourceFactory factory = [this] { return std::make_unique<ScriptedSource>(script); };
  void SetUp() override { app().clear_actions(); }
  void TearDown() override { stop_rctrl_hook(); }

  std::vector<std::string> events() { return app().actions(); }
  // The reader is asynchronous: wait until it has handled every pushed key, that is, until it
  // asks for the next one with none left.
  void drain() {
    std::unique_lock lk(script.mu);
    // Both conditions are needed. After the last key is taken the queue is empty while its event
    // may still be unsent, but waiting is 0 until the reader returns. With a key just pushed,
    // waiting may still be 1 while the queue is not empty.
    ASSERT_TRUE(script.cv.wait_for(lk, 10s, [&] { return script.keys.empty() && script.waiting > 0; }))
        << "the reader never came back for another key";
  }
};

TEST(RctrlEdge, OnlyRightCtrlEdgesCount) {
  struct Case {
    const char* name;
    std::vector<os::RawKey> keys;
    std::vector<PttEdge> edges;
  };
  using E = PttEdge;
  const Case cases[] = {
      {"press and release", {kRctrlDown, kRctrlUp}, {E::Start, E::Stop}},
      {"auto-repeat", {kRctrlDown, kRctrlDown, kRctrlDown, kRctrlUp}, {E::Start, E::None, E::None, E::Stop}},
      {"release never seen pressed", {kRctrlUp}, {E::None}},
      {"other keys in between", {kOtherDown, kRctrlDown, kOtherUp, kRctrlUp}, {E::None, E::Start, E::None, E::Stop}},
      {"double release", {kRctrlDown, kRctrlUp, kRctrlUp}, {E::Start, E::Stop, E::None}},
  };
  for (const Case& c : cases) {
    // Holds the key state between calls to rctrl_edge, which is how the second of two downs gives
    // None; a fresh one per case keeps cases apart.
    std::atomic<bool> down{false};
    std::vector<PttEdge> got;
    for (auto k : c.keys) got.push_back(rctrl_edge(down, k));
    EXPECT_EQ(got, c.edges) << c.name;
  }
}

TEST_F(RctrlHook, PressAndReleaseBroadcastOnceEach) {
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  EXPECT_TRUE(HOOK_RUNNING);
  // Eight keys make two events: the first release has no press before it, the repeated downs and
  // the other key change nothing, and the last release comes when the key is already up.
  for (auto k : {kRctrlUp, kRctrlDown, kRctrlDown, kOtherDown, kOtherUp, kRctrlDown, kRctrlUp, kRctrlUp})
    script.push(k);
  drain();
  EXPECT_THAT(events(), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
  EXPECT_NE(HOOK_THREAD_ID.load(), 0u);
}

TEST_F(RctrlHook, StartWhileRunningAndStopWhileOffDoNothing) {
  stop_rctrl_hook();
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  EXPECT_EQ(script.opened, 1);
  stop_rctrl_hook();
  EXPECT_FALSE(HOOK_RUNNING) << "stop waits for the reader";
  // Together with the check after the next stop, this shows that stopping an idle hook wakes no
  // source.
  EXPECT_EQ(script.woken, 1);
  stop_rctrl_hook();
  EXPECT_EQ(script.woken, 1);
}

TEST_F(RctrlHook, StopWhileHeldSendsTheStop) {
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  script.push(kRctrlDown);
  drain();
  // No release is ever pushed, so the stop event can come only from ending the hook with the key
  // held.
  stop_rctrl_hook();
  EXPECT_THAT(events(), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
  EXPECT_FALSE(RCTRL_DOWN);
}

TEST_F(RctrlHook, StopThenStartRunsAgainAtOnce) {
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  stop_rctrl_hook();
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  EXPECT_TRUE(HOOK_RUNNING);
  EXPECT_EQ(script.opened, 2);
  script.push(kRctrlDown);
  drain();
  EXPECT_THAT(events(), ElementsAre("emit voice-ptt-start null"));
}

TEST_F(RctrlHook, AHookThatCannotBeInstalledIsReportedAndRetried) {
  script.refuse = "cannot open the X display";
  EXPECT_EQ(start_rctrl_hook(app(), factory), "Failed to install keyboard hook: cannot open the X display");
  EXPECT_FALSE(HOOK_RUNNING);
  script.refuse.clear();
  EXPECT_EQ(start_rctrl_hook(app(), factory), "");
  EXPECT_TRUE(HOOK_RUNNING);
}

TEST_F(RctrlHook, ALostConnectionEndsTheHookAndALaterStartWorks) {
  ASSERT_EQ(start_rctrl_hook(app(), factory), "");
  script.push(kRctrlDown);
  script.push(std::nullopt);
  // The reader ends by itself here, so the test polls for up to 10 seconds. The events are
  // compared right after, which needs the stop event to be sent before HOOK_RUNNING turns false.
  for (int i = 0; i < 2000 && HOOK_RUNNING; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(HOOK_RUNNING);
  EXPECT_THAT(events(), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
  EXPECT_EQ(start_rctrl_hook(app(), factory), "");
  EXPECT_TRUE(HOOK_RUNNING);
}

TEST_F(RctrlHook, StartsAndStopsFromManyThreadsKeepOneHookAtMost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 50; ++i) {
        // Adding t puts neighbouring threads out of step: at i = 0 the even threads stop while the
        // odd ones start.
        if ((i + t) % 2)
          start_rctrl_hook(app(), factory);
        else
          stop_rctrl_hook();
      }
    });
  for (auto& th : threads) th.join();
  // The peak is kept by the sources themselves, so even a brief overlap of two open hooks would
  // show as 2.
  EXPECT_EQ(script.most_open, 1);
  stop_rctrl_hook();
  EXPECT_FALSE(HOOK_RUNNING);
  EXPECT_EQ(script.open_now, 0);
}

#ifdef _WIN32
// The system's own Right Ctrl, through the low-level keyboard hook (SendInput into the input queue).
TEST_F(RctrlHook, TheSystemsRightCtrlStartsAndStopsDictation) {
  ASSERT_EQ(start_rctrl_hook(app()), "");
  EXPECT_NE(HOOK_THREAD_ID.load(), 0u);
  INPUT keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = VK_RCONTROL;
    // The extended-key flag is what tells Right Ctrl from Left Ctrl; the second entry is the
    // release.
    keys[i].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (i ? KEYEVENTF_KEYUP : 0);
  }
  ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
  for (int i = 0; i < 1000 && events().size() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_THAT(events(), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
  stop_rctrl_hook();
  EXPECT_FALSE(HOOK_RUNNING);
}
#endif

}  // namespace
}  // namespace vq
