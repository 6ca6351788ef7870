#pragma once
// The tray icon with its context menu, as the shell describes it to the framework.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vq {

class AppHandle;

// 8-bit RGBA pixels, rows top to bottom without padding.
struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const RgbaImage&) const = default;
};

struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Down, Up };

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

struct TrayConfig {
  RgbaImage image;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // in display order
  bool menu_on_left_click = true;
  std::function<void(AppHandle&, const std::string& item_id)> on_menu;
  std::function<void(AppHandle&, const TrayIconEvent&)> on_icon;
};

}  // namespace vq
