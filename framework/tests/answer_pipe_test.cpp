// The answer pipe's POSIX transport: a socket pair read by the web view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "answer_pipe.h"

namespace vq {
namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

TEST(AnswerPipe, CarriesTheWholeStreamAndFreesItAfter) {
  auto stream = std::make_shared<AnswerStream>();
  const std::string big(3 << 20, 'z');
  stream->produce = [big](const std::function<bool(std::string_view)>& write) {
    for (std::size_t at = 0; at < big.size(); at += 100000) write(std::string_view(big).substr(at, 100000));
  };
  std::weak_ptr<AnswerStream> watch = stream;
  const int fd = open_answer_pipe(std::move(stream));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), big);
  ::close(fd);
  for (int i = 0; i < 200 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watch.expired());
}

TEST(AnswerPipe, APageThatGoesAwayStopsTheProducer) {
  auto stream = std::make_shared<AnswerStream>();
  auto stopped = std::make_shared<std::promise<int>>();
  stream->produce = [stopped](const std::function<bool(std::string_view)>& write) {
    const std::string piece(1 << 16, 'p');
    int written = 0;
    while (write(piece)) ++written;  // endless unless the reader leaves
    stopped->set_value(written);
  };
  auto done = stopped->get_future();
  const int fd = open_answer_pipe(std::move(stream));
  ASSERT_GE(fd, 0);
  char some[1000];
  ASSERT_GT(::read(fd, some, sizeof some), 0);
  ::close(fd);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace vq
