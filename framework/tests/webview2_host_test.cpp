// The web-view host with real Win32 windows over a recording stand-in of WebView2: our own
// objects implementing the interfaces the host calls (their other methods "not implemented",
// generated from the SDK's header), recording what the host asks of them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge_message.h"
#include "os/win32_text.h"
#include "webview2_app.h"
#include "webview2_stubs.h"

namespace vq {
namespace {

using Microsoft::WRL::ComPtr;
using namespace vq::testing;

// Reference-counted base for the fakes. A derived struct overrides only the interface methods that
// its tests need, and the generated stub `Base` supplies the rest.
template <class Base>
struct Com : Base {
  // `Release` deletes through this type, so the destructor must be virtual for a derived fake's
  // strings, vectors and `ComPtr`s to be released too.
  virtual ~Com() = default;
  // Empty by default, so such an object answers for `IUnknown` alone. A fake that the host queries
  // for a newer interface must list that IID here, and `Base` must implement it, because the same
  // pointer is handed out for each of them.
  std::vector<IID> also;  // further interfaces this object answers for
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    bool known = IsEqualIID(riid, IID_IUnknown);
    for (const IID& i : also) known = known || IsEqualIID(riid, i);
    // COM requires the out pointer to be null when the interface is refused.
    if (!known) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    *out = static_cast<Base*>(this);
    // The pointer handed out carries its own reference, which the caller releases.
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied out first because `refs` is gone once `delete this` has run.
    const ULONG left = --refs;
    if (left == 0) delete this;
    return left;
  }
  // Starts at one, the reference owned by whoever called `new`; `make` passes exactly that one on.
  ULONG refs = 1;
};

// `Attach` takes over the count of one that the new object starts with. Assigning the raw pointer
// instead would raise it to two, and the object would never be deleted.
template <class T>
ComPtr<T> make() {
  ComPtr<T> p;
  p.Attach(new T());
  return p;
}

// Strings returned through a COM out parameter are freed by the caller with `CoTaskMemFree`, so
// they must come from `CoTaskMemAlloc`. The extra element holds the terminator: a 4-character text
// takes 5 elements, 10 bytes with Windows' 2-byte `wchar_t`.
LPWSTR co_text(const std::wstring& s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
  wcscpy(p, s.c_str());
  return p;
}

// Records what the host asks of a page and keeps the handlers it registers. No browser runs behind
// it, so events happen only when a test calls `Invoke` on a stored handler, and the handler then
// runs on the test's own thread before `Invoke` returns.
struct FakeWebView : Com<StubICoreWebView2> {
  // Kept in call order, which the tests compare. The texts are copied because the incoming
  // pointers belong to the host.
  std::vector<std::wstring> navigated, scripts, executed, posted, filters;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComPtr<ICoreWebView2NewWindowRequestedEventHandler> on_new_window;
  ComPtr<ICoreWebView2PermissionRequestedEventHandler> on_permission;
  ComPtr<ICoreWebView2WebResourceRequestedEventHandler> on_resource;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    navigated.push_back(uri);
    return S_OK;
  }
  // The completion handler is not called, here or in `ExecuteScript`; only the text is recorded.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR s, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    scripts.push_back(s);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR s, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    executed.push_back(s);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(json);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    filters.push_back(uri);
    return S_OK;
  }
  // The `ComPtr` takes a reference, so the handler stays alive after the host lets go of its own.
  // The registration token is left unwritten, and a second registration would replace the first;
  // the same holds for the handlers below.
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken*) override {
    on_message = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken*) override {
    on_navigation = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken*) override {
    on_new_window = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h, EventRegistrationToken*) override {
    on_permission = h;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken*) override {
    on_resource = h;
    return S_OK;
  }
  // Accepted without being kept, so that the host's registration succeeds; no test here raises
  // this event.
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*, EventRegistrationToken*) override {
    return S_OK;
  }
};

