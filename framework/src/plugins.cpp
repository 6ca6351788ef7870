#include "vq/framework/plugins.h"

#include <gtk/gtk.h>

#include <memory>

#include "vq/framework/base64.h"
#include "vq/framework/command_args.h"
#include "app_impl.h"
#include "http_client.h"
#include "os/key_file_protector.h"
#include "os/system_shortcuts.h"
#include "store_cache.h"

namespace vq::plugins {

namespace {

bool http_url(const std::string& url) {
  auto lower = url.substr(0, 8);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

template <class T>
bool take(CommandCall& call, std::string_view key, T& out) {
  auto a = read_arg<T>(call, key);
  if (!a) {
    call.respond(CommandResult::failure(a.error));
    return false;
  }
  out = *a;
  return true;
}

// An argument that may be left out (or null), keeping `out` then; a value of another type is
// refused like a missing required one, never read as the default.
template <class T>
bool take_optional(CommandCall& call, std::string_view key, T& out) {
  auto a = read_optional_arg<T>(call, key);
  if (!a) {
    call.respond(CommandResult::failure(a.error));
    return false;
  }
  if (*a) out = **a;
  return true;
}

}  // namespace

Plugin http() {
  auto client = std::make_shared<std::unique_ptr<HttpClient>>();
  Plugin p;
  p.name = "http";
  p.init = [client](App& app) {
    HttpClientOptions options;
    options.user_agent = app.context().ui_texts.user_agent;
    *client = std::make_unique<HttpClient>(app.local_dir() / ".cookies", options);
  };
  // A transfer lives no longer than the page that started it.
  p.page_gone = [client](App&, const std::string& label) { (*client)->cancel_owner(label); };
  p.commands["fetch"] = [client](App&, CommandCall& call) {
    HttpRequest request;
    if (!take(call, "method", request.method) || !take(call, "url", request.url)) return;
    if (!http_url(request.url)) return call.respond(CommandResult::failure("only http and https addresses are fetched"));
    if (auto h = call.args.find("headers"); h != call.args.end() && h->is_array()) {
      for (auto& pair : *h)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    if (auto b = call.args.find("body"); b != call.args.end() && b->is_string()) {
      auto bytes = base64::decode(b->get<std::string>());
      if (!bytes) return call.respond(CommandResult::failure("request body is not valid Base64"));
      request.body = std::move(*bytes);
    }
    if (auto refusal = request_refusal(request); !refusal.empty())
      return call.respond(CommandResult::failure(refusal));
    call.respond(CommandResult::success((*client)->start(std::move(request), call.window_label)));
  };
  auto rid_of = [](CommandCall& call, uint64_t& rid) {
    auto it = call.args.find("rid");
    if (it == call.args.end() || !it->is_number_unsigned()) {
      call.respond(CommandResult::failure("missing request id"));
      return false;
    }
    rid = it->get<uint64_t>();
    return true;
  };
  p.commands["fetch_send"] = [client, rid_of](App&, CommandCall& call) {
    uint64_t rid;
    if (rid_of(call, rid)) (*client)->send(rid, call.respond);
  };
  p.commands["fetch_read_body"] = [client, rid_of](App&, CommandCall& call) {
    uint64_t rid;
    if (rid_of(call, rid)) (*client)->read_body(rid, call.respond);
  };
  auto cancel = [client, rid_of](App&, CommandCall& call) {
    uint64_t rid;
    if (!rid_of(call, rid)) return;
    (*client)->cancel(rid);
    call.respond(CommandResult::success());
  };
  p.commands["fetch_cancel"] = cancel;
  p.commands["fetch_cancel_body"] = cancel;
  return p;
}

Plugin store(std::vector<StoreHandOver> hand_over) {
  auto cache = std::make_shared<std::unique_ptr<StoreCache>>();
  auto protector = std::make_shared<std::unique_ptr<os::DataProtector>>();
  Plugin p;
  p.name = "store";
  p.init = [cache, protector](App& app) {
    *protector = std::make_unique<os::KeyFileProtector>(app.local_dir() / "protect.key");
    *cache = std::make_unique<StoreCache>(app.roaming_dir(), protector->get(), app.context().ui_texts.store);
  };
  if (!hand_over.empty())
    p.page_start = [cache, hand_over = std::move(hand_over)](App&, const std::string& label) {
      return store_hand_over(**cache, hand_over, label);
    };
  using Op = CommandResult (StoreCache::*)(const std::string&);
  using KeyOp = CommandResult (StoreCache::*)(const std::string&, const std::string&);
  auto by_path = [cache](Op op) {
    return [cache, op](App&, CommandCall& call) {
      std::string path;
      if (take(call, "path", path)) call.respond(((**cache).*op)(path));
    };
  };
  auto by_key = [cache](KeyOp op) {
    return [cache, op](App&, CommandCall& call) {
      std::string path, key;
      if (take(call, "path", path) && take(call, "key", key)) call.respond(((**cache).*op)(path, key));
    };
  };
  p.commands["load"] = by_path(&StoreCache::load);
  p.commands["reload"] = by_path(&StoreCache::reload);
  p.commands["clear"] = by_path(&StoreCache::clear);
  // Written on the store's writer thread; the page's save resolves once the file is on disk.
  p.commands["save"] = [cache](App&, CommandCall& call) {
    std::string path;
    if (take(call, "path", path)) (**cache).save(path, call.respond);
  };
  p.commands["keys"] = by_path(&StoreCache::keys);
  p.commands["values"] = by_path(&StoreCache::values);
  p.commands["entries"] = by_path(&StoreCache::entries);
  p.commands["length"] = by_path(&StoreCache::length);
  p.commands["get"] = by_key(&StoreCache::get);
  p.commands["has"] = by_key(&StoreCache::has);
  p.commands["delete"] = by_key(&StoreCache::remove);
  p.commands["set"] = [cache](App&, CommandCall& call) {
    std::string path, key;
    bool protect = false;
    if (!take(call, "path", path) || !take(call, "key", key) || !take_optional(call, "protect", protect)) return;
    call.respond((**cache).set(path, key, call.args.value("value", nlohmann::json()), protect));
  };
  return p;
}

// Native text writes are for the shell (the report transfer); pages get no clipboard command.
Plugin clipboard() { return Plugin{"clipboard", {}, {}, {}, {}}; }
Plugin notification() { return Plugin{"notification", {}, {}, {}, {}}; }
// Pages get no command of it: only the shell registers shortcuts (AppHandle::register_shortcut).
Plugin global_shortcut() {
  Plugin p;
  p.name = "global-shortcut";
  p.init = [](App& app) {
    // A shortcut's key went to the program, not to the window holding the keyboard: it makes
    // that window no place to paste into.
    app.use_global_shortcuts(os::make_system_shortcuts([&app](unsigned long time) {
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
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                          : kind == "error" ? GTK_MESSAGE_ERROR
                          : buttons == "YesNo" ? GTK_MESSAGE_QUESTION
                                               : GTK_MESSAGE_INFO;
    DialogButtons shown = buttons == "YesNo"      ? DialogButtons::YesNo
                          : buttons == "OkCancel" ? DialogButtons::OkCancel
                                                  : DialogButtons::Ok;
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
    struct Ctx {
      Responder respond;
      bool multiple;
    };
    connect_owned(d, "response", G_CALLBACK(+[](GtkDialog* dd, gint response, gpointer data) {
                       auto* c = &unbox<Ctx>(data);
                       nlohmann::json result;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dd));
                         nlohmann::json list = nlohmann::json::array();
                         for (GSList* it = files; it; it = it->next) {
                           list.push_back(static_cast<char*>(it->data));
                           g_free(it->data);
                         }
                         g_slist_free(files);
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
