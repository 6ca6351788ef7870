/*
 * Finds a window's table row by its label and builds the route text that its page is loaded with.
 */
#include "windows/window_table.h"

namespace vq {

const WindowDef* window_def(std::string_view label) {
  for (const auto& s : kWindows)
    if (s.label == label) return &s;
  return nullptr;
}

std::string window_route(std::string_view label, const std::optional<std::string>& init_data) {
  std::string route(label);
  if (init_data) route += "?d=" + *init_data;
  return route;
}

}  // namespace vq
