/*
 * Keeps large answers as streams until the page fetches them, and produces their bytes. A text
 * stream's producer hands its text to the write callback in pieces and stops at the first false.
 * The registry files each stream under a random id that works once, with one mutex over the map.
 * The table writer collects field text and an op table side by side, and sends both as one frame
 * when either reaches the limit.
 */
#include "answer_pipe.h"

#include <sodium.h>

#include <cstring>

namespace vq {
namespace {

// Lowest byte first whatever the host's order: 0x0102 goes out as 02 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                         static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(bytes, 4);
}

std::string random_id() {
  unsigned char raw[16];
  // Repeated calls are fine: sodium_init answers 1 when it has already run, and a negative value
  // is the failure.
  if (sodium_init() < 0) std::abort();
  randombytes_buf(raw, sizeof raw);
  static constexpr char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : raw) {
    id.push_back(hex[b >> 4]);
    id.push_back(hex[b & 15]);
  }
  return id;
}

// The longest prefix of `text` within `max` bytes that ends at a character bound (at least one
// character, so a piece always makes progress).
std::size_t cut_at_char(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  // text[cut] is the first byte left out; while it is a continuation byte, the cut would split a
  // character. "aé" (3 bytes) with max 2 backs up to 1.
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // The first character alone is wider than max, so it is taken whole and the result exceeds max.
  if (cut == 0) {
    cut = 1;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  }
  return cut;
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;  // a leading byte starts a character
    if (c >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

std::shared_ptr<AnswerStream> text_stream(std::shared_ptr<const std::string> text) {
  auto stream = std::make_shared<AnswerStream>();
  stream->kind = "text";
  stream->produce = [text = std::move(text)](const std::function<bool(std::string_view)>& write) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    // The view stays valid because the lambda shares ownership of the string. Pieces are cut by
    // bytes, so a character may span two of them.
    const std::string_view all(*text);
    for (std::size_t at = 0; at < all.size(); at += kPiece)
      if (!write(all.substr(at, kPiece))) return;
  };
  return stream;
}

std::shared_ptr<AnswerStream> text_stream(std::shared_ptr<const TextEvent> event) {
  auto stream = std::make_shared<AnswerStream>();
  stream->kind = "text";
  stream->produce = [event = std::move(event)](const std::function<bool(std::string_view)>& write) {
    for (std::size_t i = 0; i < event->pieces(); ++i)
      if (!event->piece(i).empty() && !write(event->piece(i))) return;
  };
  return stream;
}

std::string AnswerStreams::add(std::shared_ptr<AnswerStream> stream, std::string owner, Clock::time_point now) {
  std::lock_guard lk(mu_);
  expire_locked(now);
  std::string id = random_id();
  streams_[id] = Waiting{std::move(stream), std::move(owner), now};
  return id;
}

std::shared_ptr<AnswerStream> AnswerStreams::take(std::string_view id, Clock::time_point now) {
  std::lock_guard lk(mu_);
  expire_locked(now);
  auto it = streams_.find(id);
  if (it == streams_.end()) return nullptr;
  // Moved out before the erase destroys the entry; a second take of the same id finds nothing.
  auto stream = std::move(it->second.stream);
  streams_.erase(it);
  return stream;
}

void AnswerStreams::drop_owner(std::string_view owner) {
  std::size_t dropped = 0;
  {
    std::lock_guard lk(mu_);
    dropped = std::erase_if(streams_, [&](const auto& entry) { return entry.second.owner == owner; });
  }
  // Runs after the lock is released, so other threads need not wait for it.
  if (dropped > 0) release_free_memory();
}

std::optional<AnswerStreams::Clock::time_point> AnswerStreams::expire(Clock::time_point now) {
  std::lock_guard lk(mu_);
  return expire_locked(now);
}

std::size_t AnswerStreams::waiting() {
  std::lock_guard lk(mu_);
  return streams_.size();
}

std::optional<AnswerStreams::Clock::time_point> AnswerStreams::expire_locked(Clock::time_point now) {
  bool dropped = false;
  std::optional<Clock::time_point> next;
  for (auto it = streams_.begin(); it != streams_.end();) {
    // Strictly older: a stream exactly at its due time still counts as waiting.
    if (now - it->second.added > kAnswerStreamTtl) {
      it = streams_.erase(it);
      dropped = true;
    } else {
      const auto due = it->second.added + kAnswerStreamTtl;
      if (!next || due < *next) next = due;
      ++it;
    }
  }
  if (dropped) release_free_memory();
  return next;
}

void TableFrameWriter::put_op(std::uint64_t value, unsigned kind) {
  // The kind takes the low two bits; the rest goes out in 7-bit groups, lowest first, the high bit
  // meaning more follow. Value 100 with kind 1 is 401: bytes 0x91 0x03.
  std::uint64_t v = (value << 2) | kind;
  while (v >= 0x80) {
    ops_.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  ops_.push_back(static_cast<char>(v));
}

void TableFrameWriter::put_empty_run() {
  if (empty_run_ == 0) return;
  put_op(empty_run_, kEmptyRun);
  empty_run_ = 0;
}

bool TableFrameWriter::field(std::string_view utf8, bool last) {
  if (gone_) return false;
  // Only counted here. An empty last field still needs its own op, since that op ends the record;
  // the do loop below therefore runs once even for empty text.
  if (utf8.empty() && !last) {
    ++empty_run_;
    return true;
  }
  put_empty_run();
  do {
    // Keeps the unsigned subtraction below from wrapping.
    if (text_.size() >= limit_ && !flush()) return false;
    const std::size_t take = cut_at_char(utf8, limit_ - text_.size());
    const std::string_view piece = utf8.substr(0, take);
    utf8.remove_prefix(take);
    put_op(utf16_length(piece), !utf8.empty() ? kContinues : last ? kEndsRecord : kField);
    text_.append(piece);
    // Many tiny fields: keep the op table of a frame bounded too.
    if ((text_.size() >= limit_ || ops_.size() >= limit_) && !flush()) return false;
  } while (!utf8.empty());
  return true;
}

bool TableFrameWriter::flush() {
  if (gone_) return false;
  put_empty_run();
  // Text is never appended without an op, so no ops means nothing is pending.
  if (ops_.empty()) return true;
  std::string head;
  put_u32(head, static_cast<std::uint32_t>(text_.size()));
  put_u32(head, static_cast<std::uint32_t>(ops_.size()));
  // The head gives the text size first, but the ops precede the text. One failed write sets gone_
  // for good, and later calls return false without writing.
  gone_ = !(write_(head) && write_(ops_) && write_(text_));
  text_.clear();
  ops_.clear();
  return !gone_;
}

bool TableFrameWriter::finish() { return flush(); }

}  // namespace vq
