#pragma once
// The capture's steps the plain way each library offers, shared by the bare floors: one GetImage
// of the screen turned into RGBA rows, and libpng's own writer at the program's settings (8-bit
// RGBA, the Sub filter, zlib level 1), into memory. Each leaves the process with a message when
// its library fails: a floor that cannot do its work has nothing to measure.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<unsigned char> plain_grab(Display* display, unsigned width, unsigned height) {
  XImage* img = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "capture floor: GetImage failed\n");
    std::exit(1);
  }
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
  // A 32-bit image (what a 24-bit screen gives) is read where it lies, anything else pixel by pixel.
  const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      const unsigned long p =
          direct ? reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line)[x]
                 : XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      unsigned char* o = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      o[0] = static_cast<unsigned char>(p >> 16);
      o[1] = static_cast<unsigned char>(p >> 8);
      o[2] = static_cast<unsigned char>(p);
      o[3] = 255;
    }
  XDestroyImage(img);
  return rgba;
}

namespace plain_png {
inline void append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
inline void no_flush(png_structp) {}
}  // namespace plain_png

inline std::string plain_png_of(const std::vector<unsigned char>& rgba, unsigned width, unsigned height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "capture floor: libpng failed\n");
    std::exit(1);
  }
  png_set_write_fn(png, &out, plain_png::append, plain_png::no_flush);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}
