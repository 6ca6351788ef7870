// Screen pixels on Windows: the virtual screen's device context copied into a 32-bit top-down
// DIB (BitBlt, CAPTUREBLT so layered windows are in it), then turned into RGBA. The process is
// per-monitor DPI aware (win32_monitors.h), so coordinates and sizes are physical pixels.
#include <windows.h>

#include "os/win32_screen.h"
#include "os/win32_text.h"

namespace vq::os {

RgbaImage grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error) {
  return grab_screen_with(GdiAllocations{}, x, y, width, height, error);
}

RgbaImage grab_screen_with(const GdiAllocations& gdi, int32_t x, int32_t y, uint32_t width, uint32_t height,
                           std::string& error) {
  error.clear();
  RgbaImage image;
  if (width == 0 || height == 0 || width > 32768 || height > 32768) {
    error = "the rectangle is empty or too large";
    return image;
  }
  HDC screen = GetDC(nullptr);
  if (!screen) {
    error = win32_last_error("GetDC");
    return image;
  }
  HDC memory = gdi.create_compatible_dc(screen);
  HBITMAP bitmap = nullptr;
  if (!memory) {
    error = win32_last_error("CreateCompatibleDC");
  } else if (!(bitmap = gdi.create_compatible_bitmap(screen, static_cast<int>(width), static_cast<int>(height)))) {
    error = win32_last_error("CreateCompatibleBitmap");
  } else {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (!BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), screen, x, y, SRCCOPY | CAPTUREBLT)) {
      error = win32_last_error("BitBlt");
    }
    SelectObject(memory, old);
    if (error.empty()) {
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = static_cast<LONG>(width);
      info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: rows top-down
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      image.width = width;
      image.height = height;
      image.pixels.resize(static_cast<size_t>(width) * height * 4);
      if (GetDIBits(memory, bitmap, 0, height, image.pixels.data(), &info, DIB_RGB_COLORS) != static_cast<int>(height)) {
        error = win32_last_error("GetDIBits");
        image = {};
      } else {
        // BGRX to RGBA, opaque.
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
          std::swap(image.pixels[i], image.pixels[i + 2]);
          image.pixels[i + 3] = 0xff;
        }
      }
    }
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

}  // namespace vq::os

namespace vq::os {

// Each grab here reads into a buffer of its own: the used one is simply freed.
void give_back_pixels(RgbaImage&& image) { RgbaImage done = std::move(image); }

}  // namespace vq::os
