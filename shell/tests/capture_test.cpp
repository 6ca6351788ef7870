#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <mutex>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "vq/framework/base64.h"
#include "capture/capture.h"
#include "vq/framework/testing/fake_app.h"

namespace vq {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;
using namespace capture;

TEST(Capture, OverlayCoversEveryMonitor) {
  EXPECT_EQ(overlay_bounds({{0, 0, 1280, 720, 1}}), (Box{0, 0, 1920, 1080}));
  EXPECT_EQ(overlay_bounds({{-1920, 0, 1920, 1080, 1}, {0, 0, 2560, 1440, 1}}), (Box{-1920, 0, 4480, 1440}));
  EXPECT_EQ(overlay_bounds({{0, 0, 1920, 1080, 1}, {1920, -300, 1080, 1920, 1}}), (Box{0, -300, 3000, 1920}));
  EXPECT_EQ(overlay_bounds({}), (Box{0, 0, 1920, 1080}));
}

TEST(Capture, MonitorChoiceAndCropping) {
  const std::vector<Monitor> two{{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 1}};
  struct Case {
    int64_t px, py;
    uint32_t w, h;
    std::optional<size_t> monitor;
    Box crop;
  };
  const Case cases[] = {
      {1900, 100, 100, 50, 0, {1900, 100, 20, 50}},     // cut at the left monitor's right edge
      {1920, 100, 100, 50, 1, {1920, 100, 100, 50}},    // the next pixel belongs to the right monitor
      {100, 1000, 50, 500, 0, {100, 1000, 50, 80}},     // cut at the bottom
      {100, 0, 5000, 10, 0, {100, 0, 1820, 10}},        // width 5000 from lx = 100
      {3839, 1079, 4294967295u, 4294967295u, 1, {3839, 1079, 1, 1}},  // no 32-bit wrap-around
      {3840, 0, 1, 1, std::nullopt, {}},
      {-1, 0, 1, 1, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto m = monitor_holding(two, c.px, c.py);
    EXPECT_EQ(m, c.monitor) << c.px << "," << c.py;
    if (m) {
      EXPECT_EQ(crop_on_monitor(two[*m], c.px, c.py, c.w, c.h), c.crop) << c.px << "," << c.py;
    }
  }
  // A monitor left of the primary.
  std::vector<Monitor> left{{-1920, 0, 1920, 1080, 1}};
  EXPECT_EQ(monitor_holding(left, -1, 5), 0u);
  EXPECT_EQ(crop_on_monitor(left[0], -10, 5, 100, 100), (Box{-10, 5, 10, 100}));
}

// The RGBA pixels of a PNG file's bytes, read back with libpng; empty when it does not decode.
std::vector<uint8_t> png_pixels(std::string_view png, uint32_t& w, uint32_t& h) {
  png_image back{};
  back.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&back, png.data(), png.size())) return {};
  back.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> out(PNG_IMAGE_SIZE(back));
  if (!png_image_finish_read(&back, nullptr, out.data(), 0, nullptr)) return {};
  w = back.width;
  h = back.height;
  return out;
}

// The text a "text" answer streams, read as the page reads it.
std::string answer_text(const CommandResult& r) {
  EXPECT_TRUE(r.ok && r.stream && r.stream->kind == "text");
  if (!r.stream) return {};
  std::string text;
  r.stream->produce([&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

std::vector<uint8_t> decoded_pixels(const CommandResult& r, uint32_t& w, uint32_t& h) {
  auto png = base64::decode(answer_text(r));
  EXPECT_TRUE(png);
  if (!png) return {};
  return png_pixels(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), w, h);
}

TEST(Capture, PngRoundTripKeepsEveryPixel) {
  os::RgbaImage img{3, 2, {}};
  const uint8_t px[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                        10, 20, 30, 255, 200, 100, 50, 255, 1, 2, 3, 255};
  img.pixels.assign(std::begin(px), std::end(px));
  std::string err;
  auto png = encode_png(img, err);
  ASSERT_TRUE(png) << err;
  // The header: the signature, then IHDR with width, height, bit depth 8 and colour type 6 (RGBA).
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  EXPECT_EQ(png->substr(16, 8), std::string("\0\0\0\x03\0\0\0\x02", 8));
  EXPECT_EQ(static_cast<uint8_t>((*png)[24]), 8) << "bit depth";
  EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 6) << "colour type 6: RGBA";

  uint32_t w = 0, h = 0;
  EXPECT_EQ(png_pixels(*png, w, h), img.pixels);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);

  os::RgbaImage short_buffer{4, 4, std::vector<uint8_t>(10)};
  EXPECT_FALSE(encode_png(short_buffer, err));
}

