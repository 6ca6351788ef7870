#include "web_process.h"

#include "app_impl.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vq {

namespace {

// Each web view builds an unparented text view of its own to translate key bindings and never
// frees it (nor the handlers it connected to it): about 18 KB per window opened and closed.
// The text views made while a web view is built are noted, and ended once that view is gone.
void (*text_view_constructed)(GObject*) = nullptr;
std::vector<GObject*>* noting = nullptr;

int text_views_alive = 0;

void note_text_view(GObject* object) {
  if (text_view_constructed) text_view_constructed(object);
  if (!noting) return;
  noting->push_back(object);
  ++text_views_alive;
  g_object_set_data_full(object, "vq-live", &text_views_alive, [](gpointer n) { --*static_cast<int*>(n); });
}

void watch_text_views() {
  if (text_view_constructed) return;
  auto* klass = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_TEXT_VIEW));  // kept for the process
  text_view_constructed = klass->constructed;
  klass->constructed = note_text_view;
}

struct Leftovers {
  std::vector<GObject*> text_views;  // weak: each is cleared when its object goes
};

void end_leftovers(gpointer data, GObject*) {
  auto* left = static_cast<Leftovers*>(data);
  for (GObject*& tv : left->text_views) {
    if (!tv) continue;  // the web view freed it after all
    GObject* object = tv;
    g_object_remove_weak_pointer(object, reinterpret_cast<gpointer*>(&tv));
    // Still floating: nobody owns it, so taking and dropping the reference frees it.
    const bool unowned = g_object_is_floating(object);
    if (unowned) g_object_ref_sink(object);
    gtk_widget_destroy(GTK_WIDGET(object));
    if (unowned) g_object_unref(object);
  }
  delete left;
}

}  // namespace

int web_view_text_views_alive() { return text_views_alive; }

WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* ucm, WebKitSettings* settings,
                            bool automation, WebKitWebView* related) {
  watch_text_views();
  auto* left = new Leftovers;
  noting = &left->text_views;
  WebKitWebView* view =
      // A related view takes its automation flag from the view it joins (the same for all).
      related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                             "settings", settings, nullptr))
              : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                             "settings", settings, "is-controlled-by-automation",
                                             automation ? TRUE : FALSE, nullptr));
  noting = nullptr;
  for (GObject*& tv : left->text_views) g_object_add_weak_pointer(tv, reinterpret_cast<gpointer*>(&tv));
  g_object_weak_ref(G_OBJECT(view), end_leftovers, left);
  return view;
}

void WebProcessCrashes::on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason) {
  std::fprintf(stderr, "[webview] web process ended (%d); loading the page again\n", static_cast<int>(reason));
  // A fresh load of the same route: reloads are refused by the navigation policy.
  if (const char* uri = webkit_web_view_get_uri(view)) {
    std::string again(uri);
    webkit_web_view_load_uri(view, again.c_str());
  }
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || pending_ || !tell_) return;
  // The views of one process hear of its end one after another; one notice for them all.
  pending_ = g_timeout_add(
      500,
      [](gpointer self) -> gboolean {
        auto* me = static_cast<WebProcessCrashes*>(self);
        me->pending_ = 0;
        me->tell_();
        return G_SOURCE_REMOVE;
      },
      this);
}

void show_web_process_notice(GtkWindow* parent, const std::string& title, const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  tend_unmanaged_dialog(dialog);
  gtk_widget_show(dialog);
}

}  // namespace vq
