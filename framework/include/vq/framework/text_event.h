#pragma once
// An event for one window whose payload is one large plain text (a screen capture's Base64):
// the script that dispatches it is laid out around room for the text, and the text's maker
// writes it there, so megabytes are written once and the host hands the web view that script as
// it is. Measured here: a web view takes a 3 MB text handed in a script in about the time its own
// scheme handler takes for the same bytes as an ArrayBuffer, and in half the time for them as
// text; and every fresh multi-megabyte buffer costs milliseconds of page faults, so a maker may
// keep one TextEvent and lay it out again for its next event.
#include <cstddef>
#include <string>
#include <string_view>

namespace vq {

class TextEvent {
 public:
  // Lays the script out for `event` with room for `text_size` bytes, reusing the storage it has.
  void reset(std::string_view event, std::size_t text_size);

  // Where the text is written: text_size bytes, each printable ASCII but '"' and '\\'.
  char* text_data() { return script_.data() + text_at_; }
  std::string_view text() const { return std::string_view(script_).substr(text_at_, text_size_); }
  std::string_view event() const { return event_; }

  // The script, for a text that is plain() (the only kind it may be handed as).
  const std::string& script() const { return script_; }
  // Whether the text stands in the script's string literal as it is: nothing in it can end the
  // literal or run as script. A host checks before it runs the script.
  bool plain() const;

 private:
  std::string script_;
  std::string event_;
  std::size_t text_at_ = 0, text_size_ = 0;
};

}  // namespace vq
