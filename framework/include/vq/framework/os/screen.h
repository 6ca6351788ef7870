#pragma once
// Pixels of the screen, in virtual-screen coordinates (read from the root window on X11).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vq::os {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4, rows top-down, alpha opaque
};

// Windows: the rectangle of the virtual screen in physical pixels; empty `error` on success.
RgbaImage grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error);

// X11: the grab in two steps, so that it goes over the program's own display connection, which
// belongs to the main thread: `read_screen` is the one request to the server (a few
// milliseconds for a full screen), `to_rgba` the conversion, on any thread.
class ScreenRead {
 public:
  ScreenRead() = default;
  // `shared`: the image lies in the segment shared with the server, which is handed back (for
  // the next capture) when the read ends; else the read owns its image.
  ScreenRead(void* image, bool shared) : image_(image), shared_(shared) {}
  ScreenRead(ScreenRead&& other) noexcept
      : image_(std::exchange(other.image_, nullptr)), shared_(other.shared_) {}
  ScreenRead& operator=(ScreenRead&&) = delete;
  ~ScreenRead();
  explicit operator bool() const { return image_ != nullptr; }
  void* image() const { return image_; }  // the server's image (an XImage)
  bool shared() const { return shared_; }

 private:
  void* image_ = nullptr;
  bool shared_ = false;
};

// The rectangle of the root window over the program's display connection (GDK's), so only on
// the main thread. Empty, with the cause in `error`, when the server gives no image (an X error
// is trapped: a rectangle off the screen does not end the process).
ScreenRead read_screen(int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error);
// The pixels of a read, as RGBA.
RgbaImage to_rgba(const ScreenRead& read);

}  // namespace vq::os
