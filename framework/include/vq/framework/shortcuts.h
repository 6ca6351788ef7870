#pragma once
// Global shortcuts, the pure half: the shortcut text parser, the press/release edges of a
// held key and the process-wide registry. The window system's grabs sit behind
// ShortcutGrabber (on X11: framework/src/os/x11_hotkeys.h), so all of this runs without a display.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

class AppHandle;

enum Modifier : uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// A set of modifiers and one physical key, named by its W3C UI Events `code` ("KeyR", "F8").
struct Shortcut {
  uint32_t mods = 0;
  std::string code;
  bool operator==(const Shortcut&) const = default;
  auto operator<=>(const Shortcut&) const = default;
  // Modifiers in the order Ctrl, Alt, Shift, Super, then the key: "Ctrl+Shift+R", "F8".
  std::string text() const;
};

struct ParsedShortcut {
  std::optional<Shortcut> shortcut;
  std::string error;  // the parser's message when it does not parse
  explicit operator bool() const { return shortcut.has_value(); }
};

// Modifier words and exactly one key joined by "+", in any letter case, blanks around the
// parts ignored.
ParsedShortcut parse_shortcut(std::string_view text);

enum class ShortcutState { Pressed, Released };

// One pressed edge per press: auto-repeated presses and releases without a press give nothing.
class PressTracker {
 public:
  std::optional<ShortcutState> press();
  std::optional<ShortcutState> release();
  bool down() const { return down_; }

 private:
  bool down_ = false;
};

// The window system's side: takes and gives up the system-wide grab of a shortcut.
class ShortcutGrabber {
 public:
  virtual ~ShortcutGrabber() = default;
  // Empty on success, else the reason (another program holding the key included).
  virtual std::string grab(const Shortcut& shortcut) = 0;
  virtual void ungrab(const Shortcut& shortcut) = 0;
};

using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;
using ShortcutCallback = std::function<void(const Shortcut&, ShortcutState)>;

// Each registered shortcut is owned by this process until it is unregistered. The grabber
// reports raw key presses and releases (repeats included); handlers get the edges only.
class GlobalShortcuts {
 public:
  explicit GlobalShortcuts(std::shared_ptr<ShortcutGrabber> grabber);

  // Empty on success, else "hotkey already registered: …" or the grabber's reason.
  std::string register_shortcut(const Shortcut& shortcut, ShortcutCallback callback);
  // Empty on success, else "hotkey not registered: …". A shortcut released while its key is
  // still held gets its released edge first, so a push-to-talk never stays on.
  std::string unregister_shortcut(const Shortcut& shortcut);
  bool is_registered(const Shortcut& shortcut) const;

  // From the window system, on the thread that runs the handlers.
  void key_pressed(const Shortcut& shortcut);
  void key_released(const Shortcut& shortcut);

 private:
  struct Entry {
    ShortcutCallback callback;
    PressTracker tracker;
  };
  std::optional<std::pair<ShortcutCallback, ShortcutState>> edge(const Shortcut& s, bool pressed);

  std::shared_ptr<ShortcutGrabber> grabber_;
  mutable std::mutex mu_;  // held only while entries are looked up, inserted or removed
  std::map<Shortcut, Entry> entries_;
};

}  // namespace vq
