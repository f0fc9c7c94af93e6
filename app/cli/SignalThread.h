#pragma once
// The signals that end a run are taken by a thread of their own, which ends
// the run through its one ending: the signal's own end when it comes first,
// else the actions' end, which the signal cuts short and closes. Everything
// an ending needs (that thread, the timer of its deadline) is made before the
// run begins, so that a signal takes nothing that can run out.

namespace mrl {

// Makes what the ending needs and starts that thread; call first, before
// any other thread is started, as every thread started later keeps those
// signals blocked so that only it receives them. Signals that the program
// was started with ignored stay ignored; SIGPIPE is ignored: a closed pipe
// fails a write instead. 0, or the errno of what could not be made (the run
// must not begin then).
[[nodiscard]] int TakeEndingSignalsOnAThreadOfTheirOwn();

// The actions' end has settled the run's HWID and said what it had to of
// it: the deadline of a signal that came meanwhile no longer says it. Main
// thread only.
void NoteActionsEndSettled();

// Ends the process with the status of signal, once the actions' end that it
// came during has done its duties and its line was said: standard output is
// flushed unless a blocked write holds it. Main thread only.
[[noreturn]] void EndWithSignal(int signal);

}  // namespace mrl
