#include "vq/framework/fatal.h"

#include <pthread.h>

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
  std::abort();
}

}  // namespace vq
