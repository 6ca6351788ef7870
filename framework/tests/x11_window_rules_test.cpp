/*
 * Pins three decisions made from plain values, so no X display is needed: which window under a
 * top-level one receives an input, whether an input can still be placed after windows changed, and
 * whether a window's class names a terminal. The first reads its windows through FakeTree, a
 * WindowTree answered from two sets and a map; the other two take their data directly. Each test
 * walks a table and prints the failing row's label.
 */
#include "os/x11_window_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace vq::os {
namespace {

// A window tree as each desktop builds it: which windows are override-redirect, which carry
// WM_STATE, and who holds whom.
struct Windows {
  std::set<XWindowId> redirect, clients;
  std::map<XWindowId, std::vector<XWindowId>> kids;
};
struct FakeTree : WindowTree {
  Windows w;
  explicit FakeTree(Windows windows) : w(std::move(windows)) {}
  bool override_redirect(XWindowId id) const override { return w.redirect.count(id) > 0; }
  bool managed_client(XWindowId id) const override { return w.clients.count(id) > 0; }
  // An id without an entry is a leaf, so a row lists only the windows that hold others.
  std::vector<XWindowId> children(XWindowId id) const override {
    auto it = w.kids.find(id);
    return it == w.kids.end() ? std::vector<XWindowId>{} : it->second;
  }
};

// The table asks about kTop in each row; kClient is expected where a frame holds it within reach,
// and 0 means no window to work with.
constexpr XWindowId kTop = 0x100, kClient = 0x200;

// A marked client outranks the frame's override-redirect: icewm's kTop has that flag, yet kClient
// below it is the answer, while the same flag with no client gives 0. The search has a depth
// limit: kClient is found three levels down (0x101, 0x102, kClient) and refused five levels down.
TEST(X11WindowRules, AnInputGoesToTheClientAFrameHoldsAndNeverToAMenuOrTooltip) {
  struct Case {
    std::string desktop;
    Windows windows;
    XWindowId expected;
  } cases[] = {
      {"no window manager: the program's own top-level", {{}, {}, {}}, kTop},
      {"no window manager, the client marked by a session tool", {{}, {kTop}, {}}, kTop},
      {"openbox, xfwm4: a plain frame, the client a level down",
       {{}, {kClient}, {{kTop, {0x101, kClient}}}}, kClient},
      {"icewm: an override-redirect frame, the client inside its container",
       {{kTop}, {kClient}, {{kTop, {0x101, 0x102}}, {0x102, {kClient}}}}, kClient},
      {"fluxbox: an override-redirect frame, the client three levels down",
       {{kTop}, {kClient}, {{kTop, {0x101}}, {0x101, {0x102}}, {0x102, {kClient}}}}, kClient},
      {"a GTK tooltip or menu: override-redirect, no client", {{kTop}, {}, {{kTop, {0x101}}}}, 0},
      {"a manager's own override-redirect window", {{kTop}, {}, {}}, 0},
      {"a client too deep to be a frame's", {{kTop}, {kClient},
        {{kTop, {1}}, {1, {2}}, {2, {3}}, {3, {4}}, {4, {kClient}}}}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(work_window(FakeTree(c.windows), kTop), c.expected) << c.desktop;
  EXPECT_EQ(work_window(FakeTree({}), 0), 0u) << "the bare root";
}

TEST(X11WindowRules, AnInputIsPlacedUnlessAWindowShownOrHiddenMayHaveTakenIt) {
  // The pointer at (100, 100).
  const WindowChange tooltip_below{1, true, true, 90, 120, 200, 30};
  // Spans x 80 to 279 and y 90 to 119, so it holds (100, 100); tooltip_below starts at y 120 and
  // misses it.
  const WindowChange tooltip_under{2, true, true, 80, 90, 200, 30};
  const WindowChange window_elsewhere{3, true, false, 800, 600, 300, 200};
  // The empty box misses the pointer, yet its row must be refused: these zeros are not a position.
  const WindowChange gone{4, false, false, 0, 0, 0, 0};
  struct Case {
    std::string what;
    std::vector<WindowChange> changes;
    bool placeable;
  } cases[] = {
      {"nothing changed", {}, true},
      {"a field's tooltip hidden at the press into the field, beside the pointer", {tooltip_below}, true},
      {"a tooltip that was under the pointer: the click may have been its", {tooltip_under}, false},
      {"an ordinary window shown or hidden, even away from the pointer: it may have taken the keyboard",
       {window_elsewhere}, false},
      {"a window gone before its place could be read (the × just clicked)", {gone}, false},
      {"one doubtful change among harmless ones", {tooltip_below, gone}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(input_still_placeable(c.changes, 100, 100), c.placeable) << c.what;
  // The box's right and bottom edges are outside it.
  EXPECT_TRUE(input_still_placeable({{5, true, true, 0, 0, 100, 100}}, 100, 100));
  // From 0, a width of 100 ends at pixel 99; 101 reaches pixel 100 and takes the pointer in.
  EXPECT_FALSE(input_still_placeable({{5, true, true, 0, 0, 101, 101}}, 100, 100));
}

// The last row guards against a plain substring search: "myxterm" contains "xterm" and must still
// not match.
TEST(X11WindowRules, TerminalsAreToldByTheirClass) {
  struct Case {
    const char* instance;
    const char* klass;
    bool terminal;
  } cases[] = {
      {"xterm", "XTerm", true},           {"xterm", "UXTerm", true},
      {"gnome-terminal-server", "Gnome-terminal", true}, {"konsole", "konsole", true},
      {"xfce4-terminal", "Xfce4-terminal", true},        {"urxvt", "URxvt", true},
      {"mousepad", "Mousepad", false},    {"chromium", "Chromium", false},
      {"notepad.exe", "Wine", false},     {"zenity", "Zenity", false},
      {"", "", false},                    {"myxterm", "Report", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(terminal_class(c.instance, c.klass), c.terminal) << c.instance << "/" << c.klass;
}

}  // namespace
}  // namespace vq::os
