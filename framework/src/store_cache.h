#pragma once
// Named JSON store files with one in-memory copy per file shared by every window, so a save
// from one window never drops keys that another window set.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "vq/config/app_context.h"
#include "vq/framework/command_result.h"
#include "vq/framework/os/protect.h"
#include "vq/framework/plugins.h"
#include "json_depth.h"
#include "worker_pool.h"

namespace vq {

// Deepest nesting of arrays and objects a stored value may have. Serialising and parsing are
// recursive, and a deep value costs quadratic space once indented, so deeper ones are refused;
// the limit is the bridge's own for a whole message.
inline constexpr std::size_t kMaxStoreNesting = kMaxJsonDepth;

// Whether `value` nests no deeper than `limit` (a scalar is 0, `[]` is 1). Iterative, so any
// depth is safe to check.
bool json_nesting_within(const nlohmann::json& value, std::size_t limit);

class StoreCache {
 public:
  // Values set with `protect` are sealed with `protector` (none: protection unavailable).
  // Errors are worded by `texts` (the configuration's).
  StoreCache(std::filesystem::path dir, os::DataProtector* protector, StoreTexts texts)
      : dir_(std::move(dir)), protector_(protector), texts_(std::move(texts)) {}

  CommandResult load(const std::string& name);    // no-op when already cached
  CommandResult reload(const std::string& name);  // re-reads the file
  CommandResult get(const std::string& name, const std::string& key);
  CommandResult has(const std::string& name, const std::string& key);
  // A protected value is written as {"$vq_protected": "..."} and read back transparently; one
  // that cannot be unsealed (another user's key, a damaged file) reads as absent (null).
  // A value nested deeper than kMaxStoreNesting is refused.
  CommandResult set(const std::string& name, const std::string& key, nlohmann::json value, bool protect = false);
  CommandResult remove(const std::string& name, const std::string& key);
  CommandResult clear(const std::string& name);
  // Takes a snapshot of the store now and writes it on the store's writer thread; `done` gets
  // the outcome once the file is on disk. Saves are written in the order they were asked for.
  // A save that takes a protected value away (a sign-out) never leaves it readable on disk,
  // whatever the disk: when the file cannot be written, it is removed (which needs no space)
  // and written again, and when it cannot be removed the protection key is dropped. It fails
  // unless the file holds what was asked in the end; `reload` then shows what the disk holds.
  void save(const std::string& name, std::function<void(CommandResult)> done);
  CommandResult save(const std::string& name);  // the same, waiting for the write
  CommandResult keys(const std::string& name);
  CommandResult values(const std::string& name);
  CommandResult entries(const std::string& name);
  CommandResult length(const std::string& name);

  // Files the cache writes besides the stores themselves start with this; no store name may.
  static constexpr std::string_view kReservedPrefix = ".vq-";
  // Longest name in bytes: its temporary file (kReservedPrefix + "tmp." + name) must still fit
  // the file system's 255-byte limit.
  static constexpr std::size_t kMaxNameBytes = 255 - kReservedPrefix.size() - 4;
  // Store names are plain file names inside the folder that every target system can create;
  // anything that could leave the folder, clash with our own files or never be saved is refused.
  static bool valid_name(const std::string& name);

 private:
  struct Entry {
    nlohmann::json data = nlohmann::json::object();
    bool unreadable_on_disk = false;  // keep the old file aside before the first save
    bool sealed_taken_away = false;   // a protected value went since the last save that wrote
  };
  CommandResult read_into(const std::string& name, Entry& e);
  Entry* entry(const std::string& name, std::string& error);
  nlohmann::json reveal(const std::string& name, const std::string& key, const nlohmann::json& stored);
  CommandResult write_file(const std::string& name, const std::string& text, bool keep_old_aside,
                           bool sealed_taken_away);
  bool leave_no_sealed_value(const std::string& name, const std::string& text);

  std::filesystem::path dir_;
  os::DataProtector* protector_;
  StoreTexts texts_;
  std::string too_deep_text() const;
  std::mutex mu_;
  std::map<std::string, Entry> files_;
  // One thread: writes leave in the order the saves were asked for, so per file the last save wins.
  WorkerPool writer_{1};
};

// The page-start record of window `label` (see StoreHandOver); null when it is handed nothing.
// A store that cannot be read is left out, so the page reads it itself and meets the error.
nlohmann::json store_hand_over(StoreCache& cache, const std::vector<plugins::StoreHandOver>& hand_over,
                               const std::string& label);

}  // namespace vq
