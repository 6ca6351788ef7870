#include "app_impl.h"

#include <gdk/gdkx.h>

#include <cstdio>

#include "vq/config/build_settings.h"
#include "file_drop.h"

namespace vq {

namespace {
// GTK forgets a window's position when it is hidden, and a window manager then places it anew at
// the next show (over the reporting system). A window shown again comes back where it was; a move
// while it is hidden still wins, since it comes later.
struct LastPlace {
  int x = 0, y = 0;
  bool known = false;
};

gboolean remember_place(GtkWidget* win, GdkEventConfigure*, gpointer data) {
  auto* p = static_cast<LastPlace*>(data);
  if (gtk_widget_get_mapped(win)) {
    gtk_window_get_position(GTK_WINDOW(win), &p->x, &p->y);
    p->known = true;
  }
  return FALSE;
}

void keep_place_when_hidden(GtkWidget* win, gpointer data) {
  auto* p = static_cast<LastPlace*>(data);
  if (p->known) gtk_window_move(GTK_WINDOW(win), p->x, p->y);
}

// A grab asked for at the map can meet one the window manager still holds; try again a little.
constexpr int kGrabTries = 20;
constexpr guint kGrabRetryMs = 50;

struct GrabTry {
  GtkWidget* win;
  int left;
};

gboolean try_grab(gpointer data) {
  auto* t = static_cast<GrabTry*>(data);
  GdkWindow* g = gtk_widget_get_window(t->win);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(t->win));
  if (!g || !seat || !gtk_widget_get_mapped(t->win)) return G_SOURCE_REMOVE;
  GdkGrabStatus st = gdk_seat_grab(seat, g, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
  if (st == GDK_GRAB_SUCCESS) {
    // The page takes keys only in a focused window. The present goes through a window manager;
    // without one, GTK would stamp the focus request with the last time the doctor touched one
    // of our windows, which the X server refuses when another program took the focus since.
    gtk_window_present(GTK_WINDOW(t->win));
    gdk_window_focus(g, GDK_CURRENT_TIME);
    return G_SOURCE_REMOVE;
  }
  if (--t->left > 0) return G_SOURCE_CONTINUE;
  std::fprintf(stderr, "[windows] could not take the keyboard and pointer for an overlay (%d)\n", static_cast<int>(st));
  return G_SOURCE_REMOVE;
}

void end_grab_try(gpointer p) {
  auto* t = static_cast<GrabTry*>(p);
  g_object_unref(t->win);
  delete t;
}

gboolean grab_when_mapped(GtkWidget* win, GdkEvent*, gpointer) {
  g_object_ref(win);
  auto* t = new GrabTry{win, kGrabTries};
  if (try_grab(t) == G_SOURCE_REMOVE)
    end_grab_try(t);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, kGrabRetryMs, try_grab, t, end_grab_try);
  return FALSE;
}

void ungrab_when_unmapped(GtkWidget* win, gpointer) {
  if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win))) gdk_seat_ungrab(seat);
}

// A question of the program (a message or file dialog) that is up or on its way up: its answer
// is the doctor's, so nothing else takes the focus meanwhile.
bool program_dialog_shown() {
  GList* tops = gtk_window_list_toplevels();
  bool shown = false;
  for (GList* it = tops; it && !shown; it = it->next)
    shown = GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data));
  g_list_free(tops);
  return shown;
}

bool dialog_over(GtkWindow* win) {
  GList* tops = gtk_window_list_toplevels();
  bool over = false;
  for (GList* it = tops; it && !over; it = it->next)
    over = GTK_IS_DIALOG(it->data) && gtk_window_get_transient_for(GTK_WINDOW(it->data)) == win &&
           gtk_widget_get_visible(GTK_WIDGET(it->data));
  g_list_free(tops);
  return over;
}

// Held above for its first spell in front; its own question taking the focus does not end it.
gboolean let_down_on_focus_out(GtkWidget* win, GdkEventFocus*, gpointer) {
  if (dialog_over(GTK_WINDOW(win))) return FALSE;
  g_signal_handlers_disconnect_by_func(win, reinterpret_cast<gpointer>(let_down_on_focus_out), nullptr);
  if (!g_object_get_data(G_OBJECT(win), "vq-above")) gtk_window_set_keep_above(GTK_WINDOW(win), FALSE);
  return FALSE;
}

