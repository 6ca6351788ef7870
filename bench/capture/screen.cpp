// The X side of the capture benchmark, a process of its own beside the program:
//   bench_capture_screen paint ct  the root window shows a CT-like viewer screen: four axial slices
//                                 filling their tiles (body, lungs, spine and organs with noise,
//                                 in dark noisy air, as a CT image has), with a viewer's
//                                 coloured annotations (a yellow measurement, a red region,
//                                 green corner text, a cyan cross): some 2.5 MB of Base64
//   bench_capture_screen paint flat  one colour
//                                 Both as a wallpaper setter does, so a compositor draws it too.
//   bench_capture_screen floor W H  one bare GetImage of W x H of the root into a new buffer, timed;
//                                 prints `floor_ms X`; then, as the program grabs, into a
//                                 segment shared with the server and kept (MIT-SHM: the
//                                 second of two reads timed), `shm_grab_ms X` (-1 without it)
// Needs an X display (DISPLAY).
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

struct Rgb {
  uint8_t r, g, b;
};

void put(std::vector<uint32_t>& px, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  px[static_cast<size_t>(y) * kWidth + x] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

// One axial slice in the tile at (ox, oy) of w x h: grey levels with noise, nothing coloured.
void slice(std::vector<uint32_t>& px, int ox, int oy, int w, int h, std::mt19937& rng) {
  std::normal_distribution<double> noise(0, 30);
  const double cx = ox + w / 2.0, cy = oy + h / 2.0, rx = w * 0.48, ry = h * 0.47;
  for (int y = oy; y < oy + h; ++y) {
    for (int x = ox; x < ox + w; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double body = dx * dx + dy * dy;
      double v = 0;
      if (body < 1) {
        v = 110;  // soft tissue
        const double lx = (x - (cx - rx * 0.45)) / (rx * 0.32), rxl = (x - (cx + rx * 0.45)) / (rx * 0.32);
        const double ly = (y - (cy - ry * 0.1)) / (ry * 0.6);
        if (lx * lx + ly * ly < 1 || rxl * rxl + ly * ly < 1) v = 25;  // lungs
        const double sx = (x - cx) / (rx * 0.09), sy = (y - (cy + ry * 0.62)) / (ry * 0.12);
        if (sx * sx + sy * sy < 1) v = 225;  // vertebra
        const double hx = (x - (cx + rx * 0.05)) / (rx * 0.2), hy = (y - (cy + ry * 0.05)) / (ry * 0.25);
        if (hx * hx + hy * hy < 1) v = 140;  // heart
        v += noise(rng);
      } else {
        v = 6 + noise(rng) * 0.25;  // the air about the body: dark, not flat, as a scan's is
      }
      const auto g = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
      put(px, x, y, {g, g, g});
    }
  }
}

// What a viewer draws over the slices in colour.
void annotations(std::vector<uint32_t>& px, int ox, int oy, int w, int h) {
  const Rgb yellow{255, 220, 0}, red{230, 40, 40}, green{60, 220, 90}, cyan{0, 210, 230};
  // A measurement line with its end ticks.
  for (int t = 0; t <= 160; ++t) {
    put(px, ox + w / 3 + t, oy + h / 3 + t / 3, yellow);
    put(px, ox + w / 3 + t, oy + h / 3 + t / 3 + 1, yellow);
  }
  // A region of interest.
  for (int a = 0; a < 720; ++a) {
    const double r = a * M_PI / 360;
    put(px, ox + w * 2 / 3 + static_cast<int>(40 * std::cos(r)), oy + h / 2 + static_cast<int>(40 * std::sin(r)), red);
  }
  // Corner text: rows of small blocks, as glyphs are.
  for (int line = 0; line < 5; ++line)
    for (int ch = 0; ch < 18; ++ch)
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 6; ++x)
          if ((x + y + ch + line) % 3 != 0) put(px, ox + 10 + ch * 8 + x, oy + 10 + line * 13 + y, green);
  // A cross-hair.
  for (int t = -20; t <= 20; ++t) {
    put(px, ox + w / 2 + t, oy + h / 2, cyan);
    put(px, ox + w / 2, oy + h / 2 + t, cyan);
  }
}

