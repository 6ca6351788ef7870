// The tray icon on Windows (under wine here): the icon in the notification area, its menu with
// the labels in the system's UTF-16, and what the shell's events reach the handlers as.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/framework/testing/fake_app.h"
#include "os/gtk_tray.h"
#include "os/win32_tray.h"

namespace vq::os {
namespace {

TrayConfig config_with(std::vector<std::string>& seen) {
  TrayConfig config;
  config.image = vq::RgbaImage{2, 2, std::vector<uint8_t>(16, 0xff)};
  config.tooltip = "Velquist";
  config.menu = {{"show", "ウィンドウを表示", true}, {"quit", "Velquist を終了", true}};
  config.menu_on_left_click = false;
  config.on_menu = [&seen](AppHandle&, const std::string& id) { seen.push_back("menu " + id); };
  config.on_icon = [&seen](AppHandle&, const TrayIconEvent& e) {
    if (e.kind == TrayIconEvent::Kind::Click)
      seen.push_back(std::string("click ") + (e.button == TrayButton::Left ? "left" : "right") +
                     (e.state == TrayButtonState::Up ? " up" : " down"));
  };
  return config;
}

// The notification area knows the icon: changing it succeeds only for an icon that was added.
bool in_notification_area(HWND window) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = kTrayIconId;
  d.uFlags = NIF_TIP;
  lstrcpynW(d.szTip, L"Velquist", 64);
  return Shell_NotifyIconW(NIM_MODIFY, &d);
}

std::wstring item_label(HMENU menu, UINT position) {
  wchar_t label[64] = {};
  GetMenuStringW(menu, position, label, 64, MF_BYPOSITION);
  return label;
}

TEST(Win32Tray, TheIconCarriesItsMenuAndItsEventsReachTheHandlers) {
  testing::FakeApp app;
  std::vector<std::string> seen;
  std::string error;
  auto tray = Tray::create(app, config_with(seen), {}, error);
  ASSERT_TRUE(tray) << error;
  HWND window = FindWindowW(L"VelquistTray", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(in_notification_area(window));
  auto* menu = static_cast<HMENU>(GetPropW(window, L"VelquistTrayMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(item_label(menu, 0), L"ウィンドウを表示");
  EXPECT_EQ(item_label(menu, 1), L"Velquist を終了");
  // What the notification area sends (version 4: the event in the low word), and the command a
  // chosen item gives.
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONDOWN, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_RBUTTONUP, 1));
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(2, 0), 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(1, 0), 0);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(9, 0), 0);  // no such item
  EXPECT_EQ(seen, (std::vector<std::string>{"click left down", "click left up", "click right up", "menu quit",
                                            "menu show"}));
  // Chosen from the keyboard (Space or Enter) it is the left button's click; the mouse's own
  // click, which the system follows with a selection, is told once.
  seen.clear();
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(NIN_KEYSELECT, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONDOWN, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(WM_LBUTTONUP, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(NIN_SELECT, 1));
  SendMessageW(window, WM_APP + 1, 0, MAKELPARAM(NIN_SELECT, 1));  // Enter on the icon the mouse chose
  EXPECT_EQ(seen, (std::vector<std::string>{"click left down", "click left up", "click left down", "click left up",
                                            "click left down", "click left up"}));
  tray.reset();
  EXPECT_EQ(FindWindowW(L"VelquistTray", nullptr), nullptr);
  EXPECT_FALSE(in_notification_area(window));
}

TEST(Win32Tray, TheIconShowsItsTooltip) {
  const NOTIFYICONDATAW d = tray_icon_data(nullptr, nullptr, "Velquist 音声入力");
  EXPECT_EQ(d.uFlags & (NIF_TIP | NIF_SHOWTIP), static_cast<UINT>(NIF_TIP | NIF_SHOWTIP));
  EXPECT_EQ(std::wstring(d.szTip), L"Velquist 音声入力");
  EXPECT_EQ(d.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));
}

TEST(Win32Tray, AnEmptyImageIsRefused) {
  testing::FakeApp app;
  std::vector<std::string> seen;
  TrayConfig config = config_with(seen);
  config.image = {};
  std::string error;
  EXPECT_FALSE(Tray::create(app, std::move(config), {}, error));
  EXPECT_EQ(error, "the tray image is empty or not RGBA");
}

}  // namespace
}  // namespace vq::os
