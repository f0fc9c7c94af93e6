#include "cli/SignalThread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ending/RunEnd.h"
#include "host/DescriptorTarget.h"
#include "port/ExclusiveMode.h"
#include "process/EndingSignals.h"
#include "process/SignalEnd.h"
#include "process/StopOnSignalBuf.h"
#include "run/RunEnding.h"
#include "supply/HwidSupply.h"
#include "terminal/TerminalRunning.h"

namespace mrl {
namespace {

using std::chrono::milliseconds;

// Follows the name of the signal that ends the run.
constexpr char kSignalEndStr[] = " received, closing program\n";
// The exit status of a run that a signal ended outside the terminal is this
// plus the signal's number, as a shell reports a program that the signal
// killed.
constexpr int kSignalStatusBase = 128;
// The longest the end of a signalled run takes for its lines on standard
// error and the flush of standard output, once its wait for the HWID text
// file is over.
constexpr milliseconds kEndingOutputLimit{1000};
// The longest a signalled run takes to end, whatever blocks it.
constexpr milliseconds kEndingLimit = HwidSupply::kSignalWait + kEndingOutputLimit;
// How long the flush of standard output waits for a write in progress on
// another thread; one that takes longer is taken to be blocked for good, and
// what standard output held is lost.
constexpr milliseconds kOutputLockWait{200};
// How often the end looks whether the signal's line has been said.
constexpr milliseconds kLookAgain{1};

// Says on standard error, straight to its descriptor in one write, past the
// streams, whose locks a blocked write may hold.
void SayStraight(const std::string& lines) {
  static_cast<void>(qmx::Host::WriteAllTo(STDERR_FILENO, lines));
}

// The process ends with status, standard output flushed unless held, once
// a line that the run was writing is whole.
[[noreturn]] void EndNow(int status) {
  static_cast<void>(AwaitOpenLines(kOutputLockWait));
  static_cast<void>(FlushUnlessHeld(stdout, kOutputLockWait));
  std::_Exit(status);
}

// Whether the line of the signal that owns the run has been said.
std::atomic<bool> signal_line_said{false};

// The signal's own end, which owns the run: with status 0 when it ends the
// terminal, which is how the terminal is left, else as the signal's own end.
// The signal is said at once, on a thread of its own, so that a blocked
// standard error holds up none of the duties of every end (the port given
// back, the HWID settled and named when it is off its file for good, no
// temporary file left behind). The process ends within
// kEndingOutputLimit of those duties, and within kEndingLimit in all, even
// when standard error blocks too.
[[noreturn]] void EndTheRunOn(int signal) {
  const int status = TerminalIsRunning() ? 0 : kSignalStatusBase + signal;
  EndProcessWithin(kEndingLimit, status);
  std::thread([line = SignalName(signal) + kSignalEndStr] {
    SayStraight(line);
    signal_line_said.store(true);
  }).detach();
  EndOnSignal ending;
  ending.Run();
  EndProcessWithin(kEndingOutputLimit, status);
  while (!signal_line_said.load()) std::this_thread::sleep_for(kLookAgain);
  SayStraight(ending.said());
  EndNow(status);
}

// A signal during the actions' end: the port is given back and the signal
// said at once; the end closes with it (its wait for a HWID text file cut
// short), or the process ends within kEndingLimit all the same.
void CloseTheActionsEndOn(int signal) {
  EndProcessWithin(kEndingLimit, kSignalStatusBase + signal);
  qmx::ReleaseAllExclusiveModes();
  SayStraight(SignalName(signal) + kSignalEndStr);
  qmx::RunEnd::SignalSaid();
}

// Takes each ending signal as it comes, for as long as the process runs. A
// signal that comes once the run has ended, or after the one that ends it,
// changes nothing.
void TakeSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    switch (qmx::RunEnd::TakeSignal(signal)) {
      case qmx::RunEnd::SignalTurn::kEndTheRun:
        EndTheRunOn(signal);
      case qmx::RunEnd::SignalTurn::kCloseTheActionsEnd:
        CloseTheActionsEndOn(signal);
        break;
      case qmx::RunEnd::SignalTurn::kTooLate:
        break;
    }
  }
}

}  // namespace

void TakeEndingSignalsOnAThreadOfTheirOwn() {
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t signals = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(TakeSignals, signals).detach();
}

void EndWithSignal(int signal) {
  EndNow(kSignalStatusBase + signal);
}

}  // namespace mrl
