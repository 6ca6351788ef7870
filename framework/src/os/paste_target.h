#pragma once
// Where a synthetic paste may go: the window of another program that last took the keyboard,
// and only when the doctor gave it input since (the click that gave it the keyboard counts).
// Having the focus is not enough: a window manager focuses a window on its own when another
// closes, and a report pasted there lands where the doctor never worked. The same rule serves
// every window system; each tells it what input it saw, where that input went, and which window
// took the keyboard.
#include <cstdint>
#include <deque>
#include <vector>

namespace vq::os {

struct SeenInput {
  enum class Kind {
    Key,       // a key that types or acts: it goes to the window holding the keyboard
    Modifier,  // Ctrl, Shift, Alt, … alone (Right Ctrl is push-to-talk): no work in a window
    Click,     // a primary, middle or secondary button: it gives the window the keyboard
    Wheel,     // scrolling, or another button: it does not give the keyboard
  };
  Kind kind = Kind::Key;
  // The window that took it (keys: the one holding the keyboard; clicks: the one under the
  // pointer), 0 when none did (the desktop's background).
  std::uintptr_t window = 0;
  bool ours = false;       // one of this program's windows
  std::uint64_t time = 0;  // the window system's stamp of the input
};

class PasteTargetRecord {
 public:
  void seen(const SeenInput& input);
  // An input (a key or a click, with its stamp) whose window cannot be told: the doctor may have
  // turned to another window with it, so no window stays a target until the next one is placed.
  void unplaced(SeenInput::Kind kind, std::uint64_t time);
  // `window` took the keyboard (a window manager's active window changed), 0 for none: at the
  // doctor's click, or on the manager's own choice.
  void focused(std::uintptr_t window, bool ours);
  // `window` was destroyed: a window made later under the same handle is another one.
  void gone(std::uintptr_t window);
  // A key press with this stamp went to one of the program's global shortcuts, not to the window
  // holding the keyboard. Either of the two may be told first.
  void own_shortcut(std::uint64_t time);
  // The window to paste into, 0 when there is none the doctor worked in.
  std::uintptr_t target() const;

 private:
  enum class What { Input, Unplaced, Focus, Gone };
  struct Event {
    What what = What::Input;
    SeenInput input;  // for a focus or a destruction: its window (and whether it is ours)
  };
  struct State {
    std::uintptr_t candidate = 0;  // the other program's window that last took the keyboard
    bool worked = false;           // and the doctor gave it input since
    bool destroyed = false;        // the candidate is gone (its handle may come back for another)
  };
  void add(const Event& event);
  bool taken_by_shortcut(const SeenInput& input);  // a key told before as a global shortcut's
  static void apply(State& state, const Event& event);
  State base_;              // the state before the oldest event kept
  std::deque<Event> log_;   // the last events, newest last: a shortcut told late takes one back
  std::vector<std::uint64_t> shortcut_times_;  // shortcut presses told before their input
};

}  // namespace vq::os
