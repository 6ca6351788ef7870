#pragma once
// The protection of secrets at rest on Windows: the system's per-user data protection
// (CryptProtectData), with the storage context as the extra entropy, so a value copied to
// another place or another user does not open.
#include "vq/framework/os/protect.h"

namespace vq::os {

class Win32DataProtector : public DataProtector {
 public:
  std::optional<std::string> protect(const std::string& plain, const std::string& context) override;
  std::optional<std::string> unprotect(const std::string& sealed, const std::string& context) override;
};

}  // namespace vq::os
