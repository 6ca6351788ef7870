/*
 * Runs the hotkey, tray and template shortcut code against a fake application and checks what it
 * asked of the system. Tests configure the fake, call a set-up or update function, send key
 * presses through the fake's shortcuts, then read its action log, the grabber's set of grabbed
 * keys, or current_hotkeys(). The record of held keys and any put-off set-up are reached without
 * an app argument, so they live outside the fake; tests that depend on the defaults therefore run
 * set-up first. The planning of key changes is tested on its own, with no application at all.
 */
#include "hotkeys/hotkeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "call_command.h"

namespace vq {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

// The text must parse, because the result is dereferenced unchecked. Tests of bad spellings hand
// the raw text to the command under test instead of going through this helper.
Shortcut key(const char* text) { return *parse_shortcut(text).shortcut; }

// An image reader for which no file decodes, so that set-up does not depend on icon files lying on
// the disk.
std::optional<RgbaImage> no_image(const std::filesystem::path&) { return std::nullopt; }

// Keeps the order of the log and matches by prefix, so both "emit ..." and "emit_retained ..."
// lines come back while window and tray actions are left out. Nothing is cleared here: events from
// earlier in a test are still counted unless it called clear_actions() in between.
std::vector<std::string> emits(FakeApp& app) {
  std::vector<std::string> out;
  for (auto& a : app.actions())
    if (a.rfind("emit", 0) == 0) out.push_back(a);
  return out;
}

// Presses and lets go of a registered shortcut, with auto-repeats in between.
void press(FakeApp& app, const char* text, int repeats = 0) {
  // The bound is inclusive: repeats = 0 sends one key-down and repeats = 3 sends four, with no
  // key-up among them. The shortcut stays held until release() is called.
  for (int i = 0; i <= repeats; ++i) app.shortcuts.key_pressed(key(text));
}
void release(FakeApp& app, const char* text) { app.shortcuts.key_released(key(text)); }

// The main window is open from the start because the toggle does nothing without it. Registering
// the defaults is left to set_up(), since several tests must first tell the fake which keys are
// held elsewhere or that the tray is refused, and others need no defaults or build an application
// of their own.
struct Hotkeys : ::testing::Test {
  FakeApp app;
  void SetUp() override { app.open({"main"}); }
  void set_up() { setup_tray_and_hotkeys(app, no_image); }
};

TEST_F(Hotkeys, SetUpBuildsTheTrayAndRegistersTheThreeDefaults) {
  auto r = setup_tray_and_hotkeys(app, no_image);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(app.tray);
  EXPECT_EQ(app.tray->tooltip, "Velquist");
  EXPECT_FALSE(app.tray->menu_on_left_click);
  ASSERT_EQ(app.tray->menu.size(), 2u);
  EXPECT_EQ(app.tray->menu[0].id, "show");
  EXPECT_EQ(app.tray->menu[0].label, "ウィンドウを表示");
  EXPECT_EQ(app.tray->menu[1].id, "quit");
  EXPECT_EQ(app.tray->menu[1].label, "Velquist を終了");
  // The order matters as well as the content: show/hide, boilerplate, push-to-talk. HotkeyKeys
  // lists its three keys in the same order.
  EXPECT_THAT(app.grabber->log, ElementsAre("grab Ctrl+Shift+R", "grab Ctrl+Shift+B", "grab F8"));
  EXPECT_TRUE(emits(app).empty());
}

TEST_F(Hotkeys, SetUpGoesOnWithoutAHotkeyAnotherProgramHolds) {
  app.grabber->held_elsewhere = {"Ctrl+Shift+B"};
  auto r = setup_tray_and_hotkeys(app, no_image);
  // A partly failed set-up answers not ok with the reason, yet what could be registered stays
  // registered. The caller must not read the failure as "nothing was set up".
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "hotkey already in use by another program: Ctrl+Shift+B");
  EXPECT_THAT(app.grabber->grabbed, ::testing::UnorderedElementsAre("Ctrl+Shift+R", "F8"));
  EXPECT_TRUE(app.tray);
  EXPECT_THAT(emits(app), ElementsAre("emit_retained hotkey-registration-failed {\"key\":\"Ctrl+Shift+B\",\"reason\":"
                                      "\"hotkey already in use by another program: Ctrl+Shift+B\",\"setting\":"
                                      "\"boilerplateHotkey\"}"));
  // An empty string in the record means that the function holds no key at present. Later changes
  // start from this record, so the refused default must not appear in it.
  EXPECT_EQ(current_hotkeys(), (HotkeyKeys{"Ctrl+Shift+R", "", "F8"}));
  press(app, "F8");
  EXPECT_EQ(emits(app).back(), "emit voice-ptt-start null") << "the other hotkeys work";
}

TEST_F(Hotkeys, SetUpRegistersTheHotkeysEvenWithoutATray) {
  // The tray's error is what set-up answers, but it must not cut the work short: all three keys
  // are still grabbed afterwards.
  app.refuse_tray = "no tray host";
  auto r = setup_tray_and_hotkeys(app, no_image);
  EXPECT_EQ(r.error, "no tray host");
  EXPECT_EQ(app.grabber->grabbed.size(), 3u);
}

