#include "vq/framework/fatal.h"

#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace vq {

void fatal_stop(std::string_view place, std::string_view text, std::string_view cause) {
  char name[32] = "?";
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::fprintf(stderr, "[fatal] thread '%s' at %.*s: %.*s: %.*s\n", name, static_cast<int>(place.size()),
               place.data(), static_cast<int>(text.size()), text.data(), static_cast<int>(cause.size()),
               cause.data());
  std::fflush(stderr);
#ifdef _WIN32
  // The C runtime's abort would show a dialog in a GUI program; the system's own termination
  // runs nothing and shows nothing, with the status a fast-fail ends a process with.
  TerminateProcess(GetCurrentProcess(), 0xC0000409);
#endif
  std::abort();
}

}  // namespace vq
