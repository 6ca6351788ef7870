/*
 * Replays scripted window events into a PasteTargetRecord and checks which window it then names as
 * the place to paste. Scripts are lists of Step variants; target_after feeds one in order to a
 * fresh record and returns the final target, 0 meaning none. Order matters: a foreign window that
 * takes the keyboard after a click elsewhere clears the target until it gets input itself. A
 * second test drives a single record directly through a thousand alternating windows.
 */
#include "os/paste_target.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace vq::os {
namespace {

using Kind = SeenInput::Kind;

// The handles only need to differ from each other and from 0, which stands for no window in the
// steps and for no target in the results.
constexpr std::uintptr_t kReport = 0xA, kViewer = 0xB, kPopup = 0xC, kMain = 0x1;

// One step of what the window system told: an input, a window taking the keyboard, or a press
// that a global shortcut took.
struct Focus {
  // 0 here is the keyboard going to no window. Neither that nor a focus with `ours` set displaces
  // the target.
  std::uintptr_t window;
  bool ours = false;
};
struct Shortcut {
  // Matched by number with the time of a key input, whether that input comes before or after, so a
  // script gives both the same time to make them one press.
  std::uint64_t time;
};
struct Gone {
  // The end of a window leaves it as target, but a later Focus under the same handle clears it,
  // because the handle may then belong to a new window.
  std::uintptr_t window;
};
// An input whose window could not be told (a window shown or hidden as it was read).
struct Unplaced {
  // A Key can be taken back by a Shortcut of the same time, and the older target then stands:
  // click(kReport, 1), Unplaced Key 2, Shortcut 2 gives kReport. With no such Shortcut the target
  // is dropped.
  Kind kind;
  std::uint64_t time;
};
using Step = std::variant<SeenInput, Focus, Shortcut, Gone, Unplaced>;

// The third field says whether the window is the program's own; steps for kMain spell out
// SeenInput with true instead of using these helpers.
SeenInput key(std::uintptr_t w, std::uint64_t t) { return {Kind::Key, w, false, t}; }
SeenInput click(std::uintptr_t w, std::uint64_t t) { return {Kind::Click, w, false, t}; }

// Each call starts from an empty record, so no case sees another's steps. The last branch uses
// std::get, which throws for anything but a Shortcut, so a new alternative in Step needs a branch
// of its own before it.
std::uintptr_t target_after(const std::vector<Step>& steps) {
  PasteTargetRecord record;
  for (const auto& step : steps) {
    if (auto* input = std::get_if<SeenInput>(&step))
      record.seen(*input);
    else if (auto* focus = std::get_if<Focus>(&step))
      record.focused(focus->window, focus->ours);
    else if (auto* gone = std::get_if<Gone>(&step))
      record.gone(gone->window);
    else if (auto* unplaced = std::get_if<Unplaced>(&step))
      record.unplaced(unplaced->kind, unplaced->time);
    else
      record.own_shortcut(std::get<Shortcut>(step).time);
  }
  return record.target();
}

TEST(PasteTarget, OnlyAWindowTheDoctorGaveInputToAfterItTookTheKeyboardIsATarget) {
  struct Case {
    std::string what;
    std::vector<Step> steps;
    std::uintptr_t target;
  } cases[] = {
      {"nothing seen yet", {}, 0},
      {"a window focused when the program started, never touched", {Focus{kReport}}, 0},
      {"a click into the report window, which the window manager then focuses",
       {Focus{kViewer}, click(kReport, 1), Focus{kReport}}, kReport},
      {"typing in it", {Focus{kReport}, key(kReport, 1)}, kReport},
      {"no window manager: a click or typing with the keys following the pointer", {click(kReport, 1)}, kReport},
      {"then the program's own window: its transfer button, the keyboard with it",
       {Focus{kReport}, click(kReport, 1), SeenInput{Kind::Click, kMain, true, 2}, Focus{kMain, true},
        SeenInput{Kind::Key, kMain, true, 3}},
       kReport},
      {"the viewer clicked and closed by its ×: the report window focused on the manager's own is no target",
       {Focus{kReport}, key(kReport, 1), click(kViewer, 2), Focus{kViewer}, click(kViewer, 3), Focus{kReport}}, 0},
      {"until the doctor clicks into it",
       {click(kViewer, 2), Focus{kViewer}, Focus{kReport}, click(kReport, 4)}, kReport},
      {"the viewer closed and the program's window focused instead: the viewer, gone by then",
       {click(kViewer, 2), Focus{kViewer}, Focus{kMain, true}}, kViewer},
      {"the window worked in closed: still the target, which the paste then finds gone",
       {click(kReport, 1), Focus{kReport}, Gone{kReport}}, kReport},
      {"a new window under the closed one's handle, focused on its own, is another window",
       {click(kReport, 1), Focus{kReport}, Gone{kReport}, Focus{kReport}}, 0},
      {"another window's end changes nothing", {click(kReport, 1), Gone{kViewer}, Focus{kReport}}, kReport},
      {"a window coming up on its own takes the keyboard from where the doctor worked",
       {click(kReport, 1), Focus{kReport}, Focus{kPopup}}, 0},
      {"the keyboard going nowhere changes nothing", {click(kReport, 1), Focus{kReport}, Focus{0}}, kReport},
      {"Right Ctrl and the other modifiers alone are no work in a window",
       {click(kReport, 1), Focus{kViewer}, SeenInput{Kind::Modifier, kViewer, false, 2}}, 0},
      {"nor is scrolling", {Focus{kViewer}, SeenInput{Kind::Wheel, kViewer, false, 2}}, 0},
      {"a click on the desktop's background", {click(kReport, 1), click(0, 2)}, kReport},
      {"a shortcut press told after its input went to the program, not the window with the keyboard",
       {click(kReport, 1), Focus{kReport}, Focus{kViewer}, key(kViewer, 2), Shortcut{2}}, 0},
      {"and told before it", {Focus{kViewer}, Shortcut{2}, key(kViewer, 2)}, 0},
      {"a shortcut's stamp takes back no click of the same moment", {click(kViewer, 2), Shortcut{2}}, kViewer},
      {"a stamp told for a shortcut matches one key press only",
       {Shortcut{2}, key(kViewer, 2), key(kReport, 2)}, kReport},
      {"a click that cannot be placed leaves no older target standing: it may have gone elsewhere",
       {click(kReport, 1), Unplaced{Kind::Click, 2}}, 0},
      {"nor does a key", {Focus{kReport}, key(kReport, 1), Unplaced{Kind::Key, 2}}, 0},
      {"the next input placed makes a target again", {click(kReport, 1), Unplaced{Kind::Click, 2}, click(kViewer, 3)},
       kViewer},
      {"a key that cannot be placed but went to a shortcut changes nothing",
       {click(kReport, 1), Unplaced{Kind::Key, 2}, Shortcut{2}}, kReport},
      {"told before it too", {click(kReport, 1), Shortcut{2}, Unplaced{Kind::Key, 2}}, kReport},
  };
  // EXPECT rather than ASSERT, so one wrong case does not hide the ones after it.
  for (const auto& c : cases) EXPECT_EQ(target_after(c.steps), c.target) << c.what;
}

TEST(PasteTarget, ALongDayKeepsTheNewestWindow) {
  PasteTargetRecord record;
  for (std::uint64_t t = 1; t <= 1000; ++t) {
    // Odd times go to kViewer and even ones to kReport, so the press at 1000 leaves kReport as the
    // newest.
    const std::uintptr_t w = t % 2 ? kViewer : kReport;
    record.focused(w, false);
    record.seen(key(w, t));
  }
  EXPECT_EQ(record.target(), kReport);
  // The stamp takes back the key press at 1000. kViewer's press at 999 does not come back as the
  // target, since the keyboard has moved on from that window.
  record.own_shortcut(1000);  // the last press went to a shortcut after all: the report window
  EXPECT_EQ(record.target(), 0u);  // took the keyboard and had no input of its own
  record.seen(click(kReport, 1001));
  EXPECT_EQ(record.target(), kReport);
}

}  // namespace
}  // namespace vq::os
