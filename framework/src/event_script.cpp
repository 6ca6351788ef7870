// The scripts that dispatch events in a page (bridge_message.h, vq/framework/text_event.h).
#include <algorithm>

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

void TextEvent::reset(std::string_view event, std::size_t text_size) {
  const std::string prefix = dispatch_prefix(event) + '"';
  event_ = event;
  text_at_ = prefix.size();
  text_size_ = text_size;
  // Within the storage already there: its pages are mapped, and the text is written over them.
  script_.resize(text_at_ + text_size + 2);
  std::copy(prefix.begin(), prefix.end(), script_.begin());
  std::copy_n("\")", 2, script_.end() - 2);
}

bool TextEvent::plain() const { return plain_text(text()); }

}  // namespace vq
