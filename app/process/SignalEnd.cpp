#include "process/SignalEnd.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace mrl {
namespace {

using std::chrono::milliseconds;

// How often a file that another thread keeps locked is tried again.
constexpr milliseconds kLockRetryInterval{1};

// The monotonic clock in milliseconds, as a signal handler may read it.
long long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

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

std::size_t WriteWithin(int fd, const char* text, std::size_t size, milliseconds limit) {
  const long long until = NowMs() + limit.count();
  std::size_t written = 0;
  while (written < size) {
    const long long left = until - NowMs();
    if (left <= 0) break;
    pollfd room{fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (room.revents & POLLOUT) == 0) break;
    const ssize_t n = ::write(fd, text + written, size - written);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

}  // namespace mrl
