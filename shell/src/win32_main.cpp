// The program's entry on Windows: the application context made on a thread of its own (8 MiB
// stack), the installed WebView2 runtime reached through the loader beside the program, then the
// host and its loop. Without a runtime or a loader the start fails as any failed build does: the
// fixed line and the cause on the standard error stream, and the process ends before any window.
#include <pthread.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <optional>

#include "vq/config/app_context.h"
#include "vq/config/build_settings.h"
#include "vq/framework/fatal.h"
#include "os/paths.h"
#include "os/win32_protect.h"
#include "webview2_app.h"
#include "win32_hooks.h"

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
  std::string error;
  auto environment = create_webview2_environment(os::local_app_data(context.config.identifier) / "webview", error);
  if (!environment) fatal_stop("run", "アプリの起動に失敗しました", error);
  WebView2Hooks hooks = windows_shell_hooks();
  hooks.debug_tools = build::kAutomation;
  WebView2App app(std::move(context), std::move(environment), std::move(hooks));
  // The fetch bridge and the store, as the Linux program registers them; the store's sealed
  // values by the system's data protection.
  app.add_plugin(plugins::http_plugin());
  app.add_plugin(plugins::store_plugin({{"main", {"settings.json"}, {{"auth.json", {"token"}}}}},
                                       [](AppHandle&) -> std::unique_ptr<os::DataProtector> {
                                         return std::make_unique<os::Win32DataProtector>();
                                       }));
  app.start();
  const int code = app.run();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker lanes may still run; leave without static destructors, as on Linux.
  _exit(code);
}