TEST_F(Hotkeys, TrayImageIsTheFirstFileThatDecodesElseTheBuiltInLogoElseTheDefaultIcon) {
  RgbaImage a{1, 1, {1, 2, 3, 4}}, b{1, 1, {5, 6, 7, 8}}, logo{1, 1, {9, 9, 9, 9}};
  const auto files = tray_image_candidates("/opt/vq/bin/velquist");
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/opt/vq/bin/icons/icon.png",
                                                       "/opt/vq/share/velquist/icons/icon.png"}))
      << "beside the program, then under its prefix; never the working directory";
  // Without a program path there is no folder to look in, and an empty list keeps a relative path
  // from being tried.
  EXPECT_TRUE(tray_image_candidates("").empty());
  struct Case {
    const char* name;
    // Plays the part of the disk: a path found in the map decodes to its image, and a path not in
    // it counts as missing or unreadable.
    std::map<std::string, RgbaImage> readable;
    bool logo_decodes;
    std::optional<RgbaImage> expected;  // none: the default icon
  };
  const Case cases[] = {
      {"both read", {{files[0].string(), a}, {files[1].string(), b}}, true, a},
      {"only the installed one", {{files[1].string(), b}}, true, b},
      {"neither: the built-in logo", {}, true, logo},
      {"nothing decodes", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto img = choose_tray_image(
        files, app.context(),
        [&](const std::filesystem::path& p) -> std::optional<RgbaImage> {
          auto it = c.readable.find(p.string());
          if (it == c.readable.end()) return std::nullopt;
          return it->second;
        },
        [&](std::span<const uint8_t> png) -> std::optional<RgbaImage> {
          // Compares addresses, not contents: the second decoder must be handed the built-in bytes
          // themselves. It answers for the logo alone, while the first decoder answers for the
          // candidate files.
          EXPECT_EQ(png.data(), embedded_tray_png().data());
          return c.logo_decodes ? std::optional(logo) : std::nullopt;
        });
    if (c.expected) {
      EXPECT_EQ(img, *c.expected) << c.name;
    } else {
      // With no image from either decoder the result is the 16 by 16 default icon of the
      // application's context, so its pixels are compared with that array directly.
      EXPECT_EQ(img.width, 16u) << c.name;
      EXPECT_EQ(img.height, 16u) << c.name;
      EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), app.context().default_icon.begin())) << c.name;
    }
  }
}

TEST_F(Hotkeys, TheBuiltInLogoDecodesAndIsTheFileShippedBesideTheProgram) {
  auto logo = os::decode_image_rgba(embedded_tray_png());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->width, 128u);
  EXPECT_EQ(logo->height, 128u);
  // Pixels are four bytes, red, green, blue, alpha, so the loop steps by 4 and reads alpha at i +
  // 3. Translucent pixels are left out; otherwise the blended edges of a one-coloured shape could
  // pass for many colours.
  std::set<std::vector<uint8_t>> colours;
  for (size_t i = 0; i < logo->pixels.size(); i += 4)
    if (logo->pixels[i + 3] == 255) colours.insert({logo->pixels.begin() + i, logo->pixels.begin() + i + 3});
  EXPECT_GT(colours.size(), 10u) << "a drawing, not a flat square";
  EXPECT_FALSE(os::decode_image_rgba(std::span<const uint8_t>(embedded_tray_png().data(), 40)))
      << "a cut-off file does not decode";

  // The test binary sits in the build tree, whose icons/ holds the same logo.
  auto candidates = tray_image_candidates(os::executable_path().parent_path().parent_path() / "velquist");
  // Going up two folders from the test binary and adding a program name gives the path the program
  // would have in the build tree. For a binary at /b/tests/t that is /b/velquist, whose first
  // candidate is /b/icons/icon.png. The at() call throws rather than reading past an empty list.
  auto beside = os::read_image_rgba(candidates.at(0));
  ASSERT_TRUE(beside) << candidates.at(0);
  EXPECT_EQ(*beside, *logo);
  setup_tray_and_hotkeys(app, os::read_image_rgba);
  ASSERT_TRUE(app.tray);
  EXPECT_EQ(app.tray->image.width, 128u);
}

TEST_F(Hotkeys, DefaultToggleClosesPanelsOnHideAndShowsWithUnminimiseAndFocus) {
  set_up();
  app.open({"hints-panel", "review-panel"});
  app.clear_actions();
  // Four key-downs reach the shortcut but one toggle is expected. If repeats were acted on, the
  // window would flip between hidden and shown while the key is held. The panels close before the
  // main window hides, and letting go adds no action.
  press(app, "Ctrl+Shift+R", 3);
  release(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("close hints-panel", "close review-panel", "hide main"));
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("show main", "unminimize main", "focus main"));
}

TEST_F(Hotkeys, AfterUpdateHotkeyTheToggleKeepsThePanels) {
  set_up();
  // Moving the key also changes what it does: the handler bound at set-up closes open panels, the
  // one bound by update_hotkey leaves them. That is why the open hints-panel produces no "close"
  // action further down.
  ASSERT_TRUE(update_hotkey(app, "Ctrl+Shift+R", "Ctrl+Alt+R").ok);
  app.open({"hints-panel"});
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_TRUE(app.actions().empty()) << "the old key is released";
  press(app, "Ctrl+Alt+R");
  EXPECT_THAT(app.actions(), ElementsAre("hide main"));
}

TEST_F(Hotkeys, SameKeyAgainKeepsItButWithTheKeepPanelsHandler) {
  set_up();
  // Both texts name the same shortcut, so this must not be refused as already registered. The call
  // still has an effect, as the handler is exchanged for the one that keeps panels.
  ASSERT_TRUE(update_hotkey(app, "Ctrl+Shift+R", "ctrl+shift+r").ok);
  app.open({"hints-panel"});
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("hide main"));
}

