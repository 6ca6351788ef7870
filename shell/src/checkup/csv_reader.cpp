#include "checkup/csv_reader.h"

#include <array>

namespace vq::text {
namespace {

// Bytes that end an unquoted stretch: the delimiter and the two terminator bytes.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> t{};
  t[','] = t['\r'] = t['\n'] = true;
  return t;
}();

std::size_t find_stop(std::string_view s, std::size_t from) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  while (from < n && !kStops[p[from]]) ++from;
  return from;
}

}  // namespace

void append_verbatim(std::string& out, std::string_view bytes) { out.append(bytes); }

bool CsvReader::next(std::vector<std::string>& fields) {
  const std::size_t n = text_.size();
  while (pos_ < n && (text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
  if (pos_ >= n) return false;

  std::size_t count = 0;
  const auto new_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    return field;
  };
  for (;;) {
    std::string& field = new_field();
    if (pos_ < n && text_[pos_] == '"') {
      ++pos_;
      for (;;) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {  // never closed: the rest of the text
          decode_(field, text_.substr(pos_));
          pos_ = n;
          break;
        }
        decode_(field, text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (pos_ < n && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
    }
    // An unquoted field, or what follows the closing quote, which belongs to the field as it is.
    const std::size_t stop = find_stop(text_, pos_);
    decode_(field, text_.substr(pos_, stop - pos_));
    pos_ = stop;

    if (pos_ < n && text_[pos_++] == ',') continue;
    // A terminator or the end ends the record. The LF of a CR LF is left for the next call, which
    // skips it like any blank line.
    fields.resize(count);
    return true;
  }
}

std::vector<std::vector<std::string>> parse_csv(std::string_view bytes, FieldDecoder decode) {
  std::vector<std::vector<std::string>> records;
  CsvReader reader(bytes, decode);
  std::vector<std::string> fields;
  while (reader.next(fields)) records.push_back(std::move(fields));
  return records;
}

}  // namespace vq::text
