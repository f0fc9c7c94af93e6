#include "process/EndingDeadline.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "process/SignalEnd.h"

namespace mrl {
namespace {

using std::chrono::milliseconds;

// Marks the timer's own signals among any others.
constexpr int kTimerMark = 0x51454E44;
// How soon a deadline that waits for a step looks again, and how long the
// end has for what it says once the step it waited for is over.
constexpr milliseconds kStepLook{20};
constexpr milliseconds kAfterStep{1000};
// How long the last words may take to go out, so that a standard error that
// takes nothing more holds up the end no longer.
constexpr milliseconds kLastWordsLimit{300};
// Room for the last words.
constexpr std::size_t kLastWordsSize = 1024;

timer_t timer;
std::atomic<bool> prepared{false};
LastWords last_words_of_the_end = nullptr;
StepUnderWay step_under_way_now = nullptr;
// The status to end with, and when the deadline and the longest end fall, in
// nanoseconds of the monotonic clock (0: not armed).
std::atomic<int> end_status{0};
std::atomic<long long> deadline_ns{0};
std::atomic<long long> longest_ns{0};
// Whether the handler found a step under way at its last look; the handler's
// own (it runs on the main thread alone).
bool waited_for_step = false;

static_assert(std::atomic<long long>::is_always_lock_free);

long long NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Sets the timer to go off at the monotonic time at_ns.
void SetTimer(long long at_ns) {
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(at_ns / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(at_ns % 1000000000);
  static_cast<void>(::timer_settime(timer, TIMER_ABSTIME, &when, nullptr));
}

void OnTimer(int, siginfo_t* info, void*) {
  if (info->si_code != SI_TIMER || info->si_value.sival_int != kTimerMark) return;
  const int saved_errno = errno;
  const long long now = NowNs();
  const bool step = step_under_way_now != nullptr && step_under_way_now();
  if ((step || waited_for_step) && now < longest_ns.load()) {
    // The end goes on with what it says once the step is over.
    SetTimer(now + std::chrono::nanoseconds(step ? kStepLook : kAfterStep).count());
    waited_for_step = step;
    errno = saved_errno;
    return;
  }
  if (last_words_of_the_end != nullptr) {
    std::array<char, kLastWordsSize> words;
    const std::size_t size = last_words_of_the_end(words.data(), words.size());
    static_cast<void>(WriteWithin(STDERR_FILENO, words.data(), size, kLastWordsLimit));
  }
  std::_Exit(end_status.load());
}

}  // namespace

int PrepareEndingDeadline(LastWords last_words, StepUnderWay step_under_way) {
  last_words_of_the_end = last_words;
  step_under_way_now = step_under_way;
  struct sigaction handling {};
  handling.sa_sigaction = OnTimer;
  handling.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&handling.sa_mask);
  if (::sigaction(kDeadlineSignal, &handling, nullptr) != 0) return errno;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = kDeadlineSignal;
  event.sigev_value.sival_int = kTimerMark;
  event._sigev_un._tid = ::gettid();
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return errno;
  prepared.store(true);
  return 0;
}

void ArmEndingDeadline(milliseconds limit, int status) {
  if (!prepared.load()) return;
  const long long now = NowNs();
  const long long at = now + std::chrono::nanoseconds(limit).count();
  end_status.store(status);
  long long first = 0;
  longest_ns.compare_exchange_strong(first, now + std::chrono::nanoseconds(kLongestEnd).count());
  long long armed = deadline_ns.load();
  while ((armed == 0 || at < armed) && !deadline_ns.compare_exchange_weak(armed, at)) {
  }
  if (armed == 0 || at < armed) SetTimer(at);
}

}  // namespace mrl
