#include "app_impl.h"

#include <cstdio>
#include <cstring>

#include "vq/config/build_settings.h"

namespace vq {

bool App::Impl::own_origin(const char* uri) const {
  if (!uri) return false;
  std::string_view u(uri);
  if (starts_with(u, origin + "/") || u == origin) return true;
  if (build::kUseDevServer) {
    // The whole origin, not a prefix of it: "http://localhost:5173.example" is another host.
    std::string_view dev = context.config.build.dev_url;
    while (!dev.empty() && dev.back() == '/') dev.remove_suffix(1);
    if (starts_with(u, dev) && (u.size() == dev.size() || u[dev.size()] == '/')) return true;
  }
  return false;
}

std::string App::Impl::page_address(const WindowConfig& c) const {
  std::string base = build::kUseDevServer ? context.config.build.dev_url : origin;
  if (!c.url.empty() && c.url.front() == '/') return base + c.url;
  return base + "/" + c.url;
}

// ---- navigation, dialogs, permissions ----
gboolean App::Impl::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(req);
  bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
                 (impl->own_origin(uri) || (uri && std::strcmp(uri, "about:blank") == 0));
  if (!allowed) {
    std::fprintf(stderr, "[bridge] navigation away from the application cancelled\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // A window's page lives as long as the window: a reload or a step back through its history
  // would lose the page's state (and leave its pin button out of step with the window).
  auto kind = webkit_navigation_action_get_navigation_type(action);
  if (kind == WEBKIT_NAVIGATION_TYPE_RELOAD || kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD) {
    std::fprintf(stderr, "[bridge] reload or history navigation cancelled\n");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// The items a field's menu keeps, by the names the test build reports; nullptr for the others.
const char* App::Impl::editing_action_name(WebKitContextMenuAction a) {
  switch (a) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "select-all";
    default: return nullptr;
  }
}

// Outside editable fields no menu at all; inside them only cut, copy, paste and select all.
// The web view's own items (back, reload, inspect) have no place in the program's windows.
gboolean App::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  bool editable = webkit_hit_test_result_context_is_editable(hit);
  nlohmann::json kept = nlohmann::json::array();
  if (editable) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (const char* name = editing_action_name(webkit_context_menu_item_get_stock_action(item)))
        kept.push_back(name);
      else
        webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
  } else {
    webkit_context_menu_remove_all(menu);
  }
  bool shown = webkit_context_menu_get_n_items(menu) > 0;
  if (build::kAutomation) impl->context_menus.push_back({{"editable", editable}, {"shown", shown}, {"actions", kept}});
  return shown ? FALSE : TRUE;
}

gboolean App::Impl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  // The microphone is for our own pages only; everything else is refused.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) && impl->own_origin(webkit_web_view_get_uri(view)) &&
      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace vq
