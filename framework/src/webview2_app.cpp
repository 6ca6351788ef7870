/*
 * Runs the application's windows on Win32 with a WebView2 page in each, and carries commands and
 * events between pages and native code. `create_window` records a View, makes the native window
 * and asks for its web view; the answer comes later, and `attach` then installs settings, handlers
 * and start scripts before the first navigation. Page requests are served from memory by `serve`;
 * page messages go through `on_page_message` to `dispatch`, whose answer is posted back under the
 * message's id. The table of views belongs to the main thread, so public calls hop there first.
 * Handlers and queued work keep a window's label rather than its View and look it up again,
 * because the window may close in between.
 */
#include "webview2_app.h"

#include <commdlg.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <cwctype>
#include <type_traits>

#include "vq/config/permissions.h"
#include "vq/framework/command_args.h"
#include "assets.h"
#include "bridge_message.h"
#include "os/win32_monitors.h"
#include "os/win32_text.h"
#include "vq/framework/os/system_text.h"

namespace vq {

using Microsoft::WRL::ComPtr;

namespace {

constexpr wchar_t kWindowClass[] = L"VelquistWindow";

// A COM object that answers one of the web view's callback interfaces (`I`, whose Invoke takes
// `A...`) with a function.
template <class I, class... A>
class Callback final : public I {
 public:
  Callback(const IID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  // Answers for IUnknown and the one interface it was made for. COM asks for the out pointer to be
  // null on refusal and for a reference to be added on success.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and refs_ with it, may be gone by the
    // return.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_(a...); }

 private:
  // A reference, not a copy: the IID must outlive the callback, as the global IID constants do.
  const IID& iid_;
  std::function<HRESULT(A...)> fn_;
  // Starts at 1, the reference held by whoever creates the object.
  std::atomic<ULONG> refs_{1};
};

template <class I, class... A>
ComPtr<I> callback(const IID& iid, std::type_identity_t<std::function<HRESULT(A...)>> fn) {
  ComPtr<I> p;
  // Attach takes over the reference the object was born with. Plain assignment would add a second
  // one and the object would never be freed.
  p.Attach(new Callback<I, A...>(iid, std::move(fn)));
  return p;
}

// A text the web view handed over (CoTaskMemAlloc'd), taken and freed.
std::wstring take_text(LPWSTR text) {
  std::wstring s = text ? text : L"";
  CoTaskMemFree(text);
  return s;
}

// Text that is not valid UTF-8 becomes an empty string rather than an error.
std::wstring wide(std::string_view utf8) { return os::wide_from_utf8(utf8).value_or(std::wstring()); }

// Gives, for example, `CoInitializeEx: 0x80004005` followed by the system's wording when it has
// one. Ten characters and the terminator fit the 16-character buffer.
std::string hresult_text(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  std::string text = os::win32_error_text(static_cast<unsigned long>(hr));
  return std::string(what) + ": " + code + (text.empty() ? "" : " " + text);
}

double scale_of(HWND window) {
  // 96 DPI is scale 1, so 144 gives 1.5. The call answers 0 for an invalid window, which is taken
  // as unscaled.
  const UINT dpi = GetDpiForWindow(window);
  return dpi ? dpi / 96.0 : 1.0;
}

// Logical to physical pixels; out-of-range doubles (and NaN) never reach an int cast.
int physical(double logical, double scale) {
  const double v = logical * scale;
  // Written as a negated comparison because NaN fails every comparison: it lands here and becomes
  // the minimum. Within the range the fraction is dropped, so 100.5 at scale 1.5 is 150.75 and
  // gives 150.
  if (!(v >= WindowCoordinate::kMin)) return static_cast<int>(WindowCoordinate::kMin);
  if (v > WindowCoordinate::kMax) return static_cast<int>(WindowCoordinate::kMax);
  return static_cast<int>(v);
}

}  // namespace


WebView2App::WebView2App(AppContext context, ComPtr<ICoreWebView2Environment> environment, WebView2Hooks hooks)
    : Win32App(std::move(context)), environment_(std::move(environment)), hooks_(std::move(hooks)) {
  origin_ = "https://" + this->context().config.scheme + ".localhost";
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &WebView2App::view_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.lpszClassName = kWindowClass;
  RegisterClassExW(&cls);  // fails harmlessly when registered already
  add_core_commands();
}

WebView2App::~WebView2App() {
  // Closed from here on, a window's events find no application to tell.
  while (!views_.empty()) {
    auto it = views_.begin();
    // Taken out of the table first, then cut off from its window through the user data. The
    // WM_DESTROY that DestroyWindow sends then goes to the default procedure, so neither plugins
    // nor hooks are called during destruction.
    std::unique_ptr<View> v = std::move(it->second);
    views_.erase(it);
    if (v->controller) v->controller->Close();
    SetWindowLongPtrW(v->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(v->hwnd);
  }
}

void WebView2App::add_plugin(plugins::PortablePlugin plugin) {
  // Stored as `plugin|command`, the form `dispatch` looks up once it has cut the `plugin:` prefix.
  // A later plugin with the same pair replaces the earlier one.
  for (auto& [name, command] : plugin.commands) commands_[plugin.name + "|" + name] = command;
  if (plugin.init) plugin.init(*this);
  plugins_.push_back(std::move(plugin));
}

// The page of window `label` is gone (the window closed, or another page starts in it).
void WebView2App::page_gone(const std::string& label) {
  // Called for each permitted navigation, the first included, and when the window is destroyed.
  // Streams waiting for the old page go first; the plugins then drop what they keep for the label.
  answers_.drop_owner(label);
  for (auto& p : plugins_)
    if (p.page_gone) p.page_gone(*this, label);
}

// A window that cannot be made is logged and the rest still open. The setup hook runs after that
// loop, so it can find the windows, though their pages may not have loaded yet.
void WebView2App::start() {
  for (const auto& c : context().config.windows) {
    CommandResult made = create_window(c);
    if (!made.ok) std::fprintf(stderr, "[windows] %s: %s\n", c.label.c_str(), made.error.c_str());
  }
  if (hooks_.setup) {
    CommandResult r = hooks_.setup(*this);
    if (!r.ok) std::fprintf(stderr, "Failed to setup app: %s\n", r.error.c_str());
  }
}

WebView2App::View* WebView2App::find(std::string_view label) {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second.get();
}

// Walks the table, because views are keyed by label and window messages bring only a handle.
WebView2App::View* WebView2App::find(HWND window) {
  for (auto& [label, v] : views_)
    if (v->hwnd == window) return v.get();
  return nullptr;
}

HWND WebView2App::native_window(std::string_view label) {
  // The lambda may capture by reference because on_main_sync waits for its result. The same holds
  // for the other calls built on it.
  return on_main_sync([&]() -> HWND {
    View* v = find(label);
    return v ? v->hwnd : nullptr;
  });
}

// ---- windows ----

CommandResult WebView2App::create_window(const WindowConfig& c) {
  // Success means that the native window exists and its web view was asked for. A failure after
  // that point is printed by the completion handler, since the caller has its answer by then.
  return on_main_sync([&]() -> CommandResult {
    if (find(c.label)) return CommandResult::failure("a window labelled " + c.label + " already exists");
    DWORD style = 0;
    if (c.decorations) {
      style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
      if (c.resizable) style |= WS_THICKFRAME;
      // Maximizing is offered only to windows that may also be resized.
      if (c.maximizable && c.resizable) style |= WS_MAXIMIZEBOX;
    } else {
      // Frameless: the pages draw their own title bar.
      style = WS_POPUP | WS_CLIPCHILDREN;
      if (c.resizable) style |= WS_THICKFRAME;
    }
    if (c.minimizable) style |= WS_MINIMIZEBOX | WS_SYSMENU;
    // A tool window gets no taskbar button; an app window is given one.
    DWORD ex = c.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (c.always_on_top) ex |= WS_EX_TOPMOST;

    auto view = std::make_unique<View>();
    view->label = c.label;
    view->config = c;
    view->config.url.clear();  // the address (and a large init data in it) goes to the view alone
    View* v = view.get();
    // Entered in the table before the window exists: CreateWindowExW sends messages while it runs,
    // and `view_proc` matches them to the record that has no handle yet. `this` travels along as
    // the creation parameter.
    views_[c.label] = std::move(view);
    HWND hwnd = CreateWindowExW(ex, kWindowClass, wide(c.title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd) {
      views_.erase(c.label);
      return CommandResult::failure(os::win32_last_error("CreateWindowExW"));
    }
    v->hwnd = hwnd;
    // The size asked for is the page's, in logical pixels of the monitor the window is on.
    const double scale = scale_of(hwnd);
    // The window was created at a default size because its DPI is known only once it exists; the
    // real size is worked out now and set below.
    const SIZE outer = outer_size(*v, c.width, c.height);
    const int w = outer.cx, h = outer.cy;
    int x = 0, y = 0;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // Both coordinates are needed; with one alone the choice falls to centring or to the system's
    // placement.
    if (c.x && c.y) {
      x = physical(*c.x, scale);
      y = physical(*c.y, scale);
    } else if (c.center) {
      MONITORINFO mi{};
      mi.cbSize = sizeof mi;
      GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &mi);
      // Centred in the work area, which leaves out the taskbar. On an area from 0 to 1920 a window
      // 800 wide starts at (1920 - 800) / 2 = 560.
      x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2;
      y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2;
    } else {
      flags |= SWP_NOMOVE;
    }
    SetWindowPos(hwnd, nullptr, x, y, w, h, flags);

    // A missing leading slash is added: `a.html` and `/a.html` give the same address, and an empty
    // one becomes the root, `/`.
    const std::string address = origin_ + (!c.url.empty() && c.url.front() == '/' ? c.url : "/" + c.url);
    std::string label = c.label;
    HRESULT hr = environment_->CreateCoreWebView2Controller(
        hwnd, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                  [this, label, hwnd, address](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                    // Runs later from the message loop. Comparing the handle as well as the label
                    // catches a window that was closed and replaced by another with the same
                    // label.
                    View* v = find(label);
                    if (!v || v->hwnd != hwnd) {
                      // The window went before its web view came.
                      if (controller) controller->Close();
                      return S_OK;
                    }
                    if (FAILED(result) || !controller) {
                      std::fprintf(stderr, "[windows] %s: %s\n", label.c_str(),
                                   hresult_text("CreateCoreWebView2Controller", result).c_str());
                      return S_OK;
                    }
                    attach(label, controller);
                    // Navigation comes after `attach`, so the request filter and the start scripts
                    // are already in place for the first page.
                    if (v->web) v->web->Navigate(wide(address).c_str());
                    return S_OK;
                  })
                  .Get());
    if (FAILED(hr)) {
      // Undone in this order so that the WM_DESTROY sent by DestroyWindow finds neither a record
      // nor an application and no closing events are fired for a window that was never reported.
      views_.erase(c.label);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
      return CommandResult::failure(hresult_text("CreateCoreWebView2Controller", hr));
    }
    // Shown without activation when focus is not wanted, so the window does not take the keyboard
    // from the one in use.
    if (c.visible) ShowWindow(hwnd, c.focus ? SW_SHOW : SW_SHOWNOACTIVATE);
    return CommandResult::success();
  });
}

// The web view of window `label` set up: its settings, its handlers, the page scripts, its size.
void WebView2App::attach(const std::string& label, ICoreWebView2Controller* controller) {
  View* v = find(label);
  // The record keeps its own reference; the pointer passed to the completion handler is only lent
  // for the call.
  v->controller = controller;
  if (FAILED(controller->get_CoreWebView2(&v->web)) || !v->web) return;
  ICoreWebView2* web = v->web.Get();

  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(web->get_Settings(&settings)) && settings) {
    settings->put_AreDevToolsEnabled(hooks_.debug_tools);
    settings->put_AreDefaultContextMenusEnabled(hooks_.debug_tools);
    // alert and confirm come to ScriptDialogOpening, as the program's own dialogs.
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsScriptEnabled(TRUE);
  }
  if (v->config.transparent) {
    // The background colour needs a newer controller interface. Where the runtime does not offer
    // it, the view keeps its default background. The first field of the colour is alpha, 0 for
    // fully transparent.
    ComPtr<ICoreWebView2Controller2> c2;
    if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(c2.GetAddressOf()))))
      c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 255, 255, 255});
  }

  // One variable serves all registrations because no handler is removed by token; they stay for
  // the life of the web view.
  EventRegistrationToken token;
  web->add_WebMessageReceived(
      callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
          IID_ICoreWebView2WebMessageReceivedEventHandler,
          [this, label](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            // The window is looked up for each message, as an event may still arrive while it is
            // going away.
            if (View* v = find(label)) on_page_message(*v, sender, args);
            return S_OK;
          })
          .Get(),
      &token);

  // Only our own pages, and nothing the pages did not ask for.
  web->add_NavigationStarting(
      callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [this, label](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            const std::wstring uri = take_text(raw);
            bool allowed = own_address(uri) || uri == L"about:blank";
            // A window's page lives as long as the window: a reload or a step through its
            // history would lose the page's state.
            ComPtr<ICoreWebView2NavigationStartingEventArgs3> kinded;
            // Starts as a new document, so when the runtime lacks the interface that tells the
            // kind, the address check alone decides.
            COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
            if (allowed &&
                SUCCEEDED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                               reinterpret_cast<void**>(kinded.GetAddressOf()))) &&
                SUCCEEDED(kinded->get_NavigationKind(&kind)) && kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT)
              allowed = false;
            if (!allowed) {
              std::fprintf(stderr, "[bridge] navigation away from the application cancelled\n");
              args->put_Cancel(TRUE);
            } else {
              // An allowed navigation replaces the page in this window, so what belonged to the
              // previous page is dropped before the new one starts.
              page_gone(label);
            }
            return S_OK;
          })
          .Get(),
      &token);
  web->add_NewWindowRequested(
      callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled without a window given: none opens.
            std::fprintf(stderr, "[bridge] new window refused\n");
            args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  web->add_PermissionRequested(
      callback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) -> HRESULT {
            // Starts as unknown, so if the kind cannot be read the request is denied.
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            args->get_PermissionKind(&kind);
            LPWSTR raw = nullptr;
            args->get_Uri(&raw);
            // The microphone is for our own pages only; everything else is refused.
            const bool allow = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE && own_address(take_text(raw));
            args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
  web->add_ScriptDialogOpening(
      callback<ICoreWebView2ScriptDialogOpeningEventHandler, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*>(
          IID_ICoreWebView2ScriptDialogOpeningEventHandler,
          [this, label](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
            COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
            args->get_Kind(&kind);
            if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT && kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM)
              return S_OK;  // not accepted: a prompt answers null, a leave question stays
            LPWSTR raw = nullptr;
            args->get_Message(&raw);
            std::wstring message = take_text(raw);
            // The dialog is shown after the event returns, as the web view asks of a handler
            // that waits on the user.
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(&deferral);
            ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> held(args);
            // Everything is captured by value, and `held` keeps the event arguments alive after
            // the handler has returned. The deferral tells the web view that the answer is still
            // to come.
            post([this, label, kind, message, deferral, held] {
              View* v = find(label);
              const std::wstring title = wide(context().ui_texts.dialog_title);
              const UINT type = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT ? MB_OK | MB_ICONINFORMATION
                                                                               : MB_YESNO | MB_ICONQUESTION;
              // MessageBoxW runs its own message loop, so the window may close while the dialog is
              // open. `v` is not used after this call for that reason.
              const int answer = MessageBoxW(v ? v->hwnd : nullptr, message.c_str(), title.c_str(), type | MB_TOPMOST);
              // Leaving it unaccepted makes `confirm` return false in the page. The deferral is
              // completed in both cases, or the page's script would stay blocked.
              if (answer == IDOK || answer == IDYES) held->Accept();
              if (deferral) deferral->Complete();
            });
            return S_OK;
          })
          .Get(),
      &token);

  // The pages from memory: every request for our origin.
  web->AddWebResourceRequestedFilter(wide(origin_ + "/*").c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // This event is raised only for addresses that match a registered filter, so the filter above
  // decides what `serve` gets to see.
  web->add_WebResourceRequested(
      callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .Get(),
      &token);

  // The window's record, then the framework's page scripts, at document start.
  nlohmann::json meta{{"label", label}};
  // Each plugin can add a member under its own name; null means it has nothing for this window and
  // the member is left out.
  for (auto& p : plugins_)
    if (p.page_start)
      if (nlohmann::json data = p.page_start(*this, label); !data.is_null()) meta[p.name] = std::move(data);
  // A stored text that is not valid UTF-8 is replaced rather than failing the window.
  const std::string record = "window.__VQ_WINDOW__ = Object.freeze(" +
                             meta.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  // Registered on the view rather than run once, so the record is there again for a later document
  // in this window.
  web->AddScriptToExecuteOnDocumentCreated(wide(record).c_str(), nullptr);
  for (const auto& ps : context().page_scripts)
    if (!ps.source.empty()) web->AddScriptToExecuteOnDocumentCreated(wide(ps.source).c_str(), nullptr);

  // The window got its size before the web view existed, and the earlier WM_SIZE had no controller
  // to pass it to.
  fit(*v);
  controller->put_IsVisible(TRUE);
}

// The frame's size for a page of `cw` × `ch` logical pixels at the window's DPI.
SIZE WebView2App::outer_size(const View& v, double cw, double ch) const {
  // At scale 1.5 a page of 800 × 600 becomes 1200 × 900. A frameless window is exactly that size;
  // a decorated one grows by its frame and caption, which push left and top below zero, so the
  // size is taken as a difference.
  const double scale = scale_of(v.hwnd);
  RECT r{0, 0, physical(cw, scale), physical(ch, scale)};
  if (v.config.decorations)
    AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(v.hwnd, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(v.hwnd, GWL_EXSTYLE)), GetDpiForWindow(v.hwnd));
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void WebView2App::fit(View& v) {
  // WM_SIZE can arrive before the web view does; there is nothing to place then.
  if (!v.controller) return;
  RECT r{};
  GetClientRect(v.hwnd, &r);
  v.controller->put_Bounds(r);
}

void WebView2App::fire(WindowEventKind kind, const std::string& label) {
  if (!hooks_.window_event) return;
  WindowEvent ev{kind, label};
  hooks_.window_event(*this, ev);
}

// Finds the application through the window's user data and the view through the handle. Messages
// that come before WM_NCCREATE, or after the link was cut, have no application and go to the
// default procedure.
LRESULT CALLBACK WebView2App::view_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    // The creation parameter is the `this` that `create_window` passed. Once stored, it lets later
    // messages find their application.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* app = reinterpret_cast<WebView2App*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  View* v = app ? app->find(window) : nullptr;
  // WM_NCCREATE itself is left to the default procedure, which must return TRUE for the creation
  // to go on. The first message after it claims the record without a handle.
  if (!v && app && message != WM_NCCREATE) {
    // During CreateWindowExW the record is there but its window not yet set.
    for (auto& [label, view] : app->views_)
      if (!view->hwnd) {
        view->hwnd = window;
        v = view.get();
        break;
      }
  }
  if (!v) return DefWindowProcW(window, message, w, l);
  return app->on_message(*v, message, w, l);
}

