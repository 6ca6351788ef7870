#pragma once
// A failure the program cannot go on from: one diagnostic line, then immediate termination
// without unwinding or clean-up, on whatever thread it happens.
#include <string_view>

namespace vq {

[[noreturn]] void fatal_stop(std::string_view place, std::string_view text, std::string_view cause);

}  // namespace vq
