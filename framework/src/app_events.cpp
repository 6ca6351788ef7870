#include "app_impl.h"
#include "bridge_message.h"

#include <memory>
#include <tuple>

namespace vq {

namespace {

void evaluate(Window& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace

// A script sent while a text's pieces are still being handed waits behind them: a page gets its
// scripts in the order they were sent.
void App::Impl::run_script(Window& w, const std::string& script) {
  if (w.queued.empty()) return evaluate(w, script);
  auto copy = std::make_shared<const std::string>(script);
  w.queued.push_back({copy, copy.get()});
}

// The first piece now, each further one in a turn of its own just below the redraw's priority:
// the windows draw their frames between the pieces.
void App::Impl::run_text_event(Window& w, std::shared_ptr<const TextEvent> event) {
  const bool idle = w.queued.empty();
  for (const std::string& script : event->scripts()) w.queued.push_back({event, &script});
  if (idle) hand_next_queued(w.label);
}

void App::Impl::hand_next_queued(std::string_view label) {
  Window* w = find(label);
  if (!w || w->queued.empty()) return;
  const Window::QueuedScript next = std::move(w->queued.front());
  w->queued.pop_front();
  evaluate(*w, *next.script);
  if (w->queued.empty()) return;
  using Next = std::pair<Impl*, std::string>;
  g_idle_add_full(
      GDK_PRIORITY_REDRAW + 1,
      [](gpointer data) -> gboolean {
        auto& [impl, l] = unbox<Next>(data);
        impl->hand_next_queued(l);
        return G_SOURCE_REMOVE;
      },
      box(Next(this, std::string(label))), free_boxed<Next>);
}

void App::Impl::dispatch_event(Window& w, std::string_view event, const nlohmann::json& payload) {
  run_script(w, event_script(event, payload));
}

// The script is written on the sender's thread and shared, not copied, by the task that hands it
// to the pages: a payload of megabytes is neither copied into the task nor serialised on the
// main thread, which only passes it on.
void App::emit(std::string_view event, const nlohmann::json& payload) {
  auto script = std::make_shared<const std::string>(event_script(event, payload));
  auto work = [this, script] {
    for (auto& [label, w] : impl_->windows) impl_->run_script(*w, *script);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(std::move(work));
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  auto script = std::make_shared<const std::string>(event_script(event, payload));
  std::string l(label);
  auto work = [this, l = std::move(l), script] {
    if (Window* w = impl_->find(l)) impl_->run_script(*w, *script);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(std::move(work));
}

// The scripts were laid out with the text in them: checked here, on the sender's thread, and
// handed to the web view as they are.
void App::emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) {
  if (!event->plain()) return emit_to(label, event->event(), event->text());
  auto work = [this, l = std::string(label), event = std::move(event)]() mutable {
    if (Window* w = impl_->find(l)) impl_->run_text_event(*w, std::move(event));
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(std::move(work));
}

void App::emit_retained(std::string_view event, const nlohmann::json& payload) {
  std::string e(event);
  nlohmann::json p = payload;
  run_on_main([this, e, p] {
    impl_->retained.emplace_back(e, p);
    emit(e, p);
  });
}

void App::deliver_retained(std::string_view label, std::string_view event) {
  std::string l(label), e(event);
  run_on_main([this, l, e] {
    for (const auto& [name, payload] : impl_->retained) {
      if (name != e) continue;
      // After the page's listen promise has settled and its listener is in place.
      using Delivery = std::tuple<App*, std::string, std::string, nlohmann::json>;
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 50,
          [](gpointer data) -> gboolean {
            auto& [app, label, event, payload] = unbox<Delivery>(data);
            app->emit_to(label, event, payload);
            return G_SOURCE_REMOVE;
          },
          box(Delivery(this, l, e, payload)), free_boxed<Delivery>);
    }
  });
}

}  // namespace vq
