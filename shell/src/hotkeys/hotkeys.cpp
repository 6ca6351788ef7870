#include "hotkeys/hotkeys.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>

#include "rctrl_hook/rctrl_hook.h"
#include "windows/window_table.h"

namespace vq {
namespace {

void toggle(AppHandle& app, bool close_panels) {
  if (!app.window_exists(labels::kMain)) return;
  auto visible = app.is_visible(labels::kMain);
  if (visible && *visible.value) {
    if (close_panels)
      for (auto label : SIDE_PANEL_LABELS)
        if (app.window_exists(label)) app.close_window(label);
    app.hide_window(labels::kMain);
  } else {
    app.show_window(labels::kMain);
    app.unminimize_window(labels::kMain);
    app.focus_window(labels::kMain);
  }
}

// Moves a function to a new shortcut. The new one is parsed and registered before the old one
// is given up, so a refused change leaves the function on its old key.
CommandResult move_shortcut(AppHandle& app, const std::string& old_key, const std::string& new_key,
                            const ShortcutHandler& handler) {
  auto next = parse_shortcut(new_key);
  if (!next) return CommandResult::failure("無効なホットキー: " + next.error);
  auto old = parse_shortcut(old_key);
  if (old && *old.shortcut == *next.shortcut) {
    // The same key: only its handler changes.
    app.unregister_shortcut(*old.shortcut);
    if (auto err = app.register_shortcut(*next.shortcut, handler); !err.empty()) return CommandResult::failure(err);
    return CommandResult::success();
  }
  if (auto err = app.register_shortcut(*next.shortcut, handler); !err.empty()) return CommandResult::failure(err);
  if (old) app.unregister_shortcut(*old.shortcut);
  return CommandResult::success();
}

// The keys the three functions hold. Commands run on the main thread; the lock keeps a command
// from seeing another's half-done moves all the same.
std::mutex HOTKEYS_MU;
HotkeyKeys HOTKEYS;

// Which template holds each template shortcut (by the shortcut's own text): only its holder may
// free it, so a template that was refused a key cannot take it from the one that has it.
std::map<std::string, std::string> TEMPLATE_HOLDERS;

// The set-up that waits for the main page's first paint (its image loader).
std::mutex DEFERRED_MU;
std::optional<ImageLoader> DEFERRED_SETUP;

size_t index_of(HotkeyFunction f) { return static_cast<size_t>(f); }

ShortcutHandler handler_of(HotkeyFunction f) {
  switch (f) {
    case HotkeyFunction::Hotkey:
      return toggle_main_window_keep_panels;
    case HotkeyFunction::Boilerplate:
      return on_boilerplate_hotkey;
    case HotkeyFunction::Ptt:
      break;
  }
  return on_ptt_shortcut;
}

bool is_hook_key(HotkeyFunction f, const std::string& key) { return f == HotkeyFunction::Ptt && key == kRightControl; }

// What makes two key texts one key: the hook's name, else the parsed shortcut's own text.
std::optional<std::string> key_identity(HotkeyFunction f, const std::string& key, std::string& error) {
  if (is_hook_key(f, key)) return std::string(kRightControl);
  auto parsed = parse_shortcut(key);
  if (!parsed) {
    error = parsed.error;
    return std::nullopt;
  }
  return parsed.shortcut->text();
}

// Empty on success, else the hook's or the shortcut service's text.
std::string take_key(AppHandle& app, HotkeyFunction f, const std::string& key, const PttHook& hook) {
  if (is_hook_key(f, key)) return hook.start(app);
  auto parsed = parse_shortcut(key);
  if (!parsed) return parsed.error;
  return app.register_shortcut(*parsed.shortcut, handler_of(f));
}

void give_up_key(AppHandle& app, HotkeyFunction f, const std::string& key, const PttHook& hook) {
  if (is_hook_key(f, key)) return hook.stop();
  if (auto parsed = parse_shortcut(key)) app.unregister_shortcut(*parsed.shortcut);
}

void report(AppHandle& app, const HotkeyFailure& f) {
  std::fprintf(stderr, "[hotkeys] %s is not registered; going on without it: %s\n", f.key.c_str(), f.reason.c_str());
  app.emit_retained(kHotkeyRegistrationFailed, to_json(f));
}

}  // namespace

const char* setting_name(HotkeyFunction f) {
  switch (f) {
    case HotkeyFunction::Hotkey:
      return "hotkey";
    case HotkeyFunction::Boilerplate:
      return "boilerplateHotkey";
    case HotkeyFunction::Ptt:
      break;
  }
  return "pttHotkey";
}

nlohmann::json to_json(const HotkeyFailure& f) { return {{"setting", f.setting}, {"key", f.key}, {"reason", f.reason}}; }

HotkeyKeys current_hotkeys() {
  std::lock_guard lk(HOTKEYS_MU);
  return HOTKEYS;
}

std::vector<HotkeyStep> plan_hotkeys(const HotkeyKeys& current, const HotkeyKeys& wanted) {
  using Kind = HotkeyStep::Kind;
  constexpr size_t n = std::size(kHotkeyFunctions);
  std::array<std::string, n> held, target;  // key identities; empty: none
  std::array<std::string, n> text;          // the text each function ends up asking for
  std::array<bool, n> changing{};
  std::vector<HotkeyStep> refusals, steps;

  for (size_t i = 0; i < n; ++i) {
    HotkeyFunction f = kHotkeyFunctions[i];
    std::string ignored;
    if (!current[i].empty()) held[i] = key_identity(f, current[i], ignored).value_or("");
    target[i] = held[i];
    text[i] = current[i];
    const std::string& want = wanted[i].empty() ? current[i] : wanted[i];
    if (want.empty()) continue;
    std::string error;
    auto id = key_identity(f, want, error);
    if (!id) {
      refusals.push_back({Kind::Refuse, f, want, "", error});
      continue;
    }
    if (*id == held[i]) continue;
    target[i] = *id;
    text[i] = want;
    changing[i] = true;
  }

  // Two functions wanting one key: the one that holds it keeps it, else the first in order. A
  // loser stays on its old key, which may be what a third one wanted: look again.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < n && !again; ++i)
      for (size_t j = 0; j < n && !again; ++j) {
        if (i == j || !changing[i] || target[i].empty() || target[i] != target[j]) continue;
        if (changing[j] && j > i) continue;
        refusals.push_back({Kind::Refuse, kHotkeyFunctions[i], text[i], "", "hotkey already registered: " + target[i]});
        target[i] = held[i];
        text[i] = current[i];
        changing[i] = false;
        again = true;
      }
  }
  std::stable_sort(refusals.begin(), refusals.end(),
                   [](const HotkeyStep& a, const HotkeyStep& b) { return a.function < b.function; });

