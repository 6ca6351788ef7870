// A checkup export of any bytes: each decoder gives valid UTF-8, and the export's records read in
// pieces by several threads are exactly the single reader's, and the field bound measured in
// the bytes holds for every field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checkup/checkup_csv.h"
#include "checkup/csv_pieces.h"
#include "checkup/csv_reader.h"
#include "checkup/decode.h"

using namespace vq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : {text::decode_utf8_lossy(bytes), text::decode_utf16(bytes, false),
                                  text::decode_utf16(bytes, true), text::decode_shift_jis(bytes)}) {
    if (!text::is_valid_utf8(text)) __builtin_trap();
  }
  (void)text::is_valid_utf8(bytes);

  const checkup::CheckupBytes csv = checkup::prepare_checkup_bytes(std::string(bytes));
  const auto records = text::parse_csv(csv.body(), csv.decode);
  for (const auto& r : records)
    if (r.empty()) __builtin_trap();

  // Small pieces, so that a short input is still cut into several.
  std::vector<std::vector<std::string>> pieced;
  text::read_csv_pieces(
      csv.body(), csv.decode,
      [&](const text::RecordBlock& block) {
        for (std::size_t r = 0; r < block.records(); ++r) {
          auto& fields = pieced.emplace_back();
          for (std::size_t f = block.first_field(r); f < block.record_ends[r]; ++f) fields.emplace_back(block.field(f));
        }
        return true;
      },
      text::PieceOptions{.piece_bytes = 7, .threads = 3});
  if (pieced != records) __builtin_trap();

  // The bound on a field, measured in the bytes, is never slipped past: a field the reader makes
  // of bytes as they are is no longer than those bytes.
  std::size_t longest = 0;
  for (const auto& r : text::parse_csv(csv.body()))
    for (const auto& f : r) longest = std::max(longest, f.size());
  if (longest > 0 && text::measure_csv(csv.body(), longest - 1).oversized_field == std::string_view::npos) __builtin_trap();
  return 0;
}
