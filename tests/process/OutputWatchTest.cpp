#include "process/OutputWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What file holds on the disk, read back through its own descriptor.
std::string Contents(std::FILE* file) {
  std::string text(256, '\0');
  const ssize_t got = ::pread(::fileno(file), text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// Over a fully buffered C stream (a file), each line goes out as soon as it is
// complete, whether it ends with a line feed or a carriage return, and whether
// it comes in one piece or character by character.
TEST(WatchedFileBuf, HandsOnEachLineWhenItIsComplete) {
  std::FILE* const file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  mrl::WatchedFileBuf buffer(file);
  std::ostream out(&buffer);
  const struct {
    const char* written;
    bool by_character;
    std::string on_disk;
  } steps[] = {
      {"Starting file download", false, ""},
      {" to Quarn2.\nDownload", false, "Starting file download to Quarn2.\nDownload"},
      {" in progress.", true, "Starting file download to Quarn2.\nDownload"},
      {"\n", true, "Starting file download to Quarn2.\nDownload in progress.\n"},
      {"Sending data: 50% done\r", false,
       "Starting file download to Quarn2.\nDownload in progress.\nSending data: 50% done\r"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.written);
    if (step.by_character) {
      for (const char* c = step.written; *c != '\0'; ++c) out.put(*c);
    } else {
      out << step.written;
    }
    EXPECT_EQ(Contents(file), step.on_disk);
  }
  EXPECT_TRUE(out.good());
  EXPECT_EQ(buffer.Finish(), 0);
  std::fclose(file);
}

// The writes that reached the packet-mode pipe whose read end is fd: in such a
// pipe each write of up to 4096 bytes is a packet of its own, read whole.
std::vector<std::string> WritesIn(int fd) {
  std::vector<std::string> writes;
  std::string packet(4096, '\0');
  for (;;) {
    const ssize_t got = ::read(fd, packet.data(), packet.size());
    if (got <= 0) return writes;
    writes.emplace_back(packet.data(), static_cast<std::size_t>(got));
  }
}

// A text that ends a line goes out in one write of its own, however much
// longer than the C stream's buffer; one that follows what the stream holds
// goes out in one write with it, as far as the buffer holds both.
TEST(WatchedFileBuf, WritesATextThatEndsALineInOneWrite) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(::pipe2(fds, O_DIRECT | O_NONBLOCK | O_CLOEXEC), 0) << std::strerror(errno);
  std::FILE* const file = ::fdopen(fds[1], "w");
  ASSERT_NE(file, nullptr);
  char small_buffer[128];
  ASSERT_EQ(std::setvbuf(file, small_buffer, _IOFBF, sizeof small_buffer), 0);
  mrl::WatchedFileBuf buffer(file);
  std::ostream out(&buffer);
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "[ 1.234 ] line " + std::to_string(i) + "\n";
  const struct {
    std::string written;
    std::vector<std::string> writes;
  } steps[] = {
      {lines, {lines}},
      {lines + "part", {lines + "part"}},
      {"Sending", {}},
      {" data\r", {"Sending data\r"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.written.substr(0, 20));
    out << step.written;
    EXPECT_EQ(WritesIn(fds[0]), step.writes);
  }
  EXPECT_TRUE(out.good());
  EXPECT_EQ(buffer.Finish(), 0);
  std::fclose(file);
  ::close(fds[0]);
}

// A line that cannot go out fails the stream that wrote it, and is kept as
// the first failure, for the end of the run.
TEST(WatchedFileBuf, KeepsTheFirstFailure) {
  std::FILE* const file = std::fopen("/dev/full", "w");
  ASSERT_NE(file, nullptr);
  mrl::WatchedFileBuf buffer(file);
  std::ostream out(&buffer);
  out << "lost\n";
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buffer.Finish(), ENOSPC);
  std::fclose(file);
}

}  // namespace
