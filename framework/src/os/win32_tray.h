#pragma once
// The notification-area icon's data on Windows (os::Tray's Win32 side, win32_tray.cpp).
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>

namespace vq::os {

// The id of the one icon on the tray's window, and the message its events come as.
constexpr UINT kTrayIconId = 1;
constexpr UINT kTrayIconMessage = WM_APP + 1;

// What Shell_NotifyIconW is given for the icon of `window`: its image, its tooltip (UTF-8) and
// its events as kTrayIconMessage in version 4's form.
NOTIFYICONDATAW tray_icon_data(HWND window, HICON icon, const std::string& tooltip);

}  // namespace vq::os
