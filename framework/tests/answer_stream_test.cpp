/*
 * Checks the framing of table records into bytes and the store that keeps answers until their page
 * fetches them. The frame tests write records with TableFrameWriter and read them back with the
 * shared test reader, so the two must agree whatever the frame size. The store tests pass their
 * own time points to add, take and expire, which reaches an expiry without sleeping, and watch
 * weak pointers to see when an answer is really freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "answer_pipe.h"
#include "vq/framework/testing/table_frames.h"

namespace vq {
namespace {

using Records = testing::TableRecords;

// The page's reading of "table" frames, as core.js does it.
Records read_frames(const std::string& bytes, std::size_t* largest_frame_text = nullptr) {
  std::string problem;
  Records out = testing::read_table_frames(bytes, problem, largest_frame_text);
  // A framing problem is recorded as a failure without ending the test, so the caller still
  // compares whatever records came back.
  EXPECT_EQ(problem, "");
  return out;
}

// Sends records through a writer whose sink accepts everything, so each field call and finish must
// report true. The flag beside a field marks the last one of its record; a record with no fields
// at all would make no call and be lost.
std::string write_frames(const Records& records, std::size_t frame_bytes) {
  std::string bytes;
  TableFrameWriter writer(
      [&](std::string_view b) {
        bytes.append(b);
        return true;
      },
      frame_bytes);
  for (const auto& r : records)
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(writer.field(r[i], i + 1 == r.size()));
  EXPECT_TRUE(writer.finish());
  return bytes;
}

TEST(TableFrames, RecordsSurviveAnyFrameSize) {
  // Each record holds something that could upset the framing. The one with a NUL gives its length,
  // 10, because a plain literal would end at the NUL; the last has a field of 5000 + 3 + 3000
  // bytes, which spans many of the smaller frames.
  const Records records = {
      {"ID", "名前", ""},
      {std::string("nul\0inside", 10), "\x01\x1f\x7f", "\"quoted\", comma\r\nline"},
      {"\xEF\xBB\xBF" "starts with a byte-order mark"},
      {"😀 beyond the BMP 𠮷", "", "", ""},
      {"", "", "", ""},
      {""},
      {std::vector<std::string>(300, std::string())},
      {"a", "", "", "b", std::string(200, 'z'), "", ""},
      {std::string(5000, 'x') + "あ" + std::string(3000, 'y')},
  };
  for (std::size_t frame : {1u, 2u, 3u, 5u, 64u, 4096u, 1u << 20}) {
    std::size_t largest = 0;
    EXPECT_EQ(read_frames(write_frames(records, frame), &largest), records) << "frame size " << frame;
    // A UTF-8 character takes at most four bytes. At frame size 5, a text of 4 bytes that takes
    // one more such character ends at 8, still below 5 + 4.
    EXPECT_LT(largest, frame + 4) << "a frame's text passes its size by part of one character at most";
  }
}

TEST(TableFrames, ARunOfEmptyFieldsIsOneOp) {
  std::vector<std::string> record(180);
  record.front() = "a";
  record.back() = "b";
  // The frame size of 1 MiB keeps the record in one frame, so a single head is counted: 8 + 1 + 2
  // + 1 + 2 = 14 bytes. One byte for each empty field would need 178 where the run takes 2.
  const std::string bytes = write_frames({record}, 1 << 20);
  // Head, then the ops "a", 178 empty (two bytes), "b" ending the record, then the text.
  EXPECT_EQ(bytes.size(), 8u + 1 + 2 + 1 + 2);
  EXPECT_EQ(read_frames(bytes), Records{record});
}

TEST(TableFrames, Utf16LengthsCountSurrogatePairs) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length(std::string("a\0b", 3)), 3u);
  EXPECT_EQ(utf16_length("名前"), 2u);
  // Both characters lie beyond the BMP and need two UTF-16 units each, so 2 + 2 = 4.
  EXPECT_EQ(utf16_length("😀𠮷"), 4u);
}

TEST(AnswerStreams, AnIdAnswersOnceAndExpires) {
  AnswerStreams streams;
  const auto t0 = AnswerStreams::Clock::now();
  auto s = std::make_shared<AnswerStream>();
  const std::string id = streams.add(s, "aggregation-view", t0);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(streams.take("not-an-id", t0), nullptr);
  EXPECT_EQ(streams.take(id, t0), s);
  EXPECT_EQ(streams.take(id, t0), nullptr) << "one-shot";

  auto late = std::make_shared<AnswerStream>();
  std::weak_ptr<AnswerStream> forgotten = late;
  const std::string late_id = streams.add(std::move(late), "aggregation-view", t0);
  // The late take itself lets the answer go: the count below is zero though expire was not called.
  EXPECT_EQ(streams.take(late_id, t0 + kAnswerStreamTtl + std::chrono::seconds(1)), nullptr);
  EXPECT_TRUE(forgotten.expired()) << "an answer nobody fetched is freed";
  EXPECT_EQ(streams.waiting(), 0u);
}

// Ten big answers for a panel closed before it fetched them must not wait for the next answer
// to be let go: they go with their page, and at their expiry on their own.
TEST(AnswerStreams, AnswersGoWithTheirPageAndAtTheirExpiryWithoutANextAnswer) {
  AnswerStreams streams;
  const auto t0 = AnswerStreams::Clock::now();
  EXPECT_EQ(streams.expire(t0), std::nullopt) << "nothing waits: no timer";
  std::vector<std::weak_ptr<AnswerStream>> panel;
  for (int i = 0; i < 10; ++i) {
    auto s = std::make_shared<AnswerStream>();
    // The weak pointer is taken before the move, which leaves the store as the only owner, so
    // expired() tells exactly whether the store let go.
    panel.push_back(s);
    streams.add(std::move(s), "aggregation-view", t0 + std::chrono::seconds(i));
  }
  auto main_answer = std::make_shared<AnswerStream>();
  std::weak_ptr<AnswerStream> main_weak = main_answer;
  const std::string main_id = streams.add(std::move(main_answer), "main", t0 + std::chrono::seconds(30));

  streams.drop_owner("aggregation-view");
  for (auto& w : panel) EXPECT_TRUE(w.expired());
  EXPECT_EQ(streams.waiting(), 1u) << "another window's answer stays";
  streams.drop_owner("aggregation-view");
  EXPECT_EQ(streams.waiting(), 1u);

  // The timer is set for the next expiry and, once there, finds nothing more to wait for.
  EXPECT_EQ(streams.expire(t0 + std::chrono::seconds(31)), t0 + std::chrono::seconds(30) + kAnswerStreamTtl);
  EXPECT_FALSE(main_weak.expired());
  // The answer was added at t0 + 30 s, so this is one second past its expiry; the empty result
  // means no further timer is needed.
  EXPECT_EQ(streams.expire(t0 + std::chrono::seconds(31) + kAnswerStreamTtl), std::nullopt);
  EXPECT_TRUE(main_weak.expired());
  // The time given lies before the expiry, so null can only come from the answer having been
  // removed.
  EXPECT_EQ(streams.take(main_id, t0), nullptr);
}

}  // namespace
}  // namespace vq
