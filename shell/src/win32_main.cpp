// The program's entry on Windows: the application context made on a thread of its own (8 MiB
// stack), then the application on the installed WebView2 runtime with the same hooks as on Linux
// (lib.cpp). Without a runtime or a loader the start fails as any failed build does: the fixed
// line and the cause on the standard error stream, and the process ends before any window.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>

#include "vq/config/app_context.h"
#include "vq/framework/fatal.h"
#include "vq/framework/win32_program.h"
#include "commands/dispatcher.h"
#include "hooks.h"

namespace vq {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
  EmbeddedAssetTable assets;
  std::optional<AppContext> slot;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  context_thread_main(job->assets, job->slot);
  if (!job->slot) fatal_stop("context creation", "the generated context stopped during its creation", "see above");
  return nullptr;
}

// Through the same threads as on Linux (winpthreads), so that a fatal stop names the thread.
AppContext create_context_on_own_thread(EmbeddedAssetTable assets) {
  ContextJob job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) fatal_stop("run", "unable to create thread with 8MiB stack", std::strerror(err));
  pthread_setname_np(thread, "vq-gen-context");
  pthread_join(thread, nullptr);
  return std::move(*job.slot);
}

}  // namespace
}  // namespace vq

int main() {
  using namespace vq;
  pthread_setname_np(pthread_self(), "main");
  AppContext context = create_context_on_own_thread(embedded_front_end());
  Win32Program program;
  program.setup = setup_tray;
  program.window_event = on_main_window_event;
  program.invoke = invoke_handler;
  // As the Linux program hands them to its store (lib.cpp).
  program.store_hand_over = {{"main", {"settings.json"}, {{"auth.json", {"token"}}}}};
  std::string error = run_win32_program(std::move(context), std::move(program));
  fatal_stop("run", "アプリの起動に失敗しました", error);
}
