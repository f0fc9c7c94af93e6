#pragma once
// The signals that end a run through its ending, and the line that says one.

#include <signal.h>

#include "console/FixedText.h"

namespace mrl {

// Every signal whose default action ends the process and that a program can
// take: those of the console (CTRL-C, CTRL-\), of kill and service managers,
// of a lost terminal, of the limits (SIGXCPU, SIGXFSZ), the timers, the
// user's and the real-time signals; but those that the program was started
// with ignored, as nohup and a shell's background jobs set them, which stay
// ignored. Not the faults that a program raises on itself (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), which end it at once, nor
// SIGPIPE, which the program ignores so that a closed pipe fails a write
// instead. Call before the program sets any signal's action.
sigset_t EndingSignals();

// Appends to out the line that a signal ends the run with, as "SIGQUIT
// received, closing program" and its line feed ("Signal " and its number for
// one without a name of its own, a real-time signal). Allocates nothing: any
// thread.
void SayEndingSignal(int signal, qmx::FixedText& out);

}  // namespace mrl
