#pragma once
// Handing a verified package to its installer. On Linux the package is itself the installer: it
// is written to a private folder and started as a program of its own session. On Windows it is
// the per-user installer, started the same way and told to take over from this process (it waits
// for the process to end, replaces the program and starts it again).
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vq::updater {

// The cause when the package cannot be written for want of disk space.
inline constexpr const char* kNoDiskSpace = "ディスクの空き容量が足りません";

class Installer {
 public:
  virtual ~Installer() = default;
  // Empty once the installer process has really started (its program was executed), else the cause.
  virtual std::string launch(std::span<const uint8_t> package, std::string_view file_name) = 0;
};

class ProcessInstaller : public Installer {
 public:
  explicit ProcessInstaller(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string launch(std::span<const uint8_t> package, std::string_view file_name) override;

 private:
  std::filesystem::path folder_;
};

#ifndef _WIN32
// "<what>: <the system's text>"; for a full disk or quota kNoDiskSpace, the system's text logged.
std::string write_failure_cause(const char* what, int err);
#endif

// The package's file name from its address: the last path segment when it is a plain name.
std::string package_file_name(std::string_view url);

}  // namespace vq::updater
