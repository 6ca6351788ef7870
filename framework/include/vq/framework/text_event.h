#pragma once
// An event for one window whose payload is one large plain text (a screen capture's Base64).
// The scripts that carry it are laid out around room for the text, and the text's maker writes
// it there, so megabytes are written once and the host hands the web view those scripts as they
// are. Measured here: a web view takes a 3 MB text handed in a script in about the time its own
// scheme handler takes for the same bytes as an ArrayBuffer, and in half the time for them as
// text; every fresh multi-megabyte buffer costs milliseconds of page faults, so a maker may keep
// one TextEvent and lay it out again for its next event.
//
// A text longer than one piece goes in several scripts, each holding a piece, which the page
// joins and dispatches with the last: one 3 MB script held the program's main thread 20–30 ms
// in the web view's own copies (every other window's frame waited), pieces of 256 KiB a few
// milliseconds each, with the frames drawn between them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

class TextEvent {
 public:
  // Characters a piece holds (the last may hold fewer): a multiple of 4, so a Base64 writer fills
  // each piece from whole groups of 3 bytes.
  static constexpr std::size_t kPieceChars = std::size_t{256} << 10;

  // Lays the scripts out for `event` with room for `text_size` bytes, reusing the storage it has.
  void reset(std::string_view event, std::size_t text_size) { reset(event, text_size, kPieceChars); }
  // The same in pieces of `piece_chars` (tests).
  void reset(std::string_view event, std::size_t text_size, std::size_t piece_chars);

  std::size_t pieces() const { return scripts_.size(); }
  // Where piece `i` of the text is written: piece_size(i) bytes, each printable ASCII but '"' and
  // '\\'. Piece i starts at character i * piece_chars of the text.
  char* piece_data(std::size_t i) { return scripts_[i].data() + text_at_[i]; }
  std::size_t piece_size(std::size_t i) const { return piece_size_[i]; }
  std::string_view piece(std::size_t i) const { return std::string_view(scripts_[i]).substr(text_at_[i], piece_size_[i]); }
  std::size_t text_size() const { return text_size_; }
  std::string text() const;  // the pieces joined: a copy
  std::string_view event() const { return event_; }

  // The scripts, handed in order to one page, for a text that is plain() (the only kind they
  // may be handed as). One piece: the event's own script. Several: each but the last is kept by
  // the page under this layout's key, and the last dispatches them joined, or nothing when the
  // page did not get every piece (it was loaded again between them).
  const std::vector<std::string>& scripts() const { return scripts_; }
  // Whether the text stands in the scripts' string literals as it is: nothing in it can end a
  // literal or run as script. A host checks before it runs the scripts.
  bool plain() const;

 private:
  std::vector<std::string> scripts_;
  std::vector<std::size_t> text_at_, piece_size_;
  std::string event_;
  std::size_t text_size_ = 0;
};

}  // namespace vq