// Noise over an odd width and enough rows for more bands than threads, compressed side by side
// and joined into one zlib stream: in colour, grey as a CT series is, and grey with one coloured
// pixel in the last row (an annotation); every one of them RGBA, alpha as it was.
TEST(Capture, ANoisyScreenSurvivesTheBandedEncodeWhole) {
  struct Screen {
    bool grey, annotated;
  };
  for (const auto [grey, annotated] : {Screen{false, false}, Screen{true, false}, Screen{true, true}}) {
    os::RgbaImage img{257, 331, {}};
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < img.width * img.height; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const auto g = static_cast<uint8_t>(seed >> 24);
      img.pixels.insert(img.pixels.end(), {g, g, static_cast<uint8_t>(grey ? g : g ^ 0x5a), 255});
    }
    // A flat stretch too, where the compressor finds runs.
    std::fill(img.pixels.begin() + 4 * 257 * 100, img.pixels.begin() + 4 * 257 * 140, grey ? 0 : 200);
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    img.pixels[4 * 257 * 200 + 3] = 17;  // a pixel that is not opaque keeps its alpha
    if (annotated) img.pixels[img.pixels.size() - 8] ^= 0x80;
    std::string err;
    auto png = encode_png(img, err);
    ASSERT_TRUE(png) << err;
    EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 6) << "colour type";
    uint32_t w = 0, h = 0;
    EXPECT_EQ(png_pixels(*png, w, h), img.pixels) << (annotated ? "annotated" : grey ? "grey" : "colour");
    EXPECT_EQ((std::pair{w, h}), (std::pair{257u, 331u}));
  }
}

// Every band is taken once, each on a helper thread below the caller's priority (the caller, a
// worker of the pool, keeps its own).
TEST(Capture, BandsAreTakenOnceByHelpersBelowTheCaller) {
#ifdef _WIN32
  auto priority = [] { return -GetThreadPriority(GetCurrentThread()); };  // larger: nicer
#else
  auto priority = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); };
#endif
  const int caller = priority();
  const auto me = std::this_thread::get_id();
  std::mutex mu;
  std::vector<int> taken(64, 0);
  std::vector<int> priorities;
  bool on_caller = false;
  for_each_band(64, [&](uint32_t b) {
    std::lock_guard lk(mu);
    ++taken[b];
    on_caller = on_caller || std::this_thread::get_id() == me;
    priorities.push_back(priority());
  });
  EXPECT_EQ(taken, std::vector<int>(64, 1));
  EXPECT_FALSE(on_caller);
  for (int p : priorities) EXPECT_GT(p, caller);
  EXPECT_EQ(priority(), caller);
}

TEST(Capture, Base64InPiecesIsStandardBase64) {
  // Sizes around the three-byte groups, and one long enough to be cut into several pieces.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{3000001}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    EXPECT_EQ(encode_base64(bytes), base64::encode(std::string_view(bytes))) << size;
  }
}

os::RgbaImage solid(int32_t, int32_t, uint32_t w, uint32_t h, std::string&) {
  os::RgbaImage img{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) img.pixels.insert(img.pixels.end(), {12, 34, 56, 255});
  return img;
}

class CaptureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    KEY_IMAGE_CAPTURE = false;
    app.hold_delayed = true;  // the overlay's late show runs only where a test runs it
  }
  void TearDown() override { KEY_IMAGE_CAPTURE = false; }
  FakeApp app;
  Seams seams{solid};
};

