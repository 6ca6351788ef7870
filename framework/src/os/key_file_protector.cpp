#include "os/key_file_protector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <vector>

#include "vq/framework/base64.h"
#include "vq/framework/os/private_files.h"

namespace vq::os {
namespace {

constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

}  // namespace

bool KeyFileProtector::load_key(bool create) {
  if (!key_.empty()) return true;
  if (sodium_init() < 0) return false;
  int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    std::string buf(kKeyBytes, '\0');
    bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
              ::read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
    ::close(fd);
    if (!ok) {
      // A key others can read protects nothing; refuse it rather than trust it.
      std::fprintf(stderr, "[protect] key file unusable (owner, mode or size)\n");
      return false;
    }
    key_ = std::move(buf);
    return true;
  }
  if (!create) return false;
  if (ensure_private_dir(key_file_.parent_path())) return false;
  std::string buf(kKeyBytes, '\0');
  randombytes_buf(buf.data(), buf.size());
  fd = open_private_file(key_file_, O_WRONLY | O_EXCL);
  if (fd < 0) return load_key(false);  // another window created it first
  bool ok = ::write(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
  ::close(fd);
  if (!ok) return false;
  key_ = std::move(buf);
  return true;
}

std::optional<std::string> KeyFileProtector::protect(const std::string& plain, const std::string& context) {
  if (!load_key(true)) return std::nullopt;
  std::vector<unsigned char> out(kNonceBytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  randombytes_buf(out.data(), kNonceBytes);
  unsigned long long clen = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + kNonceBytes, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
      reinterpret_cast<const unsigned char*>(context.data()), context.size(), nullptr, out.data(),
      reinterpret_cast<const unsigned char*>(key_.data()));
  return base64::encode(std::span<const unsigned char>(out.data(), kNonceBytes + clen));
}

std::optional<std::string> KeyFileProtector::unprotect(const std::string& sealed, const std::string& context) {
  if (!load_key(false)) return std::nullopt;
  auto bytes = base64::decode(sealed);
  if (!bytes || bytes->size() < kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES) return std::nullopt;
  std::string plain(bytes->size() - kNonceBytes - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long plen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &plen, nullptr, bytes->data() + kNonceBytes,
          bytes->size() - kNonceBytes, reinterpret_cast<const unsigned char*>(context.data()), context.size(),
          bytes->data(), reinterpret_cast<const unsigned char*>(key_.data())) != 0)
    return std::nullopt;
  plain.resize(plen);
  return plain;
}

}  // namespace vq::os
