#pragma once
// Where the doctor's input goes, on Windows, told to the paste target as it comes: the
// foreground window's changes (a WinEvent hook on EVENT_SYSTEM_FOREGROUND) and every key and
// button press (low-level keyboard and mouse hooks). A thread of its own runs the message loop
// the system calls them on; the hooks only look and pass every event on.
#include <memory>
#include <string>

#include "os/win32_input.h"

namespace vq::os {

class Win32FocusSampler {
 public:
  // Tells `injector`, which must outlive the sampler. One sampler at a time in the process.
  explicit Win32FocusSampler(Win32KeyInjector& injector);
  ~Win32FocusSampler();
  Win32FocusSampler(const Win32FocusSampler&) = delete;
  Win32FocusSampler& operator=(const Win32FocusSampler&) = delete;

  // Installs the hooks; empty once they watch, else the cause (then none is left installed).
  std::string start();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::os
