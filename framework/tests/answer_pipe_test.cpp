// The answer pipe's POSIX transport: a socket pair read by the web view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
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

// Waits for the last holder of a text to let it go (the pipe's producer ends on its own thread).
bool freed(const std::weak_ptr<const std::string>& text) {
  for (int i = 0; i < 500 && !text.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return text.expired();
}

std::shared_ptr<const std::string> capture_like_text(std::size_t bytes, char seed) {
  std::string text(bytes, ' ');
  for (std::size_t i = 0; i < bytes; ++i) text[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return std::make_shared<const std::string>(std::move(text));
}

// A large text (a capture's Base64) waits for its page under its id: read once, whole, then
// freed; a second one made before the first is read waits beside it under an id of its own.
TEST(TextStream, ALargeTextIsReadOnceWholeAndFreedAfter) {
  AnswerStreams streams;
  auto first = capture_like_text((std::size_t{5} << 20) / 2 + 1, 1);  // not a whole number of pieces
  auto second = capture_like_text(1000, 2);
  const std::string first_copy = *first, second_copy = *second;
  std::weak_ptr<const std::string> watch_first = first, watch_second = second;
  const std::string a = streams.add(text_stream(std::move(first)), "main");
  const std::string b = streams.add(text_stream(std::move(second)), "main");
  ASSERT_NE(a, b);

  auto stream_b = streams.take(b);
  ASSERT_TRUE(stream_b);
  EXPECT_EQ(stream_b->kind, "text");
  int fd = open_answer_pipe(std::move(stream_b));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), second_copy);
  ::close(fd);
  EXPECT_TRUE(freed(watch_second));
  EXPECT_FALSE(watch_first.expired()) << "the first still waits for its page";

  fd = open_answer_pipe(streams.take(a));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_all(fd), first_copy);
  ::close(fd);
  EXPECT_TRUE(freed(watch_first));
  EXPECT_EQ(streams.take(a), nullptr) << "read once";
  EXPECT_EQ(streams.waiting(), 0u);
}

// However the page fails to read it, nothing of the text stays held.
TEST(TextStream, AFailedOrAbortedReadLeavesNoTextHeld) {
  struct Case {
    const char* what;
    std::function<void(AnswerStreams&, const std::string& id)> fail;
  };
  const Case cases[] = {
      {"the page stops reading after a few bytes",
       [](AnswerStreams& streams, const std::string& id) {
         const int fd = open_answer_pipe(streams.take(id));
         ASSERT_GE(fd, 0);
         char some[1000];
         ASSERT_GT(::read(fd, some, sizeof some), 0);
         ::close(fd);
       }},
      {"the page goes before it reads", [](AnswerStreams& streams, const std::string&) { streams.drop_owner("main"); }},
      {"nobody ever asks", [](AnswerStreams& streams, const std::string&) {
         streams.expire(AnswerStreams::Clock::now() + kAnswerStreamTtl + std::chrono::seconds(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnswerStreams streams;
    auto text = capture_like_text(std::size_t{3} << 20, 3);
    std::weak_ptr<const std::string> watch = text;
    const std::string id = streams.add(text_stream(std::move(text)), "main");
    c.fail(streams, id);
    EXPECT_TRUE(freed(watch));
    EXPECT_EQ(streams.waiting(), 0u);
  }
}
}  // namespace
}  // namespace vq
