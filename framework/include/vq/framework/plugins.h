#pragma once
// The plug-ins the shell registers, in its order: fetch bridge, store, clipboard, notification,
// global shortcut, process, updater, dialog.
#include <map>
#include <string>
#include <vector>

#include "vq/framework/app.h"

namespace vq::plugins {

Plugin http();
// What the store plug-in hands the page of window `label` at document start, as
// window.__VQ_WINDOW__.store: {"<store>": {"entries": {...}}} for each `whole` store and
// {"<store>": {"present": [...]}} for each `present` store, naming those of its keys that hold a
// value. The values of `present` stores (a session token) never reach the script.
struct StoreHandOver {
  std::string label;
  std::vector<std::string> whole;
  std::map<std::string, std::vector<std::string>> present;
};

Plugin store(std::vector<StoreHandOver> hand_over = {});
Plugin clipboard();
Plugin notification();
Plugin global_shortcut();
Plugin process();
Plugin updater();
Plugin dialog();

}  // namespace vq::plugins
