#pragma once
// The compiled-in application configuration, assembled once at start-up into one read-only record.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/config/permissions.h"
#include "vq/config/semver.h"

namespace vq {

struct EmbeddedAsset {
  std::string_view path;            // rooted at "/"
  std::span<const uint8_t> stored;  // Brotli stream
};

// Sorted by path; looked up by exact path.
struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> entries;
  const EmbeddedAsset* find(std::string_view path) const;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> x, y;  // logical pixels; unset leaves placement to the shell
  bool center = false;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool decorations = true;
  bool always_on_top = false;
  // On: files dropped on the window reach its page only as the window's "drag-drop" shell event
  // (with their paths), never as DOM drag events. Off: drag-and-drop reaches the page as usual.
  bool drag_drop_enabled = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, transparent = false, skip_taskbar = false;
  // Takes the keyboard and the pointer while it is shown (a full-screen overlay that Escape must
  // always reach, whatever the window manager does with the focus).
  bool grab_input = false;
  // Comes up in front of the windows kept on top (a tool window the doctor opened beside the
  // always-on-top main window and its panels): held above them from its build until it first
  // loses the focus, and given the focus at its first map under a window manager, unless a
  // dialog of the program is up then. Later shows and maps are left to the window manager.
  bool come_forward = false;
  // Not honoured on GTK/X11: a window's shadow is the window manager's (or the compositor's)
  // to draw, and GTK offers no switch for it. Kept so the window table states the intent.
  bool shadow = true;
};

struct SecurityConfig {
  std::optional<std::string> csp;  // none: pages are served as stored
  bool freeze_prototype = false;
  bool isolation = false;
  bool asset_protocol = false;
};

struct BuildConfig {
  std::string dev_url;  // parsed at construction
  std::string frontend_dist = "../dist";
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct PageScript {
  std::string_view name;    // "core", then the plug-ins in injection order
  std::string_view source;  // empty for plug-ins without a page script of their own
};

// The texts of the store plug-in's errors; each is followed by the file name or key it is about.
struct StoreTexts {
  std::string bad_name;        // a name no target system can create
  std::string unreadable;      // a file that is no JSON object
  std::string too_deep;        // "{limit}" stands for the nesting limit
  std::string protect_failed;  // sealing a protected value failed
  std::string save_failed;     // followed by ": " and the cause
};

// Every text the framework shows or sends, so that it carries no product wording of its own.
struct UiTexts {
  std::string dialog_title;  // page alerts and confirms, and messages without a title
  std::string ok, cancel, yes, no;
  std::string open_title, open_button;  // the file chooser
  std::string user_agent;               // fetches that send none of their own
  std::string tray_id;                  // the tray icon's name on the desktop bus and in XEmbed
  StoreTexts store;
  std::string web_process_restarted;  // told once after the pages' web process ended and they reloaded
  std::string save_title = "名前を付けて保存", save_button = "保存";  // the save dialog
};

struct AppConfig {
  std::string product_name;
  std::string version_text;
  std::string identifier;
  std::string scheme;  // pages are served from <scheme>://app
  bool global_page_interface = true;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  nlohmann::json plugins;  // plug-in name -> settings object
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  EmbeddedAssetTable assets;
  std::array<uint8_t, 16 * 16 * 4> default_icon{};  // RGBA
  std::vector<PageScript> page_scripts;
  CommandPermissionTable permissions;
  UiTexts ui_texts;
};

// Builds the whole context from constants; called once, on the context thread.
AppContext build_app_context(EmbeddedAssetTable assets);

// Body of the 8 MiB context thread: builds the context into the slot.
void context_thread_main(EmbeddedAssetTable assets, std::optional<AppContext>& slot);

// Page scripts compiled in by the framework's build (core interface and plug-ins).
std::vector<PageScript> framework_page_scripts();

// The front end's files, generated from its build output when the program is built.
EmbeddedAssetTable embedded_front_end();
size_t embedded_plain_bytes();

}  // namespace vq
