#pragma once
// The web view's side of the answer pipe (framework/src/answer_pipe.h).
#include <gio/gio.h>

namespace vq {

// Where the web view's reads of a streamed answer run in the program's main loop: after a
// window's redraw (GDK_PRIORITY_REDRAW, G_PRIORITY_HIGH_IDLE + 20) and input. The scheme handler
// reads its stream 8 KiB at a time at G_PRIORITY_HIGH_IDLE, ahead of redraws, so while an answer
// of tens of megabytes was always there to read, the windows were not redrawn and every page's
// frames waited for it (seconds on a busy machine).
inline constexpr int kAnswerReadPriority = G_PRIORITY_HIGH_IDLE + 30;

// A stream over `fd` (the pipe's reading end, owned and closed by the stream) whose reads
// complete at kAnswerReadPriority, whatever priority the reader asks for.
GInputStream* answer_input_stream_new(int fd);

}  // namespace vq
