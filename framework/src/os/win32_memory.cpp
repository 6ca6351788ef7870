// Gives the process heap's free blocks back to the system after a large answer is gone.
#include <windows.h>

#include "answer_pipe.h"

namespace vq {

void release_free_memory() { HeapCompact(GetProcessHeap(), 0); }

// The process heap already takes blocks over its own threshold straight from the system.
void return_large_blocks_at_once() {}

}  // namespace vq
