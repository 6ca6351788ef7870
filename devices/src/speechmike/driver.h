#pragma once
// The SpeechMike driver: the six commands and the reader thread that turns a connected
// device's input reports into `speechmike-button` events.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <mutex>
#include <optional>
#include <string>

#include "vq/framework/app_handle.h"
#include "vq/framework/command_result.h"
#include "speechmike/hid.h"
#include "speechmike/reports.h"

namespace vq::speechmike {

template <class T>
struct Guarded {
  std::mutex mu;
  T value;
};

// A device is connected and its reader runs; cleared by the reader when it ends.
extern std::atomic<bool> SPEECHMIKE_CONNECTED;
// Asks the reader to end; set by disconnect, cleared by connect.
extern std::atomic<bool> SPEECHMIKE_STOP;
// The connected interface's path and description; kept after the reader ends on its own.
extern Guarded<std::optional<std::string>> SPEECHMIKE_PATH;
extern Guarded<std::optional<SpeechMikeDevice>> SPEECHMIKE_DEVICE;

inline constexpr int kReadTimeoutMs = 50;
inline constexpr auto kDisconnectPoll = std::chrono::milliseconds(50);
inline constexpr int kDisconnectPolls = 20;
// How long connect waits for the reader to open its handle.
inline constexpr auto kReaderOpenWait = std::chrono::seconds(2);

CommandResult scan(Hid& hid);
CommandResult connect(AppHandle& app, Hid& hid, uint16_t vendor_id, uint16_t product_id);
// Waits at most kDisconnectPolls * kDisconnectPoll for the reader to end, in `pause`s of
// kDisconnectPoll (tests count them instead of waiting).
using Pause = std::function<void(std::chrono::milliseconds)>;
CommandResult disconnect(const Pause& pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
CommandResult set_led(Hid& hid, const LedConfig& config);
CommandResult is_connected();
CommandResult get_device();

}  // namespace vq::speechmike