  // A function takes its new key once the key's holder has moved on. Whoever wants nothing
  // held is first; a ring of functions trading keys is opened by releasing one key ahead.
  std::array<bool, n> released{}, done{};
  auto blocked = [&](size_t i) {
    for (size_t j = 0; j < n; ++j)
      if (j != i && !released[j] && !done[j] && !held[j].empty() && held[j] == target[i]) return true;
    return false;
  };
  for (;;) {
    bool progressed = false, left = false;
    for (size_t i = 0; i < n; ++i) {
      if (!changing[i] || done[i]) continue;
      left = true;
      if (blocked(i)) continue;
      steps.push_back({Kind::Take, kHotkeyFunctions[i], text[i], released[i] ? "" : current[i], ""});
      done[i] = true;
      progressed = true;
    }
    if (!left) break;
    if (progressed) continue;
    for (size_t i = 0; i < n; ++i)
      if (changing[i] && !done[i] && !released[i] && !held[i].empty()) {
        steps.push_back({Kind::Release, kHotkeyFunctions[i], current[i], "", ""});
        released[i] = true;
        break;
      }
  }
  refusals.insert(refusals.end(), steps.begin(), steps.end());
  return refusals;
}

CommandResult apply_hotkeys(AppHandle& app, const HotkeyKeys& wanted, const PttHook& hook) {
  run_deferred_setup(app);
  std::lock_guard lk(HOTKEYS_MU);
  std::vector<HotkeyFailure> failed;
  for (const HotkeyStep& step : plan_hotkeys(HOTKEYS, wanted)) {
    std::string& holds = HOTKEYS[index_of(step.function)];
    switch (step.kind) {
      case HotkeyStep::Kind::Refuse:
        failed.push_back({setting_name(step.function), step.key, step.reason});
        break;
      case HotkeyStep::Kind::Release:
        give_up_key(app, step.function, step.key, hook);
        holds.clear();
        break;
      case HotkeyStep::Kind::Take:
        if (auto err = take_key(app, step.function, step.key, hook); !err.empty()) {
          // The old key was kept for just this case.
          failed.push_back({setting_name(step.function), step.key, err});
          break;
        }
        if (!step.then_release.empty()) give_up_key(app, step.function, step.then_release, hook);
        holds = step.key;
        break;
    }
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : failed) {
    report(app, f);
    list.push_back(to_json(f));
  }
  return CommandResult::success({{"failed", list}});
}

