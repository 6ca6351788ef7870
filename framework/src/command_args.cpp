/*
 * Reads typed arguments out of a bridge call and words the error when one does not fit. A reader
 * refuses a bytes payload, looks the key up in the call's JSON object and hands the value to the
 * converter for its type. A converter returns an empty string on success or the reason for
 * refusal, which the reader wraps with the key and command name. The bracket depth of a text is
 * measured here too, without parsing it.
 */
#include "vq/framework/command_args.h"

#include "json_depth.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace vq {

// Scalars are shown with their value, arrays and objects by kind only, so an error text never
// repeats a whole structure.
std::string describe_json(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null: return "null";
    case T::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case T::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case T::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case T::number_float: {
      std::ostringstream s;
      s << v.get<double>();
      return "floating point `" + s.str() + "`";
    }
    case T::string: return "string " + v.dump();
    case T::array: return "sequence";
    case T::object: return "map";
    default: return "value";
  }
}

namespace {

std::string describe(const nlohmann::json& v) { return describe_json(v); }

std::string mismatch(const nlohmann::json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

// Writes out only once the number is known to fit. For u8, 255 and 1e2 pass, 256 is an invalid
// value and 1.5 an invalid type.
template <class Int>
std::string convert_int(const nlohmann::json& v, Int& out, std::string_view name) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    // Integral floats are accepted (1e3); anything with a fraction is not an integer.
    if (!std::isfinite(d) || std::trunc(d) != d) return mismatch(v, name);
    // Casting a double outside the target's range is undefined, so the check comes first. The
    // integer types used here have at most 32 bits, and their limits are exact as doubles.
    if (d < static_cast<double>(std::numeric_limits<Int>::min()) ||
        d > static_cast<double>(std::numeric_limits<Int>::max()))
      return "invalid value: " + describe(v) + ", expected " + std::string(name);
    out = static_cast<Int>(d);
    return {};
  }
  // Must come before the signed test: the library's is_number_integer is also true for unsigned
  // numbers, and a large one read as int64_t would turn negative.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<Int>::max()))
      return "invalid value: " + describe(v) + ", expected " + std::string(name);
    out = static_cast<Int>(u);
    return {};
  }
  // Parsed text gets here only with a minus sign, but JSON built in code can hold a positive
  // signed number, hence the upper check too. The i > 0 test keeps a negative from being cast to a
  // huge unsigned value.
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<Int>::min()) ||
        (i > 0 && static_cast<uint64_t>(i) > static_cast<uint64_t>(std::numeric_limits<Int>::max())))
      return "invalid value: " + describe(v) + ", expected " + std::string(name);
    out = static_cast<Int>(i);
    return {};
  }
  return mismatch(v, name);
}

}  // namespace

template <>
std::string convert_json<std::string>(const nlohmann::json& v, std::string& out) {
  if (!v.is_string()) return mismatch(v, "a string");
  out = v.get<std::string>();
  return {};
}
template <>
std::string convert_json<bool>(const nlohmann::json& v, bool& out) {
  if (!v.is_boolean()) return mismatch(v, "a boolean");
  out = v.get<bool>();
  return {};
}
template <>
std::string convert_json<double>(const nlohmann::json& v, double& out) {
  if (!v.is_number()) return mismatch(v, "f64");
  out = v.get<double>();
  return {};
}
template <>
std::string convert_json<int32_t>(const nlohmann::json& v, int32_t& out) {
  return convert_int(v, out, "i32");
}
template <>
std::string convert_json<uint32_t>(const nlohmann::json& v, uint32_t& out) {
  return convert_int(v, out, "u32");
}
template <>
std::string convert_json<uint8_t>(const nlohmann::json& v, uint8_t& out) {
  return convert_int(v, out, "u8");
}
template <>
std::string convert_json<uint16_t>(const nlohmann::json& v, uint16_t& out) {
  return convert_int(v, out, "u16");
}
template <>
std::string convert_json<WindowCoordinate>(const nlohmann::json& v, WindowCoordinate& out) {
  if (!v.is_number()) return mismatch(v, "f64");
  double d = v.get<double>();
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!(d >= WindowCoordinate::kMin && d <= WindowCoordinate::kMax))
    return "invalid value: " + describe(v) + ", expected a window position from -32768 to 32767";
  out.value = d;
  return {};
}
template <>
std::string convert_json<nlohmann::json>(const nlohmann::json& v, nlohmann::json& out) {
  out = v;
  return {};
}

