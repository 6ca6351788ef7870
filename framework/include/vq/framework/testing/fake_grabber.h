#pragma once
// For tests of shortcut users: a window system that records grabs and refuses the keys another
// program "holds".
#include <set>
#include <string>
#include <vector>

#include "vq/framework/shortcuts.h"

namespace vq::testing {

class FakeGrabber : public ShortcutGrabber {
 public:
  std::string grab(const Shortcut& s) override {
    log.push_back("grab " + s.text());
    if (held_elsewhere.count(s.text())) return "hotkey already in use by another program: " + s.text();
    grabbed.insert(s.text());
    return {};
  }
  void ungrab(const Shortcut& s) override {
    log.push_back("ungrab " + s.text());
    grabbed.erase(s.text());
  }

  std::set<std::string> held_elsewhere;  // texts such as "Ctrl+Shift+B"
  std::set<std::string> grabbed;
  std::vector<std::string> log;
};

}  // namespace vq::testing
