/*
 * Decodes images, from a file or from bytes in memory, into tightly packed RGBA pixels, and finds
 * the program's own path. Both decoders hand their pixbuf to to_rgba, which copies it, and give
 * nothing when decoding fails.
 */
#include "vq/framework/os/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace vq::os {

namespace {

std::optional<vq::RgbaImage> to_rgba(GdkPixbuf* loaded) {
  if (!loaded) return std::nullopt;
  // Makes a new pixbuf even where there is alpha already, so the caller still owns loaded; FALSE
  // means no colour is turned transparent.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  if (!rgba) return std::nullopt;
  vq::RgbaImage img;
  img.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  img.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* src = gdk_pixbuf_read_pixels(rgba);
  img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
  // Row by row, as a pixbuf's rows may be padded: the source advances by stride, the result by
  // width * 4.
  for (uint32_t y = 0; y < img.height; ++y)
    std::memcpy(img.pixels.data() + static_cast<size_t>(y) * img.width * 4, src + static_cast<size_t>(y) * stride,
                static_cast<size_t>(img.width) * 4);
  g_object_unref(rgba);
  return img;
}

}  // namespace

std::optional<vq::RgbaImage> read_image_rgba(const std::filesystem::path& file) {
  GError* err = nullptr;
  // Failure shows as a null pixbuf, which to_rgba turns into nothing; the error's text is dropped.
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &err);
  if (err) g_error_free(err);
  auto img = to_rgba(loaded);
  if (loaded) g_object_unref(loaded);
  return img;
}

std::optional<vq::RgbaImage> decode_image_rgba(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &err);
  if (err) g_clear_error(&err);
  // Closing is needed either way; only a closed loader that took everything has a picture.
  ok = gdk_pixbuf_loader_close(loader, &err) && ok;
  if (err) g_clear_error(&err);
  // The loader owns this pixbuf, so its pixels are copied before the loader is released.
  std::optional<vq::RgbaImage> img = ok ? to_rgba(gdk_pixbuf_loader_get_pixbuf(loader)) : std::nullopt;
  g_object_unref(loader);
  return img;
}

// Gives an empty path when the link cannot be read.
std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace vq::os
