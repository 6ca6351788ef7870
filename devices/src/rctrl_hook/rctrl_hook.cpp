/*
 * Turns Right Ctrl presses into push-to-talk events. A start opens a key source and hands it to a
 * reader thread, which passes each key through rctrl_edge and broadcasts only real changes of
 * state. The lock in HOOK_HANDLE serialises start and stop, while the atomics carry what the
 * reader shares with them. A stop wakes the source, joins the thread and only then frees the
 * source the thread was reading.
 */
#include "rctrl_hook/rctrl_hook.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <system_error>

namespace vq {

std::atomic<AppHandle*> HOOK_APP_HANDLE{nullptr};
std::atomic<uint32_t> HOOK_THREAD_ID{0};
HookHandle HOOK_HANDLE;
std::atomic<bool> HOOK_RUNNING{false};
std::atomic<bool> RCTRL_DOWN{false};

namespace {

void broadcast(const char* event) {
  if (AppHandle* app = HOOK_APP_HANDLE.load()) app->emit(event, nullptr);
}

// The system's own id of the calling thread (what a thread message is posted to on Windows).
uint32_t system_thread_id() {
#ifdef _WIN32
  return static_cast<uint32_t>(GetCurrentThreadId());
#else
  return static_cast<uint32_t>(::syscall(SYS_gettid));
#endif
}

void rctrl_hook_thread(os::RawKeySource* source) {
  HOOK_THREAD_ID.store(system_thread_id());
  while (auto key = source->next()) {
    switch (rctrl_edge(RCTRL_DOWN, *key)) {
      case PttEdge::Start:
        broadcast("voice-ptt-start");
        break;
      case PttEdge::Stop:
        broadcast("voice-ptt-stop");
        break;
      case PttEdge::None:
        break;
    }
  }
  // Dictation must not stay on because the hook went away under a held key.
  if (RCTRL_DOWN.exchange(false)) broadcast("voice-ptt-stop");
  // Cleared as the last step, so a start that sees false and joins this thread has only its exit
  // to wait for.
  HOOK_RUNNING.store(false);
}

}  // namespace

// exchange returns the old state, so press, press, release gives Start, None, Stop.
PttEdge rctrl_edge(std::atomic<bool>& down, const os::RawKey& key) {
  if (!key.right_control) return PttEdge::None;
  if (key.pressed) return down.exchange(true) ? PttEdge::None : PttEdge::Start;
  return down.exchange(false) ? PttEdge::Stop : PttEdge::None;
}

std::string start_rctrl_hook(AppHandle& app) { return start_rctrl_hook(app, os::make_raw_key_source); }

std::string start_rctrl_hook(AppHandle& app, const RawKeySourceFactory& make_source) {
  std::lock_guard lk(HOOK_HANDLE.mu);
  if (HOOK_RUNNING.load()) return {};
  // A reader that ended on its own (its connection lost) is collected first.
  if (HOOK_HANDLE.thread.joinable()) HOOK_HANDLE.thread.join();
  HOOK_HANDLE.source.reset();

  AppHandle* unset = nullptr;
  // Succeeds only while the pointer is null, so a later start with another AppHandle leaves the
  // first in place.
  HOOK_APP_HANDLE.compare_exchange_strong(unset, &app);

  auto source = make_source ? make_source() : nullptr;
  std::string error = source ? source->open() : "no key source";
  if (error.empty()) {
    // Raised before the thread exists: a reader that ends at once clears the flag, and raising it
    // afterwards would leave it stuck at true with no reader.
    HOOK_RUNNING.store(true);
    try {
      // The reader gets the raw pointer; moving the unique_ptr on the next line does not move the
      // source itself.
      HOOK_HANDLE.thread = std::thread(rctrl_hook_thread, source.get());
      HOOK_HANDLE.source = std::move(source);
      return {};
    } catch (const std::system_error& e) {
      HOOK_RUNNING.store(false);
      error = e.what();
    }
  }
  std::fprintf(stderr, "[rctrl] Failed to install keyboard hook: %s\n", error.c_str());
  return "Failed to install keyboard hook: " + error;
}

void stop_rctrl_hook() {
  std::lock_guard lk(HOOK_HANDLE.mu);
  if (!HOOK_HANDLE.thread.joinable()) return;
  if (HOOK_HANDLE.source) HOOK_HANDLE.source->wake();
  HOOK_HANDLE.thread.join();
  HOOK_HANDLE.source.reset();
}

}  // namespace vq
