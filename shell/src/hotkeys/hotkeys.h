#pragma once
// The tray icon, the global hotkeys and template shortcuts: their handlers, the set-up of the
// tray with the three default hotkeys, and the five commands that move hotkeys.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/src/app_handle.h"

namespace vq {

// The push-to-talk key that is no shortcut but the Right Ctrl hook (exact, case-sensitive).
inline constexpr std::string_view kRightControl = "RightControl";

inline constexpr const char* kDefaultHotkey = "Ctrl+Shift+R";
inline constexpr const char* kDefaultBoilerplateHotkey = "Ctrl+Shift+B";
inline constexpr const char* kDefaultPttHotkey = "F8";

// Sent for each default hotkey the set-up could not register; payload: its text.
inline constexpr const char* kHotkeyRegistrationFailed = "hotkey-registration-failed";

// The Right Ctrl hook as the push-to-talk command drives it; tests put a fake in.
struct PttHook {
  std::function<std::string(AppHandle&)> start;  // empty on success
  std::function<void()> stop;
};
const PttHook& rctrl_ptt_hook();

// Shortcut handlers.
void toggle_main_window(AppHandle& app, const Shortcut&, ShortcutState state);
void toggle_main_window_keep_panels(AppHandle& app, const Shortcut&, ShortcutState state);
void on_boilerplate_hotkey(AppHandle& app, const Shortcut&, ShortcutState state);
void on_ptt_shortcut(AppHandle& app, const Shortcut&, ShortcutState state);
ShortcutHandler on_template_shortcut(std::string template_id);

// Tray handlers.
void on_tray_menu_event(AppHandle& app, const std::string& item_id);
void on_tray_icon_event(AppHandle& app, const TrayIconEvent& event);

// Commands.
CommandResult update_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key);
CommandResult update_boilerplate_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key);
CommandResult update_ptt_hotkey(AppHandle& app, const std::string& old_key, const std::string& new_key,
                                const PttHook& hook = rctrl_ptt_hook());
CommandResult register_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                         const std::string& template_id);
CommandResult unregister_template_shortcut(AppHandle& app, const std::string& shortcut_key);

// Set-up.
using ImageLoader = std::function<std::optional<RgbaImage>(const std::filesystem::path&)>;
// "icons/icon.png" in the working directory, then "shell/icons/icon.png" (a development tree).
std::vector<std::filesystem::path> tray_image_candidates();
// The first candidate that decodes, else the configuration's default window icon.
RgbaImage choose_tray_image(const std::vector<std::filesystem::path>& candidates, const AppContext& context,
                            const ImageLoader& load);
// Tray, then the three default hotkeys. A hotkey that cannot be registered (another program
// holds it) is left out: the rest is set up, the failure told on standard error and as
// `hotkey-registration-failed`, and the answer is the failure.
CommandResult setup_tray_and_hotkeys(AppHandle& app, const ImageLoader& load);

}  // namespace vq
