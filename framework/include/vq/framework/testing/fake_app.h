/*
 * Writes each request made of the application as a line of text into one ordered list, and answers
 * queries from a small model of windows plus fields the test sets. An error field left empty means
 * the call succeeds; a filled one is returned as the failure. Spawned tasks get threads that the
 * destructor joins, while work for the main thread runs inline on whichever thread asked. The
 * action list and the set of open windows share one mutex, which `record` takes itself, so a
 * method records first and locks afterwards.
 */
#pragma once
// An in-memory application for the tests of what drives an AppHandle (commands, hooks, devices):
// windows by label, recorded actions, tasks run on real threads so asynchronous answers arrive as
// they would in the program.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/command.h"
#include "vq/framework/testing/fake_grabber.h"

namespace vq::testing {

class FakeApp : public AppHandle {
 public:
  FakeApp() : ctx_(build_app_context({})) {}
  ~FakeApp() override {
    // Runs before any member is destroyed, so tasks still running can use the fields. A task that
    // never returns blocks here: one held in `on_sleep` must be let go first.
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
    // Sorted by label, since the set orders them, not in the order of creation.
    return {windows_.begin(), windows_.end()};
  }
  CommandResult create_window(const WindowConfig& c) override {
    // Recorded ahead of the checks, so a refused or duplicate build still shows up in the actions,
    // while `built` holds only the builds that succeeded.
    record("create " + c.label);
    if (refuse_build == c.label) return CommandResult::failure("build refused");
    std::lock_guard lk(mu_);
    if (windows_.count(c.label)) return CommandResult::failure("label taken");
    built.push_back(c);
    above_[c.label] = c.always_on_top;
    windows_.insert(c.label);
    if (!c.visible) hidden_.insert(c.label);
    return CommandResult::success();
  }
  CommandResult set_always_on_top(std::string_view label, bool on) override {
    record("above " + std::string(label) + (on ? " on" : " off"));
    // A refusal leaves the earlier pin state in place, so `is_always_on_top` goes on answering the
    // old value.
    if (refuse_above_ == label) return CommandResult::failure("refused");
    above_[std::string(label)] = on;
    return CommandResult::success();
  }
  void close_window(std::string_view label) override {
    record("close " + std::string(label));
    std::lock_guard lk(mu_);
    // The entry in `built` stays as history, which is why `outer_frame` also checks that the label
    // is still open.
    windows_.erase(std::string(label));
  }
  void hide_window(std::string_view label) override {
    record("hide " + std::string(label));
    std::lock_guard lk(mu_);
    hidden_.insert(std::string(label));
  }
  void show_window(std::string_view label) override {
    record("show " + std::string(label));
    std::lock_guard lk(mu_);
    hidden_.erase(std::string(label));
  }
  void focus_window(std::string_view label) override { record("focus " + std::string(label)); }
  void unminimize_window(std::string_view label) override { record("unminimize " + std::string(label)); }
  void minimize_window(std::string_view label) override { record("minimize " + std::string(label)); }
  void move_window(std::string_view label, double x, double y) override {
    std::ostringstream s;
    s << "move " << label << " " << x << "," << y;
    record(s.str());
  }
  // The main window's frame as set; a window built here where it was built (physical pixels at
  // the current monitor's scale).
  Query<Rect> outer_frame(std::string_view label) override {
    if (!frame_error.empty()) return Query<Rect>::fail(frame_error);
    std::lock_guard lk(mu_);
    // Without a current monitor the scale is 1. At 1.5, a window built at x 10.5 with width 400
    // reports x 15 (15.75 cut to an int) and width 600.
    double s = current ? current->scale : 1.0;
    // Newest first, so a label closed and built again reports its latest frame. Moves are only
    // recorded and do not change the result.
    for (auto it = built.rbegin(); it != built.rend(); ++it)
      if (it->label == label && label != "main" && windows_.count(it->label))
        return Query<Rect>::ok(Rect{int(it->x.value_or(0) * s), int(it->y.value_or(0) * s), int(it->width * s),
                                    int(it->height * s)});
    // Also the answer for labels added by `open` and for unknown ones.
    return Query<Rect>::ok(main_frame);
  }
  Query<bool> is_minimized(std::string_view) override { return Query<bool>::ok(false); }
  Query<bool> is_visible(std::string_view label) override {
    std::lock_guard lk(mu_);
    // A label that was never hidden counts as visible, even if no such window exists.
    return Query<bool>::ok(!hidden_.count(std::string(label)));
  }
  Query<bool> is_always_on_top(std::string_view label) override {
    std::lock_guard lk(mu_);
    auto it = above_.find(std::string(label));
    // Happens for a label that was neither built, pinned nor set, including one added by `open`
    // alone.
    if (it == above_.end()) return Query<bool>::fail("unknown");
    return Query<bool>::ok(it->second);
  }
  Query<std::vector<Monitor>> monitors() override {
    if (!monitors_error.empty()) return Query<std::vector<Monitor>>::fail(monitors_error);
    return Query<std::vector<Monitor>>::ok(monitor_list);
  }
  Query<std::optional<Monitor>> current_monitor(std::string_view) override {
    if (!current_error.empty()) return Query<std::optional<Monitor>>::fail(current_error);
    // An empty `current` is a success holding no monitor, unlike `current_error`; an empty
    // `primary` below is a failure.
    return Query<std::optional<Monitor>>::ok(current);
  }
  Query<Monitor> primary_monitor() override {
    if (!primary) return Query<Monitor>::fail("no primary");
    return Query<Monitor>::ok(*primary);
  }

