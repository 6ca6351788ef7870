#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkup/csv_reader.h"

namespace {

using Records = std::vector<std::vector<std::string>>;

struct CsvCase {
  const char* name;
  std::string text;
  Records expected;
};

std::ostream& operator<<(std::ostream& os, const CsvCase& c) { return os << c.name; }

class CsvReading : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvReading, SplitsRecordsAndFields) { EXPECT_EQ(vq::text::parse_csv(GetParam().text), GetParam().expected); }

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
  EXPECT_FALSE(reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
}

}  // namespace
