#include "capture/capture.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <vector>

#include "vq/framework/base64.h"
#include "windows/window_table.h"
#include "windows/windows.h"

namespace vq {

std::atomic<bool> KEY_IMAGE_CAPTURE{false};

namespace capture {

Box overlay_bounds(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return {0, 0, 1920, 1080};
  int64_t left = std::numeric_limits<int64_t>::max(), top = left;
  int64_t right = std::numeric_limits<int64_t>::min(), bottom = right;
  for (const Monitor& m : monitors) {
    left = std::min<int64_t>(left, m.x);
    top = std::min<int64_t>(top, m.y);
    right = std::max<int64_t>(right, int64_t{m.x} + m.width);
    bottom = std::max<int64_t>(bottom, int64_t{m.y} + m.height);
  }
  return {left, top, std::max<int64_t>(right - left, 1920), std::max<int64_t>(bottom - top, 1080)};
}

std::optional<size_t> monitor_holding(const std::vector<Monitor>& monitors, int64_t px, int64_t py) {
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    if (m.x <= px && px < int64_t{m.x} + m.width && m.y <= py && py < int64_t{m.y} + m.height) return i;
  }
  return std::nullopt;
}

Box crop_on_monitor(const Monitor& m, int64_t px, int64_t py, uint32_t width, uint32_t height) {
  int64_t lx = std::clamp<int64_t>(px - m.x, 0, m.width);
  int64_t ly = std::clamp<int64_t>(py - m.y, 0, m.height);
  int64_t cw = std::min<int64_t>(width, int64_t{m.width} - lx);
  int64_t ch = std::min<int64_t>(height, int64_t{m.height} - ly);
  return {m.x + lx, m.y + ly, std::max<int64_t>(cw, 0), std::max<int64_t>(ch, 0)};
}

namespace {

void append_png_bytes(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void no_flush(png_structp) {}
void png_failed(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message ? message : "libpng error";
  png_longjmp(png, 1);
}
void png_warning_ignored(png_structp, png_const_charp) {}

}  // namespace

std::optional<std::string> encode_png(const os::RgbaImage& image, std::string& error) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) {
    error = "the image is empty or its pixel buffer is short";
    return std::nullopt;
  }
  // zlib's fastest level over the Sub filter: about five times faster than libpng's defaults
  // (level 6, every filter tried on every row), and on a noisy screen such as a CT series'
  // even the smaller file. The doctor waits for this, the file only crosses the bridge once.
  std::string out;
  out.reserve(static_cast<size_t>(image.width) * image.height / 4);
  std::string failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warning_ignored);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return std::nullopt;
  }
  std::vector<png_bytep> rows(image.height);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = failure.empty() ? "libpng error" : failure;
    return std::nullopt;
  }
  png_set_write_fn(png, &out, append_png_bytes, no_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (uint32_t row = 0; row < image.height; ++row) {
    rows[row] = const_cast<png_bytep>(&image.pixels[static_cast<size_t>(row) * image.width * 4]);
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace capture

namespace {

// Where the windows beneath the main window have repainted after it was hidden.
constexpr std::chrono::milliseconds kRepaintPause{80};

// The picture of the screen the open overlay shows where no compositor does (opened on a
// worker, read by the capture on the main thread).
struct Backdrop {
  capture::Box at;
  os::RgbaImage image;
};
std::mutex g_backdrop_mu;
std::optional<Backdrop> g_backdrop;

void drop_backdrop() {
  std::lock_guard lk(g_backdrop_mu);
  g_backdrop.reset();
}

// The crop out of the held picture; nothing without one or for a crop it does not hold.
std::optional<os::RgbaImage> cut_backdrop(const capture::Box& crop) {
  std::lock_guard lk(g_backdrop_mu);
  if (!g_backdrop) return std::nullopt;
  const Backdrop& b = *g_backdrop;
  const int64_t ox = crop.x - b.at.x, oy = crop.y - b.at.y;
  if (ox < 0 || oy < 0 || crop.width <= 0 || crop.height <= 0 || ox + crop.width > b.image.width ||
      oy + crop.height > b.image.height)
    return std::nullopt;
  os::RgbaImage out{static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height), {}};
  out.pixels.resize(static_cast<size_t>(crop.width) * crop.height * 4);
  const size_t row_bytes = static_cast<size_t>(crop.width) * 4;
  for (int64_t row = 0; row < crop.height; ++row) {
    const size_t from = (static_cast<size_t>(oy + row) * b.image.width + static_cast<size_t>(ox)) * 4;
    std::copy_n(&b.image.pixels[from], row_bytes, &out.pixels[static_cast<size_t>(row) * row_bytes]);
  }
  return out;
}

void take_backdrop(const capture::Box& box, const capture::Seams& seams) {
  std::string error;
  os::RgbaImage image = seams.grab(static_cast<int32_t>(box.x), static_cast<int32_t>(box.y),
                                   static_cast<uint32_t>(box.width), static_cast<uint32_t>(box.height), error);
  if (error.empty() && (image.width != box.width || image.height != box.height ||
                        image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4))
    error = "the picture does not cover the overlay";
  if (!error.empty()) {
    // The overlay still opens; the doctor then sees it as the window system draws it.
    std::fprintf(stderr, "[capture] no picture of the screen for the overlay: %s\n", error.c_str());
    return;
  }
  std::lock_guard lk(g_backdrop_mu);
  g_backdrop = Backdrop{box, std::move(image)};
}

}  // namespace

CommandResult get_screenshot_backdrop() {
  std::unique_lock lk(g_backdrop_mu);
  if (!g_backdrop) return CommandResult::success();
  os::RgbaImage image = g_backdrop->image;
  lk.unlock();
  std::string error;
  auto png = capture::encode_png(image, error);
  if (!png) return CommandResult::failure("PNG変換失敗: " + error);
  return CommandResult::success(base64::encode(std::string_view(*png)));
}

CommandResult open_screenshot_overlay(AppHandle& app, const capture::Seams& seams) {
  drop_backdrop();
  auto restore = [&] {
    // A failed open must not strand the doctor with a hidden main window or a stale route.
    KEY_IMAGE_CAPTURE = false;
    if (app.window_exists(labels::kMain)) app.show_window(labels::kMain);
  };
  if (app.window_exists(labels::kMain)) app.hide_window(labels::kMain);
  auto monitors = app.monitors();
  if (!monitors) {
    restore();
    return CommandResult::failure(monitors.error);
  }
  auto box = capture::overlay_bounds(*monitors.value);
  if (app.window_exists(labels::kScreenshotOverlay)) {
    app.close_window(labels::kScreenshotOverlay);
    app.sleep(std::chrono::milliseconds(100));
  }
  if (!app.screen_composited()) {
    app.sleep(kRepaintPause);
    take_backdrop(box, seams);
  }
  // The table's row, sized to cover every monitor.
  WindowDef def = *window_def(labels::kScreenshotOverlay);
  def.width = static_cast<double>(box.width);
  def.height = static_cast<double>(box.height);
  auto built = app.create_window(window_config(def, std::string(def.label), {static_cast<double>(box.x),
                                                                            static_cast<double>(box.y)}));
  if (!built.ok) {
    drop_backdrop();
    restore();
    return CommandResult::failure(std::string(def.build_error) + built.error);
  }
  return CommandResult::success();
}

CommandResult capture_region(AppHandle& app, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t origin_x,
                             int32_t origin_y, const capture::Seams& seams) {
  if (width == 0 || height == 0) return CommandResult::failure("キャプチャ領域が無効です");
  auto monitors = app.monitors();
  if (!monitors) return CommandResult::failure("モニター取得失敗: " + monitors.error);
  const int64_t px = int64_t{x} + origin_x, py = int64_t{y} + origin_y;
  auto index = capture::monitor_holding(*monitors.value, px, py);
  if (!index) return CommandResult::failure("対象モニターが見つかりません");
  auto crop = capture::crop_on_monitor((*monitors.value)[*index], px, py, width, height);

  // The overlay's own dimming must not end up in the picture: take it off the screen and let
  // the windows beneath repaint before reading the pixels.
  // What the doctor saw is what is captured: the overlay's own picture of the screen when it
  // stands on one, else the screen with the overlay taken off it.
  std::optional<os::RgbaImage> seen = cut_backdrop(crop);
  const bool overlay = app.window_exists(labels::kScreenshotOverlay);
  const bool lift_overlay = overlay && !seen;
  if (lift_overlay) {
    app.hide_window(labels::kScreenshotOverlay);
    app.sleep(kRepaintPause);
  }
  std::string error;
  os::RgbaImage image = seen ? std::move(*seen)
                             : seams.grab(static_cast<int32_t>(crop.x), static_cast<int32_t>(crop.y),
                                          static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height), error);
  if (error.empty() && image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
    error = "no image could be built from the raw pixels";
  std::optional<std::string> png;
  std::string png_error;
  if (error.empty()) png = capture::encode_png(image, png_error);
  if (!png) {
    if (lift_overlay) app.show_window(labels::kScreenshotOverlay);  // the doctor may try again or cancel
    if (!error.empty()) return CommandResult::failure("スクリーンショット取得失敗: " + error);
    return CommandResult::failure("PNG変換失敗: " + png_error);
  }
  std::string b64 = base64::encode(std::string_view(*png));

  drop_backdrop();
  if (overlay) app.close_window(labels::kScreenshotOverlay);
  const bool to_key_image = KEY_IMAGE_CAPTURE.exchange(false);
  const bool panel = app.window_exists(labels::kKeyImagePanel);
  std::fprintf(stderr, "[capture_region] is_key_image=%s, ki_panel_exists=%s\n", to_key_image ? "true" : "false",
               panel ? "true" : "false");
  // The image crosses the bridge once, in the event; the command's own answer carries nothing
  // (the overlay that asked only waits for it), so a screen of several megabytes is not copied
  // into a second message.
  if (to_key_image) {
    app.emit_to(labels::kKeyImagePanel, "screenshot-captured-key-image", std::move(b64));
    std::fprintf(stderr, "[capture_region] emitted screenshot-captured-key-image to key-image-panel\n");
    if (panel) {
      app.show_window(labels::kKeyImagePanel);
      app.focus_window(labels::kKeyImagePanel);
    }
    if (app.window_exists(labels::kMain)) app.show_window(labels::kMain);
  } else {
    app.emit_to(labels::kMain, "screenshot-captured-main", std::move(b64));
    if (app.window_exists(labels::kMain)) {
      app.show_window(labels::kMain);
      app.focus_window(labels::kMain);
    }
  }
  return CommandResult::success();
}

CommandResult close_screenshot_overlay(AppHandle& app) {
  drop_backdrop();
  if (app.window_exists(labels::kScreenshotOverlay)) app.close_window(labels::kScreenshotOverlay);
  const bool was_key_image = KEY_IMAGE_CAPTURE.exchange(false);
  if (was_key_image && app.window_exists(labels::kKeyImagePanel)) {
    app.show_window(labels::kKeyImagePanel);
    app.focus_window(labels::kKeyImagePanel);
  }
  if (app.window_exists(labels::kMain)) {
    app.show_window(labels::kMain);
    if (!was_key_image) app.focus_window(labels::kMain);
  }
  return CommandResult::success();
}

CommandResult set_key_image_screenshot_flag() {
  KEY_IMAGE_CAPTURE = true;
  return CommandResult::success();
}

}  // namespace vq
