#pragma once
// The native command dispatcher: the one table of the program's own commands.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/command.h"
#include "vq/framework/os/browser.h"

namespace vq {

// Sync runs in the dispatcher on the main thread; Async as a task on the window lane; Blocking as
// a task on the lane for file and network work, which may stall without holding up windows.
enum class CommandKind { Sync, Async, Blocking };

using CommandBody = std::function<CommandResult(AppHandle&, const CommandCall&)>;

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandBody body;  // reads its arguments in order, then runs
};

const std::vector<CommandEntry>& command_table();

// Handles every name of the table (answering through call.respond) and declines any other.
bool invoke_handler(AppHandle& app, CommandCall& call);

using os::is_openable_web_address;

}  // namespace vq
