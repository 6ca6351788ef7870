#pragma once
// The screen grab on Windows, with its two allocating GDI calls given from outside, so that each
// failure is seen reported under its own call's name.
#include <windows.h>

#include "vq/framework/os/screen.h"

namespace vq::os {

struct GdiAllocations {
  HDC(WINAPI* create_compatible_dc)(HDC) = &CreateCompatibleDC;
  HBITMAP(WINAPI* create_compatible_bitmap)(HDC, int, int) = &CreateCompatibleBitmap;
};

RgbaImage grab_screen_with(const GdiAllocations& gdi, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           std::string& error);

}  // namespace vq::os
