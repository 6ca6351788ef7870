#pragma once
// The global-shortcut plug-in's registry over this system's grabs: X11 key grabs, or Win32
// hotkeys on Windows.
#include <memory>

#include "vq/framework/shortcuts.h"

namespace vq::os {

// The grabber's key presses and releases are wired to the registry, which owns the grabber (so
// the grabber's sink never outlives it). Built on the thread that runs the handlers.
std::shared_ptr<GlobalShortcuts> make_system_shortcuts();

}  // namespace vq::os
