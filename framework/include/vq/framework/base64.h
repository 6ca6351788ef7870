#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks): how bytes cross the page
// interface (fetch bodies, images) and how sealed store values are written.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// Strict: only the standard alphabet, padded to a multiple of four, unused low bits zero, nothing
// else (no blanks, line breaks or data-URL prefix). nullopt when the text is not such Base64.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace vq::base64
