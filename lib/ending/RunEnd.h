#pragma once
// Who ends the run. A run ends once, by whichever end begins first: the end
// of its actions, on the main thread once they have stopped, or the end on a
// signal, on the thread that takes the signals. The other stands aside: the
// actions' end never begins once a signal's has, and a signal that comes
// while the actions' end runs is only noted, for that end to close with.
//
// Once a signal's end has begun, the threads that run the actions start
// nothing more: each stops for good at the next point that would start
// something (an action, a transfer, a piece of output), and the process ends
// under them.
//
// The state lives in atomics that are never destroyed, so that the thread
// that takes the signals may look at it at any moment, also while the
// process exits.

#include <chrono>
#include <optional>

namespace qmx::RunEnd {

enum class SignalTurn {
  kEndTheRun,           // the signal's end owns the run: its duties, then the process ends
  kCloseTheActionsEnd,  // the actions' end runs, and closes with this signal
  kTooLate,             // the run has ended, or an earlier signal was taken: nothing to do
};
// Takes a signal that ends runs. Signal thread only; with kEndTheRun, that
// thread is the signal's end's own from then on.
[[nodiscard]] SignalTurn TakeSignal(int signal);
// After kCloseTheActionsEnd: the signal's line has been said, so the
// actions' end may close. Signal thread only.
void SignalSaid();

// Begins the actions' end, unless a signal's end owns the run: then it never
// returns, and the process ends under the caller. Main thread only, once the
// actions have stopped.
void BeginActionsEnd();
// While the actions' end waits for something that another program holds:
// the moment by which it gives up, grace after a signal that came meanwhile;
// none while no signal has come. Any thread.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> GiveUpBy(
    std::chrono::milliseconds grace);
// Closes the actions' end once its duties are done: 0 when no signal came,
// and the run is over (a later signal changes nothing); else the signal that
// came meanwhile, once its line has been said (or a moment has passed), with
// which the process must end. Main thread only.
[[nodiscard]] int FinishActionsEnd();

// Whether a signal's end owns the run. Any thread.
[[nodiscard]] bool SignalOwnsTheRun();
// Whether the calling thread may still put a file of the run in place (a
// replacement take its file's place): any thread until a signal's end owns
// the run, then only that end's own thread. Any thread.
[[nodiscard]] bool MayPutFilesInPlace();

// Returns at once unless a signal's end owns the run; then never: the thread
// stops for good, and the process ends under it. Called by the threads of
// the actions before they start something; never by the signal thread.
void StopIfSignalled();

}  // namespace qmx::RunEnd