TEST_F(CaptureCommands, CaptureGoesToMainAndTheOverlayStaysOutOfThePicture) {
  app.open({"main", "screenshot-overlay"});
  auto r = capture_region(app, 10, 20, 30, 40, 0, 0, seams);
  ASSERT_TRUE(r.ok) << r.error;
  // The answer is the image's Base64 text, the same text the event carries: one buffer, shared
  // by the event's script and the answer's stream.
  ASSERT_EQ(app.emitted_texts.size(), 1u);
  EXPECT_EQ(answer_text(r), app.emitted_texts[0]->text());
  EXPECT_EQ(app.emitted_texts[0].use_count(), 3) << "held by the capture's keep, the fake's record and the answer alone";
  uint32_t w = 0, h = 0;
  EXPECT_EQ(decoded_pixels(r, w, h).size(), size_t{30} * 40 * 4);
  EXPECT_EQ((std::pair{w, h}), (std::pair{30u, 40u}));
  EXPECT_THAT(app.actions(), ElementsAre("hide screenshot-overlay", "sleep 80", "close screenshot-overlay",
                                         ::testing::StartsWith("emit_text_to main screenshot-captured-main"), "show main",
                                         "focus main"));
}

// A picture that does not compress (a CT slice's noise) makes a Base64 of several of the event's
// pieces: each is cut at whole groups, so the pieces joined are the picture's one Base64.
TEST_F(CaptureCommands, AnImageOfSeveralPiecesComesWhole) {
  app.open({"main"});
  Seams noisy{[](int32_t, int32_t, uint32_t w, uint32_t h, std::string&) {
    os::RgbaImage img{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < img.pixels.size(); ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      img.pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state);
    }
    return img;
  }};
  std::string unused;
  const os::RgbaImage expected = noisy.grab(0, 0, 400, 300, unused);
  auto r = capture_region(app, 0, 0, 400, 300, 0, 0, noisy);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(app.emitted_texts.size(), 1u);
  EXPECT_GE(app.emitted_texts[0]->pieces(), 3u);
  EXPECT_EQ(answer_text(r), app.emitted_texts[0]->text());
  uint32_t w = 0, h = 0;
  EXPECT_EQ(decoded_pixels(r, w, h), expected.pixels);
  EXPECT_EQ((std::pair{w, h}), (std::pair{400u, 300u}));
}

TEST_F(CaptureCommands, TheProgramsGrabGoesThroughItsOwnDisplayConnection) {
  app.open({"main", "screenshot-overlay"});
  ASSERT_TRUE(capture_region(app, 10, 20, 30, 40, 0, 0, program_seams(app)).ok);
  EXPECT_THAT(app.actions(), ElementsAre("hide screenshot-overlay", "sleep 80", "grab 10,20 30x40",
                                         "close screenshot-overlay", ::testing::StartsWith("emit_text_to main screenshot-captured-main"), "show main",
                                         "focus main"));
  uint32_t w = 0, h = 0;
  auto png = base64::decode(app.emitted_to_payloads.back().get<std::string>());
  ASSERT_TRUE(png);
  EXPECT_EQ(png_pixels(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), w, h),
            std::vector<uint8_t>(30 * 40 * 4, 255));
}

TEST_F(CaptureCommands, KeyImageRouteIsOneShot) {
  app.open({"main", "key-image-panel"});
  set_key_image_screenshot_flag();
  set_key_image_screenshot_flag();
  auto to_panel = capture_region(app, 0, 0, 5, 5, 0, 0, seams);
  ASSERT_TRUE(to_panel.ok);
  EXPECT_THAT(app.actions(), ElementsAre(::testing::StartsWith("emit_text_to key-image-panel screenshot-captured-key-image"),
                                         "show key-image-panel", "focus key-image-panel", "show main"));
  EXPECT_EQ(answer_text(to_panel), app.emitted_to_payloads.back());
  app.clear_actions();
  ASSERT_TRUE(capture_region(app, 0, 0, 5, 5, 0, 0, seams).ok);
  EXPECT_THAT(app.actions(), ElementsAre(::testing::StartsWith("emit_text_to main screenshot-captured-main"), "show main", "focus main"));
}

