// A release's signature and package of any bytes, checked against the test key: the signature
// file, the public key readers and the check itself never read past what they were given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {
// e2e/fixtures/updater-test-key/minisign.pub
constexpr std::string_view kTestKey =
    "untrusted comment: minisign public key D6F1203159C20E89\n"
    "RWSJDsJZMSDx1qofnF4+EYrtLJU5xmvsd1iXHihANZ9AdvIXeWgTsp6x\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::updater;
  static const PublicKey key = *parse_public_key_file(kTestKey).value;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_public_key_file(text);
  (void)parse_public_key_base64(text);
  if (auto sig = parse_signature_file(text); sig.value) (void)verify({}, *sig.value, key);
  // The first line is the release's `signature` field, the rest the package.
  const std::size_t nl = text.find('\n');
  const std::string_view field = text.substr(0, nl);
  const std::string_view package = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  const std::string why = verify_package(std::span(reinterpret_cast<const uint8_t*>(package.data()), package.size()), field, key);
  (void)why;
  return 0;
}
