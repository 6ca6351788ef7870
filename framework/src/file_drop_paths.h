#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq {

// The local file paths named by a text/uri-list drop: one URI a line (CRLF or LF), "#"
// lines are comments, file:// URIs become file-system paths (percent-decoded), and every
// other URI (http, a remote host's file) is left out.
std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list);

}  // namespace vq
