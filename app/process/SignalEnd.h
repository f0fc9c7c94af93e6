#pragma once
// What the end of a run that a signal asks for needs of the process's
// streams: it comes within a moment, whatever the standard streams are doing,
// even while a write to one of them blocks for good (a pipe whose reader
// stopped reading, a console paused with CTRL-S).

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace mrl {

// Flushes file, unless another thread keeps it locked for longer than wait (as
// a write of that thread's does while it blocks); true when the flush was made
// and succeeded. The flush itself blocks as long as writes to the file's
// descriptor do. Any thread.
[[nodiscard]] bool FlushUnlessHeld(std::FILE* file, std::chrono::milliseconds wait);

// Writes the size bytes at text to the descriptor fd, as far as it takes them
// within limit: each write waits for room first, so a descriptor that takes
// nothing more holds it up for limit at the most (a write that finds room may
// still block as long as a regular file's disk does). The count written.
// Allocates nothing and takes no lock: any thread, also a signal handler.
[[nodiscard]] std::size_t WriteWithin(int fd, const char* text, std::size_t size,
                                      std::chrono::milliseconds limit);

}  // namespace mrl
