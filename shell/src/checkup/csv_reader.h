#pragma once
// The checkup export's CSV dialect, read exactly as the aggregation view expects it:
// "," between fields, '"' quoting with "" for a quote, CR, LF or CR LF ending a record.
// - Line terminators at the start of a record are skipped, so blank lines never make records.
// - A field is quoted only when it starts with '"'; after the closing quote, whatever follows up
//   to the next "," or terminator is appended as it is. A quote that is never closed runs to the
//   end of the text. Inside an unquoted field '"' is an ordinary character.
// - No trimming, no comments, no escape character, any field count per record.
// Reading never fails and every record has at least one field.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq::text {

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}

  // Replaces `fields` with the next record's fields; false (fields untouched) when none is left.
  bool next(std::vector<std::string>& fields);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Every record of the text, in order.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

}  // namespace vq::text
