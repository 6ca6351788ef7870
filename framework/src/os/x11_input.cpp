#include "os/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "os/paste_target.h"
#include "os/x11_window_rules.h"

namespace vq::os {

// The X server's window id, not the framework's window of the same name.
using Window = ::Window;

struct X11KeyInjector::Impl {
  Display* display = nullptr;  // the watching connection: main thread only
  int xi_opcode = 0;
  std::mutex paste;            // one paste at a time
  std::mutex mu;               // what both threads read: the record and the window pasted into
  PasteTargetRecord record;
  // The window inside a client that held the keyboard at the doctor's last key there (a
  // program may keep it on a window of its own inside its top-level); the paste gives it back.
  Window typed_client = 0, typed_focus = 0;
  Window pasted_into = 0;      // the last window the keys went to, the focus given to it
  // Without a window manager the keys followed the pointer before the paste: they do again after.
  bool pointer_root_before_paste = false;
  Atom active_atom = None;
  void on_input(int type, const XIRawEvent& raw);
  void on_active_window();
  void hand_keyboard_on(Window top, bool ours);
};

namespace {

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// The top-level (a child of the root) that holds `w`.
Window toplevel_of(Display* d, Window w) {
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  for (int depth = 0; w && depth < 64; ++depth) {
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
  return 0;
}

bool has_property(Display* d, Window w, Atom a) {
  if (a == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool has = XGetWindowProperty(d, w, a, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                 Success &&
             type != None;
  if (data) XFree(data);
  return has;
}

// The X server's windows for the pure rules of os/x11_window_rules.h.
class ServerTree : public WindowTree {
 public:
  explicit ServerTree(Display* d) : d_(d), wm_state_(XInternAtom(d, "WM_STATE", True)) {}
  bool override_redirect(XWindowId w) const override {
    XWindowAttributes a;
    return XGetWindowAttributes(d_, static_cast<Window>(w), &a) && a.override_redirect;
  }
  bool managed_client(XWindowId w) const override { return has_property(d_, static_cast<Window>(w), wm_state_); }
  std::vector<XWindowId> children(XWindowId w) const override {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    std::vector<XWindowId> out;
    if (!XQueryTree(d_, static_cast<Window>(w), &root, &parent, &kids, &n)) return out;
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
    return out;
  }

 private:
  Display* d_;
  Atom wm_state_;
};

// The window a window manager knows as the client (the one carrying WM_STATE) at or inside the
// top-level `top` (its frame under a window manager); without one, the top-level itself.
Window client_below(Display* d, Window top) {
  if (Window client = static_cast<Window>(client_inside(ServerTree(d), top))) return client;
  return top;
}

// The window a window manager knows as the client holding `w`; without one, its top-level.
Window client_of(Display* d, Window w) {
  Atom wm_state = XInternAtom(d, "WM_STATE", True);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  for (Window cur = w; cur && wm_state != None;) {
    if (has_property(d, cur, wm_state)) return cur;
    if (!XQueryTree(d, cur, &root, &parent, &kids, &n)) break;
    if (kids) XFree(kids);
    if (parent == root) break;
    cur = parent;
  }
  return toplevel_of(d, w);
}

bool belongs_to_us(Display* d, Window top) {
  // GTK stores the process id on its top-levels (the client, inside a window manager's frame); a
  // client without it is not ours either.
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None || !top) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ours = false;
  if (XGetWindowProperty(d, client_below(d, top), pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32)
    ours = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
  if (data) XFree(data);
  return ours;
}

// An EWMH window manager announces itself on the root.
bool window_manager_runs(Display* d) {
  return has_property(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
}

// The top-level under the pointer, 0 over the bare root; `modifiers` gets the keyboard's, `at`
// the pointer's place on the root.
Window toplevel_under_pointer(Display* d, unsigned* modifiers = nullptr, std::pair<int, int>* at = nullptr) {
  Window root = 0, child = 0;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return 0;
  if (modifiers) *modifiers = mask;
  if (at) *at = {rx, ry};
  return child;
}

// A desktop's panel or background (a taskbar clicked to switch windows) is no place to work in.
bool panel_or_desktop(Display* d, Window client) {
  Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", True);
  if (type_atom == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, client, type_atom, 0, 8, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    const Atom desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == dock || atoms[i] == desktop;
  }
  if (data) XFree(data);
  return found;
}

// The windows shown or hidden since the input being read. The server sends the events of what it
// did before it answers a request, so a window mapped or unmapped between the input and the
// queries made for it is in the queue by then: the pointer and the focus may then answer for a
// window that did not have the input (read late on a busy machine, the click on a window's ×
// lands on the window that was below it). A window destroyed while shown is unmapped first, so
// its unmap is among them. Looks without taking any event.
Bool notes_window_change(Display*, XEvent* e, XPointer found) {
  if (e->type == MapNotify || e->type == UnmapNotify)
    reinterpret_cast<std::vector<Window>*>(found)->push_back(e->type == MapNotify ? e->xmap.window : e->xunmap.window);
  return False;
}
std::vector<WindowChange> windows_changed_since_input(Display* d) {
  std::vector<Window> windows;
  XEvent none;
  XCheckIfEvent(d, &none, notes_window_change, reinterpret_cast<XPointer>(&windows));
  std::vector<WindowChange> changes;
  const ServerTree tree(d);
  for (Window w : windows) {
    WindowChange c;
    c.window = w;
    XWindowAttributes a;
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(d, w, &a) && XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child)) {
      c.readable = true;
      // Only a top-level is a menu or a tooltip; a window inside another is a program's own.
      c.popup = a.override_redirect && toplevel_of(d, w) == w && !work_window(tree, w);
      c.x = x - a.border_width;
      c.y = y - a.border_width;
      c.width = a.width + 2 * a.border_width;
      c.height = a.height + 2 * a.border_width;
    }
    changes.push_back(c);
  }
  return changes;
}

// The focus as a window, or 0 when the keys follow the pointer (PointerRoot, the root) or go
// nowhere.
Window explicit_focus(Display* d) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return 0;
  return focus;
}

// Asks a window manager to activate the target (it may refuse a bare focus change) and, with or
// without one, raises it and gives it the focus.
void raise_and_focus(Display* d, Window target) {
  Window root = DefaultRootWindow(d);
  Window client = client_of(d, target);
  Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = client;
  e.xclient.message_type = active;
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager-like tool: honoured without focus-stealing rules
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  if (Window top = toplevel_of(d, target)) XRaiseWindow(d, top);
  XSetInputFocus(d, target, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
}

// The focus must end up inside the target's top-level; a window manager answers the request
// asynchronously, so give it a moment.
bool wait_for_focus(Display* d, Window target) {
  const Window top = toplevel_of(d, target);
  for (int i = 0; i < 25; ++i) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus == target || (top && focus != None && focus != PointerRoot && toplevel_of(d, focus) == top)) return true;
    usleep(20 * 1000);
    if (i == 10) XSetInputFocus(d, target, RevertToPointerRoot, CurrentTime);  // a manager may have moved it back
  }
  return false;
}

}  // namespace

X11KeyInjector::X11KeyInjector() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  XSetErrorHandler(ignore_x_errors);
  Display* d = impl_->display;
  if (!d) return;
  int event = 0, error = 0, major = 2, minor = 2;
  // As a 2.2 client the raw events come also while another program grabs the keyboard.
  if (!XQueryExtension(d, "XInputExtension", &impl_->xi_opcode, &event, &error) ||
      XIQueryVersion(d, &major, &minor) != Success) {
    XCloseDisplay(d);
    impl_->display = nullptr;
    return;
  }
  // Presses only, of the master devices (with every device each would come twice); no motion,
  // so nothing arrives while the doctor does not touch the keyboard or a button.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawButtonPress);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  // A window manager publishes the window it gave the keyboard; it changes only when the focus
  // does.
  impl_->active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  // Every top-level mapped, unmapped or destroyed: an input read after such a change may not be
  // placeable (windows_changed_since_input).
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask | SubstructureNotifyMask);
  XFlush(d);
}

