#pragma once
// save_text_file: the save dialog over the calling window, then the text written as UTF-8 to the
// path the user chose there. The page proposes a file name only; it never names a path, so the
// one file written is the one the user picked. Granted to the template editor alone.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vq/framework/app_handle.h"
#include "vq/framework/command_result.h"

namespace vq {

// Answers the path written, null when the user cancelled, or a failure text.
CommandResult save_text_file(AppHandle& app, std::string_view caller, const std::string& file_name,
                             const std::string& contents, const std::string& filter_name,
                             const std::vector<std::string>& extensions);

namespace files {

// The proposed name as one plain file name: path separators and control characters become "_",
// and a name of dots alone (which would name a folder) becomes "file".
std::string plain_file_name(std::string_view name);

// Replaces `path` by `contents`: the whole new text or, on any failure, the old file untouched
// (written beside it, flushed, renamed over). A symbolic link is followed: the file it points to
// is replaced so, and the link stays. Empty on success, else the cause.
std::string write_text_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace files
}  // namespace vq
