// Checkup CSV decode-and-parse throughput.
//
//   bench_csv_decode [megabytes=50] [runs=5]
//
// Writes a synthetic Shift_JIS checkup export (kanji, half-width kana, quoted comments with commas
// and line breaks) of the given size to a temporary folder, then times, best of `runs`:
//   read                    the whole file into memory: the floor
//   parse + decode fields   bytes already in memory → records, each field decoded into its string,
//                           on one thread
//   in pieces               the same records as the command reads them: in pieces on several
//                           threads, each field decoded into its piece's buffer
//   whole-text decode+parse the former way, for comparison: bytes → UTF-8 text of the whole file →
//                           records
//   read + parse + decode   the command's work without the answer (read, then in pieces), as a
//                           share of the floor's throughput
//   read_checkup_csv        end to end, JSON answer included
// MB = 10^6 bytes. The file stays in the page cache, so the floor is a memory-speed read.
//
//   bench_csv_decode stream [megabytes=200] [json]
//
// Memory of the command's answer as the program sends it: read_checkup_csv_streamed, then the
// stream read to its end through the answer pipe, as the web view reads it. Prints the process's
// resident memory when idle, at its peak and a moment after the answer is out (in MB, and the peak
// as a multiple of the file size). With "json" the former whole-JSON answer is measured instead
// (the record built, then dumped to the reply text), for comparison.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vq/framework/answer_stream.h"
#include "answer_pipe.h"
#include "checkup/checkup_csv.h"
#include "checkup/csv_pieces.h"
#include "checkup/csv_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Shift_JIS bytes. Header: 受診者ID,氏名,カナ氏名,性別,生年月日,受診日,コース,身長,体重,BMI,腹囲,
// 収縮期血圧,拡張期血圧,空腹時血糖,HbA1c,中性脂肪,HDLコレステロール,LDLコレステロール,AST,ALT,γ-GTP,
// 総合判定,所見コメント
const char* const kHeader =
    "\x8E\xF3\x90" "f\x8E\xD2ID,\x8E\x81\x96\xBC,\x83J\x83i\x8E\x81\x96\xBC,\x90\xAB\x95\xCA,\x90\xB6\x94N\x8C\x8E"
    "\x93\xFA,\x8E\xF3\x90" "f\x93\xFA,\x83R\x81[\x83X,\x90g\x92\xB7,\x91\xCC\x8F" "d,BMI,\x95\xA0\x88\xCD,\x8E\xFB"
    "\x8Fk\x8A\xFA\x8C\x8C\x88\xB3,\x8Ag\x92\xA3\x8A\xFA\x8C\x8C\x88\xB3,\x8B\xF3\x95\xA0\x8E\x9E\x8C\x8C\x93\x9C,"
    "HbA1c,\x92\x86\x90\xAB\x8E\x89\x96" "b,HDL\x83R\x83\x8C\x83X\x83" "e\x83\x8D\x81[\x83\x8B,LDL\x83R\x83\x8C\x83X"
    "\x83" "e\x83\x8D\x81[\x83\x8B,AST,ALT,\x83\xC1-GTP,\x91\x8D\x8D\x87\x94\xBB\x92\xE8,\x8F\x8A\x8C\xA9\x83R\x83\x81"
    "\x83\x93\x83g\r\n";
// 佐藤 鈴木 高橋 田中 伊藤 渡辺 山本 中村 小林 加藤 吉田 山田
const std::vector<std::string> kSurnames = {
    "\x8D\xB2\x93\xA1", "\x97\xE9\x96\xD8", "\x8D\x82\x8B\xB4", "\x93" "c\x92\x86", "\x88\xC9\x93\xA1", "\x93n\x95\xD3",
    "\x8ER\x96{",       "\x92\x86\x91\xBA", "\x8F\xAC\x97\xD1", "\x89\xC1\x93\xA1", "\x8Bg\x93" "c",
    "\x8ER\x93" "c"};
// 太郎 花子 健一 美咲 大輔 陽子 翔太 由美
const std::vector<std::string> kGiven = {"\x91\xBE\x98Y", "\x89\xD4\x8Eq", "\x8C\x92\x88\xEA", "\x94\xFC\x8D\xE7",
                                         "\x91\xE5\x95\xE3", "\x97z\x8Eq",   "\xE3\xC4\x91\xBE", "\x97R\x94\xFC"};