bool window_manager_runs(GtkWidget* w) {
  return gdk_x11_screen_supports_net_wm_hint(gtk_widget_get_screen(w),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

gboolean focus_on_first_map(GtkWidget* win, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(win, reinterpret_cast<gpointer>(focus_on_first_map), nullptr);
  GdkWindow* g = gtk_widget_get_window(win);
  // Without a window manager the newest window is on top already and the keys follow the
  // pointer; a focus set here would stay on this window and keep them from a later dialog.
  if (!g || !GDK_IS_X11_WINDOW(g) || !window_manager_runs(win)) return FALSE;
  if (program_dialog_shown()) return FALSE;
  // Stamped now: GTK's own stamp is the doctor's last touch of one of our windows, which the
  // window manager may find older than another program's and refuse.
  gtk_window_present_with_time(GTK_WINDOW(win), gdk_x11_get_server_time(g));
  return FALSE;
}

void come_forward(GtkWidget* win, bool kept_above) {
  if (!kept_above && !program_dialog_shown()) {
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    g_signal_connect(win, "focus-out-event", G_CALLBACK(let_down_on_focus_out), nullptr);
  }
  g_signal_connect(win, "map-event", G_CALLBACK(focus_on_first_map), nullptr);
}

gboolean focus_when_unmanaged(GtkWidget* dialog, GdkEvent*, gpointer) {
  GdkWindow* g = gtk_widget_get_window(dialog);
  if (g && GDK_IS_X11_WINDOW(g) && !window_manager_runs(dialog)) gdk_window_focus(g, gdk_x11_get_server_time(g));
  return FALSE;
}

void keep_place_across_hide(GtkWidget* win) {
  auto* place = new LastPlace;
  g_object_set_data_full(G_OBJECT(win), "vq-last-place", place, [](gpointer p) { delete static_cast<LastPlace*>(p); });
  g_signal_connect(win, "configure-event", G_CALLBACK(remember_place), place);
  g_signal_connect(win, "hide", G_CALLBACK(keep_place_when_hidden), place);
}

// Nor does anything frame it: its grey had no bound against the window it stands over.
gboolean draw_edge_when_unmanaged(GtkWidget* dialog, cairo_t* cr, gpointer) {
  if (window_manager_runs(dialog)) return FALSE;
  cairo_save(cr);
  // The grey of the pages' own edge (main.css), clear of light and dark windows alike.
  cairo_set_source_rgb(cr, 0x7F / 255.0, 0x87 / 255.0, 0x92 / 255.0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 0.5, 0.5, gtk_widget_get_allocated_width(dialog) - 1, gtk_widget_get_allocated_height(dialog) - 1);
  cairo_stroke(cr);
  cairo_restore(cr);
  return FALSE;
}
}  // namespace

// Without a window manager nothing hands a new dialog the keyboard: a focus one of our windows
// took before (a transfer gives it back to the main window) would keep it, and the doctor's
// answer would go there. The dialog takes the focus itself when it maps, and draws its own edge
// over its children.
void tend_unmanaged_dialog(GtkWidget* dialog) {
  g_signal_connect(dialog, "map-event", G_CALLBACK(focus_when_unmanaged), nullptr);
  g_signal_connect_after(dialog, "draw", G_CALLBACK(draw_edge_when_unmanaged), nullptr);
}

// ---- window events ----
void App::Impl::fire(WindowEvent& ev) {
  if (window_event) window_event(*self, ev);
}

gboolean App::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  WindowEvent ev{WindowEventKind::CloseRequested, bc->label};
  bc->impl->fire(ev);
  return ev.prevent_close ? TRUE : FALSE;
}

void close_window_now(GtkWindow* win) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  if (!gdk) {
    gtk_widget_destroy(GTK_WIDGET(win));  // never shown: nothing can ask to keep it
    return;
  }
  g_object_ref(win);
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  ev->any.window = GDK_WINDOW(g_object_ref(gdk));
  ev->any.send_event = TRUE;
  // What gtk_main_do_event does with a close request, minus its check of the grab.
  const bool kept = gtk_widget_event(GTK_WIDGET(win), ev);
  gdk_event_free(ev);
  if (!kept) {
    // Held while walked: an answer destroys its dialog, and with it other top-levels further on
    // the list (a file chooser's own pop-ups). A destroyed one is transient for nothing any more.
    GList* tops = gtk_window_list_toplevels();
    g_list_foreach(tops, reinterpret_cast<GFunc>(+[](gpointer w, gpointer) { g_object_ref(w); }), nullptr);
    for (GList* it = tops; it; it = it->next) {
      // Answered: their own handlers learn of it (a save dialog as cancelled) and destroy them.
      if (GTK_IS_DIALOG(it->data) && gtk_window_get_transient_for(GTK_WINDOW(it->data)) == win)
        gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_DELETE_EVENT);
    }
    g_list_free_full(tops, g_object_unref);
    gtk_widget_destroy(GTK_WIDGET(win));
  }
  g_object_unref(win);
}

