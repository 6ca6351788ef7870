#pragma once
// Tool windows, side panels, the mini float and the main window's placement.
#include <optional>
#include <string>
#include <string_view>

#include "vq/framework/app_handle.h"
#include "windows/window_table.h"

namespace vq {

// The window settings of a table row at a logical position, loading `route`.
WindowConfig window_config(const WindowDef& def, const std::string& route, placement::Point at);

CommandResult open_tool_window(AppHandle& app, std::string_view label, const std::optional<std::string>& init_data);
CommandResult close_tool_window(AppHandle& app, std::string_view label);
// Every side-panel opener; the review and AI-search panels are only shown when already open.
CommandResult open_panel(AppHandle& app, std::string_view label, const std::optional<std::string>& init_data);
// The shared builder behind the panel openers: closes an open one, docks and builds afresh.
CommandResult open_side_panel(AppHandle& app, std::string_view label, const std::string& route);

CommandResult position_main_window(AppHandle& app, std::optional<double> saved_x, std::optional<double> saved_y);
CommandResult open_mini_float(AppHandle& app, std::optional<double> pos_x, std::optional<double> pos_y);
CommandResult close_mini_float(AppHandle& app, std::optional<double> saved_x, std::optional<double> saved_y);

// Closes every open side panel, in their fixed order.
void close_side_panels(AppHandle& app);

}  // namespace vq
