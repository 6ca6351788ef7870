#pragma once
// The one table of the windows the shell opens on demand: titles, sizes, window settings, and
// which group each side panel belongs to. Every label and every list of labels comes from here.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vq/config/window_labels.h"
#include "windows/placement.h"

namespace vq {

enum class WhenOpen { ShowAndFocus, FocusOnly, Recreate };
enum class WindowKind { Tool, SidePanel, MiniFloat, Overlay };

// What else closes a side panel besides the main window's close and minimise.
enum ClosedBy : unsigned { kClosedByNothingElse = 0, kClosedByTransfer = 1, kClosedByMiniFloat = 2 };

struct WindowDef {
  std::string_view label;
  WindowKind kind;
  std::string_view title;
  double width, height;
  std::optional<double> min_width, min_height;
  bool resizable;
  bool always_on_top;  // tool windows; side panels follow the main window
  bool transparent;    // no background and no shadow
  WhenOpen when_open;
  placement::Point fallback;     // tool windows without any monitor
  std::string_view build_error;  // prefix of a failed build
  // Side panels: their place in the group the shell closes, raises and pins together (1 first);
  // 0 for other windows.
  int group_order = 0;
  unsigned closed_by = kClosedByNothingElse;
};

namespace window_table_detail {

using namespace labels;
inline constexpr std::string_view kPanelBuild = "パネルウィンドウの作成に失敗しました: ";
using W = WhenOpen;
using K = WindowKind;
inline constexpr unsigned kTransferAndMiniFloat = kClosedByTransfer | kClosedByMiniFloat;

// clang-format off
inline constexpr std::array<WindowDef, 14> kWindows = {{
    {kSettings, K::Tool, "Velquist - 設定", 800, 600, {}, {}, false, true, false, W::ShowAndFocus, {200, 100},
     "設定ウィンドウの作成に失敗しました: "},
    {kTemplateEditor, K::Tool, "Velquist - テンプレートエディタ", 1000, 700, 800, 500, true, false, false, W::FocusOnly,
     {200, 100}, "テンプレートエディタウィンドウの作成に失敗しました: "},
    {kAggregationView, K::Tool, "Velquist - 受診者情報集約ビュー", 1140, 760, 820, 560, true, false, false,
     W::ShowAndFocus, {160, 80}, "集約ビューウィンドウの作成に失敗しました: "},
    {kCandidatePanel, K::SidePanel, "Velquist - 候補文章", 700, 600, {}, {}, false, true, false, W::Recreate, {},
     kPanelBuild, 1, kTransferAndMiniFloat},
    {kBoilerplatePanel, K::SidePanel, "Velquist - 定型文", 700, 760, {}, {}, true, true, false, W::Recreate, {},
     kPanelBuild, 2, kTransferAndMiniFloat},
    {kHintsPanel, K::SidePanel, "Velquist - 過去レポート分析", 380, 480, {}, {}, true, true, false, W::Recreate, {},
     kPanelBuild, 3, kClosedByMiniFloat},
    {kKeyImagePanel, K::SidePanel, "Velquist - キー画像所見生成", 460, 760, {}, {}, true, true, false, W::Recreate, {},
     kPanelBuild, 4, kClosedByMiniFloat},
    {kTemplateGenPanel, K::SidePanel, "Velquist - テンプレート生成", 700, 600, {}, {}, false, true, false, W::Recreate,
     {}, kPanelBuild, 5},
    {kNegativeFindingsPanel, K::SidePanel, "Velquist - 陰性所見追加", 380, 620, {}, {}, true, true, false, W::Recreate,
     {}, kPanelBuild, 6},
    {kTnmRefPanel, K::SidePanel, "Velquist - TNM参考", 400, 620, {}, {}, true, true, false, W::Recreate, {},
     kPanelBuild, 7},
    {kReviewPanel, K::SidePanel, "Velquist - 校正・レビュー", 440, 720, {}, {}, true, true, false, W::ShowAndFocus, {},
     kPanelBuild, 8},
    {kSearchQaPanel, K::SidePanel, "Velquist - AI検索", 540, 780, {}, {}, true, true, false, W::ShowAndFocus, {},
     kPanelBuild, 9},
    {kMiniFloat, K::MiniFloat, "Velquist", 120, 120, 120, 120, false, true, true, W::Recreate, {},
     "ミニウィンドウの作成に失敗しました: "},
    // Sized to the bounding box of all monitors when it opens.
    {kScreenshotOverlay, K::Overlay, "Velquist Screenshot", 1920, 1080, {}, {}, false, true, true, W::Recreate, {},
     "オーバーレイウィンドウの作成に失敗しました: "},
}};
// clang-format on

constexpr std::size_t count_in_group(unsigned closed_by = ~0u) {
  std::size_t n = 0;
  for (const auto& w : kWindows)
    if (w.group_order > 0 && (closed_by == ~0u || (w.closed_by & closed_by))) ++n;
  return n;
}

// The group's labels in group order, those closed by `closed_by` only unless it is ~0u.
template <std::size_t N>
constexpr std::array<std::string_view, N> group_labels(unsigned closed_by = ~0u) {
  std::array<std::string_view, N> out{};
  std::size_t n = 0;
  for (int order = 1; order <= static_cast<int>(kWindows.size()); ++order)
    for (const auto& w : kWindows)
      if (w.group_order == order && (closed_by == ~0u || (w.closed_by & closed_by))) out[n++] = w.label;
  return out;
}

}  // namespace window_table_detail

using window_table_detail::kWindows;

// The side panels that the shell closes, raises or pins as one group, in this order.
inline constexpr auto SIDE_PANEL_LABELS = window_table_detail::group_labels<window_table_detail::count_in_group()>();
// The panels a report transfer closes, and those that give way to the mini float.
inline constexpr auto TRANSFER_CLOSES =
    window_table_detail::group_labels<window_table_detail::count_in_group(kClosedByTransfer)>(kClosedByTransfer);
inline constexpr auto MINI_FLOAT_CLOSES =
    window_table_detail::group_labels<window_table_detail::count_in_group(kClosedByMiniFloat)>(kClosedByMiniFloat);

// nullptr for a label the shell does not open.
const WindowDef* window_def(std::string_view label);

// "label" or "label?d=" + init data, the init data unread and unchanged.
std::string window_route(std::string_view label, const std::optional<std::string>& init_data);

}  // namespace vq
