/*
 * Checks the way from a shortcut's text to its handler: parse_shortcut turns text into modifier
 * bits and a key code, PressTracker reduces presses and releases to edges, and GlobalShortcuts
 * grabs keys and calls handlers. The registry tests feed key_pressed and key_released by hand,
 * with a FakeGrabber in place of the window system. They judge by the strings the handlers record,
 * the grabber's log and the returned error text, which is empty on success.
 */
#include "vq/framework/shortcuts.h"

#include <gtest/gtest.h>

#include "vq/framework/testing/fake_grabber.h"

namespace vq {
namespace {

// Modifiers are a bit mask, so repeats and synonyms collapse: Super+Meta+Cmd+Command+A yields the
// single bit kModSuper. Case, spaces around the parts and the position of the key make no
// difference.
TEST(ShortcutParser, ModifierWordsAndKeyNames) {
  struct Case {
    const char* text;
    uint32_t mods;
    const char* code;
  };
  const Case cases[] = {
      {"Ctrl+Shift+R", kModControl | kModShift, "KeyR"},
      {"control+shift+b", kModControl | kModShift, "KeyB"},
      {"CTRL+ALT+K", kModControl | kModAlt, "KeyK"},
      {" Ctrl + Alt + k ", kModControl | kModAlt, "KeyK"},
      {"Option+Shift+KeyZ", kModAlt | kModShift, "KeyZ"},
      {"Super+Meta+Cmd+Command+A", kModSuper, "KeyA"},
      {"CommandOrControl+A", kModControl, "KeyA"},
      {"CmdOrCtrl+A", kModControl, "KeyA"},
      {"R+Ctrl", kModControl, "KeyR"},
      {"Ctrl+Ctrl+R", kModControl, "KeyR"},
      {"F8", 0, "F8"},
      {"f12", 0, "F12"},
      {"F24", 0, "F24"},
      {"Shift+7", kModShift, "Digit7"},
      {"Ctrl+Shift+1", kModControl | kModShift, "Digit1"},
      {"Digit0", 0, "Digit0"},
      {"NumAdd", 0, "NumpadAdd"},
      {"NumpadAdd", 0, "NumpadAdd"},
      {"Num5", 0, "Numpad5"},
      {"Ctrl+Space", kModControl, "Space"},
      {"Alt+Esc", kModAlt, "Escape"},
      {"Alt+Return", kModAlt, "Enter"},
      {"Ctrl+PageDown", kModControl, "PageDown"},
      {"Ctrl+Up", kModControl, "ArrowUp"},
      {"Ctrl+ArrowLeft", kModControl, "ArrowLeft"},
      {"Ctrl+-", kModControl, "Minus"},
      {"Ctrl+Backquote", kModControl, "Backquote"},
  };
  for (const Case& c : cases) {
    auto p = parse_shortcut(c.text);
    // ASSERT, because the next lines dereference p.shortcut, which a failed parse does not fill.
    ASSERT_TRUE(p) << c.text << ": " << p.error;
    EXPECT_EQ(p.shortcut->mods, c.mods) << c.text;
    EXPECT_EQ(p.shortcut->code, c.code) << c.text;
  }
}

// The messages quote the input as typed, case included: the whole text when its structure is
// wrong, as in Ctrl+A+B, but just the bad part when a name is unknown, as Foo in Ctrl+Foo.
TEST(ShortcutParser, InvalidTextsSayWhy) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The letter in the last case is a full-width A, a different character from the ASCII one, and
  // it is refused rather than converted.
  const Case cases[] = {
      {"", "キーが指定されていません"},
      {"   ", "キーが指定されていません"},
      {"Ctrl+", "\"Ctrl+\" に空の部分があります"},
      {"+A", "\"+A\" に空の部分があります"},
      {"Ctrl++A", "\"Ctrl++A\" に空の部分があります"},
      {"Ctrl+Shift", "\"Ctrl+Shift\" に修飾キー以外のキーがありません"},
      {"Ctrl+A+B", "\"Ctrl+A+B\" にキーが二つ以上あります"},
      {"Ctrl+Foo", "\"Foo\" はキーの名前ではありません"},
      {"F25", "\"F25\" はキーの名前ではありません"},
      {"F0", "\"F0\" はキーの名前ではありません"},
      {"Ctrl+10", "\"10\" はキーの名前ではありません"},
      {"rightcontrol", "\"rightcontrol\" はキーの名前ではありません"},
      {"RIGHTCONTROL", "\"RIGHTCONTROL\" はキーの名前ではありません"},
      {"Ctrl+Ａ", "\"Ａ\" はキーの名前ではありません"},
  };
  for (const Case& c : cases) {
    auto p = parse_shortcut(c.text);
    EXPECT_FALSE(p) << c.text;
    EXPECT_EQ(p.error, c.error) << c.text;
  }
}

// Whatever order was typed, Ctrl comes before Alt, Alt before Shift and the key last. The
// registry's messages and the fake grabber's entries use this same form.
TEST(ShortcutParser, TextIsCanonical) {
  const std::pair<const char*, const char*> cases[] = {
      {"shift+ctrl+r", "Ctrl+Shift+R"}, {"Shift+Alt+Ctrl+k", "Ctrl+Alt+Shift+K"}, {"f8", "F8"},
      {"shift+7", "Shift+7"},           {"NumAdd", "NumpadAdd"},                  {"meta+a", "Super+A"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(parse_shortcut(in).shortcut->text(), out) << in;
}

// An edge is reported when the state changes and not otherwise: in "ppppr" the first p gives
// Pressed, the next three give nothing and r gives Released.
TEST(PressTracker, OneEdgeEachWay) {
  using S = ShortcutState;
  struct Case {
    const char* name;
    std::string steps;  // p: press (a repeat when held), r: release
    std::vector<S> edges;
  };
  const Case cases[] = {
      {"press and release", "pr", {S::Pressed, S::Released}},
      {"held key repeats", "ppppr", {S::Pressed, S::Released}},
      {"release without press", "r", {}},
      {"double release", "prr", {S::Pressed, S::Released}},
      {"two presses", "prpr", {S::Pressed, S::Released, S::Pressed, S::Released}},
  };
  for (const Case& c : cases) {
    PressTracker t;
    std::vector<S> got;
    for (char step : c.steps)
      if (auto e = step == 'p' ? t.press() : t.release()) got.push_back(*e);
    EXPECT_EQ(got, c.edges) << c.name;
  }
}

// Members are built in declaration order, so `os` has to stand before `shortcuts`, which takes it.
// GoogleTest makes a new fixture for each test, so grabs and `fired` start out empty.
struct Registry : ::testing::Test {
  std::shared_ptr<testing::FakeGrabber> os = std::make_shared<testing::FakeGrabber>();
  GlobalShortcuts shortcuts{os};
  std::vector<std::string> fired;
  // The result is dereferenced unchecked, so the text has to be a valid shortcut.
  Shortcut key(const char* text) { return *parse_shortcut(text).shortcut; }
  ShortcutCallback recorder(std::string name) {
    // The name is captured by copy because the callback outlives this call.
    return [this, name](const Shortcut&, ShortcutState s) {
      fired.push_back(name + (s == ShortcutState::Pressed ? " down" : " up"));
    };
  }
};

TEST_F(Registry, HeldKeyGivesOnePressAndOneRelease) {
  ASSERT_EQ(shortcuts.register_shortcut(key("F8"), recorder("ptt")), "");
  for (int i = 0; i < 5; ++i) shortcuts.key_pressed(key("F8"));
  shortcuts.key_released(key("F8"));
  shortcuts.key_released(key("F8"));
  EXPECT_EQ(fired, (std::vector<std::string>{"ptt down", "ptt up"}));
}

// A match needs both the exact modifiers and the key: Ctrl+K lacks Alt, and Ctrl+Alt+J has another
// key.
TEST_F(Registry, KeysOfOtherShortcutsDoNotFire) {
  shortcuts.register_shortcut(key("Ctrl+Alt+K"), recorder("k"));
  shortcuts.key_pressed(key("Ctrl+K"));
  shortcuts.key_pressed(key("Ctrl+Alt+J"));
  EXPECT_TRUE(fired.empty());
}

TEST_F(Registry, SecondRegistrationAndForeignHoldsAreRefused) {
  // The entry has to be in canonical form, with Ctrl before Shift.
  os->held_elsewhere.insert("Ctrl+Shift+B");
  EXPECT_EQ(shortcuts.register_shortcut(key("Ctrl+Shift+B"), recorder("b")),
            "hotkey already in use by another program: Ctrl+Shift+B");
  EXPECT_FALSE(shortcuts.is_registered(key("Ctrl+Shift+B")));
  ASSERT_EQ(shortcuts.register_shortcut(key("ctrl+shift+r"), recorder("r")), "");
  // The other modifier order parses to the same shortcut, so this counts as a duplicate.
  EXPECT_EQ(shortcuts.register_shortcut(key("Shift+Ctrl+R"), recorder("again")),
            "hotkey already registered: Ctrl+Shift+R");
  shortcuts.key_pressed(key("Ctrl+Shift+R"));
  EXPECT_EQ(fired, std::vector<std::string>{"r down"}) << "the first handler stays";
}

TEST_F(Registry, UnregisterGivesUpTheGrab) {
  shortcuts.register_shortcut(key("F8"), recorder("ptt"));
  EXPECT_EQ(shortcuts.unregister_shortcut(key("F8")), "");
  EXPECT_EQ(shortcuts.unregister_shortcut(key("F8")), "hotkey not registered: F8");
  // The second, refused unregister reaches the grabber with no further ungrab.
  EXPECT_EQ(os->log, (std::vector<std::string>{"grab F8", "ungrab F8"}));
  shortcuts.key_pressed(key("F8"));
  EXPECT_TRUE(fired.empty());
}

TEST_F(Registry, UnregisterWhileHeldReleasesFirst) {
  shortcuts.register_shortcut(key("F8"), recorder("ptt"));
  shortcuts.key_pressed(key("F8"));
  // This call delivers "ptt up", and the real release after it adds nothing. Without that, a
  // handler that began something on the press would never hear of its end.
  shortcuts.unregister_shortcut(key("F8"));
  shortcuts.key_released(key("F8"));
  EXPECT_EQ(fired, (std::vector<std::string>{"ptt down", "ptt up"}));
}

TEST_F(Registry, HandlersMayChangeTheRegistry) {
  // A handler that moves its own shortcut runs without the registry's lock.
  shortcuts.register_shortcut(key("F7"), [this](const Shortcut& s, ShortcutState st) {
    // Unregistering a held shortcut sends its handler a Released, so without this check the
    // handler could be entered again from the call below.
    if (st != ShortcutState::Pressed) return;
    shortcuts.unregister_shortcut(s);
    shortcuts.register_shortcut(key("F9"), recorder("f9"));
  });
  shortcuts.key_pressed(key("F7"));
  EXPECT_TRUE(shortcuts.is_registered(key("F9")));
  EXPECT_FALSE(shortcuts.is_registered(key("F7")));
}

}  // namespace
}  // namespace vq
