#include "cli/SignalThread.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#include "ending/RunEnd.h"
#include "port/ExclusiveMode.h"
#include "process/EndingDeadline.h"
#include "process/EndingSignals.h"
#include "process/SignalEnd.h"
#include "process/StopOnSignalBuf.h"
#include "run/HwidLines.h"
#include "run/RunEnding.h"
#include "supply/HwidSupply.h"
#include "terminal/TerminalRunning.h"

namespace mrl {
namespace {

using std::chrono::milliseconds;

// The exit status of a run that a signal ended outside the terminal is this
// plus the signal's number, as a shell reports a program that the signal
// killed.
constexpr int kSignalStatusBase = 128;
// The longest the end of a signalled run takes for its lines on standard
// error and the flush of standard output, once its wait for the HWID text
// file is over.
constexpr milliseconds kEndingOutputLimit{1000};
// The longest a signalled run takes to end, whatever blocks it, but a HWID
// text file being rewritten (see ArmEndingDeadline).
constexpr milliseconds kEndingLimit = HwidSupply::kSignalWait + kEndingOutputLimit;
// How long the end waits for a line under way, for a write under way on
// another thread to be passed on or to let go of standard output, and for
// standard error to take the signal's line; a stream that takes longer is
// taken to be blocked for good.
constexpr milliseconds kOutputWait{200};

// The signal's line as it is to be said (after a line feed when another line
// was left open), once made, and how much of it is out.
std::array<char, 64> signal_line;
std::atomic<std::size_t> signal_line_size{0};
std::atomic<std::size_t> signal_line_said{0};
// Whether the end has said what it had to of the HWID.
std::atomic<bool> hwid_said{false};

// What of the signal's line is not out yet.
std::string_view UnsaidSignalLine() {
  const std::size_t said = signal_line_said.load();
  return std::string_view(signal_line.data() + said, signal_line_size.load() - said);
}

// What the deadline says: the rest of the signal's line, and where the HWID
// stands when the end has not said it.
std::size_t LastWordsOfTheEnd(char* out, std::size_t cap) {
  qmx::FixedText words(out, cap);
  words << UnsaidSignalLine();
  if (!hwid_said.load()) {
    const HwidSupply::Snapshot now = HwidSupply::Now();
    SayHwidStanding(now.text, now.standing, HwidSupply::Outcome::kLocked, words);
  }
  return words.size();
}

// Says text on standard error, straight to its descriptor, past the streams
// (whose locks a blocked write may hold), as far as it goes out within limit.
std::size_t SayStraight(std::string_view text, milliseconds limit) {
  return WriteWithin(STDERR_FILENO, text.data(), text.size(), limit);
}

// Says the line of signal once the lines under way on other threads are
// whole, or on a line of its own when one of standard error stays open.
void SaySignalLine(int signal, bool sealing) {
  static_cast<void>(AwaitOpenLines(kOutputWait));
  const bool lines_whole = !ErrorLineOpen();
  if (sealing) {
    static_cast<void>(SealOutput(kOutputWait));
    static_cast<void>(FlushUnlessHeld(stdout, kOutputWait));
  }
  qmx::FixedText line(signal_line.data(), signal_line.size());
  if (!lines_whole) line << "\n";
  SayEndingSignal(signal, line);
  signal_line_size.store(line.size());
  signal_line_said.store(SayStraight(line.view(), kOutputWait));
}

// The process ends with status, standard output flushed unless held.
[[noreturn]] void EndNow(int status) {
  static_cast<void>(FlushUnlessHeld(stdout, kOutputWait));
  std::_Exit(status);
}

// The signal's own end, which owns the run: with status 0 when it ends the
// terminal, which is how the terminal is left, else as the signal's own end.
// The port is given back first, and the signal said at once, within a moment
// however standard error blocks; then the duties of every end (no temporary
// file left behind, the HWID settled); then what they have to say. Nothing
// of the run is shown after the signal's line. The process ends within
// kEndingOutputLimit of those duties, and within kEndingLimit in all (but
// for a HWID text file being rewritten), even when standard error blocks.
[[noreturn]] void EndTheRunOn(int signal) {
  const int status = TerminalIsRunning() ? 0 : kSignalStatusBase + signal;
  ArmEndingDeadline(kEndingLimit, status);
  qmx::ReleaseAllExclusiveModes();
  SaySignalLine(signal, true);
  EndOnSignal ending;
  ending.Run();
  ArmEndingDeadline(kEndingOutputLimit, status);
  static_cast<void>(SayStraight(UnsaidSignalLine(), kOutputWait));
  signal_line_said.store(signal_line_size.load());
  static_cast<void>(SayStraight(ending.said(), kEndingOutputLimit - kOutputWait));
  hwid_said.store(true);
  EndNow(status);
}

// A signal during the actions' end: the port is given back and the signal
// said at once; the end closes with it (its wait for a HWID text file cut
// short), or the process ends within kEndingLimit all the same.
void CloseTheActionsEndOn(int signal) {
  ArmEndingDeadline(kEndingLimit, kSignalStatusBase + signal);
  qmx::ReleaseAllExclusiveModes();
  SaySignalLine(signal, false);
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

int TakeEndingSignalsOnAThreadOfTheirOwn() {
  const sigset_t signals = EndingSignals();
  std::signal(SIGPIPE, SIG_IGN);
  if (const int error = PrepareEndingDeadline(LastWordsOfTheEnd, HwidSupply::RewriteUnderWay)) {
    return error;
  }
  // The deadline's signal reaches the main thread alone.
  sigset_t blocked = signals;
  sigaddset(&blocked, kDeadlineSignal);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  try {
    std::thread(TakeSignals, signals).detach();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  sigset_t deadline;
  sigemptyset(&deadline);
  sigaddset(&deadline, kDeadlineSignal);
  pthread_sigmask(SIG_UNBLOCK, &deadline, nullptr);
  return 0;
}

void NoteActionsEndSettled() {
  hwid_said.store(true);
}

void EndWithSignal(int signal) {
  // A line that the run was writing ends first.
  static_cast<void>(AwaitOpenLines(kOutputWait));
  EndNow(kSignalStatusBase + signal);
}

}  // namespace mrl
