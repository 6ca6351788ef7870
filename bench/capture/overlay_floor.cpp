// A floor for the doctor's whole capture path with nothing of ours in it: the smallest WebKitGTK
// program opens a screen overlay, holds it, captures under it and hands the image to another page,
// each step the plain way its libraries offer, while a third window draws a frame on every
// refresh. Timed as bench/capture/program.mjs times the program:
//   - shown: from the request until the overlay is on the screen. The overlay is a new full-screen
//     window, undecorated and above the others, built hidden and shown once its page has drawn:
//     with a compositor a transparent page dimming the screen; without one the screen is grabbed
//     first (one GetImage) and its pixels handed to the page through WebKit's own scheme handler,
//     as raw bytes the page puts on a canvas, dimmed.
//   - the watched window's longest frame from the request until the main page's first frame with
//     the image, beside its longest over a second of nothing before.
// The capture, after the overlay has been held 300 ms: with a compositor the overlay is hidden,
// the screen left 80 ms to repaint and grabbed; without one the picture taken as the overlay
// opened is cut. The PNG (libpng's writer, 8-bit RGBA, Sub, zlib level 1) and GLib's Base64 are
// made in a GTask's thread, off the windows' thread; then the overlay is destroyed, the main window
// shown and its page handed the text in one script.
//   bench_capture_overlay_floor W H [rounds=5]
//     prints `overlay_floor_shown_ms X`, `overlay_floor_watched_longest_frame_ms X (idle Y)` and
//     `overlay_floor_capture_ms X`: medians of the rounds after a first that warms up.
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

#include "../bare_window.h"
#include "plain_steps.h"

namespace {

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

constexpr char kWatchedPage[] =
    "<!doctype html><html><body><div id=d style='width:40px;height:40px;background:#36c'></div><script>"
    "window.__max=0;window.__last=performance.now();let k=0;"
    "function f(n){__max=Math.max(__max,n-__last);__last=n;d.style.marginLeft=(k++%200)+'px';requestAnimationFrame(f)}"
    "requestAnimationFrame(f)</script></body></html>";

// The overlay's page: a canvas the window's size, dimmed, over the screen's picture when there is
// one; it tells the program once that is drawn.
constexpr char kOverlayPage[] =
    "<!doctype html><html style='background:transparent'><body style='margin:0;background:transparent;overflow:hidden'>"
    "<canvas id=c></canvas><script>"
    "const c=document.getElementById('c');c.width=innerWidth;c.height=innerHeight;const g=c.getContext('2d');"
    "const dim=()=>{g.fillStyle='rgba(0,0,0,0.45)';g.fillRect(0,0,c.width,c.height)};"
    "const done=()=>window.webkit.messageHandlers.drawn.postMessage(0);"
    "if(location.hash==='#backdrop'){fetch('/screen').then(r=>r.arrayBuffer()).then(b=>{"
    "const w=+r_w,h=+r_h;g.putImageData(new ImageData(new Uint8ClampedArray(b),w,h),0,0);dim();done()})}"
    "else{dim();done()}</script></body></html>";

struct Run {
  Display* display = nullptr;
  unsigned width = 0, height = 0;
  bool composited = false;
  int left = 0;
  WebKitWebView *watched = nullptr, *main = nullptr, *overlay_view = nullptr;
  GtkWidget *main_window = nullptr, *overlay = nullptr;
  std::vector<unsigned char> screen;  // RGBA of the whole screen, held while the overlay is up
  std::string script;
  double opened = 0, captured = 0;
  bool measuring_idle = false;
  std::vector<double> shown, watched_longest, idle, capture;
};
Run R;

void run_js(WebKitWebView* view, const std::string& js) {
  webkit_web_view_evaluate_javascript(view, js.data(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void start_round();

// The screen's pixels for the overlay's page, from memory.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/screen") {
    GInputStream* in = g_memory_input_stream_new_from_data(R.screen.data(), static_cast<gssize>(R.screen.size()), nullptr);
    webkit_uri_scheme_request_finish(request, in, static_cast<gint64>(R.screen.size()), "application/octet-stream");
    g_object_unref(in);
    return;
  }
  std::string page = kOverlayPage;
  const std::string dims = "const r_w=" + std::to_string(R.width) + ",r_h=" + std::to_string(R.height) + ";";
  page.insert(page.find("<script>") + 8, dims);
  auto* copy = new std::string(std::move(page));
  GInputStream* in = g_memory_input_stream_new_from_data(copy->data(), static_cast<gssize>(copy->size()),
                                                         [](gpointer) {});
  g_object_set_data_full(G_OBJECT(in), "page", copy, [](gpointer p) { delete static_cast<std::string*>(p); });
  webkit_uri_scheme_request_finish(request, in, static_cast<gint64>(copy->size()), "text/html");
  g_object_unref(in);
}

// The encode, in a GTask's thread: the picture as the doctor saw it, to the script for the page.
void encode_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* rgba = static_cast<std::vector<unsigned char>*>(data);
  const std::string png = plain_png_of(*rgba, R.width, R.height);
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
  auto* script = new std::string("{const t=\"");
  *script += text;
  *script += "\";requestAnimationFrame(()=>window.webkit.messageHandlers.got.postMessage(t.length))}";
  g_free(text);
  g_task_return_pointer(task, script, [](gpointer p) { delete static_cast<std::string*>(p); });
}

void encoded(GObject*, GAsyncResult* result, gpointer) {
  auto* script = static_cast<std::string*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  gtk_widget_destroy(R.overlay);
  R.overlay = nullptr;
  R.screen.clear();
  gtk_widget_show(R.main_window);
  gtk_window_present(GTK_WINDOW(R.main_window));
  run_js(R.main, *script);
  delete script;
}

void capture() {
  R.captured = now_ms();
  auto* pixels = new std::vector<unsigned char>();
  if (R.composited) {
    *pixels = plain_grab(R.display, R.width, R.height);
  } else {
    *pixels = std::move(R.screen);
  }
  GTask* task = g_task_new(nullptr, nullptr, encoded, nullptr);
  g_task_set_task_data(task, pixels, [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); });
  g_task_run_in_thread(task, encode_in_thread);
  g_object_unref(task);
}