TEST_F(Hotkeys, HeldPushToTalkGivesOneStartAndOneStop) {
  set_up();
  // Eleven key-downs and one key-up must come out as a single start and a single stop.
  // Push-to-talk is the one default whose key-up has a meaning of its own.
  press(app, "F8", 10);
  release(app, "F8");
  EXPECT_THAT(emits(app), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
}

TEST_F(Hotkeys, BoilerplateHotkeyOpensOnPressOnly) {
  set_up();
  press(app, "Ctrl+Shift+B", 2);
  release(app, "Ctrl+Shift+B");
  EXPECT_THAT(emits(app), ElementsAre("emit open-boilerplate-hotkey null"));
}

// Runs without set_up(), so template shortcuts do not depend on the defaults being registered. The
// id travels as a JSON string, hence the quotes in the expected event. The key must be let go
// before a second press counts.
TEST_F(Hotkeys, TemplateShortcutFiresOncePerPressWithItsId) {
  ASSERT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "tpl-42").ok);
  press(app, "Ctrl+Alt+K", 4);
  release(app, "Ctrl+Alt+K");
  press(app, "Ctrl+Alt+K");
  EXPECT_THAT(emits(app), ElementsAre("emit boilerplate-shortcut-triggered \"tpl-42\"",
                                      "emit boilerplate-shortcut-triggered \"tpl-42\""));
}

TEST_F(Hotkeys, UpdateCommandsAnswerTheirFailuresAndKeepTheOldKey) {
  // A row gives one change and the full set of grabbed keys expected after it, so that a key lost
  // or left behind shows up as well as a wrong answer.
  struct Case {
    const char* name;
    const char* old_key;
    const char* new_key;
    const char* error;  // empty: success
    std::set<std::string> grabbed;
  };
  const Case cases[] = {
      {"moved", "Ctrl+Shift+B", "Ctrl+Alt+T", "", {"Ctrl+Shift+R", "Ctrl+Alt+T", "F8"}},
      {"new key unparsable", "Ctrl+Shift+B", "Ctrl+Shift+", "無効なホットキー: \"Ctrl+Shift+\" に空の部分があります",
       {"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"}},
      {"new key unknown", "Ctrl+Shift+B", "Hyper+B", "無効なホットキー: \"Hyper\" はキーの名前ではありません",
       {"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"}},
      {"new key held by another program", "Ctrl+Shift+B", "Ctrl+Alt+J",
       "hotkey already in use by another program: Ctrl+Alt+J", {"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"}},
      {"new key already ours", "Ctrl+Shift+B", "F8", "hotkey already registered: F8",
       {"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"}},
      {"old key unparsable", "Ctrl+Shift+", "Ctrl+Alt+T", "", {"Ctrl+Shift+R", "Ctrl+Shift+B", "Ctrl+Alt+T", "F8"}},
      {"old key not registered", "Ctrl+Alt+B", "Ctrl+Alt+T", "",
       {"Ctrl+Shift+R", "Ctrl+Shift+B", "Ctrl+Alt+T", "F8"}},
  };
  for (const Case& c : cases) {
    FakeApp fresh;
    fresh.grabber->held_elsewhere = {"Ctrl+Alt+J"};
    setup_tray_and_hotkeys(fresh, no_image);
    // An old key that cannot be parsed or is not registered is no error: there is just nothing to
    // release. Moving from "Ctrl+Alt+B" to "Ctrl+Alt+T" thus leaves four keys grabbed, the three
    // defaults and the new one. When the new key is the problem, the call fails and the set stays
    // at the three defaults.
    auto r = update_boilerplate_hotkey(fresh, c.old_key, c.new_key);
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(fresh.grabber->grabbed, c.grabbed) << c.name;
  }
}

TEST_F(Hotkeys, RefusedChangeLeavesTheOldKeyWorking) {
  set_up();
  app.grabber->held_elsewhere = {"Ctrl+Alt+J"};
  // The new key has to be won before the old one is given up. In the other order a refusal would
  // leave show/hide without a key.
  EXPECT_FALSE(update_hotkey(app, "Ctrl+Shift+R", "Ctrl+Alt+J").ok);
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("hide main"));
}

// Stands in for the keyboard hook that serves the right Ctrl key. Start answers an error text,
// where empty means success, so setting `refuse` makes the installation fail. Both callbacks
// capture `this`, so the object must outlive the use of the PttHook it hands out.
struct FakeHook {
  std::vector<std::string> log;
  std::string refuse;
  PttHook hook() {
    return {[this](AppHandle&) {
              // Logged before the answer, so a refused start still appears in the log. The tests
              // use this to see that installation was attempted.
              log.push_back("start");
              return refuse;
            },
            [this] { log.push_back("stop"); }};
  }
};

TEST_F(Hotkeys, PushToTalkMovesBetweenShortcutsAndTheRightCtrlHook) {
  using V = std::vector<std::string>;
  // The steps of a case run in order on one application, so a later step starts from the state the
  // earlier one left. The exact text "RightControl" selects the hook; "rightcontrol" is parsed as
  // an ordinary shortcut and refused. A failed step away from the hook must not stop it, which
  // shows as an empty hook log.
  struct Step {
    const char* old_key;
    const char* new_key;
    const char* error;
    V hook_log;                    // hook calls of this step
    std::set<std::string> ptt;     // push-to-talk grabs afterwards
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* refuse = "";
  };
  const Case cases[] = {
      {"F8 to Right Ctrl and back",
       {{"F8", "RightControl", "", {"start"}, {}}, {"RightControl", "F8", "", {"stop"}, {"F8"}}}},
      {"Right Ctrl to Right Ctrl keeps the hook",
       {{"F8", "RightControl", "", {"start"}, {}}, {"RightControl", "RightControl", "", {"start"}, {}}}},
      {"Right Ctrl to an unparsable key keeps the hook",
       {{"F8", "RightControl", "", {"start"}, {}},
        {"RightControl", "F99", "無効なホットキー: \"F99\" はキーの名前ではありません", {}, {}}}},
      {"Right Ctrl to a key held elsewhere keeps the hook",
       {{"F8", "RightControl", "", {"start"}, {}},
        {"RightControl", "F6", "hotkey already in use by another program: F6", {}, {}}}},
      {"other spellings are shortcut texts",
       {{"F8", "rightcontrol", "無効なホットキー: \"rightcontrol\" はキーの名前ではありません", {}, {"F8"}}}},
      {"F8 to F9", {{"F8", "F9", "", {}, {"F9"}}}},
      {"a hook that cannot be installed keeps F8",
       {{"F8", "RightControl", "Failed to install keyboard hook: no display", {"start"}, {"F8"}}},
       "Failed to install keyboard hook: no display"},
  };
  for (const Case& c : cases) {
    FakeApp fresh;
    fresh.grabber->held_elsewhere = {"F6"};
    setup_tray_and_hotkeys(fresh, no_image);
    FakeHook fake;
    fake.refuse = c.refuse;
    for (const Step& s : c.steps) {
      fake.log.clear();
      auto r = update_ptt_hotkey(fresh, s.old_key, s.new_key, fake.hook());
      EXPECT_EQ(r.error, s.error) << c.name << ": " << s.old_key << " -> " << s.new_key;
      EXPECT_EQ(fake.log, s.hook_log) << c.name << ": " << s.old_key << " -> " << s.new_key;
      // Taking the two other defaults out of the grabbed set leaves what push-to-talk holds. The
      // result is empty while the hook serves it, since the hook needs no grab.
      std::set<std::string> ptt = fresh.grabber->grabbed;
      ptt.erase("Ctrl+Shift+R");
      ptt.erase("Ctrl+Shift+B");
      EXPECT_EQ(ptt, s.ptt) << c.name << ": " << s.old_key << " -> " << s.new_key;
    }
  }
}

