#include "app_impl.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include "vq/config/build_settings.h"
#include "vq/framework/command_args.h"
#include "bridge_message.h"

namespace vq {

gboolean App::Impl::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer user) {
  auto* bc = static_cast<BridgeCtx*>(user);
  Impl* impl = bc->impl;
  Window* w = impl->find(bc->label);
  JSCContext* js = jsc_value_get_context(value);

  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  Impl* impl_ptr = impl;
  Responder responder([impl_ptr, reply, js, label = bc->label](CommandResult r) {
    if (r.ok && r.stream) {
      // Kept for the page only while its window is there: one that closed before its answer
      // (the overlay, which its capture closes) would leave the stream to wait for its expiry.
      auto streamed = [impl_ptr, reply, js, label, r = std::move(r)]() mutable {
        if (!impl_ptr->find(label)) {
          webkit_script_message_reply_return_error_message(reply, "the window has closed");
          webkit_script_message_reply_unref(reply);
          g_object_unref(js);
          return;
        }
        std::string kind = r.stream->kind;
        nlohmann::json envelope{{"ok", std::move(r.value)}};
        envelope["stream"] = {{"id", impl_ptr->answer_streams.add(std::move(r.stream), label)}, {"kind", std::move(kind)}};
        impl_ptr->watch_answer_expiry();
        const std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* v = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
      if (impl_ptr->on_main())
        streamed();
      else
        impl_ptr->post(std::move(streamed));
      return;
    }
    nlohmann::json envelope = r.ok ? nlohmann::json{{"ok", std::move(r.value)}} : nlohmann::json{{"err", r.error}};
    std::string text = envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    envelope = nullptr;
    auto answer = [reply, js, text = std::move(text)]() mutable {
      JSCValue* v = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
      // A large reply's memory goes back to the system now rather than staying with the allocator.
      const bool large = text.size() > (std::size_t{8} << 20);
      text = std::string();
      if (large) malloc_trim(0);
    };
    if (impl_ptr->on_main())
      answer();
    else
      impl_ptr->post(std::move(answer));
  });

  // Only our own top-level pages may use the bridge.
  if (!w || !impl->own_origin(webkit_web_view_get_uri(w->view))) {
    responder(CommandResult::failure("command bridge refused: page is not the application's own"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  CommandCall call;
  std::string refused = read_bridge_message(raw ? raw : "", call);
  g_free(raw);
  if (!refused.empty()) {
    responder(CommandResult::failure(std::move(refused)));
    return TRUE;
  }
  call.window_label = bc->label;
  call.respond = responder;
  impl->dispatch(call);
  return TRUE;
}

// A streamed answer nobody fetched goes when it expires, not only when the next one is made:
// one timer, set for the next expiry while any answer waits.
void App::Impl::watch_answer_expiry() {
  if (answer_expiry != 0) return;
  const auto next = answer_streams.expire();
  if (!next) return;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - AnswerStreams::Clock::now());
  answer_expiry = g_timeout_add(
      static_cast<guint>(std::max<long long>(wait.count(), 0) + 50),
      [](gpointer p) -> gboolean {
        auto* impl = static_cast<Impl*>(p);
        impl->answer_expiry = 0;
        impl->watch_answer_expiry();
        return G_SOURCE_REMOVE;
      },
      this);
}

void App::Impl::dispatch(CommandCall& call) {
  constexpr std::string_view prefix = "plugin:";
  if (starts_with(call.name, prefix)) {
    std::string full = call.name.substr(prefix.size());
    CallOrigin origin{call.window_label, call.window_label, true};
    if (check_command(context.permissions, full, origin).empty()) {
      call.respond(CommandResult::failure(refusal_text(call.name)));
      return;
    }
    auto it = plugin_commands.find(full);
    if (it == plugin_commands.end()) {
      call.respond(CommandResult::failure("Command " + call.name + " is not implemented"));
      return;
    }
    it->second(*self, call);
    return;
  }
  if (build::kAutomation && answer_test_query(call)) return;
  if (!invoke || !invoke(*self, call)) call.respond(CommandResult::failure("Command " + call.name + " not found"));
}

// The test build's own read-outs of what no page can see.
bool App::Impl::answer_test_query(CommandCall& call) {
  if (call.name == "vq_test_live_windows") {
    call.respond(CommandResult::success(nlohmann::json{{"records", windows.size()},
                                                       {"answerStreams", answer_streams.waiting()},
                                                       {"bridges", live.bridges},
                                                       {"gtkWindows", live.gtk_windows},
                                                       {"views", live.views},
                                                       {"contentManagers", live.content_managers},
                                                       {"keyBindingViews", web_view_text_views_alive()},
                                                       {"heapBytes", mallinfo2().uordblks}}));
    return true;
  }
  // A floor for the memory benchmarks: a window like a side panel whose page is empty (the page
  // scripts still run), opened and closed as a panel is.
  if (call.name == "vq_test_open_floor_window") {
    constexpr std::string_view kFloor = "vq-test-floor";
    WindowConfig c;
    c.label = std::string(kFloor);
    c.title = "floor";
    c.width = 380;
    c.height = 640;
    c.decorations = false;
    c.visible = true;
    CommandResult built = create(c);
    if (Window* w = built.ok ? find(kFloor) : nullptr)
      webkit_web_view_load_html(w->view, "<!doctype html><title>floor</title>", (origin + "/floor").c_str());
    call.respond(std::move(built));
    return true;
  }
  // Hands the allocator's free pages back, so that a resident-memory sample shows what is kept
  // rather than what was freed and not yet returned.
  if (call.name == "vq_test_trim_heap") {
    malloc_trim(0);
    call.respond(CommandResult::success());
    return true;
  }
  // The window a paste would go to now (its X id, 0 for none).
  if (call.name == "vq_test_paste_target") {
    call.respond(CommandResult::success(keys ? keys->target() : 0UL));
    return true;
  }
  if (call.name == "vq_test_web_process_notices") {
    call.respond(CommandResult::success(std::exchange(web_process_notices, 0)));
    return true;
  }
  if (call.name == "vq_test_context_menus") {
    call.respond(CommandResult::success(std::exchange(context_menus, nlohmann::json::array())));
    return true;
  }
  return false;
}

}  // namespace vq