X11KeyInjector::~X11KeyInjector() {
  if (impl_->display) XCloseDisplay(impl_->display);
  delete impl_;
}

int X11KeyInjector::connection() const { return impl_->display ? ConnectionNumber(impl_->display) : -1; }

void X11KeyInjector::read_events() {
  Display* d = impl_->display;
  if (!d) return;
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == PropertyNotify && e.xproperty.atom == impl_->active_atom) {
      impl_->on_active_window();
      continue;
    }
    if (e.type == DestroyNotify) {
      // Told of the windows watched for it (the inputs' own); the root's report of every
      // top-level's end, the same window's twice without a window manager, would only crowd the
      // record's short history.
      if (e.xdestroywindow.event == e.xdestroywindow.window) {
        std::lock_guard lk(impl_->mu);
        impl_->record.gone(e.xdestroywindow.window);
      }
      continue;
    }
    if (e.type != GenericEvent || e.xcookie.extension != impl_->xi_opcode || !XGetEventData(d, &e.xcookie)) continue;
    if (e.xcookie.evtype == XI_RawKeyPress || e.xcookie.evtype == XI_RawButtonPress)
      impl_->on_input(e.xcookie.evtype, *static_cast<XIRawEvent*>(e.xcookie.data));
    XFreeEventData(d, &e.xcookie);
  }
}

