#include "process/SignalEnd.h"

#include <cstdlib>
#include <thread>

namespace mrl {
namespace {

using std::chrono::milliseconds;

// How often a file that another thread keeps locked is tried again.
constexpr milliseconds kLockRetryInterval{1};

}  // namespace

void EndProcessWithin(milliseconds limit, int status) {
  std::thread([limit, status] {
    std::this_thread::sleep_for(limit);
    std::_Exit(status);
  }).detach();
}

bool FlushUnlessHeld(std::FILE* file, milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (::ftrylockfile(file) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLockRetryInterval);
  }
  // The lock is recursive: fflush takes it once more.
  const bool flushed = std::fflush(file) == 0;
  ::funlockfile(file);
  return flushed;
}

}  // namespace mrl
