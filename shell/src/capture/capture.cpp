#include "capture/capture.h"

#ifndef _WIN32
#include <glib.h>
#endif
#include <png.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "vq/framework/answer_stream.h"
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

uint32_t cores() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Below the windows: the helpers of an encode must not take the cores the web views draw on.
void lower_this_thread() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  // Linux keeps a nice value per thread; this one's is raised and the thread ends with the encode.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, tid);
  if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(now + kHelperNiceness, 19));
#endif
}

}  // namespace

void for_each_band(uint32_t bands, const std::function<void(uint32_t)>& work) {
  std::atomic<uint32_t> next{0};
  auto take = [&] {
    for (uint32_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < bands;) work(b);
  };
  // The caller only waits: it may be a thread whose priority must stay as it is (a worker of the
  // pool, or the windows' own), and a thread's priority, once lowered, may not be raised again.
  std::vector<std::jthread> helpers;
  const uint32_t threads = std::min(bands, cores());
  helpers.reserve(threads);
  for (uint32_t t = 0; t < threads; ++t)
    helpers.emplace_back([&] {
      lower_this_thread();
      take();
    });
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

// Bands of rows, several per thread: a screen's detail is not spread evenly (a viewer's slices
// sit in the middle rows, flat bars above and below), and with one band a thread the busy bands
// held the whole encode for two to three times the rest. A band is never thinner than this.
constexpr uint32_t kMinBandRows = 32;
constexpr uint32_t kBandsPerThread = 4;

uint32_t band_count(uint32_t height) { return std::clamp(height / kMinBandRows, 1u, cores() * kBandsPerThread); }

// Where a band's deflate data is written. Kept from one encode to the next, grown when short: a
// fresh buffer's pages fault in as zlib first writes them, which cost a CT screen's encode more
// here than the compression (about 10 µs a page under this machine's hypervisor, on eight
// threads at once). Not zeroed: only what zlib writes is read.
struct BandBuffer {
  std::unique_ptr<Bytef[]> data;
  size_t capacity = 0;
  Bytef* at_least(size_t bytes) {
    if (capacity < bytes) {
      data.reset(new Bytef[bytes]);
      capacity = bytes;
    }
    return data.get();
  }
};

// One encode at a time uses the kept buffers; another waits for them.
std::mutex g_band_buffers_mu;
std::vector<BandBuffer> g_band_buffers;

struct Band {
  uint32_t first_row = 0, end_row = 0;
  // Raw deflate data, ending on a byte boundary (the last band: the final block).
  Bytef* deflated = nullptr;
  BandBuffer* buffer = nullptr;
  size_t deflated_bytes = 0;
  uLong adler = 1;       // of the band's filtered rows
  size_t filtered_bytes = 0;
  bool ok = false;
};

// A deflate stream set up once and reset for each band: zlib's state is a quarter of a megabyte
// a stream, and setting up a new one for each of a capture's bands cost as much processor time as
// compressing a flat screen (its pages faulting in anew each time). One a helper thread at most.
struct Deflater {
  z_stream z{};
  bool ready = false;
  ~Deflater() {
    if (ready) deflateEnd(&z);
  }
};
std::mutex g_deflaters_mu;
std::vector<std::unique_ptr<Deflater>> g_deflaters;

std::unique_ptr<Deflater> take_deflater() {
  {
    std::lock_guard lk(g_deflaters_mu);
    if (!g_deflaters.empty()) {
      auto d = std::move(g_deflaters.back());
      g_deflaters.pop_back();
      if (deflateReset(&d->z) == Z_OK) return d;
    }
  }
  auto d = std::make_unique<Deflater>();
  // zlib's fastest level: the file crosses the bridge once, so speed wins over size.
  d->ready = deflateInit2(&d->z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  return d->ready ? std::move(d) : nullptr;
}

void give_back_deflater(std::unique_ptr<Deflater> d) {
  std::lock_guard lk(g_deflaters_mu);
  g_deflaters.push_back(std::move(d));
}

// The band's rows in PNG's row format (a filter byte, then R, G, B, A) through its own deflate
// stream, under the Sub filter (each byte less the same channel of the pixel to its left).
void deflate_band(const PixelView& image, bool last, Band& band) {
  const size_t row_bytes = 1 + size_t{image.width} * 4;
  std::unique_ptr<Deflater> deflater = take_deflater();
  if (!deflater) return;
  z_stream& z = deflater->z;
  const size_t raw_bytes = row_bytes * (band.end_row - band.first_row);
  // The first band opens the zlib stream with its header (deflate, 32 KiB window, fastest); the
  // last leaves room for the checksum of them all.
  const size_t header = band.first_row == 0 ? 2 : 0;
  const size_t capacity = header + deflateBound(&z, raw_bytes) + 16;  // the flush marker, the checksum
  band.deflated = band.buffer->at_least(capacity);
  std::copy_n("\x78\x01", header, band.deflated);
  z.next_out = band.deflated + header;
  z.avail_out = static_cast<uInt>(capacity - header);
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t r = band.first_row; r < band.end_row; ++r) {
    const uint8_t* src = image.row(r);
    uint8_t* dst = row.data();
    *dst++ = 1;  // Sub
    std::copy_n(src, std::min<size_t>(4, size_t{image.width} * 4), dst);
    for (size_t i = 4; i < size_t{image.width} * 4; ++i) dst[i] = static_cast<uint8_t>(src[i] - src[i - 4]);
    band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row_bytes));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row_bytes);
    const bool end = r + 1 == band.end_row;
    // Full flush: the next band's stream starts on a byte boundary, with no reference back.
    const int status = deflate(&z, !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH);
    if (status == Z_STREAM_ERROR || z.avail_in != 0) break;  // out of room: not done
    // A flush is complete only with room left over.
    if (end) band.ok = last ? status == Z_STREAM_END : z.avail_out != 0;
  }
  band.deflated_bytes = capacity - z.avail_out;
  band.filtered_bytes = raw_bytes;
  give_back_deflater(std::move(deflater));
}

}  // namespace