TEST_F(Hotkeys, MovingPushToTalkWhileHeldStopsDictation) {
  set_up();
  FakeHook fake;
  // F8 is deliberately not let go. Once its grab is gone its key-up can no longer reach the
  // handler, so the move itself has to send the stop or dictation would run on.
  press(app, "F8");
  ASSERT_TRUE(update_ptt_hotkey(app, "F8", "RightControl", fake.hook()).ok);
  EXPECT_THAT(emits(app), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
}

TEST_F(Hotkeys, TemplateShortcutCommands) {
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+", "t1").error, "無効なショートカット: \"Ctrl+\" に空の部分があります");
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t1").ok);
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+Alt+K", "t2").error, "Ctrl+Alt+Kは別の定型文のショートカットに使われています");
  // Freeing a shortcut succeeds whether or not there was something to free, even for text that is
  // no shortcut. Callers can clean up without first asking what is registered.
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K", "t1").ok);
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K", "t1").ok) << "never registered: still null";
  EXPECT_TRUE(unregister_template_shortcut(app, "not a shortcut", "t1").ok);
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t2").ok) << "free again";
}

TEST_F(Hotkeys, OnlyTheTemplateThatHoldsAShortcutFreesIt) {
  ASSERT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t1").ok);
  // t2 was refused the key and gives up what it asked for; t1 keeps it, in any spelling.
  ASSERT_FALSE(register_template_shortcut(app, "Ctrl+Alt+K", "t2").ok);
  for (const char* spelling : {"Ctrl+Alt+K", "alt+ctrl+k"}) {
    // The success says nothing about the key having been freed, so the grabber is checked next.
    // Ownership goes by template id, and the key is compared in its parsed form, which is why both
    // spellings behave alike.
    EXPECT_TRUE(unregister_template_shortcut(app, spelling, "t2").ok) << spelling;
    EXPECT_EQ(app.grabber->grabbed.count("Ctrl+Alt+K"), 1u) << spelling;
  }
  EXPECT_FALSE(register_template_shortcut(app, "Ctrl+Alt+K", "t3").ok) << "still t1's";
  app.shortcuts.key_pressed(key("Ctrl+Alt+K"));
  EXPECT_EQ(emits(app).back(), "emit boilerplate-shortcut-triggered \"t1\"");
  // Its holder frees it, in any spelling; then another template may have it.
  EXPECT_TRUE(unregister_template_shortcut(app, "alt+ctrl+k", "t1").ok);
  EXPECT_EQ(app.grabber->grabbed.count("Ctrl+Alt+K"), 0u);
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t2").ok);
  // An id that held the key earlier has no claim left once another template has taken it, so a
  // late clean-up for t1 must not remove t2's shortcut.
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K", "t1").ok);
  EXPECT_EQ(app.grabber->grabbed.count("Ctrl+Alt+K"), 1u) << "now t2's";
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K", "t2").ok);
}

TEST_F(Hotkeys, TemplatesNeitherTakeNorFreeTheProgramsOwnKeys) {
  set_up();
  // Show/hide is moved away from its default so that the checks below tell the keys in use now
  // from the defaults: Ctrl+Alt+H must be refused, and Ctrl+Shift+R must become available to
  // templates.
  ASSERT_TRUE(update_hotkey(app, "Ctrl+Shift+R", "Ctrl+Alt+H").ok);
  struct Case {
    const char* key;
    const char* error;
  };
  for (const Case& c : {Case{"Ctrl+Shift+B", "Ctrl+Shift+Bは定型文ホットキーに使われているため、ショートカットにできません"},
                        Case{"shift+ctrl+b", "Ctrl+Shift+Bは定型文ホットキーに使われているため、ショートカットにできません"},
                        Case{"Ctrl+Alt+H", "Ctrl+Alt+Hは呼び出しホットキーに使われているため、ショートカットにできません"},
                        Case{"F8", "F8は音声入力 (PTT) キーに使われているため、ショートカットにできません"}}) {
    // The message names the key in its normal spelling, so "shift+ctrl+b" is reported as
    // Ctrl+Shift+B. It also says which function uses the key.
    EXPECT_EQ(register_template_shortcut(app, c.key, "t1").error, c.error) << c.key;
    // The page then moves the template on (or the chat screen goes) and frees the key it asked for.
    EXPECT_TRUE(unregister_template_shortcut(app, c.key, "t1").ok) << c.key;
  }
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Shift+R", "t1").ok) << "no longer the program's";
  EXPECT_THAT(app.grabber->grabbed, ::testing::UnorderedElementsAre("Ctrl+Alt+H", "Ctrl+Shift+B", "F8", "Ctrl+Shift+R"));
  app.shortcuts.key_pressed(key("Ctrl+Shift+B"));
  EXPECT_EQ(emits(app).back(), "emit open-boilerplate-hotkey null") << "the program's key still works";
  ASSERT_TRUE(unregister_template_shortcut(app, "Ctrl+Shift+R", "t1").ok);
}

