/*
 * Checks through one table whether rectangles_cover finds that the drawn rectangles, taken
 * together, reach every pixel of an area.
 */
#include <gtest/gtest.h>

#include "vq/framework/os/screen.h"

namespace vq::os {
namespace {

// What a compositor's repaint reports, and whether it covers the window's place on the screen.
TEST(RectanglesCover, OnlyDrawingOverEveryPixelOfTheAreaCovers) {
  // Fields are x, y, width and height, so a band {0, 540, 1920, 540} covers rows 540 to 1079, and
  // {0, 0, 1920, 539} above it misses row 539. Adding up sizes cannot decide the answer: the
  // overlapping columns are 1000 and 1020 wide, more than the screen's 1920.
  const ScreenRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    std::vector<ScreenRect> drawn;
    // With no width or height there is no pixel left to miss, so such an area counts as covered
    // even when nothing was drawn.
    ScreenRect area;
    bool covered;
  } cases[] = {
      {"nothing drawn", {}, screen, false},
      {"the whole screen at once", {screen}, screen, true},
      {"more than the area", {{-10, -10, 2000, 1200}}, screen, true},
      {"in bands, top to bottom", {{0, 0, 1920, 540}, {0, 540, 1920, 540}}, screen, true},
      {"in columns that overlap", {{0, 0, 1000, 1080}, {900, 0, 1020, 1080}}, screen, true},
      {"one row left out", {{0, 0, 1920, 539}, {0, 540, 1920, 540}}, screen, false},
      {"one column left out at the right", {{0, 0, 1919, 1080}}, screen, false},
      {"a corner left out", {{0, 0, 1920, 540}, {0, 540, 1000, 540}}, screen, false},
      {"four tiles", {{0, 0, 960, 540}, {960, 0, 960, 540}, {0, 540, 960, 540}, {960, 540, 960, 540}}, screen, true},
      {"a small repaint elsewhere", {{1500, 900, 100, 100}}, {0, 0, 430, 700}, false},
      {"the area inside a repaint", {{100, 100, 500, 500}}, {200, 200, 8, 8}, true},
      {"empty rectangles draw nothing", {{0, 0, 0, 1080}, {0, 0, 1920, 0}}, screen, false},
      {"an empty area", {}, {5, 5, 0, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(rectangles_cover(c.drawn, c.area), c.covered) << c.what;
}

}  // namespace
}  // namespace vq::os
