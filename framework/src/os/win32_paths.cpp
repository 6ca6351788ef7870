// Per-user folders on Windows: the known folders of roaming and local application data, under
// the program's identifier.
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include "os/paths.h"

namespace vq::os {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path)) && path) folder = path;
  CoTaskMemFree(path);
  return folder;
}

std::filesystem::path under(std::filesystem::path base, const std::string& identifier) {
  // Without the known folder there is no safe place: an empty path makes every caller fail
  // rather than write beside the program.
  if (base.empty()) return {};
  return base / std::filesystem::u8path(identifier);
}

}  // namespace

std::filesystem::path roaming_app_data(const std::string& identifier) {
  return under(known_folder(FOLDERID_RoamingAppData), identifier);
}

std::filesystem::path local_app_data(const std::string& identifier) {
  return under(known_folder(FOLDERID_LocalAppData), identifier);
}

}  // namespace vq::os
