#include "checkup/csv_reader.h"

#include <algorithm>
#include <cstring>

#include "checkup/decode.h"

namespace vq::text {
namespace {

// An unquoted stretch ends at the delimiter or a terminator byte, a quoted one at a quote.
constexpr FieldEnds kUnquotedEnds = field_ends_at(",\r\n");
constexpr FieldEnds kQuotedEnds = field_ends_at("\"");

// Decodes text[from, e) into `out`, e being the first byte that ends the stretch (or the text's
// end), and answers e. Shift_JIS, the export's usual encoding, is split and decoded in one pass.
std::size_t decode_until(FieldDecoder decode, std::string& out, std::string_view text, std::size_t from,
                         bool quoted) {
  if (decode == append_shift_jis) return append_shift_jis_until(out, text, from, quoted ? kQuotedEnds : kUnquotedEnds);
  std::size_t end;
  if (quoted) {
    end = std::min(text.find('"', from), text.size());
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    end = from;
    while (end < text.size() && kUnquotedEnds[p[end]] != kFieldEnd) ++end;
  }
  decode(out, text.substr(from, end - from));
  return end;
}

// The record's fields as separate strings, reusing the ones already there.
struct FieldsSink {
  std::vector<std::string>& fields;
  std::size_t count = 0;
  std::string& begin_field() {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  }
  void end_field() {}
  void end_record() { fields.resize(count); }
};

struct BlockSink {
  RecordBlock& block;
  std::string& begin_field() { return block.text; }
  void end_field() { block.field_ends.push_back(block.text.size()); }
  void end_record() { block.record_ends.push_back(block.field_ends.size()); }
};

}  // namespace

void append_verbatim(std::string& out, std::string_view bytes) { out.append(bytes); }

void RecordBlock::clear() {
  text.clear();
  field_ends.clear();
  record_ends.clear();
}

void RecordBlock::drop_front(std::size_t count) {
  if (count == 0) return;
  if (count >= records()) {
    clear();
    return;
  }
  const std::size_t fields = record_ends[count - 1];
  const std::size_t bytes = field_ends[fields - 1];
  text.erase(0, bytes);
  field_ends.erase(field_ends.begin(), field_ends.begin() + static_cast<std::ptrdiff_t>(fields));
  for (std::size_t& end : field_ends) end -= bytes;
  record_ends.erase(record_ends.begin(), record_ends.begin() + static_cast<std::ptrdiff_t>(count));
  for (std::size_t& end : record_ends) end -= fields;
}

template <class Sink>
bool CsvReader::read(Sink& sink) {
  const std::size_t n = text_.size();
  if (skip_to_record() >= n) return false;

  for (;;) {
    std::string& field = sink.begin_field();
    if (pos_ < n && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        pos_ = decode_until(decode_, field, text_, pos_, true);
        if (pos_ == n) break;  // never closed: the rest of the text
        ++pos_;
        if (pos_ < n && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
    }
    // An unquoted field, or what follows the closing quote, which belongs to the field as it is.
    pos_ = decode_until(decode_, field, text_, pos_, false);
    sink.end_field();

    if (pos_ < n && text_[pos_++] == ',') continue;
    // A terminator or the end ends the record. The LF of a CR LF is left for the next call, which
    // skips it like any blank line.
    sink.end_record();
    return true;
  }
}

bool CsvReader::next(std::vector<std::string>& fields) {
  FieldsSink sink{fields};
  return read(sink);
}

bool CsvReader::next(RecordBlock& block) {
  BlockSink sink{block};
  return read(sink);
}

std::size_t CsvReader::skip_to_record() {
  const std::size_t n = text_.size();
  while (pos_ < n && (text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
  return pos_;
}

CsvExtent measure_csv(std::string_view bytes, std::size_t max_field, std::size_t max_first_record) {
  CsvExtent out;
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  bool first = true;
  std::size_t i = 0;
  while (i < n) {
    // Line terminators at a record's start make no record.
    while (i < n && (data[i] == '\r' || data[i] == '\n')) ++i;
    if (i == n) break;
    const std::size_t record_begin = i;
    for (;;) {  // the record's fields
      const std::size_t start = i;
      if (data[i] == '"') {
        // Quoted: to the quote that is not doubled; one never closed runs to the end.
        ++i;
        for (;;) {
          const void* q = std::memchr(data + i, '"', n - i);
          if (!q) {
            i = n;
            break;
          }
          i = static_cast<std::size_t>(static_cast<const char*>(q) - data) + 1;
          if (i < n && data[i] == '"') {
            ++i;
            continue;
          }
          break;
        }
      }
      // Unquoted, or what follows a closing quote: to the next delimiter or terminator. Within
      // the first record, no further than what already makes it too long.
      const std::size_t limit = first && max_first_record < n - record_begin ? record_begin + max_first_record + 1 : n;
      while (i < limit && data[i] != ',' && data[i] != '\r' && data[i] != '\n') ++i;
      if (first && i - record_begin > max_first_record) {
        out.first_record_bytes = i - record_begin;
        return out;
      }
      if (i - start > max_field) {
        out.oversized_field = start;
        if (first) out.first_record_bytes = i - record_begin;
        return out;
      }
      if (i < n && data[i] == ',') {
        ++i;
        if (i == n) break;  // a last empty field
        continue;
      }
      break;
    }
    if (first) {
      out.first_record_bytes = i - record_begin;
      first = false;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> parse_csv(std::string_view bytes, FieldDecoder decode) {
  std::vector<std::vector<std::string>> records;
  CsvReader reader(bytes, decode);
  std::vector<std::string> fields;
  while (reader.next(fields)) records.push_back(std::move(fields));
  return records;
}

}  // namespace vq::text