std::optional<std::string> encode_png(const os::RgbaImage& image, std::string& error) {
  if (image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4) {
    error = "the image is empty or its pixel buffer is short";
    return std::nullopt;
  }
  return encode_png(PixelView{image.pixels.data(), image.width, image.height, size_t{image.width} * 4}, error);
}

std::optional<std::string> encode_png(const PixelView& image, std::string& error) {
  std::string out;
  if (!encode_png(image, out, error)) return std::nullopt;
  return out;
}

bool encode_png(const PixelView& image, std::string& out, std::string& error) {
  out.clear();
  if (image.width == 0 || image.height == 0 || !image.pixels || image.stride < size_t{image.width} * 4) {
    error = "the image is empty or its pixel buffer is short";
    return false;
  }
  // The doctor waits for this: bands of rows are compressed side by side, each into a deflate
  // stream of its own, and joined into the one zlib stream of the image (the header, the bands
  // in order, the Adler-32 of all of them). Always RGBA, 8 bits a channel: what every reader of
  // the image is promised, whatever the screen holds.
  const uint32_t count = band_count(image.height);
  std::lock_guard kept(g_band_buffers_mu);
  if (g_band_buffers.size() < count) g_band_buffers.resize(count);
  std::vector<Band> bands(count);
  for (uint32_t b = 0; b < count; ++b) {
    bands[b].first_row = static_cast<uint32_t>(uint64_t{image.height} * b / count);
    bands[b].end_row = static_cast<uint32_t>(uint64_t{image.height} * (b + 1) / count);
    bands[b].buffer = &g_band_buffers[b];
  }
  for_each_band(count, [&](uint32_t b) { deflate_band(image, b + 1 == count, bands[b]); });
  uLong adler = 1;
  for (const Band& band : bands) {
    if (!band.ok) {
      error = "zlib could not compress the image";
      return false;
    }
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_bytes));
  }
  Band& last = bands.back();
  for (int shift = 24; shift >= 0; shift -= 8) last.deflated[last.deflated_bytes++] = static_cast<Bytef>(adler >> shift);

  size_t total = 64;
  for (const Band& band : bands) total += band.deflated_bytes + 12;
  out.reserve(total);
  std::string failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warning_ignored);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    error = failure.empty() ? "libpng error" : failure;
    return false;
  }
  png_set_write_fn(png, &out, append_png_bytes, no_flush);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The image data is compressed above; libpng frames each band as an IDAT chunk and ends the file.
  static constexpr png_byte kIdat[5] = "IDAT", kIend[5] = "IEND";
  for (const Band& band : bands)
    png_write_chunk(png, kIdat, band.deflated, band.deflated_bytes);
  png_write_chunk(png, kIend, nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

void encode_base64(std::string_view bytes, char* out) {
  // GLib's encoder, several times faster than the constant-time one kept for secrets; pieces of
  // whole three-byte groups side by side, each written into its place.
  const size_t groups = bytes.size() / 3;
  const uint32_t count = static_cast<uint32_t>(std::clamp<size_t>(groups / 65536, 1, cores()));
  for_each_band(count, [&](uint32_t b) {
    const size_t from = groups * b / count * 3;
    const size_t to = b + 1 == count ? bytes.size() : groups * (b + 1) / count * 3;
    char* dst = out + from / 3 * 4;
#ifdef _WIN32
    // No GLib on Windows: the framework's encoder, the same text.
    const std::string encoded = base64::encode(bytes.substr(from, to - from));
    std::copy(encoded.begin(), encoded.end(), dst);
#else
    gint state = 0, save = 0;
    gsize written = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data() + from), to - from, FALSE, dst,
                                         &state, &save);
    g_base64_encode_close(FALSE, dst + written, &state, &save);
#endif
  });
}

