#pragma once
// The signals that end a run through its ending, and the names it gives them.

#include <signal.h>

#include <string>

namespace mrl {

// Every signal whose default action ends the process and that a program can
// take: those of the console (CTRL-C, CTRL-\), of kill and service managers,
// of a lost terminal, of the limits (SIGXCPU, SIGXFSZ), the timers, the
// user's and the real-time signals. Not the faults that a program raises on
// itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), which
// end it at once, nor SIGPIPE, which the program ignores so that a closed
// pipe fails a write instead.
sigset_t EndingSignals();

// The signal's common name, as "SIGQUIT"; "Signal " and its number for one
// without a name of its own (a real-time signal).
std::string SignalName(int signal);

}  // namespace mrl
