#pragma once
// Per-user folders of the program, under its identifier.
#include <filesystem>
#include <string>

namespace vq::os {

std::filesystem::path roaming_app_data(const std::string& identifier);  // $XDG_CONFIG_HOME/<id>
std::filesystem::path local_app_data(const std::string& identifier);    // $XDG_DATA_HOME/<id>

}  // namespace vq::os
