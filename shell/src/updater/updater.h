#pragma once
// Update check and install: the manifest at the build's update endpoint, this platform's package
// streamed with progress events, its minisign signature checked against the build's key, and the
// installer started. Each command builds its own updater; nothing persists between calls.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vq/config/semver.h"
#include "vq/framework/app_handle.h"
#include "vq/framework/command_result.h"
#include "updater/http.h"
#include "updater/installer.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

namespace vq::updater {

struct Updater {
  std::string endpoint;
  PublicKey pubkey;
  SemVer current;
  std::string platform;
  RequestPolicy policy;
};

struct BuiltUpdater {
  std::optional<Updater> updater;
  std::string error;  // the full failure text
};

// From the updater plug-in's settings ({endpoints, pubkey}), the running version and the access
// token; failures are "アップデーターの初期化に失敗しました: …" or "ヘッダー設定失敗: …".
BuiltUpdater build_updater(const nlohmann::json& settings, const SemVer& current, std::string_view token,
                           std::string platform = current_platform());
// The same from the application's context and the build's token.
BuiltUpdater build_updater(AppHandle& app);

// The largest package held in memory; bigger ones are refused before they exhaust it.
inline constexpr uint64_t kMaxPackageBytes = 512ull << 20;
inline constexpr uint64_t kMaxManifestBytes = 4ull << 20;

struct CheckResult {
  std::string cause;               // non-empty: the check failed
  std::optional<Release> release;  // empty without cause: nothing newer
};
CheckResult check(HttpTransport& http, const Updater& u);

// One install at a time in the process: a second call while one runs is refused.
class InstallGuard {
 public:
  bool try_enter() { return !busy_.exchange(true); }
  void leave() { busy_.store(false); }

 private:
  std::atomic<bool> busy_{false};
};

struct InstallOutcome {
  CommandResult result;           // the answer when the installer was not started
  bool installer_started = false;
};

using ProgressSink = std::function<void(const nlohmann::json&)>;

// Check, download with progress, verify, start the installer. The guard stays taken once the
// installer has started: the process is about to end and must not start another one.
InstallOutcome install(HttpTransport& http, Installer& installer, const Updater& u, InstallGuard& guard,
                       const ProgressSink& progress);

// The two native commands.
CommandResult check_for_update(AppHandle& app);
CommandResult install_update(AppHandle& app);

}  // namespace vq::updater
