// Gives the process heap's free blocks back to the system after a large answer is gone.
#include <windows.h>

#include "answer_pipe.h"

namespace vq {

void release_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace vq
