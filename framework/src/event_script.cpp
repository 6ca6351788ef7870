// The scripts that dispatch events in a page (bridge_message.h, vq/framework/text_event.h).
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "bridge_message.h"
#include "vq/framework/text_event.h"

namespace vq {

namespace {

std::string dispatch_prefix(std::string_view event) {
  return "window.__VQ__&&window.__VQ__.__dispatch(" + nlohmann::json(std::string(event)).dump() + ",";
}

// Text that may stand between a string literal's quotes as it is.
bool plain_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
  });
}

}  // namespace

std::string event_script(std::string_view event, const nlohmann::json& payload) {
  std::string script = dispatch_prefix(event);
  const std::string* text = payload.get_ptr<const std::string*>();
  if (text && plain_text(*text)) {
    script.reserve(script.size() + text->size() + 3);
    script += '"';
    script += *text;
    script += '"';
  } else {
    script += payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  script += ')';
  return script;
}

void TextEvent::reset(std::string_view event, std::size_t text_size, std::size_t piece_chars) {
  // A fresh key for every layout: a page never joins the pieces of two events.
  static std::atomic<std::uint64_t> next_key{1};
  const std::string key = std::to_string(next_key++);
  const std::size_t n = piece_chars == 0 || text_size <= piece_chars ? 1 : (text_size + piece_chars - 1) / piece_chars;
  event_ = event;
  text_size_ = text_size;
  scripts_.resize(n);
  text_at_.resize(n);
  piece_size_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t size = n == 1 ? text_size : std::min(piece_chars, text_size - i * piece_chars);
    std::string prefix;
    if (n == 1)
      prefix = dispatch_prefix(event);
    else if (i + 1 < n)
      prefix = "window.__VQ__&&window.__VQ__.__part(" + key + "," + std::to_string(i) + ",";
    else
      prefix = "window.__VQ__&&window.__VQ__.__dispatchParts(" + nlohmann::json(std::string(event)).dump() + "," + key +
               "," + std::to_string(n) + ",";
    prefix += '"';
    // Within the storage already there: its pages are mapped, and the text is written over them.
    std::string& script = scripts_[i];
    script.resize(prefix.size() + size + 2);
    std::copy(prefix.begin(), prefix.end(), script.begin());
    std::copy_n("\")", 2, script.end() - 2);
    text_at_[i] = prefix.size();
    piece_size_[i] = size;
  }
}

std::string TextEvent::text() const {
  std::string out;
  out.reserve(text_size_);
  for (std::size_t i = 0; i < pieces(); ++i) out += piece(i);
  return out;
}

bool TextEvent::plain() const {
  for (std::size_t i = 0; i < pieces(); ++i)
    if (!plain_text(piece(i))) return false;
  return true;
}

}  // namespace vq
