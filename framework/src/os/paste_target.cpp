#include "os/paste_target.h"

#include <algorithm>

namespace vq::os {
namespace {
// Enough for the few presses a shortcut may be told after.
constexpr std::size_t kKept = 16;
}  // namespace

void PasteTargetRecord::apply(State& state, const Event& event) {
  const SeenInput& in = event.input;
  if (event.what == What::Unplaced) {
    state = State{};
    return;
  }
  // The program's own windows (its transfer button among them) say nothing of where the report
  // goes; nor does the keyboard going nowhere.
  if (!in.window || in.ours) return;
  if (event.what == What::Gone) {
    if (in.window == state.candidate) state.destroyed = true;
    return;
  }
  if (event.what == What::Focus) {
    // The same window again: the click that gave it the keyboard, or the doctor's own choice.
    if (in.window != state.candidate || state.destroyed) state = State{in.window, false, false};
    return;
  }
  if (in.kind == SeenInput::Kind::Modifier || in.kind == SeenInput::Kind::Wheel) return;
  state = State{in.window, true, false};
}

void PasteTargetRecord::add(const Event& event) {
  log_.push_back(event);
  if (log_.size() > kKept) {
    apply(base_, log_.front());
    log_.pop_front();
  }
}

void PasteTargetRecord::seen(const SeenInput& input) {
  if (!taken_by_shortcut(input)) add(Event{What::Input, input});
}

void PasteTargetRecord::unplaced(SeenInput::Kind kind, std::uint64_t time) {
  SeenInput input{kind, 0, false, time};
  if (!taken_by_shortcut(input)) add(Event{What::Unplaced, input});
}

bool PasteTargetRecord::taken_by_shortcut(const SeenInput& input) {
  if (input.kind != SeenInput::Kind::Key) return false;
  auto own = std::find(shortcut_times_.begin(), shortcut_times_.end(), input.time);
  if (own == shortcut_times_.end()) return false;
  shortcut_times_.erase(own);
  return true;
}

void PasteTargetRecord::focused(std::uintptr_t window, bool ours) {
  add(Event{What::Focus, SeenInput{SeenInput::Kind::Key, window, ours, 0}});
}

void PasteTargetRecord::gone(std::uintptr_t window) { add(Event{What::Gone, SeenInput{SeenInput::Kind::Key, window, false, 0}}); }

void PasteTargetRecord::own_shortcut(std::uint64_t time) {
  auto it = std::find_if(log_.rbegin(), log_.rend(), [&](const Event& e) {
    return (e.what == What::Input || e.what == What::Unplaced) && e.input.kind == SeenInput::Kind::Key && e.input.time == time;
  });
  if (it != log_.rend()) {
    log_.erase(std::next(it).base());
    return;
  }
  shortcut_times_.push_back(time);
  if (shortcut_times_.size() > kKept) shortcut_times_.erase(shortcut_times_.begin());
}

std::uintptr_t PasteTargetRecord::target() const {
  State state = base_;
  for (const auto& e : log_) apply(state, e);
  return state.worked ? state.candidate : 0;
}

}  // namespace vq::os
