#pragma once
// save_ocr_debug: stores one screenshot and the OCR answer to it under <app data>/ocr-debug as
//   <YYYYmmdd_HHMMSS>_<category>_image.png and <YYYYmmdd_HHMMSS>_<category>_response.json
// (local time). Files of the same name are replaced. Answers null, or the operating system's error
// text without a prefix.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "vq/framework/command_result.h"

namespace vq {

// app_data_dir: the roaming application-data folder under the application identifier.
CommandResult save_ocr_debug(const std::filesystem::path& app_data_dir, const std::string& image_base64,
                             const std::string& response_json, const std::string& category);

}  // namespace vq

namespace vq::ocr_debug {

// Every character a Windows file name cannot hold (\ / : * ? " < > | and U+0000..U+001F) becomes
// "_", so the category is always one part of a file name. Everything else stays.
std::string sanitize_category(std::string_view category);

// "%Y%m%d_%H%M%S" of the given local time, "_", and the sanitised category.
std::string file_stem(const std::tm& local_time, std::string_view category);

// save_ocr_debug at a given local time.
CommandResult save_ocr_debug_at(const std::filesystem::path& app_data_dir, const std::string& image_base64,
                                const std::string& response_json, const std::string& category,
                                const std::tm& local_time);

}  // namespace vq::ocr_debug
