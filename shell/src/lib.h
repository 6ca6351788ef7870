#pragma once
// The process entry of the native shell.

namespace vq {

// Assembles the application (plug-ins, hooks, the application context built on its own
// 8 MiB-stack thread, the embedded front end) and runs its event loop. Never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace vq
