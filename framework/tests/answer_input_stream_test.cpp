// The web view's reads of a streamed answer give way to the windows' redraws.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/answer_input_stream.h"

namespace vq {
namespace {

// GDK_PRIORITY_REDRAW, without GTK.
constexpr int kRedrawPriority = G_PRIORITY_HIGH_IDLE + 20;

// Both main-loop callbacks write here: events keeps the order they ran in and read the bytes
// delivered, so order and content are each settled by one comparison at the end.
struct Order {
  std::vector<std::string> events;
  std::string read;
};

TEST(AnswerInputStream, AReadOfDataAlreadyThereWaitsForARedrawAndBringsTheBytes) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  const std::string sent = "answer bytes";
  // The whole text is written, and the writing end closed, before the stream exists, so the read
  // finds its data ready and waits for nothing but its turn in the main loop.
  ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(fds[1]);

  GInputStream* in = answer_input_stream_new(fds[0]);
  Order order;
  char buffer[8192];
  // The scheme handler asks at G_PRIORITY_HIGH_IDLE, ahead of a redraw due at the same time.
  g_input_stream_read_async(
      in, buffer, sizeof buffer, G_PRIORITY_HIGH_IDLE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Order*>(data);
        char* bytes = static_cast<char*>(g_object_get_data(source, "buffer"));
        const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        o->events.push_back("read");
        if (got > 0) o->read.assign(bytes, static_cast<std::size_t>(got));
      },
      &order);
  // The callback's one data pointer carries the Order, so the buffer travels on the stream object.
  // Setting it after the read is started is in time, as GIO completes the read from the main loop,
  // which first turns below.
  g_object_set_data(G_OBJECT(in), "buffer", buffer);
  GSource* redraw = g_idle_source_new();
  // GLib runs lower numbers first: the read asks at 100 and the redraw stands at 120, so the
  // redraw wins only if the stream holds the read back.
  g_source_set_priority(redraw, kRedrawPriority);
  g_source_set_callback(
      redraw,
      [](gpointer data) {
        static_cast<Order*>(data)->events.push_back("redraw");
        return G_SOURCE_REMOVE;
      },
      &order, nullptr);
  g_source_attach(redraw, nullptr);
  g_source_unref(redraw);

  // TRUE lets a turn block until a source is ready; the bound of 100 ends the loop if other
  // sources keep it busy.
  for (int i = 0; i < 100 && order.events.size() < 2; ++i) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(order.events, (std::vector<std::string>{"redraw", "read"}));
  EXPECT_EQ(order.read, sent);
  g_object_unref(in);
}

}  // namespace
}  // namespace vq