TEST_F(Hotkeys, ATemplateKeyAnotherProgramHoldsIsToldInJapanese) {
  app.grabber->held_elsewhere = {"Ctrl+Alt+J"};
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+Alt+J", "t1").error, "Ctrl+Alt+Jは別のプログラムが使用しているため登録できません");
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+J", "t1").ok);
}

TEST_F(Hotkeys, TemplateShortcutsNeverTakeTheTransferOrEditingKeys) {
  // These are refused although nobody has grabbed them, because a global grab would take pasting,
  // copying and the like away from other programs. Letter case makes no difference.
  for (const char* key : {"Ctrl+V", "ctrl+v", "Ctrl+C", "Ctrl+X", "Ctrl+A", "Ctrl+Z"}) {
    auto result = register_template_shortcut(app, key, "t1");
    EXPECT_FALSE(result.ok) << key;
    EXPECT_NE(result.error.find("は貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため"), std::string::npos) << key;
  }
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+V", "t1").error,
            "Ctrl+Vは貼り付け・コピー・切り取り・全選択・元に戻すに使うキーのため、ショートカットにできません");
  EXPECT_EQ(register_template_shortcut(app, "Shift+K", "t1").error,
            "Shift だけの組み合わせは文字の入力と重なるため使えません。Ctrl か Alt を加えてください");
  // The reserved set covers exact combinations, not letters: V with Alt, or with Ctrl and a
  // further modifier, is free. Shift alone was refused above, but Shift together with Ctrl is
  // accepted.
  for (const char* key : {"Ctrl+Alt+V", "Ctrl+Shift+V", "Alt+V", "Ctrl+K"}) {
    EXPECT_TRUE(register_template_shortcut(app, key, "t1").ok) << key;
  }
}

// Turns a step into one line of text, so that a whole plan can be compared, order included, as a
// list of strings. An empty then_release means the function has no old key to give up at that
// point, either because it held none or because it was released ahead.
std::string describe(const HotkeyStep& s) {
  std::string who = setting_name(s.function);
  switch (s.kind) {
    case HotkeyStep::Kind::Refuse:
      return "refuse " + who + " " + s.key + ": " + s.reason;
    case HotkeyStep::Kind::Release:
      return "release " + who + " " + s.key;
    case HotkeyStep::Kind::Take:
      break;
  }
  return "take " + who + " " + s.key + (s.then_release.empty() ? "" : ", then release " + s.then_release);
}

// The position in the array is the function's number: the tests index it with a HotkeyFunction
// cast to size_t. Changing the order here would pair keys with the wrong functions.
const HotkeyKeys kDefaults{"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"};

TEST(HotkeyPlan, StepsFromTheHeldKeysToTheWantedOnes) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    HotkeyKeys current;
    HotkeyKeys wanted;
    V steps;
  };
  // Refusals come first; then a take waits until its key is free. In the swap, show/hide wants F8
  // and push-to-talk wants Ctrl+Shift+R, so neither can begin. Show/hide releases Ctrl+Shift+R
  // ahead, push-to-talk takes it and releases F8, and show/hide takes F8. Outside such rings the
  // old key is released after the new one is taken, so a failed take loses nothing. A refused
  // function keeps its key, which can in turn refuse another function that wanted it.
  const Case cases[] = {
      {"nothing wanted keeps every key", kDefaults, {"", "", ""}, {}},
      {"the same keys spelt otherwise", kDefaults, {"ctrl+shift+r", "Control+Shift+B", "f8"}, {}},
      {"one new free key", kDefaults, {"F12", "", ""}, {"take hotkey F12, then release Ctrl+Shift+R"}},
      {"show/hide takes boilerplate's key, boilerplate moves on first",
       kDefaults,
       {"Ctrl+Shift+B", "F9", ""},
       {"take boilerplateHotkey F9, then release Ctrl+Shift+B", "take hotkey Ctrl+Shift+B, then release Ctrl+Shift+R"}},
      {"show/hide and push-to-talk swapped: one key is released ahead",
       kDefaults,
       {"F8", "", "Ctrl+Shift+R"},
       {"release hotkey Ctrl+Shift+R", "take pttHotkey Ctrl+Shift+R, then release F8", "take hotkey F8"}},
      {"all three in a ring",
       kDefaults,
       {"Ctrl+Shift+B", "F8", "Ctrl+Shift+R"},
       {"release hotkey Ctrl+Shift+R", "take pttHotkey Ctrl+Shift+R, then release F8",
        "take boilerplateHotkey F8, then release Ctrl+Shift+B", "take hotkey Ctrl+Shift+B"}},
      {"Right Ctrl for push-to-talk is the hook", kDefaults, {"", "", "RightControl"},
       {"take pttHotkey RightControl, then release F8"}},
      {"from the hook to F8 while show/hide leaves F8",
       {"F8", "Ctrl+Shift+B", "RightControl"},
       {"F12", "", "F8"},
       {"take hotkey F12, then release F8", "take pttHotkey F8, then release RightControl"}},
      {"Right Ctrl is no shortcut for show/hide", kDefaults, {"RightControl", "", ""},
       {"refuse hotkey RightControl: \"RightControl\" はキーの名前ではありません"}},
      {"unparsable keys are refused, the rest moves",
       kDefaults,
       {"Ctrl+Hyper+B", "Ctrl+", "F9"},
       {"refuse hotkey Ctrl+Hyper+B: \"Hyper\" はキーの名前ではありません",
        "refuse boilerplateHotkey Ctrl+: \"Ctrl+\" に空の部分があります", "take pttHotkey F9, then release F8"}},
      {"a key another function keeps", kDefaults, {"F8", "", ""},
       {"refuse hotkey F8: hotkey already registered: F8"}},
      {"one new key wanted twice: the first in order has it",
       kDefaults,
       {"F9", "", "f9"},
       {"refuse pttHotkey f9: hotkey already registered: F9", "take hotkey F9, then release Ctrl+Shift+R"}},
      {"a refused function keeps its key, which a third wanted",
       kDefaults,
       {"Hyper+X", "", "Ctrl+Shift+R"},
       {"refuse hotkey Hyper+X: \"Hyper\" はキーの名前ではありません",
        "refuse pttHotkey Ctrl+Shift+R: hotkey already registered: Ctrl+Shift+R"}},
      {"a function that has no key (another program held its default)",
       {"Ctrl+Shift+R", "", "F8"},
       {"", "Ctrl+Shift+B", ""},
       {"take boilerplateHotkey Ctrl+Shift+B"}},
  };
  for (const Case& c : cases) {
    V got;
    for (const auto& step : plan_hotkeys(c.current, c.wanted)) got.push_back(describe(step));
    EXPECT_EQ(got, c.steps) << c.name;
  }
}

