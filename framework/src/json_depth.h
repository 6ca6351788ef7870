#pragma once
// The nesting limit of bridge messages and store values, measured before anything parses them.
#include <cstddef>
#include <string_view>

namespace vq {

// How deeply arrays and objects nest in a JSON text, read from the text itself (strings and their
// escapes skipped) so nothing recursive runs on it first. Counting stops past `limit`: the
// answer is then limit + 1. Malformed text is measured as far as its brackets go.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

// The deepest bridge message (envelope included) and store value taken; the front end's records
// are a few levels deep.
inline constexpr std::size_t kMaxJsonDepth = 256;

}  // namespace vq