TEST_F(CaptureCommands, FailuresChangeNothing) {
  app.open({"main", "screenshot-overlay"});
  set_key_image_screenshot_flag();
  EXPECT_EQ(capture_region(app, 0, 0, 0, 10, 0, 0, seams).error, "キャプチャ領域が無効です");
  EXPECT_EQ(capture_region(app, 5000, 0, 10, 10, 0, 0, seams).error, "対象モニターが見つかりません");
  app.monitors_error = "display gone";
  EXPECT_EQ(capture_region(app, 0, 0, 10, 10, 0, 0, seams).error, "モニター取得失敗: display gone");
  EXPECT_TRUE(app.actions().empty());
  EXPECT_TRUE(KEY_IMAGE_CAPTURE.load());

  app.monitors_error.clear();
  Seams failing{[](int32_t, int32_t, uint32_t, uint32_t, std::string& e) {
                  e = "XGetImage failed";
                  return os::RgbaImage{};
                }};
  EXPECT_EQ(capture_region(app, 0, 0, 10, 10, 0, 0, failing).error, "スクリーンショット取得失敗: XGetImage failed");
  EXPECT_THAT(app.actions(), ElementsAre("hide screenshot-overlay", "sleep 80", "show screenshot-overlay"));
  EXPECT_TRUE(KEY_IMAGE_CAPTURE.load());
}

TEST_F(CaptureCommands, OpenAndCloseTheOverlay) {
  app.open({"main", "screenshot-overlay"});
  app.monitor_list = {{-1920, 0, 1920, 1080, 1}, {0, 0, 2560, 1440, 1}};
  ASSERT_TRUE(open_screenshot_overlay(app, seams).ok);
  EXPECT_THAT(app.actions(), ElementsAre("hide main", "close screenshot-overlay", "sleep 100", "create screenshot-overlay",
                                         "after 1500"));
  const WindowConfig& c = app.built.back();
  EXPECT_EQ(c.title, "Velquist Screenshot");
  EXPECT_EQ(c.url, "/window.html#screenshot-overlay");
  EXPECT_EQ((std::vector<double>{*c.x, *c.y, c.width, c.height}), (std::vector<double>{-1920, 0, 4480, 1440}));
  EXPECT_TRUE(c.transparent);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.skip_taskbar);
  EXPECT_FALSE(c.visible) << "built hidden: its page shows it once it has drawn";

  app.clear_actions();
  app.open({"key-image-panel"});
  set_key_image_screenshot_flag();
  ASSERT_TRUE(close_screenshot_overlay(app).ok);
  EXPECT_THAT(app.actions(), ElementsAre("close screenshot-overlay", "show key-image-panel", "focus key-image-panel",
                                         "show main"));
  EXPECT_FALSE(KEY_IMAGE_CAPTURE.load());
}

