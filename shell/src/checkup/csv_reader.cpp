#include "shell/src/checkup/csv_reader.h"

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

bool CsvReader::next(std::vector<std::string>& fields) {
  const std::size_t n = text_.size();
  while (pos_ < n && (text_[pos_] == '\r' || text_[pos_] == '\n')) ++pos_;
  if (pos_ >= n) return false;

  fields.clear();
  for (;;) {
    if (pos_ < n && text_[pos_] == '"') {
      std::string& field = fields.emplace_back();
      ++pos_;
      for (;;) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) {  // never closed: the rest of the text
          field.append(text_.substr(pos_));
          pos_ = n;
          break;
        }
        field.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        if (pos_ < n && text_[pos_] == '"') {
          field.push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      // What follows the closing quote belongs to the field as it is.
      const std::size_t stop = find_stop(text_, pos_);
      field.append(text_.substr(pos_, stop - pos_));
      pos_ = stop;
    } else {
      const std::size_t stop = find_stop(text_, pos_);
      fields.emplace_back(text_.substr(pos_, stop - pos_));
      pos_ = stop;
    }

    if (pos_ >= n) return true;
    if (text_[pos_++] == ',') continue;
    // A terminator ends the record. The LF of a CR LF is left for the next call, which skips it
    // like any blank line.
    return true;
  }
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  CsvReader reader(text);
  std::vector<std::string> fields;
  while (reader.next(fields)) records.push_back(std::move(fields));
  return records;
}

}  // namespace vq::text
