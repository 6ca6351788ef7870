/*
 * Builds the plug-ins of the GTK application: some are a bare name, two are adapted from portable
 * ones, and the rest are written here against App. Each factory returns a Plugin whose hooks and
 * commands run later, so what they need travels in their closures. A command answers through the
 * call's responder; the dialog commands do so from a callback that receives the user's choice.
 * When take() or take_optional() refuses an argument the call has been answered already, so the
 * command just returns.
 */
#include "vq/framework/plugins.h"

#include <gtk/gtk.h>

#include <memory>

#include "vq/framework/base64.h"
#include "vq/framework/command_args.h"
#include "app_impl.h"
#include "portable_plugins.h"
#include "os/key_file_protector.h"
#include "os/system_shortcuts.h"

namespace vq::plugins {


namespace {

// A plug-in that asks nothing of the application beyond its handle, as this application's.
Plugin as_plugin(PortablePlugin p) {
  Plugin out;
  out.name = std::move(p.name);
  for (auto& command : p.commands)
    out.commands[command.first] = [fn = command.second](App& app, CommandCall& call) { fn(app, call); };
  // An empty hook has to stay empty: wrapped in a lambda it would look set, and running it would
  // throw std::bad_function_call.
  if (p.init) out.init = [f = std::move(p.init)](App& app) { f(app); };
  if (p.page_gone) out.page_gone = [f = std::move(p.page_gone)](App& app, const std::string& label) { f(app, label); };
  if (p.page_start)
    out.page_start = [f = std::move(p.page_start)](App& app, const std::string& label) { return f(app, label); };
  return out;
}

}  // namespace

Plugin http() { return as_plugin(http_plugin()); }

Plugin store(std::vector<StoreHandOver> hand_over) {
  // Passed as a factory because the key file lies under local_dir(), which needs an application
  // handle; store_plugin() calls it from its init hook.
  return as_plugin(store_plugin(std::move(hand_over), [](AppHandle& app) -> std::unique_ptr<os::DataProtector> {
    return std::make_unique<os::KeyFileProtector>(app.local_dir() / "protect.key");
  }));
}

// Native text writes are for the shell (the report transfer); pages get no clipboard command.
Plugin clipboard() { return Plugin{"clipboard", {}, {}, {}, {}}; }
// A name alone, with no commands and no hooks.
Plugin notification() { return Plugin{"notification", {}, {}, {}, {}}; }
// Pages get no command of it: only the shell registers shortcuts (AppHandle::register_shortcut).
Plugin global_shortcut() {
  Plugin p;
  p.name = "global-shortcut";
  p.init = [](App& app) {
    // A shortcut's key went to the program, not to the window holding the keyboard: it makes
    // that window no place to paste into.
    app.use_global_shortcuts(os::make_system_shortcuts([&app](unsigned long time) {
      // `keys` may be null, so it is tested each time a shortcut fires. `app` is held by reference
      // and must outlive this callback.
      if (app.impl().keys) app.impl().keys->own_shortcut(time);
    }));
  };
  return p;
}
Plugin process() { return Plugin{"process", {}, {}, {}, {}}; }
Plugin updater() { return Plugin{"updater", {}, {}, {}, {}}; }

Plugin dialog() {
  Plugin p;
  p.name = "dialog";
  p.commands["message"] = [](App& app, CommandCall& call) {
    std::string message;
    if (!take(call, "message", message)) return;
    const UiTexts& texts = app.context().ui_texts;
    std::string title = texts.dialog_title, kind = "info", buttons = "Ok";
    if (!take_optional(call, "title", title) || !take_optional(call, "kind", kind) ||
        !take_optional(call, "buttons", buttons))
      return;
    // The kind outranks the buttons: "warning" with "YesNo" keeps the warning type and still shows
    // Yes and No. A "YesNo" call of another kind becomes a question, and everything else is plain
    // information.
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                          : buttons == "YesNo" ? GTK_MESSAGE_QUESTION
                                               : GTK_MESSAGE_INFO;
    // An unknown button set falls back to a lone Ok.
    DialogButtons shown = buttons == "YesNo"      ? DialogButtons::YesNo
                          : buttons == "OkCancel" ? DialogButtons::OkCancel
                                                  : DialogButtons::Ok;
    // Copied, so that the callback owns its responder and does not refer to `call`, which it may
    // outlast.
    Responder respond = call.respond;
    show_message_dialog(gtk_window_of(app, call.window_label), texts, type, title, message, shown,
                        [respond](bool ok) { respond(CommandResult::success(ok)); });
  };
  p.commands["open"] = [](App& app, CommandCall& call) {
    const UiTexts& texts = app.context().ui_texts;
    std::string title = texts.open_title;
    bool multiple = false, directory = false;
    if (!take_optional(call, "title", title) || !take_optional(call, "multiple", multiple) ||
        !take_optional(call, "directory", directory))
      return;
    GtkWindow* parent = gtk_window_of(app, call.window_label);
    GtkWidget* d = gtk_file_chooser_dialog_new(
        title.c_str(), parent, directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        texts.cancel.c_str(), GTK_RESPONSE_CANCEL, texts.open_button.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiple);
    // Filters are read leniently, unlike the arguments above: entries of the wrong shape are
    // skipped, not refused, and a missing name becomes an empty one.
    if (auto f = call.args.find("filters"); f != call.args.end() && f->is_array()) {
      for (auto& filter : *f) {
        if (!filter.is_object()) continue;
        std::vector<std::string> extensions;
        for (auto& ext : filter.value("extensions", nlohmann::json::array()))
          if (ext.is_string()) extensions.push_back(ext.get<std::string>());
        auto name = filter.find("name");
        add_file_filter(GTK_FILE_CHOOSER(d), name != filter.end() && name->is_string() ? name->get<std::string>() : "",
                        extensions);
      }
    }
    // The response handler is a plain function pointer and cannot capture, so its state travels in
    // this struct.
    struct Ctx {
      Responder respond;
      bool multiple;
    };
    connect_owned(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                       auto* c = &unbox<Ctx>(data);
                       // Stays null unless files were accepted, so a cancelled or closed dialog
                       // still answers the page.
                       nlohmann::json result;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dd));
                         nlohmann::json list = nlohmann::json::array();
                         for (GSList* it = files; it; it = it->next) {
                           // The JSON list copies the path, which is why the string can be freed
                           // right after. GTK hands over both the strings and the list, so both
                           // are released here.
                           list.push_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
                         // With `multiple` even a single file comes as an array; without it the
                         // answer is a bare string.
                         if (c->multiple)
                           result = list;
                         else if (!list.empty())
                           result = list[0];
                       }
                       c->respond(CommandResult::success(result));
                       gtk_widget_destroy(GTK_WIDGET(dd));
                     }),
                     Ctx{call.respond, multiple});
    tend_unmanaged_dialog(d);
    gtk_widget_show_all(d);
  };
  return p;
}

}  // namespace vq::plugins
