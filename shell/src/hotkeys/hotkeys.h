#pragma once
// The tray icon, the global hotkeys and template shortcuts: their handlers, the set-up of the
// tray with the three default hotkeys, and the commands that move hotkeys.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/os/image.h"

namespace vq {

// The push-to-talk key that is no shortcut but the Right Ctrl hook (exact, case-sensitive).
inline constexpr std::string_view kRightControl = "RightControl";

inline constexpr const char* kDefaultHotkey = "Ctrl+Shift+R";
inline constexpr const char* kDefaultBoilerplateHotkey = "Ctrl+Shift+B";
inline constexpr const char* kDefaultPttHotkey = "F8";

// Sent (retained) for each key a function could not have, at set-up and from `apply_hotkeys`;
// payload: {setting, key, reason} as in HotkeyFailure.
inline constexpr const char* kHotkeyRegistrationFailed = "hotkey-registration-failed";

// The three functions with a global key, in this order; their setting names are the keys of the
// stored settings ("hotkey", "boilerplateHotkey", "pttHotkey").
enum class HotkeyFunction { Hotkey, Boilerplate, Ptt };
inline constexpr HotkeyFunction kHotkeyFunctions[] = {HotkeyFunction::Hotkey, HotkeyFunction::Boilerplate,
                                                      HotkeyFunction::Ptt};
const char* setting_name(HotkeyFunction f);

// One key text per function, indexed by HotkeyFunction; empty: the function has no key.
using HotkeyKeys = std::array<std::string, 3>;

// The keys the three functions hold now, as the set-up and the hotkey commands left them.
HotkeyKeys current_hotkeys();

// A step of moving the functions to a new set of keys.
struct HotkeyStep {
  enum class Kind {
    Refuse,   // the function cannot have `key` (`reason`); it keeps what it holds
    Release,  // give `key` up first: another function takes it
    Take,     // register `key`; once it is had, give `then_release` up (if any)
  };
  Kind kind = Kind::Take;
  HotkeyFunction function = HotkeyFunction::Hotkey;
  std::string key;
  std::string then_release;
  std::string reason;
  bool operator==(const HotkeyStep&) const = default;
};

// The steps from the keys held now to the wanted ones (an empty wanted key keeps the current
// one). Refusals come first (unparsable keys, Right Ctrl for anything but push-to-talk, two
// functions wanting one key: the one that holds it already wins, else the first in order), then
// the keys that change hands are released, then the new keys are taken. A function's old key
// that no other function wants is given up only after its new one is had, so a key another
// program holds leaves the function on its old key.
std::vector<HotkeyStep> plan_hotkeys(const HotkeyKeys& current, const HotkeyKeys& wanted);

struct HotkeyFailure {
  std::string setting;  // setting_name of the function
  std::string key;      // the shortcut text that could not be had
  std::string reason;   // the shortcut service's (or parser's, or hook's) text
  bool operator==(const HotkeyFailure&) const = default;
};
nlohmann::json to_json(const HotkeyFailure& f);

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
// Why a template may not have this shortcut (empty when it may): the keys the report transfer
// and text editing need, and Shift as the only modifier. The panel refuses the same keys.
std::string template_shortcut_refusal(const Shortcut& shortcut);
// Registers a template's shortcut; a key one of the three functions holds is refused, and every
// refusal is a sentence for the doctor (the shortcut service's own text goes to the log).
CommandResult register_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                         const std::string& template_id);
// Frees a template's shortcut for the template that holds it; for any other caller, and for a key
// one of the three functions holds, nothing changes (and the answer is null all the same).
CommandResult unregister_template_shortcut(AppHandle& app, const std::string& shortcut_key,
                                           const std::string& template_id);
// Moves the three functions to the wanted keys at once (plan_hotkeys), so keys that depend on
// each other (swapped, or one taking another's old key) all arrive. Each key that could not be
// had is told as `hotkey-registration-failed` and answered: {failed: [{setting, key, reason}]}.
CommandResult apply_hotkeys(AppHandle& app, const HotkeyKeys& wanted, const PttHook& hook = rctrl_ptt_hook());

// Set-up.
using ImageLoader = std::function<std::optional<RgbaImage>(const std::filesystem::path&)>;
using ImageDecoder = std::function<std::optional<RgbaImage>(std::span<const uint8_t>)>;
// The tray image files, relative to the program's own file (not the working directory):
// "icons/icon.png" beside it (the build tree, a copied folder), then
// "../share/velquist/icons/icon.png" (installed under a prefix). None without a program file.
std::vector<std::filesystem::path> tray_image_candidates(const std::filesystem::path& executable);
// The product's logo as a PNG built into the program.
std::span<const uint8_t> embedded_tray_png();
// The first candidate that decodes, else the built-in logo, else the configuration's default
// window icon.
RgbaImage choose_tray_image(const std::vector<std::filesystem::path>& candidates, const AppContext& context,
                            const ImageLoader& load, const ImageDecoder& decode = os::decode_image_rgba);
// Tray, then the three default hotkeys. A hotkey that cannot be registered (another program
// holds it) is left out: the rest is set up, the failure told on standard error and as
// `hotkey-registration-failed`, and the answer is the failure.
CommandResult setup_tray_and_hotkeys(AppHandle& app, const ImageLoader& load);
// Start-up puts that set-up off until the main page has painted: it waits here, and the first
// hotkey command (the page applies the stored keys once its settings are loaded) or
// run_deferred_setup, whichever comes first, runs it before anything else. So the defaults are
// registered before the stored keys replace them, and their notices still reach the page.
void defer_setup_tray_and_hotkeys(ImageLoader load);
// Runs the waiting set-up, once; without one it does nothing and answers success. A failure is
// told on standard error (the program goes on) and answered.
CommandResult run_deferred_setup(AppHandle& app);

}  // namespace vq
