/*
 * Fetches the release manifest and, for an install, downloads, verifies and starts the package it
 * names. Both commands build a fresh Updater from the settings and pass it to check; install runs
 * that check itself, so it does not rely on an earlier check_for_update. The package goes to the
 * installer only after its signature matches and the signed comment agrees with the offered
 * version and file name. Install calls share one InstallGuard, which stays taken once an installer
 * has started.
 */
#include "updater/updater.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "vq/config/build_settings.h"
#include "updater/progress.h"
#include "updater/release_comment.h"
#include "shell/updater_ca.h"

namespace vq::updater {
namespace {

const char* kInitFailed = "アップデーターの初期化に失敗しました: ";
const char* kHeaderFailed = "ヘッダー設定失敗: ";
const char* kCheckFailed = "アップデート確認に失敗しました: ";
const char* kInstallFailed = "インストールに失敗しました: ";

// Allows visible ASCII only, so a token cannot carry a line break that would end the header. The
// unsigned type makes bytes above 0x7f compare as large values, not negative ones.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

// The extra CA bundle exists only in the test build, whose stand-in serves HTTPS on loopback.
std::string extra_ca_file() {
  if constexpr (build::kAutomation) return build::kUpdaterTestCaFile;
  return {};
}

BuiltUpdater init_failure(const std::string& cause) { return {std::nullopt, kInitFailed + cause}; }

}  // namespace

BuiltUpdater build_updater(const nlohmann::json& settings, const SemVer& current, std::string_view token,
                           std::string platform) {
  if (!settings.is_object()) return init_failure("the updater has no settings");
  auto endpoints = settings.find("endpoints");
  // Only the first endpoint is used; the emptiness test must come before the index.
  if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
    return init_failure("the updater has no endpoint");
  std::string endpoint = (*endpoints)[0].get<std::string>();
  auto origin = origin_of(endpoint);
  if (!origin || origin->scheme != "https") return init_failure("the update endpoint is not an HTTPS address");
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return init_failure("the updater has no public key");
  auto key = parse_public_key_base64(pubkey->get<std::string>());
  if (!key.value) return init_failure(key.error);

  Updater u;
  u.endpoint = std::move(endpoint);
  u.pubkey = *key.value;
  u.current = current;
  u.platform = std::move(platform);
  u.policy.token_origin = *origin;
  // Without a token there is nothing to authorise; an empty credential is not sent.
  if (!token.empty()) {
    if (!valid_header_value(token)) return {std::nullopt, std::string(kHeaderFailed) + "invalid HTTP header value"};
    u.policy.authorization = "token " + std::string(token);
  }
  return {std::move(u), {}};
}

BuiltUpdater build_updater(AppHandle& app) {
  const auto& plugins = app.context().config.plugins;
  // Missing settings become JSON null, which the other overload reports as "the updater has no
  // settings".
  nlohmann::json settings = plugins.is_object() && plugins.contains("updater") ? plugins.at("updater") : nullptr;
  return build_updater(settings, app.context().package.version, build::kUpdaterToken);
}

CheckResult check(HttpTransport& http, const Updater& u) {
  std::string body;
  auto r = fetch(http, u.policy, u.endpoint, nullptr, [&](std::span<const uint8_t> chunk) -> std::string {
    // Tested before appending, so body never grows past the limit.
    if (body.size() + chunk.size() > kMaxManifestBytes) return "the release manifest is too large";
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  if (!r.error.empty()) return {r.error, {}};
  if (!r.ok()) return {"the release manifest request failed with status: " + std::to_string(r.status), {}};
  auto m = read_manifest(body, u.current, u.platform);
  if (!m.error.empty()) return {m.error, {}};
  return {{}, std::move(m.release)};
}

InstallOutcome install(HttpTransport& http, Installer& installer, const Updater& u, InstallGuard& guard,
                       const ProgressSink& progress) {
  if (!guard.try_enter())
    return {CommandResult::failure(std::string(kInstallFailed) + "an update is already being installed")};
  // Leave holds started by reference and releases the guard on every way out, exceptions included,
  // unless started has been set. It is created only after try_enter succeeded, so a refused call
  // does not release the guard of the install that is running.
  bool started = false;
  struct Leave {
    InstallGuard& g;
    bool& keep;
    ~Leave() {
      if (!keep) g.leave();
    }
  } leave{guard, started};

  auto c = check(http, u);
  if (!c.cause.empty()) return {CommandResult::failure(kCheckFailed + c.cause)};
  // Nothing newer is a success with installer_started false, so the caller does not end the
  // process.
  if (!c.release) return {CommandResult::success()};
  const Release& release = *c.release;

  std::vector<uint8_t> package;
  std::optional<ProgressCounter> counter;
  uint64_t total = 0;
  auto r = fetch(
      http, u.policy, release.entry.url,
      [&](const HttpHead& head) {
        // Must run before the first chunk, whose handler dereferences counter. Starting again from
        // an empty package and a new counter keeps bytes of an earlier response out.
        total = parse_content_length(head.content_length);
        counter.emplace(total);
        package.clear();
      },
      [&](std::span<const uint8_t> chunk) -> std::string {
        // An announced size above the limit is refused at the first chunk, before anything is
        // stored. Without an announced size total is 0, and the running sum alone enforces the
        // limit.
        if (total > kMaxPackageBytes || package.size() + chunk.size() > kMaxPackageBytes)
          return "the package is larger than " + std::to_string(kMaxPackageBytes >> 20) + " MiB";
        package.insert(package.end(), chunk.begin(), chunk.end());
        if (progress) progress(counter->add(chunk.size()).to_json());
        return {};
      });
  if (!r.error.empty()) return {CommandResult::failure(kInstallFailed + r.error)};
  if (!r.ok())
    return {CommandResult::failure(std::string(kInstallFailed) +
                                   "Download request failed with status: " + std::to_string(r.status))};

  std::string trusted_comment;
  // Must come before the comment is examined: trusted_comment is filled only when the signatures
  // match.
  if (auto err = verify_package(package, release.entry.signature, u.pubkey, &trusted_comment); !err.empty())
    return {CommandResult::failure(kInstallFailed + err)};
  // The manifest is unsigned: only the signed comment says which release this package is.
  const std::string file_name = package_file_name(release.entry.url);
  // The name compared here is the same string that launch receives, so the package is started
  // under the name it was signed with.
  if (auto err = check_release_comment(trusted_comment, release.version, file_name, u.current); !err.empty())
    return {CommandResult::failure(kInstallFailed + err)};
  if (auto err = installer.launch(package, file_name); !err.empty())
    return {CommandResult::failure(kInstallFailed + err)};
  // Set only after launch reported no error; from here on Leave keeps the guard taken, and a later
  // install call is refused.
  started = true;
  return {CommandResult::success(), true};
}

CommandResult check_for_update(AppHandle& app) {
  auto built = build_updater(app);
  if (!built.updater) return CommandResult::failure(built.error);
  CurlTransport http(extra_ca_file());
  auto c = check(http, *built.updater);
  if (!c.cause.empty()) {
    std::fprintf(stderr, "[updater] check failed: %s\n", c.cause.c_str());
    return CommandResult::failure(kCheckFailed + c.cause);
  }
  // Answers without a value when nothing is newer, which sets it apart from the update_info answer
  // below.
  if (!c.release) return CommandResult::success();
  return CommandResult::success(update_info(*c.release));
}

CommandResult install_update(AppHandle& app) {
  // Both windows (main and settings) may ask at once; only one install may run.
  static InstallGuard guard;
  auto built = build_updater(app);
  if (!built.updater) return CommandResult::failure(built.error);
  CurlTransport http(extra_ca_file());
  ProcessInstaller installer(app.local_dir() / "updates");
  auto outcome = install(http, installer, *built.updater, guard,
                         [&app](const nlohmann::json& p) { app.emit("update-progress", p); });
  // Covers failures as well as nothing newer; the application keeps running in both cases.
  if (!outcome.installer_started) return outcome.result;
  // The installer runs: end the process with 0. This call never answers; its worker waits for
  // the process to end, and answers null only if that somehow does not happen.
  app.exit(0);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return CommandResult::success();
}

}  // namespace vq::updater
