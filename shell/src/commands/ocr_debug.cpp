#include "shell/src/commands/ocr_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>

#include "framework/src/base64.h"

namespace vq::ocr_debug {
namespace {

namespace fs = std::filesystem;

// Creates or truncates the file and writes all bytes; the operating system's error text on failure.
std::optional<std::string> write_whole_file(const fs::path& file, const void* data, std::size_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::system_category().message(errno);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(fd, p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::system_category().message(err);
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  // Delayed write errors (a full disk over NFS, for one) surface only here.
  if (::close(fd) != 0) return std::system_category().message(errno);
  return std::nullopt;
}

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (::localtime_r(&now, &tm) == nullptr) ::gmtime_r(&now, &tm);
  return tm;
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
  const fs::path folder = app_data_dir / "ocr-debug";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return CommandResult::failure(ec.message());

  const std::string stem = file_stem(local_time, category);
  // Text that is not strict Base64 writes no image; the answer is still written.
  if (const auto image = base64::decode(image_base64)) {
    if (auto err = write_whole_file(folder / (stem + "_image.png"), image->data(), image->size())) {
      return CommandResult::failure(std::move(*err));
    }
  }
  if (auto err = write_whole_file(folder / (stem + "_response.json"), response_json.data(), response_json.size())) {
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
