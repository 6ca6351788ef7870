#include "checkup/csv_pieces.h"

#ifdef __linux__
#include <sys/resource.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vq::text {
namespace {

// How many of a piece's first record starts are kept to find where it falls back into step. A
// wrong start is one inside a quoted field; it is in step again after the field's last line.
constexpr std::size_t kStartsKept = 32;
constexpr unsigned kMaxThreads = 8;

struct Piece {
  std::size_t begin = 0;  // where reading starts: where a record most likely starts
  std::size_t limit = 0;  // the piece's records are those that start before this
  RecordBlock block;
  std::size_t stop = 0;  // where the first record at or past `limit` starts (or the text's end)
  std::vector<std::pair<std::size_t, std::size_t>> starts;  // first records: (start, index in block)
};

std::size_t past_terminators(std::string_view text, std::size_t at) {
  return CsvReader(text, append_verbatim, at).skip_to_record();
}

// The first line start at or after `from`, past blank lines.
std::size_t likely_record_start(std::string_view text, std::size_t from) {
  if (from == 0) return past_terminators(text, 0);
  const std::size_t end = text.find_first_of("\r\n", from - 1);
  return end == std::string_view::npos ? text.size() : past_terminators(text, end);
}

void read_piece(std::string_view text, FieldDecoder decode, Piece& piece, std::size_t from) {
  // Read into locals: the pieces lie side by side, and a block's ends, moved at every field, would
  // otherwise share cache lines with the neighbours other threads are filling.
  RecordBlock block = std::move(piece.block);
  block.clear();
  std::vector<std::pair<std::size_t, std::size_t>> starts = std::move(piece.starts);
  starts.clear();
  CsvReader reader(text, decode, from);
  const std::size_t limit = piece.limit;
  std::size_t at;
  while ((at = reader.skip_to_record()) < limit) {  // also stops at the text's end: no limit lies past it
    if (starts.size() < kStartsKept) starts.emplace_back(at, block.records());
    reader.next(block);
  }
  piece.stop = at;
  piece.block = std::move(block);
  piece.starts = std::move(starts);
}

// Makes `piece` hold exactly the records that start in [true_start, limit), given that a record
// truly starts at `true_start`. False when the piece holds nothing of its own.
bool settle(std::string_view text, FieldDecoder decode, Piece& piece, std::size_t true_start, bool read_ahead) {
  if (true_start >= piece.limit) return false;  // a record of the piece before runs over all of it
  if (read_ahead && true_start == piece.begin) return true;
  if (read_ahead) {
    for (const auto& [start, index] : piece.starts) {
      if (start == true_start) {
        piece.block.drop_front(index);
        return true;
      }
    }
  }
  read_piece(text, decode, piece, true_start);
  return true;
}

}  // namespace

bool read_csv_pieces(std::string_view text, FieldDecoder decode,
                     const std::function<bool(const RecordBlock&)>& consume, PieceOptions options) {
  const std::size_t n = text.size();
  const std::size_t piece_bytes = std::max<std::size_t>(options.piece_bytes, 1);
  const std::size_t count = std::max<std::size_t>((n + piece_bytes - 1) / piece_bytes, 1);
  std::vector<Piece> pieces(count);
  for (std::size_t k = 0; k < count; ++k) {
    // A start found past this piece's share is its start too: searching again from each share
    // would scan a text without line breaks once per piece.
    const std::size_t from = k * piece_bytes;
    pieces[k].begin = k > 0 && pieces[k - 1].begin >= from ? pieces[k - 1].begin : likely_record_start(text, from);
  }
  for (std::size_t k = 0; k < count; ++k) pieces[k].limit = k + 1 < count ? pieces[k + 1].begin : n;

  unsigned threads = options.threads != 0 ? options.threads
                                          : std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (threads > count) threads = static_cast<unsigned>(count);
  const bool ahead = threads > 1;
  const std::size_t window = std::size_t{2} * threads;

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;      // the next piece a reader takes
  std::size_t consumed = 0;  // pieces handed on
  std::vector<char> done(count, 0);
  std::vector<RecordBlock> spare;  // blocks handed on, kept for their capacity
  std::exception_ptr failure;
  bool quit = false;

  const auto reader_loop = [&] {
#ifdef __linux__
    // Below the windows' threads and the web process: on a busy machine, eight readers at full
    // speed otherwise take the cores the page needs to draw its frames while the export loads.
    // (On Linux the nice value is the calling thread's own.)
    setpriority(PRIO_PROCESS, 0, 10);
#endif
    for (;;) {
      std::size_t k;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return quit || next >= count || next < consumed + window; });
        if (quit || next >= count) return;
        k = next++;
        if (!spare.empty()) {
          pieces[k].block = std::move(spare.back());
          spare.pop_back();
        }
      }
      try {
        read_piece(text, decode, pieces[k], pieces[k].begin);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        quit = true;
        changed.notify_all();
        return;
      }
      std::lock_guard lock(mutex);
      done[k] = 1;
      changed.notify_all();
    }
  };

  std::vector<std::jthread> readers;
  // Ends the readers on every way out, before anything they use goes.
  struct Stop {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& quit;
    std::vector<std::jthread>& readers;
    ~Stop() {
      {
        std::lock_guard lock(mutex);
        quit = true;
      }
      changed.notify_all();
      readers.clear();
    }
  } stop{mutex, changed, quit, readers};
  if (ahead)
    for (unsigned i = 0; i < threads; ++i) readers.emplace_back(reader_loop);

  std::size_t true_start = pieces[0].begin;
  for (std::size_t k = 0; k < count; ++k) {
    Piece& piece = pieces[k];
    if (ahead) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[k] != 0 || failure != nullptr; });
      if (failure) std::rethrow_exception(failure);
    }
    if (settle(text, decode, piece, true_start, ahead)) {
      true_start = piece.stop;
      if (!consume(piece.block)) return false;
    }
    if (!ahead) {
      if (k + 1 < count) pieces[k + 1].block = std::move(piece.block);
      continue;
    }
    std::lock_guard lock(mutex);
    consumed = k + 1;
    spare.push_back(std::move(piece.block));
    piece.block = RecordBlock();
    changed.notify_all();
  }
  return true;
}

}  // namespace vq::text
