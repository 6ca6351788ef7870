#include "os/key_file_protector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// What is on disk: a usable key, none at all, one that cannot be used (empty, cut short or
// unreadable: a full disk or a crash while it was first written), or one others could read.
KeyFileProtector::OnDisk KeyFileProtector::read_key() {
  int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? OnDisk::missing : OnDisk::broken;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return OnDisk::broken;
  }
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return OnDisk::exposed;
  }
  std::string buf(kKeyBytes, '\0');
  const bool whole = ::read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
  ::close(fd);
  if (!whole) return OnDisk::broken;
  key_ = std::move(buf);
  return OnDisk::usable;
}

bool KeyFileProtector::load_key(bool create) {
  if (!key_.empty()) return true;
  if (sodium_init() < 0) return false;
  const OnDisk found = read_key();
  if (found == OnDisk::usable) return true;
  if (found == OnDisk::exposed) {
    // A key others can read protects nothing; refuse it rather than trust it.
    std::fprintf(stderr, "[protect] key file unusable (owner or mode)\n");
    return false;
  }
  if (!create) return false;
  // A broken key seals nothing that can be read again: a new one replaces it, and what the old
  // one sealed (the stored session) counts as absent.
  if (found == OnDisk::broken) std::fprintf(stderr, "[protect] key file empty or unreadable; making a new key\n");
  std::string buf(kKeyBytes, '\0');
  randombytes_buf(buf.data(), buf.size());
  // Written whole or not at all: a full disk must not leave an empty key behind for good.
  std::optional<std::string> err = ensure_private_dir(key_file_.parent_path());
  if (!err) {
    std::filesystem::path temp = key_file_;
    temp += ".tmp." + std::to_string(::getpid());
    err = replace_private_file(key_file_, temp, buf);
  }
  if (err) {
    sodium_memzero(buf.data(), buf.size());
    std::fprintf(stderr, "[protect] key file could not be stored (%s); the secret is not kept\n", err->c_str());
    return false;
  }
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
