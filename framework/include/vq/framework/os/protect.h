#pragma once
// Per-user protection of secrets at rest (the session token): the system's per-user data
// protection on Windows, a key file only the user can read here (framework/src/os/key_file_protector.h).
#include <optional>
#include <string>

namespace vq::os {

class DataProtector {
 public:
  virtual ~DataProtector() = default;
  // Text form of the protected value; nullopt when protection is unavailable.
  virtual std::optional<std::string> protect(const std::string& plain, const std::string& context) = 0;
  // nullopt when the value was not made by protect() with this user's key and this context.
  virtual std::optional<std::string> unprotect(const std::string& sealed, const std::string& context) = 0;
  // Makes everything protected so far unreadable for good by dropping the user's key (a new one
  // is made at the next protect); true when no key is left. Needs no free space. A platform
  // whose key is the system's own cannot, and answers false.
  virtual bool forget() { return false; }
};

}  // namespace vq::os