std::string encode_base64(std::string_view bytes) {
  std::string out(base64_size(bytes.size()), '\0');
  encode_base64(bytes, out.data());
  return out;
}

Seams program_seams(AppHandle& app) {
  return Seams{[&app](int32_t x, int32_t y, uint32_t width, uint32_t height, std::string& error) {
    auto grabbed = app.grab_screen(x, y, width, height);
    if (!grabbed) {
      error = grabbed.error;
      return os::RgbaImage{};
    }
    return std::move(*grabbed.value);
  }};
}

}  // namespace capture

namespace {

// Where the windows beneath the main window have repainted after it was hidden.
constexpr std::chrono::milliseconds kRepaintPause{80};

// The overlay is built hidden and its page shows it once it has drawn the screen; should the
// page not (a page that failed to load), the shell shows it this long after its build, so the
// doctor is never left without it. Each open, capture and close starts a new round: a late
// timer of an earlier overlay does nothing.
std::atomic<uint64_t> g_overlay_round{0};

// The picture of the screen the open overlay shows where no compositor does (opened on a
// worker, read by the capture on the main thread). Shared, never copied: the capture encodes its
// crop where it lies, even while a cancel drops the picture.
struct Backdrop {
  capture::Box at;
  os::RgbaImage image;
};
std::mutex g_backdrop_mu;
std::shared_ptr<const Backdrop> g_backdrop;

void drop_backdrop() {
  std::lock_guard lk(g_backdrop_mu);
  g_backdrop.reset();
}

// The capture's encoded image and its event, kept from one capture to the next: a fresh mapping of
// megabytes costs milliseconds of page faults here (some 8 ms for a CT screen's 3 MB of Base64,
// five times its encode), and the doctor's next capture is as large.
std::mutex g_kept_mu;
std::string g_kept_png;
std::shared_ptr<TextEvent> g_kept_event;

std::shared_ptr<const Backdrop> held_backdrop() {
  std::lock_guard lk(g_backdrop_mu);
  return g_backdrop;
}

// The crop inside the held picture; nothing for a crop it does not hold.
std::optional<capture::PixelView> crop_of(const Backdrop& b, const capture::Box& crop) {
  const int64_t ox = crop.x - b.at.x, oy = crop.y - b.at.y;
  if (ox < 0 || oy < 0 || crop.width <= 0 || crop.height <= 0 || ox + crop.width > b.image.width ||
      oy + crop.height > b.image.height)
    return std::nullopt;
  const size_t stride = size_t{b.image.width} * 4;
  return capture::PixelView{b.image.pixels.data() + static_cast<size_t>(oy) * stride + static_cast<size_t>(ox) * 4,
                            static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height), stride};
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
  auto held = std::make_shared<const Backdrop>(Backdrop{box, std::move(image)});
  std::lock_guard lk(g_backdrop_mu);
  g_backdrop = std::move(held);
}

}  // namespace

CommandResult get_screenshot_backdrop() {
  auto held = held_backdrop();
  if (!held) return CommandResult::success();
  // The pixels as they are, which the page puts on its canvas at once: no PNG to make here and
  // decode there, no Base64 between (a full screen's took seconds on a busy machine).
  auto stream = std::make_shared<AnswerStream>();
  stream->kind = "bytes";
  stream->produce = [held](const std::function<bool(std::string_view)>& write) {
    const auto* pixels = reinterpret_cast<const char*>(held->image.pixels.data());
    const size_t total = size_t{held->image.width} * held->image.height * 4;
    constexpr size_t kPiece = size_t{1} << 20;
    for (size_t at = 0; at < total; at += kPiece)
      if (!write(std::string_view(pixels + at, std::min(kPiece, total - at)))) return;
  };
  return CommandResult::streamed({{"width", held->image.width}, {"height", held->image.height}}, std::move(stream));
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
  WindowConfig config = window_config(def, std::string(def.label), {static_cast<double>(box.x),
                                                                    static_cast<double>(box.y)});
  // Hidden until its page has drawn the screen on it: the doctor's first frame of the overlay is
  // the screen dimmed, never a blank window.
  config.visible = false;
  const uint64_t round = ++g_overlay_round;
  auto built = app.create_window(config);
  if (!built.ok) {
    drop_backdrop();
    restore();
    return CommandResult::failure(std::string(def.build_error) + built.error);
  }
  app.run_on_main_after(capture::kOverlayShownAtLatest, [&app, round] {
    if (g_overlay_round != round || !app.window_exists(labels::kScreenshotOverlay)) return;
    const auto visible = app.is_visible(labels::kScreenshotOverlay);
    if (visible && *visible.value) return;  // its page has shown it
    std::fprintf(stderr, "[capture] the overlay's page did not show it in time: shown by the shell\n");
    app.show_window(labels::kScreenshotOverlay);  // it takes the focus as it maps, as its build asks
  });
  return CommandResult::success();
}

