#pragma once
// Pixels of the screen, in virtual-screen coordinates (read from the root window on X11).
#include <chrono>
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
// Hands a capture's pixels back once they are used, for the next conversion to write into.
void give_back_pixels(RgbaImage&& image);

// A rectangle of the screen in physical pixels.
struct ScreenRect {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// Whether the rectangles together cover every pixel of `area` (an empty area always is).
bool rectangles_cover(const std::vector<ScreenRect>& drawn, const ScreenRect& area);

// X11: what a compositing manager draws on the screen after one of our windows left it, seen as
// the damage the server reports on the root window, over a display connection of its own (kept
// between captures; its requests need no order with the main thread's). One watch at a time.
class RepaintWatch {
 public:
  // Starts watching the display named `display` (GDK's). Without the damage extension, a server
  // out of reach or another watch under way the watch is not `watching()`: the caller waits a
  // fixed time instead.
  explicit RepaintWatch(const std::string& display);
  ~RepaintWatch();
  RepaintWatch(const RepaintWatch&) = delete;
  RepaintWatch& operator=(const RepaintWatch&) = delete;
  bool watching() const { return watching_; }
  // Waits until what was drawn on the screen since the watch began covers `area`, or until
  // `deadline`; true when it does.
  bool wait_covered(const ScreenRect& area, std::chrono::steady_clock::time_point deadline);

 private:
  bool watching_ = false;
};

}  // namespace vq::os
