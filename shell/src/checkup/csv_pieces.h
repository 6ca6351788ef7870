#pragma once
// The CSV reader's records, read in pieces by several threads and handed on in order.
//
// A piece's true start depends on everything before it (a quoted field may hold line breaks), so
// each piece starts where a record most likely starts: after the first line break at or past its
// share of the text. Pieces are then taken in order, each checked against where the piece before
// it really ended:
// - the guess was right: the piece is taken as it is;
// - the guess fell inside a quoted field: reading from a wrong start falls back into step at the
//   next line break outside quotes, so if one of the piece's first records starts exactly where
//   the piece before ended, the records from there on are the true ones and only those before it
//   are dropped;
// - otherwise the piece is read again from its true start.
// The records are thus exactly CsvReader's, whatever the text; a piece read again only costs time.
#include <cstddef>
#include <functional>
#include <string_view>

#include "checkup/csv_reader.h"

namespace vq::text {

struct PieceOptions {
  std::size_t piece_bytes = std::size_t{256} << 10;
  unsigned threads = 0;  // 0: one per processor, at most 8
};

// Hands every record of `bytes` to `consume`, a block at a time, in order, on the calling thread.
// A block is only valid during the call. At most two pieces per thread are held ahead of
// `consume`, so a slow consumer holds the readers back rather than letting blocks pile up.
// Stops when `consume` answers false (and answers false then).
bool read_csv_pieces(std::string_view bytes, FieldDecoder decode,
                     const std::function<bool(const RecordBlock&)>& consume, PieceOptions options = {});

}  // namespace vq::text
