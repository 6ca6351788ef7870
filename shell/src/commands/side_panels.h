#pragma once
// The side panels that the shell closes, raises or pins as one group, in this order.
#include <array>
#include <string_view>

namespace vq {

inline constexpr std::array<std::string_view, 9> SIDE_PANEL_LABELS = {
    "candidate-panel", "boilerplate-panel",       "hints-panel",   "key-image-panel", "template-gen-panel",
    "negative-findings-panel", "tnm-ref-panel", "review-panel", "search-qa-panel",
};

}  // namespace vq
