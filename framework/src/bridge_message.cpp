#include "bridge_message.h"

#include <algorithm>

#include "json_depth.h"

namespace vq {

namespace {
const std::string kTooDeep = "bridge message refused: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}  // namespace

std::string read_bridge_message(std::string_view text, CommandCall& call) {
  // The JSON reader, copies and destructors recurse: a deep message must not reach them.
  if (json_nesting_depth(text, kMaxJsonDepth) > kMaxJsonDepth) return kTooDeep;
  auto msg = nlohmann::json::parse(text, nullptr, false);
  const std::string malformed(kMalformedBridgeMessage);
  if (msg.is_discarded() || !msg.is_object()) return malformed;
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) return malformed;
  auto args = msg.find("args");
  auto bytes = msg.find("bytes");
  if (args != msg.end() && !args->is_object()) return malformed;
  if (bytes != msg.end() && !bytes->is_boolean()) return malformed;
  const bool bytes_payload = bytes != msg.end() && bytes->get<bool>();
  // Arguments travel as JSON or as bytes, never both; and no field the bridge does not know.
  if (bytes_payload && args != msg.end()) return malformed;
  if (msg.size() != size_t{1} + (args != msg.end()) + (bytes != msg.end())) return malformed;
  call.name = std::move(cmd->get_ref<std::string&>());
  call.bytes_payload = bytes_payload;
  call.args = args != msg.end() ? std::move(*args) : nlohmann::json::object();
  return {};
}

}  // namespace vq
