#pragma once
// The one table of the windows the shell opens on demand: titles, sizes and window settings.
#include <optional>
#include <string>
#include <string_view>

#include "shell/src/windows/placement.h"

namespace vq {

enum class WhenOpen { ShowAndFocus, FocusOnly, Recreate };
enum class WindowKind { Tool, SidePanel, MiniFloat };

struct WindowDef {
  std::string_view label;
  WindowKind kind;
  std::string_view title_text;  // the title is "Velquist - " + this (the mini float's is "Velquist")
  double width, height;
  std::optional<double> min_width, min_height;
  bool resizable;
  bool always_on_top;  // tool windows; side panels follow the main window
  WhenOpen when_open;
  placement::Point fallback;          // tool windows without any monitor
  std::string_view build_error;       // prefix of a failed build
};

// nullptr for a label the shell does not open.
const WindowDef* window_def(std::string_view label);

std::string window_title(const WindowDef& def);

// "label" or "label?d=" + init data, the init data unread and unchanged.
std::string window_route(std::string_view label, const std::optional<std::string>& init_data);

}  // namespace vq