gboolean App::Impl::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  WindowEvent ev{WindowEventKind::Focused, bc->label};
  bc->impl->fire(ev);
  return FALSE;
}

gboolean App::Impl::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  Window* w = bc->impl->find(bc->label);
  if (!w || !(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  bool iconified = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  if (iconified == w->was_iconified) return FALSE;
  w->was_iconified = iconified;
  WindowEvent ev{iconified ? WindowEventKind::Minimized : WindowEventKind::Restored, bc->label};
  bc->impl->fire(ev);
  return FALSE;
}

void App::Impl::page_gone(const std::string& label) {
  // Answers the page did not fetch yet: no later page of the window will.
  answer_streams.drop_owner(label);
  for (auto& p : plugins)
    if (p.page_gone) p.page_gone(*self, label);
}

// The window's record first (its label and what the plug-ins hand its page), then the
// framework's page scripts, all at document start.
void App::Impl::add_page_scripts(WebKitUserContentManager* ucm, const std::string& label) {
  nlohmann::json meta{{"label", label}};
  for (auto& p : plugins)
    if (p.page_start)
      if (nlohmann::json data = p.page_start(*self, label); !data.is_null()) meta[p.name] = std::move(data);
  // A stored text that is not valid UTF-8 is replaced rather than failing the window.
  std::string record = "window.__VQ_WINDOW__ = Object.freeze(" +
                       meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  auto add_script = [&](const std::string& src) {
    WebKitUserScript* s = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  };
  add_script(record);
  for (const auto& ps : context.page_scripts)
    if (!ps.source.empty()) add_script(std::string(ps.source));
}

void App::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  if (event != WEBKIT_LOAD_STARTED) return;
  bc->impl->page_gone(bc->label);
  // A later page of the window (a reload) gets the stores as they are now. The first page's
  // record was made with the window a moment ago and stands.
  Window* w = bc->impl->find(bc->label);
  if (w && w->pages_started++ > 0) {
    WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_remove_all_scripts(ucm);
    bc->impl->add_page_scripts(ucm, bc->label);
  }
}

void App::Impl::on_destroy(GtkWidget*, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  Impl* impl = bc->impl;
  std::string label = bc->label;
  auto it = impl->windows.find(label);
  if (it == impl->windows.end()) return;
  // The shared web process keeps a window's page scripts (their whole text) after its page
  // is gone unless they are taken off the content manager first.
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(it->second->view);
  webkit_user_content_manager_remove_all_scripts(ucm);
  webkit_user_content_manager_unregister_script_message_handler(ucm, "vq");
  impl->windows.erase(it);
  impl->page_gone(label);
  WindowEvent ev{WindowEventKind::Destroyed, label};
  impl->fire(ev);
  impl->release_memory_soon();
  // Under automation the driver closes windows one by one; the process ends with the last.
  if (impl->automation && impl->windows.empty()) gtk_main_quit();
}

// A closed window's view, its page's record and the strings of its address (a large init data
// among them) are freed over the next moments; the allocator then hands their pages back to the
// system once, rather than keeping them for good as the high-water mark of every window opened.
void App::Impl::release_memory_soon() {
  if (release_after_close) return;
  release_after_close = g_timeout_add(
      1000,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->release_after_close = 0;
        release_free_memory();
        return G_SOURCE_REMOVE;
      },
      this);
}

void App::Impl::on_view_close(WebKitWebView*, gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  if (Window* w = bc->impl->find(bc->label)) gtk_widget_destroy(w->gtk);
}

void App::Impl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer user) {
  static_cast<Impl*>(user)->crashes.on_terminated(view, reason);
}

void App::Impl::tell_web_process_restarted() {
  if (build::kAutomation) ++web_process_notices;
  Window* main = find("main");
  show_web_process_notice(main ? GTK_WINDOW(main->gtk) : nullptr, context.ui_texts.dialog_title,
                          context.ui_texts.web_process_restarted);
}

WebKitWebView* App::Impl::shared_process_view() {
  if (Window* main = find("main")) return main->view;
  return windows.empty() ? nullptr : windows.begin()->second->view;
}

