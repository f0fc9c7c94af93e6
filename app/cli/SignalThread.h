#pragma once
// The signals that end a run are taken by a thread of their own, which ends
// the run through its one ending: the signal's own end when it comes first,
// else the actions' end, which the signal cuts short and closes.

namespace mrl {

// Starts that thread; call first, before any other thread is started, as
// every thread started later keeps those signals blocked so that only it
// receives them. SIGPIPE is ignored: a closed pipe fails a write instead.
void TakeEndingSignalsOnAThreadOfTheirOwn();

// Ends the process with the status of signal, once the actions' end that it
// came during has done its duties and its line was said: standard output is
// flushed unless a blocked write holds it. Main thread only.
[[noreturn]] void EndWithSignal(int signal);

}  // namespace mrl
