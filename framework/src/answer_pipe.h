#pragma once
// Large answers travel to the page as a stream instead of inside the JSON reply.
//
// Why: the reply is one JSON text handed to the page as one JS string. For a big table that
// costs the whole text several times over (the native JSON tree, its dump, the JS string, the
// parsed objects), control characters grow to six bytes each ("\u0000"), a text past the
// engine's string limit fails outright, and JSON.parse freezes the page while it runs.
//
// How: the command answers CommandResult::streamed(value, stream). The bridge keeps the stream
// under a random one-shot id (AnswerStreams) and replies {"ok": value, "stream": {id, kind}}.
// The page's core script fetches <scheme>://app/__vq/answer/<id>; the scheme handler hands the
// id's stream to a thread of its own that writes into a socket the web view reads from
// (open_answer_pipe), so only one frame is ever held beside the command's own data, the writer
// waits whenever the web view reads slower (the web process itself takes in all it can, ahead of
// the page's script: core.js takes each chunk as it comes), and everything is freed (and returned
// to the system) as soon as the last byte is out. An id not fetched is dropped when its page goes
// (the window closed or its page reloaded) or kAnswerStreamTtl after it was made, whichever is first.
//
// The page-side format of each kind: vq/framework/answer_stream.h.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vq/framework/answer_stream.h"
#include "vq/framework/command_result.h"

namespace vq {

inline constexpr std::string_view kAnswerStreamPath = "/__vq/answer/";
inline constexpr std::chrono::seconds kAnswerStreamTtl{120};

// Streams waiting for the page to fetch them, by one-shot id. Safe from any thread.
class AnswerStreams {
 public:
  using Clock = std::chrono::steady_clock;
  // `owner` is the window whose page the answer is for.
  std::string add(std::shared_ptr<AnswerStream> stream, std::string owner, Clock::time_point now = Clock::now());
  // The stream of `id`, which is forgotten; nullptr when unknown, taken or expired.
  std::shared_ptr<AnswerStream> take(std::string_view id, Clock::time_point now = Clock::now());
  // Drops every stream of `owner` (its page is gone, so nobody will fetch them).
  void drop_owner(std::string_view owner);
  // Drops the expired streams; returns when the next one expires, nullopt when none waits.
  std::optional<Clock::time_point> expire(Clock::time_point now = Clock::now());
  std::size_t waiting();

 private:
  std::optional<Clock::time_point> expire_locked(Clock::time_point now);
  struct Waiting {
    std::shared_ptr<AnswerStream> stream;
    std::string owner;
    Clock::time_point added;
  };
  std::mutex mu_;
  std::map<std::string, Waiting, std::less<>> streams_;
};

// Starts the stream's producer on a thread of its own, writing into one end of a socket pair;
// returns the other end for the reader (-1 with errno when none could be made). The producer
// stops once the reader closes its end. The stream is released, and the allocator's free memory
// returned to the system, when the producer is done.
int open_answer_pipe(std::shared_ptr<AnswerStream> stream);

// Gives the allocator's free memory back to the system (after a large answer is gone).
void release_free_memory();

// Makes every large block the process frees go back to the system at once. Left to itself,
// glibc raises its mapping threshold to the largest block freed so far, and from then on keeps
// blocks that size in the heap of the thread that made them, where trimming cannot reach.
void return_large_blocks_at_once();

}  // namespace vq
