#pragma once
// One page call of a command, as the bridge hands it to a handler.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

#include "vq/framework/command_result.h"

namespace vq {

// Answers the page's pending call exactly once; later answers are dropped. Safe from any thread.
class Responder {
 public:
  using Sink = std::function<void(CommandResult)>;
  Responder() = default;
  explicit Responder(Sink sink);
  void operator()(CommandResult result) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
  std::string window_label;
  Responder respond;
};

}  // namespace vq
