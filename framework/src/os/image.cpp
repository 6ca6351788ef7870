#include "framework/src/os/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace vq::os {

std::optional<RgbaImage> read_image_rgba(const std::filesystem::path& file) {
  GError* err = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &err);
  if (!loaded) {
    if (err) g_error_free(err);
    return std::nullopt;
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (!rgba) return std::nullopt;
  RgbaImage img;
  img.width = static_cast<uint32_t>(gdk_pixbuf_get_width(rgba));
  img.height = static_cast<uint32_t>(gdk_pixbuf_get_height(rgba));
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* src = gdk_pixbuf_read_pixels(rgba);
  img.pixels.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (uint32_t y = 0; y < img.height; ++y)
    std::memcpy(img.pixels.data() + static_cast<size_t>(y) * img.width * 4, src + static_cast<size_t>(y) * stride,
                static_cast<size_t>(img.width) * 4);
  g_object_unref(rgba);
  return img;
}

}  // namespace vq::os
