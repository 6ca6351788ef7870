#pragma once
// The global-shortcut plug-in's registry over this system's grabs: X11 key grabs, or Win32
// hotkeys on Windows.
#include <functional>
#include <memory>

#include "vq/framework/shortcuts.h"

namespace vq::os {

// The grabber's key presses and releases are wired to the registry, which owns the grabber (so
// the grabber's sink never outlives it). Built on the thread that runs the handlers.
// `own_press`: told the input time of each press of one of our shortcuts (the X server's, or the
// Win32 message's).
std::shared_ptr<GlobalShortcuts> make_system_shortcuts(std::function<void(unsigned long time)> own_press = {});

}  // namespace vq::os
