#pragma once
// Reading image files into RGBA pixels (gdk-pixbuf; no display needed).
#include <filesystem>
#include <optional>

#include "framework/src/tray.h"

namespace vq::os {

// Any format gdk-pixbuf reads; nothing when the file is missing or does not decode.
std::optional<RgbaImage> read_image_rgba(const std::filesystem::path& file);

}  // namespace vq::os
