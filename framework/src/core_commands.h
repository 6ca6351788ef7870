#pragma once
// The framework's own namespaces on the bridge: app, event and window.
#include <map>
#include <string>

#include "vq/framework/app.h"

namespace vq {

void register_core_commands(std::map<std::string, PluginCommand>& table);

}  // namespace vq
