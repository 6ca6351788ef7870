/*
 * Fills a table with the built-in bridge commands, keyed "namespace|name". A handler takes its
 * arguments from the call, works on the app or a GTK window, and answers through the call's
 * responder. Simple window commands are built by two wrappers that find the window and send the
 * answer, so their lambdas hold little more than the GTK call. Handlers call GTK directly and so
 * must run on its main thread.
 */
#include "core_commands.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "vq/framework/command_args.h"
#include "app_impl.h"

namespace vq {

namespace {

// The window a window command acts on: `label` when given, else the caller.
std::string target_label(const CommandCall& call) {
  // A label that is present but not a string is ignored, and the command falls back to the calling
  // window.
  if (call.args.is_object()) {
    auto it = call.args.find("label");
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  return call.window_label;
}

// Makes a command that answers with the JSON f returns. The window is looked up on each call, not
// at registration, so no pointer outlives its window here. With no window the wrapper returns
// without responding, leaving that answer to window_or_answer.
template <class F>
PluginCommand window_query(F f) {
  return [f](App& app, CommandCall& call) {
    GtkWindow* w = window_or_answer(app, call, target_label(call));
    if (!w) return;
    call.respond(CommandResult::success(f(w)));
  };
}

// Same lookup as window_query, but f returns nothing and the page gets an empty success once f has
// run.
template <class F>
PluginCommand window_action(F f) {
  return [f](App& app, CommandCall& call) {
    GtkWindow* w = window_or_answer(app, call, target_label(call));
    if (!w) return;
    f(w);
    call.respond(CommandResult::success());
  };
}

int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

}  // namespace

// Entries are assigned by key, so one already stored under the same name is replaced.
void register_core_commands(std::map<std::string, PluginCommand>& t) {
  // app
  t["app|version"] = [](App& app, CommandCall& call) {
    call.respond(CommandResult::success(app.context().package.version.to_string()));
  };
  t["app|name"] = [](App& app, CommandCall& call) {
    call.respond(CommandResult::success(app.context().package.name));
  };
  t["app|identifier"] = [](App& app, CommandCall& call) {
    call.respond(CommandResult::success(app.context().config.identifier));
  };
  t["app|framework_version"] = [](App&, CommandCall& call) {
    // These functions report the WebKitGTK library loaded at run time, not the headers compiled
    // against.
    call.respond(CommandResult::success("vq-framework 1.0 (WebKitGTK " + std::to_string(webkit_get_major_version()) +
                                        "." + std::to_string(webkit_get_minor_version()) + "." +
                                        std::to_string(webkit_get_micro_version()) + ")"));
  };

  // event: listeners live in the page; native code only broadcasts.
  t["event|listen"] = [](App& app, CommandCall& call) {
    // The listen is answered first, and only then are retained events delivered to the calling
    // window. A call without a usable event name still succeeds but delivers nothing.
    call.respond(CommandResult::success());
    if (auto event = read_arg<std::string>(call, "event")) app.deliver_retained(call.window_label, *event);
  };
  t["event|unlisten"] = [](App&, CommandCall& call) { call.respond(CommandResult::success()); };
  t["event|emit"] = [](App& app, CommandCall& call) {
    auto event = read_arg<std::string>(call, "event");
    if (!event) return call.respond(CommandResult::failure(event.error));
    // Reading "payload" this way needs args to be an object, or the library throws. The successful
    // read_arg above has already established that. A missing payload is sent as null.
    app.emit(*event, call.args.value("payload", nlohmann::json()));
    call.respond(CommandResult::success());
  };
  t["event|emit_to"] = [](App& app, CommandCall& call) {
    // Target and event are both read before anything is sent, so a bad call has no effect and is
    // answered with the first error found.
    auto target = read_arg<std::string>(call, "target");
    if (!target) return call.respond(CommandResult::failure(target.error));
    auto event = read_arg<std::string>(call, "event");
    if (!event) return call.respond(CommandResult::failure(event.error));
    app.emit_to(*target, *event, call.args.value("payload", nlohmann::json()));
    call.respond(CommandResult::success());
  };

  // window
  t["window|get_all_windows"] = [](App& app, CommandCall& call) {
    call.respond(CommandResult::success(app.window_labels()));
  };
  t["window|hide"] = window_action([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
  // Unlike a plain show, this also shows every child widget inside the window.
  t["window|show"] = window_action([](GtkWindow* w) { gtk_widget_show_all(GTK_WIDGET(w)); });
  t["window|set_focus"] = window_action([](GtkWindow* w) { gtk_window_present(w); });
  t["window|unminimize"] = window_action([](GtkWindow* w) { gtk_window_deiconify(w); });
  t["window|minimize"] = window_action([](GtkWindow* w) { gtk_window_iconify(w); });
  t["window|close"] = [](App& app, CommandCall& call) {
    const std::string label = target_label(call);
    // The lookup serves only to answer for an unknown label; closing goes by label, so the pointer
    // is not kept.
    if (!window_or_answer(app, call, label)) return;
    app.close_window(label);
    call.respond(CommandResult::success());
  };
  t["window|start_dragging"] = [](App& app, CommandCall& call) {
    GtkWindow* w = window_or_answer(app, call, target_label(call));
    if (!w) return;
    // Starts a window-manager move from the pointer's current position and button.
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // The position is in root-window coordinates, as this call expects, and stays 0, 0 when the
    // seat has no pointer. Button 1, the primary one, is passed as a constant.
    gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
    call.respond(CommandResult::success());
  };
  t["window|set_always_on_top"] = [](App& app, CommandCall& call) {
    auto value = read_arg<bool>(call, "value");
    if (!value) return call.respond(CommandResult::failure(value.error));
    // The app's own result is the answer, so a failure it reports reaches the page.
    call.respond(app.set_always_on_top(target_label(call), *value));
  };
  // GTK works in logical pixels and the page is given device pixels: x = 100 at scale factor 2 is
  // answered as 200. The size query below scales the same way.
  auto position = [](GtkWindow* w) {
    int x = 0, y = 0, s = scale_of(w);
    gtk_window_get_position(w, &x, &y);
    return nlohmann::json{{"x", x * s}, {"y", y * s}};
  };
  t["window|outer_position"] = window_query(position);
  t["window|inner_position"] = window_query(position);
  auto size = [](GtkWindow* w) {
    int width = 0, height = 0, s = scale_of(w);
    gtk_window_get_size(w, &width, &height);
    return nlohmann::json{{"width", width * s}, {"height", height * s}};
  };
  t["window|outer_size"] = window_query(size);
  t["window|inner_size"] = window_query(size);
  t["window|scale_factor"] = window_query([](GtkWindow* w) { return nlohmann::json(scale_of(w)); });
  t["window|is_visible"] = window_query([](GtkWindow* w) { return nlohmann::json(bool(gtk_widget_get_visible(GTK_WIDGET(w)))); });
  t["window|is_decorated"] = window_query([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_get_decorated(w))); });
  t["window|is_focused"] = window_query([](GtkWindow* w) { return nlohmann::json(bool(gtk_window_is_active(w))); });
  t["window|is_minimized"] = window_query([](GtkWindow* w) {
    // A window that has not been realized has no GdkWindow yet and is reported as not minimized.
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
    return nlohmann::json(g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED));
  });
  // Our own record: without a window manager GDK never reports the above state.
  t["window|is_always_on_top"] = window_query([](GtkWindow* w) {
    // Any non-null data under this key means on top, so whoever sets the state must clear the key
    // when turning it off.
    return nlohmann::json(g_object_get_data(G_OBJECT(w), "vq-above") != nullptr);
  });
  t["window|title"] = window_query([](GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    // GTK returns null for a window without a title, and a JSON string cannot be built from a null
    // pointer.
    return nlohmann::json(title ? title : "");
  });
}

}  // namespace vq
