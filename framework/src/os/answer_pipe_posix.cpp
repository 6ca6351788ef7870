// The answer pipe's transport on POSIX: a socket pair whose reading end the web view's scheme
// handler reads from.
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "answer_pipe.h"

namespace vq {

void release_free_memory() { malloc_trim(0); }

void return_large_blocks_at_once() {
  // A fixed threshold turns the adjustment off: blocks of 1 MiB and more are mapped and unmapped.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

int open_answer_pipe(std::shared_ptr<AnswerStream> stream) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -1;
  // Room for a frame or so in flight; the writer waits when the page reads slower.
  int buffer = 1 << 20;
  ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  // The reader only reads.
  ::shutdown(fds[0], SHUT_WR);
  const int out = fds[1];
  std::thread([stream = std::move(stream), out]() mutable {
    auto write = [out](std::string_view bytes) {
      while (!bytes.empty()) {
        // MSG_NOSIGNAL: a page that went away is an answer of false, not a SIGPIPE.
        const ssize_t put = ::send(out, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0) {
          if (errno == EINTR) continue;
          return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
      }
      return true;
    };
    if (stream && stream->produce) stream->produce(write);
    ::close(out);
    // The answer's data can be large; give it back to the system now, not at some later malloc.
    stream.reset();
    release_free_memory();
  }).detach();
  return fds[0];
}

}  // namespace vq