// The overlay comes up hidden; its page shows it once drawn, else the shell does, once, and
// only for the overlay it built: not after the page, a capture or a close, nor for a later one.
TEST_F(CaptureCommands, TheOverlayIsShownByItsPageOnceDrawnOrLateByTheShell) {
  struct Case {
    const char* what;
    std::function<void(FakeApp&)> before_the_timer;
    std::vector<std::string> then;
  };
  const std::vector<Case> cases = {
      {"the page never shows it", [](FakeApp&) {}, {"show screenshot-overlay"}},
      {"the page has shown it", [](FakeApp& a) { a.show_window("screenshot-overlay"); }, {"show screenshot-overlay"}},  // its own show alone
      {"the doctor cancelled", [](FakeApp& a) { close_screenshot_overlay(a); }, {"close screenshot-overlay", "show main", "focus main"}},
      {"a capture is under way", [](FakeApp& a) { capture_region(a, 0, 0, 0, 0, 0, 0, Seams{solid}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp a;
    a.hold_delayed = true;
    a.open({"main"});
    ASSERT_TRUE(open_screenshot_overlay(a, seams).ok);
    ASSERT_EQ(a.delayed.size(), 1u);
    EXPECT_EQ(a.is_visible("screenshot-overlay").value, false);
    a.clear_actions();
    c.before_the_timer(a);
    a.delayed[0]();
    EXPECT_THAT(a.actions(), ::testing::ElementsAreArray(c.then));
  }

  // A second open replaces the overlay: the first one's timer leaves the new one to its page.
  app.open({"main"});
  ASSERT_TRUE(open_screenshot_overlay(app, seams).ok);
  ASSERT_TRUE(open_screenshot_overlay(app, seams).ok);
  ASSERT_EQ(app.delayed.size(), 2u);
  app.clear_actions();
  app.delayed[0]();
  EXPECT_THAT(app.actions(), ElementsAre());
  app.delayed[1]();
  EXPECT_THAT(app.actions(), ElementsAre("show screenshot-overlay"));
}

// A screen whose every pixel tells where it is, and a count of the reads.
struct CountingScreen {
  int reads = 0;
  Seams seams() {
    return Seams{[this](int32_t x, int32_t y, uint32_t w, uint32_t h, std::string&) {
      ++reads;
      os::RgbaImage img{w, h, {}};
      for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c)
          img.pixels.insert(img.pixels.end(), {static_cast<uint8_t>(x + c), static_cast<uint8_t>(y + r), 7, 255});
      return img;
    }};
  }
};


TEST_F(CaptureCommands, WithoutACompositorTheOverlayStandsOnAPictureAndTheCaptureIsCutFromIt) {
  CountingScreen screen;
  app.open({"main"});
  app.composited = false;
  app.monitor_list = {{0, 0, 1920, 1080, 1}};
  ASSERT_TRUE(open_screenshot_overlay(app, screen.seams()).ok);
  EXPECT_THAT(app.actions(), ElementsAre("hide main", "sleep 80", "create screenshot-overlay", "after 1500"));
  EXPECT_EQ(screen.reads, 1);
  // The picture goes to the page as it is: its size in the answer, its pixels streamed beside it.
  auto backdrop = get_screenshot_backdrop();
  ASSERT_TRUE(backdrop.ok && backdrop.stream) << backdrop.error;
  EXPECT_EQ(backdrop.value, (nlohmann::json{{"width", 1920}, {"height", 1080}}));
  EXPECT_EQ(backdrop.stream->kind, "bytes");
  std::string streamed;
  backdrop.stream->produce([&](std::string_view piece) {
    streamed += piece;
    return true;
  });
  ASSERT_EQ(streamed.size(), size_t{1920} * 1080 * 4);
  const size_t at = (size_t{50} * 1920 + 100) * 4;  // the pixel at (100, 50)
  EXPECT_EQ(streamed.substr(at, 4), std::string("\x64\x32\x07\xff", 4));
  // A page that goes away stops the stream after the piece it refused.
  int pieces = 0;
  get_screenshot_backdrop().stream->produce([&](std::string_view) { return ++pieces < 2; });
  EXPECT_EQ(pieces, 2);
  uint32_t w = 0, h = 0;

  app.clear_actions();
  auto r = capture_region(app, 100, 50, 3, 2, 0, 0, screen.seams());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(screen.reads, 1) << "the screen is not read again";
  ASSERT_FALSE(app.emitted_to_payloads.empty());
  EXPECT_EQ(app.emitted_to_payloads.back(), answer_text(r));
  EXPECT_EQ(decoded_pixels(r, w, h),
            (std::vector<uint8_t>{100, 50, 7, 255, 101, 50, 7, 255, 102, 50, 7, 255,  //
                                                           100, 51, 7, 255, 101, 51, 7, 255, 102, 51, 7, 255}));
  EXPECT_THAT(app.actions(), ElementsAre("close screenshot-overlay", ::testing::StartsWith("emit_text_to main screenshot-captured-main"), "show main",
                                         "focus main"));
  EXPECT_TRUE(get_screenshot_backdrop().value.is_null()) << "the picture goes with the overlay";
}

TEST_F(CaptureCommands, WithACompositorTheOverlayIsClearAndHoldsNoPicture) {
  CountingScreen screen;
  app.open({"main"});
  ASSERT_TRUE(open_screenshot_overlay(app, screen.seams()).ok);
  EXPECT_EQ(screen.reads, 0);
  EXPECT_TRUE(get_screenshot_backdrop().value.is_null());

  app.composited = false;
  ASSERT_TRUE(open_screenshot_overlay(app, screen.seams()).ok);
  ASSERT_TRUE(close_screenshot_overlay(app).ok);
  EXPECT_TRUE(get_screenshot_backdrop().value.is_null()) << "a cancel drops the picture too";
}

TEST_F(CaptureCommands, AFailedOpenLeavesNoHiddenMainAndNoRoute) {
  app.open({"main"});
  set_key_image_screenshot_flag();
  app.refuse_build = "screenshot-overlay";
  EXPECT_EQ(open_screenshot_overlay(app, seams).error,
            "オーバーレイウィンドウの作成に失敗しました: build refused");
  EXPECT_THAT(app.actions(), ElementsAre("hide main", "create screenshot-overlay", "show main"));
  EXPECT_FALSE(KEY_IMAGE_CAPTURE.load());
}

}  // namespace
}  // namespace vq
