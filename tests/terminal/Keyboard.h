#pragma once
// Stand-ins for the user's keyboard: a pipe, whose read end the code under
// test reads as standard input while the test types into the write end, and
// a console, a pseudo-terminal in its usual line mode.

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace mrl_test {

class Keyboard {
 public:
  Keyboard() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Keyboard() {
    ::close(fds_[0]);
    EndInput();
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // What the code under test reads.
  int fd() const { return fds_[0]; }
  // Types the bytes; the pipe holds them until they are read.
  void Type(const std::string& bytes) {
    if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("typing into the pipe failed");
    }
  }
  // Closes the write end: the reader sees the end of input.
  void EndInput() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Takes what was typed but not read by the code under test, without waiting.
  std::string TakeUnread() {
    ::fcntl(fds_[0], F_SETFL, ::fcntl(fds_[0], F_GETFL) | O_NONBLOCK);
    std::string unread;
    char buf[256];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) unread.append(buf, n);
    return unread;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A console: the code under test reads the slave side of a pseudo-terminal,
// which hands out what is typed line by line, as a console does.
class ConsoleKeyboard {
 public:
  ConsoleKeyboard() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
  }
  ~ConsoleKeyboard() {
    ::close(slave_);
    ::close(master_);
  }
  ConsoleKeyboard(const ConsoleKeyboard&) = delete;
  ConsoleKeyboard& operator=(const ConsoleKeyboard&) = delete;

  // What the code under test reads.
  int fd() const { return slave_; }
  // Types the bytes; a line reaches the reader once its line feed is typed.
  void Type(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      throw std::runtime_error("typing at the console failed");
    }
  }
  // CTRL-D at the start of a line: the reader's next read finds the end of input.
  void TypeEndOfInput() { Type("\x04"); }

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace mrl_test
