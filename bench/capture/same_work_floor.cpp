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
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blank_page.h"
#include "plain_steps.h"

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

void round_of(Run& run) {
  run.started = now_ms();
  const std::vector<unsigned char> rgba = plain_grab(run.display, run.width, run.height);
  const double grabbed = now_ms();
  const std::string png = plain_png_of(rgba, run.width, run.height);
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
