/*
 * Turns monitor rectangles and window frames into positions for new or moved windows, without
 * keeping state or calling the window system. Monitor figures are divided by the monitor's scale,
 * so results are in logical pixels. dock_side_panel picks a side; dock_side_panel_beside starts
 * from that place, limits its top and then tries the other side.
 */
#include "windows/placement.h"

#include <algorithm>

namespace vq::placement {

Point centre_on_first_monitor(const std::vector<Monitor>& monitors, double width, double height, Point fallback) {
  if (monitors.empty()) return fallback;
  const Monitor& m = monitors.front();
  // A 2560 × 1440 monitor at scale 2 is 1280 × 720 logical, so an 800 × 600 window goes to (240,
  // 60).
  return {(m.width / m.scale - width) * 0.5, (m.height / m.scale - height) * 0.5};
}

Point dock_side_panel(double mx, double my, double mw, const std::optional<Monitor>& current, double width) {
  double s = current ? current->scale : 1.0;
  double monitor_left = current ? current->x / s : 0.0;
  double monitor_width = current ? current->width / s : 1920.0;
  double right = mx / s + mw / s;
  double x;
  // With a monitor from 0 to 1920 and a 700 wide panel, a window ending at 500 gives 504; one from
  // 1500 to 1900 gives 796.
  if (monitor_left + monitor_width - right >= width + kPanelGap)
    x = right + kPanelGap;
  else
    x = std::max(mx / s - width - kPanelGap, monitor_left);
  return {x, my / s};
}

double keep_panel_above_monitor_bottom(double y, double height, const std::optional<Monitor>& current) {
  if (!current) return y;
  double top = current->y / current->scale;
  double bottom = top + current->height / current->scale;
  // The top limit is applied last, so a panel taller than the monitor runs past the bottom, not
  // the top.
  return std::max(std::min(y, bottom - height), top);
}

Point dock_side_panel_beside(double mx, double my, double mw, const std::optional<Monitor>& current, double width,
                             double height, const std::vector<Frame>& open) {
  Point at = dock_side_panel(mx, my, mw, current, width);
  at.y = keep_panel_above_monitor_bottom(at.y, height, current);
  double s = current ? current->scale : 1.0;
  auto covered = [&](double x) {
    for (const Frame& f : open) {
      double fx = f.x / s, fy = f.y / s, fw = f.width / s, fh = f.height / s;
      if (x < fx + fw && fx < x + width && at.y < fy + fh && fy < at.y + height) return true;
    }
    return false;
  };
  bool on_the_right = at.x >= (mx + mw) / s;
  if (!on_the_right || !covered(at.x)) return at;
  double left = mx / s - width - kPanelGap;
  double monitor_left = current ? current->x / s : 0.0;
  // Unlike the docking rule, this left place is not clamped: if either test fails, the panel stays
  // on the right.
  if (left >= monitor_left && !covered(left)) at.x = left;
  return at;
}

bool position_on_a_monitor(const std::vector<Monitor>& monitors, double x, double y) {
  for (const Monitor& m : monitors) {
    double x0 = m.x / m.scale, y0 = m.y / m.scale, w = m.width / m.scale, h = m.height / m.scale;
    if (x0 - 100 <= x && x < x0 + w && y0 - 50 <= y && y < y0 + h) return true;
  }
  return false;
}

Point primary_corner(const Monitor& p, double outer_width, double outer_height) {
  double s = p.scale;
  // At scale 1, a 1920 × 1080 monitor at the origin and a 400 × 700 window give (1508, 320).
  return {p.width / s + p.x / s - outer_width / s - 12, p.height / s + p.y / s - outer_height / s - 48 - 12};
}

Point mini_float_default(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {1780, 960};
  const Monitor& m = monitors.front();
  return {m.width / m.scale - 120, m.height / m.scale - 90};
}

}  // namespace vq::placement
