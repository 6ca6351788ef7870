/*
 * Finds the embedded file that answers a page's request and unpacks it. A request address is cut
 * to its path, the path is percent-decoded and tried in the table under several names, and the
 * match is paired with a content type. Expanding the stored Brotli stream is a separate step. No
 * state is kept between calls.
 */
#include "assets.h"

#include <brotli/decode.h>

namespace vq {

// A "%" without two hex digits after it is copied as it stands, so bad input never fails: "a%20b"
// gives "a b" and "100%" stays "100%".
std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".ico")) return "image/vnd.microsoft.icon";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

ServedAsset resolve_asset(const EmbeddedAssetTable& table, std::string_view request_path) {
  std::string_view p = request_path;
  // Done before decoding, so an encoded slash at the end (%2F) is not dropped.
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string rooted = "/" + path;
  for (const std::string& candidate : {rooted, rooted + ".html", rooted + "/index.html", std::string("/index.html")}) {
    // The type follows the name that matched, not the request: "/about" found as "/about.html" is
    // text/html.
    if (const EmbeddedAsset* a = table.find(candidate)) return {a, content_type_for(candidate)};
  }
  return {};
}

std::optional<std::vector<uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::vector<uint8_t> out;
  size_t avail_in = asset.stored.size();
  const uint8_t* next_in = asset.stored.data();
  uint8_t buf[64 * 1024];
  BrotliDecoderResult r;
  // Each turn fills at most 64 KiB. The whole input is handed over at once, so a decoder asking
  // for more input has met a truncated stream, which ends as nullopt.
  do {
    size_t avail_out = sizeof buf;
    uint8_t* next_out = buf;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buf, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(st);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::string request_path_of(std::string_view uri) {
  auto scheme = uri.find("://");
  std::string_view rest = scheme == std::string_view::npos ? uri : uri.substr(scheme + 3);
  // Only an address with a scheme has a host to skip.
  if (scheme != std::string_view::npos) {
    auto slash = rest.find('/');
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return std::string(rest.empty() ? "/" : rest);
}

}  // namespace vq
