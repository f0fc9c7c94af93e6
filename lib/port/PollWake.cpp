#include "port/PollWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace qmx {

PollWake::PollWake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) error_ = errno;
}

PollWake::~PollWake() {
  if (fd_ >= 0) ::close(fd_);
}

void PollWake::Post() {
  // Fails only when the count is full, which leaves it readable all the same.
  static_cast<void>(::eventfd_write(fd_, 1));
}

void PollWake::Take() {
  eventfd_t count = 0;
  // Fails only when nothing was posted, which leaves it as Take would.
  static_cast<void>(::eventfd_read(fd_, &count));
}

}  // namespace qmx
