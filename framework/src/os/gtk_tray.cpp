/*
 * Builds the tray icon, its menu and the handlers that pass clicks to the configuration's
 * callbacks. Tray::create makes an indicator of a derived type and attaches the State to it; where
 * the indicator falls back to XEmbed, the type's two overrides find that State again and make or
 * drop a GtkStatusIcon. Icon events then reach on_icon, and menu choices reach on_menu. The signal
 * handlers hold raw pointers to the State, so it must outlive the widgets and the indicator.
 */
#include "os/gtk_tray.h"

#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <system_error>

#include "vq/framework/app_handle.h"

// GtkStatusIcon is deprecated but is the one way to an XEmbed tray icon in GTK 3.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace vq::os {

// Kept on the heap at one address from create to the destructor: signal handlers, menu item data
// and the indicator's object data point to it, and moving the unique_ptr does not move it.
struct Tray::State {
  AppHandle* app = nullptr;
  TrayConfig config;
  std::string tray_id;  // the configuration's name for the icon
  GdkPixbuf* pixbuf = nullptr;
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  // Owned here: one pair for each menu item, with the state and the item's id.
  std::vector<std::pair<Tray::State*, std::string>*> item_data;
};

}  // namespace vq::os

namespace {

using vq::os::Tray;

// An application indicator whose XEmbed fallback is ours: the library's own fallback opens
// the menu on a left click, which the tray must leave to the icon-event handler.
struct VqTrayIndicator {
  // Must stay the first member, as GObject casts between the derived and the parent type by
  // address.
  AppIndicator parent;
};
struct VqTrayIndicatorClass {
  AppIndicatorClass parent_class;
};

// The type is registered on the first vq_tray_indicator_get_type call, in create. That calls
// app_indicator_get_type for the parent, so load_appindicator must have succeeded before.
G_DEFINE_TYPE(VqTrayIndicator, vq_tray_indicator, APP_INDICATOR_TYPE)

Tray::State* state_of(AppIndicator* indicator) {
  // Null until create has attached the state.
  return static_cast<Tray::State*>(g_object_get_data(G_OBJECT(indicator), "vq-tray-state"));
}

void deliver_icon_event(Tray::State* st, const vq::TrayIconEvent& ev) {
  if (st->config.on_icon) st->config.on_icon(*st->app, ev);
}

// X11 numbers the buttons 1 left, 2 middle, 3 right; others, such as 8, count as Right too.
vq::TrayButton button_of(guint button) {
  switch (button) {
    case 1:
      return vq::TrayButton::Left;
    case 2:
      return vq::TrayButton::Middle;
    default:
      return vq::TrayButton::Right;
  }
}

// GDK sends a double click as press, release, press, 2BUTTON_PRESS, release, so the handler gets
// Click Down, Click Up, Click Down, DoubleClick, Click Up: the single clicks are not held back. A
// triple press is not reported.
gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* st = static_cast<Tray::State*>(data);
  vq::TrayIconEvent ev;
  ev.button = button_of(event->button);
  if (event->type == GDK_2BUTTON_PRESS) {
    ev.kind = vq::TrayIconEvent::Kind::DoubleClick;
  } else if (event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) {
    ev.kind = vq::TrayIconEvent::Kind::Click;
    ev.state = event->type == GDK_BUTTON_PRESS ? vq::TrayButtonState::Down : vq::TrayButtonState::Up;
  } else {
    return FALSE;
  }
  deliver_icon_event(st, ev);
  return FALSE;  // GtkStatusIcon still raises activate / popup-menu
}

void popup_menu(Tray::State* st) {
  if (!st->menu) return;
  // With no event given, GTK uses the one being handled, so this has to be called from within an
  // input handler.
  gtk_menu_popup_at_pointer(GTK_MENU(st->menu), nullptr);
}

// Runs after on_icon has had the press; the right button's menu comes through popup-menu and does
// not depend on this setting.
void on_activate(GtkStatusIcon*, gpointer data) {
  auto* st = static_cast<Tray::State*>(data);
  if (st->config.menu_on_left_click) popup_menu(st);
}

void on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) { popup_menu(static_cast<Tray::State*>(data)); }

// The icon's name for the tray (its window's class). gtk_status_icon_set_name would hide,
// unrealize and show again the icon window, which GTK has already shown by then, and GDK warns
// about that map on every start; the class is set on the window as it stands instead.
void name_tray_window(GtkStatusIcon* icon, const std::string& name) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Window xid = gtk_status_icon_get_x11_window_id(icon);
  if (!xid) return;
  // XClassHint takes writable char pointers, hence the copies; they need to live only until the
  // call returns.
  std::string res_name = name, res_class = name;
  XClassHint hint{res_name.data(), res_class.data()};
  XSetClassHint(GDK_DISPLAY_XDISPLAY(display), xid, &hint);
}