struct FakeController : Com<StubICoreWebView2Controller2> {
  // Both IIDs are listed because the background colour is set through the second interface, while
  // the host is handed the object as the first.
  FakeController() { also = {IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}; }
  // Made together with the controller, so a window's web view can be inspected as soon as the
  // controller exists.
  ComPtr<FakeWebView> web = make<FakeWebView>();
  std::vector<RECT> bounds;
  bool closed = false;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    *out = web.Get();
    web->AddRef();
    return S_OK;
  }
  // Every size is kept, so `back()` is the one the web view has now.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    bounds.push_back(r);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
  // Stays empty unless the host sets a colour, which is how a test tells an opaque window from a
  // transparent one.
  std::vector<COREWEBVIEW2_COLOR> backgrounds;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    backgrounds.push_back(c);
    return S_OK;
  }
};

// What the host answered a request with.
struct FakeResponse : Com<StubICoreWebView2WebResourceResponse> {
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};

// Hands out controllers and responses. Controllers are stored by parent window, which lets the
// fixture get from a label to its fakes.
struct FakeEnvironment : Com<StubICoreWebView2Environment> {
  std::map<HWND, ComPtr<FakeController>> controllers;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto r = make<FakeResponse>();
    r->status = status;
    r->reason = reason;
    r->headers = headers;
    char buffer[4096];
    // At the end of a stream `Read` may return `S_FALSE`, which still counts as success, so a byte
    // count of zero is what ends the loop. A null `content` leaves the body empty.
    ULONG got = 0;
    while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) r->body.append(buffer, got);
    *out = r.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    auto c = make<FakeController>();
    // Stored before the callback, and the callback runs before this method returns. The tests can
    // therefore use a window's web view right after `create_window`, without running a message
    // loop.
    controllers[parent] = c;
    return done->Invoke(S_OK, c.Get());
  }
};

// A page's message as the host receives it: the address it claims to come from, and its text.
struct FakeMessage : Com<StubICoreWebView2WebMessageReceivedEventArgs> {
  std::wstring source, text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = co_text(text);
    return S_OK;
  }
};

struct FakeRequest : Com<StubICoreWebView2WebResourceRequest> {
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri);
    return S_OK;
  }
};

struct FakeDeferral : Com<StubICoreWebView2Deferral> {
  bool completed = false;
  HRESULT STDMETHODCALLTYPE Complete() override {
    completed = true;
    return S_OK;
  }
};

// One request for a resource. The host either sets `response` during the handler or takes the
// deferral and completes it later, so a test of a late answer has to wait for
// `deferral->completed`.
struct FakeResourceRequest : Com<StubICoreWebView2WebResourceRequestedEventArgs> {
  ComPtr<FakeRequest> request = make<FakeRequest>();
  ComPtr<FakeDeferral> deferral = make<FakeDeferral>();
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    *out = request.Get();
    request->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    *out = deferral.Get();
    deferral->AddRef();
    return S_OK;
  }
  // Null when the host left the request alone. The cast relies on the responses coming from
  // `FakeEnvironment`, which creates `FakeResponse` objects only.
  FakeResponse* answer() { return static_cast<FakeResponse*>(response.Get()); }
};

struct FakeNavigation : Com<StubICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  // Starts as not cancelled, so a `TRUE` can only come from the host.
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL c) override {
    cancel = c;
    return S_OK;
  }
};

struct FakeNewWindow : Com<StubICoreWebView2NewWindowRequestedEventArgs> {
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL h) override {
    handled = h;
    return S_OK;
  }
};

struct FakePermission : Com<StubICoreWebView2PermissionRequestedEventArgs> {
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
  // Starts undecided, so both an allowed and a denied result show that the host set the state
  // itself.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* k) override {
    *k = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE s) override {
    state = s;
    return S_OK;
  }
};

// A small configuration whose address carries the label, such as `/#main`; tests change the fields
// they are about before creating the window.
WindowConfig window(std::string label, double w, double h) {
  WindowConfig c;
  c.label = std::move(label);
  c.url = "/#" + c.label;
  c.width = w;
  c.height = h;
  c.x = 10;
  c.y = 10;
  // Never shown: nothing here needs the screen, which other programs' tests read meanwhile.
  c.visible = false;
  return c;
}