LRESULT WebView2App::on_message(View& v, UINT message, WPARAM w, LPARAM l) {
  // A copy, because a hook called below may close the window and free `v` together with its label.
  const std::string label = v.label;
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(l);
      const auto& c = v.config;
      if (c.min_width || c.min_height) {
        // Limits are given for the page and converted to the outer size. A limit set in one
        // direction leaves the system's value for the other: the 0 put in its place is computed
        // but not used.
        SIZE p = outer_size(v, c.min_width.value_or(0), c.min_height.value_or(0));
        if (c.min_width) mm->ptMinTrackSize.x = p.cx;
        if (c.min_height) mm->ptMinTrackSize.y = p.cy;
      }
      if (c.max_width || c.max_height) {
        SIZE p = outer_size(v, c.max_width.value_or(0), c.max_height.value_or(0));
        if (c.max_width) mm->ptMaxTrackSize.x = p.cx;
        if (c.max_height) mm->ptMaxTrackSize.y = p.cy;
      }
      return 0;
    }
    case WM_NCCALCSIZE:
      // Frameless: the page is the whole window (its sizing frame stays, unseen, for the edges
      // below).
      if (!v.config.decorations && w) return 0;
      return DefWindowProcW(v.hwnd, message, w, l);
    case WM_NCHITTEST: {
      // A maximized window has no edges to drag, so it is left to the default handling together
      // with framed and fixed-size ones.
      if (v.config.decorations || !v.config.resizable || IsZoomed(v.hwnd))
        return DefWindowProcW(v.hwnd, message, w, l);
      // The edges of a frameless window still resize it.
      RECT r{};
      GetWindowRect(v.hwnd, &r);
      // The signed cast keeps coordinates on monitors left of or above the primary one negative: a
      // low word of 0xFF9C is -100, not 65436.
      const int x = static_cast<short>(LOWORD(l)), y = static_cast<short>(HIWORD(l));
      const int edge = GetSystemMetricsForDpi(SM_CXSIZEFRAME, GetDpiForWindow(v.hwnd)) +
                       GetSystemMetricsForDpi(SM_CXPADDEDBORDER, GetDpiForWindow(v.hwnd));
      // The right and bottom of a RECT lie just outside the window, hence >= there. With an
      // 8-pixel edge and right = 800, x from 792 on counts as the edge.
      const bool left = x < r.left + edge, right = x >= r.right - edge;
      const bool top = y < r.top + edge, bottom = y >= r.bottom - edge;
      // Corners are tested before sides; the other way round, a corner would count as a side and
      // resize in one direction only.
      if (top && left) return HTTOPLEFT;
      if (top && right) return HTTOPRIGHT;
      if (bottom && left) return HTBOTTOMLEFT;
      if (bottom && right) return HTBOTTOMRIGHT;
      if (left) return HTLEFT;
      if (right) return HTRIGHT;
      if (top) return HTTOP;
      if (bottom) return HTBOTTOM;
      return HTCLIENT;
    }
    case WM_DPICHANGED: {
      // The system's proposal keeps the window's logical size on the new monitor.
      const auto* r = reinterpret_cast<const RECT*>(l);
      SetWindowPos(v.hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      fit(v);
      return 0;
    }
    case WM_SIZE:
      if (w == SIZE_MINIMIZED) {
        // The flag lets Minimized fire once, even if the message repeats. The page is not fitted
        // here, as a minimized window has no useful client area.
        if (!v.minimized) {
          v.minimized = true;
          fire(WindowEventKind::Minimized, label);
        }
        return 0;
      }
      fit(v);
      // The first size after a minimize is reported as Restored in place of Resized, so a hook
      // gets one event for it, not two.
      if (v.minimized) {
        v.minimized = false;
        fire(WindowEventKind::Restored, label);
      } else {
        fire(WindowEventKind::Resized, label);
      }
      return 0;
    case WM_MOVE:
      fire(WindowEventKind::Moved, label);
      return 0;
    case WM_ACTIVATE:
      // Called first because the default handling moves the focus to the window itself. After
      // MoveFocus it would take the focus away from the page again.
      DefWindowProcW(v.hwnd, message, w, l);  // the keyboard focus to the window, then to its page
      if (LOWORD(w) != WA_INACTIVE) {
        if (v.controller) v.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        fire(WindowEventKind::Focused, label);
      }
      return 0;
    case WM_CLOSE: {
      // The hook runs before anything is destroyed and may set `prevent_close` on the event, which
      // keeps the window open. Without a hook the window closes.
      WindowEvent ev{WindowEventKind::CloseRequested, label};
      if (hooks_.window_event) hooks_.window_event(*this, ev);
      // The hook may have closed it already.
      if (View* still = find(label); still && !ev.prevent_close) DestroyWindow(still->hwnd);
      return 0;
    }
    case WM_DESTROY: {
      auto it = views_.find(label);
      // Out of the table before anyone is told, so plugins and hooks find no such window and its
      // label is free again. `gone` keeps the object behind `v` alive to the end of this case.
      std::unique_ptr<View> gone = std::move(it->second);
      views_.erase(it);
      page_gone(label);
      if (gone->controller) gone->controller->Close();
      // Messages that follow WM_DESTROY go to the default procedure from here on, not to a view
      // that is about to be freed.
      SetWindowLongPtrW(gone->hwnd, GWLP_USERDATA, 0);
      fire(WindowEventKind::Destroyed, label);
      return 0;
    }
    default:
      return DefWindowProcW(v.hwnd, message, w, l);
  }
}

