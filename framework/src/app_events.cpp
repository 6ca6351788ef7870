#include "app_impl.h"

#include <tuple>

namespace vq {

void App::Impl::dispatch_event(Window& w, std::string_view event, const nlohmann::json& payload) {
  std::string script = "window.__VQ__&&window.__VQ__.__dispatch(" +
                       nlohmann::json(std::string(event)).dump() + "," +
                       payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void App::emit(std::string_view event, const nlohmann::json& payload) {
  std::string e(event);
  nlohmann::json p = payload;
  auto work = [this, e, p] {
    for (auto& [label, w] : impl_->windows) impl_->dispatch_event(*w, e, p);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(work);
}

void App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  std::string l(label), e(event);
  nlohmann::json p = payload;
  auto work = [this, l, e, p] {
    if (Window* w = impl_->find(l)) impl_->dispatch_event(*w, e, p);
  };
  if (impl_->on_main())
    work();
  else
    impl_->post(work);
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
