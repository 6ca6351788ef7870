#include "vq/framework/os/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::os {
namespace {

int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

int bits_of(unsigned long mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += mask & 1;
  return n;
}

uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  unsigned long v = (pixel & mask) >> shift_of(mask);
  int bits = bits_of(mask);
  return bits >= 8 ? static_cast<uint8_t>(v >> (bits - 8)) : static_cast<uint8_t>(v * 255 / ((1ul << bits) - 1));
}

// The grab goes through a memory segment shared with the X server, kept between captures (grown
// when a larger rectangle is asked): the server writes the pixels straight into it, where a plain
// GetImage sends them over the socket into a fresh buffer of several megabytes each time (on a
// loaded machine the page faults of that buffer alone cost tens of milliseconds). A server
// without the extension, or a remote one, gets the plain request.
struct SharedSegment {
  Display* display = nullptr;
  XShmSegmentInfo info{};
  size_t capacity = 0;
  bool unavailable = false;
};
SharedSegment g_segment;  // the main thread's, as the display connection is
// Taken from the read until its conversion is done (on a worker); a capture that finds it taken
// reads with the plain request.
std::atomic<bool> g_segment_busy{false};

void drop_segment() {
  if (g_segment.capacity) {
    XShmDetach(g_segment.display, &g_segment.info);
    shmdt(g_segment.info.shmaddr);
  }
  g_segment.capacity = 0;
}

// A segment of at least `bytes` attached on both sides, or false.
bool ensure_segment(GdkDisplay* gd, Display* d, size_t bytes) {
  if (g_segment.display == d && g_segment.capacity >= bytes) return true;
  if (g_segment.display == d) drop_segment();
  g_segment.display = d;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  g_segment.info.shmid = id;
  g_segment.info.shmaddr = static_cast<char*>(at);
  g_segment.info.readOnly = False;
  gdk_x11_display_error_trap_push(gd);
  const Bool attached = XShmAttach(d, &g_segment.info);
  XSync(d, False);
  const bool failed = gdk_x11_display_error_trap_pop(gd) != 0 || !attached;
  // Marked for removal at once: it goes when both sides have let go, whatever ends the program.
  shmctl(id, IPC_RMID, nullptr);
  if (failed) {
    shmdt(at);
    return false;
  }
  g_segment.capacity = bytes;
  return true;
}

// The rectangle through the shared segment; null when it cannot be used now (the caller then
// reads the plain way). An X error is trapped, as for the plain read.
XImage* read_shared(GdkDisplay* gd, Display* d, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  if (g_segment.unavailable) return nullptr;
  if (!XShmQueryExtension(d)) {
    g_segment.unavailable = true;
    return nullptr;
  }
  if (g_segment_busy.exchange(true)) return nullptr;
  const int screen = DefaultScreen(d);
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), static_cast<unsigned>(DefaultDepth(d, screen)), ZPixmap,
                                nullptr, &g_segment.info, width, height);
  bool ok = img != nullptr;
  if (ok && !ensure_segment(gd, d, static_cast<size_t>(img->bytes_per_line) * img->height)) {
    // Shared memory that cannot be had once (a remote server, no segments left) is not tried again.
    g_segment.unavailable = true;
    ok = false;
  }
  if (ok) {
    img->data = g_segment.info.shmaddr;
    gdk_x11_display_error_trap_push(gd);
    ok = XShmGetImage(d, DefaultRootWindow(d), img, x, y, AllPlanes) != 0;
    ok = gdk_x11_display_error_trap_pop(gd) == 0 && ok;
  }
  if (!ok) {
    if (img) {
      img->data = nullptr;
      img->obdata = nullptr;
      XFree(img);
    }
    g_segment_busy = false;
    return nullptr;
  }
  return img;
}

// The watch's own connection, opened on the first capture under a compositor and kept.
struct DamageConnection {
  std::mutex mu;  // held by the one watch under way
  Display* display = nullptr;
  std::string name;
  int event_base = 0;
  bool unavailable = false;
  Damage damage = 0;
  std::vector<ScreenRect> drawn;
};
DamageConnection g_damage;

// The events that came so far, drawn rectangles noted.
void take_damage_events() {
  while (XPending(g_damage.display)) {
    XEvent ev;
    XNextEvent(g_damage.display, &ev);
    if (ev.type != g_damage.event_base + XDamageNotify) continue;
    const auto& e = reinterpret_cast<const XDamageNotifyEvent&>(ev);
    if (e.damage != g_damage.damage) continue;
    // Relative to the root window, whose origin is the screen's.
    g_damage.drawn.push_back({e.area.x, e.area.y, e.area.width, e.area.height});
  }
}

}  // namespace

RepaintWatch::RepaintWatch(const std::string& display) {
  if (!g_damage.mu.try_lock()) return;
  if (g_damage.display && g_damage.name != display) {
    XCloseDisplay(g_damage.display);
    g_damage.display = nullptr;
    g_damage.unavailable = false;
  }
  if (!g_damage.display && !g_damage.unavailable) {
    g_damage.name = display;
    g_damage.display = XOpenDisplay(display.c_str());
    int error_base = 0, major = 1, minor = 1;
    if (g_damage.display && (!XDamageQueryExtension(g_damage.display, &g_damage.event_base, &error_base) ||
                             !XDamageQueryVersion(g_damage.display, &major, &minor))) {
      XCloseDisplay(g_damage.display);
      g_damage.display = nullptr;
    }
    // A server that cannot be watched once is not asked again.
    g_damage.unavailable = g_damage.display == nullptr;
  }
  if (!g_damage.display) {
    g_damage.mu.unlock();
    return;
  }
  g_damage.drawn.clear();
  // Every rectangle drawn, as drawn: a compositor's repaint is told apart by what it covers.
  g_damage.damage = XDamageCreate(g_damage.display, DefaultRootWindow(g_damage.display), XDamageReportRawRectangles);
  // In place at the server before the window goes.
  XSync(g_damage.display, False);
  take_damage_events();
  g_damage.drawn.clear();
  watching_ = true;
}

