// Decoders against code points written out by hand from the Encoding Standard's algorithms and
// its index-jis0208, not against another implementation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "checkup/decode.h"

namespace {

using namespace std::string_literals;
using vq::text::decode_shift_jis;
using vq::text::decode_utf16;
using vq::text::decode_utf8_lossy;
using vq::text::is_valid_utf8;

// Code points of well-formed UTF-8 (the decoders' output always is).
std::vector<std::uint32_t> code_points(const std::string& utf8) {
  // This trusts its input: the lead byte alone gives the length, and nothing checks that the
  // continuation bytes are there. A cut sequence would be read past the end.
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The lead byte gives its low bits and each continuation byte adds six more. For E3 81 82 that
    // is 0x3, then 0xC1, then 0x3042.
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

struct DecodeCase {
  // The name also becomes the suffix of the generated test's name, so it may hold only letters,
  // digits and underscores and must be unique within its suite.
  const char* name;
  std::string bytes;
  std::vector<std::uint32_t> expected;
};

// A failing test then shows the case name in place of a dump of the struct.
std::ostream& operator<<(std::ostream& os, const DecodeCase& c) { return os << c.name; }

class ShiftJis : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ShiftJis, DecodesToTheStandardsCodePoints) {
  const std::string out = decode_shift_jis(GetParam().bytes);
  // A fatal check, because code_points below must not be given malformed text.
  ASSERT_TRUE(is_valid_utf8(out));
  EXPECT_EQ(code_points(out), GetParam().expected);
}

// Two rows follow from arithmetic. Half-width katakana are the byte plus 0xFEC0, so A1 gives FF61.
// In the user-defined area each lead byte covers 188 trails, so F9 FC is 9 * 188 + 187 = 1879, or
// 0x757, above E000. Literals such as "\x81\xFD" "A" are split because A is a hex digit and would
// otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ShiftJis,
    ::testing::Values(
        // ASCII stays ASCII: no yen sign, no overline.
        DecodeCase{"ascii_backslash_and_tilde", "\x5C\x7E", {0x5C, 0x7E}},
        DecodeCase{"fullwidth_reverse_solidus_815F", "\x81\x5F", {0xFF3C}},
        DecodeCase{"fullwidth_tilde_8160", "\x81\x60", {0xFF5E}},
        DecodeCase{"parallel_to_8161", "\x81\x61", {0x2225}},
        DecodeCase{"fullwidth_minus_817C", "\x81\x7C", {0xFF0D}},
        DecodeCase{"trail_byte_above_7F_8180", "\x81\x80", {0x00F7}},
        DecodeCase{"hiragana_and_kanji", "\x82\xA0\x88\x9F", {0x3042, 0x4E9C}},
        DecodeCase{"nec_row13_8740", "\x87\x40", {0x2460}},
        DecodeCase{"nec_selected_ibm_ED40", "\xED\x40", {0x7E8A}},
        DecodeCase{"ibm_extension_FA40", "\xFA\x40", {0x2170}},
        DecodeCase{"last_index_entry_FC4B", "\xFC\x4B", {0x9ED1}},
        DecodeCase{"user_defined_area_ends", "\xF0\x40\xF9\xFC", {0xE000, 0xE757}},
        DecodeCase{"halfwidth_katakana", "\xA1\xB1\xDF", {0xFF61, 0xFF71, 0xFF9F}},
        DecodeCase{"byte_80_is_U0080", "\x80", {0x0080}},
        DecodeCase{"bytes_without_meaning", "\xA0\xFD\xFE\xFF", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        // An invalid trail that is ASCII is read again as itself; one that is not is swallowed.
        DecodeCase{"invalid_ascii_trail_is_kept", "\x81\x20", {0xFFFD, 0x20}},
        DecodeCase{"invalid_trail_7F_is_kept", "\x81\x7F", {0xFFFD, 0x7F}},
        DecodeCase{"invalid_high_trail_is_swallowed", "\x81\xFD" "A", {0xFFFD, 0x41}},
        DecodeCase{"unmapped_pair_keeps_ascii_trail", "\x85\x40", {0xFFFD, 0x40}},
        DecodeCase{"unmapped_pair_after_index_end", "\xFC\x4C", {0xFFFD, 0x4C}},
        DecodeCase{"unmapped_pair_high_trail", "\x85\x80" "A", {0xFFFD, 0x41}},
        DecodeCase{"truncated_lead_at_end", "A\x81", {0x41, 0xFFFD}},
        DecodeCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

class Utf8Lossy : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(code_points(decode_utf8_lossy(GetParam().bytes)), GetParam().expected);
}

// A run of bytes that could still begin a valid character costs one replacement, so F0 9F 98
// before "A" gives a single FFFD. Where the second byte already rules the sequence out, the bytes
// are replaced one by one: ED A0 80 would be a surrogate and gives three.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Utf8Lossy,
    ::testing::Values(DecodeCase{"valid_mixed", "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", {0x61, 0xE9, 0x3042, 0x1F600}},
                      DecodeCase{"truncated_four_byte_then_ascii", "\xF0\x9F\x98" "A", {0xFFFD, 0x41}},
                      DecodeCase{"truncated_at_end", "\xE3\x81", {0xFFFD}},
                      DecodeCase{"overlong_two_byte", "\xC0\xAF", {0xFFFD, 0xFFFD}},
                      DecodeCase{"overlong_three_byte", "\xE0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
                      DecodeCase{"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
                      DecodeCase{"above_10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
                      DecodeCase{"lone_continuation", "\x80", {0xFFFD}},
                      DecodeCase{"lead_then_lead", "\xE3\xE3\x81\x82", {0xFFFD, 0x3042}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8Validity, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The valid rows sit on the edges of each length: U+0080 and U+07FF, then U+0800, U+D7FF and
  // U+FFFF, then U+10000 and U+10FFFF. Most of the invalid ones lie just beyond: C1 BF and E0 9F
  // BF are overlong, ED A0 80 is U+D800, and F4 90 80 80 is U+110000.
  const Case cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"\xC2\x80\xDF\xBF", true},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {std::string(40, 'x') + "\xE3\x81\x82", true},  // past the eight-byte ASCII stride
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {std::string(40, 'x') + "\xE3\x81", false},
      {"\x82\xA0", false},  // Shift_JIS あ
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf16, DecodesBothByteOrdersAndReplacesBrokenUnits) {
  struct Case {
    const char* name;
    std::string bytes;  // little-endian; the big-endian input is the same with each pair swapped
    std::vector<std::uint32_t> expected;
  };
  // The s suffix keeps the NUL bytes that a plain literal would end at. The pair D83D DE00 is
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lead with no trail costs one FFFD, and the unit
  // after it is still decoded for itself.
  const Case cases[] = {
      {"bmp", "A\0\x42\x30"s, {0x41, 0x3042}},
      {"nul_unit", "\0\0"s, {0x0}},
      {"surrogate_pair", "\x3D\xD8\x00\xDE"s, {0x1F600}},
      {"lead_then_bmp", "\x3D\xD8" "A\0"s, {0xFFFD, 0x41}},
      {"lead_then_lead_pair", "\x3D\xD8\x3D\xD8\x00\xDE"s, {0xFFFD, 0x1F600}},
      {"lone_trail", "\x00\xDE"s, {0xFFFD}},
      {"odd_last_byte", "A\0B"s, {0x41, 0xFFFD}},
      {"lead_at_end", "\x3D\xD8"s, {0xFFFD}},
      {"lead_and_odd_byte_at_end_is_one_error", "\x3D\xD8\x00"s, {0xFFFD}},
  };
  for (const Case& c : cases) {
    std::string be = c.bytes;
    // Stopping at i + 1 leaves an odd last byte where it is, so the truncated cases stay truncated
    // in big-endian order as well.
    for (std::size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(code_points(decode_utf16(c.bytes, false)), c.expected) << c.name << " (LE)";
    EXPECT_EQ(code_points(decode_utf16(be, true)), c.expected) << c.name << " (BE)";
  }
}

}  // namespace
