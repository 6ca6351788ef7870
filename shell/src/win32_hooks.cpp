#include "win32_hooks.h"

namespace vq {

// The set-up, window-event and command hooks join here as the native side's sources come into
// the Windows build; until then the pages' own commands answer that they are not found.
WebView2Hooks windows_shell_hooks() { return {}; }

}  // namespace vq