// ｻﾄｳ ﾀﾛｳ, ｽｽﾞｷ ﾊﾅｺ, ... (half-width katakana, one byte each)
const std::vector<std::string> kKana = {"\xBB\xC4\xB3 \xC0\xDB\xB3",         "\xBD\xBD\xDE\xB7 \xCA\xC5\xBA",
                                        "\xC0\xB6\xCA\xBC \xB9\xDD\xB2\xC1", "\xC0\xC5\xB6 \xD0\xBB\xB7",
                                        "\xB2\xC4\xB3 \xC0\xDE\xB2\xBD\xB9", "\xDC\xC0\xC5\xCD\xDE \xD6\xB3\xBA"};
// 男 女
const std::vector<std::string> kSex = {"\x92j", "\x8F\x97"};
// 人間ドック 特定健診 生活習慣病健診
const std::vector<std::string> kCourse = {"\x90l\x8A\xD4\x83h\x83" "b\x83N", "\x93\xC1\x92\xE8\x8C\x92\x90" "f",
                                          "\x90\xB6\x8A\x88\x8FK\x8A\xB5\x95" "a\x8C\x92\x90" "f"};
// A 異常なし, B 軽度異常, C 要経過観察, D 要精密検査
const std::vector<std::string> kJudgement = {"A \x88\xD9\x8F\xED\x82\xC8\x82\xB5", "B \x8Cy\x93x\x88\xD9\x8F\xED",
                                             "C \x97v\x8Co\x89\xDF\x8A\xCF\x8E@",
                                             "D \x97v\x90\xB8\x96\xA7\x8C\x9F\x8D\xB8"};
// 特記事項なし, "脂質異常、食事療法を継続", "血圧高値,3か月後に再検査", "肝機能軽度上昇<CR LF>飲酒量に注意", (empty)
const std::vector<std::string> kComment = {
    "\x93\xC1\x8BL\x8E\x96\x8D\x80\x82\xC8\x82\xB5",
    "\"\x8E\x89\x8E\xBF\x88\xD9\x8F\xED\x81" "A\x90H\x8E\x96\x97\xC3\x96@\x82\xF0\x8Cp\x91\xB1\"",
    "\"\x8C\x8C\x88\xB3\x8D\x82\x92l,3\x82\xA9\x8C\x8E\x8C\xE3\x82\xC9\x8D\xC4\x8C\x9F\x8D\xB8\"",
    "\"\x8A\xCC\x8B@\x94\x5C\x8Cy\x93x\x8F\xE3\x8F\xB8\r\n\x88\xF9\x8E\xF0\x97\xCA\x82\xC9\x92\x8D\x88\xD3\"",
    ""};

class Rng {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  const std::string& pick(const std::vector<std::string>& v) { return v[next() % v.size()]; }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_ = 20261214;
};

std::string synthesise(std::size_t target_bytes, std::size_t& records) {
  std::string out = kHeader;
  out.reserve(target_bytes + 512);
  Rng rng;
  char buf[256];
  records = 1;
  while (out.size() < target_bytes) {
    std::snprintf(buf, sizeof buf, "V%07zu,", records);
    out += buf;
    out += rng.pick(kSurnames) + "\x81\x40" + rng.pick(kGiven) + ",";  // full-width space between
    out += rng.pick(kKana) + "," + rng.pick(kSex) + ",";
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d,2024/%02d/%02d,", rng.in(1940, 2000), rng.in(1, 12), rng.in(1, 28),
                  rng.in(1, 12), rng.in(1, 28));
    out += buf;
    out += rng.pick(kCourse) + ",";
    std::snprintf(buf, sizeof buf, "%d.%d,%d.%d,%d.%d,%d.%d,%d,%d,%d,%d.%d,%d,%d,%d,%d,%d,%d,", rng.in(145, 190),
                  rng.in(0, 9), rng.in(40, 110), rng.in(0, 9), rng.in(17, 35), rng.in(0, 9), rng.in(60, 110),
                  rng.in(0, 9), rng.in(95, 180), rng.in(55, 110), rng.in(70, 160), rng.in(4, 9), rng.in(0, 9),
                  rng.in(40, 400), rng.in(30, 100), rng.in(60, 200), rng.in(10, 80), rng.in(8, 90), rng.in(10, 150));
    out += buf;
    out += rng.pick(kJudgement) + "," + rng.pick(kComment) + "\r\n";
    ++records;
  }
  return out;
}