// Runs a real `WebView2App` over the fakes. Windows are real, while page messages, requests and
// navigations are raised by calling the stored handlers. The hooks write to `invoked` and
// `closes`, so a test can tell what got through the host and in which order.
struct Host : ::testing::Test {
  ComPtr<FakeEnvironment> env = make<FakeEnvironment>();
  std::vector<std::string> invoked;
  std::unique_ptr<WebView2App> app;
  // Read when `SetUp` builds the context, so a test that changes it must tear down and set up
  // again.
  EmbeddedAssetTable assets = embedded_front_end();  // fixtures/front-end
  CommandResult answer_with = CommandResult::success();
  std::vector<std::string> closes;  // close requests and ends, as the window-event hook heard them
  // The hooks capture this fixture, and `closes` is declared after `app`, so it would be destroyed
  // first. Resetting the app here ends it while all the members still exist.
  void TearDown() override { app.reset(); }
  void SetUp() override {
    AppContext context = build_app_context(assets);
    // The configured windows are dropped, so each test starts with none and creates its own.
    context.config.windows.clear();
    WebView2Hooks hooks;
    hooks.invoke = [this](AppHandle&, CommandCall& call) {
      invoked.push_back(call.window_label + " " + call.name);
      // The comma operator answers first and then yields `true` as the return value. The other
      // commands get their arguments echoed back, which shows that these arrived intact.
      if (call.name == "streamed") return call.respond(answer_with), true;
      call.respond(CommandResult::success(nlohmann::json{{"args", call.args}}));
      return true;
    };
    // The main window only hides when asked to close, as the program's hook keeps it.
    hooks.window_event = [this](AppHandle&, WindowEvent& e) {
      if (e.kind == WindowEventKind::CloseRequested) {
        closes.push_back("close " + e.label);
        if (e.label == "main") e.prevent_close = true;
      }
      // Recorded separately from the request, so a close that was prevented leaves `close` without
      // a following `destroyed`.
      if (e.kind == WindowEventKind::Destroyed) closes.push_back("destroyed " + e.label);
    };
    app = std::make_unique<WebView2App>(std::move(context), env, std::move(hooks));
  }
  // `at` throws for a window without a controller, where `operator[]` would add an empty entry and
  // hand back a null pointer.
  FakeController& controller(const char* label) { return *env->controllers.at(app->native_window(label)).Get(); }
  FakeWebView& web(const char* label) { return *controller(label).web.Get(); }
  std::wstring origin() { return os::wide_from_utf8(app->origin()).value(); }
  // Returns as soon as the handler does. An embedded file is answered by then; a streamed answer
  // may still be on its way.
  ComPtr<FakeResourceRequest> request(const char* label, std::wstring uri) {
    auto r = make<FakeResourceRequest>();
    r->request->uri = std::move(uri);
    web(label).on_resource->Invoke(&web(label), r.Get());
    return r;
  }
  // A page's call of `cmd` and the answer it gets (the reply's JSON).
  nlohmann::json call(const char* label, const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    // Counts on across calls, the first one using 101, well away from the small ids written out in
    // the tests.
    static uint64_t id = 100;
    // The command is JSON text inside a JSON field, so it is dumped once on its own and again as
    // part of the outer object.
    const nlohmann::json outer{{"id", ++id}, {"message", nlohmann::json{{"cmd", cmd}, {"args", args}}.dump()}};
    // Exactly one new message must be posted during the call. Otherwise the text `no answer` is
    // returned, which fails the caller's comparison instead of reading an older reply.
    const size_t before = web(label).posted.size();
    send(label, &web(label), origin() + L"/", os::wide_from_utf8(outer.dump()).value());
    if (web(label).posted.size() != before + 1) return "no answer";
    auto answer = nlohmann::json::parse(os::utf8_from_wide(web(label).posted.back()));
    // The reply is itself JSON text within the message and needs a second parse.
    return nlohmann::json::parse(answer["reply"].get<std::string>());
  }
  // The sender is passed separately from the label, so a test can deliver a message to one
  // window's handler in the name of another window's web view.
  void send(const char* label, ICoreWebView2* sender, std::wstring source, std::wstring text) {
    auto m = make<FakeMessage>();
    m->source = std::move(source);
    m->text = std::move(text);
    web(label).on_message->Invoke(sender, m.Get());
  }
};

