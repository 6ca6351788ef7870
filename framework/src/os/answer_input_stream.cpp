/*
 * A Unix descriptor input stream whose asynchronous reads run at one fixed priority, whatever the
 * caller asks for.
 */
#include "answer_input_stream.h"

#include <gio/gunixinputstream.h>

namespace {

struct VqAnswerInputStream {
  GUnixInputStream parent;
};
struct VqAnswerInputStreamClass {
  GUnixInputStreamClass parent_class;
};

G_DEFINE_TYPE(VqAnswerInputStream, vq_answer_input_stream, G_TYPE_UNIX_INPUT_STREAM)

void read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer user_data) {
  // Calls the parent's method directly: the stream is already marked pending, so
  // g_input_stream_read_async would fail here.
  G_INPUT_STREAM_CLASS(vq_answer_input_stream_parent_class)
      ->read_async(stream, buffer, count, vq::kAnswerReadPriority, cancellable, callback, user_data);
}

void vq_answer_input_stream_class_init(VqAnswerInputStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_async = read_async;
}

void vq_answer_input_stream_init(VqAnswerInputStream*) {}

}  // namespace

namespace vq {

GInputStream* answer_input_stream_new(int fd) {
  // The stream owns `fd` and closes it when closed or disposed, so the caller must not.
  return G_INPUT_STREAM(g_object_new(vq_answer_input_stream_get_type(), "fd", fd, "close-fd", TRUE, nullptr));
}

}  // namespace vq