const PttHook& rctrl_ptt_hook() {
  static const PttHook hook{[](AppHandle& app) { return start_rctrl_hook(app); }, [] { stop_rctrl_hook(); }};
  return hook;
}

void toggle_main_window(AppHandle& app, const Shortcut&, ShortcutState state) {
  if (state == ShortcutState::Pressed) toggle(app, true);
}

void toggle_main_window_keep_panels(AppHandle& app, const Shortcut&, ShortcutState state) {
  if (state == ShortcutState::Pressed) toggle(app, false);
}

void on_boilerplate_hotkey(AppHandle& app, const Shortcut&, ShortcutState state) {
  if (state == ShortcutState::Pressed) app.emit("open-boilerplate-hotkey", nullptr);
}

void on_ptt_shortcut(AppHandle& app, const Shortcut&, ShortcutState state) {
  app.emit(state == ShortcutState::Pressed ? "voice-ptt-start" : "voice-ptt-stop", nullptr);
}

ShortcutHandler on_template_shortcut(std::string template_id) {
  return [id = std::move(template_id)](AppHandle& app, const Shortcut&, ShortcutState state) {
    if (state == ShortcutState::Pressed) app.emit("boilerplate-shortcut-triggered", id);
  };
}

void on_tray_menu_event(AppHandle& app, const std::string& item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "show") {
    if (!app.window_exists(labels::kMain)) return;
    app.show_window(labels::kMain);
    app.unminimize_window(labels::kMain);
    app.focus_window(labels::kMain);
  }
}

void on_tray_icon_event(AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayButton::Left &&
      event.state == TrayButtonState::Up)
    toggle(app, true);
}

static CommandResult move_ptt(AppHandle& app, const std::string& old_key, const std::string& new_key,
                              const PttHook& hook);

// Runs one move and remembers the function's new key when it succeeded.
template <class Move>
CommandResult recorded_move(AppHandle& app, HotkeyFunction f, const std::string& new_key, Move move) {
  run_deferred_setup(app);
  std::lock_guard lk(HOTKEYS_MU);
  CommandResult r = move();
  if (r.ok) HOTKEYS[index_of(f)] = new_key;
  return r;
}

CommandResult update_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key) {
  return recorded_move(app, HotkeyFunction::Hotkey, new_key,
                       [&] { return move_shortcut(app, old_key, new_key, toggle_main_window_keep_panels); });
}

CommandResult update_boilerplate_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key) {
  return recorded_move(app, HotkeyFunction::Boilerplate, new_key,
                       [&] { return move_shortcut(app, old_key, new_key, on_boilerplate_hotkey); });
}

CommandResult update_ptt_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key,
                                const PttHook& hook) {
  return recorded_move(app, HotkeyFunction::Ptt, new_key, [&] { return move_ptt(app, old_key, new_key, hook); });
}

