#include "shell/src/hotkeys/hotkeys.h"

#include <cstdio>

#include "devices/src/rctrl_hook/rctrl_hook.h"
#include "shell/src/windows/window_table.h"

namespace vq {
namespace {

void toggle(AppHandle& app, bool close_panels) {
  if (!app.window_exists("main")) return;
  auto visible = app.is_visible("main");
  if (visible && *visible.value) {
    if (close_panels)
      for (auto label : SIDE_PANEL_LABELS)
        if (app.window_exists(label)) app.close_window(label);
    app.hide_window("main");
  } else {
    app.show_window("main");
    app.unminimize_window("main");
    app.focus_window("main");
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

}  // namespace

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
    if (!app.window_exists("main")) return;
    app.show_window("main");
    app.unminimize_window("main");
    app.focus_window("main");
  }
}

void on_tray_icon_event(AppHandle& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayButton::Left &&
      event.state == TrayButtonState::Up)
    toggle(app, true);
}

CommandResult update_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key) {
  return move_shortcut(app, old_key, new_key, toggle_main_window_keep_panels);
}

CommandResult update_boilerplate_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key) {
  return move_shortcut(app, old_key, new_key, on_boilerplate_hotkey);
}

CommandResult update_ptt_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key,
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

CommandResult register_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                         const std::string& template_id) {
  auto parsed = parse_shortcut(shortcut_key);
  if (!parsed) return CommandResult::failure("無効なショートカット: " + parsed.error);
  if (auto err = app.register_shortcut(*parsed.shortcut, on_template_shortcut(template_id)); !err.empty())
    return CommandResult::failure(err);
  return CommandResult::success();
}

CommandResult unregister_template_shortcut(AppHandle& app, const std::string& shortcut_key) {
  if (auto parsed = parse_shortcut(shortcut_key)) app.unregister_shortcut(*parsed.shortcut);
  return CommandResult::success();
}

std::vector<std::filesystem::path> tray_image_candidates() {
  return {std::filesystem::path("icons") / "icon.png", std::filesystem::path("shell") / "icons" / "icon.png"};
}

RgbaImage choose_tray_image(const std::vector<std::filesystem::path>& candidates, const AppContext& context,
                            const ImageLoader& load) {
  for (const auto& file : candidates)
    if (auto img = load(file)) return std::move(*img);
  return RgbaImage{16, 16, std::vector<uint8_t>(context.default_icon.begin(), context.default_icon.end())};
}

CommandResult setup_tray_and_hotkeys(AppHandle& app, const ImageLoader& load) {
  std::vector<std::string> failures;

  TrayConfig tray;
  tray.image = choose_tray_image(tray_image_candidates(), app.context(), load);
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

  const std::pair<const char*, ShortcutHandler> defaults[] = {
      {kDefaultHotkey, toggle_main_window},
      {kDefaultBoilerplateHotkey, on_boilerplate_hotkey},
      {kDefaultPttHotkey, on_ptt_shortcut},
  };
  for (const auto& [text, handler] : defaults) {
    auto parsed = parse_shortcut(text);
    std::string err = parsed ? app.register_shortcut(*parsed.shortcut, handler) : parsed.error;
    if (err.empty()) continue;
    std::fprintf(stderr, "[hotkeys] %s is not registered; going on without it: %s\n", text, err.c_str());
    app.emit_retained(kHotkeyRegistrationFailed, text);
    failures.push_back(err);
  }

  if (failures.empty()) return CommandResult::success();
  std::string all;
  for (const auto& f : failures) all += (all.empty() ? "" : "; ") + f;
  return CommandResult::failure(all);
}

}  // namespace vq
