#pragma once
// read_checkup_csv: finds the checkup export (a file, or the newest .csv in a folder), reads and
// decodes it, splits it into records and answers CheckupCsvData:
//   {headers: [text], rows: [[text]], encoding, path, mtime_ms}
// encoding is "utf-8-sig", "utf-8", "utf-16le", "utf-16be" or "shift_jis".
// Nothing is kept between calls; calls may run on any worker thread at the same time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vq/framework/command_result.h"
#include "checkup/csv_reader.h"

namespace vq {

// The whole record as one JSON value.
CommandResult read_checkup_csv(const std::string& path);
// The command's answer: `encoding`, `path` and `mtime_ms` as the value and the records as a
// "table" stream (vq/framework/answer_stream.h), which the page assembles into the same record.
CommandResult read_checkup_csv_streamed(const std::string& path);

}  // namespace vq

namespace vq::checkup {

// Larger exports are refused with the read error instead of being pulled into memory: decoding
// and the answer take a few times the file's size again.
inline constexpr std::uintmax_t kMaxCsvFileBytes = std::uintmax_t{256} << 20;  // 256 MiB

// What one field, and the header row, may be in the file's bytes. Every field the page is sent
// becomes a string of its own there, the header row one plain answer: a file within the size
// bound whose one field is most of it would take the page minutes and gigabytes to take in.
// Checkup fields are words and short comments, a header row some 180 short names, so these lie
// far above any real export.
inline constexpr std::size_t kMaxCsvFieldBytes = std::size_t{1} << 20;   // 1 MiB
inline constexpr std::size_t kMaxCsvHeaderBytes = std::size_t{1} << 20;  // 1 MiB

// What the page asks of the export. The view reads some 45 of an export's 180 columns, and each
// field sent costs the page its decoding: it first asks for the header row alone, then for the
// records with only the columns it reads.
struct CsvRequest {
  bool headers_only = false;  // the header row, no records: a plain (not streamed) answer
  // The columns each record after the header row carries, in this order (a column past a
  // record's end is empty); empty: every column. The header row is always whole, and the
  // answer's value echoes the list as `columns`.
  std::vector<std::size_t> columns;
};

// Reads the `headersOnly` and `columns` arguments; an error text when they are not a boolean and
// a list of at most kMaxCsvColumns column positions below kMaxCsvColumns.
inline constexpr std::size_t kMaxCsvColumns = 4096;
std::string csv_request_from(const std::optional<bool>& headers_only, const std::optional<nlohmann::json>& columns,
                             CsvRequest& out);

// read_checkup_csv and read_checkup_csv_streamed with another size limit (tests use a small one).
CommandResult read_checkup_csv(const std::string& path, std::uintmax_t max_file_bytes);
CommandResult read_checkup_csv_streamed(const std::string& path, std::uintmax_t max_file_bytes,
                                        const CsvRequest& request = {});

// The export's bytes as the CSV reader takes them: fields are split in the file's own bytes and
// each decoded into its string, so no decoded copy of the whole file is made. Only UTF-16, whose
// units hold the delimiter bytes inside other characters, is decoded whole first.
struct CheckupBytes {
  std::string data;      // the file's bytes; for UTF-16 the decoded text
  std::size_t skip = 0;  // a byte-order mark in front
  text::FieldDecoder decode = text::append_verbatim;
  std::string encoding;
  std::string_view body() const { return std::string_view(data).substr(skip); }
};
// The export's decoding rule (see decode_checkup_bytes) without decoding.
CheckupBytes prepare_checkup_bytes(std::string bytes);

// The file found and read, checked to hold a first record within kMaxCsvHeaderBytes and no field
// above kMaxCsvFieldBytes; or the failure text.
struct LoadedCsv {
  bool ok = false;
  std::string error;
  CheckupBytes csv;
  std::string path;  // as answered
  std::uint64_t mtime_ms = 0;
};
LoadedCsv load_checkup_csv(const std::string& path, std::uintmax_t max_file_bytes);

// One entry of a folder listing, as the operating system reports it.
struct FolderEntry {
  std::string name;  // file name only: the file system's own bytes (on Windows its UTF-8)
  bool is_regular_file = false;
  std::filesystem::file_time_type write_time{};
};

// The part after the last "." equals "csv" in any ASCII letter case; a name whose only "." is its
// first character has no extension.
bool has_csv_extension(std::string_view file_name);

// Index of the regular .csv entry with the greatest write time; among equal times the one listed
// first wins. nullopt when there is none.
std::optional<std::size_t> choose_newest_csv(std::span<const FolderEntry> entries);

struct DecodedText {
  std::string text;  // UTF-8
  std::string encoding;
};

// The export's decoding rule, first match wins: UTF-8 byte-order mark → UTF-8 with U+FFFD for bad
// bytes ("utf-8-sig"); valid UTF-8 → as it is ("utf-8"); FF FE / FE FF → UTF-16 ("utf-16le" /
// "utf-16be"); anything else → Shift_JIS ("shift_jis"). Marks are not part of the text.
DecodedText decode_checkup_bytes(std::string bytes);

// Milliseconds since 1970-01-01 UTC, cut toward zero; 0 for times before 1970.
std::uint64_t mtime_ms_since_epoch(std::filesystem::file_time_type time);

// The whole file, or the error's text in Japanese (os::file_error_text). Only regular files are
// read: a FIFO, device or socket fails with os::kNotRegularFileText (opened without blocking, so
// even a FIFO without a writer answers at once). A file above max_bytes fails with
// os::file_too_large_text and the limit, before any of it is read.
struct FileBytes {
  bool ok = false;
  std::string bytes;
  std::string error;
};
FileBytes read_file_bytes(const std::filesystem::path& file, std::uintmax_t max_bytes);

}  // namespace vq::checkup
