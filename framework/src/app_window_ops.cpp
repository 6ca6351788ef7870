#include "app_impl.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace vq {

bool App::window_exists(std::string_view label) {
  std::string l(label);
  return on_main_sync([&] { return impl_->find(l) != nullptr; });
}

std::vector<std::string> App::window_labels() {
  return on_main_sync([&] {
    std::vector<std::string> out;
    for (auto& [label, w] : impl_->windows) out.push_back(label);
    return out;
  });
}

CommandResult App::create_window(const WindowConfig& config) {
  return on_main_sync([&] { return impl_->create(config); });
}

CommandResult App::set_always_on_top(std::string_view label, bool on) {
  std::string l(label);
  return on_main_sync([&] {
    Window* w = impl_->find(l);
    if (!w) return CommandResult::failure("window not found: " + l);
    gtk_window_set_keep_above(GTK_WINDOW(w->gtk), on);
    g_object_set_data(G_OBJECT(w->gtk), "vq-above", GINT_TO_POINTER(on ? 1 : 0));
    w->config.always_on_top = on;
    return CommandResult::success();
  });
}

void App::close_window(std::string_view label) {
  // Later on the main loop, as a close request always was: the page asking may be inside its own
  // bridge call, and its view must outlive that call.
  struct Close {
    Impl* impl;
    std::string label;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& c = unbox<Close>(data);
        if (Window* w = c.impl->find(c.label)) close_window_now(GTK_WINDOW(w->gtk));
        return G_SOURCE_REMOVE;
      },
      box<Close>(Close{impl_.get(), std::string(label)}), free_boxed<Close>);
}

#define VQ_WINDOW_OP(method, body)                        \
  void App::method(std::string_view label) {             \
    std::string l(label);                                 \
    on_main_sync([&] {                             \
      if (Window* w = impl_->find(l)) {                   \
        GtkWindow* win = GTK_WINDOW(w->gtk);              \
        body;                                             \
      }                                                   \
    });                                                   \
  }
VQ_WINDOW_OP(hide_window, gtk_widget_hide(GTK_WIDGET(win)); gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(win))))
VQ_WINDOW_OP(show_window, gtk_widget_show_all(GTK_WIDGET(win)))
// Stamped now: GTK's own stamp is the doctor's last touch of one of our windows, which the X
// server refuses once another program took the focus since (a paste gave it to the reporting
// system), and the focus then stayed there.
VQ_WINDOW_OP(focus_window, GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(win));
             gtk_window_present_with_time(win, g && GDK_IS_X11_WINDOW(g) ? gdk_x11_get_server_time(g) : GDK_CURRENT_TIME))
VQ_WINDOW_OP(unminimize_window, gtk_window_deiconify(win))
#undef VQ_WINDOW_OP

namespace {
Monitor monitor_record(GdkMonitor* m) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int scale = gdk_monitor_get_scale_factor(m);
  return Monitor{g.x * scale, g.y * scale, static_cast<uint32_t>(g.width * scale),
                 static_cast<uint32_t>(g.height * scale), static_cast<double>(scale)};
}
}  // namespace

void App::minimize_window(std::string_view label) {
  std::string l(label);
  on_main_sync([&] {
    if (Window* w = impl_->find(l)) gtk_window_iconify(GTK_WINDOW(w->gtk));
  });
}

void App::move_window(std::string_view label, double x, double y) {
  std::string l(label);
  on_main_sync([&] {
    if (Window* w = impl_->find(l)) gtk_window_move(GTK_WINDOW(w->gtk), window_position(x), window_position(y));
  });
}

Query<Rect> App::outer_frame(std::string_view label) {
  return impl_->query_window<Rect>(label, [&](Window& w) -> Query<Rect> {
    GdkWindow* g = gtk_widget_get_window(w.gtk);
    int s = gtk_widget_get_scale_factor(w.gtk);
    Rect r;
    if (g && gtk_widget_get_visible(w.gtk)) {
      GdkRectangle f;
      gdk_window_get_frame_extents(g, &f);
      r = Rect{f.x * s, f.y * s, f.width * s, f.height * s};
    } else {
      // Hidden windows keep the position GTK will map them at.
      gtk_window_get_position(GTK_WINDOW(w.gtk), &r.x, &r.y);
      gtk_window_get_size(GTK_WINDOW(w.gtk), &r.width, &r.height);
      r = Rect{r.x * s, r.y * s, r.width * s, r.height * s};
    }
    return Query<Rect>::ok(r);
  });
}

Query<bool> App::is_minimized(std::string_view label) {
  return impl_->query_window<bool>(label, [&](Window& w) -> Query<bool> {
    return Query<bool>::ok(w.was_iconified);
  });
}

Query<bool> App::is_visible(std::string_view label) {
  return impl_->query_window<bool>(label, [&](Window& w) -> Query<bool> {
    return Query<bool>::ok(gtk_widget_get_visible(w.gtk));
  });
}

Query<bool> App::is_always_on_top(std::string_view label) {
  return impl_->query_window<bool>(label, [&](Window& w) -> Query<bool> {
    return Query<bool>::ok(w.config.always_on_top);
  });
}

Query<std::vector<Monitor>> App::monitors() {
  return on_main_sync([&]() -> Query<std::vector<Monitor>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Query<std::vector<Monitor>>::fail("no display");
    std::vector<Monitor> out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_record(gdk_display_get_monitor(d, i)));
    return Query<std::vector<Monitor>>::ok(out);
  });
}

