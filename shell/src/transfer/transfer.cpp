#include "transfer/transfer.h"

#include <atomic>
#include <cstdio>

#include "vq/framework/os/key_injection.h"
#include "windows/window_table.h"

namespace vq {

namespace {
std::atomic<bool> g_transfer_running{false};
}  // namespace

CommandResult transfer_report(AppHandle& app, const std::string& text) {
  if (g_transfer_running.exchange(true)) return CommandResult::failure("レポートの転送中です");
  struct Release {
    ~Release() { g_transfer_running = false; }
  } release;

  if (auto err = app.write_clipboard_text(text); !err.empty())
    return CommandResult::failure("クリップボードへのコピーに失敗しました: " + err);
  for (auto label : TRANSFER_CLOSES)
    if (app.window_exists(label)) app.close_window(label);
  if (app.window_exists(labels::kMain)) app.hide_window(labels::kMain);
  app.sleep(std::chrono::milliseconds(400));
  std::string key_error = app.send_paste_keys();
  app.sleep(std::chrono::milliseconds(300));
  if (app.window_exists(labels::kMain)) {
    app.show_window(labels::kMain);
    app.focus_window(labels::kMain);
  }
  app.give_keyboard_back();
  // No paste is no transfer: the button stays and the text stays on the clipboard for a manual
  // paste. The cause is the window system's and goes to the log only.
  if (!key_error.empty()) {
    std::fprintf(stderr, "[transfer] the paste was not sent: %s\n", key_error.c_str());
    return CommandResult::failure(os::paste_by_hand_only(key_error) ? kPasteByHand : kPasteFailed);
  }
  return CommandResult::success();
}

}  // namespace vq
