#pragma once
// Right Ctrl as the push-to-talk key: a reader thread watches every key of the desktop without
// taking any, and broadcasts voice-ptt-start on the press and voice-ptt-stop on the release.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vq/framework/app_handle.h"
#include "vq/framework/os/raw_keys.h"

namespace vq {

// The installed hook: the reader thread and its source, guarded by `mu`, which also keeps
// start and stop from running at the same time.
struct HookHandle {
  std::mutex mu;
  std::thread thread;
  std::unique_ptr<os::RawKeySource> source;  // null when no hook is installed
};

extern std::atomic<AppHandle*> HOOK_APP_HANDLE;  // set by the first start, kept for the process
extern std::atomic<uint32_t> HOOK_THREAD_ID;     // system id of the last reader thread
extern HookHandle HOOK_HANDLE;
extern std::atomic<bool> HOOK_RUNNING;  // from installation until the reader has left its loop
extern std::atomic<bool> RCTRL_DOWN;    // Right Ctrl held, as far as the hook has seen

using RawKeySourceFactory = std::function<std::unique_ptr<os::RawKeySource>()>;

// Starts the hook unless it runs. Empty on success (or when it ran already), else
// "Failed to install keyboard hook: " and the cause; a later start tries again.
std::string start_rctrl_hook(AppHandle& app);
std::string start_rctrl_hook(AppHandle& app, const RawKeySourceFactory& make_source);

// Ends the hook and waits for its thread. A Right Ctrl still held gets its voice-ptt-stop.
void stop_rctrl_hook();

enum class PttEdge { None, Start, Stop };
// The key edge: auto-repeated presses, repeated releases, other keys give None.
PttEdge rctrl_edge(std::atomic<bool>& down, const os::RawKey& key);

}  // namespace vq
