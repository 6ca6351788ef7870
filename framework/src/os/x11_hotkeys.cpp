/*
 * Turns shortcuts into passive key grabs on the X root window and reports their presses and
 * releases to a sink. A grab translates the key's code name to a keysym, then to this keyboard's
 * keycode, and asks the server for it once per lock state; only a grab that succeeds whole is
 * recorded. The constructor hangs a GDK filter on the root window, where the grabbed keys arrive,
 * and the filter matches each key event against those records. Without an X11 display no filter is
 * installed and every grab returns an error text.
 */
#include "os/x11_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace vq::os {
namespace {

// Null when GDK has no display or runs on another backend, such as Wayland, where the Xlib calls
// here have no connection to use.
Display* x_display() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return nullptr;
  return GDK_DISPLAY_XDISPLAY(d);
}

unsigned mask_of(uint32_t mods) {
  unsigned m = 0;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModControl) m |= ControlMask;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

// The bits a shortcut can ask for. The filter cuts an event's state down to these, so lock bits
// and held mouse buttons don't spoil the comparison.
constexpr unsigned kModifierMasks = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// The modifier bit that NumLock sets on this server (Mod2 on most keyboards).
unsigned num_lock_mask(Display* dpy) {
  KeyCode num = XKeysymToKeycode(dpy, XK_Num_Lock);
  if (!num) return 0;
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  // The map has eight rows, one per modifier from Shift to Mod5, with max_keypermod keycodes each.
  // NumLock found in row 4 gives 1 << 4 = 16, which is Mod2Mask.
  for (int i = 0; i < 8 && !mask; ++i)
    for (int j = 0; j < map->max_keypermod; ++j)
      if (map->modifiermap[i * map->max_keypermod + j] == num) {
        mask = 1u << i;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

// The lock states a grab must also cover, or the key stops working with NumLock or CapsLock on.
std::array<unsigned, 4> lock_variants(Display* dpy) {
  unsigned num = num_lock_mask(dpy);
  // With no NumLock key num is 0 and the last two entries repeat the first two, which only repeats
  // the same request.
  return {0u, LockMask, num, num | LockMask};
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  return static_cast<X11Hotkeys*>(self)->filter(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace

// Returns 0 (NoSymbol) for a name it doesn't know. Letters give the lowercase keysym: "KeyC" is
// XK_a + 2, XK_c.
unsigned long keysym_of_code(const std::string& code) {
  if (code.size() == 4 && code.rfind("Key", 0) == 0 && code[3] >= 'A' && code[3] <= 'Z') return XK_a + (code[3] - 'A');
  if (code.size() == 6 && code.rfind("Digit", 0) == 0 && code[5] >= '0' && code[5] <= '9')
    return XK_0 + (code[5] - '0');
  if (code.size() == 7 && code.rfind("Numpad", 0) == 0 && code[6] >= '0' && code[6] <= '9')
    return XK_KP_0 + (code[6] - '0');
  if (code.size() >= 2 && code[0] == 'F' && code.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::stoi(code.substr(1));
    // "F13" gives XK_F1 + 12; "F0" and "F25" fall through to the table, which lacks them, and end
    // as 0.
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  static const std::map<std::string, unsigned long> named = {
      {"NumpadAdd", XK_KP_Add},       {"NumpadSubtract", XK_KP_Subtract}, {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide}, {"NumpadDecimal", XK_KP_Decimal},   {"NumpadEnter", XK_KP_Enter},
      {"Space", XK_space},            {"Enter", XK_Return},               {"Tab", XK_Tab},
      {"Escape", XK_Escape},          {"Backspace", XK_BackSpace},        {"Delete", XK_Delete},
      {"Insert", XK_Insert},          {"Home", XK_Home},                  {"End", XK_End},
      {"PageUp", XK_Prior},           {"PageDown", XK_Next},              {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},         {"ArrowLeft", XK_Left},             {"ArrowRight", XK_Right},
      {"PrintScreen", XK_Print},      {"ScrollLock", XK_Scroll_Lock},     {"Pause", XK_Pause},
      {"Minus", XK_minus},            {"Equal", XK_equal},                {"Comma", XK_comma},
      {"Period", XK_period},          {"Slash", XK_slash},                {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},    {"Quote", XK_apostrophe},           {"Backquote", XK_grave},
      {"BracketLeft", XK_bracketleft}, {"BracketRight", XK_bracketright},
  };
  auto it = named.find(code);
  return it == named.end() ? 0 : it->second;
}

X11Hotkeys::X11Hotkeys() {
  Display* dpy = x_display();
  if (!dpy) return;
  // Held keys then repeat as presses only, without the release/press pairs in between.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  gdk_window_add_filter(gdk_get_default_root_window(), on_x_event, this);
  installed_ = true;
}

X11Hotkeys::~X11Hotkeys() {
  // GDK finds a filter by its function and data together, so both must equal those given at
  // installation. Left in place, it would be called with a dead pointer.
  if (installed_) gdk_window_remove_filter(gdk_get_default_root_window(), on_x_event, this);
}

std::string X11Hotkeys::grab(const Shortcut& shortcut) {
  Display* dpy = x_display();
  if (!dpy || !installed_) return "global shortcuts need an X11 display";
  unsigned long sym = keysym_of_code(shortcut.code);
  KeyCode keycode = sym ? XKeysymToKeycode(dpy, sym) : 0;
  if (!keycode) return "no key on this keyboard for " + shortcut.text();
  unsigned mask = mask_of(shortcut.mods);
  Window root = DefaultRootWindow(dpy);
  GdkDisplay* gd = gdk_display_get_default();

  // XGrabKey reports a refusal later, as an X error that would by default end the program. The
  // trap catches it, and popping the trap waits for the server's answer.
  gdk_x11_display_error_trap_push(gd);
  for (unsigned lock : lock_variants(dpy)) XGrabKey(dpy, keycode, mask | lock, root, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(gd);
  if (error != 0) {
    // Give back whatever part of the grab succeeded.
    gdk_x11_display_error_trap_push(gd);
    for (unsigned lock : lock_variants(dpy)) XUngrabKey(dpy, keycode, mask | lock, root);
    gdk_x11_display_error_trap_pop_ignored(gd);
    if (error == BadAccess) return "hotkey already in use by another program: " + shortcut.text();
    return "hotkey " + shortcut.text() + " could not be grabbed (X error " + std::to_string(error) + ")";
  }
  // The keycode and mask are kept as grabbed, so that ungrab and the filter needn't translate the
  // shortcut again.
  grabs_[shortcut] = Grab{keycode, mask};
  return {};
}

void X11Hotkeys::ungrab(const Shortcut& shortcut) {
  auto it = grabs_.find(shortcut);
  if (it == grabs_.end()) return;
  Display* dpy = x_display();
  if (dpy) {
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned lock : lock_variants(dpy))
      XUngrabKey(dpy, it->second.keycode, it->second.mask | lock, DefaultRootWindow(dpy));
    gdk_x11_display_error_trap_pop_ignored(gd);
  }
  grabs_.erase(it);
}

bool X11Hotkeys::filter(void* raw) {
  auto* ev = static_cast<XEvent*>(raw);
  if (ev->type != KeyPress && ev->type != KeyRelease) return false;
  const XKeyEvent& key = ev->xkey;
  if (ev->type == KeyPress) {
    // With NumLock on, Ctrl+Shift arrives as 4 + 1 + 16 = 21; masked it is 5, equal to the
    // recorded mask.
    unsigned state = key.state & kModifierMasks;
    for (const auto& [shortcut, g] : grabs_) {
      if (g.keycode == key.keycode && g.mask == state) {
        if (press_notice_) press_notice_(key.time);
        Shortcut s = shortcut;  // the sink may change the grabs
        if (sink_) sink_(s, true);
        // Returns at once, since the sink may have changed the map this loop walks.
        return true;
      }
    }
    return false;
  }
  // Without detectable auto-repeat a held key sends release/press pairs with one time stamp:
  // such a release is no release.
  if (XEventsQueued(key.display, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(key.display, &next);
    if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) return true;
  }
  // The modifiers may be let go first; the key's release ends the press either way.
  std::vector<Shortcut> released;
  for (const auto& [shortcut, g] : grabs_)
    if (g.keycode == key.keycode) released.push_back(shortcut);
  for (const auto& s : released)
    if (sink_) sink_(s, false);
  return !released.empty();
}

}  // namespace vq::os
