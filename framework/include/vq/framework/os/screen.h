#pragma once
// Pixels of the screen, in virtual-screen coordinates (read from the root window on X11).
#include <cstdint>
#include <string>
#include <vector>

namespace vq::os {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, rows top-down, alpha opaque
};

// The rectangle of the root window in physical pixels; empty `error` on success.
RgbaImage grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error);

}  // namespace vq::os
