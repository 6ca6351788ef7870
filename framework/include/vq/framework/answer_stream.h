#pragma once
// Writers of the byte formats a streamed answer (CommandResult::streamed) may carry. How the
// bridge hands a stream to the page: framework/README.md, "Large answers".
//
// Kind "table" (TableFrameWriter): records of text fields. The page's answer is
// {headers: first record, rows: the others, ...value}. The bytes are frames, little-endian:
//   u32 text_bytes, u32 op_bytes, op_bytes of ops, text_bytes of UTF-8
// Each op is an unsigned LEB128 number v whose low two bits say what it is:
//   0 (kField)      a field of v >> 2 UTF-16 code units, the next piece of the frame's text
//   1 (kContinues)  such a piece, with the field going on in the next op
//   2 (kEndsRecord) the field that ends its record
//   3 (kEmptyRun)   v >> 2 empty fields in a row, none of them ending a record
// Exports are mostly empty fields: a run of them is an op of a byte or two (a 50 MB export:
// 26 MB of frames, against 156 MB at four bytes a field), which the page fills without slicing.
// Frames are cut at character bounds; a field may go on over several frames.
//
// Kind "bytes": the stream's bytes as they are, written in pieces of any size. The page's answer
// is {bytes: a Uint8Array of them all, ...value}.
//
// Kind "text" (text_stream): UTF-8 text, written in pieces cut anywhere. The page's answer is the
// text itself (the value beside it is not read).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vq/framework/command_result.h"
#include "vq/framework/text_event.h"

namespace vq {

// Writes records as "table" frames through `write`.
class TableFrameWriter {
 public:
  static constexpr unsigned kField = 0;
  static constexpr unsigned kContinues = 1;
  static constexpr unsigned kEndsRecord = 2;
  static constexpr unsigned kEmptyRun = 3;

  // The page reads a frame over as many of its turns as it takes (some 10 ms for 256 KiB of text
  // on a quiet machine, several times that on a busy one); a frame's text is decoded at once.
  explicit TableFrameWriter(std::function<bool(std::string_view)> write, std::size_t frame_text_bytes = 256 << 10)
      : write_(std::move(write)), limit_(frame_text_bytes ? frame_text_bytes : 1) {}
  // One field of valid UTF-8; `last` ends the record. False once the reader has gone.
  bool field(std::string_view utf8, bool last);
  bool finish();  // writes the frame in progress

 private:
  bool flush();
  void put_op(std::uint64_t value, unsigned kind);
  void put_empty_run();
  std::function<bool(std::string_view)> write_;
  std::size_t limit_;
  std::string text_;
  std::string ops_;  // LEB128 each
  std::uint64_t empty_run_ = 0;  // empty fields not yet written
  bool gone_ = false;
};

// A "text" stream of `text`, shared, never copied: written in pieces of 1 MiB, stopping as soon
// as the reader has gone; the stream holds the text until it is dropped or has been read.
std::shared_ptr<AnswerStream> text_stream(std::shared_ptr<const std::string> text);
// The same of a large text's event: its pieces in order, read where they lie.
std::shared_ptr<AnswerStream> text_stream(std::shared_ptr<const TextEvent> event);

// UTF-16 code units of valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

}  // namespace vq
