/*
 * Builds the set of signals that end a run, leaving out any the process inherited as ignored, and
 * writes the line that names one. Only the second function writes anything.
 */
#include "process/EndingSignals.h"

#include <string_view>

#include "console/FixedText.h"

namespace mrl {
namespace {

// Follows the name of the signal that ends the run.
constexpr std::string_view kSignalEndStr = " received, closing program\n";

// Passing a null new action only reads the current disposition, so this sees what the process
// started with as long as nothing has set one yet.
bool IgnoredAtStart(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

sigset_t EndingSignals() {
  static constexpr int kNamed[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                   SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                   SIGVTALRM, SIGPROF, SIGPOLL,   SIGPWR};
  sigset_t signals;
  sigemptyset(&signals);
  const auto add = [&signals](int signal) {
    if (!IgnoredAtStart(signal)) sigaddset(&signals, signal);
  };
  for (const int signal : kNamed) add(signal);
  // Real-time signals have no fixed names, so every number from SIGRTMIN to SIGRTMAX is tried.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) add(signal);
  return signals;
}

void SayEndingSignal(int signal, qmx::FixedText& out) {
  // sigabbrev_np gives the name without its prefix, e.g. "QUIT" for SIGQUIT. It gives null for a
  // real-time signal, which then takes the numbered form.
  if (const char* const name = ::sigabbrev_np(signal); name != nullptr) {
    out << "SIG" << name;
  } else {
    out << "Signal " << static_cast<unsigned>(signal);
  }
  out << kSignalEndStr;
}

}  // namespace mrl
