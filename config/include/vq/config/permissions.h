#pragma once
// Which built-in framework and plug-in commands each window may call. Fixed at build time;
// the shell's own native commands are not in it.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

enum class ExecutionContext { Local, Remote };

struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;   // exact labels
  std::vector<std::string> webviews;  // exact labels; none in our table
  bool operator==(const CommandGrant&) const = default;
};

// Keyed by "<namespace>|<command>", e.g. "window|start_dragging".
using CommandPermissionTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// The 15 window labels every grant lists.
const std::vector<std::string>& granted_window_labels();

CommandPermissionTable build_command_permission_table();

struct CallOrigin {
  std::string_view window_label;
  std::string_view webview_label;
  bool local = true;  // the calling page is one of our own embedded pages
};

// Grants that match the call; empty means refused.
std::vector<const CommandGrant*> check_command(const CommandPermissionTable& table, std::string_view full_name,
                                               const CallOrigin& origin);

// The text a refused call answers, with the command's name as the page called it.
std::string refusal_text(std::string_view called_name);

}  // namespace vq