unsigned long X11KeyInjector::target() const {
  std::lock_guard lk(impl_->mu);
  return static_cast<unsigned long>(impl_->record.target());
}

void X11KeyInjector::own_shortcut(unsigned long time) {
  std::lock_guard lk(impl_->mu);
  impl_->record.own_shortcut(time);
}

void X11KeyInjector::Impl::on_active_window() {
  Display* d = display;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window active = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), active_atom, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32)
    active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  const bool ours = active && belongs_to_us(d, toplevel_of(d, active));
  std::lock_guard lk(mu);
  record.focused(active, ours);
}

// Where the input went, asked as it is read: a moment after it was made, well before the doctor
// can turn to another window. What cannot be told is told as such: the record then holds no
// target rather than the window worked in before.
void X11KeyInjector::Impl::on_input(int type, const XIRawEvent& raw) {
  Display* d = display;
  SeenInput in;
  in.time = raw.time;
  Window top = 0, target = 0, focus = 0;
  std::pair<int, int> pointer{-1, -1};
  if (type == XI_RawKeyPress) {
    KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw.detail), 0, 0);
    if (IsModifierKey(sym)) return;  // Ctrl, Shift, … alone, Right Ctrl's push-to-talk among them
    unsigned modifiers = 0;
    Window under = toplevel_under_pointer(d, &modifiers, &pointer);
    // With Alt or Super held a key is the desktop's (Alt+Tab to another window, Alt+F4), not
    // work in the window that holds the keyboard.
    if (modifiers & (Mod1Mask | Mod4Mask)) return;
    in.kind = SeenInput::Kind::Key;
    if ((focus = explicit_focus(d))) {
      top = toplevel_of(d, focus);
      target = client_of(d, focus);
    } else {
      // The keys follow the pointer (the server's default without a window manager).
      top = under;
    }
  } else {
    if (raw.detail < 1 || raw.detail > 3) return;  // the wheel and the extra buttons give no focus
    in.kind = SeenInput::Kind::Click;
    top = toplevel_under_pointer(d, nullptr, &pointer);
  }
  if (!input_still_placeable(windows_changed_since_input(d), pointer.first, pointer.second)) {
    std::lock_guard lk(mu);
    record.unplaced(in.kind, in.time);
    return;
  }
  if (!top) return;
  // A menu, a tooltip or a window manager's own window is no place to paste into; a manager's
  // frame is the client it holds, whether the manager draws it override-redirect or not.
  const Window work = static_cast<Window>(work_window(ServerTree(d), top));
  if (!work || panel_or_desktop(d, work)) return;
  if (!target) target = work;
  if (focus) {
    std::lock_guard lk(mu);
    typed_client = target;
    typed_focus = focus;
  }
  in.window = target;
  in.ours = belongs_to_us(d, top);
  // Its end is told: a window made later under the same handle is another one.
  if (!in.ours) XSelectInput(d, target, StructureNotifyMask);
  {
    std::lock_guard lk(mu);
    record.seen(in);
  }
  if (in.kind == SeenInput::Kind::Click && !window_manager_runs(d)) hand_keyboard_on(top, in.ours);
}

