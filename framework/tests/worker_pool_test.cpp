#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "worker_pool.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// A gate that blocked tasks wait at, like reads from a stalled network share.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lk(mu);
    cv.wait(lk, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard lk(mu);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(WorkerLanes, WindowWorkRunsWhileEveryBlockingThreadIsStuck) {
  constexpr unsigned kBlockingThreads = 2;
  Gate gate;
  std::atomic<int> stuck{0}, blocking_done{0};
  {
    WorkerLanes lanes(2, kBlockingThreads);
    // More stuck tasks than the blocking lane has threads: its queue is full too.
    for (unsigned i = 0; i < kBlockingThreads * 4; ++i)
      lanes.spawn(Lane::Blocking, [&] {
        ++stuck;
        gate.wait();
        ++blocking_done;
      });
    std::promise<void> window_ran;
    auto ran = window_ran.get_future();
    lanes.spawn(Lane::Window, [&] { window_ran.set_value(); });
    EXPECT_EQ(ran.wait_for(5s), std::future_status::ready) << "a window task waited behind blocked file work";
    EXPECT_LE(stuck.load(), static_cast<int>(kBlockingThreads));
    gate.release();
  }  // the lanes finish their queues before they go
  EXPECT_EQ(blocking_done.load(), static_cast<int>(kBlockingThreads * 4));
}

}  // namespace
}  // namespace vq