RepaintWatch::~RepaintWatch() {
  if (!watching_) return;
  XDamageDestroy(g_damage.display, g_damage.damage);
  XSync(g_damage.display, False);
  take_damage_events();  // the rest, of a watch that is over
  g_damage.damage = 0;
  g_damage.drawn.clear();
  g_damage.mu.unlock();
}

bool RepaintWatch::wait_covered(const ScreenRect& area, std::chrono::steady_clock::time_point deadline) {
  if (!watching_) return false;
  for (;;) {
    take_damage_events();
    if (rectangles_cover(g_damage.drawn, area)) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{ConnectionNumber(g_damage.display), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
}

ScreenRead::~ScreenRead() {
  if (!image_) return;
  auto* img = static_cast<XImage*>(image_);
  if (shared_) {
    // The header only: its pixels are the kept segment, its extension data our record of it.
    img->data = nullptr;
    img->obdata = nullptr;
    XFree(img);
    g_segment_busy = false;
  } else {
    XDestroyImage(img);  // client memory only: any thread
  }
}

ScreenRead read_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error) {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) {
    error = "screen capture needs an X11 display";
    return {};
  }
  Display* d = GDK_DISPLAY_XDISPLAY(gd);
  if (XImage* shared = read_shared(gd, d, x, y, width, height)) return ScreenRead(shared, true);
  gdk_x11_display_error_trap_push(gd);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  const int x_error = gdk_x11_display_error_trap_pop(gd);
  if (!img) error = x_error ? "XGetImage failed (X error " + std::to_string(x_error) + ")" : "XGetImage failed";
  return ScreenRead(img, false);
}

namespace {
// The pixels of the last capture, handed back once it is encoded: the next conversion writes into
// them instead of a fresh buffer of several megabytes (whose page faults and zeroing cost tens of
// milliseconds on a loaded machine).
std::mutex g_kept_mu;
std::vector<uint8_t> g_kept_pixels;

// The usual layout of a 24-bit screen, read byte by byte; any other goes through Xlib's pixel reader.
bool usual_layout(const XImage* img) {
  return img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
         img->blue_mask == 0xff && img->byte_order == LSBFirst;
}

// Rows [first, end) of the read into `out`.
void convert_rows(const XImage* img, uint32_t first, uint32_t end, RgbaImage& out) {
  const uint32_t width = out.width;
  const bool fast = usual_layout(img);
  for (uint32_t row = first; row < end; ++row) {
    uint8_t* dst = &out.pixels[static_cast<size_t>(row) * width * 4];
    if (fast) {
      const uint8_t* src = reinterpret_cast<const uint8_t*>(img->data) + static_cast<size_t>(row) * img->bytes_per_line;
      for (uint32_t col = 0; col < width; ++col, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;  // the screen has no transparency; what X reports there is not alpha
      }
    } else {
      // XGetPixel only reads the image's own memory.
      auto* any = const_cast<XImage*>(img);
      for (uint32_t col = 0; col < width; ++col, dst += 4) {
        unsigned long p = XGetPixel(any, static_cast<int>(col), static_cast<int>(row));
        dst[0] = channel(p, img->red_mask);
        dst[1] = channel(p, img->green_mask);
        dst[2] = channel(p, img->blue_mask);
        dst[3] = 255;
      }
    }
  }
}
}  // namespace

void give_back_pixels(RgbaImage&& image) {
  std::lock_guard lk(g_kept_mu);
  if (image.pixels.capacity() > g_kept_pixels.capacity()) g_kept_pixels = std::move(image.pixels);
}

RgbaImage to_rgba(const ScreenRead& read) {
  RgbaImage out;
  const auto* img = static_cast<const XImage*>(read.image());
  if (!img || img->width <= 0 || img->height <= 0) return out;
  const auto width = static_cast<uint32_t>(img->width), height = static_cast<uint32_t>(img->height);
  out.width = width;
  out.height = height;
  {
    std::lock_guard lk(g_kept_mu);
    out.pixels = std::move(g_kept_pixels);
    g_kept_pixels = {};
  }
  // Every byte is written below: a buffer of the same size is taken as it is.
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  // Bands of rows side by side: on a loaded machine one thread's share of the cores is small. Xlib's
  // pixel reader, for any other layout, on one thread.
  const uint32_t bands =
      usual_layout(img) ? std::clamp(height / 64, 1u, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)) : 1;
  {
    std::vector<std::jthread> others;
    for (uint32_t b = 1; b < bands; ++b)
      others.emplace_back([&, b] { convert_rows(img, height * b / bands, height * (b + 1) / bands, out); });
    convert_rows(img, 0, height / bands, out);
  }
  return out;
}

}  // namespace vq::os
