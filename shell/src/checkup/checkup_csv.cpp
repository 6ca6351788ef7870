#include "checkup/checkup_csv.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "vq/framework/answer_stream.h"
#include "vq/framework/os/private_files.h"
#include "vq/framework/os/utf8_path.h"
#include "checkup/csv_pieces.h"
#include "checkup/csv_reader.h"
#include "checkup/decode.h"

namespace vq::checkup {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using os::file_error_text;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
#ifdef _WIN32
    if (fd_ >= 0) ::_close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Listing {
  bool ok = false;
  std::vector<FolderEntry> entries;
  std::string error;
};

// The folder's entries in the order the operating system lists them. Only .csv names are looked at
// further. An entry whose metadata cannot be read (a dangling or looping link, a file removed
// meanwhile) is skipped: it could never be read, and must not hide the good files beside it.
Listing list_folder(const fs::path& folder) {
  Listing listing;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    listing.error = file_error_text(ec);
    return listing;
  }
  // A failed step ends the iteration with ec set; that is checked after the loop.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    FolderEntry entry;
    entry.name = os::utf8_from_path(it->path().filename());
    if (!has_csv_extension(entry.name)) continue;
    std::error_code entry_ec;
    const fs::file_status status = it->status(entry_ec);
    if (entry_ec || status.type() == fs::file_type::not_found) continue;
    entry.is_regular_file = fs::is_regular_file(status);
    if (entry.is_regular_file) {
      entry.write_time = it->last_write_time(entry_ec);
      if (entry_ec) continue;
    }
    listing.entries.push_back(std::move(entry));
  }
  if (ec) {
    listing.error = file_error_text(ec);
    return listing;
  }
  listing.ok = true;
  return listing;
}

struct Records {
  json headers;  // null when the text holds no record
  json rows = json::array();
};

// Fields are moved straight into the JSON answer; no second table of all records is built.
Records csv_records(const CheckupBytes& csv) {
  Records out;
  text::CsvReader reader(csv.body(), csv.decode);
  std::vector<std::string> fields;
  if (!reader.next(fields)) return out;
  json& headers = out.headers = json::array();
  for (auto& f : fields) headers.push_back(std::move(f));
  while (reader.next(fields)) {
    json row = json::array();
    row.get_ref<json::array_t&>().reserve(fields.size());
    for (auto& f : fields) row.push_back(std::move(f));
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The line (from 1) that byte `at` of the text is on; CR LF, CR and LF each end a line.
std::size_t line_of(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  return line;
}

}  // namespace

bool has_csv_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = ext[i] >= 'A' && ext[i] <= 'Z' ? static_cast<char>(ext[i] - 'A' + 'a') : ext[i];
    if (c != "csv"[i]) return false;
  }
  return true;
}

std::optional<std::size_t> choose_newest_csv(std::span<const FolderEntry> entries) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& e = entries[i];
    // Only real files: a sub-folder named x.csv could never be read, and must not hide the
    // older files beside it.
    if (!e.is_regular_file || !has_csv_extension(e.name)) continue;
    if (!best || e.write_time > entries[*best].write_time) best = i;
  }
  return best;
}

CheckupBytes prepare_checkup_bytes(std::string bytes) {
  const std::string_view view(bytes);
  if (view.starts_with("\xEF\xBB\xBF")) return {std::move(bytes), 3, text::append_utf8_lossy, "utf-8-sig"};
  if (text::is_valid_utf8(view)) return {std::move(bytes), 0, text::append_verbatim, "utf-8"};
  // UTF-16 is decoded whole: its units hold the splitting bytes inside other characters.
  if (view.starts_with("\xFF\xFE")) return {text::decode_utf16(view.substr(2), false), 0, text::append_verbatim,
                                              "utf-16le"};
  if (view.starts_with("\xFE\xFF")) return {text::decode_utf16(view.substr(2), true), 0, text::append_verbatim,
                                              "utf-16be"};
  return {std::move(bytes), 0, text::append_shift_jis, "shift_jis"};
}

DecodedText decode_checkup_bytes(std::string bytes) {
  CheckupBytes csv = prepare_checkup_bytes(std::move(bytes));
  if (csv.decode == text::append_verbatim && csv.skip == 0) return {std::move(csv.data), std::move(csv.encoding)};
  std::string decoded;
  csv.decode(decoded, csv.body());
  return {std::move(decoded), std::move(csv.encoding)};
}

