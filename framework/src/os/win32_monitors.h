#pragma once
// Monitors on Windows (EnumDisplayMonitors): physical pixels in virtual-screen coordinates, the
// work area beside each, and the scale from the monitor's DPI.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/framework/app_handle.h"

namespace vq::os {

struct Win32Monitor {
  Monitor bounds;     // the whole monitor, with its scale
  Monitor work_area;  // without the taskbar and docked bars
  bool primary = false;
};

// Per-monitor DPI awareness for the process, so every coordinate the program sees and gives is
// physical; called once at start, before any window exists. False when the system refused
// (awareness set already, by a manifest, is kept).
bool make_process_dpi_aware();

// The system's calls it takes, the newest first; null where the system lacks one.
struct DpiCalls {
  BOOL(WINAPI* set_context)(HANDLE) = nullptr;  // SetProcessDpiAwarenessContext (Windows 10)
  HRESULT(WINAPI* set_awareness)(int) = nullptr;  // SetProcessDpiAwareness (shcore, Windows 8.1)
  BOOL(WINAPI* set_aware)() = nullptr;          // SetProcessDPIAware: system awareness only
};
bool make_process_dpi_aware_with(const DpiCalls& calls);

// Every monitor in the system's order; empty with `error` set when none could be read.
std::vector<Win32Monitor> win32_monitors(std::string& error);
// The primary monitor (the one at the virtual screen's origin).
std::optional<Win32Monitor> win32_primary_monitor(std::string& error);

}  // namespace vq::os