// Which function a key press reached: the main window hidden, the boilerplate panel asked
// for, or dictation started.
std::string job_of_key(FakeApp& app, const std::string& key) {
  // The hook's key is not a registered shortcut, so it cannot be pressed through the fake and is
  // answered by name.
  if (key == "RightControl") return "hook";
  // The log is emptied so that the first entry belongs to this press. Callers must therefore check
  // earlier events before calling this function, and no panel may be open, or a "close" line would
  // come first.
  app.clear_actions();
  press(app, key.c_str());
  release(app, key.c_str());
  auto acts = app.actions();
  // A toggle has just hidden the main window. Showing it again makes the next show/hide press read
  // as "hide main" rather than "show main". The actions were copied beforehand, so this does not
  // disturb the answer.
  app.show_window("main");
  if (acts.empty()) return "nothing";
  if (acts.front() == "hide main") return "hotkey";
  if (acts.front() == "emit open-boilerplate-hotkey null") return "boilerplateHotkey";
  if (acts.front() == "emit voice-ptt-start null") return "pttHotkey";
  return acts.front();
}

TEST_F(Hotkeys, ApplyHotkeysBringsBackEveryPermutationOfTheDefaults) {
  HotkeyKeys wanted = kDefaults;
  // next_permutation runs through the orders above its starting point and answers false on
  // wrapping round, so starting from the sorted order is what yields all 3! = 6 of them.
  std::sort(wanted.begin(), wanted.end());
  int permutations = 0;
  do {
    FakeApp fresh;
    fresh.open({"main"});
    setup_tray_and_hotkeys(fresh, no_image);
    FakeHook hook;
    auto r = apply_hotkeys(fresh, wanted, hook.hook());
    std::string name = wanted[0] + " / " + wanted[1] + " / " + wanted[2];
    ASSERT_TRUE(r.ok) << name;
    EXPECT_EQ(r.value, nlohmann::json::parse(R"({"failed": []})")) << name;
    EXPECT_EQ(current_hotkeys(), wanted) << name;
    // A permutation uses the same three keys, so the grabbed set alone cannot show a mix-up. The
    // presses below check that each key reaches its new function.
    EXPECT_EQ(fresh.grabber->grabbed, (std::set<std::string>(kDefaults.begin(), kDefaults.end()))) << name;
    for (auto f : kHotkeyFunctions)
      EXPECT_EQ(job_of_key(fresh, wanted[static_cast<size_t>(f)]), setting_name(f)) << name;
    ++permutations;
  } while (std::next_permutation(wanted.begin(), wanted.end()));
  EXPECT_EQ(permutations, 6);
}

