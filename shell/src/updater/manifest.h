#pragma once
// The release manifest: which version it offers, its notes and date, and this platform's
// package. Only a version above the running one counts as an update.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "vq/config/semver.h"

namespace vq::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct Release {
  std::string version;  // as the manifest writes it
  std::string notes;    // empty when absent
  std::string date;     // rendered publication date, empty when absent
  PlatformEntry entry;
};

struct ManifestReading {
  std::string error;               // non-empty: the manifest could not be used
  std::optional<Release> release;  // empty without error: nothing newer
};

// The manifest key of the platform this program was built for, e.g. "linux-x86_64".
std::string current_platform();

// Reads the manifest body. The notes, date and platform entry are only required of a newer release.
ManifestReading read_manifest(std::string_view body, const SemVer& current, std::string_view platform);

// An RFC 3339 date-time as "2024-05-01 9:05:07.25 +09:00:00": the offset as given, the hour not
// padded, the fraction with at least one digit. Empty when the text is not such a date-time.
std::optional<std::string> render_pub_date(std::string_view rfc3339);

// The answer of check_for_update: {version, body, date}.
nlohmann::json update_info(const Release& r);

}  // namespace vq::updater
