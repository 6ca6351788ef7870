/*
 * Joins the identifier onto GLib's per-user config and data directories; it only builds paths and
 * creates nothing on disk.
 */
#include "os/paths.h"

#include <glib.h>

namespace vq::os {

std::filesystem::path roaming_app_data(const std::string& identifier) {
  return std::filesystem::path(g_get_user_config_dir()) / identifier;
}

std::filesystem::path local_app_data(const std::string& identifier) {
  return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

}  // namespace vq::os
