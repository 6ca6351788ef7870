// Reading image files into RGBA pixels on Windows: libpng's reader (the tray's images are PNG
// files, and the capture links libpng already). Any other format reads as no image.
#include <windows.h>
#include <png.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "vq/framework/os/image.h"

namespace vq::os {

std::optional<vq::RgbaImage> decode_image_rgba(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  vq::RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (out.pixels.empty() || !png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<vq::RgbaImage> read_image_rgba(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  return decode_image_rgba(bytes);
}

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD units = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (units == 0) return {};
    if (units < path.size()) {
      path.resize(units);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a longer buffer
  }
}

}  // namespace vq::os
