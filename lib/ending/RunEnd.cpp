#include "ending/RunEnd.h"

#include <atomic>
#include <thread>

namespace qmx::RunEnd {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Where the run stands; with a signal, its number sits above these bits.
enum Phase : int {
  kRunning = 0,
  kSignalEnd = 1,            // a signal's end owns the run
  kActionsEnd = 2,           // the actions' end runs
  kActionsEndSignalled = 3,  // ... and a signal came meanwhile
  kActionsEndSaid = 4,       // ... whose line has been said
  kOver = 5,                 // the actions' end is done; signals change nothing
};
constexpr int kPhaseBits = 8;
constexpr int kPhaseMask = (1 << kPhaseBits) - 1;

// How long the actions' end waits for the line of a signal that came
// meanwhile before it closes without it.
constexpr milliseconds kSayingLimit{1000};
// How often a wait here looks again.
constexpr milliseconds kLookAgain{1};

std::atomic<int> state{kRunning};
// When the signal that came during the actions' end came, in steady clock
// ticks; set before that signal is noted in state.
std::atomic<steady_clock::rep> signalled_at{0};
// Whether this thread is the one whose signal's end owns the run.
thread_local bool signal_end_thread = false;

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<steady_clock::rep>::is_always_lock_free);

int PhaseOf(int value) {
  return value & kPhaseMask;
}
int SignalOf(int value) {
  return value >> kPhaseBits;
}
int With(int phase, int signal) {
  return phase | (signal << kPhaseBits);
}

}  // namespace

SignalTurn TakeSignal(int signal) {
  int now = state.load();
  for (;;) {
    switch (PhaseOf(now)) {
      case kRunning:
        signal_end_thread = true;
        if (state.compare_exchange_weak(now, With(kSignalEnd, signal))) {
          return SignalTurn::kEndTheRun;
        }
        signal_end_thread = false;
        break;
      case kActionsEnd:
        signalled_at.store(steady_clock::now().time_since_epoch().count());
        if (state.compare_exchange_weak(now, With(kActionsEndSignalled, signal))) {
          return SignalTurn::kCloseTheActionsEnd;
        }
        break;
      default:
        return SignalTurn::kTooLate;
    }
  }
}

void SignalSaid() {
  int now = state.load();
  while (PhaseOf(now) == kActionsEndSignalled &&
         !state.compare_exchange_weak(now, With(kActionsEndSaid, SignalOf(now)))) {
  }
}

void BeginActionsEnd() {
  int running = kRunning;
  if (!state.compare_exchange_strong(running, kActionsEnd)) StopIfSignalled();
}

std::optional<steady_clock::time_point> GiveUpBy(milliseconds grace) {
  const int phase = PhaseOf(state.load());
  if (phase != kActionsEndSignalled && phase != kActionsEndSaid) return std::nullopt;
  return steady_clock::time_point(steady_clock::duration(signalled_at.load())) + grace;
}

int FinishActionsEnd() {
  int ending = kActionsEnd;
  if (state.compare_exchange_strong(ending, kOver)) return 0;
  const auto limit = steady_clock::now() + kSayingLimit;
  while (PhaseOf(state.load()) == kActionsEndSignalled && steady_clock::now() < limit) {
    std::this_thread::sleep_for(kLookAgain);
  }
  return SignalOf(state.load());
}

bool SignalOwnsTheRun() {
  return PhaseOf(state.load()) == kSignalEnd;
}

bool MayPutFilesInPlace() {
  return !SignalOwnsTheRun() || signal_end_thread;
}

void StopIfSignalled() {
  if (!SignalOwnsTheRun()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace qmx::RunEnd
