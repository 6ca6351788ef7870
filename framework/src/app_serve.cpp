/*
 * Answers the web view's requests on the application's own URI scheme. A path under the
 * answer-stream prefix is fed from a pipe of unknown length; other paths are resolved to an asset,
 * decompressed in memory and sent with their size. Either way the request is finished with a
 * response or a 404 error. In the automation build a script's answer can be delayed by a timer,
 * which then runs the same answering code.
 */
#include "app_impl.h"

#include <cstdlib>

#include "assets.h"
#include "os/answer_input_stream.h"
#include "vq/config/build_settings.h"

namespace vq {

// ---- serving ----
namespace {
// The test build can hold the pages' scripts back (VQ_TEST_HOLD_SCRIPTS_MS), so that an
// end-to-end test acts on a page's drawn first screen before its scripts have run.
guint held_script_ms(std::string_view path) {
  // Zero means no delay; an unset variable or one that does not start with a number gives it too.
  if (!build::kAutomation || !path.ends_with(".js")) return 0;
  const char* ms = g_getenv("VQ_TEST_HOLD_SCRIPTS_MS");
  return ms ? static_cast<guint>(std::strtoul(ms, nullptr, 10)) : 0;
}
}  // namespace

void App::Impl::serve(WebKitURISchemeRequest* request, gpointer user) {
  auto* impl = static_cast<Impl*>(user);
  std::string path = request_path_of(webkit_uri_scheme_request_get_uri(request));
  if (std::string_view(path).starts_with(kAnswerStreamPath)) return serve_answer_stream(impl, request, path);
  // It captures nothing, which lets the timer callback below create a second instance from its
  // type alone.
  auto answer = [](Impl* impl, WebKitURISchemeRequest* request, const std::string& path) {
    ServedAsset served = resolve_asset(impl->context.assets, path);
    // Stays empty both for an unknown path and for failed decompression, so both end in the 404. A
    // zero-length asset still counts as found.
    std::optional<std::vector<uint8_t>> bytes;
    if (served.asset) bytes = decompress_asset(*served.asset);
    if (!bytes) {
      GError* err = g_error_new_literal(g_quark_from_static_string("vq-assets"), 404, "not found");
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
      return;
    }
    // Moved to the heap so the GBytes can borrow the data without a copy; its free function
    // deletes the vector when the last reference goes.
    auto* owned = new std::vector<uint8_t>(std::move(*bytes));
    GBytes* gb = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                            [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
    auto stream = adopt_object(g_memory_input_stream_new_from_bytes(gb));
    auto resp = adopt_object(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(owned->size())));
    webkit_uri_scheme_response_set_status(resp.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(resp.get(), served.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp.get());
    // Drops only our reference, after the last use of the size; the stream keeps its own while
    // WebKit reads.
    g_bytes_unref(gb);
  };
  if (guint ms = held_script_ms(path)) {
    struct Held {
      Impl* impl;
      WebKitURISchemeRequest* request;
      std::string path;
    };
    // The request must outlive this handler until the timer fires, which releases it after
    // answering.
    g_object_ref(request);
    g_timeout_add(
        ms,
        [](gpointer p) -> gboolean {
          auto* held = static_cast<Held*>(p);
          decltype(answer){}(held->impl, held->request, held->path);
          g_object_unref(held->request);
          delete held;
          return G_SOURCE_REMOVE;
        },
        new Held{impl, request, path});
    return;
  }
  answer(impl, request, path);
}

// A streamed answer, once (framework/src/answer_pipe.h).
void App::Impl::serve_answer_stream(Impl* impl, WebKitURISchemeRequest* request, std::string_view path) {
  // The rest of the path after the prefix is the key: prefix plus "7" asks for "7".
  auto stream = impl->answer_streams.take(path.substr(kAnswerStreamPath.size()));
  const int fd = stream ? open_answer_pipe(std::move(stream)) : -1;
  if (fd < 0) {
    GError* err = g_error_new_literal(g_quark_from_static_string("vq-answer"), 404, "no such answer");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto in = adopt_object(answer_input_stream_new(fd));
  // A length of -1 tells WebKit the size is not known in advance, so it reads until the stream
  // ends.
  auto resp = adopt_object(webkit_uri_scheme_response_new(in.get(), -1));
  webkit_uri_scheme_response_set_status(resp.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp.get(), "application/octet-stream");
  webkit_uri_scheme_request_finish_with_response(request, resp.get());
}

}  // namespace vq