std::uint64_t mtime_ms_since_epoch(fs::file_time_type time) {
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

FileBytes read_file_bytes(const fs::path& file, std::uintmax_t max_bytes) {
  FileBytes result;
#ifdef _WIN32
  // No FIFOs by path here; wide, so that any name opens.
  Fd fd(::_wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (fd.get() < 0) {
    // The runtime says "access denied" for a folder; name it as POSIX does.
    const int err = errno;
    result.error = file_error_text(err == EACCES && fs::is_directory(file) ? EISDIR : err);
    return result;
  }
  struct _stat64 st {};
  if (::_fstat64(fd.get(), &st) != 0) {
#else
  // Non-blocking open so that a FIFO without a writer cannot hold the worker.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    result.error = file_error_text(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
#endif
    result.error = file_error_text(errno);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.error = file_error_text(EISDIR);
    return result;
  }
  // A FIFO, device or socket may never reach its end (a pipe without a writer, a terminal), and
  // would hold a worker for good: only regular files are read.
  if (!S_ISREG(st.st_mode)) {
    result.error = os::kNotRegularFileText;
    return result;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    result.error = os::file_too_large_text(max_bytes);
    return result;
  }
#ifndef _WIN32
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
#endif

  // Read to the end rather than trusting the size: the file may grow meanwhile. Either way no
  // more than max_bytes + 1 bytes are ever held.
  const std::uintmax_t cap = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
  std::string& bytes = result.bytes;
  // One byte more than the size, so the read that finds the end does not force a regrow.
  bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size) + 1, cap)));
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used >= cap) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uintmax_t>(std::max<std::uintmax_t>(used * 2, 64 * 1024), cap)));
    }
#ifdef _WIN32
    const int got = ::_read(fd.get(), bytes.data() + used,
                            static_cast<unsigned>(std::min<std::size_t>(bytes.size() - used, 1u << 30)));
#else
    const ssize_t got = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
#endif
    if (got < 0) {
      if (errno == EINTR) continue;
      result.bytes.clear();
      result.error = file_error_text(errno);
      return result;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  if (used > max_bytes) {
    result.bytes.clear();
    result.error = os::file_too_large_text(max_bytes);
    return result;
  }
  bytes.resize(used);
  result.ok = true;
  return result;
}

LoadedCsv load_checkup_csv(const std::string& path, std::uintmax_t max_file_bytes) {
  LoadedCsv out;
  auto fail = [&](std::string error) {
    out.error = std::move(error);
    return std::move(out);
  };
  // The operating system would read the path only up to the NUL: that is another file.
  if (path.find('\0') != std::string::npos) return fail("CSVのパスが存在しません: " + path);
  const fs::path given = os::path_from_utf8(path);
  std::error_code ec;
  const fs::file_status status = fs::status(given, ec);
  if (ec || status.type() == fs::file_type::not_found) return fail("CSVのパスが存在しません: " + path);

  fs::path file = given;
  out.path = text::decode_utf8_lossy(path);
  if (fs::is_directory(status)) {
    Listing listing = list_folder(given);
    if (!listing.ok) return fail(listing.error);
    const std::optional<std::size_t> chosen = choose_newest_csv(listing.entries);
    if (!chosen) return fail("フォルダ内にCSVが見つかりません");
    file = given / os::path_from_utf8(listing.entries[*chosen].name);
    out.path = text::decode_utf8_lossy(os::utf8_from_path(file));
  }

  FileBytes read = read_file_bytes(file, max_file_bytes);
  if (!read.ok) return fail("CSV読込に失敗しました: " + read.error);

  CheckupBytes csv = prepare_checkup_bytes(std::move(read.bytes));
  const text::CsvExtent extent = text::measure_csv(csv.body(), kMaxCsvFieldBytes, kMaxCsvHeaderBytes);
  if (extent.first_record_bytes > kMaxCsvHeaderBytes)
    return fail("CSV読込に失敗しました: ヘッダ行が大きすぎます（上限 1 MiB）。健診システムのCSV出力か確認してください");
  if (extent.oversized_field != std::string_view::npos)
    return fail("CSV読込に失敗しました: " + std::to_string(line_of(csv.body(), extent.oversized_field)) +
                "行目の項目が大きすぎます（1項目の上限 1 MiB）。健診システムのCSV出力か確認してください");
  std::vector<std::string> first;
  if (!text::CsvReader(csv.body(), csv.decode).next(first))
    return fail("CSVが空、またはヘッダ行を読めません");
  out.csv = std::move(csv);

  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (!ec) out.mtime_ms = mtime_ms_since_epoch(written);
  out.ok = true;
  return out;
}

