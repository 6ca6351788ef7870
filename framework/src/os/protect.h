#pragma once
// Per-user protection of secrets at rest (the session token). On Windows this is the system's
// per-user data protection; here a per-user key in a file only the user can read (mode 0600),
// with authenticated encryption that also binds the value to where it is stored.
#include <filesystem>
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
};

class KeyFileProtector : public DataProtector {
 public:
  explicit KeyFileProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}
  std::optional<std::string> protect(const std::string& plain, const std::string& context) override;
  std::optional<std::string> unprotect(const std::string& sealed, const std::string& context) override;

 private:
  bool load_key(bool create);
  std::filesystem::path key_file_;
  std::string key_;
};

}  // namespace vq::os
