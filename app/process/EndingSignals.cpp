#include "process/EndingSignals.h"

#include <cstring>

namespace mrl {

sigset_t EndingSignals() {
  static constexpr int kNamed[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                   SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                   SIGVTALRM, SIGPROF, SIGPOLL,   SIGPWR};
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kNamed) sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  return signals;
}

std::string SignalName(int signal) {
  const char* const name = ::sigabbrev_np(signal);
  if (name == nullptr) return "Signal " + std::to_string(signal);
  return std::string("SIG") + name;
}

}  // namespace mrl