// ---- creation ----
CommandResult App::Impl::create(const WindowConfig& c) {
  if (find(c.label)) return CommandResult::failure("a window labelled " + c.label + " already exists");
  auto w = std::make_unique<Window>();
  w->label = c.label;
  w->config = c;
  // The address (a large init data in it) goes to the view alone; the record need not hold it.
  w->config.url = std::string();

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A group of its own, which its dialogs join: a modal question then holds only the window
  // that asked it, and a panel's × still closes the panel meanwhile.
  {
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, GTK_WINDOW(win));
    g_object_unref(group);
  }
  gtk_window_set_title(GTK_WINDOW(win), c.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry geo{};
  int hints = 0;
  if (c.min_width || c.min_height) {
    geo.min_width = static_cast<int>(c.min_width.value_or(0));
    geo.min_height = static_cast<int>(c.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    geo.max_width = static_cast<int>(c.max_width.value_or(G_MAXSHORT));
    geo.max_height = static_cast<int>(c.max_height.value_or(G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, static_cast<GdkWindowHints>(hints));
  gtk_window_set_decorated(GTK_WINDOW(win), c.decorations);
  gtk_window_set_resizable(GTK_WINDOW(win), c.resizable);
  gtk_window_set_deletable(GTK_WINDOW(win), c.closable);
  gtk_window_set_keep_above(GTK_WINDOW(win), c.always_on_top);
  g_object_set_data(G_OBJECT(win), "vq-above", GINT_TO_POINTER(c.always_on_top ? 1 : 0));
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), c.skip_taskbar);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(win), c.skip_taskbar);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), c.focus);
  gtk_window_set_accept_focus(GTK_WINDOW(win), TRUE);
  if (c.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, rgba);
    gtk_widget_set_app_paintable(win, TRUE);
  }
  if (c.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (c.x && c.y) gtk_window_move(GTK_WINDOW(win), window_position(*c.x), window_position(*c.y));

  // Ours until the view holds them.
  auto ucm_owner = adopt_object(webkit_user_content_manager_new());
  WebKitUserContentManager* ucm = ucm_owner.get();
  add_page_scripts(ucm, c.label);

  auto* bc = new BridgeCtx(this, c.label);
  g_object_set_data_full(G_OBJECT(win), "vq-bridge", bc, [](gpointer p) { delete static_cast<BridgeCtx*>(p); });
  g_signal_connect(ucm, "script-message-with-reply-received::vq", G_CALLBACK(on_script_message), bc);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "vq", nullptr);

  auto settings_owner = adopt_object(webkit_settings_new());
  WebKitSettings* settings = settings_owner.get();
  webkit_settings_set_enable_developer_extras(settings, build::kAutomation);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  if (build::kAutomation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  auto* view = new_web_view(web_context, ucm, settings, automation, shared_process_view());
  if (c.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), bc);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bc);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  // Off: drops reach the page as ordinary DOM events. On: dropped files come as a shell event.
  if (c.drag_drop_enabled)
    intercept_file_drops(win, GTK_WIDGET(view), [this, label = c.label](const nlohmann::json& e) {
      if (Window* w = find(label)) dispatch_event(*w, kDragDropEvent, e);
    });

  // The web view asks for a minimum of its own; small windows (the mini float) must not grow.
  gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(c.min_width.value_or(1)),
                              static_cast<int>(c.min_height.value_or(1)));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), bc);
  g_signal_connect(win, "focus-in-event", G_CALLBACK(on_focus_in), bc);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), bc);
  g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), bc);
  keep_place_across_hide(win);
  if (c.come_forward) come_forward(win, c.always_on_top);
  if (c.grab_input) {
    g_signal_connect(win, "map-event", G_CALLBACK(grab_when_mapped), nullptr);
    g_signal_connect(win, "unmap", G_CALLBACK(ungrab_when_unmapped), nullptr);
  }

  count_while_alive(win, live.gtk_windows);
  count_while_alive(view, live.views);
  count_while_alive(ucm, live.content_managers);
  w->gtk = win;
  w->view = view;
  windows[c.label] = std::move(w);

  webkit_web_view_load_uri(view, page_address(c).c_str());
  if (c.visible) {
    gtk_widget_show_all(win);
  } else {
    // Hidden, yet laid out at its size: its page lays itself out for the window it will be
    // shown as (a page that sizes a canvas to the window, as it comes up), not for one pixel.
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(win);
  }
  return CommandResult::success();
}

}  // namespace vq