std::string arg_error_text(std::string_view command, std::string_view key, std::string_view detail) {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command;
  s += "`: ";
  s += detail;
  return s;
}

namespace {
template <class T>
Arg<T> fail(const CommandCall& call, std::string_view key, std::string detail) {
  Arg<T> a;
  a.error = arg_error_text(call.name, key, detail);
  return a;
}

std::string bytes_detail(const CommandCall& call, std::string_view key) {
  return "command " + call.name + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

// Null means the key is absent or the arguments are not an object. A key that holds JSON null
// still gives a pointer, and the two readers treat that case differently.
const nlohmann::json* lookup(const CommandCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}
}  // namespace

// A JSON null counts as present here and goes to the converter, which refuses it for every type
// except raw JSON.
template <class T>
Arg<T> read_arg(const CommandCall& call, std::string_view key) {
  if (call.bytes_payload) return fail<T>(call, key, bytes_detail(call, key));
  const nlohmann::json* v = lookup(call, key);
  if (!v) return fail<T>(call, key, "command " + call.name + " missing required key " + std::string(key));
  T out{};
  if (auto err = convert_json<T>(*v, out); !err.empty()) return fail<T>(call, key, err);
  Arg<T> a;
  a.value = std::move(out);
  return a;
}

template <class T>
OptArg<T> read_optional_arg(const CommandCall& call, std::string_view key) {
  if (call.bytes_payload) return fail<std::optional<T>>(call, key, bytes_detail(call, key));
  OptArg<T> a;
  const nlohmann::json* v = lookup(call, key);
  // Absent and null both succeed with an empty optional. A value of the wrong type is still an
  // error and is not taken for absent.
  if (!v || v->is_null()) {
    a.value = std::optional<T>{};
    return a;
  }
  T out{};
  if (auto err = convert_json<T>(*v, out); !err.empty()) return fail<std::optional<T>>(call, key, err);
  a.value = std::optional<T>(std::move(out));
  return a;
}

// The reader templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new argument type needs a converter and a line in this list.
#define VQ_INSTANTIATE(T)                                                  \
  template Arg<T> read_arg<T>(const CommandCall&, std::string_view);     \
  template OptArg<T> read_optional_arg<T>(const CommandCall&, std::string_view);
VQ_INSTANTIATE(std::string)
VQ_INSTANTIATE(bool)
VQ_INSTANTIATE(double)
VQ_INSTANTIATE(int32_t)
VQ_INSTANTIATE(uint32_t)
VQ_INSTANTIATE(uint16_t)
VQ_INSTANTIATE(WindowCoordinate)
VQ_INSTANTIATE(nlohmann::json)
#undef VQ_INSTANTIATE

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  // One pass with no recursion, so the depth of the text cannot exhaust the stack. Brackets inside
  // strings do not count: [{"a":"["}] gives 2.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char ch : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (escaped)
        escaped = false;
      else if (ch == '\\')
        escaped = true;
      else if (ch == '"')
        in_string = false;
      continue;
    }
    switch (ch) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        // Beyond the limit the exact depth does not matter: limit + 1 is enough for the caller's
        // comparison, and the rest is left unscanned.
        if (deepest > limit) return limit + 1;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not wrap the unsigned counter round. Whether brackets match
        // is left to the parser.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace vq
