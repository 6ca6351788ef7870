/*
 * Passes a command's result to its sink at most once: the atomic exchange lets the first answer
 * through and drops later ones, even from another thread.
 */
#include "vq/framework/command.h"

#include <atomic>

namespace vq {

struct Responder::State {
  Sink sink;
  std::atomic<bool> done{false};
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::operator()(CommandResult result) const {
  if (!state_ || state_->done.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(result));
}

bool Responder::answered() const { return state_ && state_->done.load(); }

}  // namespace vq
