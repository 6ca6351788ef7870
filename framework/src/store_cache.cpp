/*
 * Keeps named JSON stores in memory and writes them to files in one folder. Reads and changes work
 * on a cached copy under one mutex; the first use of a name reads its file, and nothing reaches
 * the disk until `save` is called. A save serialises the copy under the lock and leaves the file
 * work to the single writer thread, so other calls need not wait for the disk. Protected values
 * stay sealed in the copy and in the file and are opened at the moment they are read. Two flags
 * per store travel with a save: one sets an unparsable file aside, the other makes a failed write
 * remove what it can no longer replace.
 */
#include "store_cache.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <utility>
#include <vector>

#include "vq/framework/os/private_files.h"

namespace vq {

namespace {
constexpr const char* kSealed = "$vq_protected";
// Handed to the protector both when a value is sealed and when it is opened, so the two sides must
// build it alike: store `a` with key `b` gives `a|b`.
std::string seal_context(const std::string& name, const std::string& key) { return name + "|" + key; }
// The shape alone decides: an object whose single member is the marker. With a second member
// beside the marker it counts as a plain value.
bool is_sealed(const nlohmann::json& stored) {
  return stored.is_object() && stored.size() == 1 && stored.contains(kSealed);
}

// Names the Windows file system refuses whatever the extension.
bool reserved_device_name(std::string_view name) {
  // The stem ends at the first dot, so `nul.tar.gz` is tested as `nul`. Without a dot, find gives
  // npos and the whole name is taken.
  std::string stem(name.substr(0, name.find('.')));
  // toupper is undefined for negative values, which a plain char can have for bytes from 0x80 on;
  // hence the cast.
  for (auto& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  // COM1 to COM9 and LPT1 to LPT9 are caught; COM0 fails the digit test and COM10 the length test.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}
}  // namespace

bool json_nesting_within(const nlohmann::json& value, std::size_t limit) {
  // An explicit stack in place of recursion. The number beside a value is how many containers
  // surround it, 0 for the outermost.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied out of the vector, not referenced: the pop below would leave a reference dangling.
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    // With limit 1, `[1]` passes (0 + 1 is not above 1), while the inner array of `[[]]` sits at
    // depth 1 and 1 + 1 exceeds the limit.
    if (depth + 1 > limit) return false;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

// Turns a stored value into the one a caller sees. Plain values pass through; a sealed one that
// cannot be opened, for whichever reason, becomes null, so one damaged value does not fail a whole
// `values` or `entries` call.
nlohmann::json StoreCache::reveal(const std::string& name, const std::string& key, const nlohmann::json& stored) {
  if (!is_sealed(stored)) return stored;
  const auto& sealed = stored[kSealed];
  if (!protector_ || !sealed.is_string()) return nullptr;
  auto plain = protector_->unprotect(sealed.get<std::string>(), seal_context(name, key));
  if (!plain) return nullptr;
  // Parsing without exceptions: text that is not JSON comes back as a discarded value, which must
  // not leave this method and is turned into null.
  auto value = nlohmann::json::parse(*plain, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

bool StoreCache::valid_name(const std::string& name) {
  // The length limit works out at 255 - 4 - 4 = 247 bytes. The `bak.` name used for a file set
  // aside is as long as the `tmp.` one, so it fits too.
  if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
  if (name.starts_with(kReservedPrefix) || reserved_device_name(name)) return false;
  // Windows drops a trailing dot or blank, so such a name would save as another one.
  if (name.back() == '.' || name.back() == ' ') return false;
  // Bytes, not characters, are checked. Without the unsigned cast, UTF-8 bytes from 0x80 on could
  // count as negative and be refused as control characters.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    switch (c) {
      case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The 7 is the length of `{limit}`. The first placeholder is filled in; a text without one is used
// as it stands.
std::string StoreCache::too_deep_text() const {
  std::string text = texts_.too_deep;
  if (auto at = text.find("{limit}"); at != std::string::npos) text.replace(at, 7, std::to_string(kMaxStoreNesting));
  return text;
}

// Fills `e` from disk. The caller holds mu_, as `e` lies in the shared map.
CommandResult StoreCache::read_into(const std::string& name, Entry& e) {
  // Starting from a fresh entry leaves an empty store with both flags down if the read goes no
  // further. On a reload this also discards changes that were not saved.
  e = Entry{};
  std::ifstream in(dir_ / name, std::ios::binary);
  if (!in) return CommandResult::success();  // a missing file is an empty store
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  // The file holds one object of values: one level more than a value may have.
  if (parsed.is_discarded() || !parsed.is_object() || !json_nesting_within(parsed, kMaxStoreNesting + 1)) {
    // Remembered so that the next save moves the old file aside before it writes.
    e.unreadable_on_disk = true;
    return CommandResult::failure(texts_.unreadable + name);
  }
  e.data = std::move(parsed);
  return CommandResult::success();
}

// Finds the cached store or reads it in on first use. The caller must hold mu_ while it uses the
// pointer; map nodes do not move, so adding other stores leaves it valid.
StoreCache::Entry* StoreCache::entry(const std::string& name, std::string& error) {
  if (!valid_name(name)) {
    error = texts_.bad_name + name;
    return nullptr;
  }
  auto it = files_.find(name);
  if (it != files_.end()) return &it->second;
  Entry& e = files_[name];
  read_into(name, e);  // an unreadable file starts empty; load() reports it
  return &e;
}

// Opens a method that works on one store: takes the lock for the rest of the enclosing scope and
// declares `e`, or returns the failure from that method. It therefore suits methods returning a
// CommandResult, once per scope, and such a method must not call another that locks mu_.
#define VQ_STORE_ENTRY(name)                                         \
  std::lock_guard lk(mu_);                                           \
  std::string err_;                                                  \
  Entry* e = entry(name, err_);                                      \
  if (!e) return CommandResult::failure(err_);

CommandResult StoreCache::load(const std::string& name) {
  std::lock_guard lk(mu_);
  if (!valid_name(name)) return CommandResult::failure(texts_.bad_name + name);
  // A name counts as loaded even if its first read failed; `reload` is the way to ask the disk
  // again.
  if (files_.count(name)) return CommandResult::success();
  return read_into(name, files_[name]);
}

CommandResult StoreCache::reload(const std::string& name) {
  std::lock_guard lk(mu_);
  if (!valid_name(name)) return CommandResult::failure(texts_.bad_name + name);
  return read_into(name, files_[name]);
}

CommandResult StoreCache::get(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  auto it = e->data.find(key);
  // A missing key and a stored null both read as null here; `has` tells them apart.
  return CommandResult::success(it == e->data.end() ? nlohmann::json() : reveal(name, key, *it));
}

CommandResult StoreCache::has(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  return CommandResult::success(e->data.contains(key));
}

CommandResult StoreCache::set(const std::string& name, const std::string& key, nlohmann::json value,
                              bool protect) {
  VQ_STORE_ENTRY(name)
  if (!json_nesting_within(value, kMaxStoreNesting))
    return CommandResult::failure(too_deep_text() + key);
  // Null is stored plain even with `protect`, since it has no content to seal.
  if (protect && !value.is_null()) {
    std::optional<std::string> sealed;
    if (protector_) sealed = protector_->protect(value.dump(), seal_context(name, key));
    // Never fall back to the plain value: a secret that cannot be protected is not stored.
    if (!sealed) return CommandResult::failure(texts_.protect_failed + key);
    value = nlohmann::json{{kSealed, *sealed}};
  }
  // Runs before the old value is overwritten. The flag goes up only when a plain value replaces a
  // sealed one; sealing the key anew leaves it as it was.
  if (auto it = e->data.find(key); it != e->data.end() && is_sealed(*it) && !is_sealed(value))
    e->sealed_taken_away = true;
  e->data[key] = std::move(value);
  return CommandResult::success();
}

// Succeeds whether or not the key is there; the value of the result says if something was removed.
CommandResult StoreCache::remove(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  auto it = e->data.find(key);
  if (it == e->data.end()) return CommandResult::success(false);
  if (is_sealed(*it)) e->sealed_taken_away = true;
  e->data.erase(it);
  return CommandResult::success(true);
}

CommandResult StoreCache::clear(const std::string& name) {
  VQ_STORE_ENTRY(name)
  for (const auto& v : e->data)
    if (is_sealed(v)) e->sealed_taken_away = true;
  e->data = nlohmann::json::object();
  return CommandResult::success();
}

CommandResult StoreCache::keys(const std::string& name) {
  VQ_STORE_ENTRY(name)
  nlohmann::json out = nlohmann::json::array();
  // Object members are kept sorted by key, so `keys`, `values` and `entries` list the same store
  // in the same order.
  for (auto& [k, v] : e->data.items()) out.push_back(k);
  return CommandResult::success(out);
}

CommandResult StoreCache::values(const std::string& name) {
  VQ_STORE_ENTRY(name)
  nlohmann::json out = nlohmann::json::array();
  for (auto& [k, v] : e->data.items()) out.push_back(reveal(name, k, v));
  return CommandResult::success(out);
}

CommandResult StoreCache::entries(const std::string& name) {
  VQ_STORE_ENTRY(name)
  nlohmann::json out = nlohmann::json::array();
  // Each item becomes a two-element array, [key, value], the shape store_hand_over takes apart.
  for (auto& [k, v] : e->data.items()) out.push_back({k, reveal(name, k, v)});
  return CommandResult::success(out);
}

CommandResult StoreCache::length(const std::string& name) {
  VQ_STORE_ENTRY(name)
  return CommandResult::success(e->data.size());
}

// The lock covers the snapshot, not the write. Changes made after this returns are not in the file
// until another save.
void StoreCache::save(const std::string& name, std::function<void(CommandResult)> done) {
  std::string text;
  bool keep_old_aside = false, sealed_taken_away = false;
  {
    std::lock_guard lk(mu_);
    std::string err;
    Entry* e = entry(name, err);
    if (!e) return done(CommandResult::failure(err));
    // The snapshot is cheap next to the write: the nesting limit keeps it linear in the size.
    text = e->data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // Both flags are taken with the snapshot they belong to, so a second save queued before this
    // one is written does not set the file aside again.
    keep_old_aside = std::exchange(e->unreadable_on_disk, false);
    sealed_taken_away = std::exchange(e->sealed_taken_away, false);
  }
  writer_.spawn([this, name, text = std::move(text), keep_old_aside, sealed_taken_away, done = std::move(done)] {
    done(write_file(name, text, keep_old_aside, sealed_taken_away));
  });
}

// The promise is shared because std::function needs a copyable callable. Must not be called from a
// `done` callback on the writer thread: that thread would wait for work queued behind itself.
CommandResult StoreCache::save(const std::string& name) {
  auto result = std::make_shared<std::promise<CommandResult>>();
  auto answer = result->get_future();
  save(name, [result](CommandResult r) { result->set_value(std::move(r)); });
  return answer.get();
}

// Runs on the writer thread without mu_, on the text alone, so the store may change meanwhile.
CommandResult StoreCache::write_file(const std::string& name, const std::string& text, bool keep_old_aside,
                                     bool sealed_taken_away) {
  const auto path = dir_ / name;
  const std::string reserved(kReservedPrefix);
  std::optional<std::string> err = os::ensure_private_dir(dir_);
  if (!err) {
    if (keep_old_aside) {
      // The old file could not be parsed; keep it beside the new one instead of overwriting it.
      std::error_code ec;
      // `a.json` becomes `.vq-bak.a.json`, replacing an earlier one. The outcome is not looked at;
      // the write goes ahead either way.
      std::filesystem::rename(path, dir_ / (reserved + "bak." + name), ec);
    }
    err = os::replace_private_file(path, dir_ / (reserved + "tmp." + name), text);
  }
  if (!err) return CommandResult::success();
  // A failed write matters more when it was meant to remove a protected value. If the second
  // attempt there succeeds, the save as a whole has succeeded.
  if (sealed_taken_away && leave_no_sealed_value(name, text)) return CommandResult::success();
  return CommandResult::failure(texts_.save_failed + name + ": " + *err);
}

// The file on disk may still hold the protected value this save took away (the session token
// at a sign-out), and the next start would read it back. Removing a file or a key needs no free
// space, where writing one does. True when the file was written after all.
bool StoreCache::leave_no_sealed_value(const std::string& name, const std::string& text) {
  const auto path = dir_ / name;
  std::error_code ec;
  // A file that is not there sets no error either, so it counts as removed.
  std::filesystem::remove(path, ec);
  if (!ec) {
    // What the removal freed may be room enough for the rest of the store.
    const bool rewritten = !os::replace_private_file(path, dir_ / (std::string(kReservedPrefix) + "tmp." + name), text);
    std::fprintf(stderr, "[store] %s could not be written; removed so that no protected value stays in it%s\n",
                 name.c_str(), rewritten ? ", then written again" : "");
    return rewritten;
  }
  // Locked only from here on: the file work above needs no shared state, while the flag below lies
  // in the map.
  std::lock_guard lk(mu_);
  if (protector_ && protector_->forget()) {
    std::fprintf(stderr, "[store] %s could be neither written nor removed; the protection key was dropped\n",
                 name.c_str());
    return false;
  }
  std::fprintf(stderr, "[store] %s could be neither written nor removed; a protected value stays in it\n",
               name.c_str());
  // The next save tries again.
  files_[name].sealed_taken_away = true;
  return false;
}

#undef VQ_STORE_ENTRY

// Collects what a window's page gets at its start. `out` stays null until a store is added and
// turns into an object then, which is how "nothing handed over" is told from an empty store.
nlohmann::json store_hand_over(StoreCache& cache, const std::vector<plugins::StoreHandOver>& hand_over,
                               const std::string& label) {
  nlohmann::json out = nullptr;
  for (const auto& h : hand_over) {
    if (h.label != label) continue;
    for (const auto& name : h.whole) {
      // Loading first matters: `entries` by itself would show an unreadable file as an empty
      // store.
      if (!cache.load(name).ok) continue;
      CommandResult entries = cache.entries(name);
      if (!entries.ok) continue;
      nlohmann::json values = nlohmann::json::object();
      for (auto& pair : entries.value) values[pair[0].get<std::string>()] = std::move(pair[1]);
      out[name] = {{"entries", std::move(values)}};
    }
    for (const auto& [name, keys] : h.present) {
      if (!cache.load(name).ok) continue;
      nlohmann::json held = nlohmann::json::array();
      for (const auto& key : keys) {
        // Unsealed here only to tell an unreadable value from one; it stays on this side.
        CommandResult v = cache.get(name, key);
        // Null and the empty string count as not held; 0 and false count as held.
        if (v.ok && !v.value.is_null() && !(v.value.is_string() && v.value.get_ref<const std::string&>().empty()))
          held.push_back(key);
      }
      // Written even when no key is held, so the page can tell an empty list from a store that was
      // left out.
      out[name] = {{"present", std::move(held)}};
    }
  }
  return out;
}

}  // namespace vq
