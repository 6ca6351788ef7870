#pragma once
// The plug-ins the shell registers, in its order: fetch bridge, store, clipboard, notification,
// global shortcut, process, updater, dialog.
#include "vq/framework/app.h"

namespace vq::plugins {

Plugin http();
Plugin store();
Plugin clipboard();
Plugin notification();
Plugin global_shortcut();
Plugin process();
Plugin updater();
Plugin dialog();

}  // namespace vq::plugins
