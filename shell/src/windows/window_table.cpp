#include "shell/src/windows/window_table.h"

#include <array>

namespace vq {
namespace {

constexpr std::string_view kPanelBuild = "パネルウィンドウの作成に失敗しました: ";
using W = WhenOpen;
using K = WindowKind;

const std::array<WindowDef, 13> kWindows = {{
    {"settings", K::Tool, "設定", 800, 600, {}, {}, false, true, W::ShowAndFocus, {200, 100},
     "設定ウィンドウの作成に失敗しました: "},
    {"template-editor", K::Tool, "テンプレートエディタ", 1000, 700, 800, 500, true, false, W::FocusOnly, {200, 100},
     "テンプレートエディタウィンドウの作成に失敗しました: "},
    {"aggregation-view", K::Tool, "受診者情報集約ビュー", 1140, 760, 820, 560, true, false, W::ShowAndFocus, {160, 80},
     "集約ビューウィンドウの作成に失敗しました: "},
    {"review-panel", K::SidePanel, "校正・レビュー", 440, 720, {}, {}, true, true, W::ShowAndFocus, {}, kPanelBuild},
    {"search-qa-panel", K::SidePanel, "AI検索", 540, 780, {}, {}, true, true, W::ShowAndFocus, {}, kPanelBuild},
    {"tnm-ref-panel", K::SidePanel, "TNM参考", 400, 620, {}, {}, true, true, W::Recreate, {}, kPanelBuild},
    {"key-image-panel", K::SidePanel, "キー画像所見生成", 460, 760, {}, {}, true, true, W::Recreate, {}, kPanelBuild},
    {"hints-panel", K::SidePanel, "過去レポート分析", 380, 480, {}, {}, true, true, W::Recreate, {}, kPanelBuild},
    {"boilerplate-panel", K::SidePanel, "定型文", 700, 760, {}, {}, true, true, W::Recreate, {}, kPanelBuild},
    {"negative-findings-panel", K::SidePanel, "陰性所見追加", 380, 620, {}, {}, true, true, W::Recreate, {}, kPanelBuild},
    {"template-gen-panel", K::SidePanel, "テンプレート生成", 700, 600, {}, {}, false, true, W::Recreate, {}, kPanelBuild},
    {"candidate-panel", K::SidePanel, "候補文章", 700, 600, {}, {}, false, true, W::Recreate, {}, kPanelBuild},
    {"mini-float", K::MiniFloat, "", 120, 120, 120, 120, false, true, W::Recreate, {}, "ミニウィンドウの作成に失敗しました: "},
}};

}  // namespace

const WindowDef* window_def(std::string_view label) {
  for (const auto& s : kWindows)
    if (s.label == label) return &s;
  return nullptr;
}

std::string window_title(const WindowDef& def) {
  if (def.title_text.empty()) return "Velquist";
  return "Velquist - " + std::string(def.title_text);
}

std::string window_route(std::string_view label, const std::optional<std::string>& init_data) {
  std::string route(label);
  if (init_data) route += "?d=" + *init_data;
  return route;
}

}  // namespace vq