Query<std::optional<Monitor>> App::current_monitor(std::string_view label) {
  return impl_->query_window<std::optional<Monitor>>(label, [&](Window& w) -> Query<std::optional<Monitor>> {
    GdkWindow* g = gtk_widget_get_window(w.gtk);
    GdkDisplay* d = gdk_display_get_default();
    if (!g || !d) return Query<std::optional<Monitor>>::ok(std::nullopt);
    GdkMonitor* m = gdk_display_get_monitor_at_window(d, g);
    return Query<std::optional<Monitor>>::ok(m ? std::optional<Monitor>(monitor_record(m)) : std::nullopt);
  });
}

Query<Monitor> App::primary_monitor() {
  return on_main_sync([&]() -> Query<Monitor> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Query<Monitor>::fail("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m) m = gdk_display_get_monitor_at_point(d, 0, 0);
    if (!m) return Query<Monitor>::fail("no primary monitor");
    return Query<Monitor>::ok(monitor_record(m));
  });
}

bool App::screen_composited() {
  // The web engine's own switch (any value but "0" turns it off): its views then draw every page
  // on an opaque ground, a clear background included.
  const char* off = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  if (off && std::strcmp(off, "0") != 0) return false;
  return on_main_sync([] {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_screen_is_composited(screen);
  });
}

// On the program's own display connection, which belongs to the main thread: only the request
// runs there (a full screen is a few milliseconds, less than a frame), the conversion on the
// caller's thread. A second connection of our own would spare the main thread even that, but its
// requests would not be ordered after the main thread's (the overlay's unmap may not have
// reached the server yet), and each open one is a client more for the server to keep.
Query<os::RgbaImage> App::grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  std::string error;
  os::ScreenRead read = on_main_sync([&] { return os::read_screen(x, y, width, height, error); });
  if (!read) return Query<os::RgbaImage>::fail(error);
  return Query<os::RgbaImage>::ok(os::to_rgba(read));
}

namespace {
// A frame the window drew shortly before it goes may still be on its way through the compositor,
// which would then draw it over the screen after the window's departure: the window goes only
// once its latest frame is this old.
constexpr gint64 kFrameSettleUs = 50'000;
}  // namespace

// The compositor draws the screen again once the window is off it; the wait ends when its drawing
// since then covers the window's place on the screen, else after `at_most`, as a fixed pause
// would. Without a compositor's drawing to watch (no damage extension) it is that fixed pause.
void App::hide_window_until_repainted(std::string_view label, std::chrono::milliseconds at_most) {
  std::string l(label);
  struct Placed {
    bool shown = false;
    os::ScreenRect at;  // on the screen, physical pixels
    gint64 frame_age_us = kFrameSettleUs;
    std::string display;
  };
  Placed placed = on_main_sync([&] {
    Placed p;
    Window* w = impl_->find(l);
    GdkWindow* g = w ? gtk_widget_get_window(w->gtk) : nullptr;
    if (!g || !gtk_widget_get_visible(w->gtk) || !GDK_IS_X11_WINDOW(g)) return p;
    p.shown = true;
    GdkRectangle f;
    gdk_window_get_frame_extents(g, &f);
    const int s = gtk_widget_get_scale_factor(w->gtk);
    Display* d = GDK_WINDOW_XDISPLAY(g);
    const int64_t screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    const int64_t left = std::max<int64_t>(int64_t{f.x} * s, 0), top = std::max<int64_t>(int64_t{f.y} * s, 0);
    const int64_t right = std::min<int64_t>(int64_t{f.x + f.width} * s, screen_w);
    const int64_t bottom = std::min<int64_t>(int64_t{f.y + f.height} * s, screen_h);
    p.at = {left, top, std::max<int64_t>(right - left, 0), std::max<int64_t>(bottom - top, 0)};
    if (GdkFrameClock* clock = gdk_window_get_frame_clock(g))
      if (GdkFrameTimings* t = gdk_frame_clock_get_timings(clock, gdk_frame_clock_get_frame_counter(clock)))
        p.frame_age_us = g_get_monotonic_time() - gdk_frame_timings_get_frame_time(t);
    p.display = gdk_display_get_name(gdk_window_get_display(g));
    return p;
  });
  if (!placed.shown) {
    hide_window(label);  // off the screen already: nothing to draw again
    return;
  }
  if (placed.frame_age_us < kFrameSettleUs)
    std::this_thread::sleep_for(std::chrono::microseconds(kFrameSettleUs - placed.frame_age_us));
  os::RepaintWatch watch(placed.display);
  hide_window(label);
  const auto deadline = std::chrono::steady_clock::now() + at_most;
  if (!watch.watching()) {
    sleep(at_most);
    return;
  }
  watch.wait_covered(placed.at, deadline);
}

GtkWindow* gtk_window_of(App& app, std::string_view label) {
  Window* w = app.impl().find(label);
  return w ? GTK_WINDOW(w->gtk) : nullptr;
}

GtkWindow* window_or_answer(App& app, CommandCall& call, const std::string& label) {
  GtkWindow* w = gtk_window_of(app, label);
  if (!w) call.respond(CommandResult::failure("window not found: " + label));
  return w;
}

}  // namespace vq
