#pragma once
// The asynchronous runtime: small pools of worker threads started on first use.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);

 private:
  void ensure_started();
  void loop();

  unsigned size_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Which pool a task runs on. File and network work may block for as long as a share or a server
// stalls; window work must never queue behind it, so each has threads of its own.
enum class Lane { Window, Blocking };

class WorkerLanes {
 public:
  explicit WorkerLanes(unsigned window_threads = 0, unsigned blocking_threads = 0)
      : window_(window_threads), blocking_(blocking_threads) {}
  void spawn(Lane lane, std::function<void()> task) {
    (lane == Lane::Window ? window_ : blocking_).spawn(std::move(task));
  }

 private:
  WorkerPool window_;
  WorkerPool blocking_;
};

}  // namespace vq
