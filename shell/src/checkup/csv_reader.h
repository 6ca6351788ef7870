#pragma once
// The checkup export's CSV dialect, read exactly as the aggregation view expects it:
// "," between fields, '"' quoting with "" for a quote, CR, LF or CR LF ending a record.
// - Line terminators at the start of a record are skipped, so blank lines never make records.
// - A field is quoted only when it starts with '"'; after the closing quote, whatever follows up
//   to the next "," or terminator is appended as it is. A quote that is never closed runs to the
//   end of the text. Inside an unquoted field '"' is an ordinary character.
// - No trimming, no comments, no escape character, any field count per record.
// Reading never fails and every record has at least one field.
//
// The reader splits bytes and hands each stretch of a field to a decoder, so a field is decoded
// straight into its string. That gives the same fields as decoding the whole text first when the
// encoding never uses the bytes , " CR LF except for those characters, never makes them out of
// other bytes, and its decoder starts afresh after each of them: true of UTF-8 and Shift_JIS (their
// trail bytes are 0x80 and up, and 0x40 and up), not of UTF-16.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq::text {

// Appends the text of `bytes` to `out`.
using FieldDecoder = void (*)(std::string& out, std::string_view bytes);

// Records decoded into one buffer: the fields' text back to back, where each field ends and where
// each record ends. Far fewer allocations than a string per field, and reusable once read.
struct RecordBlock {
  std::string text;
  std::vector<std::size_t> field_ends;   // end of each field in `text`
  std::vector<std::size_t> record_ends;  // end of each record in `field_ends`

  std::size_t records() const { return record_ends.size(); }
  std::size_t first_field(std::size_t record) const { return record == 0 ? 0 : record_ends[record - 1]; }
  std::string_view field(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : field_ends[index - 1];
    return std::string_view(text).substr(begin, field_ends[index] - begin);
  }
  void clear();
  // Drops the first `count` records.
  void drop_front(std::size_t count);
};

// Bytes that are already the text (UTF-8).
void append_verbatim(std::string& out, std::string_view bytes);

class CsvReader {
 public:
  explicit CsvReader(std::string_view bytes, FieldDecoder decode = append_verbatim, std::size_t from = 0)
      : text_(bytes), decode_(decode), pos_(from) {}

  // Replaces `fields` with the next record's fields; false (fields untouched) when none is left.
  // The strings already in `fields` are reused, so a reader that keeps one vector allocates little.
  bool next(std::vector<std::string>& fields);
  // Appends the next record to `block`; false when none is left.
  bool next(RecordBlock& block);
  // Skips line terminators and answers where the next record starts (the text's size when none is
  // left). Reading from a record's start gives the same records whatever came before it.
  std::size_t skip_to_record();

 private:
  template <class Sink>
  bool read(Sink& sink);
  std::string_view text_;
  FieldDecoder decode_;
  std::size_t pos_ = 0;
};

// How far what a reader of `bytes` hands on can reach, measured in the bytes themselves (a field
// with its quotes, a record from its first byte to its terminator): where the first field longer
// than `max_field` bytes begins (npos: none), and how long the first record is. One pass that
// splits as the reader does and decodes nothing, so a file is judged before any of it is decoded.
// It stops at the first field over its bound, and as soon as the first record is longer than
// `max_first_record` (first_record_bytes then says how far it got, past that bound).
struct CsvExtent {
  std::size_t oversized_field = std::string_view::npos;
  std::size_t first_record_bytes = 0;
};
CsvExtent measure_csv(std::string_view bytes, std::size_t max_field,
                      std::size_t max_first_record = std::string_view::npos);

// Every record of the text, in order.
std::vector<std::vector<std::string>> parse_csv(std::string_view bytes, FieldDecoder decode = append_verbatim);

}  // namespace vq::text
