/*
 * Runs the window commands and the main window's event handler against a FakeApp, which stands in
 * for the desktop. A test sets up open windows, monitors, pins, the main window's frame or an
 * error text, then sends a command by name through call() or passes an event to
 * on_main_window_event. Results are read from two places: app.built holds the configurations of
 * the windows created, app.actions() the ordered log of what was done to windows. ElementsAre on
 * that log is strict, so an extra, missing or reordered action fails the test. Expected
 * coordinates follow from the frames and monitor sizes, 1920 × 1080 unless a test replaces them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "windows/window_table.h"
#include "hooks.h"
#include "call_command.h"

namespace vq {
namespace {

using ::testing::ElementsAre;
using testing::call;
using testing::FakeApp;

// Needs at least one window built, since back() on an empty container is undefined; callers
// therefore ASSERT that the command succeeded first. The result refers into app.built, so fetch it
// again after a further build instead of keeping it.
const WindowConfig& last_built(FakeApp& app) { return app.built.back(); }

// The order of the labels matters as well as their presence: panels are closed and raised in this
// order, which the action logs in later tests rely on. The two shorter lists are leading parts of
// the full one.
TEST(WindowTable, TheSidePanelGroupAndItsSubsetsComeFromTheTable) {
  EXPECT_THAT(SIDE_PANEL_LABELS, ElementsAre("candidate-panel", "boilerplate-panel", "hints-panel", "key-image-panel",
                                             "template-gen-panel", "negative-findings-panel", "tnm-ref-panel",
                                             "review-panel", "search-qa-panel"));
  EXPECT_THAT(TRANSFER_CLOSES, ElementsAre("candidate-panel", "boilerplate-panel"));
  EXPECT_THAT(MINI_FLOAT_CLOSES, ElementsAre("candidate-panel", "boilerplate-panel", "hints-panel", "key-image-panel"));
  // Checked in both directions: a side panel without a positive group_order fails, and so does any
  // other kind of window that has one.
  for (const auto& w : kWindows)
    EXPECT_EQ(w.group_order > 0, w.kind == WindowKind::SidePanel) << w.label << ": only side panels are in the group";
}

TEST(ToolWindows, TitleSizeAndPlacementComeFromTheTable) {
  FakeApp app;
  app.monitor_list = {{0, 0, 1024, 768, 1.0}};
  ASSERT_TRUE(call(app, "open_template_editor", {{"initData", "%7B%22a%22%3A1%7D"}}).result.ok);
  const WindowConfig& c = last_built(app);
  EXPECT_EQ(c.title, "Velquist - テンプレートエディタ");
  // The init data was already percent-encoded by the caller and lands behind "?d=" as it came,
  // neither decoded nor encoded a second time.
  EXPECT_EQ(c.url, "/window.html#template-editor?d=%7B%22a%22%3A1%7D");
  EXPECT_EQ(c.width, 1000);
  EXPECT_EQ(c.height, 700);
  EXPECT_EQ(c.min_width, 800);
  EXPECT_EQ(c.min_height, 500);
  // Centred on the only monitor: (1024 - 1000) / 2 = 12 across and (768 - 700) / 2 = 34 down.
  EXPECT_EQ(c.x, 12);
  EXPECT_EQ(c.y, 34);
  EXPECT_TRUE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_FALSE(c.always_on_top);
  EXPECT_FALSE(c.skip_taskbar);
  EXPECT_TRUE(c.drag_drop_enabled);

  // Without init data the route ends at the label, with no empty "?d=" behind it. The reference c
  // above is not used past this point, because this call adds another entry to app.built.
  ASSERT_TRUE(call(app, "open_settings_window").result.ok);
  EXPECT_EQ(last_built(app).title, "Velquist - 設定");
  EXPECT_EQ(last_built(app).url, "/window.html#settings");
  EXPECT_FALSE(last_built(app).resizable);
  EXPECT_TRUE(last_built(app).always_on_top);
}

TEST(ToolWindows, ANewOneComesForwardAndNoOtherWindowDoes) {
  FakeApp app;
  app.open({"main"});
  // come_forward is set for these three tool windows only; panels, the mini window and the
  // screenshot overlay below must come up without it.
  for (const char* cmd : {"open_settings_window", "open_template_editor", "open_aggregation_view"}) {
    ASSERT_TRUE(call(app, cmd).result.ok) << cmd;
    EXPECT_TRUE(last_built(app).come_forward) << cmd;
  }
  for (const char* cmd : {"open_hints_panel", "open_review_panel", "open_mini_float", "open_screenshot_overlay"}) {
    ASSERT_TRUE(call(app, cmd).result.ok) << cmd;
    EXPECT_FALSE(last_built(app).come_forward) << cmd;
  }
  // Built so, not focused from here: the window takes the focus itself when it first maps.
  EXPECT_THAT(app.actions(), ::testing::Not(::testing::Contains(::testing::StartsWith("focus"))));
}

TEST(ToolWindows, AlreadyOpenIsShownOrFocusedAndKeepsItsInitData) {
  FakeApp app;
  app.open({"settings", "template-editor"});
  call(app, "open_settings_window", {{"initData", "new"}});
  call(app, "open_template_editor", {{"initData", "new"}});
  EXPECT_THAT(app.actions(), ElementsAre("show settings", "focus settings", "focus template-editor"));
  EXPECT_TRUE(app.built.empty());
}

TEST(ToolWindows, FailuresCarryTheirTexts) {
  FakeApp app;
  // An error from the monitor query is passed on word for word; a refused build, further down,
  // gets the window's own text in front of the cause.
  app.monitors_error = "monitor query failed";
  EXPECT_EQ(call(app, "open_aggregation_view").result.error, "monitor query failed");
  app.monitors_error.clear();
  // An empty monitor list is not an error: the command goes on to the build, and once that is
  // allowed the window lands on the fixed place 160, 80 because there is nothing to centre on.
  app.monitor_list.clear();
  app.refuse_build = "aggregation-view";
  EXPECT_EQ(call(app, "open_aggregation_view").result.error, "集約ビューウィンドウの作成に失敗しました: build refused");
  app.refuse_build.clear();
  ASSERT_TRUE(call(app, "open_aggregation_view").result.ok);
  EXPECT_EQ(last_built(app).x, 160);
  EXPECT_EQ(last_built(app).y, 80);
  EXPECT_TRUE(call(app, "close_template_editor").result.ok) << "closing a window that is not open";
}

TEST(SidePanels, DockBesideMainAndFollowItsPin) {
  FakeApp app;
  app.open({"main"});
  app.pin("main", false);
  // The main window's right edge is 1070 + 430 = 1500, and a gap of 4 puts the panel at 1504. Its
  // 400 width ends at 1904, still on the monitor, so the right side is used; the top is the main
  // window's own, 40.
  app.main_frame = {1070, 40, 430, 700};
  ASSERT_TRUE(call(app, "open_tnm_ref_panel", {{"initData", "a?d=b#c"}}).result.ok);
  const WindowConfig& c = last_built(app);
  EXPECT_EQ(c.url, "/window.html#tnm-ref-panel?d=a?d=b#c") << "init data goes into the route unchanged";
  EXPECT_EQ(c.title, "Velquist - TNM参考");
  EXPECT_EQ(c.x, 1504);
  EXPECT_EQ(c.y, 40);
  EXPECT_FALSE(c.always_on_top);
  EXPECT_TRUE(c.skip_taskbar);
  EXPECT_FALSE(c.drag_drop_enabled);
  EXPECT_FALSE(c.decorations);
}

TEST(SidePanels, ATallPanelBesideTheMainWindowInItsCornerStaysOnTheMonitor) {
  FakeApp app;
  app.open({"main"});
  app.main_frame = {1478, 320, 430, 700};  // the main window's default corner of a 1920 × 1080 monitor
  ASSERT_TRUE(call(app, "open_search_qa_panel").result.ok);
  // On the right the panel would run from 1912 to 2452, past the monitor's 1920, so it goes left:
  // 1478 - 4 - 540 = 934.
  EXPECT_EQ(last_built(app).x, 934);
  EXPECT_EQ(last_built(app).y, 300) << "780 high: its bottom on the monitor's bottom, not 20 below";
}

TEST(SidePanels, OpenedOneAfterAnotherTheyTakeBothSidesOfTheMainWindow) {
  FakeApp app;
  app.open({"main"});
  // Placed so that both sides have room: the right side starts at 570 + 430 + 4 = 1004, and a 380
  // wide panel on the left starts at 570 - 4 - 380 = 186.
  app.main_frame = {570, 300, 430, 700};
  ASSERT_TRUE(call(app, "open_hints_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 1004);
  ASSERT_TRUE(call(app, "open_negative_findings_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 186) << "the right is taken by the hints";
  ASSERT_TRUE(call(app, "open_tnm_ref_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 1004) << "both sides taken: the rule's place";
  // A panel built again does not count its own old place.
  ASSERT_TRUE(call(app, "open_hints_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 1004);
  // A hidden panel takes no place.
  app.hide_window("negative-findings-panel");
  // With two panels hidden and the third closed, neither side counts as taken, so the next panel
  // is back at the first choice on the right.
  app.hide_window("tnm-ref-panel");
  app.close_window("hints-panel");
  ASSERT_TRUE(call(app, "open_key_image_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 1004);
}

TEST(SidePanels, EveryPanelOpenerBuildsItsOwnWindow) {
  struct Case {
    const char* command;
    const char* label;
    const char* title;
    double w, h;
    bool resizable;
  };
  // One row for each label of the side panel group, so a new panel needs a row here too. The label
  // also serves as the route, and the title is given without its common "Velquist - " prefix.
  const Case cases[] = {
      {"open_review_panel", "review-panel", "校正・レビュー", 440, 720, true},
      {"open_search_qa_panel", "search-qa-panel", "AI検索", 540, 780, true},
      {"open_tnm_ref_panel", "tnm-ref-panel", "TNM参考", 400, 620, true},
      {"open_key_image_panel", "key-image-panel", "キー画像所見生成", 460, 760, true},
      {"open_hints_panel", "hints-panel", "過去レポート分析", 380, 480, true},
      {"open_boilerplate_panel", "boilerplate-panel", "定型文", 700, 760, true},
      {"open_negative_findings_panel", "negative-findings-panel", "陰性所見追加", 380, 620, true},
      {"open_template_gen_panel", "template-gen-panel", "テンプレート生成", 700, 600, false},
      {"open_candidate_panel", "candidate-panel", "候補文章", 700, 600, false},
  };
  for (const Case& c : cases) {
    // A new app for each row keeps the panels from taking places from each other. Main is pinned
    // here, the opposite of the docking test, so each panel must be on top.
    FakeApp app;
    app.open({"main"});
    app.pin("main", true);
    ASSERT_TRUE(call(app, c.command).result.ok) << c.command;
    const WindowConfig& w = last_built(app);
    EXPECT_EQ(w.label, c.label);
    EXPECT_EQ(w.url, std::string("/window.html#") + c.label);
    EXPECT_EQ(w.title, std::string("Velquist - ") + c.title);
    EXPECT_EQ(w.width, c.w);
    EXPECT_EQ(w.height, c.h);
    EXPECT_EQ(w.resizable, c.resizable) << c.command;
    EXPECT_TRUE(w.always_on_top);
  }
}

TEST(SidePanels, AnOpenPanelIsRebuiltWithTheNewInitData) {
  FakeApp app;
  app.open({"main", "candidate-panel"});
  ASSERT_TRUE(call(app, "open_candidate_panel", {{"initData", "second"}}).result.ok);
  // The old window is closed and a pause of 80 taken before a window with the same label is
  // created; unlike tool windows, the panel is replaced so that the new init data reaches it.
  EXPECT_THAT(app.actions(), ElementsAre("close candidate-panel", "sleep 80", "create candidate-panel"));
  EXPECT_EQ(last_built(app).url, "/window.html#candidate-panel?d=second");
}

// These two are handled before the main window is looked up, so they succeed without one. They are
// shown and focused as they are, and the init data "x" goes unused.
TEST(SidePanels, ReviewAndSearchPanelsKeepTheirStateWithoutLookingForMain) {
  FakeApp app;
  app.open({"review-panel", "search-qa-panel"});  // no main window at all
  EXPECT_TRUE(call(app, "open_review_panel", {{"initData", "x"}}).result.ok);
  EXPECT_TRUE(call(app, "open_search_qa_panel").result.ok);
  EXPECT_THAT(app.actions(), ElementsAre("show review-panel", "focus review-panel", "show search-qa-panel",
                                         "focus search-qa-panel"));
}

TEST(SidePanels, FailuresAfterTheOldPanelWasClosed) {
  FakeApp app;
  app.open({"hints-panel"});
  // The old panel is closed before the main window is looked up, so a failed command still leaves
  // the panel gone. The later calls reach the next steps in turn: the main window's frame, then
  // the build.
  EXPECT_EQ(call(app, "open_hints_panel").result.error, "メインウィンドウが見つかりません");
  EXPECT_FALSE(app.window_exists("hints-panel"));
  app.open({"main"});
  app.frame_error = "geometry unavailable";
  EXPECT_EQ(call(app, "open_hints_panel").result.error, "geometry unavailable");
  app.frame_error.clear();
  app.refuse_build = "hints-panel";
  EXPECT_EQ(call(app, "open_hints_panel").result.error, "パネルウィンドウの作成に失敗しました: build refused");
}

TEST(SidePanels, UnknownMonitorAndPinFallBack) {
  FakeApp app;
  app.open({"main"});  // no pin recorded: the query fails, so the panel is on top
  app.current_error = "no monitor";
  // Without a current monitor the panel still goes to the right of main: 1000 + 430 + 4 = 1434.
  app.main_frame = {1000, 10, 430, 700};
  ASSERT_TRUE(call(app, "open_review_panel").result.ok);
  EXPECT_EQ(last_built(app).x, 1434);
  EXPECT_TRUE(last_built(app).always_on_top);
}

// The corner leaves 12 at the right and 60 at the bottom: 1920 - 430 - 12 = 1478 and 1080 - 700 -
// 60 = 320. A saved x of -100 is kept, since 330 of the 430 width still shows, but 1920 starts
// just past the right edge and is refused. A null or absent coordinate makes the pair count as not
// saved.
TEST(MainWindow, PositionRestoresASavedPlaceOnAMonitorElseTheCorner) {
  struct Case {
    nlohmann::json args;
    const char* move;
  };
  const Case cases[] = {
      {{{"savedX", 300}, {"savedY", 200}}, "move main 300,200"},
      {{{"savedX", -100}, {"savedY", 0}}, "move main -100,0"},
      {{{"savedX", 1920}, {"savedY", 0}}, "move main 1478,320"},
      {{{"savedX", 300}, {"savedY", nullptr}}, "move main 1478,320"},
      {nlohmann::json::object(), "move main 1478,320"},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.open({"main"});
    app.main_frame = {0, 0, 430, 700};
    ASSERT_TRUE(call(app, "position_main_window", c.args).result.ok) << c.args;
    EXPECT_THAT(app.actions(), ElementsAre(c.move)) << c.args;
  }
}

TEST(MainWindow, PositionFailuresAndFallbacks) {
  FakeApp app;
  EXPECT_EQ(call(app, "position_main_window").result.error, "main window not found");
  app.open({"main"});
  app.primary.reset();
  app.monitor_list.clear();
  EXPECT_TRUE(call(app, "position_main_window").result.ok);
  EXPECT_TRUE(app.actions().empty()) << "no monitor at all: the window stays";
  // At scale 1.5 these sizes are divided first: 2880 × 1620 becomes 1920 × 1080 and the 645 × 1050
  // frame becomes 430 × 700, which gives the same corner as an unscaled monitor.
  app.monitor_list = {{0, 0, 2880, 1620, 1.5}};
  app.main_frame = {0, 0, 645, 1050};
  EXPECT_TRUE(call(app, "position_main_window").result.ok);
  EXPECT_THAT(app.actions(), ElementsAre("move main 1478,320")) << "first monitor stands in for the primary";
}

TEST(MiniFloat, OpensInPlaceOfMainAndClosesOnlyItsFourPanels) {
  FakeApp app;
  app.open({"main", "candidate-panel", "boilerplate-panel", "hints-panel", "key-image-panel", "template-gen-panel",
            "negative-findings-panel", "tnm-ref-panel", "review-panel", "search-qa-panel"});
  ASSERT_TRUE(call(app, "open_mini_float").result.ok);
  // Main is hidden, not closed, so that closing the mini window can bring it back. No pause is
  // logged, because no earlier mini window had to be closed.
  EXPECT_THAT(app.actions(), ElementsAre("hide main", "close candidate-panel", "close boilerplate-panel",
                                         "close hints-panel", "close key-image-panel", "create mini-float"));
  const WindowConfig& c = last_built(app);
  EXPECT_EQ(c.url, "/window.html#mini-float");
  EXPECT_EQ(c.title, "Velquist");
  // Flush with the monitor's right edge: 1920 - 120 = 1800. Equal minimum and maximum widths keep
  // the user from changing the width.
  EXPECT_EQ(c.x, 1800);
  EXPECT_EQ(c.y, 990);
  EXPECT_EQ(c.min_width, 120);
  EXPECT_EQ(c.max_width, 120);
  EXPECT_TRUE(c.transparent);
  EXPECT_FALSE(c.shadow);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.skip_taskbar);
  for (auto label : {"template-gen-panel", "negative-findings-panel", "tnm-ref-panel", "review-panel",
                     "search-qa-panel"})
    EXPECT_TRUE(app.window_exists(label)) << label;
}

// Transparency and shadow switch together: without compositing the window gives up its
// transparency and takes a shadow instead.
TEST(MiniFloat, WithoutACompositorItIsDrawnOpaque) {
  FakeApp app;
  app.open({"main"});
  app.composited = false;
  ASSERT_TRUE(call(app, "open_mini_float").result.ok);
  EXPECT_FALSE(last_built(app).transparent);
  EXPECT_TRUE(last_built(app).shadow);
}

TEST(MiniFloat, PositionsAndReplacement) {
  FakeApp app;
  app.open({"main", "mini-float"});
  ASSERT_TRUE(call(app, "open_mini_float", {{"posX", 10}, {"posY", 20}}).result.ok);
  // Replacing an open mini window closes it and pauses for 100 before the new one is created,
  // longer than the 80 of the side panels.
  EXPECT_THAT(app.actions(), ElementsAre("hide main", "close mini-float", "sleep 100", "create mini-float"));
  EXPECT_EQ(last_built(app).x, 10);
  EXPECT_EQ(last_built(app).y, 20);
  app.close_window("mini-float");
  app.monitor_list.clear();
  ASSERT_TRUE(call(app, "open_mini_float", {{"posX", 10}}).result.ok) << "one value alone counts as none";
  // With no usable position and no monitor in the list, the window gets the fixed place 1780, 960
  // instead of failing.
  EXPECT_EQ(last_built(app).x, 1780);
  EXPECT_EQ(last_built(app).y, 960);
  app.refuse_build = "mini-float";
  app.close_window("mini-float");
  EXPECT_EQ(call(app, "open_mini_float").result.error, "ミニウィンドウの作成に失敗しました: build refused");
}

// Without saved coordinates main is not moved at all, unlike position_main_window, which then goes
// to the corner. Any move comes before the show, so main appears already in its place.
TEST(MiniFloat, CloseBringsMainBackOnAMonitor) {
  struct Case {
    nlohmann::json args;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {nlohmann::json::object(),
       {"close mini-float", "show main", "unminimize main", "focus main"}},
      {{{"savedX", 500}, {"savedY", 300}},
       {"close mini-float", "move main 500,300", "show main", "unminimize main", "focus main"}},
      // Far off every monitor: the primary corner instead of a window nobody can reach.
      {{{"savedX", 9000}, {"savedY", 9000}},
       {"close mini-float", "move main 1478,320", "show main", "unminimize main", "focus main"}},
  };
  for (const Case& c : cases) {
    FakeApp app;
    app.open({"main", "mini-float"});
    app.main_frame = {0, 0, 430, 700};
    EXPECT_TRUE(call(app, "close_mini_float", c.args).result.ok);
    EXPECT_EQ(app.actions(), c.actions) << c.args;
  }
}

TEST(MainWindowEvents, CloseHidesMainAndClosesThePanels) {
  FakeApp app;
  app.open({"main", "review-panel", "hints-panel", "settings", "mini-float"});
  WindowEvent ev{WindowEventKind::CloseRequested, "main"};
  // The handler answers through the event itself: prevent_close cancels the real close, and main
  // is hidden instead. The panels close in table order, hints before review, although they were
  // opened the other way round; settings and the mini window are not in the group and stay.
  on_main_window_event(app, ev);
  EXPECT_TRUE(ev.prevent_close);
  EXPECT_THAT(app.actions(), ElementsAre("close hints-panel", "close review-panel", "hide main"));
  EXPECT_TRUE(app.window_exists("settings"));
  EXPECT_TRUE(app.window_exists("mini-float"));
}

TEST(MainWindowEvents, MinimiseClosesPanelsAndOtherWindowsAreIgnored) {
  FakeApp app;
  app.open({"main", "candidate-panel", "search-qa-panel"});
  // A panel's own close request passes through untouched, so prevent_close stays false and the
  // panel may really close.
  WindowEvent other{WindowEventKind::CloseRequested, "candidate-panel"};
  on_main_window_event(app, other);
  EXPECT_FALSE(other.prevent_close);
  EXPECT_TRUE(app.actions().empty());
  WindowEvent restored{WindowEventKind::Restored, "main"};
  on_main_window_event(app, restored);
  EXPECT_TRUE(app.actions().empty());
  WindowEvent min{WindowEventKind::Minimized, "main"};
  on_main_window_event(app, min);
  // Minimising closes the panels but does not hide main, which is the difference from a close
  // request.
  EXPECT_THAT(app.actions(), ElementsAre("close candidate-panel", "close search-qa-panel"));
}

TEST(MainWindowEvents, FocusRaisesOnlyVisibleUnpinnedPanels) {
  FakeApp app;
  app.open({"main", "candidate-panel", "hints-panel", "review-panel", "tnm-ref-panel"});
  // Four panels cover the four outcomes: unpinned and visible is raised, pinned is skipped, hidden
  // is skipped, and an unknown pin counts as unpinned. When a panel is opened, an unknown pin of
  // main counts the other way, as on top.
  app.pin("candidate-panel", false);
  app.pin("hints-panel", true);
  app.pin("review-panel", false);
  app.hide_window("review-panel");
  // tnm-ref-panel: no pin state known, the query fails, so it is raised too.
  app.clear_actions();
  WindowEvent ev{WindowEventKind::Focused, "main"};
  on_main_window_event(app, ev);
  // Switching "above" on and straight off again brings a panel to the front without leaving it on
  // top for good. Each panel finishes its pair before the next begins.
  EXPECT_THAT(app.actions(), ElementsAre("above candidate-panel on", "above candidate-panel off",
                                         "above tnm-ref-panel on", "above tnm-ref-panel off"));
}

}  // namespace
}  // namespace vq
