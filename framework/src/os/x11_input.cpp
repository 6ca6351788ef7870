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

}  // namespace

X11KeyInjector::X11KeyInjector() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  XSetErrorHandler(ignore_x_errors);
}

X11KeyInjector::~X11KeyInjector() {
  if (impl_->display) XCloseDisplay(impl_->display);
  delete impl_;
}

void X11KeyInjector::sample_focus() {
  std::lock_guard lk(impl_->mu);
  Display* d = impl_->display;
  if (!d) return;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(d)) return;
  Window top = toplevel_of(d, focus);
  if (top && !belongs_to_us(d, top)) impl_->last_foreign = focus;
}

std::string X11KeyInjector::send_ctrl_v() {
  std::lock_guard lk(impl_->mu);
  Display* d = impl_->display;
  if (!d) return "no X display";
  int ev, err, major, minor;
  if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) return "XTest extension unavailable";
  if (impl_->last_foreign) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, impl_->last_foreign, &a) && a.map_state == IsViewable)
      XSetInputFocus(d, impl_->last_foreign, RevertToParent, CurrentTime);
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

}  // namespace vq::os
