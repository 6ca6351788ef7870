#include "framework/src/store_cache.h"

#include <fstream>
#include <sstream>

namespace vq {

namespace {
constexpr const char* kSealed = "$vq_protected";
std::string seal_context(const std::string& name, const std::string& key) { return name + "|" + key; }
}  // namespace

nlohmann::json StoreCache::reveal(const std::string& name, const std::string& key, const nlohmann::json& stored) {
  if (!stored.is_object() || stored.size() != 1 || !stored.contains(kSealed)) return stored;
  const auto& sealed = stored[kSealed];
  if (!protector_ || !sealed.is_string()) return nullptr;
  auto plain = protector_->unprotect(sealed.get<std::string>(), seal_context(name, key));
  if (!plain) return nullptr;
  auto value = nlohmann::json::parse(*plain, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

bool StoreCache::valid_name(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
  return true;
}

CommandResult StoreCache::read_into(const std::string& name, Entry& e) {
  e = Entry{};
  std::ifstream in(dir_ / name, std::ios::binary);
  if (!in) return CommandResult::success();  // a missing file is an empty store
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    e.unreadable_on_disk = true;
    return CommandResult::failure("ストアファイルを読み込めません: " + name);
  }
  e.data = std::move(parsed);
  return CommandResult::success();
}

StoreCache::Entry* StoreCache::entry(const std::string& name, std::string& error) {
  if (!valid_name(name)) {
    error = "無効なストアファイル名です: " + name;
    return nullptr;
  }
  auto it = files_.find(name);
  if (it != files_.end()) return &it->second;
  Entry& e = files_[name];
  read_into(name, e);  // an unreadable file starts empty; load() reports it
  return &e;
}

#define VQ_STORE_ENTRY(name)                                         \
  std::lock_guard lk(mu_);                                           \
  std::string err_;                                                  \
  Entry* e = entry(name, err_);                                      \
  if (!e) return CommandResult::failure(err_);

CommandResult StoreCache::load(const std::string& name) {
  std::lock_guard lk(mu_);
  if (!valid_name(name)) return CommandResult::failure("無効なストアファイル名です: " + name);
  if (files_.count(name)) return CommandResult::success();
  return read_into(name, files_[name]);
}

CommandResult StoreCache::reload(const std::string& name) {
  std::lock_guard lk(mu_);
  if (!valid_name(name)) return CommandResult::failure("無効なストアファイル名です: " + name);
  return read_into(name, files_[name]);
}

CommandResult StoreCache::get(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  auto it = e->data.find(key);
  return CommandResult::success(it == e->data.end() ? nlohmann::json() : reveal(name, key, *it));
}

CommandResult StoreCache::has(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  return CommandResult::success(e->data.contains(key));
}

CommandResult StoreCache::set(const std::string& name, const std::string& key, nlohmann::json value,
                              bool protect) {
  VQ_STORE_ENTRY(name)
  if (protect && !value.is_null()) {
    std::optional<std::string> sealed;
    if (protector_) sealed = protector_->protect(value.dump(), seal_context(name, key));
    // Never fall back to the plain value: a secret that cannot be protected is not stored.
    if (!sealed) return CommandResult::failure("値の保護に失敗しました: " + key);
    value = nlohmann::json{{kSealed, *sealed}};
  }
  e->data[key] = std::move(value);
  return CommandResult::success();
}

CommandResult StoreCache::remove(const std::string& name, const std::string& key) {
  VQ_STORE_ENTRY(name)
  return CommandResult::success(e->data.erase(key) > 0);
}

CommandResult StoreCache::clear(const std::string& name) {
  VQ_STORE_ENTRY(name)
  e->data = nlohmann::json::object();
  return CommandResult::success();
}

CommandResult StoreCache::keys(const std::string& name) {
  VQ_STORE_ENTRY(name)
  nlohmann::json out = nlohmann::json::array();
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
  for (auto& [k, v] : e->data.items()) out.push_back({k, reveal(name, k, v)});
  return CommandResult::success(out);
}

CommandResult StoreCache::length(const std::string& name) {
  VQ_STORE_ENTRY(name)
  return CommandResult::success(e->data.size());
}

CommandResult StoreCache::save(const std::string& name) {
  VQ_STORE_ENTRY(name)
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  const auto path = dir_ / name;
  if (e->unreadable_on_disk) {
    // The old file could not be parsed; keep it beside the new one instead of overwriting it.
    std::filesystem::rename(path, dir_ / (name + ".bak"), ec);
    e->unreadable_on_disk = false;
  }
  const auto tmp = dir_ / (name + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << e->data.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!out) return CommandResult::failure("ストアファイルの保存に失敗しました: " + name);
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) return CommandResult::failure("ストアファイルの保存に失敗しました: " + ec.message());
  return CommandResult::success();
}

#undef VQ_STORE_ENTRY

}  // namespace vq
