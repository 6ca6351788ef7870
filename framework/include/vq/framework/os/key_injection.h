#pragma once
// Synthetic keyboard input: the paste keys, to the window that had the focus before ours.
#include <string>
#include <string_view>

namespace vq::os {

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Left Ctrl down, V down, V up, left Ctrl up, to the window that had the focus before ours.
  // Empty on success, else why not every event was delivered; Ctrl is never left held.
  virtual std::string send_ctrl_v() = 0;
};

// How send_ctrl_v's reason starts when the window the doctor worked in is one that synthetic
// keys cannot bring the report into (a terminal, where Ctrl+V is a control character; a program
// the system keeps our keys from): nothing is sent, the report must be pasted by hand.
inline constexpr std::string_view kPasteByHandOnly = "the window to paste into takes no synthetic paste: ";

inline bool paste_by_hand_only(std::string_view reason) { return reason.substr(0, kPasteByHandOnly.size()) == kPasteByHandOnly; }

}  // namespace vq::os
