#pragma once
// minisign public keys and signatures, checked with libsodium: Ed25519 over the file itself
// (legacy "Ed") or over its BLAKE2b-512 hash (pre-hashed "ED", minisign's default), and the
// global signature over the signature and its trusted comment.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vq::updater {

using KeyId = std::array<uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;
};

// The two-line public-key file (comment line, key line).
Parsed<PublicKey> parse_public_key_file(std::string_view text);
// The Base64 text of that file, as the build carries it.
Parsed<PublicKey> parse_public_key_base64(std::string_view base64);

// The four-line signature file.
Parsed<Signature> parse_signature_file(std::string_view text);

// Empty when `data` carries a valid signature by `key`, else the reason.
std::string verify(std::span<const uint8_t> data, const Signature& sig, const PublicKey& key);

// A release's `signature` field (the Base64 of the signature file) against the package. When it
// matches, `trusted_comment` (if given) receives the signed comment's text.
std::string verify_package(std::span<const uint8_t> package, std::string_view signature_base64, const PublicKey& key,
                           std::string* trusted_comment = nullptr);

// The key id as minisign prints it.
std::string key_id_text(const KeyId& id);

// Standard Base64 with padding; blanks and line breaks are ignored.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vq::updater
