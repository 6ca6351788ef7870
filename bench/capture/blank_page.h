#pragma once
// The bare capture floors' page: a window the main window's size with one blank page, whose
// script answers through WebKit's own script message handler "got" (`answered`); `loaded` hears
// the page's load events. Both get `data`.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

inline WebKitWebView* open_blank_page(GCallback answered, GCallback loaded, gpointer data) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::got", answered, data);
  webkit_user_content_manager_register_script_message_handler(content, "got");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 430, 700);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", loaded, data);
  webkit_web_view_load_html(view, "<!doctype html><html><body></body></html>", nullptr);
  gtk_widget_show_all(win);
  return view;
}
