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

namespace vq {
namespace {

using Records = std::vector<std::vector<std::string>>;

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Bytes of UTF-8 `text` from `pos` that make up `units` UTF-16 code units.
std::size_t bytes_for_units(const std::string& text, std::size_t pos, std::size_t units) {
  std::size_t end = pos;
  while (units > 0) {
    const auto c = static_cast<unsigned char>(text[end]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    units -= len == 4 ? 2 : 1;
    end += len;
  }
  return end - pos;
}

std::uint64_t varint_at(const std::string& bytes, std::size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(bytes.at(at++));
    v |= std::uint64_t{b & 0x7fu} << shift;
    if (!(b & 0x80)) return v;
  }
}

// The page's reading of "table" frames, as core.js does it.
Records read_frames(const std::string& bytes, std::size_t* largest_frame_text = nullptr) {
  Records out;
  std::vector<std::string> record;
  std::string field;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint32_t text_bytes = u32_at(bytes, at), op_bytes = u32_at(bytes, at + 4);
    const std::string text = bytes.substr(at + 8 + op_bytes, text_bytes);
    if (largest_frame_text) *largest_frame_text = std::max<std::size_t>(*largest_frame_text, text_bytes);
    std::size_t pos = 0;
    for (std::size_t op_at = at + 8; op_at < at + 8 + op_bytes;) {
      const std::uint64_t op = varint_at(bytes, op_at);
      const unsigned kind = op & 3;
      if (kind == TableFrameWriter::kEmptyRun) {
        EXPECT_TRUE(field.empty()) << "a run of empty fields starts no field inside another";
        record.insert(record.end(), op >> 2, std::string());
        continue;
      }
      const std::size_t len = bytes_for_units(text, pos, op >> 2);
      field += text.substr(pos, len);
      pos += len;
      if (kind == TableFrameWriter::kContinues) continue;
      record.push_back(std::move(field));
      field.clear();
      if (kind == TableFrameWriter::kEndsRecord) out.push_back(std::move(record)), record.clear();
    }
    EXPECT_EQ(pos, text.size()) << "every byte of a frame's text belongs to a piece";
    at += 8 + op_bytes + text_bytes;
  }
  EXPECT_TRUE(record.empty() && field.empty()) << "the stream ends on a record's end";
  return out;
}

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
    EXPECT_LT(largest, frame + 4) << "a frame's text passes its size by part of one character at most";
  }
}

TEST(TableFrames, ARunOfEmptyFieldsIsOneOp) {
  std::vector<std::string> record(180);
  record.front() = "a";
  record.back() = "b";
  const std::string bytes = write_frames({record}, 1 << 20);
  // Head, then the ops "a", 178 empty (two bytes), "b" ending the record, then the text.
  EXPECT_EQ(bytes.size(), 8u + 1 + 2 + 1 + 2);
  EXPECT_EQ(read_frames(bytes), Records{record});
}

TEST(TableFrames, Utf16LengthsCountSurrogatePairs) {
  EXPECT_EQ(utf16_length(""), 0u);
  EXPECT_EQ(utf16_length(std::string("a\0b", 3)), 3u);
  EXPECT_EQ(utf16_length("名前"), 2u);
  EXPECT_EQ(utf16_length("😀𠮷"), 4u);
}

TEST(AnswerStreams, AnIdAnswersOnceAndExpires) {
  AnswerStreams streams;
  const auto t0 = AnswerStreams::Clock::now();
  auto s = std::make_shared<AnswerStream>();
  const std::string id = streams.add(s, t0);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(streams.take("not-an-id", t0), nullptr);
  EXPECT_EQ(streams.take(id, t0), s);
  EXPECT_EQ(streams.take(id, t0), nullptr) << "one-shot";

  auto late = std::make_shared<AnswerStream>();
  std::weak_ptr<AnswerStream> forgotten = late;
  const std::string late_id = streams.add(std::move(late), t0);
  EXPECT_EQ(streams.take(late_id, t0 + kAnswerStreamTtl + std::chrono::seconds(1)), nullptr);
  EXPECT_TRUE(forgotten.expired()) << "an answer nobody fetched is freed";
  EXPECT_EQ(streams.waiting(), 0u);
}

}  // namespace
}  // namespace vq
