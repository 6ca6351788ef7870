#pragma once
// Which window an input went to, as the X11 paste target reads it: pure rules over a window tree
// the caller supplies (the X server's, or a test's), so every window manager's way of framing
// its clients is tested without one.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vq::os {

using XWindowId = std::uintptr_t;

// What the rules ask of a window; 0 is no window.
class WindowTree {
 public:
  virtual ~WindowTree() = default;
  virtual bool override_redirect(XWindowId w) const = 0;
  // Carries WM_STATE: a window manager knows it as a client (a program's own top-level).
  virtual bool managed_client(XWindowId w) const = 0;
  virtual std::vector<XWindowId> children(XWindowId w) const = 0;
};

// The client (WM_STATE) at or inside the top-level `top`, a few levels down as frames hold
// them; 0 when there is none.
XWindowId client_inside(const WindowTree& tree, XWindowId top);

// Where an input into the top-level `top` goes: the client it holds (a window manager's frame,
// override-redirect or not: icewm and fluxbox draw theirs so), else `top` itself, or 0 when it
// is no place to work in: an override-redirect window that holds no client is a menu, a tooltip
// or a window manager's own.
XWindowId work_window(const WindowTree& tree, XWindowId top);

// A top-level mapped or unmapped between an input and the look at where it went. `readable` is
// false when the window was gone by then (its place and kind unknown).
struct WindowChange {
  XWindowId window = 0;
  bool readable = false;
  bool popup = false;  // a menu or a tooltip (work_window() gives 0)
  int x = 0, y = 0, width = 0, height = 0;  // its outer box on the root, border included
};

// Whether the window under the pointer at (`x`, `y`), or the one holding the keyboard, read
// after `changes`, is still the one that took the input. A menu or tooltip shown or hidden away
// from the pointer changes neither (GTK hides a field's tooltip at the press into it); any other
// window shown or hidden may have: the input cannot be placed.
bool input_still_placeable(const std::vector<WindowChange>& changes, int x, int y);

// A terminal, told by its WM_CLASS (instance, class): Ctrl+V there is a control character, not
// a paste, so synthetic keys cannot bring the report in.
bool terminal_class(std::string_view instance, std::string_view klass);

}  // namespace vq::os
