/*
 * Reports raw key presses and releases from the X server, telling the caller of each only whether
 * the key went down and whether it was Right Ctrl. open() has to succeed before next() is called:
 * it connects, looks up the key code and subscribes on the root window. next() then blocks on two
 * descriptors, the X connection and an eventfd that wake() writes to, so another thread can end
 * the wait without touching the display.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vq/framework/os/raw_keys.h"

namespace vq::os {
namespace {

class X11RawKeySource final : public RawKeySource {
 public:
  ~X11RawKeySource() override {
    if (dpy_) XCloseDisplay(dpy_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  // Returns an empty string on success, else the reason; whatever a failed step leaves open is
  // released by the destructor.
  std::string open() override {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return std::string("eventfd: ") + std::strerror(errno);
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return "cannot open the X display";
    int event, error;
    if (!XQueryExtension(dpy_, "XInputExtension", &opcode_, &event, &error)) return "the X server has no XInput extension";
    // A client that announces 2.2 gets raw events on the root window even while another client
    // grabs the keyboard; as a 2.0 client it would miss the release of a key let go meanwhile.
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy_, &major, &minor) != Success) return "the X server has no XInput 2";
    if (major == 2 && minor < 2)
      std::fprintf(stderr, "[rctrl] the X server offers XInput %d.%d only: a release during another program's "
                           "keyboard grab is not seen\n", major, minor);
    right_control_ = XKeysymToKeycode(dpy_, XK_Control_R);
    if (!right_control_) return "the keyboard has no Right Ctrl key";
    // Master devices only: with every device each key would arrive twice.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
    // Returns once the server has processed the selection, so keys pressed after open() are
    // reported.
    XSync(dpy_, False);
    return {};
  }

  std::optional<RawKey> next() override {
    for (;;) {
      // Xlib may already hold events it has read off the socket, which poll would not see, so its
      // queue is drained before each wait.
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(dpy_, &ev.xcookie)) continue;
        std::optional<RawKey> key;
        if (ev.xcookie.evtype == XI_RawKeyPress || ev.xcookie.evtype == XI_RawKeyRelease) {
          auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
          key = RawKey{ev.xcookie.evtype == XI_RawKeyPress, raw->detail == right_control_};
        }
        XFreeEventData(dpy_, &ev.xcookie);
        if (key) return key;
      }
      pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // The eventfd is never read, so one wake() lasts: every later next() also returns nullopt
      // once no key is queued.
      if (n < 0 || (fds[1].revents & POLLIN)) return std::nullopt;
      if (fds[0].revents & (POLLERR | POLLHUP)) return std::nullopt;
    }
  }

  void wake() override {
    uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  }

 private:
  Display* dpy_ = nullptr;
  int wake_fd_ = -1;
  int opcode_ = 0;
  int right_control_ = 0;
};

}  // namespace

std::unique_ptr<RawKeySource> make_raw_key_source() { return std::make_unique<X11RawKeySource>(); }

}  // namespace vq::os
