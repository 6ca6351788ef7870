#pragma once
// The trusted comment a release package is signed with, which binds the signature to one version
// and one file name. The manifest is not signed: without this, any package ever signed with the
// key could be offered as any newer version (a replayed or altered manifest bringing back an old
// build). minisign signs the trusted comment together with the signature, so its text is as
// trustworthy as the package itself.
//
// Format (one line, fields separated by one tab, each "key:value", the value running to the tab):
//
//   timestamp:<seconds since 1970>\tfile:<package file name>\tversion:<semantic version>
//
// minisign's own default comment has the same shape ("timestamp:…\tfile:…"); ours adds the
// version. Readers require `file` and `version` exactly once and ignore other keys. Sign with
//   minisign -S -s KEY -m FILE -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' …)"
// as scripts/sign-release.sh does; every signing script must write this same text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/config/semver.h"

namespace vq::updater {

struct ReleaseComment {
  std::string version;
  std::string file;
};

// The comment to sign a release with.
std::string release_comment(std::string_view version, std::string_view file, uint64_t timestamp);

// The version and file a trusted comment names; empty when it names either not exactly once.
std::optional<ReleaseComment> read_release_comment(std::string_view text);

// Empty when the signed release is newer than `current` and is the one offered (`version` as the
// manifest writes it, `file` the package's file name), else the reason in Japanese.
std::string check_release_comment(std::string_view trusted_comment, std::string_view version,
                                  std::string_view file, const SemVer& current);

}  // namespace vq::updater
