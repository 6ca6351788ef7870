/*
 * Builds the platform's key grabber, hands it to a new registry and routes its presses and
 * releases back there.
 */
#include "os/system_shortcuts.h"

#ifdef _WIN32
#include "os/win32_hotkeys.h"
#else
#include "os/x11_hotkeys.h"
#endif

namespace vq::os {

std::shared_ptr<GlobalShortcuts> make_system_shortcuts(std::function<void(unsigned long time)> own_press) {
#ifdef _WIN32
  auto grabber = std::make_shared<Win32Hotkeys>();
#else
  auto grabber = std::make_shared<X11Hotkeys>();
#endif
  if (own_press) grabber->set_press_notice(std::move(own_press));
  auto registry = std::make_shared<GlobalShortcuts>(grabber);
  // The sink holds a raw pointer, since a shared one would make registry and grabber keep each
  // other alive.
  GlobalShortcuts* reg = registry.get();
  grabber->set_sink([reg](const Shortcut& s, bool pressed) {
    if (pressed)
      reg->key_pressed(s);
    else
      reg->key_released(s);
  });
  return registry;
}

}  // namespace vq::os
