#include <algorithm>

#include "vq/framework/os/screen.h"

namespace vq::os {

bool rectangles_cover(const std::vector<ScreenRect>& drawn, const ScreenRect& area) {
  if (area.width <= 0 || area.height <= 0) return true;
  const int64_t right = area.x + area.width, bottom = area.y + area.height;
  // Column by column between the rectangles' left and right edges: each column of the area must
  // be covered from top to bottom by the rectangles that span it.
  std::vector<int64_t> edges{area.x, right};
  for (const ScreenRect& r : drawn) {
    if (r.width <= 0 || r.height <= 0) continue;
    edges.push_back(std::clamp(r.x, area.x, right));
    edges.push_back(std::clamp(r.x + r.width, area.x, right));
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const int64_t left = edges[i], next = edges[i + 1];
    spans.clear();
    for (const ScreenRect& r : drawn)
      if (r.width > 0 && r.height > 0 && r.x <= left && r.x + r.width >= next) spans.emplace_back(r.y, r.y + r.height);
    std::sort(spans.begin(), spans.end());
    int64_t reached = area.y;
    for (const auto& [top, end] : spans) {
      if (top > reached) break;
      reached = std::max(reached, end);
    }
    if (reached < bottom) return false;
  }
  return true;
}

}  // namespace vq::os
