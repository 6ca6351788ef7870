#include <gtest/gtest.h>

#include "windows/placement.h"

namespace vq::placement {
namespace {

const Monitor kFullHd{0, 0, 1920, 1080, 1.0};

TEST(Placement, ToolWindowsCentreOnTheFirstMonitorFromTheOrigin) {
  struct Case {
    std::vector<Monitor> monitors;
    double w, h;
    Point fallback, expected;
  };
  const Case cases[] = {
      {{{0, 0, 1024, 768, 1.0}}, 1000, 700, {200, 100}, {12, 34}},      // template editor
      {{{0, 0, 1024, 768, 1.0}}, 1140, 760, {160, 80}, {-58, 4}},       // aggregation view, not clamped
      {{kFullHd}, 800, 600, {200, 100}, {560, 240}},                    // settings
      {{{0, 0, 2880, 1620, 1.5}}, 800, 600, {200, 100}, {560, 240}},    // scale 1.5: logical 1920 × 1080
      {{{1920, 0, 1920, 1080, 1.0}, kFullHd}, 800, 600, {200, 100}, {560, 240}},  // own position not added
      {{}, 800, 600, {200, 100}, {200, 100}},
      {{}, 1140, 760, {160, 80}, {160, 80}},
  };
  for (const Case& c : cases) {
    Point p = centre_on_first_monitor(c.monitors, c.w, c.h, c.fallback);
    EXPECT_EQ(p, c.expected) << c.w << "x" << c.h << " -> " << p.x << "," << p.y;
  }
}

TEST(Placement, SidePanelsDockRightWhenTheyFitElseLeft) {
  struct Case {
    const char* what;
    double mx, my, mw;
    std::optional<Monitor> current;
    double width;
    Point expected;
  };
  const Monitor wide15{0, 0, 2880, 1620, 1.5};
  const Case cases[] = {
      {"scale 1.5, 700 wide goes left", 2100, 300, 645, wide15, 700, {696, 200}},
      {"scale 1.5, 380 wide goes left", 2100, 300, 645, wide15, 380, {1016, 200}},
      {"right edge 1500, 400 wide fits right", 1070, 40, 430, kFullHd, 400, {1504, 40}},
      {"right edge 1500, 700 wide goes left", 1070, 40, 430, kFullHd, 700, {366, 40}},
      {"left would be negative: clamped at 0", 300, 0, 430, kFullHd, 1500, {0, 0}},
      {"exactly W + 4 free fits right", 1086, 0, 430, kFullHd, 400, {1520, 0}},
      {"one pixel short goes left", 1087, 0, 430, kFullHd, 400, {683, 0}},
      {"no monitor known: scale 1, width 1920", 1000, 10, 430, std::nullopt, 440, {1434, 10}},
      // A monitor left of the primary at negative x: fit and clamp stay on that monitor.
      {"left monitor, fits right", -1920, 0, 430, Monitor{-1920, 0, 1920, 1080, 1.0}, 700, {-1486, 0}},
      {"left monitor, clamped at its left edge", -1800, 0, 430, Monitor{-1920, 0, 1920, 1080, 1.0}, 1500,
       {-1920, 0}},
      // A second monitor right of the primary: its own width counts from its own left edge.
      {"right monitor, fits right", 2000, 0, 430, Monitor{1920, 0, 1920, 1080, 1.0}, 700, {2434, 0}},
      {"right monitor, goes left", 3300, 0, 430, Monitor{1920, 0, 1920, 1080, 1.0}, 700, {2596, 0}},
      // Mixed scale factors: a 2x monitor right of a 1x primary.
      {"2x monitor at physical 1920", 2400, 100, 860, Monitor{1920, 0, 3840, 2160, 2.0}, 380, {1634, 50}},
  };
  for (const Case& c : cases) {
    Point p = dock_side_panel(c.mx, c.my, c.mw, c.current, c.width);
    EXPECT_EQ(p, c.expected) << c.what << ": got " << p.x << "," << p.y;
  }
}

TEST(Placement, DockedPanelsKeepTheirBottomOnTheMonitor) {
  struct Case {
    const char* what;
    double y, height;
    std::optional<Monitor> current;
    double expected;
  };
  const Case cases[] = {
      {"the AI search beside the main window in its corner: lifted 20", 320, 780, kFullHd, 300},
      {"fits: level with the main window", 320, 600, kFullHd, 320},
      {"ends exactly at the bottom", 300, 780, kFullHd, 300},
      {"taller than the monitor: top on the monitor's top", 100, 1200, kFullHd, 0},
      {"scale 1.5: logical 1080 high", 400, 780, Monitor{0, 0, 2880, 1620, 1.5}, 300},
      {"a monitor below the primary", 1500, 780, Monitor{0, 1080, 1920, 1080, 1.0}, 1380},
      {"no monitor known: unchanged", 320, 780, std::nullopt, 320},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keep_panel_above_monitor_bottom(c.y, c.height, c.current), c.expected) << c.what;
}

TEST(Placement, APanelGoesLeftWhenAnOpenPanelStandsOnItsRightAndTheLeftIsFree) {
  struct Case {
    const char* what;
    double mx, my, mw;
    std::optional<Monitor> current;
    std::vector<Frame> open;
    Point expected;
  };
  // The main window's right edge at 1000 on a full-HD monitor; the panel is 380 × 480.
  const Frame right_panel{1004, 300, 440, 720}, left_panel{186, 300, 380, 480};
  const Monitor wide15{0, 0, 2880, 1620, 1.5};
  const Case cases[] = {
      {"nothing open: the rule's right", 570, 300, 430, kFullHd, {}, {1004, 300}},
      {"a panel on the right: left", 570, 300, 430, kFullHd, {right_panel}, {186, 300}},
      {"right and left both taken: the rule's right", 570, 300, 430, kFullHd, {right_panel, left_panel}, {1004, 300}},
      {"a panel right beside it, touching only: not taken", 570, 300, 430, kFullHd, {{1384, 300, 300, 480}}, {1004, 300}},
      {"a panel below the place: not taken", 570, 300, 430, kFullHd, {{1004, 780, 380, 200}}, {1004, 300}},
      {"the left would be cut at the monitor's edge: the rule's right", 200, 300, 430, kFullHd,
       {{634, 300, 380, 480}}, {634, 300}},
      {"the left ends exactly at the monitor's edge: left", 384, 300, 430, kFullHd, {{818, 300, 380, 480}}, {0, 300}},
      // In its corner the main window leaves no room on the right: the rule's left, taken or not.
      {"main in its corner, a panel on the left: the rule's left", 1478, 320, 430, kFullHd,
       {{1094, 320, 380, 480}}, {1094, 320}},
      // Frames are physical: at scale 1.5 the open panel at physical (1506, 450) is logical (1004, 300).
      {"scale 1.5, a panel on the right: left", 855, 450, 645, wide15, {{1506, 450, 660, 1080}}, {186, 300}},
      // The top kept on the monitor counts: the panel at y 600 is lifted to 600 and meets one at 1000.
      {"lifted to the monitor's bottom, meets the open one there", 570, 700, 430, kFullHd,
       {{1004, 1000, 380, 80}}, {186, 600}},
  };
  for (const Case& c : cases) {
    Point p = dock_side_panel_beside(c.mx, c.my, c.mw, c.current, 380, 480, c.open);
    EXPECT_EQ(p, c.expected) << c.what << ": got " << p.x << "," << p.y;
  }
}

TEST(Placement, SavedPositionOnAMonitor) {
  // The second monitor sits at physical 1920 with scale 1.5: logical 1280 to 3200.
  const std::vector<Monitor> two{kFullHd, {1920, 0, 2880, 1620, 1.5}};
  struct Case {
    double x, y;
    bool expected;
  };
  const Case cases[] = {
      {100, 100, true},    {-100, 0, true},   {-100.5, 0, false}, {0, -50, true},   {0, -51, false},
      {1919, 1079, true},  {1920, 10, true},  {3199, 10, true},   {3200, 10, false}, {500, 1080, false},
      {2500, 1079, true},  {2500, 1080, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(position_on_a_monitor(two, c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_FALSE(position_on_a_monitor({}, 0, 0));
  // A monitor left of the primary accepts its own negative coordinates.
  EXPECT_TRUE(position_on_a_monitor({{-1920, 0, 1920, 1080, 1.0}}, -1500, 100));
}

TEST(Placement, PrimaryCornerAndMiniFloatDefaults) {
  EXPECT_EQ(primary_corner(kFullHd, 430, 700), (Point{1478, 320}));
  EXPECT_EQ(primary_corner({0, 0, 2880, 1620, 1.5}, 645, 1050), (Point{1478, 320}));
  EXPECT_EQ(primary_corner({-1920, 0, 1920, 1080, 1.0}, 430, 700), (Point{-442, 320}));
  EXPECT_EQ(mini_float_default({kFullHd}), (Point{1800, 990}));
  EXPECT_EQ(mini_float_default({{0, 0, 2880, 1620, 1.5}}), (Point{1800, 990}));
  EXPECT_EQ(mini_float_default({}), (Point{1780, 960}));
}

}  // namespace
}  // namespace vq::placement
