#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "checkup/csv_pieces.h"
#include "checkup/decode.h"

namespace {

using Records = std::vector<std::vector<std::string>>;
using vq::text::PieceOptions;
using vq::text::RecordBlock;

Records read_in_pieces(std::string_view text, vq::text::FieldDecoder decode, PieceOptions options) {
  Records out;
  vq::text::read_csv_pieces(
      text, decode,
      [&](const RecordBlock& block) {
        for (std::size_t r = 0; r < block.records(); ++r) {
          auto& record = out.emplace_back();
          for (std::size_t f = block.first_field(r); f < block.record_ends[r]; ++f)
            record.emplace_back(block.field(f));
        }
        return true;
      },
      options);
  return out;
}

// Every way of cutting the text into pieces, on one thread and on several, gives the reader's
// records: starts guessed inside quoted fields, records longer than a piece, pieces that hold no
// record of their own.
void expect_reader_records(const std::string& text, vq::text::FieldDecoder decode = vq::text::append_verbatim) {
  const Records expected = vq::text::parse_csv(text, decode);
  for (std::size_t piece = 1; piece <= text.size() + 1; ++piece) {
    for (unsigned threads : {1u, 3u}) {
      ASSERT_EQ(read_in_pieces(text, decode, {piece, threads}), expected)
          << "pieces of " << piece << " bytes on " << threads << " threads: " << text;
    }
  }
}

TEST(CsvPieces, GiveTheReadersRecordsHoweverTheTextIsCut) {
  const std::string cases[] = {
      "",
      "\r\n\n\r",
      "a,b\r\nc,d\r\ne,f\r\n",
      // Line breaks inside quotes, where a piece's guessed start falls into the field.
      "id,comment\r\n1,\"x\r\ny\r\nz\"\r\n2,\"p\nq\"\r\n3,plain\r\n",
      // A quoted field whose lines look like records of their own.
      "h\n\"a,b\nc,d\ne,\"\"f\"\"\ng\",tail\nlast\n",
      // A quote never closed: it runs to the end, over every later piece.
      "a,b\n\"open\nc,d\ne,f\n",
      // Blank lines between records, CR alone, text after a closing quote.
      "a\n\n\n\rb\r\r\nc\"d\n\"q\"r,s\n",
      // A record longer than several pieces.
      "short\n" + std::string(40, 'x') + "," + std::string(30, 'y') + "\nend",
  };
  for (const std::string& text : cases) expect_reader_records(text);
}

// Some 18 s under wine against 0.9 s on Linux, little of it the reader's: its 4,473 calls on
// several threads start 11,143 threads (1.26 ms each under wine, 0.05 ms on Linux) and hand
// 21,540 pieces over between them (a condition variable's hand-over 63 us against 11 us), each
// a round trip to the wine server, which a load on every core slows most.
TEST(CsvPieces, GiveTheReadersRecordsOnRandomText) {
  static const char kAlphabet[] = {'a', 'b', ',', ',', '"', '"', '\r', '\n', '\n', ' '};
  std::mt19937 rng(20261216);  // fixed: the same inputs every run
  for (int round = 0; round < 150; ++round) {
    std::string text(rng() % 60, '\0');
    for (char& c : text) c = kAlphabet[rng() % sizeof kAlphabet];
    expect_reader_records(text);
    if (HasFatalFailure()) return;
  }
}

TEST(CsvPieces, ReadAFieldOverThousandsOfPiecesInOnePass) {
  // 16 MiB without a line break in pieces of 1 KiB: looking for each piece's start from its own
  // share on would scan the rest of the text 16,384 times.
  const std::string text(std::size_t{16} << 20, 'x');
  std::size_t records = 0, bytes = 0;
  vq::text::read_csv_pieces(
      text, vq::text::append_verbatim,
      [&](const RecordBlock& block) {
        records += block.records();
        bytes += block.text.size();
        return true;
      },
      {1024, 4});
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(bytes, text.size());
}

TEST(CsvPieces, DecodeShiftJisFieldsAsTheReaderDoes) {
  // 受診者,"所見<CR LF>あり", with a lead byte cut off before a quote and at the end.
  const std::string text =
      "\x8E\xF3\x90" "f\x8E\xD2,\"\x8F\x8A\x8C\xA9\r\n\x82\xA0\x82\xE8\"\r\n\x81\"x\",\x83J\r\n\x82";
  expect_reader_records(text, vq::text::append_shift_jis);
}

TEST(CsvPieces, StopWhenTheConsumerStops) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a,b,c\n";
  int calls = 0;
  const bool finished = vq::text::read_csv_pieces(
      text, vq::text::append_verbatim, [&](const RecordBlock&) { return ++calls < 2; }, {64, 4});
  EXPECT_FALSE(finished);
  EXPECT_EQ(calls, 2);
}

TEST(CsvPieces, HandOnTheConsumersFailureAfterTheReadersEnd) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a,b,c\n";
  EXPECT_THROW(vq::text::read_csv_pieces(
                   text, vq::text::append_verbatim,
                   [](const RecordBlock&) -> bool { throw std::runtime_error("consumer failed"); }, {64, 4}),
               std::runtime_error);
}

}  // namespace
