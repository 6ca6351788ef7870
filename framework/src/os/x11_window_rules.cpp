/*
 * Decides which X11 window an input belongs to, and whether that answer still holds after other
 * windows came or went, with no state of its own. work_window() relies on client_inside() and
 * turns to the override-redirect flag once no client is found. The other two rules stand alone:
 * one judges recorded window changes, the other compares class names.
 */
#include "os/x11_window_rules.h"
#include "../ascii_case.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <string>
#include <utility>

namespace vq::os {

XWindowId client_inside(const WindowTree& tree, XWindowId top) {
  if (!top) return 0;
  std::deque<std::pair<XWindowId, int>> queue{{top, 0}};
  while (!queue.empty()) {
    // Breadth first, so of several clients the one nearest to `top` wins; `top` itself is tested
    // at depth 0.
    auto [w, depth] = queue.front();
    queue.pop_front();
    if (tree.managed_client(w)) return w;
    if (depth >= 4) continue;  // frames hold their client a few levels down
    for (XWindowId child : tree.children(w)) queue.emplace_back(child, depth + 1);
  }
  return 0;
}

XWindowId work_window(const WindowTree& tree, XWindowId top) {
  if (!top) return 0;
  if (XWindowId client = client_inside(tree, top)) return client;
  return tree.override_redirect(top) ? 0 : top;
}

bool input_still_placeable(const std::vector<WindowChange>& changes, int x, int y) {
  return std::all_of(changes.begin(), changes.end(), [&](const WindowChange& c) {
    // The right and bottom edges are exclusive: x = 10 with width = 5 covers 10 to 14.
    const bool holds_pointer = x >= c.x && y >= c.y && x < c.x + c.width && y < c.y + c.height;
    // A popup never held the keyboard, and away from the pointer it was not under it either.
    return c.readable && c.popup && !holds_pointer;
  });
}

bool terminal_class(std::string_view instance, std::string_view klass) {
  // The terminals Debian ships for a desktop, by the class each sets.
  static constexpr std::string_view kTerminals[] = {
      "xterm",          "uxterm",         "urxvt",        "rxvt",           "gnome-terminal", "gnome-terminal-server",
      "org.gnome.console", "kgx",         "konsole",      "xfce4-terminal", "mate-terminal",  "lxterminal",
      "qterminal",      "terminator",     "tilix",        "alacritty",      "kitty",          "st-256color",
      "stterm",         "sakura",         "terminology",  "eterm",          "foot",           "wezterm",
      "org.wezfurlong.wezterm", "guake",  "tilda",        "yakuake",        "cool-retro-term", "x-terminal-emulator",
  };
  // Both names are lowered and compared whole, so table entries must be lower case: "XTerm"
  // matches, "xterm2" does not.
  const std::string i = ascii_lower(instance), k = ascii_lower(klass);
  return std::any_of(std::begin(kTerminals), std::end(kTerminals),
                     [&](std::string_view t) { return i == t || k == t; });
}

}  // namespace vq::os