TEST_F(Host, GivesEachLabelAWindowWithItsStylesSizesAndAControllerFillingIt) {
  WindowConfig main = window("main", 430, 700);
  main.decorations = false;
  main.always_on_top = true;
  main.min_width = 430;
  main.max_width = 500;
  WindowConfig panel = window("candidate-panel", 380, 640);
  panel.decorations = false;
  panel.skip_taskbar = true;
  panel.transparent = true;
  ASSERT_TRUE(app->create_window(main).ok);
  ASSERT_TRUE(app->create_window(panel).ok);
  EXPECT_FALSE(app->create_window(main).ok);  // one window a label

  HWND m = app->native_window("main"), p = app->native_window("candidate-panel");
  EXPECT_TRUE(GetWindowLongPtrW(m, GWL_STYLE) & WS_POPUP);
  // `WS_CAPTION` is made of two bits, so this requires both the border and the dialog frame to be
  // absent.
  EXPECT_FALSE(GetWindowLongPtrW(m, GWL_STYLE) & WS_CAPTION);
  EXPECT_TRUE(GetWindowLongPtrW(m, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongPtrW(m, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_TRUE(GetWindowLongPtrW(p, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);  // not in the taskbar
  EXPECT_FALSE(GetWindowLongPtrW(p, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Transparent: the web view's own background clear, where the page draws none.
  ASSERT_EQ(controller("candidate-panel").backgrounds.size(), 1u);
  EXPECT_EQ(controller("candidate-panel").backgrounds[0].A, 0);
  EXPECT_TRUE(controller("main").backgrounds.empty());
  // Configured sizes are logical, at 96 DPI. At 144 DPI the scale is 1.5, and a width of 430
  // becomes 645 pixels.
  const double scale = GetDpiForWindow(m) / 96.0;
  RECT r{};
  GetClientRect(m, &r);
  // With no decorations the client area is the whole window, so the configured size can be
  // compared directly.
  EXPECT_EQ(r.right, static_cast<int>(430 * scale));
  EXPECT_EQ(r.bottom, static_cast<int>(700 * scale));
  ASSERT_FALSE(controller("main").bounds.empty());
  EXPECT_EQ(controller("main").bounds.back().right, r.right);
  EXPECT_EQ(controller("main").bounds.back().bottom, r.bottom);
  // Its width held between its minimum and maximum.
  for (auto [asked, held] : {std::pair{100, 430}, std::pair{2000, 500}}) {
    // `asked` is in pixels while the limits are logical. At 144 DPI, asking for 100 gives 645 (430
    // × 1.5) and asking for 2000 gives 750 (500 × 1.5).
    SetWindowPos(m, nullptr, 0, 0, asked, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(m, &r);
    EXPECT_EQ(r.right, static_cast<int>(held * scale)) << asked;
    EXPECT_EQ(controller("main").bounds.back().right, r.right);
  }
  // The page from our origin, its scripts in before it loads.
  EXPECT_EQ(web("main").navigated, std::vector<std::wstring>{origin() + L"/#main"});
  EXPECT_FALSE(web("main").scripts.empty());
  // The filter has to cover the whole origin, since requests that match no filter do not raise the
  // resource event in WebView2.
  EXPECT_EQ(web("main").filters, std::vector<std::wstring>{origin() + L"/*"});
}

TEST_F(Host, AnswersOurPagesMessageThroughTheDispatcherAndRefusesAnyOther) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  ASSERT_TRUE(app->create_window(window("settings", 600, 500)).ok);
  const std::wstring call = LR"({"id":7,"message":"{\"cmd\":\"get_app_version\",\"args\":{\"a\":1}}"})";
  send("main", &web("main"), origin() + L"/index.html", call);
  EXPECT_EQ(invoked, std::vector<std::string>{"main get_app_version"});
  ASSERT_EQ(web("main").posted.size(), 1u);
  auto answer = nlohmann::json::parse(os::utf8_from_wide(web("main").posted[0]));
  // The id comes back unchanged, which is what ties a reply to its call.
  EXPECT_EQ(answer["id"], 7);
  EXPECT_EQ(nlohmann::json::parse(answer["reply"].get<std::string>()), (nlohmann::json{{"ok", {{"args", {{"a", 1}}}}}}));

  // Another origin, a look-alike host, another window's web view: never reach the dispatcher.
  send("main", &web("main"), L"https://evil.example/", call);
  // This source starts with the exact text of our origin, so comparing prefixes alone would let it
  // through.
  send("main", &web("main"), origin() + L".evil.example/", call);
  // The source is right but the sender is the other window's web view, so the host must compare
  // the sender too.
  send("main", &web("settings"), origin() + L"/index.html", call);
  // Still the one call and the one reply from the first message; the refused ones are not even
  // answered with an error.
  EXPECT_EQ(invoked.size(), 1u);
  EXPECT_EQ(web("main").posted.size(), 1u);
  EXPECT_TRUE(web("settings").posted.empty());
}

TEST_F(Host, RefusesNavigationAwayNewWindowsAndTheMicrophoneToOtherOrigins) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  struct Case {
    std::wstring uri;
    BOOL cancelled;
  };
  for (const Case& c : {Case{origin() + L"/index.html", FALSE}, Case{L"about:blank", FALSE},
                        Case{L"https://example.com/", TRUE}, Case{origin() + L".example.com/", TRUE}}) {
    auto nav = make<FakeNavigation>();
    nav->uri = c.uri;
    web("main").on_navigation->Invoke(&web("main"), nav.Get());
    EXPECT_EQ(nav->cancel, c.cancelled) << os::utf8_from_wide(c.uri);
  }
  auto popup = make<FakeNewWindow>();
  web("main").on_new_window->Invoke(&web("main"), popup.Get());
  // Marking the request handled without supplying a window keeps WebView2 from opening one of its
  // own.
  EXPECT_TRUE(popup->handled);

  struct Ask {
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  // The origin and the kind must both fit: the microphone is refused to another origin, and the
  // camera and location are refused even to ours.
  for (const Ask& a : {Ask{origin() + L"/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
                       Ask{L"https://example.com/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
                       Ask{origin() + L"/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
                       Ask{origin() + L"/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY}}) {
    auto p = make<FakePermission>();
    p->uri = a.uri;
    p->kind = a.kind;
    web("main").on_permission->Invoke(&web("main"), p.Get());
    EXPECT_EQ(p->state, a.state) << os::utf8_from_wide(a.uri) << " " << a.kind;
  }
}

TEST_F(Host, ServesTheEmbeddedFilesWithTheirTypesAndAnswersWhatIsNotThere) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  struct Case {
    std::wstring path;
    std::string file;  // what the answer must hold, from the fixture
    std::wstring type;
  };
  const std::string index = "<!doctype html><title>t</title><script src=\"/assets/app.js\"></script>\n";
  // A trailing slash, a query and a fragment do not change which file is found. `/settings` names
  // no file and gets the index with status 200, so the page can handle that path itself.
  for (const Case& c : {Case{L"/assets/app.js", "window.loaded = \"データ\";\n", L"text/javascript"},
                        Case{L"/assets/app.js/", "window.loaded = \"データ\";\n", L"text/javascript"},
                        Case{L"/", index, L"text/html"}, Case{L"/index.html?x=1#main", index, L"text/html"},
                        Case{L"/settings", index, L"text/html"}}) {
    auto r = request("main", origin() + c.path);
    ASSERT_TRUE(r->answer()) << os::utf8_from_wide(c.path);
    EXPECT_EQ(r->answer()->status, 200);
    EXPECT_EQ(r->answer()->headers, L"Content-Type: " + c.type);
    EXPECT_EQ(r->answer()->body, c.file);
  }
  // Another origin is left to the web view (whose navigation there is refused).
  EXPECT_FALSE(request("main", L"https://example.com/assets/app.js")->answer());
  EXPECT_FALSE(request("main", origin() + L".example.com/assets/app.js")->answer());
  // An answer stream nobody made, and one taken already.
  EXPECT_EQ(request("main", origin() + L"/__vq/answer/nope")->answer()->status, 404);
}

TEST_F(Host, AnswersAMissingFileWith404WhenNotEvenTheIndexCanBeRead) {
  // Static because the asset entry points at these bytes, and the app lives on until `TearDown`,
  // after the test body has returned.
  static const uint8_t broken[] = {1, 2, 3};
  static const EmbeddedAsset only[] = {{"/index.html", {broken, sizeof broken}}};
  assets = EmbeddedAssetTable{only};
  // `SetUp` has already built an app from the usual files, so it is taken down and built again
  // with the changed table.
  TearDown();
  SetUp();
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  auto r = request("main", origin() + L"/missing.png");
  ASSERT_TRUE(r->answer());
  EXPECT_EQ(r->answer()->status, 404);
  // With the index unreadable there is nothing to fall back on, so the answer has a status but no
  // content.
  EXPECT_TRUE(r->answer()->body.empty());
}

TEST_F(Host, HandsALargeAnswerOverAsAStreamFetchedOnce) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  auto stream = std::make_shared<AnswerStream>();
  stream->kind = "table";
  // Writes in two pieces, so the body check below also covers their being joined in order.
  stream->produce = [](const std::function<bool(std::string_view)>& write) {
    write("abc");
    write("def");
  };
  answer_with = CommandResult::streamed(nlohmann::json{{"n", 1}}, stream);
  send("main", &web("main"), origin() + L"/", LR"({"id":1,"message":"{\"cmd\":\"streamed\"}"})");
  ASSERT_EQ(web("main").posted.size(), 1u);
  auto reply = nlohmann::json::parse(
      nlohmann::json::parse(os::utf8_from_wide(web("main").posted[0]))["reply"].get<std::string>());
  // The posted reply carries only the stream's kind and id; the page fetches the content from an
  // address made from that id.
  ASSERT_TRUE(reply.contains("stream")) << reply;
  EXPECT_EQ(reply["stream"]["kind"], "table");
  const std::wstring address = origin() + L"/__vq/answer/" + os::wide_from_utf8(reply["stream"]["id"].get<std::string>()).value();
  // The handler may return before there is an answer. The loop below dispatches this thread's
  // messages until the deferral completes, and it also stops when `GetMessageW` returns 0 for a
  // quit or -1 for an error.
  auto r = request("main", address);
  // Written out on a worker, answered back on this thread's loop.
  MSG msg;
  while (!r->deferral->completed && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  ASSERT_TRUE(r->answer());
  EXPECT_EQ(r->answer()->status, 200);
  EXPECT_EQ(r->answer()->body, "abcdef");
  // The first fetch used the id up, so the same address now finds nothing.
  EXPECT_EQ(request("main", address)->answer()->status, 404);
}

// A capture's Base64 reaches its page as the scripts it was laid out in, run as they are and in
// order; a text that is not plain goes as any event's payload, escaped. To a window that is not
// there nothing is sent.
TEST_F(Host, RunsALargeTextEventsScriptsAsTheyAre) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  // 3 × 1,048,576 characters plus 3, so 3,145,731 in all; the different ending shows that the last
  // piece arrives whole.
  const std::string text = std::string(3 << 20, 'Q') + "end";
  auto event = std::make_shared<TextEvent>();
  event->reset("screenshot-captured-main", text.size());
  // `at` is advanced by the current piece's size before `i` moves on. The other way round, the
  // next piece's size would be added and the text would be cut in the wrong places.
  for (size_t i = 0, at = 0; i < event->pieces(); at += event->piece_size(i), ++i)
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), event->piece_size(i), event->piece_data(i));
  // With a single piece the order of the scripts would not be tested.
  ASSERT_GT(event->pieces(), 1u);
  app->emit_text_to("main", event);
  app->emit_text_to("nobody", event);
  auto unsafe = std::make_shared<TextEvent>();
  unsafe->reset("screenshot-captured-main", 7);
  // These 7 characters would end a quoted string and start a call of their own if they were put
  // into a script unescaped.
  std::copy_n(R"(a");x(")", 7, unsafe->piece_data(0));
  app->emit_text_to("main", unsafe);
  const auto& executed = web("main").executed;
  // One script a piece, plus one for the escaped text; the event for the unknown label adds none.
  ASSERT_EQ(executed.size(), event->pieces() + 1);
  // Compared with `==` inside `EXPECT_TRUE`, so a mismatch reports the piece's number and not
  // megabytes of text.
  for (size_t i = 0; i < event->pieces(); ++i) EXPECT_TRUE(os::utf8_from_wide(executed[i]) == event->scripts()[i]) << i;
  EXPECT_EQ(os::utf8_from_wide(executed.back()), event_script("screenshot-captured-main", R"(a");x(")"));
}

TEST_F(Host, SendsAnEventToEveryWindowOrToOneByLabel) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  ASSERT_TRUE(app->create_window(window("settings", 600, 500)).ok);
  app->emit("tick", 1);
  app->emit_to("settings", "only", "x");
  const std::wstring tick = os::wide_from_utf8(event_script("tick", 1)).value();
  const std::wstring only = os::wide_from_utf8(event_script("only", "x")).value();
  EXPECT_EQ(web("main").executed, std::vector<std::wstring>{tick});
  // Order matters here: the event for all windows was sent first, then the one for this window.
  EXPECT_EQ(web("settings").executed, (std::vector<std::wstring>{tick, only}));
}

TEST_F(Host, TellsARetainedNoticeAgainToAPageThatListensLater) {
  // Sent while there is no window at all, so it can reach the page only by being kept.
  app->emit_retained("hotkey-registration-failed", "held");
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  // Creating the window is not enough, as its page is not listening yet.
  EXPECT_TRUE(web("main").executed.empty());
  // Listening to a different event is answered as usual, but must not bring the kept notice.
  EXPECT_EQ(call("main", "plugin:event|listen", {{"event", "other"}}), (nlohmann::json{{"ok", nullptr}}));
  EXPECT_EQ(call("main", "plugin:event|listen", {{"event", "hotkey-registration-failed"}}), (nlohmann::json{{"ok", nullptr}}));
  // The notice may come through the message loop after the call is answered, so the loop runs
  // until the page has been given a script.
  MSG msg;
  while (web("main").executed.empty() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_EQ(web("main").executed,
            std::vector<std::wstring>{os::wide_from_utf8(event_script("hotkey-registration-failed", "held")).value()});
}

TEST_F(Host, ResizesTheControllerWhenTheDpiChanges) {
  WindowConfig main = window("main", 430, 700);
  main.decorations = false;
  ASSERT_TRUE(app->create_window(main).ok);
  HWND m = app->native_window("main");
  // 430 × 1.5 = 645 and 700 × 1.5 = 1050, offset by the new position of 20.
  RECT suggested{20, 20, 20 + 645, 20 + 1050};  // the same page at 150 %
  // Windows passes the new DPI in both halves of `wParam` and the suggested window rectangle
  // through `lParam`. The window belongs to this thread, so `SendMessageW` returns only after it
  // has been handled.
  SendMessageW(m, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT client{};
  GetClientRect(m, &client);
  ASSERT_FALSE(controller("main").bounds.empty());
  EXPECT_EQ(controller("main").bounds.back().right, client.right);
  EXPECT_EQ(controller("main").bounds.back().bottom, client.bottom);
  EXPECT_EQ(client.right, 645);
}

TEST_F(Host, GivesAPluginItsCommandsItsPageStartAndThePagesEnd) {
  std::vector<std::string> seen;
  plugins::PortablePlugin store;
  store.name = "store";
  // This and two of the callbacks below write to the local `seen`, so they must not run after the
  // test body; the window is destroyed before it ends.
  store.commands["get"] = [&](AppHandle&, CommandCall& call) {
    seen.push_back("get " + call.window_label);
    call.respond(CommandResult::success(42));
  };
  store.page_start = [](AppHandle&, const std::string& label) { return nlohmann::json{{"for", label}}; };
  store.page_gone = [&](AppHandle&, const std::string& label) { seen.push_back("gone " + label); };
  store.init = [&](AppHandle&) { seen.push_back("init"); };
  // Added before the window is created, because the plugin's page-start value goes into that
  // window's first script.
  app->add_plugin(std::move(store));
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  ASSERT_FALSE(web("main").scripts.empty());
  // The value from `page_start` appears under the plugin's name, next to the window's label.
  EXPECT_EQ(web("main").scripts[0], LR"(window.__VQ_WINDOW__ = Object.freeze({"label":"main","store":{"for":"main"}});)");
  send("main", &web("main"), origin() + L"/", LR"({"id":2,"message":"{\"cmd\":\"plugin:store|get\",\"args\":{}}"})");
  send("main", &web("main"), origin() + L"/", LR"({"id":3,"message":"{\"cmd\":\"plugin:store|nope\",\"args\":{}}"})");
  ASSERT_EQ(web("main").posted.size(), 2u);
  // The quotes are escaped because the reply is JSON text held in a JSON string.
  EXPECT_NE(web("main").posted[0].find(LR"(\"ok\":42)"), std::wstring::npos);
  EXPECT_NE(web("main").posted[1].find(LR"(\"err\")"), std::wstring::npos);  // nobody's command
  // `DestroyWindow` sends no close request, so the hook that keeps the main window open is not
  // asked.
  DestroyWindow(app->native_window("main"));  // gone, whatever its hook says
  EXPECT_EQ(seen, (std::vector<std::string>{"init", "get main", "gone main"}));
  // Commands addressed to a plugin bypass the general hook, even the one that the plugin does not
  // have.
  EXPECT_TRUE(invoked.empty());
}

TEST_F(Host, AnswersThePageInterfacesWindowCommandsOverItsWindows) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  ASSERT_TRUE(app->create_window(window("settings", 600, 500)).ok);
  const double scale = GetDpiForWindow(app->native_window("settings")) / 96.0;
  using J = nlohmann::json;
  struct Case {
    std::string cmd;
    J args, answer;
  };
  // The configured position of 10 in pixels, with the fraction cut off: at a scale of 1.25, 12.5
  // becomes 12.
  const int at = static_cast<int>(10 * scale);
  // The cases run in order on the same two windows, so each sees what the earlier ones changed, as
  // with `show` before `is_visible`. Without a `label` a command applies to the calling window,
  // here `main`.
  for (const Case& c : std::vector<Case>{
           {"plugin:window|get_all_windows", J::object(), J{{"ok", {"main", "settings"}}}},
           {"plugin:window|outer_position", J{{"label", "settings"}}, J{{"ok", {{"x", at}, {"y", at}}}}},
           {"plugin:window|scale_factor", J::object(), J{{"ok", scale}}},
           {"plugin:window|is_visible", J{{"label", "settings"}}, J{{"ok", false}}},
           {"plugin:window|show", J{{"label", "settings"}}, J{{"ok", nullptr}}},
           {"plugin:window|is_visible", J{{"label", "settings"}}, J{{"ok", true}}},
           {"plugin:window|hide", J{{"label", "settings"}}, J{{"ok", nullptr}}},
           {"plugin:window|is_visible", J{{"label", "settings"}}, J{{"ok", false}}},
           {"plugin:window|is_always_on_top", J::object(), J{{"ok", false}}},
           {"plugin:window|set_always_on_top", J{{"value", true}}, J{{"ok", nullptr}}},
           {"plugin:window|is_always_on_top", J::object(), J{{"ok", true}}},
           {"plugin:window|set_always_on_top", J::object(),
            J{{"err", "invalid args `value` for command `plugin:window|set_always_on_top`: command "
                      "plugin:window|set_always_on_top missing required key value"}}},
           {"plugin:window|hide", J{{"label", "nope"}}, J{{"err", "window not found: nope"}}},
           {"plugin:app|version", J::object(), J{{"ok", app->context().package.version.to_string()}}},
       }) {
    EXPECT_EQ(call("main", c.cmd, c.args), c.answer) << c.cmd << " " << c.args;
  }
  // Answered, then closed.
  EXPECT_EQ(call("main", "plugin:window|close", J{{"label", "settings"}}), (J{{"ok", nullptr}}));
  // The close follows the reply through the message loop, so the loop runs until the window is
  // gone.
  MSG msg;
  while (app->window_exists("settings") && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  EXPECT_EQ(app->window_labels(), std::vector<std::string>{"main"});
}

TEST_F(Host, ClosesTheControllerWithItsWindowUnlessTheHookKeepsIt) {
  ASSERT_TRUE(app->create_window(window("main", 430, 700)).ok);
  ASSERT_TRUE(app->create_window(window("settings", 600, 500)).ok);
  // References of the test's own, taken while the windows exist: once a window is closed, its
  // label no longer leads to its controller.
  ComPtr<FakeController> main = env->controllers.at(app->native_window("main"));
  ComPtr<FakeController> settings = env->controllers.at(app->native_window("settings"));
  app->close_window("main");
  app->close_window("settings");
  EXPECT_FALSE(main->closed);
  EXPECT_TRUE(app->window_exists("main"));
  EXPECT_TRUE(settings->closed);
  EXPECT_FALSE(app->window_exists("settings"));
  // `main` was asked but kept, so it has no `destroyed` entry; for `settings` the request comes
  // before the end.
  EXPECT_EQ(closes, (std::vector<std::string>{"close main", "close settings", "destroyed settings"}));
}

}  // namespace
}  // namespace vq
