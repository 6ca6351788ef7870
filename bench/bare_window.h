#pragma once
// The bare floors' web views, with nothing of ours: a view whose page posts to WebKit's own
// script message handlers, alone or in a window of its own, shown.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <initializer_list>
#include <string>

// A handler the page posts to as window.webkit.messageHandlers.<name>.postMessage(…).
struct PageMessage {
  const char* name;
  GCallback received;  // (WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data)
};

inline WebKitWebView* bare_view(std::initializer_list<PageMessage> messages, gpointer data = nullptr) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const PageMessage& m : messages) {
    g_signal_connect(content, ("script-message-received::" + std::string(m.name)).c_str(), m.received, data);
    webkit_user_content_manager_register_script_message_handler(content, m.name);
  }
  return WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
}

// The view in a window of width × height, shown (the caller loads its page).
inline WebKitWebView* bare_page_window(int width, int height, std::initializer_list<PageMessage> messages,
                                       gpointer data = nullptr, GtkWidget** window = nullptr) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  WebKitWebView* view = bare_view(messages, data);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  if (window) *window = win;
  return view;
}
