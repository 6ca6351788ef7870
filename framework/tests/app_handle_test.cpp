// The handle's own operations over a host's run_on_main: the recording application, with the
// test's thread standing for the main loop.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "vq/framework/testing/fake_app.h"

namespace vq {
namespace {

// Work from another thread waits for the main thread's turn; on the main thread it runs at once.
class QueuedMainApp : public testing::FakeApp {
 public:
  void run_on_main(std::function<void()> work) override {
    if (std::this_thread::get_id() == main_) return work();
    std::lock_guard lk(mu_);
    posted_.push_back(std::move(work));
    arrived_.notify_all();
  }
  // The main loop's turn: waits for the next posted work and runs it.
  void run_next() {
    std::unique_lock lk(mu_);
    arrived_.wait(lk, [&] { return !posted_.empty(); });
    auto work = std::move(posted_.front());
    posted_.pop_front();
    lk.unlock();
    work();
  }
  std::size_t waiting() {
    std::lock_guard lk(mu_);
    return posted_.size();
  }

 private:
  const std::thread::id main_ = std::this_thread::get_id();
  std::mutex mu_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> posted_;
};

TEST(OnMainSync, FromAnotherThreadRunsOnTheMainThreadAndHandsBackItsValue) {
  QueuedMainApp app;
  std::thread::id ran_on;
  int got = 0;
  std::thread worker([&] {
    got = app.on_main_sync([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
  });
  app.run_next();
  worker.join();
  EXPECT_EQ(got, 42);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(OnMainSync, OnTheMainThreadRunsAtOncePostingNothing) {
  QueuedMainApp app;
  bool ran = false;
  app.on_main_sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(app.on_main_sync([] { return std::string("ja"); }), "ja");
  EXPECT_EQ(app.waiting(), 0u);
}

TEST(OnMainSync, WhatTheWorkThrowsReachesTheCaller) {
  QueuedMainApp app;
  std::string caught;
  std::thread worker([&] {
    try {
      app.on_main_sync([]() -> int { throw std::runtime_error("no window"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  app.run_next();
  worker.join();
  EXPECT_EQ(caught, "no window");
}

}  // namespace
}  // namespace vq