TEST_F(Hotkeys, ApplyHotkeysReportsEachKeyItCouldNotHaveAndKeepsAKeyWherePossible) {
  using F = std::vector<HotkeyFailure>;
  struct Case {
    const char* name;
    HotkeyKeys wanted;
    F failed;
    HotkeyKeys after;
    const char* refuse_hook = "";
    std::vector<std::string> hook_log = {};
  };
  // A key can also be lost while the plan is being carried out. With F8 wanted for show/hide and
  // F6 for push-to-talk, the grab of F6 fails, push-to-talk stays on F8, and show/hide is then
  // refused F8. Failures are listed in the order they occur, so pttHotkey precedes hotkey there.
  // "RightControl " with a trailing space is not the hook's name and goes to the shortcut parser.
  const Case cases[] = {
      {"a key another program holds: push-to-talk stays on F8",
       {"", "", "F6"},
       {{"pttHotkey", "F6", "hotkey already in use by another program: F6"}},
       kDefaults},
      {"a swap whose other half is held elsewhere: both keep their keys",
       {"F8", "", "F6"},
       {{"pttHotkey", "F6", "hotkey already in use by another program: F6"},
        {"hotkey", "F8", "hotkey already registered: F8"}},
       kDefaults},
      {"a template's key is not taken from the template",
       {"Ctrl+Alt+K", "F9", ""},
       {{"hotkey", "Ctrl+Alt+K", "hotkey already registered: Ctrl+Alt+K"}},
       {"Ctrl+Shift+R", "F9", "F8"}},
      {"Right Ctrl starts the hook and frees F8, which boilerplate takes",
       {"", "F8", "RightControl"},
       {},
       {"Ctrl+Shift+R", "F8", "RightControl"},
       "",
       {"start"}},
      {"a hook that cannot be installed keeps F8 for push-to-talk",
       {"", "", "RightControl"},
       {{"pttHotkey", "RightControl", "Failed to install keyboard hook: no display"}},
       kDefaults,
       "Failed to install keyboard hook: no display",
       {"start"}},
      {"unparsable keys",
       {"Ctrl+Hyper+B", "", "RightControl "},
       {{"hotkey", "Ctrl+Hyper+B", "\"Hyper\" はキーの名前ではありません"},
        {"pttHotkey", "RightControl ", "\"RightControl\" はキーの名前ではありません"}},
       kDefaults},
  };
  for (const Case& c : cases) {
    FakeApp fresh;
    fresh.open({"main"});
    fresh.grabber->held_elsewhere = {"F6"};
    setup_tray_and_hotkeys(fresh, no_image);
    ASSERT_TRUE(register_template_shortcut(fresh, "Ctrl+Alt+K", "tpl-1").ok);
    fresh.clear_actions();
    FakeHook hook;
    hook.refuse = c.refuse_hook;
    auto r = apply_hotkeys(fresh, c.wanted, hook.hook());
    // The command answers ok even when keys were refused; the refusals are in the "failed" list of
    // its value. A caller that looks at ok alone would miss them.
    ASSERT_TRUE(r.ok) << c.name;
    nlohmann::json failed = nlohmann::json::array();
    std::vector<std::string> events;
    for (const auto& f : c.failed) {
      failed.push_back(to_json(f));
      // A failure is told twice with the same content: in the answer and as a retained event, in
      // the same order. Both expectations are built from the one list.
      events.push_back("emit_retained hotkey-registration-failed " + to_json(f).dump());
    }
    EXPECT_EQ(r.value, nlohmann::json({{"failed", failed}})) << c.name;
    EXPECT_EQ(emits(fresh), events) << c.name;
    EXPECT_EQ(current_hotkeys(), c.after) << c.name;
    EXPECT_EQ(hook.log, c.hook_log) << c.name;
    for (auto f : kHotkeyFunctions)
      EXPECT_EQ(job_of_key(fresh, c.after[static_cast<size_t>(f)]),
                c.after[static_cast<size_t>(f)] == "RightControl" ? "hook" : setting_name(f))
          << c.name;
    press(fresh, "Ctrl+Alt+K");
    EXPECT_EQ(emits(fresh).back(), "emit boilerplate-shortcut-triggered \"tpl-1\"") << c.name;
  }
}

TEST_F(Hotkeys, ApplyHotkeysAfterADefaultWasHeldElsewhereAndThroughTheDispatcher) {
  app.grabber->held_elsewhere = {"Ctrl+Shift+B"};
  set_up();
  app.grabber->held_elsewhere.clear();  // the other program has ended
  app.clear_actions();
  // A null, an absent entry and an empty string all mean "leave this function as it is".
  // Boilerplate got no key at set-up, so it stays without one here, while the other two swap F8
  // and Ctrl+Shift+R. The next call gives it Ctrl+Shift+B and leaves the swapped pair alone.
  auto a = testing::call(app, "apply_hotkeys", {{"hotkey", "F8"}, {"boilerplateHotkey", nullptr}, {"pttHotkey", "Ctrl+Shift+R"}});
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.result.value, nlohmann::json::parse(R"({"failed": []})"));
  EXPECT_EQ(current_hotkeys(), (HotkeyKeys{"F8", "", "Ctrl+Shift+R"})) << "a missing key keeps none";
  a = testing::call(app, "apply_hotkeys", {{"boilerplateHotkey", "Ctrl+Shift+B"}, {"pttHotkey", ""}});
  EXPECT_EQ(a.result.value, nlohmann::json::parse(R"({"failed": []})"));
  EXPECT_EQ(current_hotkeys(), (HotkeyKeys{"F8", "Ctrl+Shift+B", "Ctrl+Shift+R"}));
  EXPECT_TRUE(emits(app).empty()) << "nothing failed";
  EXPECT_EQ(job_of_key(app, "Ctrl+Shift+B"), "boilerplateHotkey");
}

TEST_F(Hotkeys, TheMoveCommandsKeepTheRecordOfHeldKeys) {
  set_up();
  FakeHook hook;
  ASSERT_TRUE(update_hotkey(app, "Ctrl+Shift+R", "F12").ok);
  // F8 still belongs to push-to-talk at this point, so the move is refused and the record must
  // keep Ctrl+Shift+B for boilerplate. F8 becomes free in the following call, when push-to-talk
  // goes over to the hook.
  EXPECT_FALSE(update_boilerplate_hotkey(app, "Ctrl+Shift+B", "F8").ok);
  ASSERT_TRUE(update_ptt_hotkey(app, "F8", "RightControl", hook.hook()).ok);
  EXPECT_EQ(current_hotkeys(), (HotkeyKeys{"F12", "Ctrl+Shift+B", "RightControl"}));
  // So a later apply starts from there: F8 is free now.
  auto r = apply_hotkeys(app, {"", "F8", ""}, hook.hook());
  EXPECT_EQ(r.value, nlohmann::json::parse(R"({"failed": []})"));
  EXPECT_EQ(job_of_key(app, "F8"), "boilerplateHotkey");
}

