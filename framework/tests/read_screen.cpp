// Test helper: what the screen shows, read from the root window with one GetImage and written to
// standard output as a binary PPM (P6). `xwd -root` is no substitute: where windows have a
// colormap of their own (every GTK 3 window on a display with GLX) it puts the picture together
// window by window, and one lying wholly inside another such window comes out black, however it
// is painted.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "read_screen: cannot open the X display\n");
    return 2;
  }
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  XImage* img = XGetImage(dpy, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "read_screen: GetImage of the root window failed\n");
    return 1;
  }
  // The test screens are 24-bit TrueColor; anything else is refused rather than guessed at.
  if (img->red_mask != 0xff0000 || img->green_mask != 0xff00 || img->blue_mask != 0xff) {
    std::fprintf(stderr, "read_screen: not a 24-bit TrueColor screen\n");
    return 1;
  }
  std::vector<unsigned char> row(static_cast<size_t>(attrs.width) * 3);
  std::printf("P6\n%d %d\n255\n", attrs.width, attrs.height);
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) {
      unsigned long px = XGetPixel(img, x, y);
      unsigned char* out = &row[static_cast<size_t>(x) * 3];
      out[0] = static_cast<unsigned char>(px >> 16);
      out[1] = static_cast<unsigned char>(px >> 8);
      out[2] = static_cast<unsigned char>(px);
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  XDestroyImage(img);
  XCloseDisplay(dpy);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
