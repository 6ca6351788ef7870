// Every key press and release on Windows through a low-level keyboard hook (WH_KEYBOARD_LL) on a
// thread of its own, which runs the message loop the system needs to call the hook. The hook
// only looks: each event is passed on (CallNextHookEx), so every program still gets the key, and
// it sees releases even while another program holds the keyboard.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "os/win32_raw_keys.h"
#include "os/win32_text.h"

namespace vq::os {
namespace {

class Win32RawKeys;
// The hook procedure has no context argument: the one source whose hook is installed.
std::atomic<Win32RawKeys*> g_active{nullptr};

class Win32RawKeys final : public RawKeySource {
 public:
  explicit Win32RawKeys(HookInstaller install) : install_(install) {}
  ~Win32RawKeys() override {
    wake();
    if (thread_.joinable()) thread_.join();
  }

  std::string open() override {
    std::unique_lock lk(mu_);
    if (thread_.joinable()) return {};
    Win32RawKeys* none = nullptr;
    if (!g_active.compare_exchange_strong(none, this)) return "another key source is already watching";
    // Each try starts afresh: a failed one before it left its flags set.
    started_ = ended_ = false;
    open_error_.clear();
    thread_ = std::thread([this] { run(); });
    cv_.wait(lk, [this] { return started_; });
    if (!open_error_.empty()) {
      lk.unlock();
      thread_.join();
      g_active.store(nullptr);
    }
    return open_error_;
  }

  std::optional<RawKey> next() override {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [this] { return woken_ || !queue_.empty() || ended_; });
    if (woken_ || queue_.empty()) return std::nullopt;
    RawKey key = queue_.front();
    queue_.pop_front();
    return key;
  }

  void wake() override {
    DWORD thread_id = 0;
    {
      std::lock_guard lk(mu_);
      woken_ = true;
      thread_id = thread_id_;
    }
    cv_.notify_all();
    if (thread_id) PostThreadMessageW(thread_id, WM_QUIT, 0, 0);
  }

  void push(RawKey key) {
    {
      std::lock_guard lk(mu_);
      if (woken_) return;
      queue_.push_back(key);
    }
    cv_.notify_all();
  }

 private:
  static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
      const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
      const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
      const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
      if ((down || up) && event) {
        if (Win32RawKeys* self = g_active.load()) self->push(RawKey{down, event->vkCode == VK_RCONTROL});
      }
    }
    return CallNextHookEx(nullptr, code, message, data);
  }

  void run() {
    // A message queue exists once the thread has asked for a message; make it before the id is
    // handed out, so a quit posted at once is not lost.
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    HHOOK hook = install_(&Win32RawKeys::proc);
    const DWORD install_error = hook ? 0 : GetLastError();  // before the lock, which may change it
    {
      std::lock_guard lk(mu_);
      started_ = true;
      thread_id_ = GetCurrentThreadId();
      if (!hook) open_error_ = "SetWindowsHookExW: " + win32_error_text(install_error);
    }
    cv_.notify_all();
    if (!hook) return;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(hook);
    g_active.store(nullptr);
    {
      std::lock_guard lk(mu_);
      ended_ = true;
      thread_id_ = 0;
    }
    cv_.notify_all();
  }

  HookInstaller install_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<RawKey> queue_;
  std::thread thread_;
  DWORD thread_id_ = 0;
  bool started_ = false, woken_ = false, ended_ = false;
  std::string open_error_;
};

}  // namespace

HHOOK install_keyboard_hook(HOOKPROC proc) {
  return SetWindowsHookExW(WH_KEYBOARD_LL, proc, GetModuleHandleW(nullptr), 0);
}

std::unique_ptr<RawKeySource> make_win32_raw_key_source(HookInstaller install) {
  return std::make_unique<Win32RawKeys>(install);
}

std::unique_ptr<RawKeySource> make_raw_key_source() { return make_win32_raw_key_source(&install_keyboard_hook); }

}  // namespace vq::os
