#pragma once
// Named JSON store files with one in-memory copy per file shared by every window, so a save
// from one window never drops keys that another window set.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "framework/command_result.h"
#include "framework/src/os/protect.h"

namespace vq {

class StoreCache {
 public:
  // Values set with `protect` are sealed with `protector` (none: protection unavailable).
  explicit StoreCache(std::filesystem::path dir, os::DataProtector* protector = nullptr)
      : dir_(std::move(dir)), protector_(protector) {}

  CommandResult load(const std::string& name);    // no-op when already cached
  CommandResult reload(const std::string& name);  // re-reads the file
  CommandResult get(const std::string& name, const std::string& key);
  CommandResult has(const std::string& name, const std::string& key);
  // A protected value is written as {"$vq_protected": "..."} and read back transparently; one
  // that cannot be unsealed (another user's key, a damaged file) reads as absent (null).
  CommandResult set(const std::string& name, const std::string& key, nlohmann::json value, bool protect = false);
  CommandResult remove(const std::string& name, const std::string& key);
  CommandResult clear(const std::string& name);
  CommandResult save(const std::string& name);
  CommandResult keys(const std::string& name);
  CommandResult values(const std::string& name);
  CommandResult entries(const std::string& name);
  CommandResult length(const std::string& name);

  // Store names are plain file names inside the folder; anything that could leave it is refused.
  static bool valid_name(const std::string& name);

 private:
  struct Entry {
    nlohmann::json data = nlohmann::json::object();
    bool unreadable_on_disk = false;  // keep the old file aside before the first save
  };
  CommandResult read_into(const std::string& name, Entry& e);
  Entry* entry(const std::string& name, std::string& error);
  nlohmann::json reveal(const std::string& name, const std::string& key, const nlohmann::json& stored);

  std::filesystem::path dir_;
  os::DataProtector* protector_;
  std::mutex mu_;
  std::map<std::string, Entry> files_;
};

}  // namespace vq
