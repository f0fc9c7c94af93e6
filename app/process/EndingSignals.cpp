#include "process/EndingSignals.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace mrl {
namespace {

// Follows the name of the signal that ends the run.
constexpr std::string_view kSignalEndStr = " received, closing program\n";

bool IgnoredAtStart(int signal) {
  struct sigaction action {};
  return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

// Appends text to out, as far as cap allows.
void Append(std::string_view text, char* out, std::size_t cap, std::size_t& size) {
  const std::size_t taken = std::min(text.size(), cap - size);
  std::memcpy(out + size, text.data(), taken);
  size += taken;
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
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) add(signal);
  return signals;
}

std::size_t SignalLine(int signal, char* out, std::size_t cap) {
  std::size_t size = 0;
  if (const char* const name = ::sigabbrev_np(signal); name != nullptr) {
    Append("SIG", out, cap, size);
    Append(name, out, cap, size);
  } else {
    std::array<char, 12> digits;
    std::size_t at = digits.size();
    unsigned number = static_cast<unsigned>(signal);
    do {
      digits[--at] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    Append("Signal ", out, cap, size);
    Append(std::string_view(digits.data() + at, digits.size() - at), out, cap, size);
  }
  Append(kSignalEndStr, out, cap, size);
  return size;
}

}  // namespace mrl