CommandResult read_checkup_csv(const std::string& path, std::uintmax_t max_file_bytes) {
  LoadedCsv loaded = load_checkup_csv(path, max_file_bytes);
  if (!loaded.ok) return CommandResult::failure(std::move(loaded.error));
  Records records = csv_records(loaded.csv);
  loaded.csv.data = std::string();  // the records hold their own copies

  json data = json::object();
  data["headers"] = std::move(records.headers);
  data["rows"] = std::move(records.rows);
  data["encoding"] = std::move(loaded.csv.encoding);
  data["path"] = std::move(loaded.path);
  data["mtime_ms"] = loaded.mtime_ms;
  return CommandResult::success(std::move(data));
}

std::string csv_request_from(const std::optional<bool>& headers_only, const std::optional<nlohmann::json>& columns,
                             CsvRequest& out) {
  out = CsvRequest{};
  out.headers_only = headers_only.value_or(false);
  if (!columns || columns->is_null()) return {};
  const char* const bad = "列の指定が不正です（0以上4095以下の列番号の一覧が必要です）";
  if (!columns->is_array() || columns->empty() || columns->size() > kMaxCsvColumns) return bad;
  out.columns.reserve(columns->size());
  for (const auto& c : *columns) {
    if (!c.is_number_unsigned() || c.get<std::uint64_t>() >= kMaxCsvColumns) return bad;
    out.columns.push_back(c.get<std::size_t>());
  }
  return {};
}

CommandResult read_checkup_csv_streamed(const std::string& path, std::uintmax_t max_file_bytes,
                                        const CsvRequest& request) {
  auto loaded = std::make_shared<LoadedCsv>(load_checkup_csv(path, max_file_bytes));
  if (!loaded->ok) return CommandResult::failure(std::move(loaded->error));
  json meta = json::object();
  meta["encoding"] = loaded->csv.encoding;
  meta["path"] = loaded->path;
  meta["mtime_ms"] = loaded->mtime_ms;
  if (request.headers_only) {
    std::vector<std::string> first;
    text::CsvReader(loaded->csv.body(), loaded->csv.decode).next(first);  // load_checkup_csv found it
    meta["headers"] = first;
    meta["rows"] = json::array();
    return CommandResult::success(std::move(meta));
  }
  if (!request.columns.empty()) meta["columns"] = request.columns;
  auto stream = std::make_shared<AnswerStream>();
  stream->kind = "table";
  // Records are split and decoded while the page reads, a few pieces ahead of it, so no table of
  // all fields is ever built here; only the file's bytes are held, until the stream is done.
  stream->produce = [loaded, columns = request.columns](const std::function<bool(std::string_view)>& write) {
    TableFrameWriter frames(write);
    bool header = true;
    const bool read = text::read_csv_pieces(loaded->csv.body(), loaded->csv.decode, [&](const text::RecordBlock& b) {
      for (std::size_t r = 0, f = 0; r < b.records(); ++r) {
        const std::size_t end = b.record_ends[r];
        if (header || columns.empty()) {
          header = false;
          for (; f < end; ++f)
            if (!frames.field(b.field(f), f + 1 == end)) return false;
          continue;
        }
        const std::size_t first = f;
        for (std::size_t k = 0; k < columns.size(); ++k) {
          const std::size_t at = first + columns[k];
          if (!frames.field(at < end ? b.field(at) : std::string_view(), k + 1 == columns.size())) return false;
        }
        f = end;
      }
      return true;
    });
    if (read) frames.finish();
  };
  return CommandResult::streamed(std::move(meta), std::move(stream));
}

}  // namespace vq::checkup

namespace vq {

CommandResult read_checkup_csv(const std::string& path) {
  return checkup::read_checkup_csv(path, checkup::kMaxCsvFileBytes);
}

CommandResult read_checkup_csv_streamed(const std::string& path) {
  return checkup::read_checkup_csv_streamed(path, checkup::kMaxCsvFileBytes);
}

}  // namespace vq
