#pragma once
// Pasting the finished report into the application underneath.
#include <chrono>
#include <functional>
#include <string>

#include "vq/framework/app_handle.h"

namespace vq {

// When the keys could not be sent to the window the doctor worked in (it was closed, hidden or
// would not take the focus): the report is on the clipboard for a paste by hand.
inline constexpr const char* kPasteFailed =
    "貼り付け先のウィンドウに転送できませんでした。レポートはクリップボードにコピーされています。";

// When the window the doctor worked in cannot take a paste by synthetic keys (a terminal, a
// program the system keeps them from): nothing was sent, the report waits on the clipboard.
inline constexpr const char* kPasteByHand =
    "貼り付け先のウィンドウには自動で貼り付けできません。レポートはクリップボードにコピーされています。手動で貼り付けてください。";

// Clipboard, close the candidate and boilerplate panels, hide main, 400 ms, Ctrl+V, 300 ms,
// show and focus main, the keyboard as before the paste. A second call while one runs is refused, so a report is pasted once.
CommandResult transfer_report(AppHandle& app, const std::string& text);

}  // namespace vq
