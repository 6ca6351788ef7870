#pragma once
// Where windows go, as pure arithmetic over the monitors the window system reports. Positions
// and sizes are logical pixels unless a name says physical.
#include <optional>
#include <vector>

#include "vq/framework/app_handle.h"

namespace vq::placement {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

inline constexpr double kPanelGap = 4;

// Tool windows: centred on the size of the first monitor, measured from the virtual-screen
// origin (the monitor's own position is not added); the fallback when there is no monitor.
Point centre_on_first_monitor(const std::vector<Monitor>& monitors, double width, double height, Point fallback);

// A side panel of `width` beside the main window whose frame is at physical (mx, my) and
// physical width mw, on `current` (the main window's monitor, when known). Right of the main
// window when it fits on that monitor, else left of it, kept on the monitor's left edge.
Point dock_side_panel(double mx, double my, double mw, const std::optional<Monitor>& current, double width);

// A window's frame in physical pixels (its position and size as the window system reports them).
struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};

// A side panel of `width` × `height` docked beside the main window (physical frame at (mx, my),
// physical width mw) with other panels open (`open`): the docking rule's place, its top kept on
// the monitor; but when that place is on the right and an open panel already covers part of it,
// the left of the main window instead, if the whole panel fits there on the monitor and no open
// panel covers it. The rule leaves open panels out of account; two panels opened one after the
// other would otherwise land on one another while the other side stands empty.
Point dock_side_panel_beside(double mx, double my, double mw, const std::optional<Monitor>& current, double width,
                             double height, const std::vector<Frame>& open);

// A docked panel's top lifted as far as its `height` would run past the bottom of `current`
// (the main window's monitor), never above that monitor's top. No monitor: `y` unchanged.
double keep_panel_above_monitor_bottom(double y, double height, const std::optional<Monitor>& current);

// The first monitor holding a saved main-window position; a window may stick out 100 pixels
// past a monitor's left edge and 50 past its top and still count.
bool position_on_a_monitor(const std::vector<Monitor>& monitors, double x, double y);

// The main window's place at the primary monitor's bottom-right corner, 12 pixels in from the
// right and 60 up from the bottom of the full monitor rectangle; outer size in physical pixels.
Point primary_corner(const Monitor& primary, double outer_width, double outer_height);

// The mini float's default position: near the first monitor's bottom-right corner.
Point mini_float_default(const std::vector<Monitor>& monitors);

}  // namespace vq::placement
