#include "shell/src/hotkeys/hotkeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/tests/fake_app.h"

namespace vq {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

Shortcut key(const char* text) { return *parse_shortcut(text).shortcut; }

std::optional<RgbaImage> no_image(const std::filesystem::path&) { return std::nullopt; }

std::vector<std::string> emits(FakeApp& app) {
  std::vector<std::string> out;
  for (auto& a : app.actions())
    if (a.rfind("emit", 0) == 0) out.push_back(a);
  return out;
}

// Presses and lets go of a registered shortcut, with auto-repeats in between.
void press(FakeApp& app, const char* text, int repeats = 0) {
  for (int i = 0; i <= repeats; ++i) app.shortcuts.key_pressed(key(text));
}
void release(FakeApp& app, const char* text) { app.shortcuts.key_released(key(text)); }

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
  EXPECT_THAT(app.grabber->log, ElementsAre("grab Ctrl+Shift+R", "grab Ctrl+Shift+B", "grab F8"));
  EXPECT_TRUE(emits(app).empty());
}

TEST_F(Hotkeys, SetUpGoesOnWithoutAHotkeyAnotherProgramHolds) {
  app.grabber->held_elsewhere = {"Ctrl+Shift+B"};
  auto r = setup_tray_and_hotkeys(app, no_image);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "hotkey already in use by another program: Ctrl+Shift+B");
  EXPECT_THAT(app.grabber->grabbed, ::testing::UnorderedElementsAre("Ctrl+Shift+R", "F8"));
  EXPECT_TRUE(app.tray);
  EXPECT_THAT(emits(app), ElementsAre("emit_retained hotkey-registration-failed \"Ctrl+Shift+B\""));
  press(app, "F8");
  EXPECT_EQ(emits(app).back(), "emit voice-ptt-start null") << "the other hotkeys work";
}

TEST_F(Hotkeys, SetUpRegistersTheHotkeysEvenWithoutATray) {
  app.refuse_tray = "no tray host";
  auto r = setup_tray_and_hotkeys(app, no_image);
  EXPECT_EQ(r.error, "no tray host");
  EXPECT_EQ(app.grabber->grabbed.size(), 3u);
}

TEST_F(Hotkeys, TrayImageIsTheFirstFileThatDecodesElseTheDefaultIcon) {
  RgbaImage a{1, 1, {1, 2, 3, 4}}, b{1, 1, {5, 6, 7, 8}};
  const std::vector<std::filesystem::path> files = {"icons/icon.png", "shell/icons/icon.png"};
  struct Case {
    const char* name;
    std::map<std::string, RgbaImage> readable;
    std::optional<RgbaImage> expected;  // none: the default icon
  };
  const Case cases[] = {
      {"both read", {{"icons/icon.png", a}, {"shell/icons/icon.png", b}}, a},
      {"only the development tree's", {{"shell/icons/icon.png", b}}, b},
      {"neither", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto img = choose_tray_image(files, app.context(), [&](const std::filesystem::path& p) -> std::optional<RgbaImage> {
      auto it = c.readable.find(p.string());
      if (it == c.readable.end()) return std::nullopt;
      return it->second;
    });
    if (c.expected) {
      EXPECT_EQ(img, *c.expected) << c.name;
    } else {
      EXPECT_EQ(img.width, 16u) << c.name;
      EXPECT_EQ(img.height, 16u) << c.name;
      EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), app.context().default_icon.begin())) << c.name;
    }
  }
  EXPECT_EQ(tray_image_candidates(), files);
}

TEST_F(Hotkeys, DefaultToggleClosesPanelsOnHideAndShowsWithUnminimiseAndFocus) {
  set_up();
  app.open({"hints-panel", "review-panel"});
  app.clear_actions();
  press(app, "Ctrl+Shift+R", 3);
  release(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("close hints-panel", "close review-panel", "hide main"));
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("show main", "unminimize main", "focus main"));
}

TEST_F(Hotkeys, AfterUpdateHotkeyTheToggleKeepsThePanels) {
  set_up();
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
  ASSERT_TRUE(update_hotkey(app, "Ctrl+Shift+R", "ctrl+shift+r").ok);
  app.open({"hints-panel"});
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("hide main"));
}

TEST_F(Hotkeys, HeldPushToTalkGivesOneStartAndOneStop) {
  set_up();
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

TEST_F(Hotkeys, TemplateShortcutFiresOncePerPressWithItsId) {
  ASSERT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "tpl-42").ok);
  press(app, "Ctrl+Alt+K", 4);
  release(app, "Ctrl+Alt+K");
  press(app, "Ctrl+Alt+K");
  EXPECT_THAT(emits(app), ElementsAre("emit boilerplate-shortcut-triggered \"tpl-42\"",
                                      "emit boilerplate-shortcut-triggered \"tpl-42\""));
}

