// Test helper: another X client that grabs the whole keyboard, as a menu, a screen locker or a
// remote-desktop viewer does. Prints "grabbed" once the grab holds and keeps it until its
// standard input closes or it gets a signal.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "grab_keyboard: cannot open the X display\n");
    return 2;
  }
  int status = XGrabKeyboard(dpy, DefaultRootWindow(dpy), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status != GrabSuccess) {
    std::fprintf(stderr, "grab_keyboard: the grab was refused (%d)\n", status);
    return 1;
  }
  XSync(dpy, False);
  std::printf("grabbed\n");
  std::fflush(stdout);
  char buf[64];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  XUngrabKeyboard(dpy, CurrentTime);
  XCloseDisplay(dpy);
  return 0;
}
