// A command's arguments as the page sends them: every key read as every supported type, each
// read either a value or an error text.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "vq/framework/command.h"
#include "vq/framework/command_args.h"

namespace {
template <class T>
void read_all(const vq::CommandCall& call, const std::string& key) {
  auto a = vq::read_arg<T>(call, key);
  if (!a && a.error.empty()) __builtin_trap();
  auto o = vq::read_optional_arg<T>(call, key);
  if (!o && o.error.empty()) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto args = nlohmann::json::parse(data, data + size, nullptr, false);
  if (args.is_discarded()) return 0;
  vq::CommandCall call;
  call.name = "fuzz";
  call.args = std::move(args);
  std::vector<std::string> keys{"path", "missing"};
  if (call.args.is_object())
    for (const auto& [k, v] : call.args.items()) keys.push_back(k);
  for (const auto& key : keys) {
    read_all<std::string>(call, key);
    read_all<bool>(call, key);
    read_all<double>(call, key);
    read_all<int32_t>(call, key);
    read_all<uint32_t>(call, key);
    read_all<uint16_t>(call, key);
    read_all<vq::WindowCoordinate>(call, key);
    read_all<nlohmann::json>(call, key);
  }
  (void)vq::describe_json(call.args);
  return 0;
}
