// The tray icon on Windows: a notification-area icon (Shell_NotifyIconW) on a hidden window of
// the main thread, with its context menu. Main thread only.
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <windowsx.h>

#include <vector>

#include "os/gtk_tray.h"
#include "os/win32_tray.h"
#include "os/win32_text.h"

namespace vq::os {
namespace {

constexpr wchar_t kWindowClass[] = L"VelquistTray";
constexpr UINT kFirstItem = 1;  // menu item n has command kFirstItem + n

// Top-down BGRA colour and an all-visible mask: the alpha channel gives the shape.
HICON icon_of(const vq::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t{image.width} * image.height * 4)
    return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(image.width);
  header.bV5Height = -static_cast<LONG>(image.height);
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour) return nullptr;
  auto* out = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
    out[i + 3] = image.pixels[i + 3];
  }
  std::vector<uint8_t> mask_bits(((image.width + 15) / 16) * 2 * image.height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, mask_bits.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

NOTIFYICONDATAW tray_icon_data(HWND window, HICON icon, const std::string& tooltip) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = window;
  d.uID = kTrayIconId;
  // Version 4 shows the tooltip only when asked to (NIF_SHOWTIP).
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  d.uCallbackMessage = kTrayIconMessage;
  d.hIcon = icon;
  const std::wstring tip = wide_from_utf8(tooltip).value_or(L"");
  lstrcpynW(d.szTip, tip.c_str(), static_cast<int>(std::size(d.szTip)));
  d.uVersion = NOTIFYICON_VERSION_4;
  return d;
}

struct Tray::State {
  AppHandle* app = nullptr;
  TrayConfig config;
  HWND window = nullptr;
  HMENU menu = nullptr;
  HICON icon = nullptr;
  UINT taskbar_created = 0;

  UINT last_event = 0;  // the icon's previous event

  NOTIFYICONDATAW data() const { return tray_icon_data(window, icon, config.tooltip); }
  bool add() {
    NOTIFYICONDATAW d = data();
    if (!Shell_NotifyIconW(NIM_ADD, &d)) return false;
    Shell_NotifyIconW(NIM_SETVERSION, &d);
    return true;
  }

  void show_menu(int x, int y) {
    // The menu closes when the doctor clicks elsewhere only if our window is in the foreground.
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, x, y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
  }

  void icon_event(UINT event, int x, int y) {
    auto click = [&](TrayIconEvent::Kind kind, TrayButton button, TrayButtonState state) {
      if (config.on_icon) config.on_icon(*app, TrayIconEvent{kind, button, state});
    };
    using K = TrayIconEvent::Kind;
    const UINT previous = last_event;
    last_event = event;
    // The icon chosen: as the left button's click, so that the keyboard reaches what the mouse does.
    auto chosen = [&] {
      click(K::Click, TrayButton::Left, TrayButtonState::Down);
      click(K::Click, TrayButton::Left, TrayButtonState::Up);
      if (config.menu_on_left_click) show_menu(x, y);
    };
    switch (event) {
      // Space or Enter on the icon reached from the keyboard (Win+B).
      case NIN_KEYSELECT: chosen(); break;
      // After the mouse's own release the same click once more: that one was told already.
      case NIN_SELECT:
        if (previous != WM_LBUTTONUP) chosen();
        break;
      case WM_LBUTTONDOWN: click(K::Click, TrayButton::Left, TrayButtonState::Down); break;
      case WM_LBUTTONUP:
        click(K::Click, TrayButton::Left, TrayButtonState::Up);
        if (config.menu_on_left_click) show_menu(x, y);
        break;
      case WM_RBUTTONDOWN: click(K::Click, TrayButton::Right, TrayButtonState::Down); break;
      case WM_RBUTTONUP: click(K::Click, TrayButton::Right, TrayButtonState::Up); break;
      case WM_MBUTTONDOWN: click(K::Click, TrayButton::Middle, TrayButtonState::Down); break;
      case WM_MBUTTONUP: click(K::Click, TrayButton::Middle, TrayButtonState::Up); break;
      case WM_LBUTTONDBLCLK: click(K::DoubleClick, TrayButton::Left, TrayButtonState::Down); break;
      case WM_MOUSEMOVE: click(K::Move, TrayButton::Left, TrayButtonState::Up); break;
      case WM_CONTEXTMENU: show_menu(x, y); break;  // the right button's release, or the menu key
      default: break;
    }
  }

  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kTrayIconMessage) {
      // Version 4: the event in the low word of l, the anchor point in w.
      self->icon_event(LOWORD(l), GET_X_LPARAM(w), GET_Y_LPARAM(w));
      return 0;
    }
    if (self && message == WM_COMMAND && HIWORD(w) == 0) {
      const UINT item = LOWORD(w);
      if (item >= kFirstItem && item - kFirstItem < self->config.menu.size() && self->config.on_menu)
        self->config.on_menu(*self->app, self->config.menu[item - kFirstItem].id);
      return 0;
    }
    // Explorer restarted: its notification area is new and empty.
    if (self && self->taskbar_created && message == self->taskbar_created) {
      self->add();
      return 0;
    }
    return DefWindowProcW(window, message, w, l);
  }

  ~State() {
    if (window) {
      NOTIFYICONDATAW d = data();
      Shell_NotifyIconW(NIM_DELETE, &d);
      RemovePropW(window, L"VelquistTrayMenu");
      DestroyWindow(window);
    }
    if (menu) DestroyMenu(menu);
    if (icon) DestroyIcon(icon);
  }
};

std::unique_ptr<Tray> Tray::create(AppHandle& app, TrayConfig config, const std::filesystem::path&,
                                   std::string& error) {
  auto state = std::make_unique<State>();
  state->app = &app;
  state->config = std::move(config);
  state->icon = icon_of(state->config.image);
  if (!state->icon) {
    error = "the tray image is empty or not RGBA";
    return nullptr;
  }
  state->menu = CreatePopupMenu();
  if (!state->menu) {
    error = win32_last_error("CreatePopupMenu");
    return nullptr;
  }
  for (size_t i = 0; i < state->config.menu.size(); ++i) {
    const TrayMenuItem& item = state->config.menu[i];
    const std::wstring label = wide_from_utf8(item.label).value_or(L"");
    AppendMenuW(state->menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), kFirstItem + i, label.c_str());
  }
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &State::window_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);  // fails harmlessly when registered already
  // A hidden top-level window (not message-only): it hears the taskbar's broadcasts.
  state->window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  cls.hInstance, nullptr);
  if (!state->window) {
    error = win32_last_error("CreateWindowExW");
    return nullptr;
  }
  SetWindowLongPtrW(state->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
  SetPropW(state->window, L"VelquistTrayMenu", state->menu);
  state->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  if (!state->add()) {
    error = win32_last_error("Shell_NotifyIconW");
    return nullptr;
  }
  return std::unique_ptr<Tray>(new Tray(std::move(state)));
}

Tray::Tray(std::unique_ptr<State> state) : state_(std::move(state)) {}
Tray::~Tray() = default;

}  // namespace vq::os
