/*
 * Reads a thread's counts of read and write system calls from the kernel's per-thread io file, and
 * subtracts two readings. SettledSystemCalls polls ThreadSystemCalls, sleeping settle between
 * readings, until the write count holds still.
 */
#include "support/SystemCalls.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

namespace mrl_test {

SystemCalls operator-(const SystemCalls& later, const SystemCalls& earlier) {
  return {later.reads - earlier.reads, later.writes - earlier.writes};
}

SystemCalls ThreadSystemCalls(pid_t pid, pid_t tid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io";
  std::ifstream io(path);
  SystemCalls calls;
  bool read_seen = false;
  bool write_seen = false;
  std::string key;
  long value = 0;
  // Each entry is a key with its colon, then a number. Keys other than syscr and syscw are read
  // and dropped. A file that cannot be opened ends the loop at once, leaving zeros.
  while (io >> key >> value) {
    if (key == "syscr:") {
      calls.reads = value;
      read_seen = true;
    } else if (key == "syscw:") {
      calls.writes = value;
      write_seen = true;
    }
  }
  EXPECT_TRUE(read_seen && write_seen) << "cannot read the counts of " << path;
  return calls;
}

SystemCalls SettledSystemCalls(pid_t pid, pid_t tid, std::chrono::milliseconds settle) {
  SystemCalls calls = ThreadSystemCalls(pid, tid);
  for (;;) {
    std::this_thread::sleep_for(settle);
    const SystemCalls later = ThreadSystemCalls(pid, tid);
    // Only the writes must match. For example, write counts of 12, 14, 14 return the third
    // reading.
    if (later.writes == calls.writes) return later;
    calls = later;
  }
}

}  // namespace mrl_test
