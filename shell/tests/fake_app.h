/*
 * Lets a command run without a real window system and hands its answer back to the test as a plain
 * value. Window calls on FakeApp turn into lines of text that a test compares through actions(),
 * and spawned tasks get a thread each, joined when the app is destroyed. call() wraps the
 * dispatcher's callback in a wait, so synchronous and asynchronous commands look the same to a
 * test. Since tasks and the test share the app, mu_ guards the window set, the action list and the
 * spawn count.
 */
#pragma once
// An in-memory application for command tests: windows by label, recorded actions, tasks run on
// real threads so asynchronous answers arrive as they would in the program.
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "framework/src/app_handle.h"
#include "framework/src/command.h"

namespace vq::testing {

class FakeApp : public AppHandle {
 public:
  FakeApp() : ctx_(build_app_context({})) {}
  ~FakeApp() override {
    // Joined before any member is destroyed, since a task may still use them; destroying a thread
    // that is still joinable would end the process.
    for (auto& t : threads_) t.join();
  }

  const AppContext& context() const override { return ctx_; }
  std::filesystem::path roaming_dir() const override { return "/tmp/vq-fake/roaming"; }
  std::filesystem::path local_dir() const override { return "/tmp/vq-fake/local"; }

  bool window_exists(std::string_view label) override {
    std::lock_guard lk(mu_);
    return windows_.count(std::string(label)) > 0;
  }
  std::vector<std::string> window_labels() override {
    std::lock_guard lk(mu_);
    // Labels come out sorted, as the set keeps them, not in the order they were opened.
    return {windows_.begin(), windows_.end()};
  }
  CommandResult create_window(const WindowConfig& c) override {
    // record takes mu_ itself and the mutex is not recursive, so it has to run before the lock
    // below.
    record("create " + c.label);
    std::lock_guard lk(mu_);
    windows_.insert(c.label);
    return CommandResult::success();
  }
  CommandResult set_always_on_top(std::string_view label, bool on) override {
    // Recorded before the refusal is looked at, so a refused attempt also shows up in actions().
    record("above " + std::string(label) + (on ? " on" : " off"));
    if (refuse_above_ == label) return CommandResult::failure("refused");
    above_[std::string(label)] = on;
    return CommandResult::success();
  }
  void close_window(std::string_view label) override {
    record("close " + std::string(label));
    std::lock_guard lk(mu_);
    windows_.erase(std::string(label));
  }
  // This and the next three only record: they neither check that the window exists nor change the
  // set.
  void hide_window(std::string_view label) override { record("hide " + std::string(label)); }
  void show_window(std::string_view label) override { record("show " + std::string(label)); }
  void focus_window(std::string_view label) override { record("focus " + std::string(label)); }
  void unminimize_window(std::string_view label) override { record("unminimize " + std::string(label)); }
  std::optional<Rect> outer_geometry(std::string_view) override { return Rect{0, 0, 430, 700}; }
  void emit(std::string_view event, const nlohmann::json& payload) override {
    // dump writes compact JSON with object keys in sorted order, which is the form expected
    // strings must use.
    record("emit " + std::string(event) + " " + payload.dump());
  }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
    record("emit_to " + std::string(label) + " " + std::string(event) + " " + payload.dump());
  }
  std::string write_clipboard_text(const std::string& text) override {
    record("clipboard " + text);
    return {};
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard lk(mu_);
    ++spawned_;
    threads_.emplace_back(std::move(task));
  }
  // Runs at once on the calling thread, with mu_ free so that the work can call back into the app.
  void run_on_main(std::function<void()> work) override { work(); }
  void exit(int code) override { record("exit " + std::to_string(code)); }

  // Test helpers.
  void open(std::initializer_list<const char*> labels) {
    std::lock_guard lk(mu_);
    // Records nothing, so windows set up this way do not show among the command's own actions.
    for (auto l : labels) windows_.insert(l);
  }
  void refuse_above(std::string label) { refuse_above_ = std::move(label); }
  std::vector<std::string> actions() {
    std::lock_guard lk(mu_);
    return actions_;
  }
  int spawned() {
    std::lock_guard lk(mu_);
    return spawned_;
  }

 private:
  void record(std::string a) {
    std::lock_guard lk(mu_);
    actions_.push_back(std::move(a));
  }
  AppContext ctx_;
  std::mutex mu_;
  std::set<std::string> windows_;
  std::map<std::string, bool> above_;
  std::vector<std::string> actions_;
  std::vector<std::thread> threads_;
  std::string refuse_above_;
  int spawned_ = 0;
};

// Calls a command and waits for its one answer.
struct Answer {
  bool handled = false;
  CommandResult result;
  int answers = 0;
};

inline Answer call(AppHandle& app, const std::string& name, nlohmann::json args = nlohmann::json::object(),
                   const std::string& label = "main") {
  // Shared with the responder, so an answer that comes after the timeout still finds live objects.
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
  // The lock is not held here, because a command may answer on this very thread before
  // invoke_handler returns.
  answer->handled = invoke_handler(app, c);
  if (answer->handled) {
    std::unique_lock lk(state->first);
    // The predicate makes an answer that is already in end the wait at once. After five seconds
    // without one, answers stays 0.
    state->second.wait_for(lk, std::chrono::seconds(5), [&] { return answer->answers > 0; });
  }
  std::lock_guard lk(state->first);
  return *answer;
}

}  // namespace vq::testing
