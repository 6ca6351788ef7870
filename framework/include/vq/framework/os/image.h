#pragma once
// Reading image files into RGBA pixels (gdk-pixbuf; no display needed). vq::RgbaImage is the
// tray's type, not the screen grab's os::RgbaImage.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "vq/framework/tray.h"

namespace vq::os {

// Any format gdk-pixbuf reads; nothing when the file is missing or does not decode.
std::optional<vq::RgbaImage> read_image_rgba(const std::filesystem::path& file);
// The same from the bytes of an image file in memory.
std::optional<vq::RgbaImage> decode_image_rgba(std::span<const uint8_t> bytes);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path executable_path();

}  // namespace vq::os
