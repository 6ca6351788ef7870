#pragma once
// The low-level keyboard hook behind make_raw_key_source on Windows, with the call that installs
// it given from outside so a refused installation can be tried.
#include <windows.h>

#include <memory>

#include "vq/framework/os/raw_keys.h"

namespace vq::os {

// Installs `proc` as the WH_KEYBOARD_LL hook of the calling thread's desktop; null on failure
// with the last error set.
using HookInstaller = HHOOK (*)(HOOKPROC proc);
HHOOK install_keyboard_hook(HOOKPROC proc);

std::unique_ptr<RawKeySource> make_win32_raw_key_source(HookInstaller install);

}  // namespace vq::os
