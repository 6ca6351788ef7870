#pragma once
// Answering a page request from the embedded front-end table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/config/app_context.h"

namespace vq {

struct ServedAsset {
  const EmbeddedAsset* asset = nullptr;
  std::string content_type;
};

// Drops one trailing "/", percent-decodes, then tries the path, path + ".html",
// path + "/index.html", and finally "/index.html".
ServedAsset resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path);

std::string percent_decode(std::string_view s);
std::string content_type_for(std::string_view path);

// Brotli-decodes a stored file; nullopt when the stream is corrupt.
std::optional<std::vector<uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// The path part of a request address ("<scheme>://app/a/b?x#y" -> "/a/b").
std::string request_path_of(std::string_view uri);

}  // namespace vq
