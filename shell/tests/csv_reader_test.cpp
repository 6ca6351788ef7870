/*
 * Pins the CSV dialect with small texts and the records they must give, then checks the offsets
 * and lengths that measure_csv reports for the raw text. The parameterized cases share one test
 * body around parse_csv, while a separate test drives CsvReader one record at a time. The last
 * test ties the two halves together: no field that parse_csv returns may be longer than the
 * longest raw field measured in the same text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkup/csv_reader.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

struct CsvCase {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  const char* name;
  std::string text;
  Records expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const CsvCase& c) { return os << c.name; }

class CsvReading : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReading, SplitsRecordsAndFields) { EXPECT_EQ(vq::text::parse_csv(GetParam().text), GetParam().expected); }

// A quote opens a quoted field only as the field's first byte, and after the closing quote the
// rest is plain up to the delimiter. So "a"b"c" reads a, closes, and keeps b"c" as it stands,
// giving ab"c". A backslash cannot shield a quote for the same reason: the quote after it closes
// the field.
INSTANTIATE_TEST_SUITE_P(
    Quoting, CsvReading,
    ::testing::Values(
        CsvCase{"quoted_delimiter", "\"a,b\",c", {{"a,b", "c"}}},
        CsvCase{"quoted_line_breaks", "\"1\n2\r\n3\r4\",x\ny", {{"1\n2\r\n3\r4", "x"}, {"y"}}},
        CsvCase{"doubled_quotes", "\"say \"\"hi\"\"\",\"\"\"\"", {{"say \"hi\"", "\""}}},
        CsvCase{"empty_quoted_field", "\"\",\"\"", {{"", ""}}},
        CsvCase{"text_after_closing_quote", "\"ab\"cd,e", {{"abcd", "e"}}},
        CsvCase{"quotes_after_closing_quote_are_plain", "\"a\"b\"c\"\n", {{"ab\"c\""}}},
        CsvCase{"blank_after_closing_quote_kept", "\"a\" ,b", {{"a ", "b"}}},
        CsvCase{"quote_inside_unquoted_field", "a\"b,c\"", {{"a\"b", "c\""}}},
        CsvCase{"backslash_is_no_escape", "\"a\\\"b\",c", {{"a\\b\"", "c"}}},
        CsvCase{"unclosed_quote_runs_to_end", "x,\"abc\n,d\r\n", {{"x", "abc\n,d\r\n"}}},
        CsvCase{"lone_quote_at_end", "a,\"", {{"a", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminator at the end of the text starts no further record, but a delimiter always has a field
// after it, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Terminators, CsvReading,
    ::testing::Values(CsvCase{"lf", "a,b\nc\n", {{"a", "b"}, {"c"}}},
                      CsvCase{"cr", "a,b\rc\r", {{"a", "b"}, {"c"}}},
                      CsvCase{"crlf_counts_once", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
                      CsvCase{"mixed", "a\rb\nc\r\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
                      CsvCase{"no_final_terminator", "a,b", {{"a", "b"}}},
                      CsvCase{"trailing_delimiter_adds_empty_field", "a,\n,", {{"a", ""}, {"", ""}}},
                      CsvCase{"quoted_field_then_terminator", "\"a\"\r\n\"b\"", {{"a"}, {"b"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a line with no bytes at all is skipped; two spaces already make a record. The NUL case
// passes explicit lengths because a string built from a bare literal would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    BlankLinesAndShapes, CsvReading,
    ::testing::Values(CsvCase{"empty_text", "", {}},
                      CsvCase{"only_terminators", "\r\n\n\r\r\n", {}},
                      CsvCase{"blank_lines_before_header", "\n\r\n\rID,名前\n1,x", {{"ID", "名前"}, {"1", "x"}}},
                      CsvCase{"blank_lines_between_and_after", "h\n\n\r\n1\r\n\r\n", {{"h"}, {"1"}}},
                      CsvCase{"header_only", "ID,氏名,受診日\r\n", {{"ID", "氏名", "受診日"}}},
                      CsvCase{"line_of_spaces_is_a_record", "h\n  \n", {{"h"}, {"  "}}},
                      CsvCase{"no_trimming", " a ,\tb\t,\u3000c\u3000", {{" a ", "\tb\t", "\u3000c\u3000"}}},
                      CsvCase{"ragged_rows_unchanged", "a,b,c\n1\n1,2,3,4", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
                      CsvCase{"nul_is_ordinary", std::string("a\0b,c", 5), {{std::string("a\0b", 3), "c"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, ReusedFieldVectorHoldsOnlyTheCurrentRecord) {
  vq::text::CsvReader reader("a,b,c\nd\n");
  std::vector<std::string> fields;
  ASSERT_TRUE(reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
  // At the end next returns false and leaves the vector as it was, so the return value alone tells
  // that the text is used up.
  EXPECT_FALSE(reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
}

}  // namespace

namespace {

// The longest field as the reader splits it, in the text's own bytes (quotes included).
std::size_t longest_raw_field(const std::string& text) {
  // Raises the bound until no field exceeds it; a field of exactly m bytes passes, so a,bbb gives
  // 3. The loop ends at the text's own length at the latest.
  for (std::size_t m = 0;; ++m)
    if (vq::text::measure_csv(text, m).oversized_field == std::string_view::npos) return m;
}

TEST(MeasureCsv, FindsTheFirstFieldAboveTheBoundAndTheFirstRecordsLength) {
  constexpr auto npos = std::string_view::npos;
  struct Case {
    const char* name;
    std::string text;
    std::size_t max_field;
    // Byte offset where the first field over the bound starts, or npos. In the third case defg
    // starts at 6, after a,b, the LF and c with its comma.
    std::size_t oversized;
    // Length without the terminator. When the first record holds the oversized field, it is only
    // what was measured: "a,b" has 5 bytes, one past the bound of 4.
    std::size_t first_record;
  };
  const Case cases[] = {
      {"all within", "ab,cd\r\nef,gh\n", 2, npos, 5},
      {"the first field over", "abc,d\n", 2, 0, 3},
      {"a later record's field", "a,b\nc,defg\n", 3, 6, 3},
      {"quotes count, a comma inside does not end it", "\"a,b\",c\n", 4, 0, 5},
      {"a quoted line break stays in the field", "h\n\"x\ny\nz\"\n", 6, 2, 1},
      {"a doubled quote does not close", "\"a\"\"b\"\n", 5, 0, 6},
      {"what follows a closing quote is the field's", "\"ab\"cd,e\n", 5, 0, 6},  // measured to there
      {"a quote never closed runs to the end", "h\n\"abc,def\nghi", 11, 2, 1},
      {"blank lines before the header are no record", "\r\n\n\nab,c\n", 2, npos, 4},
      {"one field the whole file", std::string(100, '\0'), 99, 0, 100},
      {"no terminator after the last record", "ab\ncd", 2, npos, 2},
      {"empty", "", 0, npos, 0},
      {"a last empty field", "a,", 1, npos, 2},
  };
  for (const auto& c : cases) {
    const auto got = vq::text::measure_csv(c.text, c.max_field);
    EXPECT_EQ(got.oversized_field, c.oversized) << c.name;
    EXPECT_EQ(got.first_record_bytes, c.first_record) << c.name;
  }
  // A first record over its own bound ends the pass there, in a field or across fields.
  for (const std::string& text : std::vector<std::string>{std::string(1000, 'a'), "a,b,c,d,e,f\nx", "\"abcdefgh\"\nx", "ab,c\nx"}) {
    // The field bound of 10000 is out of reach here, so only the third argument, the first
    // record's bound of 4, can end the pass.
    const auto got = vq::text::measure_csv(text, 10000, 4);
    EXPECT_EQ(got.oversized_field, std::string_view::npos) << text;
    // ab,c is exactly 4 bytes and so still within the bound.
    EXPECT_EQ(got.first_record_bytes > 4, text != "ab,c\nx") << text << ": " << got.first_record_bytes;
    if (text.size() == 1000) {
      EXPECT_EQ(got.first_record_bytes, 5u) << "it stops one byte past the bound";
    }
  }
}

TEST(MeasureCsv, NoFieldTheReaderMakesIsLongerThanTheBoundMeasured) {
  // Random texts of the dialect's own bytes: a field read is never longer than its bytes.
  uint32_t seed = 7;
  const char alphabet[] = {'a', ',', '"', '\r', '\n', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Takes the generator's upper 16 bits, as its low bits repeat with short periods; the lengths
    // run from 0 to 39.
    const int len = static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % 40;
    for (int i = 0; i < len; ++i) text += alphabet[((seed = seed * 1103515245u + 12345u) >> 16) % 6];
    // Quotes count in the bound but not in the field read: "a""b" measures 6 bytes and reads as
    // the 3 bytes a"b.
    const std::size_t bound = longest_raw_field(text);
    for (const auto& record : vq::text::parse_csv(text))
      for (const auto& field : record) ASSERT_LE(field.size(), bound) << testing::PrintToString(text);
  }
}

}  // namespace
