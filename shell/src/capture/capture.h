#pragma once
// Screen-region capture: the overlay that covers the monitors, and the capture of a dragged
// rectangle as a PNG in Base64, routed to the main window or the key-image panel.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/os/screen.h"
#include "transfer/transfer.h"

namespace vq {

// One-shot route marker: the next capture goes to the key-image panel.
extern std::atomic<bool> KEY_IMAGE_CAPTURE;

namespace capture {

struct Box {
  int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// The bounding box of every monitor, at least 1920 × 1080; (0, 0, 1920, 1080) without any.
Box overlay_bounds(const std::vector<Monitor>& monitors);

// The first monitor holding the point, half-open on the right and bottom edges.
std::optional<size_t> monitor_holding(const std::vector<Monitor>& monitors, int64_t px, int64_t py);

// The part of the rectangle at P on monitor `m`, cut at its right and bottom edges, in screen
// coordinates. 64-bit arithmetic throughout: no wrap-around for any 32-bit input.
Box crop_on_monitor(const Monitor& m, int64_t px, int64_t py, uint32_t width, uint32_t height);

// RGBA pixels another image holds: `width` × `height` from `pixels`, rows `stride` bytes apart
// (a crop of a larger picture, read where it lies).
struct PixelView {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  size_t stride = 0;
  const uint8_t* row(uint32_t r) const { return pixels + static_cast<size_t>(r) * stride; }
};

// PNG, 8-bit RGBA (colour type 6); nullopt with the cause in `error`.
std::optional<std::string> encode_png(const os::RgbaImage& image, std::string& error);
std::optional<std::string> encode_png(const PixelView& image, std::string& error);
// The same into `out`, over the storage it has (the capture keeps one between captures); false
// with the cause in `error`.
bool encode_png(const PixelView& image, std::string& out, std::string& error);
// `work(band)` for every band of `bands`, on at most eight helper threads, each taking the next
// band not yet taken, all below the calling thread's priority (on Linux `kHelperNiceness`
// nicer); the caller waits for them.
inline constexpr int kHelperNiceness = 5;
void for_each_band(uint32_t bands, const std::function<void(uint32_t)>& work);

// Standard Base64 with padding, no line breaks; the second writes base64_size(bytes) bytes at `out`.
constexpr size_t base64_size(size_t bytes) { return 4 * ((bytes + 2) / 3); }
std::string encode_base64(std::string_view bytes);
void encode_base64(std::string_view bytes, char* out);

using Grabber = std::function<os::RgbaImage(int32_t, int32_t, uint32_t, uint32_t, std::string&)>;

struct Seams {
  Grabber grab;
};

// The grab of the running program: over its own display connection.
Seams program_seams(AppHandle& app);

// The overlay is built hidden; its page shows it once it has drawn the screen, and the shell
// shows it itself this long after the build if the page has not.
inline constexpr std::chrono::milliseconds kOverlayShownAtLatest{1500};

}  // namespace capture

// Without a compositing manager the overlay's clear parts would be black: it then opens over a
// picture of the screen taken just before (`get_screenshot_backdrop` hands it to its page), and
// the capture is cut from that same picture. The overlay is built hidden and shown once its page
// has drawn (the page's own show), or at the latest `kOverlayShownAtLatest` after its build.
CommandResult open_screenshot_overlay(AppHandle& app, const capture::Seams& seams);
// The picture the open overlay stands on: {width, height} with its RGBA pixels, rows top-down,
// streamed beside the answer (kind "bytes"); null where a compositor shows the screen through
// the overlay itself.
CommandResult get_screenshot_backdrop();
CommandResult capture_region(AppHandle& app, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t origin_x,
                             int32_t origin_y, const capture::Seams& seams);
CommandResult close_screenshot_overlay(AppHandle& app);
CommandResult set_key_image_screenshot_flag();

}  // namespace vq
