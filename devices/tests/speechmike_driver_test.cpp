/*
 * Runs the SpeechMike driver against a scripted HID layer and compares its results, the events
 * sent to the app, the log of HID calls and the driver's global state. Connecting starts a reader
 * thread with a handle of its own; reports fed to the fake pass through that thread and come out
 * as button events, so tests wait for a number of actions before comparing them. The connected
 * flag, stop flag and stored path are process-wide, so each fixture test must end its reader and
 * reset the stop flag before the next one runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "speechmike/driver.h"
#include "fake_hid.h"
#include "vq/framework/testing/fake_app.h"

namespace vq::speechmike {
namespace {

using namespace std::chrono_literals;
using testing::FakeHid;
using testing::button_report;
using ::testing::ElementsAre;

constexpr uint16_t kVendor = 0x0911;
constexpr uint16_t kWired = 0x0C1C;

// Builds an interface that passes is_control_interface; tests that need one to be skipped spell
// out the fields instead.
HidInterface control(std::string path, uint16_t product = kWired, std::string serial = "SN-" ) {
  return {std::move(path), kVendor, product, std::move(serial), kControlUsagePage, kControlUsage};
}

// The JSON library sorts object keys, hence name before vendor_id. 3100 is 0x0C1C and 2321 is
// 0x0911.
const char* const kConnected =
    R"j(emit speechmike-connected {"name":"SpeechMike Premium (有線)","product_id":3100,"serial":"SN-","vendor_id":2321})j";

std::string button(const char* name, bool pressed) {
  return std::string("emit speechmike-button {\"button\":\"") + name + "\",\"pressed\":" + (pressed ? "true" : "false") +
         "}";
}

class SpeechMikeDriver : public ::testing::Test {
 protected:
  void TearDown() override {
    disconnect();
    // disconnect() can return while the reader is still running, so its end is awaited here.
    // Clearing the stop flag earlier could hide the request from a reader that has not looked at
    // it yet.
    wait_until([] { return !SPEECHMIKE_CONNECTED.load(); }, 5s);
    SPEECHMIKE_STOP.store(false);
  }

  // Tests the condition before the deadline, so one that already holds costs no sleep. A time-out
  // only returns false; the caller has to assert on it.
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 2s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  bool wait_for_actions(size_t n) {
    // At least n, not exactly n: surplus events are left for the exact comparison that follows.
    return wait_until([&] { return app.actions().size() >= n; });
  }
  CommandResult connect_wired() { return connect(app, hid, kVendor, kWired); }
  static std::string stored_path() {
    std::lock_guard lk(SPEECHMIKE_PATH.mu);
    // The text stands for an empty optional, so a cleared path can be compared like any other.
    return SPEECHMIKE_PATH.value.value_or("<none>");
  }

  vq::testing::FakeApp app;
  FakeHid hid;
};

TEST_F(SpeechMikeDriver, ScanListsQualifyingInterfacesOfKnownModelsInOrder) {
  hid.plug(control("/dev/hidraw0", 0x0C1D, "A"));
  hid.plug({"/dev/hidraw1", kVendor, 0x0C1D, "A", 0x000C, 0x0001});  // audio controls of the same device
  // The right usage page with the wrong usage does not qualify either.
  hid.plug({"/dev/hidraw2", kVendor, 0x0C1E, "B", kControlUsagePage, 0x0002});
  hid.plug(control("/dev/hidraw3", 0x1234, "C"));  // not a listed model
  hid.plug(control("/dev/hidraw4", 0x0C1D, ""));   // a second one, without a serial
  hid.plug({"/dev/hidraw5", 0x046D, 0xC52B, "", 0x0001, 0x0006});
  auto r = scan(hid);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, nlohmann::json::parse(R"j([
    {"vendor_id": 2321, "product_id": 3101, "name": "SpeechMike Premium Air (無線)", "serial": "A"},
    {"vendor_id": 2321, "product_id": 3101, "name": "SpeechMike Premium Air (無線)", "serial": ""}])j"));
  EXPECT_EQ(hid.open_handles(), 0);
}

TEST_F(SpeechMikeDriver, NothingAttached) {
  auto r = scan(hid);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, nlohmann::json::array());
  EXPECT_EQ(connect_wired().error, "デバイスが見つかりません");
  // With the layer failing to start, both calls must report that instead of an empty list or a
  // missing device.
  hid.with([](auto& s) { s.init_error = "Failed to initialize hidapi"; });
  EXPECT_EQ(scan(hid).error, "HID API 初期化失敗: Failed to initialize hidapi");
  EXPECT_EQ(connect_wired().error, "HID API 初期化失敗: Failed to initialize hidapi");
  EXPECT_TRUE(app.actions().empty());
}

TEST_F(SpeechMikeDriver, ConnectPutsTheDeviceInEventModeAndTheReaderOpensItsOwnHandle) {
  // Listed first, with matching ids but the wrong usage page, so connect has to pass over it. Of
  // the two control interfaces after it, the first is taken.
  hid.plug({"/dev/hidraw0", kVendor, kWired, "SN-", 0x000C, 1});
  hid.plug(control("/dev/hidraw1"));
  hid.plug(control("/dev/hidraw2"));
  auto r = connect_wired();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["name"], "SpeechMike Premium (有線)");
  // The entries up to the close are connect's own handle, which switches the device to event mode.
  // The rest are the reader's, and they can be compared without waiting because connect returns
  // only once the reader has opened.
  EXPECT_THAT(hid.log(), ElementsAre("init", "enumerate", "open /dev/hidraw1", "nonblocking /dev/hidraw1",
                                     "write /dev/hidraw1: 00 0d 00 00 00 00 00 00 00 00", "close /dev/hidraw1",
                                     "init", "enumerate", "open /dev/hidraw1", "nonblocking /dev/hidraw1"));
  EXPECT_EQ(hid.open_handles(), 1) << "only the reader's handle stays open";
  EXPECT_TRUE(SPEECHMIKE_CONNECTED.load());
  EXPECT_FALSE(SPEECHMIKE_STOP.load());
  EXPECT_EQ(stored_path(), "/dev/hidraw1");
  EXPECT_EQ(is_connected().value, true);
  EXPECT_EQ(get_device().value, r.value);
  EXPECT_THAT(app.actions(), ElementsAre(kConnected));

  // A refused second connect must leave the running connection as it was.
  auto again = connect_wired();
  EXPECT_EQ(again.error, "既にデバイスが接続されています。先に切断してください。");
  EXPECT_TRUE(SPEECHMIKE_CONNECTED.load());
  EXPECT_EQ(get_device().value, r.value);
}

TEST_F(SpeechMikeDriver, AnInterfaceOutsideTheModelTableConnectsAsUnknown) {
  hid.plug(control("/dev/hidraw7", 0x7777, "X"));
  // Unlike scan, connect does not need the product to be in the model table; the control usage is
  // enough. 0x7777 is 30583.
  auto r = connect(app, hid, kVendor, 0x7777);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, nlohmann::json::parse(R"({"vendor_id":2321,"product_id":30583,"name":"Unknown SpeechMike","serial":"X"})"));
}

TEST_F(SpeechMikeDriver, ConnectFailuresLeaveEveryGlobalAsItWas) {
  struct Case {
    const char* what;
    std::function<void(FakeHid::State&)> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"open refused", [](auto& s) { s.open_script = {"hidapi error: Permission denied"}; },
       "デバイスを開けません: hidapi error: Permission denied"},
      {"a node this user may not open (no udev rule)", [](auto& s) { s.denied = {"/dev/hidraw1"}; },
       "デバイスを開けません: このユーザーには /dev/hidraw1 を読み書きする権限がありません。udev ルール "
       "/etc/udev/rules.d/70-velquist-speechmike.rules がログイン中のユーザーにこの権限を与えます。管理者が "
       "scripts/install-deps.sh を root で実行してから、デバイスを挿し直してください。"},
      {"non-blocking refused", [](auto& s) { s.nonblocking_error = "Can not set blocking mode to 'not blocking'"; },
       "non-blocking 設定失敗: Can not set blocking mode to 'not blocking'"},
      // The device vanishes between connect's own open and the reader's.
      {"reader cannot open", [](auto& s) { s.open_script = {"", "hidapi error: No such device"}; },
       "デバイスを開けません: hidapi error: No such device"},
  };
  for (const Case& c : cases) {
    // A fake per case keeps scripted failures from leaking into the next one.
    FakeHid h;
    h.plug(control("/dev/hidraw1"));
    h.with(c.arrange);
    // State left by an earlier connection: a disconnect that asked a reader to stop.
    SPEECHMIKE_STOP.store(true);
    {
      std::lock_guard lk(SPEECHMIKE_PATH.mu);
      SPEECHMIKE_PATH.value = "/dev/old";
    }
    auto r = connect(app, h, kVendor, kWired);
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_FALSE(SPEECHMIKE_CONNECTED.load()) << c.what;
    // The flag was true before the call, so a connect that clears it for its reader must put it
    // back on failure.
    EXPECT_TRUE(SPEECHMIKE_STOP.load()) << c.what;
    EXPECT_EQ(stored_path(), "/dev/old") << c.what;
    // The device is checked apart from the path, since a failed connect must not leave either half
    // of a connection behind.
    EXPECT_EQ(get_device().value, nullptr) << c.what;
    EXPECT_EQ(h.open_handles(), 0) << c.what;
  }
  EXPECT_TRUE(app.actions().empty()) << "no event for a connect that failed";
}

// Every HID call slowed so that the reader's own open (three calls) outlasts connect's wait.
TEST_F(SpeechMikeDriver, AReaderThatDoesNotOpenInTimeIsToldInJapanese) {
  hid.plug(control("/dev/hidraw1"));
  // The reader's init, enumerate and open each take 700 ms, so it is ready after 2.1 seconds at
  // the earliest.
  hid.with([](auto& s) { s.call_delay = 700ms; });
  EXPECT_EQ(connect_wired().error, "デバイスを開けません: 時間内に応答がありませんでした");
  EXPECT_FALSE(SPEECHMIKE_CONNECTED.load());
  // The abandoned reader closes what it opened.
  EXPECT_TRUE(wait_until(
      [&] {
        bool idle = false;
        // The handle count alone would not do: it is still zero while the late open sleeps inside
        // the fake.
        hid.with([&](auto& s) { idle = s.in_flight == 0 && s.open_handles == 0; });
        return idle;
      },
      5s));
}

TEST_F(SpeechMikeDriver, AFailedEventModeWriteDoesNotStopTheConnect) {
  hid.plug(control("/dev/hidraw1"));
  hid.with([](auto& s) { s.write_error = "hidapi error: broken pipe"; });
  EXPECT_TRUE(connect_wired().ok);
  EXPECT_TRUE(SPEECHMIKE_CONNECTED.load());
}

TEST_F(SpeechMikeDriver, ButtonReportsBecomeOrderedEvents) {
  hid.plug(control("/dev/hidraw1"));
  // Queued before the reader exists. The first word is compared with no buttons held, so record is
  // reported as pressed right after the connected event.
  hid.send("/dev/hidraw1", button_report(0x0100));  // held while connecting
  ASSERT_TRUE(connect_wired().ok);
  hid.send("/dev/hidraw1", button_report(0x0102));
  hid.send("/dev/hidraw1", button_report(0x0102));         // repeated: nothing
  hid.send("/dev/hidraw1", button_report(0x0142));         // only 0x0040: nothing
  // With 8 bytes the high half of the button word, byte 8, is missing.
  hid.send("/dev/hidraw1", button_report(0xFFFF, 0x80, 8));  // too short
  hid.send("/dev/hidraw1", button_report(0xFFFF, 0x01));   // not a button report
  // The last word that counted is 0x0142. It differs from 0x0240 in 0x0302, which gives, in table
  // order, f1 (0x0002) released, record (0x0100) released and stop (0x0200) pressed.
  hid.send("/dev/hidraw1", button_report(0x0240));
  ASSERT_TRUE(wait_for_actions(6));
  EXPECT_THAT(app.actions(), ElementsAre(kConnected, button("record", true), button("f1", true),
                                         button("f1", false), button("record", false), button("stop", true)));
}

TEST_F(SpeechMikeDriver, LosingTheDeviceReleasesHeldButtonsThenAnnouncesIt) {
  hid.plug(control("/dev/hidraw1"));
  ASSERT_TRUE(connect_wired().ok);
  auto device = get_device().value;
  // 0x0104 is f2 and record together, so one report makes two events, three actions with the
  // connected one.
  hid.send("/dev/hidraw1", button_report(0x0104));
  ASSERT_TRUE(wait_for_actions(3));
  // Ends the pending read with an error, which is how the reader learns of the loss.
  hid.unplug("/dev/hidraw1");
  ASSERT_TRUE(wait_until([] { return !SPEECHMIKE_CONNECTED.load(); }));
  // Compared as soon as the connected flag falls, so the releases and the loss event must be sent
  // before the reader clears it.
  EXPECT_THAT(app.actions(), ElementsAre(kConnected, button("f2", true), button("record", true), button("f2", false),
                                         button("record", false), "emit speechmike-disconnected null"));
  EXPECT_EQ(is_connected().value, false);
  EXPECT_EQ(get_device().value, nullptr);
  EXPECT_EQ(stored_path(), "/dev/hidraw1") << "kept until the next connect or disconnect";
  EXPECT_EQ(hid.open_handles(), 0);
  // The stored path outlives the loss, so the LED call gets as far as opening the node and fails
  // there, not with the error for no connection.
  EXPECT_EQ(set_led(hid, {}).error, "デバイスを開けません: hidapi error: No such device");

  // The same device comes back under another path, so the next connect must look it up afresh and
  // replace the old path.
  hid.plug(control("/dev/hidraw9"));
  auto r = connect_wired();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(stored_path(), "/dev/hidraw9");
  EXPECT_EQ(get_device().value, device);
}

TEST_F(SpeechMikeDriver, DisconnectReleasesHeldButtonsWithoutAnnouncingALoss) {
  hid.plug(control("/dev/hidraw1"));
  ASSERT_TRUE(connect_wired().ok);
  hid.send("/dev/hidraw1", button_report(0x0100));
  ASSERT_TRUE(wait_for_actions(2));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(disconnect().ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms) << "the reader sees the stop within one read";
  EXPECT_FALSE(SPEECHMIKE_CONNECTED.load());
  EXPECT_TRUE(SPEECHMIKE_STOP.load());
  EXPECT_EQ(stored_path(), "<none>");
  EXPECT_EQ(get_device().value, nullptr);
  // No wait is needed: disconnect returned after the reader had finished, so the release is
  // already recorded. The missing disconnected event is what sets a requested end apart from a
  // loss.
  EXPECT_THAT(app.actions(), ElementsAre(kConnected, button("record", true), button("record", false)));
  EXPECT_EQ(set_led(hid, {}).error, "デバイスが接続されていません");
  // The handle may close slightly after the connected flag falls, so it is awaited.
  ASSERT_TRUE(wait_until([&] { return hid.open_handles() == 0; }));
}

TEST_F(SpeechMikeDriver, DisconnectGivesUpWaitingAfterOneSecond) {
  hid.plug(control("/dev/hidraw1"));
  ASSERT_TRUE(connect_wired().ok);
  hid.hold_next_read("/dev/hidraw1");
  // The hold applies to the next read, not one already under way, so the test must see the reader
  // caught before it disconnects.
  ASSERT_TRUE(wait_until([&] { return hid.held_reads() == 1; })) << "the reader is inside a read that does not end";
  std::vector<std::chrono::milliseconds> pauses;
  // The pause is only recorded, not slept, so the full one-second wait is checked without spending
  // it.
  EXPECT_TRUE(disconnect([&](std::chrono::milliseconds d) { pauses.push_back(d); }).ok);
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(kDisconnectPolls, kDisconnectPoll));
  EXPECT_EQ(kDisconnectPoll * kDisconnectPolls, 1s);
  EXPECT_TRUE(SPEECHMIKE_CONNECTED.load()) << "the reader has not ended yet";
  EXPECT_EQ(stored_path(), "<none>");
  // The held read now returns 0 as if it had timed out, and the reader can see the stop request
  // and end.
  hid.release_reads();
  EXPECT_TRUE(wait_until([] { return !SPEECHMIKE_CONNECTED.load(); }));
}

TEST_F(SpeechMikeDriver, DisconnectWithNothingConnectedLeavesTheStopFlagForTheNextConnect) {
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(disconnect().ok);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20ms);
  // Disconnect raises the flag even with no reader to see it; a connect that did not clear it
  // would start a reader already told to stop.
  EXPECT_TRUE(SPEECHMIKE_STOP.load());
  hid.plug(control("/dev/hidraw1"));
  ASSERT_TRUE(connect_wired().ok);
  EXPECT_FALSE(SPEECHMIKE_STOP.load());
}

TEST_F(SpeechMikeDriver, SetLedWritesTheReportThroughAHandleOfItsOwn) {
  hid.plug(control("/dev/hidraw1"));
  EXPECT_EQ(set_led(hid, {}).error, "デバイスが接続されていません");
  ASSERT_TRUE(connect_wired().ok);
  LedConfig led;
  led.record_red = 1;
  led.f1 = 3;
  // Marks where connect's entries end, so that only the LED call's own are compared below. Reads
  // are not logged, so the running reader adds nothing in between.
  auto before = hid.log().size();
  EXPECT_TRUE(set_led(hid, led).ok);
  auto log = hid.log();
  // record_red = 1 appears as 04, which is 1 shifted left by 2, and f1 = 3 as c0, which is 3
  // shifted left by 6. The leading 00 is the report id.
  EXPECT_THAT(std::vector<std::string>(log.begin() + before, log.end()),
              ElementsAre("init", "enumerate", "open /dev/hidraw1", "write /dev/hidraw1: 00 02 00 00 00 00 00 04 00 c0",
                          "close /dev/hidraw1"));
  EXPECT_EQ(hid.open_handles(), 1) << "the reader's handle is untouched";
  hid.with([](auto& s) { s.write_error = "hidapi error: timed out"; });
  EXPECT_EQ(set_led(hid, led).error, "LED 設定送信失敗: hidapi error: timed out");
  // The handle opened for the LED call must be closed on the failing path as well.
  EXPECT_EQ(hid.open_handles(), 1);
}

TEST(SpeechMikeHid, AnOpenRefusedForWantOfPermissionNamesItAndTheUdevRule) {
  struct Case {
    int access_error;
    bool names_permission;
  };
  // Both permission codes get the explanation; 0, where the access check found no obstacle, and
  // ENOENT keep the library's text unchanged.
  for (Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{0, false}, Case{ENOENT, false}}) {
    auto cause = open_failure_cause("/dev/hidraw4", "hidapi error: (could not get error message)", c.access_error);
    if (c.names_permission) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(cause.rfind("このユーザーには /dev/hidraw4 を読み書きする権限がありません。", 0), 0u) << cause;
      EXPECT_EQ(cause.find("hidapi"), std::string::npos) << "the library's text is for the log: " << cause;
      EXPECT_NE(cause.find("/etc/udev/rules.d/70-velquist-speechmike.rules"), std::string::npos) << cause;
    } else {
      EXPECT_EQ(cause, "hidapi error: (could not get error message)") << c.access_error;
    }
  }
}

TEST(SpeechMikeHid, TheLayersProcessWideCallsRunOneAtATime) {
  auto hammer = [](Hid& layer) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&layer, t] {
        for (int i = 0; i < 4; ++i) {
          // Six threads over three remainders put two threads on each kind of call, so equal and
          // different calls can both overlap.
          if (t % 3 == 0) (void)layer.init();
          if (t % 3 == 1) (void)layer.enumerate();
          if (t % 3 == 2) (void)layer.open_path("/dev/hidraw1");
        }
      });
    for (auto& th : threads) th.join();
  };
  FakeHid raw;
  raw.plug(control("/dev/hidraw1"));
  // Each call stays in flight for at least 3 ms, which makes overlaps likely enough to count on.
  raw.with([](auto& s) { s.call_delay = 3ms; });
  hammer(raw);
  // Without this control a peak of 1 below would prove nothing, since the fake might be unable to
  // show overlaps at all.
  ASSERT_GT(raw.max_in_flight(), 1) << "the fake shows overlapping calls";

  FakeHid inner;
  inner.plug(control("/dev/hidraw1"));
  inner.with([](auto& s) { s.call_delay = 3ms; });
  SerialisedHid serialised(inner);
  hammer(serialised);
  // The count is taken inside the wrapped layer, so it shows what gets through the wrapper, not
  // how many threads wait outside it.
  EXPECT_EQ(inner.max_in_flight(), 1);
}

}  // namespace
}  // namespace vq::speechmike
