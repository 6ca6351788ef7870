/*
 * Opens, docks, moves and closes the shell's windows through AppHandle. To open one, a label is
 * looked up in the window table, placement works out a position from the monitors and frames,
 * window_config merges the two, and create_window builds the result. No record of open windows is
 * kept here: each function asks AppHandle whether a label exists before acting on it. A failed
 * build comes back as the row's own error prefix followed by the cause.
 */
#include "windows/windows.h"

#include <chrono>

#include "windows/placement.h"
#include "windows/window_table.h"

namespace vq {
namespace {

// The wait between closing a window and creating its successor under the same label, for side
// panels here and for the mini float below.
constexpr auto kPanelRebuildPause = std::chrono::milliseconds(80);
constexpr auto kMiniFloatRebuildPause = std::chrono::milliseconds(100);

}  // namespace

WindowConfig window_config(const WindowDef& def, const std::string& route, placement::Point at) {
  WindowConfig c;
  c.label = std::string(def.label);
  // Every window but the main one loads the tool windows' page; the route picks its root.
  c.url = "/window.html#" + route;
  c.title = std::string(def.title);
  c.width = def.width;
  c.height = def.height;
  c.min_width = def.min_width;
  c.min_height = def.min_height;
  // A fixed-size window is also capped at its table size. Its minimum still comes from the row,
  // and of the fixed rows only the mini float sets one.
  if (!def.resizable) {
    c.max_width = def.width;
    c.max_height = def.height;
  }
  c.x = at.x;
  c.y = at.y;
  c.resizable = def.resizable;
  c.decorations = false;
  c.transparent = def.transparent;
  c.shadow = !def.transparent;
  c.always_on_top = def.always_on_top;
  c.skip_taskbar = def.kind != WindowKind::Tool;
  c.focus = true;
  c.visible = true;
  c.grab_input = def.kind == WindowKind::Overlay;
  // The doctor asked for it: it must not open behind the always-on-top main window and panels.
  c.come_forward = def.kind == WindowKind::Tool;
  // Tool windows take dropped files natively (the aggregation view reads a dropped CSV by
  // path); panels leave drops to the page.
  c.drag_drop_enabled = def.kind == WindowKind::Tool;
  return c;
}

namespace {

// A position counts only as a pair; one coordinate alone is treated as no position.
bool both(const std::optional<double>& a, const std::optional<double>& b) { return a.has_value() && b.has_value(); }

// Moves the main window to the primary monitor's corner; nothing when no monitor is known.
CommandResult move_main_to_corner(AppHandle& app) {
  // When no primary monitor is reported, the first listed one stands in. A failed or empty list
  // still ends in success, with the window left where it was.
  auto primary = app.primary_monitor();
  std::optional<Monitor> monitor = primary.value;
  if (!monitor) {
    auto list = app.monitors();
    if (!list || list.value->empty()) return CommandResult::success();
    monitor = list.value->front();
  }
  auto frame = app.outer_frame(labels::kMain);
  if (!frame) return CommandResult::failure(frame.error);
  auto at = placement::primary_corner(*monitor, frame.value->width, frame.value->height);
  app.move_window(labels::kMain, at.x, at.y);
  return CommandResult::success();
}

}  // namespace

CommandResult open_tool_window(AppHandle& app, std::string_view label, const std::optional<std::string>& init_data) {
  // The label must have a row in the table, since the row is read without a further check; the
  // panel openers rely on the same rule.
  const WindowDef* def = window_def(label);
  // An existing window keeps its page, so new init data is dropped. The settings and aggregation
  // rows ask for a show as well; the template editor is only focused.
  if (app.window_exists(label)) {
    if (def->when_open == WhenOpen::ShowAndFocus) app.show_window(label);
    app.focus_window(label);
    return CommandResult::success();
  }
  std::string route = window_route(label, init_data);
  auto monitors = app.monitors();
  // A failed query ends the call, while an empty list is no error and leads to the row's fallback
  // position.
  if (!monitors) return CommandResult::failure(monitors.error);
  auto at = placement::centre_on_first_monitor(*monitors.value, def->width, def->height, def->fallback);
  auto built = app.create_window(window_config(*def, route, at));
  if (!built.ok) return CommandResult::failure(std::string(def->build_error) + built.error);
  return CommandResult::success();
}

CommandResult close_tool_window(AppHandle& app, std::string_view label) {
  // Closing a window that is not open counts as success, so callers need not check first.
  if (app.window_exists(label)) app.close_window(label);
  return CommandResult::success();
}

CommandResult open_panel(AppHandle& app, std::string_view label, const std::optional<std::string>& init_data) {
  const WindowDef* def = window_def(label);
  // Panels marked Recreate skip this branch even when open, and are rebuilt so that their new init
  // data reaches the page through the route.
  if (def->when_open == WhenOpen::ShowAndFocus && app.window_exists(label)) {
    // It keeps its state; the new init data is not read.
    app.show_window(label);
    app.focus_window(label);
    return CommandResult::success();
  }
  return open_side_panel(app, label, window_route(label, init_data));
}

CommandResult open_side_panel(AppHandle& app, std::string_view label, const std::string& route) {
  const WindowDef* def = window_def(label);
  // The old panel goes before the main window is looked up, so a failure further down leaves this
  // panel closed.
  if (app.window_exists(label)) {
    app.close_window(label);
    app.sleep(kPanelRebuildPause);
  }
  if (!app.window_exists(labels::kMain)) return CommandResult::failure("メインウィンドウが見つかりません");
  auto frame = app.outer_frame(labels::kMain);
  if (!frame) return CommandResult::failure(frame.error);
  auto current = app.current_monitor(labels::kMain);
  // A failed monitor query is not fatal: docking then assumes scale 1 and a width of 1920.
  std::optional<Monitor> monitor = current ? *current.value : std::nullopt;
  std::vector<placement::Frame> open;
  for (auto other : SIDE_PANEL_LABELS) {
    // The panel being opened must not count as an obstacle to itself. Others count only if they
    // are visible and their frame can be read, so a hidden panel does not push this one to the
    // left.
    if (other == label || !app.window_exists(other)) continue;
    auto visible = app.is_visible(other);
    auto f = app.outer_frame(other);
    if (visible && *visible.value && f)
      open.push_back({double(f.value->x), double(f.value->y), double(f.value->width), double(f.value->height)});
  }
  auto at = placement::dock_side_panel_beside(frame.value->x, frame.value->y, frame.value->width, monitor, def->width,
                                              def->height, open);
  auto above = app.is_always_on_top(labels::kMain);
  WindowConfig c = window_config(*def, route, at);
  // The main window's current pin state overrides the table's value, so the panel does not float
  // above an unpinned main window. If the state cannot be read, the panel is pinned.
  c.always_on_top = above ? *above.value : true;
  auto built = app.create_window(c);
  if (!built.ok) return CommandResult::failure(std::string(def->build_error) + built.error);
  return CommandResult::success();
}

CommandResult position_main_window(AppHandle& app, std::optional<double> saved_x, std::optional<double> saved_y) {
  if (!app.window_exists(labels::kMain)) return CommandResult::failure("main window not found");
  if (both(saved_x, saved_y)) {
    auto monitors = app.monitors();
    if (!monitors) return CommandResult::failure(monitors.error);
    // A saved position on no current monitor is not an error; it falls through to the corner, as a
    // missing one does.
    if (placement::position_on_a_monitor(*monitors.value, *saved_x, *saved_y)) {
      app.move_window(labels::kMain, *saved_x, *saved_y);
      return CommandResult::success();
    }
  }
  return move_main_to_corner(app);
}

CommandResult open_mini_float(AppHandle& app, std::optional<double> pos_x, std::optional<double> pos_y) {
  const WindowDef* def = window_def(labels::kMiniFloat);
  placement::Point at;
  if (both(pos_x, pos_y)) {
    at = {*pos_x, *pos_y};
  } else {
    // The monitors are read before anything is hidden or closed, so a failure here leaves the main
    // window and the panels as they were.
    auto monitors = app.monitors();
    if (!monitors) return CommandResult::failure(monitors.error);
    at = placement::mini_float_default(*monitors.value);
  }
  if (app.window_exists(labels::kMain)) app.hide_window(labels::kMain);
  // Only the candidate, boilerplate, hints and key image panels are on this list; the other side
  // panels stay open.
  for (auto label : MINI_FLOAT_CLOSES)
    if (app.window_exists(label)) app.close_window(label);
  if (app.window_exists(labels::kMiniFloat)) {
    app.close_window(labels::kMiniFloat);
    app.sleep(kMiniFloatRebuildPause);
  }
  WindowConfig config = window_config(*def, std::string(labels::kMiniFloat), at);
  // Without a compositor its clear corners would be black: it is drawn opaque instead.
  config.transparent = config.transparent && app.screen_composited();
  // window_config derived the shadow from the table's transparency, so it has to be set again once
  // that may have changed: an opaque float gets a shadow.
  config.shadow = !config.transparent;
  auto built = app.create_window(config);
  if (!built.ok) return CommandResult::failure(std::string(def->build_error) + built.error);
  return CommandResult::success();
}

CommandResult close_mini_float(AppHandle& app, std::optional<double> saved_x, std::optional<double> saved_y) {
  if (app.window_exists(labels::kMiniFloat)) app.close_window(labels::kMiniFloat);
  if (!app.window_exists(labels::kMain)) return CommandResult::success();
  // Without a full pair the main window reappears where it was hidden. With one, an unreadable
  // monitor list leads to the corner, and the result of that move is ignored so that the window is
  // shown in any case.
  if (both(saved_x, saved_y)) {
    // A saved position off every monitor (one since unplugged) would strand the window.
    auto monitors = app.monitors();
    if (monitors && placement::position_on_a_monitor(*monitors.value, *saved_x, *saved_y))
      app.move_window(labels::kMain, *saved_x, *saved_y);
    else
      move_main_to_corner(app);
  }
  // The show comes after the move, so the window does not appear at its old place first.
  app.show_window(labels::kMain);
  app.unminimize_window(labels::kMain);
  app.focus_window(labels::kMain);
  return CommandResult::success();
}

void close_side_panels(AppHandle& app) {
  // The list is built from the table at compile time, so a new row with a group order is closed
  // here too.
  for (auto label : SIDE_PANEL_LABELS)
    if (app.window_exists(label)) app.close_window(label);
}

}  // namespace vq
