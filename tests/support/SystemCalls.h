#pragma once
// How many read and write system calls a thread has made, as the kernel counts
// them for it (every call, also one that moved nothing or failed).

#include <sys/types.h>

#include <chrono>

namespace mrl_test {

struct SystemCalls {
  long reads = 0;   // read, readv, pread and the like
  long writes = 0;  // write, writev, pwrite and the like
};

SystemCalls operator-(const SystemCalls& later, const SystemCalls& earlier);

// The calls that thread tid of the running process pid has made so far; the
// main thread's tid is pid. Fails the test, giving zeros, when they cannot be read.
SystemCalls ThreadSystemCalls(pid_t pid, pid_t tid);

// The same, read once the thread's count of writes has held still for settle:
// the kernel counts a write only after its bytes have gone where a reader may
// already have them.
SystemCalls SettledSystemCalls(pid_t pid, pid_t tid, std::chrono::milliseconds settle);

}  // namespace mrl_test
