#pragma once
// The shell's commands called as the bridge calls them, over the recording application.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vq/framework/testing/fake_app.h"
#include "commands/dispatcher.h"

namespace vq::testing {

// Calls a command and waits for its one answer.
struct Answer {
  bool handled = false;
  CommandResult result;
  int answers = 0;
};

inline Answer call(AppHandle& app, const std::string& name, nlohmann::json args = nlohmann::json::object(),
                   const std::string& label = "main") {
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto answer = std::make_shared<Answer>();
  CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.window_label = label;
  c.respond = Responder([state, answer](CommandResult r) {
    std::lock_guard lk(state->first);
    answer->result = std::move(r);
    ++answer->answers;
    state->second.notify_all();
  });
  answer->handled = invoke_handler(app, c);
  if (answer->handled) {
    std::unique_lock lk(state->first);
    state->second.wait_for(lk, std::chrono::seconds(5), [&] { return answer->answers > 0; });
  }
  std::lock_guard lk(state->first);
  return *answer;
}

}  // namespace vq::testing
