/*
 * Runs transfer_report against a FakeApp that records its actions as text, and compares the whole
 * list, so a missing, extra or reordered step fails. The text goes to the clipboard first, the
 * windows get out of the way, and the paste is sent between two pauses before main returns. A
 * clipboard error stops everything at once, while a paste error still lets main come back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "transfer/transfer.h"
#include "vq/framework/os/key_injection.h"
#include "vq/framework/testing/fake_app.h"

namespace vq {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

TEST(Transfer, RunsTheSequenceInOrderWithItsPauses) {
  FakeApp app;
  app.open({"main", "candidate-panel", "boilerplate-panel", "hints-panel"});
  auto r = transfer_report(app, "【所見】\n右肺上葉に結節。");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_THAT(app.actions(), ElementsAre("clipboard 【所見】\n右肺上葉に結節。", "close candidate-panel",
                                         "close boilerplate-panel", "hide main", "sleep 400", "paste", "sleep 300",
                                         "show main", "focus main", "keyboard back"));
  EXPECT_TRUE(app.window_exists("hints-panel"));
}

TEST(Transfer, EmptyTextAndMissingWindowsGoTheSameWay) {
  // No windows are open, so the close, hide, show and focus steps leave no trace, while both
  // pauses and the paste remain.
  FakeApp app;
  ASSERT_TRUE(transfer_report(app, "").ok);
  EXPECT_THAT(app.actions(), ElementsAre("clipboard ", "sleep 400", "paste", "sleep 300", "keyboard back"));
}

TEST(Transfer, ClipboardFailureTouchesNothingElse) {
  FakeApp app;
  app.open({"main", "candidate-panel"});
  app.clipboard_error = "clipboard is owned by another program";
  auto r = transfer_report(app, "text");
  EXPECT_EQ(r.error, "クリップボードへのコピーに失敗しました: clipboard is owned by another program");
  EXPECT_THAT(app.actions(), ElementsAre("clipboard text"));
}

TEST(Transfer, APasteNotSentIsAnErrorAndMainComesBack) {
  FakeApp app;
  app.open({"main"});
  app.paste_error = "the window to paste into is gone";
  auto r = transfer_report(app, "text");
  EXPECT_EQ(r.error, kPasteFailed);
  EXPECT_THAT(app.actions(), ElementsAre("clipboard text", "hide main", "sleep 400", "paste", "sleep 300",
                                         "show main", "focus main", "keyboard back"));
}

TEST(Transfer, ATargetThatTakesNoSyntheticPasteIsNoTransferAndSaysToPasteByHand) {
  FakeApp app;
  app.open({"main"});
  // The prefix alone selects the paste-by-hand message, and the program name after it does not
  // appear in the error.
  app.paste_error = std::string(os::kPasteByHandOnly) + "a terminal (XTerm)";
  auto r = transfer_report(app, "text");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, kPasteByHand);
  EXPECT_THAT(app.actions(), ElementsAre("clipboard text", "hide main", "sleep 400", "paste", "sleep 300",
                                         "show main", "focus main", "keyboard back"));
}

TEST(Transfer, ASecondTransferWhileOneRunsDoesNotPasteAgain) {
  FakeApp app;
  std::promise<void> entered, release;
  app.on_sleep = [&](std::chrono::milliseconds ms) {
    // Only the pause before the paste is held, which parks the first transfer midway. The 300 ms
    // pause passes straight through.
    if (ms.count() == 400) {
      entered.set_value();
      release.get_future().wait();
    }
  };
  auto first = std::async(std::launch::async, [&] { return transfer_report(app, "one"); });
  entered.get_future().wait();
  auto second = transfer_report(app, "two");
  release.set_value();
  EXPECT_TRUE(first.get().ok);
  // The third transfer reaches the 400 ms pause too, and a second set_value on the same promise
  // would throw.
  app.on_sleep = nullptr;
  EXPECT_EQ(second.error, "レポートの転送中です");
  auto actions = app.actions();
  EXPECT_EQ(std::count(actions.begin(), actions.end(), "paste"), 1);
  EXPECT_TRUE(transfer_report(app, "three").ok) << "the guard is released afterwards";
}

}  // namespace
}  // namespace vq
