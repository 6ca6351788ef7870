/*
 * Supplies the label strings from which both the main window's configuration and the command
 * grants are built. Grants are matched by exact comparison, so a label must be identical in the
 * window table and in the grant list. A label added here gains no permission until
 * granted_window_labels() lists it too.
 */
#pragma once
// The fixed labels of the program's windows: the one place they are spelled in native code.
#include <string_view>

namespace vq::labels {

// The views point at string literals, so they stay valid for the whole run.
inline constexpr std::string_view kMain = "main";
inline constexpr std::string_view kCandidatePanel = "candidate-panel";
inline constexpr std::string_view kBoilerplatePanel = "boilerplate-panel";
inline constexpr std::string_view kHintsPanel = "hints-panel";
inline constexpr std::string_view kKeyImagePanel = "key-image-panel";
inline constexpr std::string_view kTemplateGenPanel = "template-gen-panel";
inline constexpr std::string_view kNegativeFindingsPanel = "negative-findings-panel";
inline constexpr std::string_view kTnmRefPanel = "tnm-ref-panel";
inline constexpr std::string_view kReviewPanel = "review-panel";
inline constexpr std::string_view kSearchQaPanel = "search-qa-panel";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kTemplateEditor = "template-editor";
inline constexpr std::string_view kAggregationView = "aggregation-view";
inline constexpr std::string_view kScreenshotOverlay = "screenshot-overlay";
inline constexpr std::string_view kMiniFloat = "mini-float";

}  // namespace vq::labels