TEST_F(Hotkeys, UpdateCommandsAnswerTheirFailuresAndKeepTheOldKey) {
  struct Case {
    const char* name;
    const char* old_key;
    const char* new_key;
    const char* error;  // empty: success
    std::set<std::string> grabbed;
  };
  const Case cases[] = {
      {"moved", "Ctrl+Shift+B", "Ctrl+Alt+T", "", {"Ctrl+Shift+R", "Ctrl+Alt+T", "F8"}},
      {"new key unparsable", "Ctrl+Shift+B", "Ctrl+Shift+", "無効なホットキー: empty part in \"Ctrl+Shift+\"",
       {"Ctrl+Shift+R", "Ctrl+Shift+B", "F8"}},
      {"new key unknown", "Ctrl+Shift+B", "Hyper+B", "無効なホットキー: \"Hyper\" is not a key name",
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
    auto r = update_boilerplate_hotkey(fresh, c.old_key, c.new_key);
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(fresh.grabber->grabbed, c.grabbed) << c.name;
  }
}

TEST_F(Hotkeys, RefusedChangeLeavesTheOldKeyWorking) {
  set_up();
  app.grabber->held_elsewhere = {"Ctrl+Alt+J"};
  EXPECT_FALSE(update_hotkey(app, "Ctrl+Shift+R", "Ctrl+Alt+J").ok);
  app.clear_actions();
  press(app, "Ctrl+Shift+R");
  EXPECT_THAT(app.actions(), ElementsAre("hide main"));
}

struct FakeHook {
  std::vector<std::string> log;
  std::string refuse;
  PttHook hook() {
    return {[this](AppHandle&) {
              log.push_back("start");
              return refuse;
            },
            [this] { log.push_back("stop"); }};
  }
};

TEST_F(Hotkeys, PushToTalkMovesBetweenShortcutsAndTheRightCtrlHook) {
  using V = std::vector<std::string>;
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
        {"RightControl", "F99", "無効なホットキー: \"F99\" is not a key name", {}, {}}}},
      {"Right Ctrl to a key held elsewhere keeps the hook",
       {{"F8", "RightControl", "", {"start"}, {}},
        {"RightControl", "F6", "hotkey already in use by another program: F6", {}, {}}}},
      {"other spellings are shortcut texts",
       {{"F8", "rightcontrol", "無効なホットキー: \"rightcontrol\" is not a key name", {}, {"F8"}}}},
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
  press(app, "F8");
  ASSERT_TRUE(update_ptt_hotkey(app, "F8", "RightControl", fake.hook()).ok);
  EXPECT_THAT(emits(app), ElementsAre("emit voice-ptt-start null", "emit voice-ptt-stop null"));
}

TEST_F(Hotkeys, TemplateShortcutCommands) {
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+", "t1").error, "無効なショートカット: empty part in \"Ctrl+\"");
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t1").ok);
  EXPECT_EQ(register_template_shortcut(app, "Ctrl+Alt+K", "t2").error, "hotkey already registered: Ctrl+Alt+K");
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K").ok);
  EXPECT_TRUE(unregister_template_shortcut(app, "Ctrl+Alt+K").ok) << "never registered: still null";
  EXPECT_TRUE(unregister_template_shortcut(app, "not a shortcut").ok);
  EXPECT_TRUE(register_template_shortcut(app, "Ctrl+Alt+K", "t2").ok) << "free again";
}

TEST_F(Hotkeys, TrayMenuAndIcon) {
  app.open({"hints-panel"});
  on_tray_menu_event(app, "show");
  EXPECT_THAT(app.actions(), ElementsAre("show main", "unminimize main", "focus main")) << "no panel closes";
  app.clear_actions();
  on_tray_menu_event(app, "other");
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Right, TrayButtonState::Up});
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Left, TrayButtonState::Down});
  on_tray_icon_event(app, {TrayIconEvent::Kind::DoubleClick, TrayButton::Left, TrayButtonState::Up});
  EXPECT_TRUE(app.actions().empty());
  on_tray_icon_event(app, {TrayIconEvent::Kind::Click, TrayButton::Left, TrayButtonState::Up});
  EXPECT_THAT(app.actions(), ElementsAre("close hints-panel", "hide main"));
  app.clear_actions();
  on_tray_menu_event(app, "quit");
  EXPECT_THAT(app.actions(), ElementsAre("exit 0"));
}

TEST_F(Hotkeys, HandlersDoNothingWithoutTheMainWindow) {
  FakeApp empty;
  toggle_main_window(empty, key("F1"), ShortcutState::Pressed);
  on_tray_menu_event(empty, "show");
  EXPECT_TRUE(empty.actions().empty());
}

TEST_F(Hotkeys, CommandsAnswerThroughTheDispatcher) {
  set_up();
  auto a = testing::call(app, "update_ptt_hotkey", {{"oldKey", "F8"}, {"newKey", "Ctrl+"}});
  EXPECT_EQ(a.result.error, "無効なホットキー: empty part in \"Ctrl+\"");
  a = testing::call(app, "register_template_shortcut", {{"shortcutKey", "Shift+7"}, {"templateId", "t"}});
  EXPECT_TRUE(a.result.ok);
  EXPECT_EQ(a.result.value, nullptr);
  a = testing::call(app, "unregister_template_shortcut", {{"shortcutKey", 7}});
  EXPECT_EQ(a.result.error,
            "invalid args `shortcutKey` for command `unregister_template_shortcut`: invalid type: integer `7`, "
            "expected a string");
}

}  // namespace
}  // namespace vq
