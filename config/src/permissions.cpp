/*
 * Builds the table of framework commands that windows may call and answers whether a given call is
 * covered. The default sets and a few extra window actions are flattened into namespace and
 * command pairs, each pair becomes a "namespace|command" key, and every key receives grants
 * listing the same window labels. check_command() then looks up the full name and filters its
 * grants by the caller's origin; a command without a key is refused simply because nothing
 * matches.
 */
#include "vq/config/permissions.h"

#include "vq/config/window_labels.h"

#include <utility>

namespace vq {
namespace {

struct PermissionSet {
  std::string_view ns;
  std::vector<std::string_view> commands;
};

// Default sets of the framework's core namespaces and of the granted plug-ins.
const std::vector<PermissionSet>& default_sets() {
  // Built once on first use. The views in it refer to string literals, so the pairs made from them
  // later stay valid.
  static const std::vector<PermissionSet> sets = {
      {"app", {"version", "name", "identifier", "framework_version", "bundle_type", "register_listener",
               "remove_listener"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
                "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
                "is_checked", "set_checked", "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                "is_absolute"}},
      {"resources", {"close"}},
      {"tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                  "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                  "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                  "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
                  "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"}},
      // Plug-ins. Clipboard and global shortcut have empty default sets; process is not granted.
      {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
      {"dialog", {"message", "open", "save"}},
      {"notification",
       {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
        "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
        "list_channels", "delete_channel", "create_channel", "permission_state"}},
      {"store", {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values",
                 "entries", "length", "reload", "save"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  return sets;
}

// What the windows' capability grants, in order: every default set, the window actions the
// front end needs, and the sets the capability names a second or third time (harmless repeats).
std::vector<std::pair<std::string_view, std::string_view>> capability_entries() {
  // Repeats are kept, and each one becomes a further grant under the same key. "event|listen" is
  // added by the default sets, by the window and event pass and by the last loop, so it ends with
  // three grants; "window|close" comes from the action list alone and has one.
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const auto& set : default_sets())
    for (auto c : set.commands) out.emplace_back(set.ns, c);
  // These change a window's state or visibility and are absent from the default window set, so
  // without this list pages could not call them.
  for (auto c : {"close", "hide", "minimize", "show", "unminimize", "set_focus", "set_always_on_top",
                 "start_dragging"})
    out.emplace_back("window", c);
  for (const auto& set : default_sets())
    if (set.ns == "window" || set.ns == "event")
      for (auto c : set.commands) out.emplace_back(set.ns, c);
  out.emplace_back("app", "version");
  for (auto c : {"listen", "unlisten", "emit", "emit_to"}) out.emplace_back("event", c);
  return out;
}

}  // namespace

const std::vector<std::string>& granted_window_labels() {
  // Every window of the program, in alphabetical order.
  static const std::vector<std::string> labels = [] {
    using namespace vq::labels;
    // The order has no effect on matching, which scans the whole list, but a window left out here
    // is refused every command in the table.
    std::vector<std::string> out;
    for (auto l : {kAggregationView, kBoilerplatePanel, kCandidatePanel, kHintsPanel, kKeyImagePanel, kMain,
                   kMiniFloat, kNegativeFindingsPanel, kReviewPanel, kScreenshotOverlay, kSearchQaPanel, kSettings,
                   kTemplateEditor, kTemplateGenPanel, kTnmRefPanel})
      out.emplace_back(l);
    return out;
  }();
  return labels;
}

CommandPermissionTable build_command_permission_table() {
  CommandPermissionTable table;
  // One grant serves as the pattern for all commands: local pages only, any listed window, no
  // webview labels. Each push_back below stores its own copy.
  const CommandGrant grant{ExecutionContext::Local, granted_window_labels(), {}};
  for (auto [ns, cmd] : capability_entries()) {
    std::string key(ns);
    key += '|';
    key += cmd;
    // The first use of a key creates an empty list; repeats append to it, so the table's size
    // counts distinct commands, not grants.
    table[key].push_back(grant);
  }
  return table;
}

std::vector<const CommandGrant*> check_command(const CommandPermissionTable& table, std::string_view full_name,
                                               const CallOrigin& origin) {
  std::vector<const CommandGrant*> matches;
  // The map's std::less<> comparator allows a lookup by string_view without building a
  // std::string.
  auto it = table.find(full_name);
  if (it == table.end()) return matches;
  for (const auto& g : it->second) {
    // Compares two booleans: a Local grant fits only a local caller and a Remote grant only a
    // remote one. As the built table holds Local grants alone, a remote page is refused
    // everything.
    bool context_ok = (g.context == ExecutionContext::Local) == origin.local;
    bool window_ok = false;
    for (const auto& w : g.windows)
      if (w == origin.window_label) window_ok = true;
    bool webview_ok = false;
    for (const auto& w : g.webviews)
      if (w == origin.webview_label) webview_ok = true;
    // Either label is enough, but the context must fit as well. The returned pointers refer into
    // the table, so they are valid only while it lives unchanged. A call to "event|listen" from
    // the local main window yields three of them.
    if (context_ok && (window_ok || webview_ok)) matches.push_back(&g);
  }
  return matches;
}

// Takes the name as the page used it, which need not be the key that was looked up.
std::string refusal_text(std::string_view called_name) {
  return "Command " + std::string(called_name) + " not allowed by ACL";
}

}  // namespace vq
