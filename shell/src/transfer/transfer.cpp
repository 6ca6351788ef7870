#include "transfer/transfer.h"

#include <atomic>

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
  // An incomplete paste is not a transfer; the text stays on the clipboard for a manual paste.
  if (!key_error.empty()) return CommandResult::failure("貼り付けに失敗しました: " + key_error);
  return CommandResult::success();
}

}  // namespace vq
