// The floor for start-up: the smallest WebKitGTK program that shows one page from memory, a
// sign-in form.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// A title bar and a sign-in form like ours, in the same accent, drawn with the first layout.
static const char kPage[] =
    "<!doctype html><html><body style='margin:0;background:#f8fafc;font-family:sans-serif'>"
    "<div style='height:52px;background:#0B1B3A'></div>"
    "<form style='display:flex;flex-direction:column;gap:12px;padding:48px 24px'>"
    "<h1 style='text-align:center;color:#1e293b'>Velquist</h1>"
    "<input type='email' placeholder='メールアドレス' style='padding:10px'>"
    "<input type='password' placeholder='パスワード' style='padding:10px'>"
    "<button type='submit' style='padding:11px;border:0;border-radius:8px;background:#0B1B3A;color:#fff;"
    "font-weight:600'>ログイン</button></form></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* s = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, s, sizeof kPage - 1, "text/html");
  g_object_unref(s);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "floor", serve, nullptr, nullptr);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "Velquist");
  gtk_window_set_default_size(GTK_WINDOW(win), 430, 700);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://page/");
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  gtk_main();
}
