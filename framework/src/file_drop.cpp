#include "file_drop.h"

#include <string>
#include <utility>
#include <vector>

#include "file_drop_paths.h"

namespace vq {

namespace {

constexpr const char* kUriList = "text/uri-list";
constexpr const char* kStateKey = "vq-file-drop";

// One drag over one view. GTK has no "enter" signal: the first motion is the enter, and the
// paths arrive later, in a data request of our own.
struct DropState {
  DragDropSink sink;
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  bool inside = false;          // a file drag is over the view
  bool awaiting_enter = false;  // the enter's data request has not answered yet
  bool dropping = false;        // the drop's data request has not answered yet
  int x = 0, y = 0;             // last position, logical pixels in the window
  guint pending_leave = 0;      // GTK sends leave just before a drop: a leave waits one idle turn

  ~DropState() {
    if (pending_leave) g_source_remove(pending_leave);
  }

  nlohmann::json position(GtkWidget* w) const {
    int scale = gtk_widget_get_scale_factor(w);
    return {{"x", x * scale}, {"y", y * scale}};
  }
  void reset() {
    inside = awaiting_enter = dropping = false;
  }
};

DropState* state_of(GtkWidget* w) { return static_cast<DropState*>(g_object_get_data(G_OBJECT(w), kStateKey)); }

bool offers_uri_list(DropState* s, GdkDragContext* ctx) {
  for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == s->uri_list) return true;
  return false;
}

void cancel_pending_leave(DropState* s) {
  if (s->pending_leave) g_source_remove(s->pending_leave);
  s->pending_leave = 0;
}

gboolean on_motion(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer) {
  DropState* s = state_of(w);
  if (!s || !offers_uri_list(s, ctx)) return FALSE;  // no files: nothing to take
  cancel_pending_leave(s);
  bool moved = x != s->x || y != s->y;
  s->x = x;
  s->y = y;
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  if (!s->inside) {
    s->inside = true;
    s->awaiting_enter = true;
    gtk_drag_get_data(w, ctx, s->uri_list, time);
  } else if (moved && !s->awaiting_enter) {
    s->sink({{"type", "over"}, {"position", s->position(w)}});
  }
  return TRUE;
}

gboolean fire_leave(gpointer data) {
  auto* s = static_cast<DropState*>(data);
  s->pending_leave = 0;
  bool entered = s->inside && !s->awaiting_enter;
  s->reset();
  if (entered) s->sink({{"type", "leave"}});
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* w, GdkDragContext*, guint, gpointer) {
  DropState* s = state_of(w);
  if (!s || !s->inside) return;
  // The view never saw this drag: its own handler must not see it go either.
  g_signal_stop_emission_by_name(w, "drag-leave");
  cancel_pending_leave(s);
  s->pending_leave = g_idle_add(fire_leave, s);
}

gboolean on_drop(GtkWidget* w, GdkDragContext* ctx, gint x, gint y, guint time, gpointer) {
  DropState* s = state_of(w);
  if (!s || !offers_uri_list(s, ctx)) return FALSE;
  cancel_pending_leave(s);
  s->inside = true;
  s->x = x;
  s->y = y;
  s->dropping = true;
  gtk_drag_get_data(w, ctx, s->uri_list, time);
  return TRUE;
}

void on_data(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
  DropState* s = state_of(w);
  if (!s || (!s->awaiting_enter && !s->dropping)) return;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  std::vector<std::string> paths;
  if (gtk_selection_data_get_length(data) > 0) {
    const guchar* raw = gtk_selection_data_get_data(data);
    paths = file_paths_from_uri_list(
        std::string_view(reinterpret_cast<const char*>(raw), static_cast<size_t>(gtk_selection_data_get_length(data))));
  }
  // Answers come in request order: an outstanding enter is answered before the drop.
  if (s->awaiting_enter) {
    s->awaiting_enter = false;
    s->sink({{"type", "enter"}, {"paths", paths}, {"position", s->position(w)}});
    return;
  }
  nlohmann::json position = s->position(w);
  s->reset();
  gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
  s->sink({{"type", "drop"}, {"paths", paths}, {"position", position}});
}

}  // namespace

void intercept_file_drops(GtkWidget* window, GtkWidget* view, DragDropSink sink) {
  (void)window;
  auto* s = new DropState();
  s->sink = std::move(sink);
  g_object_set_data_full(G_OBJECT(view), kStateKey, s, [](gpointer p) { delete static_cast<DropState*>(p); });
  // The view stays a drop site, and these handlers run before its own: a drag that offers files
  // is answered here (TRUE ends the signal, so the page never sees it), any other drag is left to
  // the view, so the page's own drag and drop (the template editor's sections and items) works.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace vq