// Without a window manager nothing gives a window the focus at a click. A click in one of our
// windows takes the keyboard from the window that holds it (the focus a paste gave the other
// program would keep it there); while the keys follow the pointer they come anyway, and a focus
// change in the middle of a press would end a drag begun with it. A click elsewhere, while the
// focus is one we set, gives the keys back to the pointer.
void X11KeyInjector::Impl::hand_keyboard_on(Window top, bool ours) {
  Display* d = display;
  const Window focus = explicit_focus(d);
  const Window focus_top = focus ? toplevel_of(d, focus) : 0;
  if (!focus_top || focus_top == top) return;
  if (ours) {
    XSetInputFocus(d, top, RevertToPointerRoot, CurrentTime);
  } else {
    Window pasted = 0;
    {
      std::lock_guard lk(mu);
      pasted = pasted_into;
    }
    if (belongs_to_us(d, focus_top) || (pasted && toplevel_of(d, pasted) == focus_top))
      XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  }
  XFlush(d);
}

namespace {
// The target's WM_CLASS as "instance/class" when it names a terminal, else empty.
std::string terminal_of(Display* d, Window target) {
  XClassHint hint{};
  if (!XGetClassHint(d, client_of(d, target), &hint)) return {};
  std::string instance = hint.res_name ? hint.res_name : "", klass = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return terminal_class(instance, klass) ? instance + "/" + klass : std::string{};
}
}  // namespace

std::string X11KeyInjector::send_ctrl_v() {
  std::lock_guard paste(impl_->paste);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return "no X display";
  struct Close {
    Display* d;
    ~Close() { XCloseDisplay(d); }
  } close{d};
  {
    // However the paste ends, the keyboard goes back as it is now (give_keyboard_back).
    const bool follows_pointer = !window_manager_runs(d) && !explicit_focus(d);
    std::lock_guard lk(impl_->mu);
    impl_->pointer_root_before_paste = follows_pointer;
  }
  Window target = 0;
  {
    std::lock_guard lk(impl_->mu);
    target = static_cast<Window>(impl_->record.target());
    if (target && target == impl_->typed_client) target = impl_->typed_focus;
  }
  // Keys sent to a window the doctor never worked in land where the report does not belong.
  if (!target) return "no window of another program has had the doctor's input";
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return "XTest extension unavailable";
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, target, &a)) return "the window to paste into is gone";
  if (a.map_state != IsViewable) return "the window to paste into is not shown";
  // Ctrl+V there would arrive as one control character, and the transfer be taken for done.
  if (std::string terminal = terminal_of(d, target); !terminal.empty())
    return std::string(kPasteByHandOnly) + "a terminal (" + terminal + ")";
  raise_and_focus(d, target);
  if (!wait_for_focus(d, target)) return "the window to paste into did not take the focus";
  {
    std::lock_guard lk(impl_->mu);
    impl_->pasted_into = target;
  }
  KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
  KeyCode v = XKeysymToKeycode(d, XK_v);
  if (!ctrl || !v) return "no key code for Ctrl or V";
  int sent = 0;
  sent += XTestFakeKeyEvent(d, ctrl, True, CurrentTime) ? 1 : 0;
  if (sent == 1) sent += XTestFakeKeyEvent(d, v, True, CurrentTime) ? 1 : 0;
  if (sent == 2) sent += XTestFakeKeyEvent(d, v, False, CurrentTime) ? 1 : 0;
  bool ctrl_up = XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
  if (!ctrl_up) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);  // never leave Ctrl held
  sent += ctrl_up ? 1 : 0;
  XSync(d, False);
  if (sent != 4) return std::to_string(sent) + " of 4 key events were delivered";
  return {};
}

void X11KeyInjector::give_keyboard_back() {
  Display* d = impl_->display;
  if (!d) return;
  bool to_pointer = false;
  {
    std::lock_guard lk(impl_->mu);
    to_pointer = std::exchange(impl_->pointer_root_before_paste, false);
  }
  // The paste and the main window's return set the focus; the keys followed the pointer before.
  if (!to_pointer) return;
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(d);
}

}  // namespace vq::os
