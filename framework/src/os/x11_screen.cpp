#include "vq/framework/os/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>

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

}  // namespace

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

RgbaImage to_rgba(const ScreenRead& read) {
  RgbaImage out;
  const auto* img = static_cast<const XImage*>(read.image());
  if (!img || img->width <= 0 || img->height <= 0) return out;
  const auto width = static_cast<uint32_t>(img->width), height = static_cast<uint32_t>(img->height);
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height * 4);
  const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                    img->blue_mask == 0xff && img->byte_order == LSBFirst;
  for (uint32_t row = 0; row < height; ++row) {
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
  return out;
}

}  // namespace vq::os
