#pragma once
// A wake-up that a poll waits on beside other descriptors: one thread posts
// it, and the thread that polls its descriptor wakes.

namespace qmx {

class PollWake {
 public:
  // Creates the event; without one (the system gave none) valid is false and
  // error holds its errno.
  PollWake();
  ~PollWake();
  PollWake(const PollWake&) = delete;
  PollWake& operator=(const PollWake&) = delete;

  bool valid() const { return fd_ >= 0; }
  int error() const { return error_; }
  // The descriptor to poll for POLLIN: readable from Post until Take; -1
  // when not valid, which poll passes over.
  int fd() const { return fd_; }
  // Makes the descriptor readable. Any thread.
  void Post();
  // Makes it unreadable again. Any thread.
  void Take();

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace qmx