CommandResult capture_region(AppHandle& app, int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t origin_x,
                             int32_t origin_y, const capture::Seams& seams) {
  ++g_overlay_round;  // the overlay is in use: no late show of it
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
  const std::shared_ptr<const Backdrop> held = held_backdrop();
  const std::optional<capture::PixelView> seen = held ? crop_of(*held, crop) : std::nullopt;
  const bool overlay = app.window_exists(labels::kScreenshotOverlay);
  const bool lift_overlay = overlay && !seen;
  if (lift_overlay) {
    app.hide_window_until_repainted(labels::kScreenshotOverlay, kRepaintPause);
  }
  // One capture at a time writes the kept buffers (until its event is laid out).
  std::unique_lock kept(g_kept_mu);
  std::string& png = g_kept_png;
  std::string error, png_error;
  bool encoded = false;
  if (seen) {
    encoded = capture::encode_png(*seen, png, png_error);
  } else {
    os::RgbaImage image = seams.grab(static_cast<int32_t>(crop.x), static_cast<int32_t>(crop.y),
                                     static_cast<uint32_t>(crop.width), static_cast<uint32_t>(crop.height), error);
    if (error.empty() && image.pixels.size() < static_cast<size_t>(image.width) * image.height * 4)
      error = "no image could be built from the raw pixels";
    if (error.empty())
      encoded = capture::encode_png(capture::PixelView{image.pixels.data(), image.width, image.height,
                                                       size_t{image.width} * 4},
                                    png, png_error);
    os::give_back_pixels(std::move(image));  // the next capture converts into them
  }
  if (!encoded) {
    if (lift_overlay) app.show_window(labels::kScreenshotOverlay);  // the doctor may try again or cancel
    if (!error.empty()) return CommandResult::failure("スクリーンショット取得失敗: " + error);
    return CommandResult::failure("PNG変換失敗: " + png_error);
  }
  const bool to_key_image = KEY_IMAGE_CAPTURE.exchange(false);
  // The Base64 is written once, into the event's scripts; the command's answer reads the same
  // text from there. The last capture's event is laid out again unless a page's answer still holds it.
  if (!g_kept_event || g_kept_event.use_count() > 1) g_kept_event = std::make_shared<TextEvent>();
  g_kept_event->reset(to_key_image ? "screenshot-captured-key-image" : "screenshot-captured-main",
                      capture::base64_size(png.size()));
  // Each piece holds whole groups of four characters: three bytes of the PNG each.
  static_assert(TextEvent::kPieceChars % 4 == 0);
  const std::string_view png_bytes(png);
  for (std::size_t i = 0, at = 0; i < g_kept_event->pieces(); ++i, at += TextEvent::kPieceChars / 4 * 3)
    capture::encode_base64(png_bytes.substr(at, TextEvent::kPieceChars / 4 * 3), g_kept_event->piece_data(i));
  std::shared_ptr<const TextEvent> event = g_kept_event;
  kept.unlock();

  drop_backdrop();
  if (overlay) app.close_window(labels::kScreenshotOverlay);
  const bool panel = app.window_exists(labels::kKeyImagePanel);
  std::fprintf(stderr, "[capture_region] is_key_image=%s, ki_panel_exists=%s\n", to_key_image ? "true" : "false",
               panel ? "true" : "false");
  if (to_key_image) {
    app.emit_text_to(labels::kKeyImagePanel, event);
    std::fprintf(stderr, "[capture_region] emitted screenshot-captured-key-image to key-image-panel\n");
    if (panel) {
      app.show_window(labels::kKeyImagePanel);
      app.focus_window(labels::kKeyImagePanel);
    }
    if (app.window_exists(labels::kMain)) app.show_window(labels::kMain);
  } else {
    app.emit_text_to(labels::kMain, event);
    if (app.window_exists(labels::kMain)) {
      app.show_window(labels::kMain);
      app.focus_window(labels::kMain);
    }
  }
  return CommandResult::streamed(nullptr, text_stream(std::move(event)));
}

CommandResult close_screenshot_overlay(AppHandle& app) {
  ++g_overlay_round;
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