  bool screen_composited() override { return composited; }
  bool composited = true;
  // The program's grab: recorded in order with the window actions; a flat grey picture.
  Query<os::RgbaImage> grab_screen(int32_t x, int32_t y, uint32_t width, uint32_t height) override {
    record("grab " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
           std::to_string(height));
    // Every byte is 255, alpha included; a 2x1 grab gives 8 bytes. The cast comes before the
    // multiplication so that the size is not computed in 32 bits, where 65536 x 65536 would wrap
    // to 0.
    return Query<os::RgbaImage>::ok(
        os::RgbaImage{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 255)});
  }

  // What the window system reports; tests set these.
  std::vector<Monitor> monitor_list{Monitor{0, 0, 1920, 1080, 1.0}};
  std::optional<Monitor> current = Monitor{0, 0, 1920, 1080, 1.0};
  std::optional<Monitor> primary = Monitor{0, 0, 1920, 1080, 1.0};
  Rect main_frame{100, 50, 430, 700};
  std::string monitors_error, current_error, frame_error, clipboard_error, paste_error;
  std::vector<WindowConfig> built;
  std::string refuse_build;
  void emit(std::string_view event, const nlohmann::json& payload) override {
    record("emit " + std::string(event) + " " + payload.dump());
  }
  // What emit_to sent, whole (the action record shortens long payloads).
  std::vector<nlohmann::json> emitted_to_payloads;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override {
    emitted_to_payloads.push_back(payload);
    std::string p = payload.dump();
    // A dump of 40 bytes is recorded as it is, one of 41 becomes "<41 bytes>".
    if (p.size() > 40) p = "<" + std::to_string(p.size()) + " bytes>";
    record("emit_to " + std::string(label) + " " + std::string(event) + " " + p);
  }
  // A large text's event: recorded as emit_to is, the event kept as it was shared (never copied).
  std::vector<std::shared_ptr<const TextEvent>> emitted_texts;
  void emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) override {
    emitted_to_payloads.push_back(event->text());
    record("emit_text_to " + std::string(label) + " " + std::string(event->event()) + " <" +
           std::to_string(event->text_size()) + " bytes>");
    // Moved last, because the lines above still read the event.
    emitted_texts.push_back(std::move(event));
  }
  // Pauses only record their length, in order with the window actions; `on_sleep` may hold one.
  void sleep(std::chrono::milliseconds ms) override {
    record("sleep " + std::to_string(ms.count()));
    // Called on the sleeping thread with the mutex free, so the hook may block or call back into
    // this object.
    if (on_sleep) on_sleep(ms);
  }
  std::function<void(std::chrono::milliseconds)> on_sleep;
  std::string write_clipboard_text(const std::string& text) override {
    record("clipboard " + text);
    return clipboard_error;
  }
  std::string send_paste_keys() override {
    record("paste");
    return paste_error;
  }
  void give_keyboard_back() override { record("keyboard back"); }
  void spawn(std::function<void()> task) override {
    // Held while the thread is added, since tasks may spawn from several threads at once. A new
    // task that records straight away waits until this returns.
    std::lock_guard lk(mu_);
    ++spawned_;
    threads_.emplace_back(std::move(task));
  }
  void spawn_blocking(std::function<void()> task) override {
    std::lock_guard lk(mu_);
    ++spawned_blocking_;
    threads_.emplace_back(std::move(task));
  }
  // Finished before the call returns, so the caller must not hold a lock that the work takes.
  void run_on_main(std::function<void()> work) override { work(); }
  // The delay is recorded in order with the window actions; the work runs at once, or with
  // `hold_delayed` waits in `delayed` until the test runs it.
  void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) override {
    // Marks when the work was scheduled; held work adds no line of its own when the test runs it.
    record("after " + std::to_string(delay.count()));
    if (hold_delayed)
      delayed.push_back(std::move(work));
    else
      work();
  }
  bool hold_delayed = false;
  std::vector<std::function<void()>> delayed;
  // The save dialog: records what it was asked, answers `save_answer` (or fails with `save_error`).
  Query<std::optional<std::string>> ask_save_path(std::string_view label, const SaveDialogOptions& options) override {
    record("ask_save " + std::string(label) + " " + options.suggested_name);
    last_save = options;
    if (!save_error.empty()) return Query<std::optional<std::string>>::fail(save_error);
    // An empty `save_answer` is a success without a path, distinct from the failure above.
    return Query<std::optional<std::string>>::ok(save_answer);
  }
  std::optional<std::string> save_answer;
  std::string save_error;
  SaveDialogOptions last_save;
  // Returns to the caller, so code after an exit request keeps running in a test.
  void exit(int code) override { record("exit " + std::to_string(code)); }

  // Global shortcuts: the real registry over a recording window system.
  std::string register_shortcut(const Shortcut& s, ShortcutHandler handler) override {
    // The registry's callback carries no application, so the lambda adds this one. Tests fire it
    // through `shortcuts.key_pressed` and `key_released`; grabs are logged in `grabber`, not in
    // the actions.
    return shortcuts.register_shortcut(s, [this, handler](const Shortcut& sc, ShortcutState st) { handler(*this, sc, st); });
  }
  std::string unregister_shortcut(const Shortcut& s) override { return shortcuts.unregister_shortcut(s); }
  std::string create_tray(TrayConfig config) override {
    record("tray");
    // Kept even when `refuse_tray` makes the call fail, so a test can inspect the refused config.
    tray = std::move(config);
    return refuse_tray;
  }
  void emit_retained(std::string_view event, const nlohmann::json& payload) override {
    record("emit_retained " + std::string(event) + " " + payload.dump());
  }
  std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
  // Must stay declared after `grabber`: members are initialised in order of declaration, and this
  // one copies that pointer.
  GlobalShortcuts shortcuts{grabber};
  std::optional<TrayConfig> tray;
  std::string refuse_tray;

  // Test helpers.
  void open(std::initializer_list<const char*> labels) {
    // Adds bare labels, with no action, no `built` entry and no pin state; use `pin` for the
    // latter.
    std::lock_guard lk(mu_);
    for (auto l : labels) windows_.insert(l);
  }
  void refuse_above(std::string label) { refuse_above_ = std::move(label); }
  void pin(const std::string& label, bool on) {
    std::lock_guard lk(mu_);
    above_[label] = on;
  }
  void clear_actions() {
    std::lock_guard lk(mu_);
    // Only the action list is emptied; `built`, the emitted payloads and the spawn counts carry
    // on.
    actions_.clear();
  }
  std::vector<std::string> actions() {
    std::lock_guard lk(mu_);
    // A copy, so the test can walk it while tasks go on recording.
    return actions_;
  }
  int spawned() {
    std::lock_guard lk(mu_);
    return spawned_;
  }
  int spawned_blocking() {
    std::lock_guard lk(mu_);
    return spawned_blocking_;
  }

 private:
  void record(std::string a) {
    std::lock_guard lk(mu_);
    actions_.push_back(std::move(a));
  }
  AppContext ctx_;
  // Not recursive: calling `record` or another locking method while holding it would deadlock.
  std::mutex mu_;
  std::set<std::string> windows_;
  std::set<std::string> hidden_;
  std::map<std::string, bool> above_;
  std::vector<std::string> actions_;
  std::vector<std::thread> threads_;
  std::string refuse_above_;
  int spawned_ = 0;
  int spawned_blocking_ = 0;
};

}  // namespace vq::testing
