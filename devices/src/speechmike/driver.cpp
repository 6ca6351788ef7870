/*
 * Runs the connection to a SpeechMike: connect picks the interface, asks it for event mode through
 * a short-lived handle, then starts a detached reader that opens a handle of its own. The two meet
 * in a ReaderStart, so connect answers only once the reader's open has succeeded, failed or timed
 * out. From then on the reader polls with a short time-out, sending button changes until
 * SPEECHMIKE_STOP is set or a read fails. As the thread cannot be joined, disconnect learns of its
 * end from SPEECHMIKE_CONNECTED.
 */
#include "speechmike/driver.h"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

namespace vq::speechmike {

std::atomic<bool> SPEECHMIKE_CONNECTED{false};
std::atomic<bool> SPEECHMIKE_STOP{false};
Guarded<std::optional<std::string>> SPEECHMIKE_PATH;
Guarded<std::optional<SpeechMikeDevice>> SPEECHMIKE_DEVICE;

namespace {

const char* const kInitFailed = "HID API 初期化失敗: ";
const char* const kCannotOpen = "デバイスを開けません: ";

Query<std::vector<HidInterface>> list_interfaces(Hid& hid) {
  if (auto err = hid.init(); !err.empty()) return Query<std::vector<HidInterface>>::fail(err);
  return hid.enumerate();
}

// Connect and its reader agree on the reader's open before connect answers: the reader reports
// whether it opened the device, then waits for connect to publish the connection, so that its
// first events follow `speechmike-connected`.
struct ReaderStart {
  // The reader moves Pending to Opened or Failed; connect moves Pending to Abandoned, or Opened to
  // Go.
  enum class State { Pending, Opened, Failed, Go, Abandoned };
  std::mutex mu;
  std::condition_variable cv;
  State state = State::Pending;
  std::string error;

