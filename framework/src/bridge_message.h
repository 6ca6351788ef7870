#pragma once
// A page's bridge message read into a call, or refused. The envelope is {"cmd": name} with an
// optional "args" object or an optional "bytes" flag, nothing else; a message of any other shape
// is refused here, before a handler sees it.
#include <string>
#include <string_view>

#include "vq/framework/command.h"

namespace vq {

inline constexpr std::string_view kMalformedBridgeMessage = "malformed bridge message";

// Fills the call's name, arguments and bytes flag; on refusal, the text the page is answered.
// The window label and the responder are the caller's to set.
std::string read_bridge_message(std::string_view text, CommandCall& call);

// The script that dispatches an event with its payload in a page. A text that needs no escaping
// (a screen capture's Base64, megabytes of it) is quoted as it is, without the serialiser's walk
// through every character.
std::string event_script(std::string_view event, const nlohmann::json& payload);

}  // namespace vq
