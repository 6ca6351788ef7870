#pragma once
// The bare capture floors' page: a window the main window's size with one blank page, whose
// script answers through WebKit's own script message handler "got" (`answered`); `loaded` hears
// the page's load events. Both get `data`.
#include "../bare_window.h"

inline WebKitWebView* open_blank_page(GCallback answered, GCallback loaded, gpointer data) {
  WebKitWebView* view = bare_page_window(430, 700, {{"got", answered}}, data);
  g_signal_connect(view, "load-changed", loaded, data);
  webkit_web_view_load_html(view, "<!doctype html><html><body></body></html>", nullptr);
  return view;
}
