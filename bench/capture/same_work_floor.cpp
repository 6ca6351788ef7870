// A floor for the whole capture with nothing of ours in it: the smallest WebKitGTK program does
// what the capture does, each step the plain way its library offers. One bare GetImage of the
// screen, its pixels turned into RGBA rows, libpng's own encoder (8-bit RGBA, the Sub filter,
// zlib level 1: the program's settings), GLib's Base64, and the text handed to a blank page in
// one script, the page answering through WebKit's own script message handler once the text is in
// it. Timed from the grab to the answer; the first of `rounds` + 1 warms up, the medians of the
// others are printed:
//   bench_capture_same_work_floor W H [rounds=5]
//     prints `same_work_floor_ms X` and `same_work_steps_ms grab G png P base64 B page Q`
// Needs an X display (DISPLAY) showing the screen to capture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <png.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blank_page.h"

namespace {

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

struct Run {
  WebKitWebView* view = nullptr;
  Display* display = nullptr;
  unsigned width = 0, height = 0;
  int left = 0;
  double started = 0, handed = 0;
  std::vector<double> total, grab, png, base64, page;
};

void append(png_structp png, png_bytep data, png_size_t size) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
void no_flush(png_structp) {}

// The plain way: libpng's writer over the rows, into memory.
bool encode(const std::vector<unsigned char>& rgba, unsigned width, unsigned height, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &out, append, no_flush);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (unsigned y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * width * 4));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

void round_of(Run& run) {
  run.started = now_ms();
  XImage* img = XGetImage(run.display, DefaultRootWindow(run.display), 0, 0, run.width, run.height, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "bench_capture_same_work_floor: GetImage failed\n");
    std::exit(1);
  }
  std::vector<unsigned char> rgba(static_cast<size_t>(run.width) * run.height * 4);
  // A 32-bit image (what a 24-bit screen gives) is read where it lies, anything else pixel by pixel.
  const bool direct = img->bits_per_pixel == 32 && img->byte_order == LSBFirst;
  for (unsigned y = 0; y < run.height; ++y)
    for (unsigned x = 0; x < run.width; ++x) {
      const unsigned long p =
          direct ? reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line)[x]
                 : XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      unsigned char* o = &rgba[(static_cast<size_t>(y) * run.width + x) * 4];
      o[0] = static_cast<unsigned char>(p >> 16);
      o[1] = static_cast<unsigned char>(p >> 8);
      o[2] = static_cast<unsigned char>(p);
      o[3] = 255;
    }
  XDestroyImage(img);
  const double grabbed = now_ms();
  std::string png;
  if (!encode(rgba, run.width, run.height, png)) {
    std::fprintf(stderr, "bench_capture_same_work_floor: libpng failed\n");
    std::exit(1);
  }
  const double encoded = now_ms();
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  const std::string script = std::string("window.webkit.messageHandlers.got.postMessage(\"") + text + "\".length)";
  g_free(text);
  run.handed = now_ms();
  run.grab.push_back(grabbed - run.started);
  run.png.push_back(encoded - grabbed);
  run.base64.push_back(run.handed - encoded);
  webkit_web_view_evaluate_javascript(run.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void answered(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  const double at = now_ms();
  run.total.push_back(at - run.started);
  run.page.push_back(at - run.handed);
  if (--run.left > 0) {
    // As far apart as the program's rounds: nothing of one is still running in the next.
    g_timeout_add(500, [](gpointer d) -> gboolean {
      round_of(*static_cast<Run*>(d));
      return G_SOURCE_REMOVE;
    }, &run);
    return;
  }
  for (auto* xs : {&run.total, &run.grab, &run.png, &run.base64, &run.page}) xs->erase(xs->begin());  // the warm-up
  std::printf("same_work_floor_ms %.1f\n", median(run.total));
  std::printf("same_work_steps_ms grab %.1f png %.1f base64 %.1f page %.1f\n", median(run.grab), median(run.png),
              median(run.base64), median(run.page));
  gtk_main_quit();
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) round_of(*static_cast<Run*>(data));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3 || std::atoi(argv[1]) <= 0 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: bench_capture_same_work_floor W H [rounds]\n");
    return 2;
  }
  Run run;
  run.width = static_cast<unsigned>(std::atoi(argv[1]));
  run.height = static_cast<unsigned>(std::atoi(argv[2]));
  run.left = (argc > 3 ? std::max(1, std::atoi(argv[3])) : 5) + 1;
  run.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  run.view = open_blank_page(G_CALLBACK(answered), G_CALLBACK(loaded), &run);
  gtk_main();
  return 0;
}
