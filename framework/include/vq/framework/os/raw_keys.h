#pragma once
// Every key press and release of the desktop, seen without taking the key from anyone
// (the Right Ctrl push-to-talk). One source serves one reader thread.
#include <memory>
#include <optional>
#include <string>

namespace vq::os {

struct RawKey {
  bool pressed = false;        // false: released
  bool right_control = false;  // the key is Right Ctrl
};

class RawKeySource {
 public:
  virtual ~RawKeySource() = default;
  // Connects and starts watching; empty on success, else the cause.
  virtual std::string open() = 0;
  // Blocks until the next key event; nothing once woken or when the connection is gone.
  virtual std::optional<RawKey> next() = 0;
  // From any thread: makes the pending and every later next() return nothing.
  virtual void wake() = 0;
};

// The platform's source: XInput2 raw key events on X11, on a connection of its own (the
// reader thread's).
std::unique_ptr<RawKeySource> make_raw_key_source();

}  // namespace vq::os
