#include "os/key_file_protector.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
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
// unreadable: a full disk or a crash while it was first written), or one that is unfit to be
// trusted (others could read it, another user owns it, or it is no plain file).
KeyFileProtector::OnDisk KeyFileProtector::read_key() {
  int fd = ::open(key_file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? OnDisk::missing : OnDisk::broken;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    return OnDisk::broken;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return OnDisk::unfit;
  }
  std::string buf(kKeyBytes, '\0');
  const bool whole = ::read(fd, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
  ::close(fd);
  if (!whole) return OnDisk::broken;
  key_ = std::move(buf);
  return OnDisk::usable;
}

// Moves an unfit key out of the way, so that a new one can take its place: kept beside it for
// whoever looks into what happened, and no longer readable by others where it is a plain file.
void KeyFileProtector::set_aside() {
  std::filesystem::path aside = key_file_;
  aside += ".set-aside-" + std::to_string(static_cast<long long>(std::time(nullptr)));
  struct stat st {};
  const bool plain_file = ::lstat(key_file_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (::rename(key_file_.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr, "[protect] key file unfit (owner, mode or type) and could not be set aside (%s)\n",
                 file_error_text(errno).c_str());
    return;
  }
  if (plain_file) ::chmod(aside.c_str(), kPrivateFileMode);
  std::fprintf(stderr, "[protect] key file unfit (owner, mode or type); set aside as %s, making a new key\n",
               aside.filename().c_str());
}

bool KeyFileProtector::load_key(bool create) {
  if (!key_.empty()) return true;
  if (sodium_init() < 0) return false;
  OnDisk found = read_key();
  if (found == OnDisk::usable) return true;
  if (found == OnDisk::unfit) {
    // A key others could read protects nothing: never trusted, and not left in the way either,
    // or every start would meet it again. What it sealed counts as absent (one sign-in more).
    set_aside();
    found = OnDisk::missing;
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

bool KeyFileProtector::forget() {
  if (!key_.empty()) sodium_memzero(key_.data(), key_.size());
  key_.clear();
  if (::unlink(key_file_.c_str()) == 0 || errno == ENOENT) {
    std::fprintf(stderr, "[protect] key dropped; what it sealed can no longer be read\n");
    return true;
  }
  std::fprintf(stderr, "[protect] key could not be dropped (%s)\n", file_error_text(errno).c_str());
  return false;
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
