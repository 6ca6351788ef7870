#pragma once
// The tray icon: an application indicator (StatusNotifierItem) where the desktop has a host
// for one, else an XEmbed icon for a system tray such as trayer. Main thread only.
#include <filesystem>
#include <memory>
#include <string>

#include "vq/framework/tray.h"

namespace vq::os {

class Tray {
 public:
  // `icon_dir` receives the image as a file, which the indicator protocol needs.
  static std::unique_ptr<Tray> create(AppHandle& app, TrayConfig config, const std::filesystem::path& icon_dir,
                                      std::string& error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  struct State;

 private:
  explicit Tray(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vq::os
