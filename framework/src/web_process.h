// One web process for every window, and what happens when it ends.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vq {

// A web view in the web process of `related` when one is given: each window costs a page, not a
// process of its own. Settings, content manager (the bridge's handler is registered on it) and
// the automation flag stay the caller's, per view.
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* ucm, WebKitSettings* settings,
                            bool automation, WebKitWebView* related);

// The key-binding text views of web views still alive, gone views' included (the test build
// reports it: each window's is freed with it).
int web_view_text_views_alive();

// Every view of the shared process reports its end; the doctor hears of it once.
class WebProcessCrashes {
 public:
  // `tell` runs once for the views that end together.
  void set_notice(std::function<void()> tell) { tell_ = std::move(tell); }
  // Loads the view's own address afresh and schedules the notice.
  void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason);

 private:
  std::function<void()> tell_;
  guint pending_ = 0;
};

// A message dialog over `parent` (may be null) that closes on its button; not modal, so the
// windows behind it keep working.
void show_web_process_notice(GtkWindow* parent, const std::string& title, const std::string& text);

}  // namespace vq
