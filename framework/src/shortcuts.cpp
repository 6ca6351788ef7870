/*
 * Turns text such as "ctrl+shift+a" into modifier bits and a key code, and keeps the table of
 * registered shortcuts with the callback and press state of each. Registering asks the grabber
 * first and stores an entry once the grab succeeds. Key events go through edge(), which finds the
 * entry under `mu_` and lets its PressTracker drop repeats before the callback runs. The grabber
 * and the callbacks are called with the lock released. Errors come back as text, and an empty text
 * means success.
 */
#include "vq/framework/shortcuts.h"
#include "ascii_case.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace vq {
namespace {

// Returns a view into the caller's text, so it is valid no longer than that text. The casts matter
// because std::isspace is undefined for negative char values, such as UTF-8 bytes where char is
// signed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Expects a lower-case word. The combined names such as "cmdorctrl" give Control, while "cmd"
// alone gives Super.
std::optional<uint32_t> modifier_of(const std::string& word) {
  static const std::map<std::string, uint32_t> words = {
      {"ctrl", kModControl},        {"control", kModControl},       {"commandorcontrol", kModControl},
      {"commandorctrl", kModControl}, {"cmdorctrl", kModControl},    {"cmdorcontrol", kModControl},
      {"shift", kModShift},         {"alt", kModAlt},               {"option", kModAlt},
      {"super", kModSuper},         {"meta", kModSuper},            {"cmd", kModSuper},
      {"command", kModSuper},
  };
  auto it = words.find(word);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

// Key names (lower case) to their `code`.
const std::map<std::string, std::string>& key_names() {
  // Built on the first call and shared afterwards; initialising a function-local static is
  // thread-safe.
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> m;
    for (char c = 'a'; c <= 'z'; ++c) {
      std::string code = std::string("Key") + static_cast<char>(std::toupper(c));
      m[std::string(1, c)] = code;
      m["key" + std::string(1, c)] = code;
    }
    // A bare digit means the main row: "5" and "digit5" give Digit5, while "num5" and "numpad5"
    // give Numpad5.
    for (char c = '0'; c <= '9'; ++c) {
      m[std::string(1, c)] = std::string("Digit") + c;
      m["digit" + std::string(1, c)] = std::string("Digit") + c;
      m["num" + std::string(1, c)] = std::string("Numpad") + c;
      m["numpad" + std::string(1, c)] = std::string("Numpad") + c;
    }
    for (int i = 1; i <= 24; ++i) m["f" + std::to_string(i)] = "F" + std::to_string(i);
    // There is no "+" alias, since the parser splits on that character; the keypad's plus is
    // written "numadd".
    const std::vector<std::pair<std::string, std::vector<std::string>>> named = {
        {"NumpadAdd", {"numadd", "numpadadd"}},
        {"NumpadSubtract", {"numsubtract", "numpadsubtract"}},
        {"NumpadMultiply", {"nummultiply", "numpadmultiply"}},
        {"NumpadDivide", {"numdivide", "numpaddivide"}},
        {"NumpadDecimal", {"numdecimal", "numpaddecimal"}},
        {"NumpadEnter", {"numenter", "numpadenter"}},
        {"Space", {"space"}},
        {"Enter", {"enter", "return"}},
        {"Tab", {"tab"}},
        {"Escape", {"escape", "esc"}},
        {"Backspace", {"backspace"}},
        {"Delete", {"delete", "del"}},
        {"Insert", {"insert"}},
        {"Home", {"home"}},
        {"End", {"end"}},
        {"PageUp", {"pageup"}},
        {"PageDown", {"pagedown"}},
        {"ArrowUp", {"up", "arrowup"}},
        {"ArrowDown", {"down", "arrowdown"}},
        {"ArrowLeft", {"left", "arrowleft"}},
        {"ArrowRight", {"right", "arrowright"}},
        {"PrintScreen", {"printscreen"}},
        {"ScrollLock", {"scrolllock"}},
        {"Pause", {"pause"}},
        {"Minus", {"minus", "-"}},
        {"Equal", {"equal", "="}},
        {"Comma", {"comma", ","}},
        {"Period", {"period", "."}},
        {"Slash", {"slash", "/"}},
        {"Backslash", {"backslash", "\\"}},
        {"Semicolon", {"semicolon", ";"}},
        {"Quote", {"quote", "'"}},
        {"Backquote", {"backquote", "`"}},
        {"BracketLeft", {"bracketleft", "["}},
        {"BracketRight", {"bracketright", "]"}},
    };
    for (const auto& [code, aliases] : named)
      for (const auto& a : aliases) m[a] = code;
    return m;
  }();
  return names;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

}  // namespace

// Modifiers come out in a fixed order whatever order they were typed in: "shift+ctrl+a" becomes
// "Ctrl+Shift+A".
std::string Shortcut::text() const {
  std::string out;
  auto add = [&out](std::string_view part) {
    if (!out.empty()) out += '+';
    out += part;
  };
  if (mods & kModControl) add("Ctrl");
  if (mods & kModAlt) add("Alt");
  if (mods & kModShift) add("Shift");
  if (mods & kModSuper) add("Super");
  // Letters and main-row digits lose their prefix, KeyA to A and Digit5 to 5. The length test
  // leaves other codes whole, for example Numpad5.
  if (code.size() == 4 && code.rfind("Key", 0) == 0)
    add(code.substr(3));
  else if (code.size() == 6 && code.rfind("Digit", 0) == 0)
    add(code.substr(5));
  else
    add(code);
  return out;
}

ParsedShortcut parse_shortcut(std::string_view text) {
  if (trim(text).empty()) return {std::nullopt, "キーが指定されていません"};
  Shortcut s;
  bool have_key = false;
  size_t start = 0;
  // `<=` gives a trailing plus one more round: for "Ctrl+" start is 5, equal to the size, and the
  // empty part found there is refused.
  while (start <= text.size()) {
    size_t plus = text.find('+', start);
    std::string_view part = trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (part.empty()) return {std::nullopt, quoted(text) + " に空の部分があります"};
    std::string word = ascii_lower(part);
    if (auto mod = modifier_of(word)) {
      // Naming a modifier twice is harmless, as the bit is simply set again.
      s.mods |= *mod;
    } else {
      auto it = key_names().find(word);
      if (it == key_names().end()) return {std::nullopt, quoted(part) + " はキーの名前ではありません"};
      // Tested after the name lookup, so "a+foo" is reported as an unknown key and "a+b" as two
      // keys.
      if (have_key) return {std::nullopt, quoted(text) + " にキーが二つ以上あります"};
      s.code = it->second;
      have_key = true;
    }
    // Needed before the step below: npos + 1 wraps to 0 and would start the text over.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Reached by modifiers alone, such as "ctrl+shift".
  if (!have_key) return {std::nullopt, quoted(text) + " に修飾キー以外のキーがありません"};
  return {s, {}};
}

// Gives an edge only when the key was up, so the repeated presses of a held key yield nothing.
std::optional<ShortcutState> PressTracker::press() {
  if (down_) return std::nullopt;
  down_ = true;
  return ShortcutState::Pressed;
}

// The counterpart of press(): a release with no press before it yields nothing.
std::optional<ShortcutState> PressTracker::release() {
  if (!down_) return std::nullopt;
  down_ = false;
  return ShortcutState::Released;
}

GlobalShortcuts::GlobalShortcuts(std::shared_ptr<ShortcutGrabber> grabber) : grabber_(std::move(grabber)) {}

std::string GlobalShortcuts::register_shortcut(const Shortcut& shortcut, ShortcutCallback callback) {
  {
    std::lock_guard lk(mu_);
    if (entries_.count(shortcut)) return "hotkey already registered: " + shortcut.text();
  }
  // A failed grab returns its text unchanged and leaves no entry behind.
  if (auto err = grabber_->grab(shortcut); !err.empty()) return err;
  std::lock_guard lk(mu_);
  // The new entry starts with a fresh tracker, so the key counts as up.
  entries_[shortcut] = Entry{std::move(callback), {}};
  return {};
}

std::string GlobalShortcuts::unregister_shortcut(const Shortcut& shortcut) {
  std::optional<std::pair<ShortcutCallback, ShortcutState>> held;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(shortcut);
    if (it == entries_.end()) return "hotkey not registered: " + shortcut.text();
    // A shortcut removed while held still owes its callback a Released. The callback is copied out
    // here because erase() destroys the entry.
    if (auto e = it->second.tracker.release()) held.emplace(it->second.callback, *e);
    entries_.erase(it);
  }
  grabber_->ungrab(shortcut);
  // Runs after the lock is released and the key ungrabbed. The key's real release later finds no
  // entry in edge(), so Released is not delivered twice.
  if (held && held->first) held->first(shortcut, held->second);
  return {};
}

bool GlobalShortcuts::is_registered(const Shortcut& shortcut) const {
  std::lock_guard lk(mu_);
  return entries_.count(shortcut) > 0;
}

// Gives the callback and the new state, or nothing for an unknown shortcut or a repeat. The
// callback is returned as a copy, so a handler that unregisters its own shortcut does not destroy
// the function being run.
std::optional<std::pair<ShortcutCallback, ShortcutState>> GlobalShortcuts::edge(const Shortcut& s, bool pressed) {
  std::lock_guard lk(mu_);
  auto it = entries_.find(s);
  if (it == entries_.end()) return std::nullopt;
  auto e = pressed ? it->second.tracker.press() : it->second.tracker.release();
  if (!e) return std::nullopt;
  return std::make_pair(it->second.callback, *e);
}

// Handlers run without the lock: they may register or unregister shortcuts themselves.
void GlobalShortcuts::key_pressed(const Shortcut& shortcut) {
  if (auto e = edge(shortcut, true); e && e->first) e->first(shortcut, e->second);
}

void GlobalShortcuts::key_released(const Shortcut& shortcut) {
  if (auto e = edge(shortcut, false); e && e->first) e->first(shortcut, e->second);
}

}  // namespace vq