gboolean hold_then_capture(gpointer) {
  if (R.composited) {
    // The dimming must leave the screen before it is read.
    gtk_widget_hide(R.overlay);
    g_timeout_add(80, [](gpointer) -> gboolean {
      capture();
      return G_SOURCE_REMOVE;
    }, nullptr);
  } else {
    capture();
  }
  return G_SOURCE_REMOVE;
}

gboolean overlay_mapped(GtkWidget*, GdkEvent*, gpointer) {
  R.shown.push_back(now_ms() - R.opened);
  g_timeout_add(300, hold_then_capture, nullptr);
  return FALSE;
}

void overlay_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  gtk_widget_show_all(R.overlay);
  gtk_window_present(R.overlay ? GTK_WINDOW(R.overlay) : nullptr);
}

void open_overlay() {
  R.opened = now_ms();
  gtk_widget_hide(R.main_window);
  if (!R.composited) R.screen = plain_grab(R.display, R.width, R.height);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
  gtk_window_move(GTK_WINDOW(win), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(R.width), static_cast<int>(R.height));
  if (R.composited) {
    gtk_widget_set_visual(win, gdk_screen_get_rgba_visual(gtk_widget_get_screen(win)));
    gtk_widget_set_app_paintable(win, TRUE);
  }
  WebKitWebView* view = bare_view({{"drawn", G_CALLBACK(overlay_drawn)}});
  const GdkRGBA clear{0, 0, 0, 0};
  if (R.composited) webkit_web_view_set_background_color(view, &clear);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "map-event", G_CALLBACK(overlay_mapped), nullptr);
  R.overlay = win;
  R.overlay_view = view;
  webkit_web_view_load_uri(view, R.composited ? "floor://overlay/page" : "floor://overlay/page#backdrop");
  // Hidden, laid out at its size, as the program builds it.
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_realize(win);
}

void got(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  R.capture.push_back(now_ms() - R.captured);
  run_js(R.watched, "window.webkit.messageHandlers.report.postMessage(Math.max(__max,performance.now()-__last))");
}

void report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  const double longest = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
  if (R.measuring_idle) {
    R.measuring_idle = false;
    R.idle.push_back(longest);
    run_js(R.watched, "window.__max=0;window.__last=performance.now();");
    open_overlay();
    return;
  }
  R.watched_longest.push_back(longest);
  if (--R.left > 0) {
    g_timeout_add(500, [](gpointer) -> gboolean {
      start_round();
      return G_SOURCE_REMOVE;
    }, nullptr);
    return;
  }
  for (auto* xs : {&R.shown, &R.watched_longest, &R.idle, &R.capture}) xs->erase(xs->begin());  // the warm-up
  std::printf("overlay_floor_shown_ms %.1f\n", median(R.shown));
  std::printf("overlay_floor_watched_longest_frame_ms %.1f (idle %.1f)\n", median(R.watched_longest),
              *std::max_element(R.idle.begin(), R.idle.end()));
  std::printf("overlay_floor_capture_ms %.1f\n", median(R.capture));
  gtk_main_quit();
}

void start_round() {
  // A second of nothing first, watched, as the program's rounds are.
  R.measuring_idle = true;
  run_js(R.watched, "window.__max=0;window.__last=performance.now();");
  g_timeout_add(1000, [](gpointer) -> gboolean {
    run_js(R.watched, "window.webkit.messageHandlers.report.postMessage(Math.max(__max,performance.now()-__last))");
    return G_SOURCE_REMOVE;
  }, nullptr);
}

int pages_loaded = 0;
void loaded(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED && ++pages_loaded == 2) start_round();
}

WebKitWebView* page(const char* html, int x, int width, int height, GtkWidget** window) {
  GtkWidget* win = nullptr;
  WebKitWebView* view =
      bare_page_window(width, height, {{"got", G_CALLBACK(got)}, {"report", G_CALLBACK(report)}}, nullptr, &win);
  gtk_window_move(GTK_WINDOW(win), x, 40);
  g_signal_connect(view, "load-changed", G_CALLBACK(loaded), nullptr);
  webkit_web_view_load_html(view, html, nullptr);
  if (window) *window = win;
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3 || std::atoi(argv[1]) <= 0 || std::atoi(argv[2]) <= 0) {
    std::fprintf(stderr, "usage: bench_capture_overlay_floor W H [rounds]\n");
    return 2;
  }
  R.width = static_cast<unsigned>(std::atoi(argv[1]));
  R.height = static_cast<unsigned>(std::atoi(argv[2]));
  R.left = (argc > 3 ? std::max(1, std::atoi(argv[3])) : 5) + 1;
  R.display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  R.composited = gdk_screen_is_composited(gdk_screen_get_default());
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  // The overlay's page reads the screen's bytes from its own scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
  // The main window and the watched one, the program's sizes, side by side.
  R.main = page("<!doctype html><html><body></body></html>", 0, 430, 700, &R.main_window);
  R.watched = page(kWatchedPage, 460, 600, 500, nullptr);
  gtk_main();
  return 0;
}
