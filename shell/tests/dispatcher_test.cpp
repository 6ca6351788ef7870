/*
 * Checks the command dispatcher from the outside: which names it knows, which lane each kind of
 * command runs on, how bad arguments are worded, and what a few commands do to windows. Each test
 * that runs a command sends it through call to a FakeApp, then looks at the returned answer, the
 * app's task counters or its list of recorded actions. Error texts are compared word for word, so
 * rewording one in the program means changing it here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "call_command.h"

namespace vq {
namespace {

using testing::FakeApp;
using testing::call;

TEST(Dispatcher, TableHoldsTheProgramsCommandsWithTheirKinds) {
  std::map<std::string, CommandKind> kinds;
  // A name listed twice would collapse into one entry here, so the count below is of distinct
  // names and changes with each command added or removed.
  for (const auto& e : command_table()) kinds[std::string(e.name)] = e.kind;
  EXPECT_EQ(kinds.size(), 45u);
  for (auto name : {"open_url", "get_app_version", "set_always_on_top", "close_side_panel", "close_mini_float",
                    "speechmike_connect", "update_ptt_hotkey", "apply_hotkeys"})
    EXPECT_EQ(kinds.at(name), CommandKind::Sync) << name;
  // The capture's pause and its encoding hold a worker, not the windows' main loop.
  for (auto name : {"open_settings_window", "open_candidate_panel", "position_main_window", "transfer_report",
                    "capture_region"})
    EXPECT_EQ(kinds.at(name), CommandKind::Async) << name;
  // File and network work has a lane of its own, so a stalled share never holds up a window.
  for (auto name : {"read_checkup_csv", "save_ocr_debug", "save_text_file", "check_for_update", "install_update"})
    EXPECT_EQ(kinds.at(name), CommandKind::Blocking) << name;
}

TEST(Dispatcher, FileCommandsRunOnTheBlockingLaneAndWindowCommandsDoNot) {
  FakeApp app;
  // The file need not exist: only the lane counters are checked, not the command's result.
  call(app, "read_checkup_csv", {{"path", "/nonexistent/velquist-test.csv"}});
  EXPECT_EQ(app.spawned_blocking(), 1);
  EXPECT_EQ(app.spawned(), 0);
  call(app, "open_settings_window");
  // The counters add up over both calls, so an unchanged 1 shows that the window command stayed
  // off the blocking lane.
  EXPECT_EQ(app.spawned_blocking(), 1);
  EXPECT_EQ(app.spawned(), 1);
}

// Names match whole and by exact case: a trailing space or a dash for an underscore is enough to
// be declined. Declined means handled is false, which is different from a handled call that
// answers with an error.
TEST(Dispatcher, OtherNamesAreDeclinedSoTheFrameworkAnswersNotFound) {
  FakeApp app;
  for (auto name : {"Get_App_Version", "GET_APP_VERSION", "get_app_version ", "open-url", "", "plugin:app|version"})
    EXPECT_FALSE(call(app, name).handled) << name;
}

// Arguments are checked before the command's body runs, and the answer names the first one that
// fails. With x as 1.5 and nothing else given, capture_region complains of x and not of the
// missing y.
TEST(Dispatcher, ArgumentErrors) {
  FakeApp app;
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // The numeric cases lie outside their type's range: 2147483648 is one above the largest i32, and
  // 70000 is above the 65535 of a u16. 1e308 is a valid f64 but no window position. The LED config
  // is read either as an array, where the length must be 10, or as an object, where each field is
  // looked up by name.
  const Case cases[] = {
      {"open_url", "{}", "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"open_url", R"({"url": 7})",
       "invalid args `url` for command `open_url`: invalid type: integer `7`, expected a string"},
      {"set_always_on_top", R"({"enabled": "yes"})",
       "invalid args `enabled` for command `set_always_on_top`: invalid type: string \"yes\", expected a boolean"},
      {"capture_region", "{}",
       "invalid args `x` for command `capture_region`: command capture_region missing required key x"},
      {"capture_region", R"({"x": 0, "y": 0, "width": -1, "height": 10, "overlayOriginX": 0, "overlayOriginY": 0})",
       "invalid args `width` for command `capture_region`: invalid value: integer `-1`, expected u32"},
      {"capture_region", R"({"x": 2147483648, "y": 0})",
       "invalid args `x` for command `capture_region`: invalid value: integer `2147483648`, expected i32"},
      {"capture_region", R"({"x": 1.5})",
       "invalid args `x` for command `capture_region`: invalid type: floating point `1.5`, expected i32"},
      {"speechmike_connect", R"({"vendorId": 2321, "productId": 70000})",
       "invalid args `productId` for command `speechmike_connect`: invalid value: integer `70000`, expected u16"},
      {"update_hotkey", R"({"newKey": "F9"})",
       "invalid args `oldKey` for command `update_hotkey`: command update_hotkey missing required key oldKey"},
      {"apply_hotkeys", R"({"pttHotkey": 8})",
       "invalid args `pttHotkey` for command `apply_hotkeys`: invalid type: integer `8`, expected a string"},
      {"open_candidate_panel", R"({"initData": 3})",
       "invalid args `initData` for command `open_candidate_panel`: invalid type: integer `3`, expected a string"},
      {"position_main_window", R"({"savedX": "10"})",
       "invalid args `savedX` for command `position_main_window`: invalid type: string \"10\", expected f64"},
      {"open_mini_float", R"({"posX": 1e308, "posY": 0})",
       "invalid args `posX` for command `open_mini_float`: invalid value: floating point `1e+308`, expected a window "
       "position from -32768 to 32767"},
      {"close_mini_float", R"({"savedX": 0, "savedY": -3e9})",
       "invalid args `savedY` for command `close_mini_float`: invalid value: floating point `-3e+09`, expected a window "
       "position from -32768 to 32767"},
      {"save_ocr_debug", R"({"imageBase64": "", "category": "x"})",
       "invalid args `responseJson` for command `save_ocr_debug`: command save_ocr_debug missing required key "
       "responseJson"},
      {"speechmike_set_led", R"({"config": [0, 0, 0, 0, 0, 0, 0, 0, 0]})",
       "invalid args `config` for command `speechmike_set_led`: invalid length 9, expected struct LedConfig with 10 "
       "elements"},
      {"speechmike_set_led", R"({"config": {"record_green": 0}})",
       "invalid args `config` for command `speechmike_set_led`: missing field `record_red`"},
  };
  for (const Case& c : cases) {
    auto a = call(app, c.command, nlohmann::json::parse(c.args));
    // A command with bad arguments still counts as handled; otherwise the caller would be told
    // that the command does not exist.
    ASSERT_TRUE(a.handled) << c.command;
    EXPECT_FALSE(a.result.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.result.error, c.error);
    // An argument error must answer too, and once: a caller left without an answer would go on
    // waiting.
    EXPECT_EQ(a.answers, 1);
  }
  // One app serves all the cases, so this covers every call made above.
  EXPECT_TRUE(app.actions().empty()) << "no command body ran";
}

// Only the equality of the two outcomes is asserted, not that the panel opens.
TEST(Dispatcher, NullAndAbsentOptionalArgumentsAreTheSame) {
  FakeApp app;
  auto absent = call(app, "open_hints_panel", nlohmann::json::object());
  auto null = call(app, "open_hints_panel", {{"initData", nullptr}});
  EXPECT_EQ(absent.result.ok, null.result.ok);
  EXPECT_EQ(absent.result.error, null.result.error);
  EXPECT_EQ(app.spawned(), 2) << "asynchronous commands run as tasks";
}

TEST(Dispatcher, GetAppVersionAnswersThePackageVersion) {
  FakeApp app;
  auto a = call(app, "get_app_version");
  ASSERT_TRUE(a.result.ok);
  // Must follow the package version: raising that version without changing this line fails the
  // test.
  EXPECT_EQ(a.result.value, "0.5.1");
}

// An address needs http or https in either case, then two slashes and a host. Spaces, line breaks
// and double quotes are refused as well, since they could split or end the argument the address
// becomes when a browser is started.
TEST(Dispatcher, OpenUrlRefusesAnythingButWebAddresses) {
  FakeApp app;
  for (auto url : {"file:///etc/passwd", "FILE:///C:/Windows/system32/calc.exe", "mailto:doctor@example.jp",
                   "calc.exe", "cmd /c start calc", "C:\\Windows\\notepad.exe", "javascript:alert(1)", "https://",
                   "http:/example.jp", "https:example.jp", "https://exa mple.jp", "https://example.jp/\n&calc",
                   "ftp://example.jp", "", "//example.jp/x", "https://example.jp/\" --new-window file:///C:/x.bat",
                   "HTTPS://\"example.jp\"/"}) {
    auto a = call(app, "open_url", {{"url", url}});
    EXPECT_FALSE(a.result.ok) << url;
    // A refusal has to carry a message, though its wording is left open here.
    EXPECT_FALSE(a.result.error.empty()) << url;
  }
  // Accepted addresses are put to the predicate alone, because sending them through open_url would
  // go on to start a browser. A port, a user name and a bracketed IPv6 host are all allowed.
  for (auto url : {"https://example.jp", "HTTPS://EXAMPLE.JP/path?q=1#x", "http://127.0.0.1:8080/",
                   "https://user@example.jp/", "http://[::1]:3000/guide"})
    EXPECT_TRUE(is_openable_web_address(url)) << url;
}

TEST(Dispatcher, AnAddressTheBrowserCannotTakeIsToldInJapanese) {
  // Longer than one argument of a command line may be: no browser can be started with it.
  FakeApp app;
  // The address is well formed, so it passes the check on web addresses and fails only at the
  // start of the browser. The query alone is 200 * 1024 = 204,800 bytes, above the 128 KiB that
  // Linux usually allows for one argument.
  auto a = call(app, "open_url", {{"url", "https://example.jp/?q=" + std::string(200 * 1024, 'a')}});
  EXPECT_EQ(a.result.error, "ブラウザーでアドレスを開けませんでした。アドレスが長すぎるか、既定のブラウザーが設定されていません");
}

TEST(Dispatcher, AlwaysOnTopFromMainCarriesOverToOpenSidePanels) {
  FakeApp app;
  app.open({"main", "candidate-panel", "hints-panel", "review-panel", "settings", "mini-float"});
  auto a = call(app, "set_always_on_top", {{"enabled", false}}, "main");
  ASSERT_TRUE(a.result.ok);
  EXPECT_TRUE(a.result.value.is_null());
  // ElementsAre checks the order as well: main changes first, then the three side panels. Settings
  // and mini-float are open too but must not appear.
  EXPECT_THAT(app.actions(), ::testing::ElementsAre("above main off", "above candidate-panel off",
                                                    "above hints-panel off", "above review-panel off"));
}

TEST(Dispatcher, AlwaysOnTopFromAPanelChangesOnlyThatPanel) {
  FakeApp app;
  app.open({"main", "candidate-panel", "review-panel"});
  // The last argument of call is the label of the window the command comes from, and that window
  // is the one changed.
  call(app, "set_always_on_top", {{"enabled", true}}, "review-panel");
  EXPECT_THAT(app.actions(), ::testing::ElementsAre("above review-panel on"));
}

TEST(Dispatcher, AlwaysOnTopFailureTouchesNoOtherWindow) {
  FakeApp app;
  app.open({"main", "candidate-panel"});
  app.refuse_above("main");
  auto a = call(app, "set_always_on_top", {{"enabled", true}}, "main");
  EXPECT_EQ(a.result.error, "最前面固定の設定に失敗しました: refused");
  // The refused attempt on main is itself recorded; what matters is that no line for
  // candidate-panel follows it.
  EXPECT_THAT(app.actions(), ::testing::ElementsAre("above main on"));
}

TEST(Dispatcher, CloseSidePanelClosesAnyLabelAndIgnoresMissingOnes) {
  FakeApp app;
  app.open({"main", "settings"});
  // No window has this label, yet the command answers ok and the list below shows no close for it.
  // A panel that is already gone is therefore no error for the caller.
  EXPECT_TRUE(call(app, "close_side_panel", {{"label", "tnm-ref-panel"}}).result.ok);
  EXPECT_TRUE(call(app, "close_side_panel", {{"label", "settings"}}).result.ok);
  EXPECT_THAT(app.actions(), ::testing::ElementsAre("close settings"));
}

}  // namespace
}  // namespace vq