double best_seconds(int runs, const std::function<void()>& setup, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    setup();
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::size_t parse_all(std::string_view text, std::size_t& fields,
                      vq::text::FieldDecoder decode = vq::text::append_verbatim) {
  vq::text::CsvReader reader(text, decode);
  std::vector<std::string> record;
  std::size_t records = 0;
  fields = 0;
  while (reader.next(record)) {
    ++records;
    fields += record.size();
  }
  return records;
}

std::size_t parse_in_pieces(std::string_view text, vq::text::FieldDecoder decode, std::size_t& fields) {
  std::size_t records = 0;
  fields = 0;
  vq::text::read_csv_pieces(text, decode, [&](const vq::text::RecordBlock& block) {
    records += block.records();
    fields += block.field_ends.size();
    return true;
  });
  return records;
}

// VmRSS or VmHWM of this process in bytes.
double status_bytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) * 1024.0;
  return 0;
}

int stream_main(double megabytes, bool json) {
  std::string tmpl = (fs::temp_directory_path() / "vq-bench-csv-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path file = dir / "checkup_export.csv";
  std::size_t records = 0;
  {
    const std::string data = synthesise(static_cast<std::size_t>(megabytes * 1e6), records);
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  malloc_trim(0);
  const double size = static_cast<double>(fs::file_size(file));
  // The peak counter starts from here: the synthetic export above is not the command's.
  std::ofstream("/proc/self/clear_refs") << "5";
  const double idle = status_bytes("VmRSS:");
  std::size_t sent = 0;
  const auto start = Clock::now();
  if (json) {
    vq::CommandResult r = vq::read_checkup_csv(file.string());
    nlohmann::json envelope{{"ok", std::move(r.value)}};
    sent = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
  } else {
    vq::CommandResult r = vq::read_checkup_csv_streamed(file.string());
    if (!r.ok) return 1;
    const int fd = vq::open_answer_pipe(std::move(r.stream));
    char buf[1 << 16];
    for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;) sent += static_cast<std::size_t>(got);
    ::close(fd);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::sleep(1);  // the producer thread frees the text and trims after its last write
  malloc_trim(0);
  const double peak = status_bytes("VmHWM:"), after = status_bytes("VmRSS:");
  fs::remove_all(dir);
  std::printf("answer of a %.1f MB Shift_JIS export (%zu records) as %s: %zu bytes in %.1f s\n", size / 1e6, records,
              json ? "one JSON text" : "a table stream", sent, seconds);
  std::printf("memory_idle_mb %.0f\nmemory_peak_mb %.0f\nmemory_peak_over_file %.2f\nmemory_after_mb %.0f\n"
              "memory_after_over_idle_mb %.0f\n",
              idle / 1e6, peak / 1e6, (peak - idle) / size, after / 1e6, (after - idle) / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "stream") {
    const double mb = argc > 2 ? std::atof(argv[2]) : 200.0;
    return stream_main(mb > 0 ? mb : 200.0, argc > 3 && std::string(argv[3]) == "json");
  }
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (megabytes <= 0 || runs <= 0) {
    std::fprintf(stderr, "usage: %s [megabytes=50] [runs=5]\n", argv[0]);
    return 2;
  }

  std::string tmpl = (fs::temp_directory_path() / "vq-bench-csv-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = tmpl;
  const fs::path file = dir / "checkup_export.csv";
  std::size_t records_written = 0;
  {
    const std::string data = synthesise(static_cast<std::size_t>(megabytes * 1e6), records_written);
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  const double size = static_cast<double>(fs::file_size(file));
  const std::uintmax_t limit = vq::checkup::kMaxCsvFileBytes;

  // Checks once that the export decodes as intended before anything is timed.
  std::size_t fields = 0, records = 0;
  {
    auto bytes = vq::checkup::read_file_bytes(file, limit);
    auto text = vq::checkup::decode_checkup_bytes(std::move(bytes.bytes));
    records = parse_all(text.text, fields);
    std::size_t piece_fields = 0;
    const auto csv = vq::checkup::prepare_checkup_bytes(text.text);
    const std::size_t piece_records = parse_in_pieces(csv.body(), csv.decode, piece_fields);
    if (!bytes.ok || text.encoding != "shift_jis" || records != records_written || piece_records != records ||
        piece_fields != fields) {
      std::fprintf(stderr, "unexpected export: %s, %zu of %zu records\n", text.encoding.c_str(), records,
                   records_written);
      fs::remove_all(dir);
      return 1;
    }
  }

  std::size_t sink = 0;
  const auto noop = [] {};
  const double t_read =
      best_seconds(runs, noop, [&] { sink += vq::checkup::read_file_bytes(file, limit).bytes.size(); });

  // The second floor: the same read into a buffer that is already there, so it pays for the copy
  // from the page cache and not for faulting in fresh memory (which the fresh read above, like
  // the command, does).
  std::string reused(static_cast<std::size_t>(size), '\0');
  const double t_read_reused = best_seconds(runs, noop, [&] {
    std::ifstream in(file, std::ios::binary);
    in.read(reused.data(), static_cast<std::streamsize>(reused.size()));
    sink += static_cast<std::size_t>(in.gcount());
  });

  std::string copy;
  const std::string original = vq::checkup::read_file_bytes(file, limit).bytes;
  const double t_fields = best_seconds(
      runs, [&] { copy = original; },
      [&] {
        const auto csv = vq::checkup::prepare_checkup_bytes(std::move(copy));
        std::size_t f = 0;
        sink += parse_all(csv.body(), f, csv.decode) + f;
      });
  const double t_whole = best_seconds(
      runs, [&] { copy = original; },
      [&] {
        const auto text = vq::checkup::decode_checkup_bytes(std::move(copy));
        std::size_t f = 0;
        sink += parse_all(text.text, f) + f;
      });

  const double t_pieces = best_seconds(
      runs, [&] { copy = original; },
      [&] {
        const auto csv = vq::checkup::prepare_checkup_bytes(std::move(copy));
        std::size_t f = 0;
        sink += parse_in_pieces(csv.body(), csv.decode, f) + f;
      });

  const double t_full = best_seconds(runs, noop, [&] {
    const auto csv = vq::checkup::prepare_checkup_bytes(vq::checkup::read_file_bytes(file, limit).bytes);
    std::size_t f = 0;
    sink += parse_in_pieces(csv.body(), csv.decode, f) + f;
  });

  const double t_command = best_seconds(runs, noop, [&] {
    const vq::CommandResult r = vq::read_checkup_csv(file.string());
    sink += r.ok ? r.value["rows"].size() : 0;
  });

  fs::remove_all(dir);

  const auto mbps = [&](double s) { return size / 1e6 / s; };
  std::printf("checkup export: %.1f MB Shift_JIS, %zu records, %zu fields; best of %d runs\n", size / 1e6, records,
              fields, runs);
  std::printf("read into memory (floor)        %8.1f MB/s  %7.1f ms\n", mbps(t_read), t_read * 1e3);
  std::printf("parse + decode fields           %8.1f MB/s  %7.1f ms\n", mbps(t_fields), t_fields * 1e3);
  std::printf("parse + decode in pieces         %8.1f MB/s  %7.1f ms  (%u threads)\n", mbps(t_pieces),
              t_pieces * 1e3, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::printf("whole-text decode, then parse   %8.1f MB/s  %7.1f ms  (former way)\n", mbps(t_whole), t_whole * 1e3);
  std::printf("read into a reused buffer       %8.1f MB/s  %7.1f ms  (second floor)\n", mbps(t_read_reused),
              t_read_reused * 1e3);
  // Three significant digits, whatever the size: a ratio of 0.004 is not "0.00".
  std::printf("read + parse + decode fields    %8.1f MB/s  %7.1f ms  %.3gx the floor's throughput (the goal, "
              ">= 0.5x, is against this one), %.3gx the second floor's\n",
              mbps(t_full), t_full * 1e3, t_read / t_full, t_read_reused / t_full);
  std::printf("read_checkup_csv with JSON      %8.1f MB/s  %7.1f ms\n", mbps(t_command), t_command * 1e3);
  return sink == 0 ? 1 : 0;
}
