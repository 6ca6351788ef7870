#pragma once
// The value every command body returns: a JSON value, or an error text for the page.
// Errors never cross a seam as exceptions.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vq {

// A large answer that reaches the page as a byte stream beside the JSON reply rather than inside
// it (vq/framework/answer_stream.h): the page assembles the stream with `value`.
struct AnswerStream {
  std::string kind;  // how the page assembles it: "table" (vq/framework/answer_stream.h)
  // Writes the stream through `write`, piece by piece; stops when `write` answers false (the
  // page went away). Runs once, on a thread of its own; whatever it holds is freed right after.
  std::function<void(const std::function<bool(std::string_view)>& write)> produce;
};

struct CommandResult {
  bool ok = true;
  nlohmann::json value;  // meaningful when ok
  std::string error;     // meaningful when !ok
  std::shared_ptr<AnswerStream> stream;  // with ok: the rest of the answer, streamed

  static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), {}, nullptr}; }
  static CommandResult failure(std::string e) { return {false, nullptr, std::move(e), nullptr}; }
  static CommandResult streamed(nlohmann::json v, std::shared_ptr<AnswerStream> s) {
    return {true, std::move(v), {}, std::move(s)};
  }
};

}  // namespace vq
