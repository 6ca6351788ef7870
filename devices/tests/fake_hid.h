#pragma once
// A scripted HID layer: interfaces to enumerate, input reports fed to open handles, failures on
// demand, and a log of what the driver did. Handles share the fake's state, so a reader thread
// that outlives a test never touches freed memory.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "speechmike/hid.h"

namespace vq::speechmike::testing {

inline std::string hex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// An input report carrying a button word.
inline std::vector<uint8_t> button_report(uint16_t word, uint8_t first = 0x80, size_t size = 9) {
  std::vector<uint8_t> r(size, 0);
  if (size > 0) r[0] = first;
  if (size > 7) r[7] = static_cast<uint8_t>(word & 0xFF);
  if (size > 8) r[8] = static_cast<uint8_t>(word >> 8);
  return r;
}

class FakeHid final : public Hid {
 public:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<HidInterface> interfaces;
    std::string init_error;
    std::deque<std::string> open_script;  // per open, in order: "" opens, anything else fails with it
    std::set<std::string> denied;         // nodes this user may not open, as without the udev rule
    std::string nonblocking_error, write_error;
    std::map<std::string, std::deque<std::vector<uint8_t>>> inputs;  // by path
    std::set<std::string> holds;                                     // the next read waits for release_reads()
    int held_reads = 0;                                               // reads waiting for it now
    std::vector<std::string> log;
    int open_handles = 0;
    // Calls into the layer's process-wide part that overlap in time.
    int in_flight = 0, max_in_flight = 0;
    std::chrono::milliseconds call_delay{0};
  };

  FakeHid() : s_(std::make_shared<State>()) {}

  // Test set-up and inspection.
  void plug(HidInterface i) {
    std::lock_guard lk(s_->mu);
    s_->interfaces.push_back(std::move(i));
  }
  void unplug(const std::string& path) {
    std::lock_guard lk(s_->mu);
    auto& v = s_->interfaces;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const HidInterface& i) { return i.path == path; }), v.end());
    s_->cv.notify_all();
  }
  void send(const std::string& path, std::vector<uint8_t> report) {
    std::lock_guard lk(s_->mu);
    s_->inputs[path].push_back(std::move(report));
    s_->cv.notify_all();
  }
  // The next read of `path` ignores its time-out and waits until release_reads().
  void hold_next_read(const std::string& path) {
    std::lock_guard lk(s_->mu);
    s_->holds.insert(path);
  }
  void release_reads() {
    std::lock_guard lk(s_->mu);
    s_->holds.clear();
    s_->cv.notify_all();
  }
  int held_reads() {
    std::lock_guard lk(s_->mu);
    return s_->held_reads;
  }
  template <class F>
  void with(F f) {
    std::lock_guard lk(s_->mu);
    f(*s_);
  }
  std::vector<std::string> log() {
    std::lock_guard lk(s_->mu);
    return s_->log;
  }
  int open_handles() {
    std::lock_guard lk(s_->mu);
    return s_->open_handles;
  }
  int max_in_flight() {
    std::lock_guard lk(s_->mu);
    return s_->max_in_flight;
  }

  // Hid
  std::string init() override {
    Call c(*s_);
    std::lock_guard lk(s_->mu);
    s_->log.push_back("init");
    return s_->init_error;
  }
  Query<std::vector<HidInterface>> enumerate() override {
    Call c(*s_);
    std::lock_guard lk(s_->mu);
    s_->log.push_back("enumerate");
    return Query<std::vector<HidInterface>>::ok(s_->interfaces);
  }
  Query<std::shared_ptr<HidDevice>> open_path(const std::string& path) override {
    Call c(*s_);
    std::lock_guard lk(s_->mu);
    s_->log.push_back("open " + path);
    std::string err;
    if (!s_->open_script.empty()) {
      err = s_->open_script.front();
      s_->open_script.pop_front();
    }
    if (err.empty() && !present(path)) err = "hidapi error: No such device";
    // As the hidapi layer answers: hidapi's text, then what access(2) says of the node.
    if (err.empty() && s_->denied.count(path)) err = open_failure_cause(path, "hidapi error: Permission denied", EACCES);
    if (!err.empty()) return Query<std::shared_ptr<HidDevice>>::fail(err);
    ++s_->open_handles;
    return Query<std::shared_ptr<HidDevice>>::ok(std::make_shared<Device>(s_, path));
  }

 private:
  // Counts overlapping calls; the optional delay widens the window so overlaps show.
  struct Call {
    explicit Call(State& s) : s(s) {
      std::chrono::milliseconds d;
      {
        std::lock_guard lk(s.mu);
        s.max_in_flight = std::max(s.max_in_flight, ++s.in_flight);
        d = s.call_delay;
      }
      if (d.count()) std::this_thread::sleep_for(d);
    }
    ~Call() {
      std::lock_guard lk(s.mu);
      --s.in_flight;
    }
    State& s;
  };

  bool present(const std::string& path) const {
    return std::any_of(s_->interfaces.begin(), s_->interfaces.end(),
                       [&](const HidInterface& i) { return i.path == path; });
  }

  class Device final : public HidDevice {
   public:
    Device(std::shared_ptr<State> s, std::string path) : s_(std::move(s)), path_(std::move(path)) {}
    ~Device() override { close(); }
    std::string set_nonblocking(bool on) override {
      std::lock_guard lk(s_->mu);
      s_->log.push_back("nonblocking " + path_);
      return s_->nonblocking_error;
    }
    int read_timeout(std::span<uint8_t> buf, int timeout_ms, std::string& error) override {
      std::unique_lock lk(s_->mu);
      if (s_->holds.count(path_)) {
        ++s_->held_reads;
        s_->cv.notify_all();
        s_->cv.wait(lk, [&] { return !s_->holds.count(path_); });
        --s_->held_reads;
        return 0;
      }
      auto& q = s_->inputs[path_];
      auto gone = [&] {
        return std::none_of(s_->interfaces.begin(), s_->interfaces.end(),
                            [&](const HidInterface& i) { return i.path == path_; });
      };
      s_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return !q.empty() || gone(); });
      if (!q.empty()) {
        auto r = std::move(q.front());
        q.pop_front();
        size_t n = std::min(r.size(), buf.size());
        std::copy_n(r.begin(), n, buf.begin());
        return static_cast<int>(n);
      }
      if (gone()) {
        error = "hidapi error: read error (device disconnected)";
        return -1;
      }
      return 0;
    }
    std::string write(std::span<const uint8_t> data) override {
      std::lock_guard lk(s_->mu);
      s_->log.push_back("write " + path_ + ": " + hex(data));
      return s_->write_error;
    }
    void close() override {
      std::lock_guard lk(s_->mu);
      if (closed_) return;
      closed_ = true;
      --s_->open_handles;
      s_->log.push_back("close " + path_);
    }

   private:
    std::shared_ptr<State> s_;
    std::string path_;
    bool closed_ = false;
  };

  std::shared_ptr<State> s_;
};

}  // namespace vq::speechmike::testing
