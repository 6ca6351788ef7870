// The page interface's built-in commands on Windows, as the GTK application answers them
// (core_commands.cpp and the dialog plug-in): the application's names, the window operations over
// the host's windows, and the message and file dialogs as the system's own.
#include <commdlg.h>

#include "vq/framework/command_args.h"
#include "os/win32_text.h"
#include "portable_plugins.h"
#include "webview2_app.h"

namespace vq {

namespace {

// The window a window command acts on: `label` when given, else the caller.
std::string window_of_call(const CommandCall& call) {
  // A label that is missing or not a string is not refused: the command then acts on the window
  // that sent it.
  if (call.args.is_object()) {
    auto it = call.args.find("label");
    if (it != call.args.end() && it->is_string()) return it->get<std::string>();
  }
  return call.window_label;
}

// Text that os::wide_from_utf8 cannot convert becomes an empty string, so a bad title or file
// pattern never stops a dialog.
std::wstring wide_text(std::string_view utf8) { return os::wide_from_utf8(utf8).value_or(std::wstring()); }

}  // namespace

// Fills commands_, the same table add_command writes to, keyed by group and name. Assignment
// replaces an entry, so a command added later under one of these names takes its place.
void WebView2App::add_core_commands() {
  auto& t = commands_;
  t["app|version"] = [](AppHandle& app, CommandCall& call) {
    call.respond(CommandResult::success(app.context().package.version.to_string()));
  };
  t["app|name"] = [](AppHandle& app, CommandCall& call) { call.respond(CommandResult::success(app.context().package.name)); };
  t["app|identifier"] = [](AppHandle& app, CommandCall& call) {
    call.respond(CommandResult::success(app.context().config.identifier));
  };
  t["app|framework_version"] = [](AppHandle&, CommandCall& call) {
    call.respond(CommandResult::success("vq-framework 1.0 (WebView2)"));
  };

  // The window commands, each on the window it names (or the caller's), which must exist.
  auto on_window = [this](auto f) {
    // The closure keeps a copy of f and looks the window up on each call, so a window closed since
    // then gives a failure and f always gets an existing View.
    return [this, f](AppHandle&, CommandCall& call) {
      const std::string label = window_of_call(call);
      View* v = find(label);
      if (!v) return call.respond(CommandResult::failure("window not found: " + label));
      f(*v, call);
    };
  };
  auto done = [](CommandCall& call) { call.respond(CommandResult::success()); };
  t["window|get_all_windows"] = [this](AppHandle&, CommandCall& call) {
    call.respond(CommandResult::success(window_labels()));
  };
  t["window|hide"] = on_window([this, done](View& v, CommandCall& call) {
    hide_window(v.label);
    done(call);
  });
  t["window|show"] = on_window([this, done](View& v, CommandCall& call) {
    show_window(v.label);
    done(call);
  });
  t["window|set_focus"] = on_window([this, done](View& v, CommandCall& call) {
    focus_window(v.label);
    done(call);
  });
  t["window|unminimize"] = on_window([this, done](View& v, CommandCall& call) {
    unminimize_window(v.label);
    done(call);
  });
  t["window|minimize"] = on_window([this, done](View& v, CommandCall& call) {
    minimize_window(v.label);
    done(call);
  });
  // Answered first: the close may take the caller's own page with it.
  t["window|close"] = on_window([this, done](View& v, CommandCall& call) {
    done(call);
    // The label is copied because the View may be gone by the time the posted work runs;
    // close_window then looks it up afresh.
    std::string label = v.label;
    post([this, label] { close_window(label); });
  });
  t["window|start_dragging"] = on_window([done](View& v, CommandCall& call) {
    // A move by the system from the pointer where it is, as a press on a title bar starts.
    ReleaseCapture();
    // Posted, not sent: the system's move loop runs until the button is released, and a sent
    // message would hold back the answer below until then.
    PostMessageW(v.hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
    done(call);
  });
  t["window|set_always_on_top"] = on_window([this](View& v, CommandCall& call) {
    auto value = read_arg<bool>(call, "value");
    if (!value) return call.respond(CommandResult::failure(value.error));
    call.respond(set_always_on_top(v.label, *value));
  });
  auto position = [](View& v, CommandCall& call) {
    // Screen coordinates, negative on a monitor left of or above the primary one. The zeroed
    // rectangle makes the answer 0, 0 if the call fails.
    RECT r{};
    GetWindowRect(v.hwnd, &r);
    call.respond(CommandResult::success(nlohmann::json{{"x", r.left}, {"y", r.top}}));
  };
  t["window|outer_position"] = on_window(position);
  t["window|inner_position"] = on_window([](View& v, CommandCall& call) {
    // The client area's own corner turned into screen coordinates, so it differs from
    // outer_position by the title bar and borders where the window has them.
    POINT p{0, 0};
    ClientToScreen(v.hwnd, &p);
    call.respond(CommandResult::success(nlohmann::json{{"x", p.x}, {"y", p.y}}));
  });
  t["window|outer_size"] = on_window([](View& v, CommandCall& call) {
    RECT r{};
    GetWindowRect(v.hwnd, &r);
    call.respond(CommandResult::success(nlohmann::json{{"width", r.right - r.left}, {"height", r.bottom - r.top}}));
  });
  t["window|inner_size"] = on_window([](View& v, CommandCall& call) {
    RECT r{};
    GetClientRect(v.hwnd, &r);
    // A client rectangle starts at 0, 0, so right and bottom are already the width and height; the
    // window rectangle above needs the subtraction.
    call.respond(CommandResult::success(nlohmann::json{{"width", r.right}, {"height", r.bottom}}));
  });
  t["window|scale_factor"] = on_window([](View& v, CommandCall& call) {
    const UINT dpi = GetDpiForWindow(v.hwnd);
    // 96 dots per inch is a scale of 1, so 144 gives 1.5. GetDpiForWindow gives 0 for an invalid
    // window, which is answered as 1.
    call.respond(CommandResult::success(dpi ? dpi / 96.0 : 1.0));
  });
  t["window|is_visible"] = on_window([](View& v, CommandCall& call) {
    // Tells shown from hidden only: a window that is minimized or covered by others still counts
    // as visible.
    call.respond(CommandResult::success(IsWindowVisible(v.hwnd) != FALSE));
  });
  t["window|is_decorated"] = on_window([](View& v, CommandCall& call) {
    // Answered from the configuration kept in the View, not from the window's present style.
    call.respond(CommandResult::success(v.config.decorations));
  });
  t["window|is_focused"] = on_window([](View& v, CommandCall& call) {
    // The foreground window is a top-level one, so this holds while the keyboard focus is in the
    // web view inside it.
    call.respond(CommandResult::success(GetForegroundWindow() == v.hwnd));
  });
  t["window|is_minimized"] = on_window([](View& v, CommandCall& call) {
    call.respond(CommandResult::success(IsIconic(v.hwnd) != FALSE));
  });
  t["window|is_always_on_top"] = on_window([](View& v, CommandCall& call) {
    call.respond(CommandResult::success((GetWindowLongPtrW(v.hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0));
  });
  t["window|title"] = on_window([](View& v, CommandCall& call) {
    wchar_t title[512] = L"";
    // A title longer than 511 characters is cut to fit, the last place being the ending NUL.
    GetWindowTextW(v.hwnd, title, static_cast<int>(std::size(title)));
    call.respond(CommandResult::success(os::utf8_from_wide(title)));
  });

  // The dialogs, shown after the page's message has been handled (a modal loop inside the web
  // view's event is what its guidance warns against).
  t["dialog|message"] = [this](AppHandle& app, CommandCall& call) {
    std::string message;
    if (!plugins::take(call, "message", message)) return;
    const UiTexts& texts = app.context().ui_texts;
    std::string title = texts.dialog_title, kind = "info", buttons = "Ok";
    if (!plugins::take_optional(call, "title", title) || !plugins::take_optional(call, "kind", kind) ||
        !plugins::take_optional(call, "buttons", buttons))
      return;
    // A warning or error icon wins over the buttons: "error" with "YesNo" shows the error icon,
    // while "info" with "YesNo" shows the question mark. Unknown button names fall to a single OK
    // below.
    UINT type = kind == "warning" ? MB_ICONWARNING
                : kind == "error" ? MB_ICONERROR
                : buttons == "YesNo" ? MB_ICONQUESTION
                                     : MB_ICONINFORMATION;
    type |= buttons == "YesNo" ? MB_YESNO : buttons == "OkCancel" ? MB_OKCANCEL : MB_OK;
    // Everything is captured by value, since call is only a reference and this handler has
    // returned when the box opens. The window is kept by label and looked up again; if it has
    // closed, the box has no owner.
    post([this, label = call.window_label, respond = call.respond, message, title, type] {
      View* v = find(label);
      const int answer = MessageBoxW(v ? v->hwnd : nullptr, wide_text(message).c_str(), wide_text(title).c_str(), type | MB_TOPMOST);
      // OK and Yes give true; No, Cancel and a box that could not be shown all give false.
      respond(CommandResult::success(answer == IDOK || answer == IDYES));
    });
  };
  t["dialog|open"] = [this](AppHandle& app, CommandCall& call) {
    const UiTexts& texts = app.context().ui_texts;
    std::string title = texts.open_title;
    bool multiple = false, directory = false;
    if (!plugins::take_optional(call, "title", title) || !plugins::take_optional(call, "multiple", multiple) ||
        !plugins::take_optional(call, "directory", directory))
      return;
    if (directory) return call.respond(CommandResult::failure("folder selection is not available"));
    // "name\0*.a;*.b\0" for each filter, then the end.
    std::wstring filter;
    if (auto f = call.args.find("filters"); f != call.args.end() && f->is_array())
      for (auto& one : *f) {
        if (!one.is_object()) continue;
        std::wstring patterns;
        // Extensions come without a dot: "png" and "jpg" become "*.png;*.jpg". Entries that are
        // not strings are skipped.
        for (auto& ext : one.value("extensions", nlohmann::json::array()))
          if (ext.is_string()) patterns += (patterns.empty() ? L"*." : L";*.") + wide_text(ext.get<std::string>());
        auto name = one.find("name");
        filter += (name != one.end() && name->is_string() ? wide_text(name->get<std::string>()) : L"") + L'\0';
        // The NUL is appended as a character of its own, because the string holds several parts.
        // The second NUL that ends the whole list is the one c_str() supplies.
        filter += (patterns.empty() ? L"*.*" : patterns) + L'\0';
      }
    post([this, label = call.window_label, respond = call.respond, title, multiple, filter] {
      View* v = find(label);
      // Zero-filled, so the dialog opens with no file name filled in. The size leaves room for
      // many names, as a multiple selection shares this one buffer.
      std::wstring files(65536, L'\0');
      const std::wstring heading = wide_text(title);
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.hwndOwner = v ? v->hwnd : nullptr;
      ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
      ofn.lpstrFile = files.data();
      ofn.nMaxFile = static_cast<DWORD>(files.size());
      ofn.lpstrTitle = heading.c_str();
      // OFN_EXPLORER makes a multiple selection come back separated by NULs, which the split below
      // relies on. OFN_NOCHANGEDIR keeps the process's current directory as it was.
      ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER |
                  (multiple ? OFN_ALLOWMULTISELECT : 0);
      if (!GetOpenFileNameW(&ofn)) {
        // GetOpenFileNameW gives zero both for a cancel and for a failure; only this code, 0 after
        // a cancel, tells them apart.
        const DWORD err = CommDlgExtendedError();
        if (err != 0) return respond(CommandResult::failure("GetOpenFileNameW: " + std::to_string(err)));
        return respond(CommandResult::success());  // cancelled: null
      }
      // One file: its path. Several: the folder, then each name, each ended by a NUL.
      std::vector<std::wstring> parts;
      // Steps from NUL to NUL until an empty part. "C:\pics", "a.png", "b.png" give three parts
      // and so two paths, "C:\pics\a.png" and "C:\pics\b.png"; a single part is already a full
      // path.
      for (const wchar_t* p = files.c_str(); *p; p += wcslen(p) + 1) parts.emplace_back(p);
      nlohmann::json list = nlohmann::json::array();
      if (parts.size() == 1) {
        list.push_back(os::utf8_from_wide(parts[0]));
      } else {
        for (size_t i = 1; i < parts.size(); ++i) list.push_back(os::utf8_from_wide(parts[0] + L"\\" + parts[i]));
      }
      // With multiple the page gets an array even for one file; without it, the path alone.
      respond(CommandResult::success(multiple ? list : list.empty() ? nlohmann::json() : list[0]));
    });
  };
}

}  // namespace vq
