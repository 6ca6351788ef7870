// Test helper: drags files onto a screen point the way a file manager does. It shows a small
// window under the pointer, presses the button on it with XTest, starts a GTK drag of
// text/uri-list, walks the pointer to the target and releases it there.
//   vq_drag_files [--via X Y] X Y PATH_OR_URI...
// With --via the pointer passes over that point first (a drag that crosses a window).
// A PATH becomes a file:// URI; an argument with "://" is offered as it is. Prints "dropped"
// when the target took the drop, "failed: …" (exit 1) when it refused it.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Point {
  int x, y;
};

struct Drag {
  std::vector<Point> stops;  // root coordinates; the last one is the target
  int sx = 1880, sy = 1040;  // source window, far from the windows under test
  int step = 0;
  std::vector<std::string> uris;
  int exit_code = 3;
};

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

void move_to(int x, int y) {
  XTestFakeMotionEvent(xdisplay(), -1, x, y, CurrentTime);
  XFlush(xdisplay());
}

void button(bool down) {
  XTestFakeButtonEvent(xdisplay(), 1, down ? True : False, CurrentTime);
  XFlush(xdisplay());
}

constexpr int kSteps = 12;

// After the drag started: a few moves to the target (GTK answers each with a position
// message), a pause over it so the target can read the files, then the release.
gboolean walk(gpointer data) {
  auto* d = static_cast<Drag*>(data);
  int leg = d->step / kSteps, i = d->step % kSteps + 1;
  ++d->step;
  int legs = static_cast<int>(d->stops.size());
  if (leg < legs) {
    Point from = leg == 0 ? Point{d->sx + 20, d->sy + 20} : d->stops[leg - 1];
    Point to = d->stops[leg];
    move_to(from.x + (to.x - from.x) * i / kSteps, from.y + (to.y - from.y) * i / kSteps);
    return G_SOURCE_CONTINUE;
  }
  int after = d->step - legs * kSteps;
  const Point& target = d->stops.back();
  if (after == 1) {
    move_to(target.x + 2, target.y + 1);  // one more move over the target
    return G_SOURCE_CONTINUE;
  }
  if (after < 12) return G_SOURCE_CONTINUE;  // ~0.4 s over the target
  button(false);
  return G_SOURCE_REMOVE;
}

gboolean on_press(GtkWidget* w, GdkEventButton* ev, gpointer data) {
  auto* d = static_cast<Drag*>(data);
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  gtk_drag_begin_with_coordinates(w, targets, GDK_ACTION_COPY, 1, reinterpret_cast<GdkEvent*>(ev),
                                  static_cast<int>(ev->x), static_cast<int>(ev->y));
  gtk_target_list_unref(targets);
  g_timeout_add(40, walk, d);
  return TRUE;
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer data) {
  auto* d = static_cast<Drag*>(data);
  std::vector<gchar*> list;
  for (auto& u : d->uris) list.push_back(u.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(sel, list.data());
}

void on_end(GtkWidget*, GdkDragContext*, gpointer data) {
  auto* d = static_cast<Drag*>(data);
  if (d->exit_code == 3) {
    d->exit_code = 0;
    std::printf("dropped\n");
  }
  gtk_main_quit();
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) {
  static_cast<Drag*>(data)->exit_code = 1;
  std::printf("failed: %d\n", static_cast<int>(result));
  return FALSE;
}

gboolean start(gpointer data) {
  auto* d = static_cast<Drag*>(data);
  move_to(d->sx + 20, d->sy + 20);
  button(true);
  return G_SOURCE_REMOVE;
}

gboolean give_up(gpointer) {
  std::printf("failed: timed out\n");
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  Drag d;
  if (argc > 3 && std::strcmp(argv[1], "--via") == 0) {
    d.stops.push_back({std::atoi(argv[2]), std::atoi(argv[3])});
    first = 4;
  }
  if (argc < first + 3) {
    std::fprintf(stderr, "usage: vq_drag_files [--via X Y] X Y PATH_OR_URI...\n");
    return 2;
  }
  d.stops.push_back({std::atoi(argv[first]), std::atoi(argv[first + 1])});
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "vq_drag_files: cannot open the display\n");
    return 2;
  }
  for (int i = first + 2; i < argc; ++i) {
    if (std::strstr(argv[i], "://")) {
      d.uris.emplace_back(argv[i]);
      continue;
    }
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) {
      std::fprintf(stderr, "vq_drag_files: not an absolute path: %s\n", argv[i]);
      return 2;
    }
    d.uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(win), d.sx, d.sy);
  gtk_window_set_default_size(GTK_WINDOW(win), 40, 40);
  gtk_widget_add_events(win, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(win, "button-press-event", G_CALLBACK(on_press), &d);
  g_signal_connect(win, "drag-data-get", G_CALLBACK(on_data_get), &d);
  g_signal_connect(win, "drag-end", G_CALLBACK(on_end), &d);
  g_signal_connect(win, "drag-failed", G_CALLBACK(on_failed), &d);
  gtk_widget_show_all(win);
  g_timeout_add(300, start, &d);
  g_timeout_add_seconds(15, give_up, nullptr);
  gtk_main();
  std::fflush(stdout);
  return d.exit_code;
}
