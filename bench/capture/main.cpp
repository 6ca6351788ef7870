// Capture and encode of a 1920 × 1080 region (grab, PNG, Base64) against a plain root-window
// grab of the same size (the floor), on the screen as it is and with the pixels of a grey noise
// image in place of the grabbed ones (a CT series on screen compresses about as badly). Needs an
// X display. Prints medians in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "vq/framework/base64.h"
#include "vq/framework/os/screen.h"
#include "capture/capture.h"

using Clock = std::chrono::steady_clock;

template <class F>
double median_ms(int runs, F f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  std::string err;
  size_t b64_size = 0;
  // Warm the X server and the allocator first, so neither figure pays for the first grab.
  for (int i = 0; i < 3; ++i) {
    auto img = vq::os::grab_screen(0, 0, 1920, 1080, err);
    (void)vq::capture::encode_png(img, err);
  }
  double floor = median_ms(runs, [&] { vq::os::grab_screen(0, 0, 1920, 1080, err); });
  double full = median_ms(runs, [&] {
    auto img = vq::os::grab_screen(0, 0, 1920, 1080, err);
    auto png = vq::capture::encode_png(img, err);
    b64_size = png ? vq::base64::encode(std::string_view(*png)).size() : 0;
  });
  // The same grab, then the noise image's pixels encoded in its place.
  vq::os::RgbaImage noise{1920, 1080, std::vector<uint8_t>(1920u * 1080u * 4u)};
  std::mt19937 rng(7);
  std::normal_distribution<double> grey(128, 30);
  for (size_t i = 0; i < noise.pixels.size(); i += 4) {
    const auto g = static_cast<uint8_t>(std::clamp(grey(rng), 0.0, 255.0));
    noise.pixels[i] = noise.pixels[i + 1] = noise.pixels[i + 2] = g;
    noise.pixels[i + 3] = 255;
  }
  size_t noise_b64_size = 0;
  double noisy = median_ms(runs, [&] {
    auto img = vq::os::grab_screen(0, 0, 1920, 1080, err);
    img.pixels = noise.pixels;
    auto png = vq::capture::encode_png(img, err);
    noise_b64_size = png ? vq::base64::encode(std::string_view(*png)).size() : 0;
  });
  if (!err.empty()) {
    std::fprintf(stderr, "capture failed: %s\n", err.c_str());
    return 1;
  }
  std::printf("capture_encode_median_ms %.1f\ngrab_only_median_ms %.1f\ncapture_ratio %.2f\nbase64_bytes %zu\n", full,
              floor, full / floor, b64_size);
  std::printf("capture_encode_noise_median_ms %.1f\ncapture_noise_ratio %.2f\nbase64_noise_bytes %zu\n", noisy,
              noisy / floor, noise_b64_size);
}
