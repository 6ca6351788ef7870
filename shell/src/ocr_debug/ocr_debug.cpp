#include "ocr_debug/ocr_debug.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "vq/framework/base64.h"
#include "vq/framework/os/private_files.h"
#include "vq/framework/os/utf8_path.h"

namespace vq::ocr_debug {
namespace {

namespace fs = std::filesystem;

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  if (::localtime_s(&tm, &now) != 0) ::gmtime_s(&tm, &now);
#else
  if (::localtime_r(&now, &tm) == nullptr) ::gmtime_r(&now, &tm);
#endif
  return tm;
}

// Written whole or not at all, as the stores write theirs: a full disk leaves no cut or empty
// file behind (nor the temporary one), and an older file of the same name stays until the new
// one is on disk.
std::optional<std::string> write_whole(const fs::path& folder, const std::string& name, std::string_view bytes) {
  return os::replace_private_file(folder / os::path_from_utf8(name), folder / os::path_from_utf8(".vq-tmp." + name),
                                  bytes);
}

}  // namespace

std::string sanitize_category(std::string_view category) {
  std::string out(category);
  // Byte-wise is safe: every replaced character is ASCII, and UTF-8 never uses ASCII bytes inside
  // a multi-byte character.
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        c = '_';
        break;
      default:
        if (u < 0x20) c = '_';
    }
  }
  return out;
}

std::string file_stem(const std::tm& t, std::string_view category) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return std::string(stamp) + "_" + sanitize_category(category);
}

CommandResult save_ocr_debug_at(const fs::path& app_data_dir, const std::string& image_base64,
                                const std::string& response_json, const std::string& category,
                                const std::tm& local_time) {
  if (app_data_dir.empty()) return CommandResult::failure("application data folder is unknown");
  // Screenshots of patient data: the folders and files are the user's alone.
  const fs::path folder = app_data_dir / "ocr-debug";
  if (auto err = os::ensure_private_dir(app_data_dir)) return CommandResult::failure(std::move(*err));
  if (auto err = os::ensure_private_dir(folder)) return CommandResult::failure(std::move(*err));

  const std::string stem = file_stem(local_time, category);
  // Text that is not strict Base64 writes no image; the answer is still written.
  if (const auto image = base64::decode(image_base64)) {
    if (auto err = write_whole(folder, stem + "_image.png",
                               std::string_view(reinterpret_cast<const char*>(image->data()), image->size()))) {
      return CommandResult::failure(std::move(*err));
    }
  }
  if (auto err = write_whole(folder, stem + "_response.json", response_json)) {
    return CommandResult::failure(std::move(*err));
  }
  return CommandResult::success(nullptr);
}

}  // namespace vq::ocr_debug

namespace vq {

CommandResult save_ocr_debug(const std::filesystem::path& app_data_dir, const std::string& image_base64,
                             const std::string& response_json, const std::string& category) {
  return ocr_debug::save_ocr_debug_at(app_data_dir, image_base64, response_json, category, ocr_debug::local_now());
}

}  // namespace vq
