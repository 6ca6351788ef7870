/*
 * Writes and reads the tab-separated trusted comment of a release, and compares what it names with
 * the release on offer. check_release_comment reads the comment first, then tests the signed
 * version against the running one and the offered one, and last the file name. The first failed
 * test decides the reason returned.
 */
#include "updater/release_comment.h"

#include <vector>

namespace vq::updater {

std::string release_comment(std::string_view version, std::string_view file, uint64_t timestamp) {
  return "timestamp:" + std::to_string(timestamp) + "\tfile:" + std::string(file) + "\tversion:" +
         std::string(version);
}

std::optional<ReleaseComment> read_release_comment(std::string_view text) {
  std::optional<std::string> version, file;
  bool twice = false;
  while (true) {
    size_t tab = text.find('\t');
    std::string_view field = text.substr(0, tab);
    // Split at the first colon, so "file:a:b" has the value "a:b"; a field without a colon is
    // skipped.
    size_t colon = field.find(':');
    if (colon != std::string_view::npos) {
      std::string_view key = field.substr(0, colon);
      std::string value(field.substr(colon + 1));
      auto* slot = key == "version" ? &version : key == "file" ? &file : nullptr;
      if (slot) {
        // A repeated key voids the whole comment, even when both values agree.
        if (*slot) twice = true;
        *slot = std::move(value);
      }
    }
    if (tab == std::string_view::npos) break;
    text.remove_prefix(tab + 1);
  }
  if (twice || !version || !file || version->empty() || file->empty()) return std::nullopt;
  return ReleaseComment{std::move(*version), std::move(*file)};
}

std::string check_release_comment(std::string_view trusted_comment, std::string_view version,
                                  std::string_view file, const SemVer& current) {
  auto signed_release = read_release_comment(trusted_comment);
  if (!signed_release) return "署名にリリースのバージョンとファイル名が記されていません";
  auto signed_version = SemVer::parse(signed_release->version);
  if (!signed_version) return "署名されたバージョン（" + signed_release->version + "）を読み取れません";
  if (!(*signed_version > current))
    return "署名されたバージョン（" + signed_release->version + "）は現在のバージョン（" + current.to_string() +
           "）より新しくありません";
  // Compared as text, so the manifest must spell the version exactly as it was signed.
  if (signed_release->version != version)
    return "署名されたバージョン（" + signed_release->version + "）が提示されたバージョン（" + std::string(version) +
           "）と一致しません";
  if (signed_release->file != file)
    return "署名されたファイル名（" + signed_release->file + "）がパッケージのファイル名（" + std::string(file) +
           "）と一致しません";
  return {};
}

}  // namespace vq::updater
