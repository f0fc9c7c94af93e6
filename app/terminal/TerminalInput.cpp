#include "terminal/TerminalInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "ending/RunEnd.h"

namespace mrl {
namespace {

using std::chrono::milliseconds;

// The longest the thread waits for room in the port before it looks at the
// running flag again.
constexpr milliseconds kRoomCheckInterval{10};
// The pause after each byte sent: at most one typed byte per millisecond.
constexpr milliseconds kSendPacing{1};
// The pause after an end of input that may be followed by more (CTRL-D at a
// terminal device), and after a wait that failed, before the next wait.
constexpr milliseconds kRetryPause{10};
// Reads as the end of input on the board's side; never sent.
constexpr std::uint8_t kNeverSent = 0xFF;

enum class InputRead {
  kByte,     // byte holds the next typed byte
  kNothing,  // nothing yet: wait again
  kPaused,   // nothing yet, and the next wait should come after a pause
  kEnded,    // the input is at its end for good or cannot be read
  kStopped,  // the thread is to end
};

// Sleeps until the user's next byte (from input_fd; none when it is -1) or
// stop comes, and reads that byte.
InputRead ReadInputByte(int input_fd, const qmx::PollWake& stop, std::uint8_t& byte) {
  pollfd watched[] = {{input_fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
  const int ready = ::poll(watched, 2, -1);
  if (ready < 0) return errno == EINTR ? InputRead::kNothing : InputRead::kPaused;
  if (watched[1].revents != 0) return InputRead::kStopped;
  if (watched[0].revents == 0) return InputRead::kNothing;
  const ssize_t count = ::read(input_fd, &byte, 1);
  if (count == 1) return InputRead::kByte;
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return InputRead::kNothing;
  // A terminal device reads as ended once for each CTRL-D; one that has hung
  // up, and every other kind of input, stays at its end.
  const bool hung_up = (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if (count == 0 && !hung_up && ::isatty(input_fd) == 1) return InputRead::kPaused;
  return InputRead::kEnded;
}

// Hands the byte to the port in one write, waiting for room while the driver
// has none and the terminal runs; false when the port fails. Sends nothing
// once a signal's end owns the run.
bool SendByte(const std::atomic<bool>& running, qmx::GenericPort& port, std::uint8_t byte) {
  for (;;) {
    qmx::RunEnd::StopIfSignalled();
    const int taken = port.write_some(&byte, 1);
    if (taken != 0) return taken > 0;
    if (!running.load()) return true;
    port.wait_ready(qmx::GenericPort::Readiness::kRoom, kRoomCheckInterval);
  }
}

void ForwardInputToPort(std::atomic<bool>& running, std::atomic<bool>& write_failed,
                        qmx::GenericPort& port, int input_fd, const qmx::PollWake& stop) {
  int watched_fd = input_fd;  // -1 once the input has ended: only stop is waited for
  while (running.load()) {
    std::uint8_t byte = 0;
    switch (ReadInputByte(watched_fd, stop, byte)) {
      case InputRead::kNothing:
        break;
      case InputRead::kPaused:
        std::this_thread::sleep_for(kRetryPause);
        break;
      case InputRead::kEnded:
        watched_fd = -1;
        break;
      case InputRead::kStopped:
        return;
      case InputRead::kByte:
        if (byte == kNeverSent) break;
        if (!SendByte(running, port, byte)) {
          write_failed.store(true);
          running.exchange(false);
          port.wake_input_wait();
          return;
        }
        std::this_thread::sleep_for(kSendPacing);
        break;
    }
  }
}

}  // namespace

TerminalInput::TerminalInput(std::atomic<bool>& running, qmx::GenericPort& port, int input_fd)
    : running_(running) {
  if (!stop_.valid()) {
    throw std::system_error(stop_.error(), std::generic_category(), "no event to stop it by");
  }
  thread_ = std::thread(ForwardInputToPort, std::ref(running), std::ref(write_failed_),
                        std::ref(port), input_fd, std::cref(stop_));
}

TerminalInput::~TerminalInput() {
  running_.exchange(false);
  stop_.Post();
  thread_.join();
}

}  // namespace mrl
