#pragma once
// For tests: the page's reading of a "table" answer stream (vq/framework/answer_stream.h), as
// core.js does it, back into records.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vq/framework/answer_stream.h"

namespace vq::testing {

using TableRecords = std::vector<std::vector<std::string>>;

// The records of `bytes`; `problem` names the first way the stream breaks the format (empty when
// it keeps it), `largest_frame_text` gets the largest frame's text size.
inline TableRecords read_table_frames(const std::string& bytes, std::string& problem,
                                      std::size_t* largest_frame_text = nullptr) {
  const auto u32_at = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
  };
  const auto varint_at = [&](std::size_t& at) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes.at(at++));
      v |= std::uint64_t{b & 0x7fu} << shift;
      if (!(b & 0x80)) return v;
    }
  };
  // Bytes of UTF-8 `text` from `pos` that make up `units` UTF-16 code units.
  const auto bytes_for_units = [](const std::string& text, std::size_t pos, std::uint64_t units) {
    std::size_t end = pos;
    while (units > 0 && end < text.size()) {
      const auto c = static_cast<unsigned char>(text[end]);
      const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      units -= std::min<std::uint64_t>(units, len == 4 ? 2 : 1);
      end += len;
    }
    return end - pos;
  };
  problem.clear();
  TableRecords out;
  std::vector<std::string> record;
  std::string field;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint32_t text_bytes = u32_at(at), op_bytes = u32_at(at + 4);
    const std::string text = bytes.substr(at + 8 + op_bytes, text_bytes);
    if (largest_frame_text) *largest_frame_text = std::max<std::size_t>(*largest_frame_text, text_bytes);
    std::size_t pos = 0;
    for (std::size_t op_at = at + 8; op_at < at + 8 + op_bytes;) {
      const std::uint64_t op = varint_at(op_at);
      const unsigned kind = op & 3;
      if (kind == TableFrameWriter::kEmptyRun) {
        if (!field.empty() && problem.empty()) problem = "a run of empty fields inside another field";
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
    if (pos != text.size() && problem.empty()) problem = "a frame's text has bytes no piece names";
    at += 8 + op_bytes + text_bytes;
  }
  if ((!record.empty() || !field.empty()) && problem.empty()) problem = "the stream ends inside a record";
  return out;
}

}  // namespace vq::testing
