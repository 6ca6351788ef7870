#include "shell/src/transfer/transfer.h"

#include <atomic>

namespace vq {

namespace {
std::atomic<bool> g_transfer_running{false};
constexpr std::string_view kTransferCloses[] = {"candidate-panel", "boilerplate-panel"};
}  // namespace

CommandResult transfer_report(AppHandle& app, const std::string& text, const Sleep& sleep) {
  if (g_transfer_running.exchange(true)) return CommandResult::failure("レポートの転送中です");
  struct Release {
    ~Release() { g_transfer_running = false; }
  } release;

  if (auto err = app.write_clipboard_text(text); !err.empty())
    return CommandResult::failure("クリップボードへのコピーに失敗しました: " + err);
  for (auto label : kTransferCloses)
    if (app.window_exists(label)) app.close_window(label);
  if (app.window_exists("main")) app.hide_window("main");
  sleep(std::chrono::milliseconds(400));
  std::string key_error = app.send_paste_keys();
  sleep(std::chrono::milliseconds(300));
  if (app.window_exists("main")) {
    app.show_window("main");
    app.focus_window("main");
  }
  // An incomplete paste is not a transfer; the text stays on the clipboard for a manual paste.
  if (!key_error.empty()) return CommandResult::failure("貼り付けに失敗しました: " + key_error);
  return CommandResult::success();
}

}  // namespace vq