static CommandResult move_ptt(AppHandle& app, const std::string& old_key, const std::string& new_key,
                              const PttHook& hook) {
  bool from_hook = old_key == kRightControl;
  if (new_key == kRightControl) {
    // From the hook to the hook it keeps running (a start while it runs does nothing).
    if (auto err = hook.start(app); !err.empty()) return CommandResult::failure(err);
    if (!from_hook)
      if (auto old = parse_shortcut(old_key)) app.unregister_shortcut(*old.shortcut);
    return CommandResult::success();
  }
  if (!from_hook) return move_shortcut(app, old_key, new_key, on_ptt_shortcut);
  auto next = parse_shortcut(new_key);
  if (!next) return CommandResult::failure("無効なホットキー: " + next.error);
  if (auto err = app.register_shortcut(*next.shortcut, on_ptt_shortcut); !err.empty())
    return CommandResult::failure(err);
  hook.stop();
  return CommandResult::success();
}

std::string template_shortcut_refusal(const Shortcut& shortcut) {
  // The report transfer pastes with a synthetic Ctrl+V: a global grab of it would swallow the
  // paste while the transfer reports success. Copy, cut, select-all and undo are what every
  // text field needs, and a key with Shift alone is typing.
  static constexpr std::string_view kEditingKeys[] = {"KeyV", "KeyC", "KeyX", "KeyA", "KeyZ"};
  if (shortcut.mods == kModControl && std::ranges::find(kEditingKeys, shortcut.code) != std::end(kEditingKeys))
    return shortcut.text() + "は貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため、ショートカットにできません";
  if (shortcut.mods == kModShift)
    return "Shift だけの組み合わせは文字の入力と重なるため使えません。Ctrl か Alt を加えてください";
  return {};
}

namespace {

const char* function_label(HotkeyFunction f) {
  switch (f) {
    case HotkeyFunction::Hotkey:
      return "呼び出しホットキー";
    case HotkeyFunction::Boilerplate:
      return "定型文ホットキー";
    case HotkeyFunction::Ptt:
      break;
  }
  return "音声入力 (PTT) キー";
}

// The function whose key `text` (a shortcut's own text) is, if any. Called with HOTKEYS_MU held.
std::optional<HotkeyFunction> program_function_holding(const std::string& text) {
  for (HotkeyFunction f : kHotkeyFunctions) {
    std::string ignored;
    const std::string& held = HOTKEYS[index_of(f)];
    if (!held.empty() && key_identity(f, held, ignored) == text) return f;
  }
  return std::nullopt;
}

}  // namespace

CommandResult register_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                         const std::string& template_id) {
  auto parsed = parse_shortcut(shortcut_key);
  if (!parsed) return CommandResult::failure("無効なショートカット: " + parsed.error);
  const Shortcut& shortcut = *parsed.shortcut;
  if (auto refusal = template_shortcut_refusal(shortcut); !refusal.empty()) return CommandResult::failure(refusal);
  const std::string text = shortcut.text();
  run_deferred_setup(app);
  std::lock_guard lk(HOTKEYS_MU);
  if (auto f = program_function_holding(text))
    return CommandResult::failure(text + "は" + function_label(*f) + "に使われているため、ショートカットにできません");
  if (auto err = app.register_shortcut(shortcut, on_template_shortcut(template_id)); !err.empty()) {
    std::fprintf(stderr, "[hotkeys] template shortcut %s is not registered: %s\n", text.c_str(), err.c_str());
    if (err.find("already registered") != std::string::npos)
      return CommandResult::failure(text + "は別の定型文のショートカットに使われています");
    if (err.find("another program") != std::string::npos)
      return CommandResult::failure(text + "は別のプログラムが使用しているため登録できません");
    return CommandResult::failure(text + "はショートカットとして登録できないキーです");
  }
  TEMPLATE_HOLDERS[text] = template_id;
  return CommandResult::success();
}

