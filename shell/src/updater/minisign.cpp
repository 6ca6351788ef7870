/*
 * Decodes minisign key and signature files and checks a package against them with libsodium.
 * verify_package drives the chain: Base64 to text, text to a Signature, then verify, which
 * compares the key ids, checks the signature over the data and last the global signature over
 * signature and trusted comment. Both file parsers use lines_of for the line layout and
 * decode_exact for the fixed-length binary fields. Failures come back as text.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vq::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init returns 1 when the library is already initialised, so calling this before each use
// is fine; only a negative result is a failure.
bool ensure_sodium() { return sodium_init() >= 0; }

// Splits into lines, dropping one "\r" before each "\n"; a final line break is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // "a\nb\n" gives two lines, while "a\nb\n\n" gives a third, empty one, which the parsers' exact
  // line counts reject. The views point into text, which must outlive them.
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

template <size_t N>
bool decode_exact(std::string_view b64, std::array<uint8_t, N>& out) {
  auto bytes = decode_base64(b64);
  if (!bytes || bytes->size() != N) return false;
  std::memcpy(out.data(), bytes->data(), N);
  return true;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!ensure_sodium()) return std::nullopt;
  if (text.find('\0') != std::string_view::npos) return std::nullopt;  // the decoder would skip it
  // Four characters hold three bytes, and three more cover a remainder: 56 characters get room for
  // 45 bytes though they decode to at most 42. len cuts off the excess.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  // Given an end pointer, the decoder stops at the first foreign character and still reports
  // success, so the position must be compared with the end of the text.
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        " \t\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  if (end != text.data() + text.size()) return std::nullopt;  // trailing garbage
  out.resize(len);
  return out;
}

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number in upper-case hex, unpadded.
  uint64_t v = 0;
  // Starts at the last byte, the most significant: an id of 34 12 followed by six zero bytes
  // prints as "1234". Sixteen digits and the terminator fill buf.
  for (int i = 7; i >= 0; --i) v = v << 8 | id[i];
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

Parsed<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return {std::nullopt, "the public key is not a two-line minisign key file"};
  // Two algorithm letters, eight bytes of key id and 32 of key.
  std::array<uint8_t, 42> raw{};
  if (!decode_exact(lines[1], raw)) return {std::nullopt, "the public key line is not a minisign key"};
  if (raw[0] != 'E' || raw[1] != 'd') return {std::nullopt, "the public key is not an Ed25519 minisign key"};
  PublicKey k;
  std::memcpy(k.key_id.data(), raw.data() + 2, 8);
  std::memcpy(k.key.data(), raw.data() + 10, 32);
  return {k, {}};
}

Parsed<PublicKey> parse_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return {std::nullopt, "the public key is not Base64 text"};
  return parse_public_key_file(*text);
}

Parsed<Signature> parse_signature_file(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4) return {std::nullopt, "the signature is not a four-line minisign signature"};
  if (lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return {std::nullopt, "the signature's first line is not an untrusted comment"};
  if (lines[2].substr(0, kTrusted.size()) != kTrusted)
    return {std::nullopt, "the signature's third line is not a trusted comment"};
  // Two algorithm letters, eight bytes of key id and 64 of signature.
  std::array<uint8_t, 74> raw{};
  if (!decode_exact(lines[1], raw)) return {std::nullopt, "the signature line is not a minisign signature"};
  Signature s;
  if (raw[0] == 'E' && raw[1] == 'd')
    s.prehashed = false;
  else if (raw[0] == 'E' && raw[1] == 'D')
    s.prehashed = true;
  else
    return {std::nullopt, "the signature uses an unknown algorithm"};
  std::memcpy(s.key_id.data(), raw.data() + 2, 8);
  std::memcpy(s.signature.data(), raw.data() + 10, 64);
  // Stored without its prefix, because verify appends exactly these bytes to the signature.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  if (!decode_exact(lines[3], s.global_signature))
    return {std::nullopt, "the trusted comment's signature is not a minisign signature"};
  return {s, {}};
}

std::string verify(std::span<const uint8_t> data, const Signature& sig, const PublicKey& key) {
  if (!ensure_sodium()) return "the signature library could not be initialised";
  // The id is only a label: a mismatch gives a clearer reason than a failed check, but a match
  // proves nothing until the signatures are checked.
  if (sig.key_id != key.key_id)
    return "the signature was made with key " + key_id_text(sig.key_id) + ", not with the trusted key " +
           key_id_text(key.key_id);
  int bad;
  if (sig.prehashed) {
    // The maximum size, 64 bytes, is needed: the signed message is the whole BLAKE2b-512 digest,
    // and a shorter hash would not match.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (bad) return "the signature does not match the package";
  // The trusted comment is signed together with the signature itself.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()))
    return "the trusted comment's signature does not match";
  return {};
}

std::string verify_package(std::span<const uint8_t> package, std::string_view signature_base64,
                           const PublicKey& key, std::string* trusted_comment) {
  auto text = decode_base64(signature_base64);
  if (!text) return "the release's signature is not Base64 text";
  auto sig = parse_signature_file(*text);
  if (!sig.value) return sig.error;
  auto err = verify(package, *sig.value, key);
  // Written only after both signatures match; on failure the caller's string is left as it was.
  if (err.empty() && trusted_comment) *trusted_comment = sig.value->trusted_comment;
  return err;
}

}  // namespace vq::updater
