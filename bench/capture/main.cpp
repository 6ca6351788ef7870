// Capture and encode of a 1920 × 1080 region (grab, PNG, Base64) against a plain root-window
// grab of the same size (the floor), on the screen as it is and with the pixels of a grey noise
// image in place of the grabbed ones (a CT series on screen compresses about as badly). The grab
// goes over one display connection held for the run, GDK's, as in the program. Needs an X
// display. Prints medians in milliseconds with the spread (the fastest and slowest run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <gdk/gdk.h>

#include "vq/framework/os/screen.h"
#include "capture/capture.h"

using Clock = std::chrono::steady_clock;

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.front(), t.back()};
}

template <class F>
double ms(F f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string err;

vq::os::RgbaImage grab() {
  vq::os::ScreenRead read = vq::os::read_screen(0, 0, 1920, 1080, err);
  return vq::os::to_rgba(read);
}

void print(const char* name, const Spread& s) {
  std::printf("%s_median_ms %.1f\n%s_min_ms %.1f\n%s_max_ms %.1f\n", name, s.median, name, s.min, name, s.max);
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  if (!gdk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "capture failed: cannot open the X display\n");
    return 1;
  }
  // The noise image: what the capture encodes in place of the grabbed pixels.
  vq::os::RgbaImage noise{1920, 1080, std::vector<uint8_t>(1920u * 1080u * 4u)};
  std::mt19937 rng(7);
  std::normal_distribution<double> grey(128, 30);
  for (size_t i = 0; i < noise.pixels.size(); i += 4) {
    const auto g = static_cast<uint8_t>(std::clamp(grey(rng), 0.0, 255.0));
    noise.pixels[i] = noise.pixels[i + 1] = noise.pixels[i + 2] = g;
    noise.pixels[i + 3] = 255;
  }
  size_t b64_size = 0, noise_b64_size = 0;
  auto capture = [&](const vq::os::RgbaImage* instead) {
    auto img = grab();
    auto png = vq::capture::encode_png(instead ? *instead : img, err);
    return png ? vq::capture::encode_base64(*png).size() : 0;
  };
  // Warm the X server and the allocator first, so no figure pays for the first grab.
  for (int i = 0; i < 3; ++i) capture(nullptr);
  // The three take turns, so the floor meets the same load and the same state of the heap (a
  // grab's pixels are a fresh allocation) as the captures beside it.
  std::vector<double> floor_ms, full_ms, noisy_ms;
  for (int i = 0; i < runs; ++i) {
    floor_ms.push_back(ms([&] { grab(); }));
    full_ms.push_back(ms([&] { b64_size = capture(nullptr); }));
    noisy_ms.push_back(ms([&] { noise_b64_size = capture(&noise); }));
  }
  const Spread floor = spread(floor_ms), full = spread(full_ms), noisy = spread(noisy_ms);
  if (!err.empty()) {
    std::fprintf(stderr, "capture failed: %s\n", err.c_str());
    return 1;
  }
  print("capture_encode", full);
  print("grab_only", floor);
  std::printf("capture_ratio %.2f\nbase64_bytes %zu\n", full.median / floor.median, b64_size);
  print("capture_encode_noise", noisy);
  std::printf("capture_noise_ratio %.2f\nbase64_noise_bytes %zu\n", noisy.median / floor.median, noise_b64_size);
}
