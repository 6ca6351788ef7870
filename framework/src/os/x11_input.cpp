#include "os/x11_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace vq::os {

struct X11KeyInjector::Impl {
  Display* display = nullptr;
  std::mutex mu;
  Window last_foreign = 0;
  Atom active_atom = None;
  std::atomic<bool> published{false};  // the root carries _NET_ACTIVE_WINDOW; read without the lock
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

bool belongs_to_us(Display* d, Window top) {
  // GTK stores the process id on its top-levels; a client without it is not ours either.
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) return false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool ours = false;
  if (XGetWindowProperty(d, top, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32)
    ours = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
  if (data) XFree(data);
  return ours;
}

// The window a window manager knows as the client (the one carrying WM_STATE) holding `w`;
// without a window manager, the top-level itself.
Window client_of(Display* d, Window w) {
  Atom wm_state = XInternAtom(d, "WM_STATE", True);
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  for (Window cur = w; cur && wm_state != None;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool has = XGetWindowProperty(d, cur, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                                  &data) == Success &&
               type != None;
    if (data) XFree(data);
    if (has) return cur;
    if (!XQueryTree(d, cur, &root, &parent, &kids, &n)) break;
    if (kids) XFree(kids);
    if (parent == root) break;
    cur = parent;
  }
  return toplevel_of(d, w);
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
  XSetInputFocus(d, target, RevertToParent, CurrentTime);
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
    if (i == 10) XSetInputFocus(d, target, RevertToParent, CurrentTime);  // a manager may have moved it back
  }
  return false;
}

}  // namespace

X11KeyInjector::X11KeyInjector() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  XSetErrorHandler(ignore_x_errors);
  Display* d = impl_->display;
  if (!d) return;
  impl_->active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  impl_->published = XGetWindowProperty(d, DefaultRootWindow(d), impl_->active_atom, 0, 1, False, AnyPropertyType,
                                         &type, &format, &count, &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  XFlush(d);
}

int X11KeyInjector::connection() const { return impl_->display ? ConnectionNumber(impl_->display) : -1; }

bool X11KeyInjector::follows_active_window() const { return impl_->published; }

void X11KeyInjector::read_events() {
  for (;;) {
    bool changed = false;
    {
      // A paste in progress owns the connection; its events wait for the next read.
      std::unique_lock lk(impl_->mu, std::try_to_lock);
      if (!lk.owns_lock() || !impl_->display) return;
      Display* d = impl_->display;
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != PropertyNotify || e.xproperty.atom != impl_->active_atom) continue;
        impl_->published = e.xproperty.state == PropertyNewValue;
        changed = true;
      }
    }
    if (!changed) return;
    // The sample's own round trips may queue a newer change without waking the main loop.
    sample_focus();
  }
}

X11KeyInjector::~X11KeyInjector() {
  if (impl_->display) XCloseDisplay(impl_->display);
  delete impl_;
}

void X11KeyInjector::sample_focus() {
  // A paste in progress holds the lock while it waits for the focus; the main loop skips a sample.
  std::unique_lock lk(impl_->mu, std::try_to_lock);
  if (!lk.owns_lock()) return;
  Display* d = impl_->display;
  if (!d) return;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return;
  Window top = toplevel_of(d, focus);
  if (!top || belongs_to_us(d, top)) return;
  // A window manager parks the focus on a hidden window of its own when no client has it; that,
  // and a menu or tooltip, is no place to paste into.
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, top, &a) || a.override_redirect) return;
  impl_->last_foreign = focus;
}

std::string X11KeyInjector::send_ctrl_v() {
  std::lock_guard lk(impl_->mu);
  Display* d = impl_->display;
  if (!d) return "no X display";
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return "XTest extension unavailable";
  // Keys sent without the target holding the focus land wherever the focus happens to be.
  const Window target = impl_->last_foreign;
  if (!target) return "no window to paste into was seen";
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, target, &a)) return "the window to paste into is gone";
  if (a.map_state != IsViewable) return "the window to paste into is not shown";
  raise_and_focus(d, target);
  if (!wait_for_focus(d, target)) return "the window to paste into did not take the focus";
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

}  // namespace vq::os
