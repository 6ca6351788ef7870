#pragma once
// Reading a command's arguments by key, with the texts the page sees when one cannot be read.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vq/framework/command.h"

namespace vq {

// A window's position in pixels. The window systems keep positions in 16 bits (X11 on the
// wire, the virtual screen on Windows), so anything outside is refused rather than cast.
struct WindowCoordinate {
  double value = 0;
  static constexpr double kMin = -32768, kMax = 32767;
};

template <class T>
struct Arg {
  std::optional<T> value;  // set when read
  std::string error;       // set when not
  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
};

// A value for an optional argument: outer failure = unreadable, inner nullopt = left out.
template <class T>
using OptArg = Arg<std::optional<T>>;

std::string arg_error_text(std::string_view command, std::string_view key, std::string_view detail);

// Supported T: std::string, bool, double, int32_t, uint32_t, uint16_t, WindowCoordinate,
// nlohmann::json (any record).
template <class T>
Arg<T> read_arg(const CommandCall& call, std::string_view key);
template <class T>
OptArg<T> read_optional_arg(const CommandCall& call, std::string_view key);

// How argument errors name a JSON value ("integer `5`", "string \"x\"", "map", ...).
std::string describe_json(const nlohmann::json& v);

// The JSON reader's description of why a value is not of the wanted type; empty when it is.
// Supported T: the read_arg types and uint8_t.
template <class T>
std::string convert_json(const nlohmann::json& v, T& out);

}  // namespace vq
