/*
 * Checks the command permission table, built afresh for each test, by putting calls to
 * check_command and reading a non-empty result as allowed. One test pins the table's exact size,
 * so an added or dropped grant shows up there. The others try window labels against commands that
 * must pass, commands that must be refused, and callers that must get nothing.
 */
#include <gtest/gtest.h>

#include <set>

#include "vq/config/permissions.h"

namespace vq {
namespace {

class PermissionTable : public ::testing::Test {
 protected:
  CommandPermissionTable table = build_command_permission_table();
  // The label fills both of the origin's first two fields; `local` is false for a call from a
  // remote page.
  bool allowed(std::string_view cmd, std::string_view label, bool local = true) {
    return !check_command(table, cmd, CallOrigin{label, label, local}).empty();
  }
};

TEST_F(PermissionTable, HoldsTheGrantedCommandsAndNothingElse) {
  size_t grants = 0, repeated = 0;
  for (const auto& [name, list] : table) {
    grants += list.size();
    if (list.size() > 1) ++repeated;
    for (const auto& g : list) EXPECT_EQ(g, list.front()) << name << ": repeated grants must be identical";
  }
  // The three counts hang together: 107 commands with one grant and 31 with more make 138, and
  // those 31 share 173 - 107 = 66 grants. A deliberate change to the grants has to update these
  // numbers.
  EXPECT_EQ(table.size(), 138u);
  EXPECT_EQ(grants, 173u);
  EXPECT_EQ(repeated, 31u);
  std::set<std::string> namespaces;
  for (const auto& [name, list] : table) namespaces.insert(name.substr(0, name.find('|')));
  EXPECT_EQ(namespaces, (std::set<std::string>{"app", "dialog", "event", "http", "image", "menu", "notification",
                                               "path", "resources", "store", "tray", "updater", "webview",
                                               "window"}));
}

TEST_F(PermissionTable, EveryWindowMayDragCloseAndPin) {
  // Stops here on a wrong count, since an empty label list would let the loop below pass without
  // checking anything.
  ASSERT_EQ(granted_window_labels().size(), 15u);
  for (const auto& label : granted_window_labels()) {
    for (auto cmd : {"window|start_dragging", "window|close", "window|set_always_on_top", "window|hide",
                     "window|set_focus", "event|emit", "store|save", "dialog|message", "http|fetch"})
      EXPECT_TRUE(allowed(cmd, label)) << cmd << " from " << label;
  }
}

TEST_F(PermissionTable, RefusesWhatNoPageMayDo) {
  const char* refused[] = {"window|set_size",       "window|set_position", "window|create",      "window|set_title",
                           "webview|create_webview", "app|app_hide",       "clipboard|write_text", "clipboard|read_text",
                           "global-shortcut|register", "global-shortcut|unregister_all", "process|exit",
                           "process|restart"};
  for (const auto& label : granted_window_labels())
    for (auto cmd : refused) EXPECT_FALSE(allowed(cmd, label)) << cmd << " from " << label;
  EXPECT_EQ(refusal_text("plugin:clipboard|write_text"), "Command plugin:clipboard|write_text not allowed by ACL");
}

TEST_F(PermissionTable, UnknownWindowsAndRemotePagesGetNothing) {
  EXPECT_FALSE(allowed("window|close", "stranger"));
  // Differs from "main" only in case and must still be refused.
  EXPECT_FALSE(allowed("window|close", "Main"));
  EXPECT_FALSE(allowed("window|close", "main", /*local=*/false));
}

TEST_F(PermissionTable, ARepeatedGrantBehavesLikeOne) {
  // event|listen is granted three times; a table with one copy answers every call the same.
  ASSERT_EQ(table.at("event|listen").size(), 3u);
  CommandPermissionTable single = table;
  single["event|listen"].resize(1);
  for (auto label : {"main", "settings", "stranger"})
    for (bool local : {true, false})
      EXPECT_EQ(check_command(table, "event|listen", {label, label, local}).empty(),
                check_command(single, "event|listen", {label, label, local}).empty());
}

}  // namespace
}  // namespace vq
