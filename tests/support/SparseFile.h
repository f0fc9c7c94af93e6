#pragma once
// Files whose size passes a bound without taking room on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/TempDir.h"

namespace mrl_test {

// A file of size bytes that starts with head, ends with tail and is zero
// between them; the zeros take no room on disk.
inline std::string SparseFile(const TempDir& dir, const std::string& name, const std::string& head,
                              off_t size, const std::string& tail = "") {
  const std::string path = dir.Write(name, head);
  const int fd = ::open(path.c_str(), O_WRONLY);
  const auto at = size - static_cast<off_t>(tail.size());
  if (fd < 0 || ::ftruncate(fd, size) != 0 ||
      ::pwrite(fd, tail.data(), tail.size(), at) != static_cast<ssize_t>(tail.size())) {
    ADD_FAILURE() << "cannot make " << path;
  }
  if (fd >= 0) ::close(fd);
  return path;
}

}  // namespace mrl_test