// Called by the indicator when it falls back to XEmbed. The one reference goes to the caller and
// comes back through drop_status_icon; the state only notes the pointer.
GtkStatusIcon* make_status_icon(AppIndicator* indicator) {
  Tray::State* st = state_of(indicator);
  if (!st) return nullptr;
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(st->pixbuf);
  gtk_status_icon_set_tooltip_text(icon, st->config.tooltip.c_str());
  gtk_status_icon_set_title(icon, st->config.tooltip.c_str());
  name_tray_window(icon, st->tray_id + "-tray");
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), st);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), st);
  g_signal_connect(icon, "activate", G_CALLBACK(on_activate), st);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_popup_menu), st);
  gtk_status_icon_set_visible(icon, TRUE);
  st->status_icon = icon;
  return icon;
}

void drop_status_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  // Forgets the icon before its reference is released, so that ~Tray does not release it a second
  // time.
  if (Tray::State* st = state_of(indicator); st && st->status_icon == icon) st->status_icon = nullptr;
  if (icon) {
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
  }
}

void vq_tray_indicator_class_init(VqTrayIndicatorClass* klass) {
  auto* k = reinterpret_cast<AppIndicatorClass*>(klass);
  k->fallback = make_status_icon;
  k->unfallback = drop_status_icon;
}

void vq_tray_indicator_init(VqTrayIndicator*) {}

void on_item(GtkMenuItem*, gpointer data) {
  auto* d = static_cast<std::pair<Tray::State*, std::string>*>(data);
  if (d->first->config.on_menu) d->first->config.on_menu(*d->first->app, d->second);
}

}  // namespace

namespace vq::os {

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}

Tray::~Tray() {
  if (!state_) return;
  // First, while the state is whole: letting the indicator go can call drop_status_icon, which
  // reads the state and clears status_icon for the next line.
  if (state_->indicator) g_object_unref(state_->indicator);
  if (state_->status_icon) g_object_unref(state_->status_icon);
  if (state_->menu) gtk_widget_destroy(state_->menu);
  if (state_->pixbuf) g_object_unref(state_->pixbuf);
  // After the menu is destroyed, since its items' activate handlers hold these pointers.
  for (auto* d : state_->item_data) delete d;
}

std::unique_ptr<Tray> Tray::create(AppHandle& app, TrayConfig config, const std::filesystem::path& icon_dir,
                                   std::string& error) {
  const vq::RgbaImage& img = config.image;
  // Four bytes a pixel with no row padding: 32 by 32 needs exactly 4096. The cast makes the
  // product size_t, so large sizes do not wrap at 32 bits.
  if (img.width == 0 || img.height == 0 || img.pixels.size() != static_cast<size_t>(img.width) * img.height * 4) {
    error = "the tray image is empty or malformed";
    return nullptr;
  }
  auto st = std::make_unique<State>();
  st->app = &app;
  st->tray_id = app.context().ui_texts.tray_id;
  st->config = std::move(config);
  // The pixels have moved into st->config, so they are read from there; img's width and height are
  // integers that the move leaves as they were. g_bytes_new copies, so the pixbuf does not depend
  // on the vector.
  GBytes* bytes = g_bytes_new(st->config.image.pixels.data(), st->config.image.pixels.size());
  st->pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(img.width),
                                         static_cast<int>(img.height), static_cast<int>(img.width) * 4);
  g_bytes_unref(bytes);

  st->menu = gtk_menu_new();
  g_object_ref_sink(st->menu);
  for (const auto& item : st->config.menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(mi, item.enabled);
    auto* data = new std::pair<State*, std::string>(st.get(), item.id);
    st->item_data.push_back(data);
    g_signal_connect(mi, "activate", G_CALLBACK(on_item), data);
    gtk_menu_shell_append(GTK_MENU_SHELL(st->menu), mi);
  }
  gtk_widget_show_all(st->menu);

  // The indicator protocol names its icon by file.
  std::string icon_file;
  std::error_code ec;
  // The result is not checked here: without the folder the save below fails and reports it. The
  // tray is made even so, and the XEmbed icon draws from the pixbuf, not the file.
  std::filesystem::create_directories(icon_dir, ec);
  std::filesystem::path file = icon_dir / "tray-icon.png";
  if (gdk_pixbuf_save(st->pixbuf, file.c_str(), "png", nullptr, nullptr))
    icon_file = file.string();
  else
    std::fprintf(stderr, "[tray] the icon file could not be written; the indicator shows no image\n");

  st->indicator = APP_INDICATOR(g_object_new(vq_tray_indicator_get_type(), "id", st->tray_id.c_str(), "category",
                                             "ApplicationStatus", "icon-name", icon_file.c_str(), nullptr));
  // Before the calls below: a fallback that finds no state makes no icon.
  g_object_set_data(G_OBJECT(st->indicator), "vq-tray-state", st.get());
  app_indicator_set_title(st->indicator, st->config.tooltip.c_str());
  app_indicator_set_menu(st->indicator, GTK_MENU(st->menu));
  // Last, so that the indicator becomes visible with its title and menu already set.
  app_indicator_set_status(st->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(new Tray(std::move(st)));
}

}  // namespace vq::os

G_GNUC_END_IGNORE_DEPRECATIONS
