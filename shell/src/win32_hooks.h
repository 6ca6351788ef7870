#pragma once
// The program's hooks as the Windows program hands them to the web-view host.
#include "webview2_app.h"

namespace vq {

WebView2Hooks windows_shell_hooks();

}  // namespace vq
