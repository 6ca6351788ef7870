#include "os/win32_protect.h"

#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <sodium.h>

#include <string_view>
#include <vector>

#include "vq/framework/base64.h"

namespace vq::os {
namespace {

// The sealed text is versioned like the key-file protector's, so a stored value names its kind.
constexpr std::string_view kPrefix = "dpapi1:";

DATA_BLOB blob_of(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// What is sealed: a BLAKE2b digest of the context and the value, then the value. The system's
// protection is trusted for secrecy; the digest makes a changed blob or a value moved to another
// context fail here whatever the system's blob format checks (some implementations check little).
constexpr size_t kDigestBytes = crypto_generichash_BYTES;

std::string digest(std::string_view context, std::string_view plain) {
  unsigned char out[kDigestBytes];
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sizeof out);
  const unsigned long long context_size = context.size();
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&context_size), sizeof context_size);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(context.data()), context.size());
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
  crypto_generichash_final(&state, out, sizeof out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

}  // namespace

std::optional<std::string> Win32DataProtector::protect(const std::string& plain, const std::string& context) {
  if (sodium_init() < 0) return std::nullopt;
  std::string inner = digest(context, plain) + plain;
  DATA_BLOB in = blob_of(inner), entropy = blob_of(context), out{};
  // UI_FORBIDDEN: never a prompt; the call fails instead.
  const bool sealed = CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  sodium_memzero(inner.data(), inner.size());
  if (!sealed) return std::nullopt;
  std::string text = std::string(kPrefix) + base64::encode(std::string_view(reinterpret_cast<char*>(out.pbData), out.cbData));
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return text;
}

std::optional<std::string> Win32DataProtector::unprotect(const std::string& sealed, const std::string& context) {
  if (sealed.rfind(kPrefix, 0) != 0) return std::nullopt;
  auto bytes = base64::decode(std::string_view(sealed).substr(kPrefix.size()));
  if (!bytes || bytes->empty()) return std::nullopt;
  DATA_BLOB in{static_cast<DWORD>(bytes->size()), bytes->data()}, entropy = blob_of(context), out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return std::nullopt;
  if (sodium_init() < 0) return std::nullopt;
  std::string inner(reinterpret_cast<char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  if (inner.size() < kDigestBytes) return std::nullopt;
  std::string plain = inner.substr(kDigestBytes);
  const bool intact = sodium_memcmp(inner.data(), digest(context, plain).data(), kDigestBytes) == 0;
  sodium_memzero(inner.data(), inner.size());
  if (!intact) return std::nullopt;
  return plain;
}

}  // namespace vq::os
