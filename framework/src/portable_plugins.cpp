/*
 * Builds the fetch and store plug-ins on top of HttpClient and StoreCache, mostly by checking a
 * page's arguments and passing them on. Both objects need directories from the application handle,
 * so each is created in the init hook and placed in a cell that the commands share. The commands
 * use that cell without testing it, so init must run before any of them. For a request, "fetch"
 * comes first, and the later commands name it by its `rid`. Slow work is given the responder and
 * answers by itself; the other commands answer before they return.
 */
#include "portable_plugins.h"

#include <cctype>
#include <memory>

#include "vq/framework/base64.h"
#include "vq/framework/command_args.h"
#include "http_client.h"
#include "store_cache.h"

namespace vq::plugins {

namespace {

bool http_url(const std::string& url) {
  auto lower = url.substr(0, 8);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}


}  // namespace

PortablePlugin http_plugin() {
  // A shared cell around the pointer: std::function needs copyable closures, which a captured
  // unique_ptr would not give, and the copies must all see the client that init creates.
  auto client = std::make_shared<std::unique_ptr<HttpClient>>();
  PortablePlugin p;
  p.name = "http";
  p.init = [client](AppHandle& app) {
    HttpClientOptions options;
    options.user_agent = app.context().ui_texts.user_agent;
    *client = std::make_unique<HttpClient>(app.local_dir() / ".cookies", options);
  };
  // A transfer lives no longer than the page that started it.
  p.page_gone = [client](AppHandle&, const std::string& label) { (*client)->cancel_owner(label); };
  p.commands["fetch"] = [client](AppHandle&, CommandCall& call) {
    HttpRequest request;
    if (!take(call, "method", request.method) || !take(call, "url", request.url)) return;
    if (!http_url(request.url)) return call.respond(CommandResult::failure("only http and https addresses are fetched"));
    if (auto h = call.args.find("headers"); h != call.args.end() && h->is_array()) {
      // Headers are a list of [name, value] pairs, so a name may occur twice and order is kept.
      // Entries that are not two strings are dropped without an error.
      for (auto& pair : *h)
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
          request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    if (auto b = call.args.find("body"); b != call.args.end() && b->is_string()) {
      auto bytes = base64::decode(b->get<std::string>());
      if (!bytes) return call.respond(CommandResult::failure("request body is not valid Base64"));
      request.body = std::move(*bytes);
    }
    // Runs after the headers and the body are filled in, so that it judges the whole request; an
    // empty text means no objection.
    if (auto refusal = request_refusal(request); !refusal.empty())
      return call.respond(CommandResult::failure(refusal));
    // The window label makes the page the owner of the transfer; page_gone passes the same kind of
    // label to cancel_owner().
    call.respond(CommandResult::success((*client)->start(std::move(request), call.window_label)));
  };
  // Answers the call itself when it returns false, and sets `rid` only when it returns true. A
  // parsed 7 is accepted, while -1, 1.5 and "7" are refused.
  auto rid_of = [](CommandCall& call, uint64_t& rid) {
    auto it = call.args.find("rid");
    if (it == call.args.end() || !it->is_number_unsigned()) {
      call.respond(CommandResult::failure("missing request id"));
      return false;
    }
    rid = it->get<uint64_t>();
    return true;
  };
  p.commands["fetch_send"] = [client, rid_of](AppHandle&, CommandCall& call) {
    uint64_t rid;
    if (rid_of(call, rid)) (*client)->send(rid, call.respond);
  };
  p.commands["fetch_read_body"] = [client, rid_of](AppHandle&, CommandCall& call) {
    uint64_t rid;
    if (rid_of(call, rid)) (*client)->read_body(rid, call.respond);
  };
  // One handler serves both cancel commands. It answers with success whatever the client made of
  // the id.
  auto cancel = [client, rid_of](AppHandle&, CommandCall& call) {
    uint64_t rid;
    if (!rid_of(call, rid)) return;
    (*client)->cancel(rid);
    call.respond(CommandResult::success());
  };
  p.commands["fetch_cancel"] = cancel;
  p.commands["fetch_cancel_body"] = cancel;
  return p;
}

PortablePlugin store_plugin(std::vector<StoreHandOver> hand_over, ProtectorFactory make_protector) {
  auto cache = std::make_shared<std::unique_ptr<StoreCache>>();
  auto protector = std::make_shared<std::unique_ptr<os::DataProtector>>();
  PortablePlugin p;
  p.name = "store";
  // The protector comes first because the cache is given a raw pointer to it. This closure holds
  // the cell that owns the protector, so it must be kept for as long as the cache may use that
  // pointer.
  p.init = [cache, protector, make_protector](AppHandle& app) {
    *protector = make_protector(app);
    *cache = std::make_unique<StoreCache>(app.roaming_dir(), protector->get(), app.context().ui_texts.store);
  };
  // Without hand-overs the hook stays unset, so there is nothing to run at page start.
  if (!hand_over.empty())
    p.page_start = [cache, hand_over = std::move(hand_over)](AppHandle&, const std::string& label) {
      return store_hand_over(**cache, hand_over, label);
    };
  using Op = CommandResult (StoreCache::*)(const std::string&);
  using KeyOp = CommandResult (StoreCache::*)(const std::string&, const std::string&);
  // Turns a StoreCache member function into a command. The cell is dereferenced when the command
  // runs, not here, where it is still empty.
  auto by_path = [cache](Op op) {
    return [cache, op](AppHandle&, CommandCall& call) {
      std::string path;
      if (take(call, "path", path)) call.respond(((**cache).*op)(path));
    };
  };
  // The same for operations that take a path and a key; the path is checked first, and a missing
  // argument is answered by take().
  auto by_key = [cache](KeyOp op) {
    return [cache, op](AppHandle&, CommandCall& call) {
      std::string path, key;
      if (take(call, "path", path) && take(call, "key", key)) call.respond(((**cache).*op)(path, key));
    };
  };
  p.commands["load"] = by_path(&StoreCache::load);
  p.commands["reload"] = by_path(&StoreCache::reload);
  p.commands["clear"] = by_path(&StoreCache::clear);
  // Written on the store's writer thread; the page's save resolves once the file is on disk.
  p.commands["save"] = [cache](AppHandle&, CommandCall& call) {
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
  p.commands["set"] = [cache](AppHandle&, CommandCall& call) {
    std::string path, key;
    bool protect = false;
    // All arguments are checked before the store is touched, so a refused call changes nothing.
    if (!take(call, "path", path) || !take(call, "key", key) || !take_optional(call, "protect", protect)) return;
    // A missing "value" is stored as JSON null, not refused.
    call.respond((**cache).set(path, key, call.args.value("value", nlohmann::json()), protect));
  };
  return p;
}

}  // namespace vq::plugins
