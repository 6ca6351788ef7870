#pragma once
// Writers of the byte formats a streamed answer (CommandResult::streamed) may carry. How the
// bridge hands a stream to the page: framework/README.md, "Large answers".
//
// Kind "table" (TableFrameWriter): records of text fields. The page's answer is
// {headers: first record, rows: the others, ...value}. The bytes are frames, little-endian:
//   u32 text_bytes, u32 op_count, op_count × u32 ops, text_bytes of UTF-8
// Each op takes the next piece of the frame's text: its low 30 bits are the piece's length in
// UTF-16 code units (the page slices the decoded text by them), bit 31 says the field goes on in
// the next piece, bit 30 that the field ends its record. Frames are cut at character bounds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vq {

// Writes records as "table" frames through `write`.
class TableFrameWriter {
 public:
  static constexpr std::uint32_t kContinues = 0x80000000u;
  static constexpr std::uint32_t kEndsRecord = 0x40000000u;
  static constexpr std::uint32_t kLengthMask = 0x3fffffffu;

  // The page reads a frame in one go, between two of its turns: at 256 KiB of text or of ops
  // that takes it a few milliseconds.
  explicit TableFrameWriter(std::function<bool(std::string_view)> write, std::size_t frame_text_bytes = 256 << 10)
      : write_(std::move(write)), limit_(frame_text_bytes ? frame_text_bytes : 1) {}
  // One field of valid UTF-8; `last` ends the record. False once the reader has gone.
  bool field(std::string_view utf8, bool last);
  bool finish();  // writes the frame in progress

 private:
  bool flush();
  std::function<bool(std::string_view)> write_;
  std::size_t limit_;
  std::string text_;
  std::string ops_;  // u32 each
  std::uint32_t op_count_ = 0;
  bool gone_ = false;
};

// UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

}  // namespace vq
