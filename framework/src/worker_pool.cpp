/*
 * Runs tasks on a fixed set of threads, started by the first spawn and fed from one queue in order
 * of arrival under mu_.
 */
#include "worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace vq {

WorkerPool::WorkerPool(unsigned threads)
    : size_(threads ? threads : std::max(4u, std::thread::hardware_concurrency())) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::ensure_started() {
  if (!threads_.empty()) return;
  for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { loop(); });
}

void WorkerPool::spawn(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    ensure_started();
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [this] { return stopping_ || !queue_.empty(); });
      // Empty here means stopping, so tasks already queued still run before the destructor's join
      // returns.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // An exception leaving a thread's function would end the process; here it costs only its task.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[runtime] task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[runtime] task failed\n");
    }
  }
}

}  // namespace vq
