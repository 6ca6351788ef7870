#include "file_drop_paths.h"

#include <glib.h>

namespace vq {

std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < uri_list.size()) {
    size_t end = uri_list.find('\n', start);
    if (end == std::string_view::npos) end = uri_list.size();
    std::string_view line = uri_list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // A NUL inside a line would cut the URI short into another name.
    if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) continue;
    std::string uri(line);
    // Refuses other schemes, other hosts and bad escapes; the hostname is not wanted.
    gchar* hostname = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &hostname, nullptr);
    bool local = path && (!hostname || g_strcmp0(hostname, "localhost") == 0);
    if (local && *path) paths.emplace_back(path);
    g_free(hostname);
    g_free(path);
  }
  return paths;
}

}  // namespace vq
