#pragma once
// The value every command body returns: a JSON value, or an error text for the page.
// Errors never cross a seam as exceptions.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace vq {

struct CommandResult {
  bool ok = true;
  nlohmann::json value;  // meaningful when ok
  std::string error;     // meaningful when !ok

  static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

}  // namespace vq
