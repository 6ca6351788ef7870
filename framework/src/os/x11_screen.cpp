#include "vq/framework/os/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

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

}  // namespace

ScreenRead::~ScreenRead() {
  if (image_) XDestroyImage(static_cast<XImage*>(image_));  // client memory only: any thread
}

ScreenRead read_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error) {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) {
    error = "screen capture needs an X11 display";
    return {};
  }
  Display* d = GDK_DISPLAY_XDISPLAY(gd);
  gdk_x11_display_error_trap_push(gd);
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, width, height, AllPlanes, ZPixmap);
  const int x_error = gdk_x11_display_error_trap_pop(gd);
  if (!img) error = x_error ? "XGetImage failed (X error " + std::to_string(x_error) + ")" : "XGetImage failed";
  return ScreenRead(img);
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