CommandResult unregister_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                           const std::string& template_id) {
  auto parsed = parse_shortcut(shortcut_key);
  if (!parsed) return CommandResult::success();
  std::lock_guard lk(HOTKEYS_MU);
  // A key another template holds (this one was refused it), or one of the program's own, is not
  // the caller's to free: the template has no key then, which is what it asked for.
  auto holder = TEMPLATE_HOLDERS.find(parsed.shortcut->text());
  if (holder == TEMPLATE_HOLDERS.end() || holder->second != template_id) return CommandResult::success();
  TEMPLATE_HOLDERS.erase(holder);
  if (!program_function_holding(parsed.shortcut->text())) app.unregister_shortcut(*parsed.shortcut);
  return CommandResult::success();
}

std::vector<std::filesystem::path> tray_image_candidates(const std::filesystem::path& executable) {
  if (executable.empty()) return {};
  auto dir = executable.parent_path();
  return {dir / "icons" / "icon.png", dir.parent_path() / "share" / "velquist" / "icons" / "icon.png"};
}

RgbaImage choose_tray_image(const std::vector<std::filesystem::path>& candidates, const AppContext& context,
                            const ImageLoader& load, const ImageDecoder& decode) {
  for (const auto& file : candidates)
    if (auto img = load(file)) return std::move(*img);
  if (auto img = decode(embedded_tray_png())) return std::move(*img);
  return RgbaImage{16, 16, std::vector<uint8_t>(context.default_icon.begin(), context.default_icon.end())};
}

CommandResult setup_tray_and_hotkeys(AppHandle& app, const ImageLoader& load) {
  std::vector<std::string> failures;

  TrayConfig tray;
  tray.image = choose_tray_image(tray_image_candidates(os::executable_path()), app.context(), load);
  tray.tooltip = "Velquist";
  tray.menu = {{"show", "ウィンドウを表示"}, {"quit", "Velquist を終了"}};
  tray.menu_on_left_click = false;
  tray.on_menu = on_tray_menu_event;
  tray.on_icon = on_tray_icon_event;
  if (auto err = app.create_tray(std::move(tray)); !err.empty()) {
    // Without a tray the hotkeys are the only way back to a hidden window: register them anyway.
    std::fprintf(stderr, "[tray] no tray icon: %s\n", err.c_str());
    failures.push_back(err);
  }

  const std::tuple<HotkeyFunction, const char*, ShortcutHandler> defaults[] = {
      {HotkeyFunction::Hotkey, kDefaultHotkey, toggle_main_window},
      {HotkeyFunction::Boilerplate, kDefaultBoilerplateHotkey, on_boilerplate_hotkey},
      {HotkeyFunction::Ptt, kDefaultPttHotkey, on_ptt_shortcut},
  };
  std::lock_guard lk(HOTKEYS_MU);
  for (const auto& [function, text, handler] : defaults) {
    auto parsed = parse_shortcut(text);
    std::string err = parsed ? app.register_shortcut(*parsed.shortcut, handler) : parsed.error;
    HOTKEYS[index_of(function)] = err.empty() ? text : "";
    if (err.empty()) continue;
    report(app, {setting_name(function), text, err});
    failures.push_back(err);
  }

  if (failures.empty()) return CommandResult::success();
  std::string all;
  for (const auto& f : failures) all += (all.empty() ? "" : "; ") + f;
  return CommandResult::failure(all);
}

void defer_setup_tray_and_hotkeys(ImageLoader load) {
  std::lock_guard lk(DEFERRED_MU);
  DEFERRED_SETUP = std::move(load);
}

CommandResult run_deferred_setup(AppHandle& app) {
  std::optional<ImageLoader> load;
  {
    std::lock_guard lk(DEFERRED_MU);
    load.swap(DEFERRED_SETUP);
  }
  if (!load) return CommandResult::success();
  CommandResult r = setup_tray_and_hotkeys(app, *load);
  // A failing set-up (a hotkey held by another program) must not end the process.
  if (!r.ok) std::fprintf(stderr, "Failed to setup app: %s\n", r.error.c_str());
  return r;
}

}  // namespace vq
