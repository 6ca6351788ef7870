#pragma once
// The protection of secrets at rest on this platform: a per-user key in a file only the user can
// read (mode 0600), with authenticated encryption that also binds the value to where it is stored.
#include <filesystem>
#include <optional>
#include <string>

#include "vq/framework/os/protect.h"

namespace vq::os {

class KeyFileProtector : public DataProtector {
 public:
  explicit KeyFileProtector(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}
  std::optional<std::string> protect(const std::string& plain, const std::string& context) override;
  std::optional<std::string> unprotect(const std::string& sealed, const std::string& context) override;
  bool forget() override;

 private:
  enum class OnDisk { usable, missing, broken, unfit };
  OnDisk read_key();
  void set_aside();
  bool load_key(bool create);
  std::filesystem::path key_file_;
  std::string key_;
};

}  // namespace vq::os
