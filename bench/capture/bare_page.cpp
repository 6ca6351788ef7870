// A floor for the capture's delivery with nothing of ours in it: the smallest WebKitGTK program,
// one blank page, handed a text of N bytes of Base64 the way a shell hands a page a payload (one
// script through webkit_web_view_evaluate_javascript), the page answering through WebKit's own
// script message handler as soon as the text is in it. Timed from the hand-over to the answer;
// the first of `rounds` + 1 warms the page, the median of the others is printed:
//   bench_capture_bare_page N [rounds=5]   prints `bare_page_one_copy_ms X`
// Needs an X display (DISPLAY).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "blank_page.h"

namespace {

struct Run {
  WebKitWebView* view = nullptr;
  std::string script;
  int left = 0;
  gint64 sent = 0;
  std::vector<double> ms;
};

void send(Run& run) {
  run.sent = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(run.view, run.script.data(), static_cast<gssize>(run.script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void answered(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
  auto& run = *static_cast<Run*>(data);
  run.ms.push_back(static_cast<double>(g_get_monotonic_time() - run.sent) / 1000.0);
  if (--run.left > 0) {
    send(run);
    return;
  }
  run.ms.erase(run.ms.begin());  // the warm-up
  std::sort(run.ms.begin(), run.ms.end());
  std::printf("bare_page_one_copy_ms %.2f\n", run.ms[run.ms.size() / 2]);
  gtk_main_quit();
}

void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) send(*static_cast<Run*>(data));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2 || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: bench_capture_bare_page N [rounds]\n");
    return 2;
  }
  const size_t bytes = static_cast<size_t>(std::atol(argv[1]));
  Run run;
  run.left = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 5) + 1;
  // A Base64-like text (plain characters, as a PNG's is), the page keeping its length only.
  std::string text(bytes, 'A');
  for (size_t i = 0; i < bytes; ++i) text[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 2654435761u) >> 7 & 63];
  run.script = "window.webkit.messageHandlers.got.postMessage(\"" + text + "\".length)";
  run.view = open_blank_page(G_CALLBACK(answered), G_CALLBACK(loaded), &run);
  gtk_main();
  return 0;
}
