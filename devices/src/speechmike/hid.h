#pragma once
// The HID layer the SpeechMike driver talks to. The program uses hidapi (hidraw) behind it;
// tests use a scripted fake. Every failure carries the layer's own text, already formatted as
// the cause the commands append ("hidapi error: ...").
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "vq/framework/app_handle.h"

namespace vq::speechmike {

// One enumerated interface (a top-level collection of a device).
struct HidInterface {
  std::string path;  // what open_path takes
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial;  // UTF-8; "" when the device reports none or it is not valid text
  uint16_t usage_page = 0;
  uint16_t usage = 0;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Empty on success, else the cause.
  virtual std::string set_nonblocking(bool on) = 0;
  // Bytes read into `buf` (0 when nothing came within the time-out), or -1 with the cause.
  virtual int read_timeout(std::span<uint8_t> buf, int timeout_ms, std::string& error) = 0;
  // Empty on success, else the cause.
  virtual std::string write(std::span<const uint8_t> data) = 0;
  // Releases the handle; further calls fail. Safe to call twice; the destructor calls it.
  virtual void close() = 0;
};

class Hid {
 public:
  virtual ~Hid() = default;
  // Sets the layer up once per process; later calls are cheap. Empty on success, else the cause.
  virtual std::string init() = 0;
  // Every interface of the computer, in enumeration order. An empty list is not a failure.
  virtual Query<std::vector<HidInterface>> enumerate() = 0;
  virtual Query<std::shared_ptr<HidDevice>> open_path(const std::string& path) = 0;
};

// hidapi keeps process-wide state (its set-up, the device list it builds, the last error of an
// open) without a lock of its own, and the reader thread opens while the main thread lists or
// opens for the LED. This wrapper runs those calls one at a time; the handles' own reads and
// writes stay outside it.
class SerialisedHid final : public Hid {
 public:
  explicit SerialisedHid(Hid& inner) : inner_(inner) {}
  std::string init() override {
    std::lock_guard lk(mu_);
    return inner_.init();
  }
  Query<std::vector<HidInterface>> enumerate() override {
    std::lock_guard lk(mu_);
    return inner_.enumerate();
  }
  Query<std::shared_ptr<HidDevice>> open_path(const std::string& path) override {
    std::lock_guard lk(mu_);
    return inner_.open_path(path);
  }

 private:
  Hid& inner_;
  std::mutex mu_;
};

// Where the install script puts the rule that opens SpeechMike hidraw nodes to the seated user.
inline constexpr const char* kSpeechMikeUdevRule = "/etc/udev/rules.d/70-velquist-speechmike.rules";

// The cause of a failed open of `path`. hidapi says little of why ("hidapi error: ..." or
// nothing); `access_error` is errno of access(2) for reading and writing the node (0: allowed).
// A node this user may not open (hidraw nodes are root's unless a udev rule grants them) gets a
// cause that names the missing permission and the rule.
std::string open_failure_cause(const std::string& path, const std::string& hidapi_error, int access_error);

// The program's HID layer: hidapi, serialised.
Hid& system_hid();

}  // namespace vq::speechmike
