/*
 * Tests the reading of a checkup CSV from the inside out: first the rule that picks a text
 * encoding, then splitting raw bytes into fields, then choosing a file in a folder, and last the
 * whole command on real files. The early tests feed tables of cases to functions that need no
 * file. The ReadCheckupCsv tests write into a temporary folder made for the test and compare JSON
 * values and Japanese error texts exactly, so a reworded message has to be changed here too. Where
 * the choice of a file depends on write times, they are set by hand.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checkup/checkup_csv.h"
#include "checkup/decode.h"
#include "vq/framework/testing/table_frames.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vq::checkup::FolderEntry;

// The epoch of the file clock is up to the standard library, so a count from 1970 has to pass
// through from_sys and cannot be used as a file time directly.
fs::file_time_type file_time_at_ms(std::int64_t ms_since_1970) {
  return std::chrono::file_clock::from_sys(
      std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::milliseconds(ms_since_1970)));
}

// ---- decoding rule -------------------------------------------------------------------------

TEST(DecodeCheckupBytes, PicksTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    const char* encoding;
  };
  // The cases show the order of the rules: a byte-order mark decides first, then valid UTF-8, and
  // Shift_JIS takes what is left. A mark wins even when the body behind it is bad. Strings with
  // NUL bytes are given a length, because a plain literal would end at the first NUL; the UTF-16
  // ones are 8 bytes, a 2-byte mark and three 2-byte units.
  const Case cases[] = {
      {"empty_file", "", "", "utf-8"},
      {"plain_utf8", "ID,名前", "ID,名前", "utf-8"},
      {"bom_is_dropped", "\xEF\xBB\xBFID,名前", "ID,名前", "utf-8-sig"},
      {"bom_only", "\xEF\xBB\xBF", "", "utf-8-sig"},
      // The same body once behind a BOM (bad bytes become U+FFFD) and once without it: not valid
      // UTF-8, so it is Shift_JIS and 82 A0 is あ.
      {"bom_with_bad_bytes", "\xEF\xBB\xBF" "a,\x82\xA0", "a,\uFFFD\uFFFD", "utf-8-sig"},
      {"same_body_without_bom", "a,\x82\xA0", "a,あ", "shift_jis"},
      {"two_bom_bytes_are_no_bom", "\xEF\xBB", "\uFFFD", "shift_jis"},
      {"utf16le_bom", std::string("\xFF\xFE" "A\0,\0\x42\x30", 8), "A,あ", "utf-16le"},
      {"utf16be_bom", std::string("\xFE\xFF\0A\0,\x30\x42", 8), "A,あ", "utf-16be"},
      {"utf16le_without_bom_is_utf8_with_nuls", std::string("A\0B\0", 4), std::string("A\0B\0", 4), "utf-8"},
  };
  for (const Case& c : cases) {
    const vq::checkup::DecodedText d = vq::checkup::decode_checkup_bytes(c.bytes);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.encoding, c.encoding) << c.name;
  }
}

// ---- fields decoded one by one, against the whole text decoded first ------------------------

using Records = std::vector<std::vector<std::string>>;

// Makes bytes readable in failure messages: 82 A0 becomes "82 A0 ". The loop variable is unsigned
// so that bytes from 80 up are not sign-extended to FFFFFF82, which would not fit in the 4-byte
// buffer of two digits, a space and the terminator.
std::string hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

// The former way is the reference: the whole text decoded, then split. Each input is read as
// Shift_JIS and as UTF-8 with U+FFFD directly, and through the export's own rule as it is and
// behind each byte-order mark.
void expect_same_records(const std::string& bytes) {
  struct Way {
    const char* name;
    std::string (*whole)(std::string_view);
    vq::text::FieldDecoder fields;
  };
  // Pairs a decoder for a whole text with the one that appends a single decoded field; the two
  // must agree on every input given here.
  const Way ways[] = {{"shift_jis", vq::text::decode_shift_jis, vq::text::append_shift_jis},
                      {"utf-8 lossy", vq::text::decode_utf8_lossy, vq::text::append_utf8_lossy}};
  for (const Way& w : ways) {
    // The left side splits the raw bytes and decodes field by field, the right side decodes first
    // and splits afterwards. A failed ASSERT leaves just this helper, not the test that called it,
    // so a caller that wants to stop has to look at HasFatalFailure.
    ASSERT_EQ(vq::text::parse_csv(bytes, w.fields), vq::text::parse_csv(w.whole(bytes)))
        << w.name << " of " << hex(bytes);
  }
  for (const char* mark : {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    const std::string file = mark + bytes;
    const vq::checkup::CheckupBytes csv = vq::checkup::prepare_checkup_bytes(file);
    const vq::checkup::DecodedText whole = vq::checkup::decode_checkup_bytes(file);
    // Compared before the records, so that a different choice of encoding is reported as such and
    // not as a puzzling difference in the fields.
    ASSERT_EQ(csv.encoding, whole.encoding) << hex(file);
    ASSERT_EQ(vq::text::parse_csv(csv.body(), csv.decode), vq::text::parse_csv(whole.text))
        << csv.encoding << " of " << hex(file);
  }
}

TEST(FieldDecoding, MatchesTheWholeTextDecodeOnTrickyBytes) {
  // Take the first case: 81 opens a two-byte character, but the comma after it is no trail byte.
  // The result is the two fields U+FFFD and b; a decoder that swallowed the comma would give one.
  // Literals such as "\xBF" "b" are split because the hex escape would otherwise take in the b as
  // another digit.
  const std::string cases[] = {
      // A Shift_JIS lead byte before each byte that splits: U+FFFD, and the byte still splits.
      "\x81,b", "a\x81\r\nb", "a\x81\nb\x81\r", "\"a\x81\",b", "\"\x82\"\"\x82\xA0\"", "\"\x82\"\x82,c",
      "a,\x81", "\"abc\x81", "\x81\"x\",y",
      // Lead bytes before ASCII that is no trail byte, unmapped and user-defined pairs, single bytes.
      "\x81\x7F,\x81\x20\x81\x3F", "\x85\x40,\xEB\x40,\xF0\x40,\xF9\xFC", "\x80,\xA0,\xFD\xFE\xFF,\xB1\xDF",
      "\x82\xA0\x82\xA2,\x83J\x83i\r\n\x88\xEA,\x81\x40", "\x81\x81\x81,\x9F\xFC\xE0",
      // UTF-8 sequences cut by a byte that splits, overlong forms, surrogates, a mark inside.
      "\xE3\x81,\xE3\x81\x82", "\xF0\x9F\"x\"\xF0\x9F\x98\x80", "\"\xE3\x81\"\"\xE3\"", "\xE3\x81\r\xC2\n\xF4\x90",
      "\xC0\xAF,\xE0\x80\xAF,\xED\xA0\x80,\xED\x9F\xBF", "a,\xEF\xBB\xBF" "b,\xEF\xBB",
      // Plain shapes.
      "", "\r\n\n", "a,b\r\nc", "\"a,b\"\"c\"d,e\n", std::string("a\0,\0b", 5)};
  // A failure in one case does not end the loop, so one run reports every case that differs.
  for (const std::string& c : cases) expect_same_records(c);
}

TEST(FieldDecoding, MatchesTheWholeTextDecodeOnRandomBytes) {
  // Bytes around every boundary that matters: the splitting bytes, ASCII, Shift_JIS lead and
  // trail ranges, single-byte kana, and UTF-8 lead and continuation bytes.
  static const unsigned char kAlphabet[] = {',',  '"',  '\r', '\n', 'a',  ' ',  0x00, 0x3F, 0x40, 0x7E, 0x7F,
                                            0x80, 0x81, 0x82, 0x88, 0x9F, 0xA0, 0xA1, 0xBF, 0xC2, 0xDF, 0xE0,
                                            0xE3, 0xED, 0xEF, 0xF0, 0xF4, 0xFC, 0xFD, 0xFF, 0xBB, 0x98};
  // The values are taken with a plain remainder because the standard fixes the output of mt19937
  // but not that of its distributions, so the inputs are the same with any standard library.
  std::mt19937 rng(20261215);  // fixed: the same inputs every run
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 32, so the empty input is drawn as well. Short inputs make it likely
    // that a sequence is cut off by the end of the text.
    std::string bytes(rng() % 33, '\0');
    // sizeof gives the number of entries here because each entry is one byte; a wider element type
    // would index past the end.
    for (char& b : bytes) b = static_cast<char>(kAlphabet[rng() % sizeof kAlphabet]);
    expect_same_records(bytes);
    // Stops at the first difference, since one input is enough to work from and thousands of
    // similar failures would bury it.
    if (HasFatalFailure()) return;
  }
}

// ---- choosing within a folder ----------------------------------------------------------------

TEST(HasCsvExtension, ComparesTheLastExtensionWithoutCase) {
  struct Case {
    const char* name;
    bool csv;
  };
  // A name that is nothing but ".csv" counts as a hidden file without an extension, while "..csv"
  // has the stem "." and does count. A trailing space is part of the extension and spoils the
  // match. In the last case the c is the full-width letter U+FF43, which is not treated as an
  // ASCII c.
  const Case cases[] = {
      {"a.csv", true},      {"A.CSV", true},    {"b.Csv", true},   {"x.tar.csv", true},
      {".hidden.csv", true}, {"..csv", true},    {".csv", false},   {"csv", false},
      {"a.csv ", false},    {"a.csvx", false},  {"a.cs", false},   {"a.", false},
      {"a.csv.txt", false}, {"a.\xEF\xBD\x83sv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::checkup::has_csv_extension(c.name), c.csv) << c.name;
}

TEST(ChooseNewestCsv, TakesTheNewestRegularFileAndTheFirstOfATie) {
  // Maps small numbers to whole seconds after a fixed moment, so a larger number is a newer file.
  const auto t = [](int s) { return file_time_at_ms(1'700'000'000'000 + s * 1000); };
  struct Case {
    const char* name;
    std::vector<FolderEntry> entries;
    // An index into `entries`, not a name. No value means no file qualifies, which must stay
    // distinct from index 0.
    std::optional<std::size_t> expected;
  };
  // A later entry replaces the current choice only if it is strictly newer: with times 1, 5, 5 the
  // answer is index 1, not 2. The middle field of an entry says whether it is a regular file, and
  // an entry without it loses even with the newest time.
  const Case cases[] = {
      {"newest_by_write_time", {{"a.csv", true, t(1)}, {"b.csv", true, t(3)}, {"c.csv", true, t(2)}}, 1},
      {"tie_first_listed_wins", {{"a.CSV", true, t(5)}, {"b.csv", true, t(5)}}, 0},
      {"tie_after_an_older_one", {{"a.csv", true, t(1)}, {"b.csv", true, t(5)}, {"c.csv", true, t(5)}}, 1},
      {"non_csv_names_ignored", {{"new.txt", true, t(9)}, {"old.csv", true, t(1)}, {".csv", true, t(9)}}, 1},
      {"sub_folder_named_csv_skipped", {{"x.csv", false, t(9)}, {"old.csv", true, t(1)}}, 1},
      {"only_a_sub_folder", {{"x.csv", false, t(9)}}, std::nullopt},
      {"no_csv_at_all", {{"data.txt", true, t(1)}, {".csv", true, t(2)}}, std::nullopt},
      {"empty_folder", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::checkup::choose_newest_csv(c.entries), c.expected) << c.name;
}

TEST(MtimeMs, CountsWholeMillisecondsFrom1970AndNothingBefore) {
  using std::chrono::microseconds;
  struct Case {
    const char* name;
    fs::file_time_type time;
    std::uint64_t expected;
  };
  const fs::file_time_type epoch = file_time_at_ms(0);
  // The result is unsigned, so a time before 1970 has to become 0; a converted negative count
  // would wrap to a huge number and look like the far future. Parts of a millisecond are dropped,
  // not rounded: 1999 microseconds give 1.
  const Case cases[] = {
      {"epoch", epoch, 0},
      {"cut_toward_zero", epoch + microseconds(1999), 1},
      {"ordinary_date", file_time_at_ms(1'765'700'105'123), 1'765'700'105'123},
      {"just_before_1970", epoch - microseconds(1), 0},
      {"long_before_1970", file_time_at_ms(-86'400'000), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::checkup::mtime_ms_since_epoch(c.time), c.expected) << c.name;
}

// ---- the command on real files -----------------------------------------------------------------

class ReadCheckupCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
    // writable string. The real name is known only after the call, which is why dir_ is set last.
    std::string tmpl = (fs::temp_directory_path() / "vq-checkup-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `rel` may name sub-folders, which are created as needed. Without `mtime_ms` the file keeps the
  // time it was written, which is enough where no test compares times. Writing the same name again
  // replaces the content.
  fs::path write(const fs::path& rel, const std::string& bytes, std::optional<std::int64_t> mtime_ms = {}) {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the line breaks as given. The stream closes with this statement, before
    // the write time is set, so no late flush can change that time.
    std::ofstream(p, std::ios::binary) << bytes;
    if (mtime_ms) fs::last_write_time(p, file_time_at_ms(*mtime_ms));
    return p;
  }

  // The check is not fatal, so an answer that wrongly succeeded is reported and the caller's
  // comparison of the text still runs.
  static std::string error_of(const vq::CommandResult& r) {
    EXPECT_FALSE(r.ok);
    return r.error;
  }

  fs::path dir_;
};

TEST_F(ReadCheckupCsv, AnswersEveryFieldForAShiftJisExport) {
  // 受診者ID,氏名 / 001,山田 / 002  (a short row) / 003,"a,b",extra
  const std::string sjis =
      "\x8E\xF3\x90\x66\x8E\xD2ID,\x8E\x81\x96\xBC\r\n"
      "001,\x8E\x52\x93\x63\r\n"
      "\r\n"
      "002\r\n"
      "003,\"a,b\",extra\r\n";
  const fs::path file = write("export.csv", sjis, 1'765'700'105'123);
  const vq::CommandResult r = vq::read_checkup_csv(file.string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["headers"], json({"受診者ID", "氏名"}));
  // Rows are not fitted to the header: with two header names, the rows keep two, one and three
  // fields. The blank line between the records gives no row.
  EXPECT_EQ(r.value["rows"], json({{"001", "山田"}, {"002"}, {"003", "a,b", "extra"}}));
  EXPECT_EQ(r.value["encoding"], "shift_jis");
  EXPECT_EQ(r.value["path"], file.string());
  EXPECT_EQ(r.value["mtime_ms"], 1'765'700'105'123u);
  // Checked apart from the value because the JSON library treats signed and unsigned numbers of
  // equal value as equal.
  EXPECT_TRUE(r.value["mtime_ms"].is_number_unsigned());
}

TEST_F(ReadCheckupCsv, HeaderOnlyFileHasNoRows) {
  const vq::CommandResult r = vq::read_checkup_csv(write("h.csv", "\n\nID,名前\n").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["headers"], json({"ID", "名前"}));
  // An empty array, not null or a missing key, so a reader can loop over it without a special
  // case.
  EXPECT_EQ(r.value["rows"], json::array());
  EXPECT_EQ(r.value["encoding"], "utf-8");
}

TEST_F(ReadCheckupCsv, Utf16FilesReportTheirByteOrder) {
  struct Case {
    std::string bytes;
    const char* encoding;
  };
  // Both strings are 12 bytes: the mark and five 2-byte units. The literal is split before the 1
  // because \01 would be read as a single octal escape. The last line has no line break and must
  // still become a row.
  const Case cases[] = {
      {std::string("\xFF\xFE" "a\0,\0b\0\n\0" "1\0", 12), "utf-16le"},
      {std::string("\xFE\xFF\0a\0,\0b\0\n\0" "1", 12), "utf-16be"},
  };
  for (const Case& c : cases) {
    const vq::CommandResult r = vq::read_checkup_csv(write("u16.csv", c.bytes).string());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["encoding"], c.encoding);
    EXPECT_EQ(r.value["headers"], json({"a", "b"}));
    EXPECT_EQ(r.value["rows"], json({{"1"}}));
  }
}

TEST_F(ReadCheckupCsv, FilesWithoutARecordFail) {
  // Three ways to have no record: no bytes at all, line breaks alone, and a byte-order mark
  // followed by a line break. The mark must not count as content of a header.
  for (const std::string& body : {std::string(), std::string("\r\n\n\r"), std::string("\xEF\xBB\xBF\r\n")}) {
    EXPECT_EQ(error_of(vq::read_checkup_csv(write("e.csv", body).string())), "CSVが空、またはヘッダ行を読めません")
        << ::testing::PrintToString(body);
  }
}

TEST_F(ReadCheckupCsv, MissingPathNamesThePathGiven) {
  const std::string missing = (dir_ / "nope" / "x.csv").string();
  EXPECT_EQ(error_of(vq::read_checkup_csv(missing)), "CSVのパスが存在しません: " + missing);
  // An empty path takes the same route, leaving nothing after the colon.
  EXPECT_EQ(error_of(vq::read_checkup_csv("")), "CSVのパスが存在しません: ");
}

TEST_F(ReadCheckupCsv, FolderReadsItsNewestCsvAndShowsTheJoinedPath) {
  write("in/a.csv", "old\n", 1'000'000);
  write("in/b.CSV", "newest\n", 3'000'000);
  write("in/c.csv", "middle\n", 2'000'000);
  // Has the latest time of the four, so it would win if the extension were not checked.
  write("in/d.txt", "not csv\n", 9'000'000);
  // The folder is given with and without a trailing slash; both must answer the same joined path,
  // without a doubled separator.
  for (const std::string& folder : {(dir_ / "in").string(), (dir_ / "in").string() + "/"}) {
    const vq::CommandResult r = vq::read_checkup_csv(folder);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.value["headers"], json({"newest"}));
    EXPECT_EQ(r.value["path"], (dir_ / "in" / "b.CSV").string());
    EXPECT_EQ(r.value["mtime_ms"], 3'000'000u);
  }
}

TEST_F(ReadCheckupCsv, FolderTieGoesToTheEntryListedFirst) {
  write("tie/a.CSV", "a\n", 5'000'000);
  write("tie/b.csv", "b\n", 5'000'000);
  // The order of a folder listing depends on the file system, so the expected winner is taken from
  // a listing and not assumed to be a.CSV. Nothing may be written to the folder between this
  // listing and the read.
  const std::string first = fs::directory_iterator(dir_ / "tie")->path().filename().string();
  const vq::CommandResult r = vq::read_checkup_csv((dir_ / "tie").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["path"], (dir_ / "tie" / first).string());
}

TEST_F(ReadCheckupCsv, FolderSkipsEntriesThatAreNoRegularFiles) {
  write("mixed/real.csv", "real\n", 1'000'000);
  fs::create_directories(dir_ / "mixed" / "x.csv");
  // Makes the sub-folder newer than the real file, so the test fails if the choice looks at name
  // and time alone.
  fs::last_write_time(dir_ / "mixed" / "x.csv", file_time_at_ms(9'000'000));
  // The target is not created, so the link has a fitting name but no file behind it.
  fs::create_symlink(dir_ / "mixed" / "gone", dir_ / "mixed" / "dangling.csv");
  const vq::CommandResult r = vq::read_checkup_csv((dir_ / "mixed").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["headers"], json({"real"}));
}

TEST_F(ReadCheckupCsv, FolderWithoutCsvFails) {
  write("none/data.txt", "a\n");
  // This name has no extension by the rule for hidden files, so it is no candidate although it is
  // a regular file.
  write("none/.csv", "a\n");
  fs::create_directories(dir_ / "none" / "sub.csv");
  fs::create_directories(dir_ / "empty");
  for (const char* folder : {"none", "empty"}) {
    EXPECT_EQ(error_of(vq::read_checkup_csv((dir_ / folder).string())), "フォルダ内にCSVが見つかりません") << folder;
  }
}

TEST_F(ReadCheckupCsv, UndecodableFileNameBecomesReplacementCharacter) {
  // E9 on its own is not valid UTF-8, though the file system takes it as a name. The file must
  // still be found and read by its real bytes; only the path shown in the answer is altered.
  write("odd/caf\xE9.csv", "h\n");
  const vq::CommandResult r = vq::read_checkup_csv((dir_ / "odd").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["path"], (dir_ / "odd").string() + "/caf\uFFFD.csv");
  // The JSON library throws on dump when a string is not valid UTF-8, so a raw file name in the
  // answer would fail here, when it is turned into text.
  EXPECT_NO_THROW((void)r.value.dump());
}

TEST_F(ReadCheckupCsv, FileAboveTheLimitAnswersTheReadError) {
  // Fifteen letters and the line break make 16 bytes, exactly the limit, which is still allowed.
  // The file below has 17.
  const fs::path at_limit = write("limit.csv", std::string(15, 'a') + "\n");
  const fs::path over = write("over.csv", std::string(16, 'a') + "\n");
  EXPECT_TRUE(vq::checkup::read_checkup_csv(at_limit.string(), 16).ok);
  EXPECT_EQ(error_of(vq::checkup::read_checkup_csv(over.string(), 16)),
            "CSV読込に失敗しました: ファイルが大きすぎます（上限 16 バイト）");
  // The real limit, on a sparse file one byte over it: refused by its size, nothing read.
  const fs::path huge = write("huge.csv", "ID\n");
  fs::resize_file(huge, vq::checkup::kMaxCsvFileBytes + 1);
  // The message gives this limit in MiB, while the small one above is given in bytes.
  EXPECT_EQ(error_of(vq::read_checkup_csv(huge.string())), "CSV読込に失敗しました: ファイルが大きすぎます（上限 256 MiB）");
}

// A file within the size bound whose one field is most of it: refused before anything is decoded
// or sent, in either answer, so the page never takes in such a field.
TEST_F(ReadCheckupCsv, AFieldOrAHeaderRowAboveItsBoundIsRefusedAtOnce) {
  using vq::checkup::kMaxCsvFieldBytes;
  // One byte over the bound, the smallest size that must be refused.
  const std::string big(kMaxCsvFieldBytes + 1, 'x');
  std::string sjis_a;  // あ (82 A0) to the bound: 1.5 MiB once decoded
  for (std::size_t i = 0; i < kMaxCsvFieldBytes / 2; ++i) sjis_a += "\x82\xA0";
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: read
  };
  const std::string field_lead = "CSV読込に失敗しました: ";
  const std::string field_tail = "行目の項目が大きすぎます（1項目の上限 1 MiB）。健診システムのCSV出力か確認してください";
  const std::string header = "CSV読込に失敗しました: ヘッダ行が大きすぎます（上限 1 MiB）。健診システムのCSV出力か確認してください";
  const Case cases[] = {
      {"a field at the bound", "ID,所見\n1," + std::string(kMaxCsvFieldBytes, 'x') + "\n", ""},
      {"a field one byte over", "ID,所見\n1," + big + "\n", field_lead + "2" + field_tail},
      {"a quoted field with line breaks, later", "ID,所見\n1,a\r\n2,\"a\nb\nc\"\r3,\"" + big + "\"\n",
       field_lead + "6" + field_tail},
      {"NUL bytes only: one field", std::string(kMaxCsvFieldBytes + 1, '\0'), header},
      {"a header row of many short names",
       std::string(kMaxCsvFieldBytes / 2 + 1, ',') + std::string(kMaxCsvFieldBytes / 2, 'h') + "\n1\n", header},
      // Shift_JIS: the file's bytes are measured, not what they become.
      {"Shift_JIS at the bound", "ID\n" + sjis_a + "\n", ""},
  };
  for (const auto& c : cases) {
    const fs::path file = write("big.csv", c.bytes);
    // The streamed way must refuse in its result as well, before a stream is handed out, because
    // an answer already begun could not be turned into this error.
    for (bool streamed : {false, true}) {
      const auto r = streamed ? vq::read_checkup_csv_streamed(file.string()) : vq::read_checkup_csv(file.string());
      if (c.error.empty()) {
        EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
      } else {
        EXPECT_EQ(error_of(r), c.error) << c.name;
      }
    }
  }
}

// Every failure of the read is named in Japanese after the command's own lead.
TEST_F(ReadCheckupCsv, ReadFailuresAreNamedInJapanese) {
  write("d/x.csv", "a\n");
  struct Case {
    fs::path path;
    const char* error;
  };
  // In order: a folder where a file is expected, a name that does not exist, a path that goes
  // through the regular file x.csv, and a name of 300 bytes, above the usual limit of 255.
  const Case cases[] = {
      {dir_ / "d", "同じ名前のフォルダがあります"},
      {dir_ / "d" / "missing.csv", "ファイルまたはフォルダが見つかりません"},
      {dir_ / "d" / "x.csv" / "below", "フォルダではないものがパスの途中にあります"},
      {dir_ / "d" / std::string(300, 'n'), "ファイル名またはパスが長すぎます"},
  };
  for (const Case& c : cases) {
    // Called directly because the command handles some of these paths earlier: it would look for a
    // CSV inside the folder and has its own message for a missing path. The texts here therefore
    // come without the command's lead.
    const vq::checkup::FileBytes r = vq::checkup::read_file_bytes(c.path, 1024);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(r.error, c.error) << c.path;
  }
  // A file the process may not read (skipped where the tests run as root, which reads anything).
  const fs::path locked = write("d/locked.csv", "a\n");
  // TearDown can still delete the file, since removal depends on the permissions of the folder and
  // not on those of the file.
  fs::permissions(locked, fs::perms::none);
  if (::geteuid() != 0) {
    EXPECT_EQ(error_of(vq::read_checkup_csv(locked.string())), "CSV読込に失敗しました: アクセスが許可されていません");
  }
}

// A FIFO with a writer that never writes stands for a stalled share: the read would never end.
TEST_F(ReadCheckupCsv, OnlyRegularFilesAreReadSoNothingBlocksAWorker) {
  const fs::path fifo = dir_ / "stalled.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing because a non-blocking open for writing alone fails while the
  // FIFO has no reader.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // holds the FIFO open, writes nothing
  ASSERT_GE(writer, 0);
  // The devices cover the other ways a read can mislead: /dev/zero has no end, and /dev/null would
  // look like an empty file. Both must be refused by their type.
  for (const fs::path& p : {fifo, fs::path("/dev/zero"), fs::path("/dev/null")}) {
    // Runs on a second thread so that the test can give up after five seconds. The future's
    // destructor waits for that thread, so the blocked read has to be released before the test
    // returns.
    auto answer = std::async(std::launch::async, [p] { return vq::checkup::read_file_bytes(p, 1 << 20); });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ::close(writer);  // lets the blocked read end, so the test can fail instead of hang
      FAIL() << "reading " << p << " blocked";
    }
    const vq::checkup::FileBytes r = answer.get();
    EXPECT_FALSE(r.ok) << p;
    EXPECT_EQ(r.error, "通常のファイルではないため読み込めません") << p;
  }
  EXPECT_EQ(error_of(vq::read_checkup_csv(fifo.string())), "CSV読込に失敗しました: 通常のファイルではないため読み込めません");
  ::close(writer);
}

// One unusable entry must not make the whole folder fail: asking for the type of the looping link
// gives an error, and the export beside it is still read.
TEST_F(ReadCheckupCsv, AFolderEntryThatCannotBeResolvedIsSkipped) {
  write("f/export.csv", "ID\n1\n");
  fs::create_symlink("x.csv", dir_ / "f" / "x.csv");           // loops onto itself
  fs::create_symlink("gone.csv", dir_ / "f" / "dangling.csv");  // points nowhere
  const vq::CommandResult r = vq::read_checkup_csv((dir_ / "f").string());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value["path"], (dir_ / "f" / "export.csv").string());
  EXPECT_EQ(r.value["rows"], json::parse(R"([["1"]])"));
}

TEST_F(ReadCheckupCsv, APathWithANulIsRefusedNotCut) {
  const fs::path file = write("export.csv", "ID\n1\n");
  // A C function would take the path as ending at the NUL and open export.csv, which exists. The
  // refusal must come before that, and the message carries the path in full.
  const std::string with_nul = file.string() + std::string(1, '\0') + "ignored";
  EXPECT_EQ(error_of(vq::read_checkup_csv(with_nul)), "CSVのパスが存在しません: " + with_nul);
  EXPECT_FALSE(vq::read_checkup_csv_streamed(with_nul).ok);
}

// The records a streamed answer carries, read as the page reads them.
vq::testing::TableRecords streamed_records(const vq::CommandResult& r) {
  // Needs an answer that has a stream. The pieces are joined before parsing, so it does not matter
  // where produce cuts the data. A framing problem is reported as a failure, but the records are
  // still returned.
  std::string bytes;
  r.stream->produce([&](std::string_view b) {
    bytes.append(b);
    return true;
  });
  std::string problem;
  auto records = vq::testing::read_table_frames(bytes, problem);
  EXPECT_EQ(problem, "");
  return records;
}

TEST_F(ReadCheckupCsv, TheHeaderRowAloneComesAsAPlainAnswer) {
  const fs::path file = write("h.csv", "ID,名前,性別\n1,山田,男\n2,佐藤,女\n");
  vq::checkup::CsvRequest request;
  // With this set the answer has no stream even from the streamed function, so a caller must be
  // ready for a null stream on success.
  request.headers_only = true;
  const vq::CommandResult r = vq::checkup::read_checkup_csv_streamed(file.string(), 1 << 20, request);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.stream, nullptr);
  EXPECT_EQ(r.value["headers"], json::parse(R"(["ID","名前","性別"])"));
  EXPECT_EQ(r.value["rows"], json::array());
  EXPECT_EQ(r.value["path"], file.string());
}

TEST_F(ReadCheckupCsv, OnlyTheAskedColumnsFollowTheWholeHeaderRow) {
  // A column asked for is sent in the order asked; one the view does not read is not sent; a
  // record too short for a column gives it empty.
  const fs::path file = write("c.csv", "ID,名前,性別,判定\n1,山田,男,A\n2,\"佐藤\n花子\",女\n3\n");
  vq::checkup::CsvRequest request;
  // Zero-based positions in the header row. For the record 2, 佐藤/花子, 女 this gives an empty field
  // for the missing column 3, then fields 0 and 1; column 2 is left out. The header record stays
  // whole, so these positions can still be looked up in it.
  request.columns = {3, 0, 1};
  const vq::CommandResult r = vq::checkup::read_checkup_csv_streamed(file.string(), 1 << 20, request);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_NE(r.stream, nullptr);
  EXPECT_EQ(r.value["columns"], json::parse("[3,0,1]"));
  // The extra parentheses keep the commas inside the braces from being taken as separate macro
  // arguments.
  EXPECT_EQ(streamed_records(r), (vq::testing::TableRecords{{"ID", "名前", "性別", "判定"},
                                                            {"A", "1", "山田"},
                                                            {"", "2", "佐藤\n花子"},
                                                            {"", "3", ""}}));
  const vq::CommandResult all = vq::checkup::read_checkup_csv_streamed(file.string(), 1 << 20);
  ASSERT_TRUE(all.ok);
  // Without a request the key is absent, not a list of all columns, and the records come in file
  // order.
  EXPECT_FALSE(all.value.contains("columns"));
  EXPECT_EQ(streamed_records(all)[1], (std::vector<std::string>{"1", "山田", "男", "A"}));
}

TEST(CsvRequest, ColumnListsAreCheckedBeforeAnythingIsRead) {
  const std::string bad = "列の指定が不正です（0以上4095以下の列番号の一覧が必要です）";
  json too_many = json::array();
  // Gives 4097 entries, one more than there are numbers from 0 to 4095.
  for (int i = 0; i < 4097; ++i) too_many.push_back(i);
  const struct {
    std::optional<json> columns;
    std::string error;
  } cases[] = {
      {std::nullopt, ""},          {json(nullptr), ""},     {json::parse("[0,179,4095]"), ""},
      {json::parse("[]"), bad},    {json::parse("[-1]"), bad}, {json::parse("[4096]"), bad},
      {json::parse("[1.5]"), bad}, {json::parse(R"(["3"])"), bad}, {json::parse("3"), bad},
      {json::parse(R"({"a":1})"), bad}, {too_many, bad},
  };
  for (const auto& c : cases) {
    vq::checkup::CsvRequest request;
    // The function returns its error as text, with an empty string for success, and fills
    // `request`. The failure message is cut to 40 characters because one of the lists is very
    // long.
    EXPECT_EQ(vq::checkup::csv_request_from(std::nullopt, c.columns, request), c.error)
        << (c.columns ? c.columns->dump().substr(0, 40) : "absent");
  }
  vq::checkup::CsvRequest request;
  ASSERT_EQ(vq::checkup::csv_request_from(true, json::parse("[2,0]"), request), "");
  EXPECT_TRUE(request.headers_only);
  // The order asked for is kept, not sorted, since the streamed records follow it.
  EXPECT_EQ(request.columns, (std::vector<std::size_t>{2, 0}));
}

}  // namespace
