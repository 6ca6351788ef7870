#pragma once
// The application context is made on a thread of its own with an 8 MiB stack (the generated
// context's creation is deep), on Linux and on Windows alike (winpthreads there), so that a
// fatal stop during it names that thread.
#include <pthread.h>

#include <cstring>
#include <optional>

#include "vq/config/app_context.h"
#include "vq/framework/fatal.h"

namespace vq {

inline AppContext create_context_on_own_thread(EmbeddedAssetTable assets) {
  constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
  struct Job {
    EmbeddedAssetTable assets;
    std::optional<AppContext> slot;
  } job{assets, std::nullopt};
  auto body = [](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    context_thread_main(j->assets, j->slot);
    if (!j->slot) fatal_stop("context creation", "the generated context stopped during its creation", "see above");
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal_stop("run", "unable to create thread with 8MiB stack", std::strerror(err));
  pthread_setname_np(thread, "vq-gen-context");
  pthread_join(thread, nullptr);
  return std::move(*job.slot);
}

}  // namespace vq