// Start-up puts the tray and the defaults off until the main page has painted; whatever comes
// first runs them, once, before its own work: the page's hotkey commands or the late timer.
TEST_F(Hotkeys, PutOffSetUpRunsOnceBeforeTheFirstHotkeyCommand) {
  const std::vector<std::string> defaults{"grab Ctrl+Shift+R", "grab Ctrl+Shift+B", "grab F8"};
  FakeHook hook;
  const std::pair<const char*, std::function<CommandResult(FakeApp&)>> triggers[] = {
      {"apply_hotkeys", [&](FakeApp& a) { return apply_hotkeys(a, {"F12", "", ""}, hook.hook()); }},
      {"update_hotkey", [](FakeApp& a) { return update_hotkey(a, "Ctrl+Shift+R", "F12"); }},
      {"update_boilerplate_hotkey", [](FakeApp& a) { return update_boilerplate_hotkey(a, "Ctrl+Shift+B", "F12"); }},
      {"update_ptt_hotkey", [&](FakeApp& a) { return update_ptt_hotkey(a, "F8", "F12", hook.hook()); }},
      {"the timer", [](FakeApp& a) { return run_deferred_setup(a); }},
  };
  for (const auto& [name, trigger] : triggers) {
    SCOPED_TRACE(name);
    FakeApp fresh;
    fresh.open({"main"});
    fresh.clear_actions();
    fresh.grabber->held_elsewhere = {"Ctrl+Shift+B"};
    // No application is passed, so the waiting set-up runs on the one given to whichever trigger
    // comes first.
    defer_setup_tray_and_hotkeys(no_image);
    EXPECT_TRUE(fresh.actions().empty()) << "nothing before the page has painted";
    EXPECT_TRUE(fresh.grabber->log.empty());

    // The answer is not checked because the trigger's own work may fail or succeed. What matters
    // is that the three defaults were tried before it; the log counts attempts, so Ctrl+Shift+B
    // appears although it is held elsewhere.
    trigger(fresh);
    ASSERT_GE(fresh.grabber->log.size(), 3u);
    EXPECT_EQ(std::vector(fresh.grabber->log.begin(), fresh.grabber->log.begin() + 3), defaults) << "the defaults first";
    ASSERT_GE(fresh.actions().size(), 2u);
    EXPECT_EQ(fresh.actions()[0], "tray") << "the tray before the hotkeys, as at a set-up that is not put off";
    EXPECT_THAT(fresh.actions()[1], ::testing::HasSubstr("emit_retained hotkey-registration-failed"))
        << "the notice of the held default is kept for the page";

    // Copies taken after the first run. A second run must answer ok and add neither a grab nor an
    // action, since a repeated set-up would compete with the keys already held.
    auto log = fresh.grabber->log;
    auto actions = fresh.actions().size();
    EXPECT_TRUE(run_deferred_setup(fresh).ok) << "nothing is waiting any more";
    EXPECT_EQ(fresh.grabber->log, log);
    EXPECT_EQ(fresh.actions().size(), actions);
  }
}

TEST_F(Hotkeys, TrayMenuAndIcon) {
  app.open({"hints-panel"});
  on_tray_menu_event(app, "show");
  // The menu entry shows the window whatever its state, unlike the toggle, which would have hidden
  // the open main window here.
  EXPECT_THAT(app.actions(), ElementsAre("show main", "unminimize main", "focus main")) << "no panel closes";
  app.clear_actions();
  on_tray_menu_event(app, "other");
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Right, TrayButtonState::Up});
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Left, TrayButtonState::Down});
  on_tray_icon_event(app, {TrayIconEvent::Kind::DoubleClick, TrayButton::Left, TrayButtonState::Up});
  // A single left click counts when the button comes up. Acting on the button going down as well
  // would toggle twice per click and leave the window where it was.
  EXPECT_TRUE(app.actions().empty());
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Left, TrayButtonState::Up});
  EXPECT_THAT(app.actions(), ElementsAre("close hints-panel", "hide main"));
  app.clear_actions();
  on_tray_menu_event(app, "quit");
  EXPECT_THAT(app.actions(), ElementsAre("exit 0"));
}

TEST_F(Hotkeys, HandlersDoNothingWithoutTheMainWindow) {
  FakeApp empty;
  // Called directly, past the shortcut registry, so the key passed plays no part. The local
  // application has no windows open, unlike the fixture's.
  toggle_main_window(empty, key("F1"), ShortcutState::Pressed);
  on_tray_menu_event(empty, "show");
  EXPECT_TRUE(empty.actions().empty());
}

TEST_F(Hotkeys, CommandsAnswerThroughTheDispatcher) {
  set_up();
  auto a = testing::call(app, "update_ptt_hotkey", {{"oldKey", "F8"}, {"newKey", "Ctrl+"}});
  EXPECT_EQ(a.result.error, "無効なホットキー: \"Ctrl+\" に空の部分があります");
  a = testing::call(app, "register_template_shortcut", {{"shortcutKey", "Ctrl+Shift+7"}, {"templateId", "t"}});
  EXPECT_TRUE(a.result.ok);
  EXPECT_EQ(a.result.value, nullptr);
  // The type is checked before the command runs, and the message names the argument as the page
  // spells it. Neither this call nor the one without a templateId may free the key; the complete
  // call at the end does.
  a = testing::call(app, "unregister_template_shortcut", {{"shortcutKey", 7}, {"templateId", "t"}});
  EXPECT_EQ(a.result.error,
            "invalid args `shortcutKey` for command `unregister_template_shortcut`: invalid type: integer `7`, "
            "expected a string");
  a = testing::call(app, "unregister_template_shortcut", {{"shortcutKey", "Ctrl+Shift+7"}});
  EXPECT_FALSE(a.result.ok) << "whose key it is must be said";
  a = testing::call(app, "unregister_template_shortcut", {{"shortcutKey", "Ctrl+Shift+7"}, {"templateId", "t"}});
  EXPECT_TRUE(a.result.ok);
  EXPECT_EQ(app.grabber->grabbed.count("Ctrl+Shift+7"), 0u);
}

}  // namespace
}  // namespace vq
