/*
 * Assembles the program's read-only settings record from constants, build settings and the tables
 * made elsewhere in the module. context_thread_main() runs build_app_context() and puts the result
 * into the caller's slot; a malformed development address or version throws, is reported on stderr
 * there, and leaves the slot unfilled. The record keeps only a view of the embedded assets, which
 * are later looked up by binary search.
 */
#include "vq/config/app_context.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "vq/config/build_settings.h"
#include "vq/config/window_labels.h"

namespace vq {

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view path) const {
  // Binary search needs the entries in ascending byte order of path; an unsorted table would make
  // present files look missing.
  auto it = std::lower_bound(entries.begin(), entries.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  // lower_bound yields the first path not less than the wanted one, which may be a different file,
  // so equality is checked before it is returned.
  if (it == entries.end() || it->path != path) return nullptr;
  return &*it;
}

namespace {

// Accepts only what the build needs: "http(s)://host[:port][/path]".
bool parse_dev_url(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  auto scheme = url.substr(0, sep);
  if (scheme != "http" && scheme != "https") return false;
  auto rest = url.substr(sep + 3);
  auto host_end = rest.find_first_of(":/");
  auto host = rest.substr(0, host_end);
  if (host.empty()) return false;
  if (host_end != std::string_view::npos && rest[host_end] == ':') {
    // For "localhost:1420" host_end is 9 and no slash follows, so the count wraps to a huge number
    // and substr stops at the end, giving "1420". With "/x" appended the slash is at 14 and the
    // count is 14 - 9 - 1 = 4.
    auto port = rest.substr(host_end + 1, rest.find('/', host_end) - host_end - 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  }
  return true;
}

// A navy tile with a white "V": the last-resort window and tray icon.
std::array<uint8_t, 1024> make_default_icon() {
  std::array<uint8_t, 1024> px{};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* p = &px[(y * 16 + x) * 4];
      bool corner = (x == 0 || x == 15) && (y == 0 || y == 15);
      // The strokes close in by one pixel every three rows: row 3 has left 4 and right 11, row 12
      // has left 7 and right 8, where the two-pixel strokes coincide.
      int left = 3 + y / 3, right = 12 - y / 3;
      bool stroke = y >= 3 && y <= 12 && (x == left || x == left + 1 || x == right || x == right - 1);
      p[0] = stroke ? 255 : 0x0B;
      p[1] = stroke ? 255 : 0x1B;
      p[2] = stroke ? 255 : 0x3A;
      p[3] = corner ? 0 : 255;
    }
  }
  return px;
}

WindowConfig main_window(const std::string& title) {
  WindowConfig w;
  w.label = std::string(labels::kMain);
  w.url = "index.html";
  w.title = title;
  w.width = 430;
  w.height = 700;
  w.min_width = 430;
  w.min_height = 600;
  w.max_width = 500;
  w.max_height = 900;
  w.decorations = false;
  w.always_on_top = true;
  w.drag_drop_enabled = false;  // drops reach the page as ordinary events
  return w;
}

}  // namespace

namespace {
// The test build may be pointed at another manifest address (VQ_TEST_UPDATER_ENDPOINT), so that
// end-to-end files running side by side each have an update server of their own, or none.
std::string updater_endpoint() {
  // When kAutomation is false the environment is not consulted at all; an unset or empty variable
  // falls through to the built-in endpoint.
  if constexpr (build::kAutomation) {
    if (const char* e = std::getenv("VQ_TEST_UPDATER_ENDPOINT"); e && *e) return e;
  }
  return build::kUpdaterEndpoint;
}
}  // namespace

AppContext build_app_context(EmbeddedAssetTable assets) {
  AppContext ctx;
  AppConfig& c = ctx.config;
  c.product_name = "Velquist";
  c.version_text = build::kVersion;
  c.identifier = "jp.ordwell.velquist";
  c.scheme = "velquist";
  c.global_page_interface = true;
  c.windows.push_back(main_window(c.product_name));
  c.build.dev_url = "http://localhost:1420";
  if (!parse_dev_url(c.build.dev_url)) throw std::runtime_error("invalid development address");
  c.build.frontend_dist = "../dist";
  c.build.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
  c.plugins = nlohmann::json::object();
  // The outer braces become a JSON object because each inner pair starts with a string;
  // json::array keeps the single endpoint a list.
  c.plugins["updater"] = {{"endpoints", nlohmann::json::array({updater_endpoint()})},
                          {"pubkey", build::kUpdaterPubkey}};

  // Copies just the span, so the asset entries must outlive the context.
  ctx.assets = assets;

  auto version = SemVer::parse(c.version_text);
  if (!version) throw std::runtime_error("invalid package version " + c.version_text);
  ctx.package = PackageInfo{c.product_name, *version, "Velquist Team",
                            "Velquist Desktop - 放射線レポート作成支援アプリ", "velquist-desktop"};
  ctx.default_icon = make_default_icon();
  ctx.page_scripts = framework_page_scripts();
  ctx.permissions = build_command_permission_table();
  // Filled by position, so the texts must follow the member order of UiTexts; save_title and
  // save_button are left out and keep their defaults.
  ctx.ui_texts = UiTexts{c.product_name, "OK", "キャンセル", "はい", "いいえ", "ファイルを開く", "開く", c.product_name, "velquist",
                         StoreTexts{"無効なストアファイル名です: ", "ストアファイルを読み込めません: ",
                                    "値の入れ子が深すぎます (上限 {limit}): ", "値の保護に失敗しました: ",
                                    "ストアファイルの保存に失敗しました: "},
                         "表示プロセスが停止したため、ウィンドウを再読み込みしました。"};
  return ctx;
}

void context_thread_main(EmbeddedAssetTable assets, std::optional<AppContext>& slot) {
  try {
    // The build finishes before emplace touches the slot, so after a failure a fresh slot is still
    // empty and the caller must test it. An exception leaving a thread's body would end the
    // process.
    slot.emplace(build_app_context(assets));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[context] building the application context failed: %s\n", e.what());
  }
}

}  // namespace vq