int paint(Display* d, bool ct) {
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight, ct ? 0 : 0x3a6f9c);
  std::mt19937 rng(7);
  for (int ty = 0; ct && ty < 2; ++ty)
    for (int tx = 0; tx < 2; ++tx) {
      slice(px, tx * kWidth / 2, ty * kHeight / 2, kWidth / 2, kHeight / 2, rng);
      annotations(px, tx * kWidth / 2, ty * kHeight / 2, kWidth / 2, kHeight / 2);
    }
  const int screen = DefaultScreen(d);
  if (DefaultDepth(d, screen) != 24) {
    std::fprintf(stderr, "bench_capture_screen: needs a 24-bit screen\n");
    return 1;
  }
  Window root = RootWindow(d, screen);
  Pixmap pixmap = XCreatePixmap(d, root, kWidth, kHeight, 24);
  XImage* img = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(px.data()), kWidth,
                             kHeight, 32, 0);
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, img, 0, 0, 0, 0, kWidth, kHeight);
  img->data = nullptr;  // the vector's
  XDestroyImage(img);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  XClearWindow(d, root);
  // Where a compositor reads the wallpaper from (it draws the root itself).
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pixmap), 1);
  // The pixmap outlives this process, as xsetroot's does.
  XSetCloseDownMode(d, RetainPermanent);
  XSync(d, False);
  return 0;
}

// The second of two reads into one kept shared segment, in ms; -1 where the server has no MIT-SHM.
double shm_grab(Display* d, unsigned width, unsigned height) {
  if (!XShmQueryExtension(d)) return -1;
  const int screen = DefaultScreen(d);
  XShmSegmentInfo info{};
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &info, width,
                                height);
  if (!img) return -1;
  info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * img->height, IPC_CREAT | 0600);
  double ms = -1;
  if (info.shmid >= 0) {
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    if (info.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &info)) {
      XSync(d, False);
      shmctl(info.shmid, IPC_RMID, nullptr);  // gone once both sides let go
      bool ok = XShmGetImage(d, DefaultRootWindow(d), img, 0, 0, AllPlanes);
      const auto t0 = std::chrono::steady_clock::now();
      ok = ok && XShmGetImage(d, DefaultRootWindow(d), img, 0, 0, AllPlanes);
      const auto t1 = std::chrono::steady_clock::now();
      if (ok) ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
      XShmDetach(d, &info);
      XSync(d, False);
      shmdt(info.shmaddr);
    } else {
      shmctl(info.shmid, IPC_RMID, nullptr);
    }
  }
  img->data = nullptr;
  XDestroyImage(img);
  return ms;
}

int floor(Display* d, unsigned width, unsigned height) {
  const auto t0 = std::chrono::steady_clock::now();
  XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, width, height, AllPlanes, ZPixmap);
  const auto t1 = std::chrono::steady_clock::now();
  if (!img) {
    std::fprintf(stderr, "bench_capture_screen: GetImage failed\n");
    return 1;
  }
  XDestroyImage(img);
  std::printf("floor_ms %.2f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  std::printf("shm_grab_ms %.2f\n", shm_grab(d, width, height));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "bench_capture_screen: cannot open the X display\n");
    return 2;
  }
  int rc = 2;
  if (argc == 3 && std::strcmp(argv[1], "paint") == 0) rc = paint(d, std::strcmp(argv[2], "ct") == 0);
  else if (argc == 4 && std::strcmp(argv[1], "floor") == 0)
    rc = floor(d, static_cast<unsigned>(std::atoi(argv[2])), static_cast<unsigned>(std::atoi(argv[3])));
  else
    std::fprintf(stderr, "usage: bench_capture_screen paint ct|flat | floor W H\n");
  XCloseDisplay(d);
  return rc;
}
