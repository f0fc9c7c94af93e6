#pragma once
// The terminal's input direction: what the user types goes to the board, one
// byte per port write, on a thread of its own.

#include <atomic>
#include <thread>

#include "port/GenericPort.h"
#include "port/PollWake.h"

namespace mrl {

class TerminalInput {
 public:
  // Starts forwarding the bytes read from input_fd to port on a new thread
  // (throws std::system_error when it cannot start). A byte 0xFF is never
  // sent. The thread sleeps until a byte is typed or it is stopped; while the
  // port has no room for a typed byte it looks at running every 10 ms. When
  // a port write fails it clears running, wakes the port's wait for input
  // (wake_input_wait) and ends. Once input_fd is at its end it forwards
  // nothing more, except from a terminal device, where the end is one
  // keystroke (CTRL-D) and typing goes on after it. input_fd is never
  // closed. Called on the terminal's thread; running and port must outlive
  // this object.
  TerminalInput(std::atomic<bool>& running, qmx::GenericPort& port, int input_fd);
  // Clears running, wakes the thread and waits until it has ended.
  ~TerminalInput();
  // True once a port write has failed (running is cleared after it is set).
  bool write_failed() const { return write_failed_.load(); }
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

 private:
  std::atomic<bool>& running_;
  std::atomic<bool> write_failed_{false};
  qmx::PollWake stop_;  // posted when the thread is to end
  std::thread thread_;
};

}  // namespace mrl