bool WebView2App::window_exists(std::string_view label) {
  return on_main_sync([&] { return find(label) != nullptr; });
}

std::vector<std::string> WebView2App::window_labels() {
  return on_main_sync([&] {
    std::vector<std::string> labels;
    for (auto& [label, v] : views_) labels.push_back(label);
    return labels;
  });
}

CommandResult WebView2App::set_always_on_top(std::string_view label, bool on) {
  return on_main_sync([&]() -> CommandResult {
    View* v = find(label);
    if (!v) return CommandResult::failure("window not found: " + std::string(label));
    // The zeros are ignored because of the flags: only the place in the window order changes. The
    // recorded setting below follows once the system has agreed.
    if (!SetWindowPos(v->hwnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
      return CommandResult::failure(os::win32_last_error("SetWindowPos"));
    v->config.always_on_top = on;
    return CommandResult::success();
  });
}

void WebView2App::close_window(std::string_view label) {
  on_main_sync([&] {
    // The same path as the user's close button, so the CloseRequested hook can still refuse.
    // SendMessageW returns after the message has been handled.
    if (View* v = find(label)) SendMessageW(v->hwnd, WM_CLOSE, 0, 0);
  });
}

void WebView2App::hide_window(std::string_view label) {
  on_main_sync([&] {
    if (View* v = find(label)) ShowWindow(v->hwnd, SW_HIDE);
  });
}

void WebView2App::show_window(std::string_view label) {
  on_main_sync([&] {
    // A minimized window has to be restored; SW_SHOW would leave it minimized.
    if (View* v = find(label)) ShowWindow(v->hwnd, IsIconic(v->hwnd) ? SW_RESTORE : SW_SHOW);
  });
}

void WebView2App::focus_window(std::string_view label) {
  on_main_sync([&] {
    if (View* v = find(label)) {
      SetForegroundWindow(v->hwnd);
      SetFocus(v->hwnd);
    }
  });
}

void WebView2App::unminimize_window(std::string_view label) {
  on_main_sync([&] {
    // Checked first because SW_RESTORE would also bring a maximized window back to its normal
    // size.
    if (View* v = find(label); v && IsIconic(v->hwnd)) ShowWindow(v->hwnd, SW_RESTORE);
  });
}

void WebView2App::minimize_window(std::string_view label) {
  on_main_sync([&] {
    if (View* v = find(label)) ShowWindow(v->hwnd, SW_MINIMIZE);
  });
}

void WebView2App::move_window(std::string_view label, double x, double y) {
  on_main_sync([&] {
    View* v = find(label);
    if (!v) return;
    // The scale is that of the monitor the window is on before the move, even if the target lies
    // on another one.
    const double scale = scale_of(v->hwnd);
    SetWindowPos(v->hwnd, nullptr, physical(x, scale), physical(y, scale), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

Query<Rect> WebView2App::outer_frame(std::string_view label) {
  return on_main_sync([&]() -> Query<Rect> {
    View* v = find(label);
    if (!v) return Query<Rect>::fail("window not found: " + std::string(label));
    RECT r{};
    if (!GetWindowRect(v->hwnd, &r)) return Query<Rect>::fail(os::win32_last_error("GetWindowRect"));
    // The system's own coordinates, not divided by the scale, whereas `move_window` takes logical
    // ones. At scale 1.5 a frame read at x = 150 was moved there with x = 100.
    return Query<Rect>::ok(Rect{r.left, r.top, r.right - r.left, r.bottom - r.top});
  });
}

Query<bool> WebView2App::is_minimized(std::string_view label) {
  return on_main_sync([&]() -> Query<bool> {
    View* v = find(label);
    if (!v) return Query<bool>::fail("window not found: " + std::string(label));
    return Query<bool>::ok(IsIconic(v->hwnd) != FALSE);
  });
}

Query<bool> WebView2App::is_visible(std::string_view label) {
  return on_main_sync([&]() -> Query<bool> {
    View* v = find(label);
    if (!v) return Query<bool>::fail("window not found: " + std::string(label));
    return Query<bool>::ok(IsWindowVisible(v->hwnd) != FALSE);
  });
}

Query<bool> WebView2App::is_always_on_top(std::string_view label) {
  return on_main_sync([&]() -> Query<bool> {
    View* v = find(label);
    if (!v) return Query<bool>::fail("window not found: " + std::string(label));
    // Read from the live window style rather than from the recorded setting.
    return Query<bool>::ok((GetWindowLongPtrW(v->hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
  });
}

Query<std::optional<Monitor>> WebView2App::current_monitor(std::string_view label) {
  using Q = Query<std::optional<Monitor>>;
  return on_main_sync([&]() -> Q {
    View* v = find(label);
    if (!v) return Q::fail("window not found: " + std::string(label));
    HMONITOR on = MonitorFromWindow(v->hwnd, MONITOR_DEFAULTTONULL);
    // A window that touches no monitor is a valid answer, empty, and not a failure.
    if (!on) return Q::ok(std::nullopt);
    MONITORINFO mi{};
      mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(on, &mi)) return Q::fail(os::win32_last_error("GetMonitorInfoW"));
    std::string error;
    // The window's monitor is picked from the list by its top-left corner. If none matches, the
    // answer is empty unless listing the monitors reported an error.
    for (const auto& m : os::win32_monitors(error))
      if (m.bounds.x == mi.rcMonitor.left && m.bounds.y == mi.rcMonitor.top) return Q::ok(m.bounds);
    return error.empty() ? Q::ok(std::nullopt) : Q::fail(error);
  });
}

Query<std::optional<std::string>> WebView2App::ask_save_path(std::string_view label, const SaveDialogOptions& o) {
  using Q = Query<std::optional<std::string>>;
  return on_main_sync([&]() -> Q {
    View* v = find(label);
    // The dialog expects the name and the patterns each closed by a null, with one more null at
    // the end, which c_str supplies. A filter `Images` for png and jpg has the parts `Images` and
    // `*.png;*.jpg`.
    std::wstring filter = wide(o.filter_name);
    filter.push_back(L'\0');
    std::wstring patterns;
    for (const auto& ext : o.extensions) {
      if (!patterns.empty()) patterns += L";";
      patterns += L"*." + wide(ext);
    }
    filter += patterns.empty() ? L"*.*" : patterns;
    filter.push_back(L'\0');
    std::wstring file = wide(o.suggested_name);
    // One buffer for both directions: it carries the suggested name in and the chosen path out.
    // The size leaves room for long paths, and the zero fill ends the suggestion.
    file.resize(std::max<size_t>(file.size() + 1, 32768), L'\0');
    const std::wstring title = wide(o.title.empty() ? context().ui_texts.save_title : o.title);
    const std::wstring ext = o.extensions.empty() ? std::wstring() : wide(o.extensions.front());
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = v ? v->hwnd : nullptr;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = title.c_str();
    // Added by the dialog when the user types a name without an extension; the first one listed is
    // used.
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    // Asks before replacing a file.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // c_str makes the conversion stop at the first null; the string itself still has the full
    // buffer length.
    if (GetSaveFileNameW(&ofn)) return Q::ok(os::utf8_from_wide(file.c_str()));
    const DWORD err = CommDlgExtendedError();
    // The dialog returns false for both a cancel and an error; an extended code of 0 means the
    // user cancelled.
    if (err == 0) return Q::ok(std::nullopt);  // cancelled
    return Q::fail("GetSaveFileNameW: " + std::to_string(err));
  });
}

// ---- events ----

void WebView2App::run_script(View& v, const std::string& script) {
  // A window whose web view has not arrived yet has nowhere to run the script, so it is dropped.
  if (v.web) v.web->ExecuteScript(wide(script).c_str(), nullptr);
}

void WebView2App::emit(std::string_view event, const nlohmann::json& payload) {
  // Built once on the sender's thread and shared, so queueing the work copies a pointer and not a
  // possibly large script.
  auto script = std::make_shared<const std::string>(event_script(event, payload));
  run_on_main([this, script] {
    for (auto& [label, v] : views_) run_script(*v, *script);
  });
}

void WebView2App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  auto script = std::make_shared<const std::string>(event_script(event, payload));
  // The label is copied into a string because the work may run after the caller's text is gone.
  run_on_main([this, l = std::string(label), script] {
    if (View* v = find(l)) run_script(*v, *script);
  });
}

// The scripts were laid out with the text in them: checked on the sender's thread, then run as
// they are, in order. ExecuteScript only queues each for the web view's own process, so the
// pieces need no pacing here.
void WebView2App::emit_text_to(std::string_view label, std::shared_ptr<const TextEvent> event) {
  // A text that is not plain takes the ordinary way, as a JSON payload in a single script.
  if (!event->plain()) return emit_to(label, event->event(), event->text());
  run_on_main([this, l = std::string(label), event = std::move(event)] {
    if (View* v = find(l))
      for (const std::string& script : event->scripts()) run_script(*v, script);
  });
}

void WebView2App::emit_retained(std::string_view event, const nlohmann::json& payload) {
  // The list is changed on the main thread, and `dispatch` reads it when a page starts to listen.
  // Windows open now get the event at once; later listeners get it from the list.
  run_on_main([this, e = std::string(event), p = payload] {
    retained_.emplace_back(e, p);
    emit(e, p);
  });
}

// ---- the command bridge ----

bool WebView2App::own_address(std::wstring_view address) const {
  const std::wstring o = wide(origin_);
  return address == o || (address.size() > o.size() && address.substr(0, o.size()) == o && address[o.size()] == L'/');
}

// A page's message: {"id": n, "message": the bridge message's text}, answered with
// {"id": n, "reply": the answer's text}. Only a message that our own page sent through the
// window's own web view is read; any other is dropped before it reaches a command.
void WebView2App::on_page_message(View& v, ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw = nullptr;
  if (sender != v.web.Get() || FAILED(args->get_Source(&raw)) || !own_address(take_text(raw))) {
    std::fprintf(stderr, "[bridge] message refused: not from the application's own page\n");
    return;
  }
  // The pointer was freed by take_text above, so it is cleared before it is used again.
  raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) {
    std::fprintf(stderr, "[bridge] message refused: not a text\n");
    return;
  }
  // Text that is not JSON gives a discarded value, which is not an object and so fails the check
  // below. An id such as -1 or 1.5 is refused as well.
  auto outer = nlohmann::json::parse(os::utf8_from_wide(take_text(raw)), nullptr, false);
  if (!outer.is_object() || !outer.contains("id") || !outer["id"].is_number_unsigned() || !outer.contains("message") ||
      !outer["message"].is_string()) {
    std::fprintf(stderr, "[bridge] message refused: %s\n", std::string(kMalformedBridgeMessage).c_str());
    return;
  }
  const auto id = outer["id"].get<std::uint64_t>();
  const std::string label = v.label;
  // Holds the id and the label, not the view, so a command may answer long after this method has
  // returned. Posting goes through the main thread, and an answer for a closed window is dropped.
  Responder responder([this, id, label](CommandResult r) {
    if (r.ok && r.stream) {
      // Kept for the page only while its window is there: one that closed before its answer
      // (the overlay, which its capture closes) would leave the stream to wait for its expiry.
      run_on_main([this, id, label, r]() mutable {
        View* v = find(label);
        if (!v || !v->web) return;
        // Copied out first, because the stream is moved into `answers_` while the envelope is
        // being built.
        std::string kind = r.stream->kind;
        nlohmann::json envelope{{"ok", std::move(r.value)}};
        envelope["stream"] = {{"id", answers_.add(std::move(r.stream), label)}, {"kind", std::move(kind)}};
        // The reply is itself JSON text inside JSON, so the page parses twice: id 7 with a result
        // of true is sent as an object whose `reply` is the string `{"ok":true}`.
        nlohmann::json answer{{"id", id}, {"reply", envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}};
        v->web->PostWebMessageAsJson(wide(answer.dump()).c_str());
      });
      return;
    }
    nlohmann::json envelope = r.ok ? nlohmann::json{{"ok", std::move(r.value)}} : nlohmann::json{{"err", r.error}};
    nlohmann::json answer{{"id", id}, {"reply", envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}};
    // Serialised and widened here, on the thread that answers, so the window's thread merely posts
    // it. The shared pointer spares copying a long text.
    auto text = std::make_shared<std::wstring>(wide(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    run_on_main([this, label, text] {
      if (View* v = find(label); v && v->web) v->web->PostWebMessageAsJson(text->c_str());
    });
  });
  CommandCall call;
  // Fills `call` from the message text; an empty string back means it was accepted, anything else
  // is the refusal to send to the page.
  std::string refused = read_bridge_message(outer["message"].get_ref<const std::string&>(), call);
  if (!refused.empty()) return responder(CommandResult::failure(std::move(refused)));
  // Set from the window the message came through, after the message was read, so a page cannot
  // name another window as the caller.
  call.window_label = label;
  call.respond = responder;
  dispatch(call);
}

// Plugin commands pass the permission check, then the built-in event commands, then the table
// filled by `add_plugin`. Names without the prefix go to the application's own hook.
void WebView2App::dispatch(CommandCall& call) {
  constexpr std::string_view prefix = "plugin:";
  if (call.name.starts_with(prefix)) {
    // `plugin:event|listen` becomes `event|listen`, the form used by the checks below and by the
    // command table.
    std::string full = call.name.substr(prefix.size());
    CallOrigin from{call.window_label, call.window_label, true};
    // An empty result means the command is not permitted for this window. The check comes before
    // the built-in event commands, so those need permission as well.
    if (check_command(context().permissions, full, from).empty())
      return call.respond(CommandResult::failure(refusal_text(call.name)));
    // Listeners live in the page; native code only broadcasts.
    if (full == "event|unlisten") return call.respond(CommandResult::success());
    if (full == "event|listen") {
      call.respond(CommandResult::success());
      // The call has been answered by now, so an unreadable event name just means that nothing is
      // sent again.
      auto event = read_arg<std::string>(call, "event");
      if (!event) return;
      // A retained notice again to the page that listens now, once its listener is in place
      // (after its listen call has settled in the page).
      for (const auto& [name, payload] : retained_)
        if (name == *event)
          run_on_main_after(std::chrono::milliseconds(50),
                            [this, label = call.window_label, name = name, payload = payload] {
                              // Goes by label through `emit_to`, so a window that closes during
                              // the delay simply gets nothing. Name and payload were copied, as
                              // the list may grow meanwhile.
                              emit_to(label, name, payload);
                            });
      return;
    }
    if (full == "event|emit" || full == "event|emit_to") {
      auto event = read_arg<std::string>(call, "event");
      if (!event) return call.respond(CommandResult::failure(event.error));
      if (full == "event|emit") {
        // A missing payload is sent as null.
        emit(*event, call.args.value("payload", nlohmann::json()));
      } else {
        auto target = read_arg<std::string>(call, "target");
        if (!target) return call.respond(CommandResult::failure(target.error));
        emit_to(*target, *event, call.args.value("payload", nlohmann::json()));
      }
      return call.respond(CommandResult::success());
    }
    auto it = commands_.find(full);
    if (it == commands_.end()) return call.respond(CommandResult::failure("Command " + call.name + " is not implemented"));
    return it->second(*this, call);
  }
  // The hook returns false for a name it does not know, and the page then gets an error instead of
  // waiting for an answer.
  if (!hooks_.invoke || !hooks_.invoke(*this, call))
    call.respond(CommandResult::failure("Command " + call.name + " not found"));
}

// ---- serving ----

namespace {

// The bytes are copied into the stream, so the source may be freed right after. With no data the
// result is an empty stream that grows as it is written to. The new stream arrives with one
// reference, which Attach takes over.
ComPtr<IStream> memory_stream(const void* data, size_t size) {
  ComPtr<IStream> s;
  s.Attach(SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
  return s;
}

}  // namespace

void WebView2App::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw = nullptr;
  // Without a readable address no response is set, and the request goes on as if there were no
  // handler.
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(&raw))) return;
  const std::wstring uri = take_text(raw);
  if (!own_address(uri)) return;  // not ours: the web view goes on as it would
  const std::string path = request_path_of(os::utf8_from_wide(uri));
  // For answers ready during the event: the response is set before the handler returns, so no
  // deferral is needed. `args` is used only within this call.
  auto respond = [this, args](const void* data, size_t size, int status, const wchar_t* reason,
                              const std::string& type) {
    ComPtr<IStream> body = memory_stream(data, size);
    const std::wstring headers = type.empty() ? std::wstring() : L"Content-Type: " + wide(type);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.Get(), status, reason, headers.c_str(), &response)))
      args->put_Response(response.Get());
  };
  if (path.starts_with(kAnswerStreamPath)) {
    // A streamed answer, once: written out on a worker, handed over whole.
    auto stream = answers_.take(std::string_view(path).substr(kAnswerStreamPath.size()));
    if (!stream) return respond("", 0, 404, L"Not Found", "text/plain");
    // Keeps the request open after this handler returns, while the worker writes the body.
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(&deferral);
    // The handler's pointer is only lent for the event; this reference keeps the arguments usable
    // until the response has been set.
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> held(args);
    spawn_blocking([this, stream, deferral, held] {
      // Written straight into the response's memory stream here: the window's thread only hands
      // it over, with no copy of megabytes of its own.
      ComPtr<IStream> body = memory_stream(nullptr, 0);
      bool written = body != nullptr;
      stream->produce([&](std::string_view piece) {
        ULONG put = 0;
        // Once a piece fails, `written` stays false and later pieces are skipped. A short write
        // counts as a failure too, and the returned flag reports it to the producer.
        written = written && SUCCEEDED(body->Write(piece.data(), static_cast<ULONG>(piece.size()), &put)) &&
                  put == piece.size();
        return written;
      });
      // Writing leaves the position at the end of the stream; without going back to the start, the
      // web view would read an empty body.
      if (written) written = SUCCEEDED(body->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr));
      // An empty pointer carries the failure to the window's thread, which answers 500 for it
      // instead of sending half a body.
      if (!written) body.Reset();
      // The response is made on the window's thread because WebView2 objects belong to the thread
      // that created them.
      run_on_main([this, body, deferral, held] {
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (!body) {
          if (SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", &response)))
            held->put_Response(response.Get());
          deferral->Complete();
          return;
        }
        if (SUCCEEDED(environment_->CreateWebResourceResponse(body.Get(), 200, L"OK",
                                                              L"Content-Type: application/octet-stream", &response)))
          held->put_Response(response.Get());
        // Needed on both ways out: until the deferral is completed, the page's request stays
        // pending.
        deferral->Complete();
      });
    });
    return;
  }
  ServedAsset served = resolve_asset(context().assets, path);
  std::optional<std::vector<uint8_t>> bytes;
  if (served.asset) bytes = decompress_asset(*served.asset);
  // An unknown path and an asset that cannot be decompressed give the same 404.
  if (!bytes) return respond("", 0, 404, L"Not Found", "text/plain");
  respond(bytes->data(), bytes->size(), 200, L"OK", served.content_type);
}

// ---- the runtime ----

Microsoft::WRL::ComPtr<ICoreWebView2Environment> create_webview2_environment(const std::filesystem::path& user_data,
                                                                          std::string& error) {
  // Loads the WebView2 loader, checks that a runtime is installed, sets up COM and waits for the
  // environment to be made. Gives null with `error` filled in on failure. Runs on the thread that
  // will own the web views, since the completion and their later events arrive there.
  wchar_t exe[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, exe, static_cast<DWORD>(std::size(exe)));
  // Built from the program's own full path, so the working directory plays no part.
  const std::filesystem::path loader_path = std::filesystem::path(std::wstring(exe, n)).parent_path() / L"WebView2Loader.dll";
  // Only the copy beside the program: never one found on the search path.
  HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) {
    error = os::win32_last_error(("LoadLibrary " + os::utf8_from_wide(loader_path.wstring())).c_str());
    return nullptr;
  }
  using Version = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
  using Create = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  // The loader is not freed on success, as the code behind these pointers has to stay loaded.
  auto version = reinterpret_cast<Version>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!version || !create) {
    error = "WebView2Loader.dll lacks the WebView2 entry points";
    return nullptr;
  }
  LPWSTR installed = nullptr;
  // No folder is passed, so this asks for the installed runtime. The version text serves as proof
  // that there is one and is freed unread.
  HRESULT hr = version(nullptr, &installed);
  if (FAILED(hr) || !installed) {
    // Freeing a null pointer is allowed, so one call covers both ways into this branch. If the
    // call succeeded but gave no text, a file-not-found code stands in, so that the message does
    // not report success.
    CoTaskMemFree(installed);
    error = hresult_text("no WebView2 runtime is installed (GetAvailableCoreWebView2BrowserVersionString)",
                         FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    return nullptr;
  }
  CoTaskMemFree(installed);
  hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means COM was already set up on this thread with another threading model;
  // that is left as it is, and the creation below reports its own error.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    error = hresult_text("CoInitializeEx", hr);
    return nullptr;
  }
  ComPtr<ICoreWebView2Environment> made;
  bool done = false;
  HRESULT result = E_FAIL;
  std::error_code ec;
  std::filesystem::create_directories(user_data, ec);
  // Returning success only means the request was taken. The handler writes to the locals above by
  // reference, and the message loop below waits for it.
  hr = create(nullptr, user_data.c_str(), nullptr,
              callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                  IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                  [&](HRESULT r, ICoreWebView2Environment* env) -> HRESULT {
                    result = r;
                    // Assigning to the ComPtr adds a reference, which keeps the environment alive
                    // after the handler returns.
                    made = env;
                    done = true;
                    return S_OK;
                  })
                  .Get());
  if (FAILED(hr)) {
    error = hresult_text("CreateCoreWebView2EnvironmentWithOptions", hr);
    return nullptr;
  }
  MSG msg;
  // The completion is delivered through this thread's message queue, so blocking without
  // dispatching messages would wait forever. WM_QUIT ends the loop early; `result` is then still
  // E_FAIL and is reported as the error.
  while (!done && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (FAILED(result) || !made) {
    error = hresult_text("CreateCoreWebView2EnvironmentWithOptions", FAILED(result) ? result : E_FAIL);
    return nullptr;
  }
  return made;
}

}  // namespace vq
