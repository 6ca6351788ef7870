#include "os/win32_monitors.h"

#include <windows.h>

namespace vq::os {
namespace {

Monitor record(const RECT& r, double scale) {
  return Monitor{r.left, r.top, static_cast<uint32_t>(r.right - r.left), static_cast<uint32_t>(r.bottom - r.top), scale};
}

// GetDpiForMonitor lives in shcore.dll, which older systems (and some wine versions) lack:
// looked up when first needed, 96 DPI (scale 1) without it.
double scale_of(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto get_dpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  UINT dpi_x = 96, dpi_y = 96;
  if (get_dpi && get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y) == S_OK && dpi_x > 0) return dpi_x / 96.0;
  return 1.0;
}

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const double scale = scale_of(monitor);
  reinterpret_cast<std::vector<Win32Monitor>*>(data)->push_back(
      Win32Monitor{record(info.rcMonitor, scale), record(info.rcWork, scale), (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

}  // namespace

bool make_process_dpi_aware_with(const DpiCalls& calls) {
  if (calls.set_context) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, and the first per-monitor context where the
    // system does not know it (Windows 10 before 1703, wine): an unknown context is refused as a
    // bad parameter, and system awareness would then be all the process got.
    if (calls.set_context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)))) return true;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return false;  // set already (a manifest)
    return calls.set_context(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-3))) != FALSE;
  }
  // Windows 8.1: PROCESS_PER_MONITOR_DPI_AWARE.
  if (calls.set_awareness) return calls.set_awareness(2) == S_OK;
  return calls.set_aware && calls.set_aware() != FALSE;
}

bool make_process_dpi_aware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  auto find = [](HMODULE module, const char* name) {
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
  };
  DpiCalls calls;
  calls.set_context = reinterpret_cast<BOOL(WINAPI*)(HANDLE)>(find(user32, "SetProcessDpiAwarenessContext"));
  calls.set_awareness = reinterpret_cast<HRESULT(WINAPI*)(int)>(find(shcore, "SetProcessDpiAwareness"));
  calls.set_aware = &SetProcessDPIAware;
  return make_process_dpi_aware_with(calls);
}

std::vector<Win32Monitor> win32_monitors(std::string& error) {
  error.clear();
  std::vector<Win32Monitor> monitors;
  if (!EnumDisplayMonitors(nullptr, nullptr, &collect, reinterpret_cast<LPARAM>(&monitors)) || monitors.empty()) {
    error = "no monitor could be read";
    monitors.clear();
  }
  return monitors;
}

std::optional<Win32Monitor> win32_primary_monitor(std::string& error) {
  for (const auto& m : win32_monitors(error)) {
    if (m.primary) return m;
  }
  if (error.empty()) error = "no primary monitor";
  return std::nullopt;
}

}  // namespace vq::os