  void set(State s, std::string e = {}) {
    std::lock_guard lk(mu);
    state = s;
    error = std::move(e);
    cv.notify_all();
  }
};

// Comparing with an empty word turns each held button that has a mask into a release; with nothing
// held it sends nothing.
void emit_releases(AppHandle& app, uint16_t held) {
  for (const ButtonEvent& e : button_changes(held, 0)) app.emit("speechmike-button", button_event_json(e));
}

// Runs detached, so app and hid must outlive it. The path is a copy and `start` is shared because
// connect may return, after its time-out, while this thread is still opening.
void run_reader(AppHandle& app, Hid& hid, std::string path, std::shared_ptr<ReaderStart> start) {
  using State = ReaderStart::State;
  if (auto list = list_interfaces(hid); !list) {
    start->set(State::Failed, kInitFailed + list.error);
    return;
  }
  auto opened = hid.open_path(path);
  if (!opened) {
    start->set(State::Failed, kCannotOpen + opened.error);
    return;
  }
  std::shared_ptr<HidDevice> dev = *opened.value;
  (void)dev->set_nonblocking(true);  // the read time-out bounds each wait either way
  {
    // The check and the move to Opened share one lock, so a late open and connect's time-out
    // cannot both win.
    std::unique_lock lk(start->mu);
    if (start->state == State::Abandoned) {  // connect gave up waiting and owns the globals
      lk.unlock();
      dev->close();
      return;
    }
    start->state = State::Opened;
    start->cv.notify_all();
    start->cv.wait(lk, [&] { return start->state == State::Go; });
  }

  uint8_t buf[64] = {};
  uint16_t previous = 0;
  for (;;) {
    if (SPEECHMIKE_STOP.load()) {
      // A held button still gets its release, so push-to-talk stops.
      emit_releases(app, previous);
      break;
    }
    std::string error;
    int n = dev->read_timeout(buf, kReadTimeoutMs, error);
    if (n < 0) {
      std::fprintf(stderr, "[speechmike] device lost: %s\n", error.c_str());
      emit_releases(app, previous);
      app.emit("speechmike-disconnected", nullptr);
      break;
    }
    // A read that timed out has n = 0; the empty span yields no word, and the loop goes round to
    // check the stop flag again.
    auto word = button_word(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
    if (!word || *word == previous) continue;
    for (const ButtonEvent& e : button_changes(previous, *word))
      app.emit("speechmike-button", button_event_json(e));
    previous = *word;
  }
  SPEECHMIKE_CONNECTED.store(false);
  dev->close();
}

}  // namespace

// Lists an interface only when its ids are in the model table and its usage is the control one; no
// device is opened.
CommandResult scan(Hid& hid) {
  auto list = list_interfaces(hid);
  if (!list) return CommandResult::failure(kInitFailed + list.error);
  nlohmann::json out = nlohmann::json::array();
  for (const HidInterface& i : *list.value) {
    auto name = model_name(i.vendor_id, i.product_id);
    if (!name || !is_control_interface(i.usage_page, i.usage)) continue;
    out.push_back(device_json({i.vendor_id, i.product_id, std::string(*name), i.serial}));
  }
  return CommandResult::success(std::move(out));
}

CommandResult connect(AppHandle& app, Hid& hid, uint16_t vendor_id, uint16_t product_id) {
  using State = ReaderStart::State;
  if (SPEECHMIKE_CONNECTED.load())
    return CommandResult::failure("既にデバイスが接続されています。先に切断してください。");

  auto list = list_interfaces(hid);
  if (!list) return CommandResult::failure(kInitFailed + list.error);
  const HidInterface* found = nullptr;
  for (const HidInterface& i : *list.value) {
    // The first match in enumeration order wins, so of two units with equal ids the earlier is
    // taken.
    if (i.vendor_id == vendor_id && i.product_id == product_id && is_control_interface(i.usage_page, i.usage)) {
      found = &i;
      break;
    }
  }
  if (!found) return CommandResult::failure("デバイスが見つかりません");
  // Unlike scan, connect accepts ids missing from the model table and gives them
  // kUnknownModelName.
  SpeechMikeDevice device{vendor_id, product_id,
                          std::string(model_name(vendor_id, product_id).value_or(kUnknownModelName)), found->serial};
  const std::string path = found->path;

  auto opened = hid.open_path(path);
  if (!opened) return CommandResult::failure(kCannotOpen + opened.error);
  std::shared_ptr<HidDevice> dev = *opened.value;
  if (auto err = dev->set_nonblocking(true); !err.empty()) {
    dev->close();
    return CommandResult::failure("non-blocking 設定失敗: " + err);
  }
  const OutputReport mode = event_mode_report();
  if (auto err = dev->write(mode); !err.empty())
    std::fprintf(stderr, "[speechmike] イベントモード設定失敗（続行）: %s\n", err.c_str());
  dev->close();

  // The reader clears SPEECHMIKE_CONNECTED when it ends, so the flags go up before it starts.
  const bool previous_stop = SPEECHMIKE_STOP.load();
  SPEECHMIKE_STOP.store(false);
  SPEECHMIKE_CONNECTED.store(true);
  // Undoes the two flags when no reader takes over, bringing back a stop request that was set
  // before this call.
  auto restore = [&] {
    SPEECHMIKE_CONNECTED.store(false);
    SPEECHMIKE_STOP.store(previous_stop);
  };

  auto start = std::make_shared<ReaderStart>();
  try {
    std::thread(run_reader, std::ref(app), std::ref(hid), path, start).detach();
  } catch (const std::system_error& e) {
    restore();
    std::fprintf(stderr, "[speechmike] reader thread not started: %s\n", e.what());
    return CommandResult::failure(std::string("SpeechMike の読み取りを開始できません: ") + e.what());
  }
  {
    std::unique_lock lk(start->mu);
    if (!start->cv.wait_for(lk, kReaderOpenWait, [&] { return start->state != State::Pending; })) {
      // Tells a reader whose open finishes late to close its handle and leave without touching the
      // flags.
      start->state = State::Abandoned;
      lk.unlock();
      restore();
      return CommandResult::failure(std::string(kCannotOpen) + "時間内に応答がありませんでした");
    }
    if (start->state == State::Failed) {
      std::string error = start->error;
      lk.unlock();
      restore();
      return CommandResult::failure(error);
    }
  }

  {
    // Published only after the reader has opened the device, so a failed connect leaves the stored
    // path and device as they were.
    std::lock_guard lk(SPEECHMIKE_PATH.mu);
    SPEECHMIKE_PATH.value = path;
  }
  {
    std::lock_guard lk(SPEECHMIKE_DEVICE.mu);
    SPEECHMIKE_DEVICE.value = device;
  }
  app.emit("speechmike-connected", device_json(device));
  start->set(State::Go);
  return CommandResult::success(device_json(device));
}

CommandResult disconnect(const Pause& pause) {
  SPEECHMIKE_STOP.store(true);
  // 20 polls of 50 ms make the wait about one second at most. With no connection the loop is
  // skipped, and the call succeeds either way.
  for (int i = 0; i < kDisconnectPolls && SPEECHMIKE_CONNECTED.load(); ++i) pause(kDisconnectPoll);
  std::lock_guard path_lock(SPEECHMIKE_PATH.mu);
  std::lock_guard device_lock(SPEECHMIKE_DEVICE.mu);
  SPEECHMIKE_PATH.value.reset();
  SPEECHMIKE_DEVICE.value.reset();
  return CommandResult::success();
}

CommandResult set_led(Hid& hid, const LedConfig& config) {
  std::string path;
  {
    // Copies the path and drops the lock, so slow HID calls do not hold up connect or disconnect.
    std::lock_guard lk(SPEECHMIKE_PATH.mu);
    if (!SPEECHMIKE_PATH.value) return CommandResult::failure("デバイスが接続されていません");
    path = *SPEECHMIKE_PATH.value;
  }
  if (auto list = list_interfaces(hid); !list) return CommandResult::failure(kInitFailed + list.error);
  auto opened = hid.open_path(path);
  if (!opened) return CommandResult::failure(kCannotOpen + opened.error);
  std::shared_ptr<HidDevice> dev = *opened.value;
  const OutputReport report = led_report(config);
  std::string err = dev->write(report);
  // Closed before the error check, so a failed write releases the handle too.
  dev->close();
  if (!err.empty()) return CommandResult::failure("LED 設定送信失敗: " + err);
  return CommandResult::success();
}

CommandResult is_connected() { return CommandResult::success(SPEECHMIKE_CONNECTED.load()); }

CommandResult get_device() {
  // The stored device outlives a reader that ended on its own, so the flag is asked first.
  if (!SPEECHMIKE_CONNECTED.load()) return CommandResult::success(nullptr);
  std::lock_guard lk(SPEECHMIKE_DEVICE.mu);
  if (!SPEECHMIKE_DEVICE.value) return CommandResult::success(nullptr);
  return CommandResult::success(device_json(*SPEECHMIKE_DEVICE.value));
}

}  // namespace vq::speechmike
