#include "process/SignalEnd.h"

#include <fcntl.h>
#include "process/EndingDeadline.h"
#include "support/Sanitizers.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

// What file holds, read back through its own descriptor.
std::string Contents(std::FILE* file) {
  std::string text(64, '\0');
  const ssize_t got = ::pread(::fileno(file), text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// A file that another thread keeps locked, as a write that blocks does, is
// given up after the wait and keeps what it buffered; a free one is flushed.
TEST(FlushUnlessHeld, GivesUpOnAFileThatAnotherThreadHolds) {
  std::FILE* const file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_GE(std::fputs("kept", file), 0);

  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    ::flockfile(file);
    held.store(true);
    while (!release.load()) std::this_thread::sleep_for(milliseconds(1));
    ::funlockfile(file);
  });
  while (!held.load()) std::this_thread::sleep_for(milliseconds(1));
  EXPECT_FALSE(mrl::FlushUnlessHeld(file, milliseconds(20)));
  EXPECT_EQ(Contents(file), "");
  release.store(true);
  holder.join();

  EXPECT_TRUE(mrl::FlushUnlessHeld(file, milliseconds(20)));
  EXPECT_EQ(Contents(file), "kept");
  std::fclose(file);
}

// A descriptor that takes nothing more (a full pipe) holds a write up for
// its limit at the most; one with room takes the whole text.
TEST(WriteWithin, GivesUpOnADescriptorThatTakesNothingMore) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  const std::string line = "line\n";
  EXPECT_EQ(mrl::WriteWithin(fds[1], line.data(), line.size(), milliseconds(1000)), line.size());
  const std::string block(4096, 'x');
  while (::write(fds[1], block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(mrl::WriteWithin(fds[1], line.data(), line.size(), milliseconds(20)), 0U);
  ::close(fds[0]);
  ::close(fds[1]);
}

// The deadline ends the process with its status while the main thread waits
// for good, here on a pipe that nobody writes, after its last words. A step
// under way moves it on until a moment after the step ends (here at the
// third look), for what the end says then. Another
// thread arms it, as the signal's end does.
TEST(EndingDeadlineDeathTest, EndsAProcessWhoseMainThreadBlocksAfterItsLastWords) {
  if (mrl_test::kThreadSanitizer)
    GTEST_SKIP() << "ThreadSanitizer holds the deadline's handler back";
  struct Case {
    int step_looks;  // looks at which the step is still under way
    int status;
    const char* words;
  };
  for (const Case c : {Case{0, 7, "^looked 1 times\n$"}, Case{2, 9, "^looked 4 times\n$"}}) {
    EXPECT_EXIT(
        {
          int fds[2];
          if (::pipe(fds) != 0) std::_Exit(1);
          static int under_way_for = 0;
          static int looks = 0;
          under_way_for = c.step_looks;
          const int prepared = mrl::PrepareEndingDeadline(
              [](char* out, std::size_t cap) {
                const std::string words = "looked " + std::to_string(looks) + " times\n";
                return words.copy(out, cap);
              },
              [] { return ++looks <= under_way_for; });
          if (prepared != 0) std::_Exit(2);
          std::thread([status = c.status] {
            mrl::ArmEndingDeadline(milliseconds(50), status);
          }).join();
          char byte = 0;
          static_cast<void>(::read(fds[0], &byte, 1));
          std::_Exit(3);
        },
        testing::ExitedWithCode(c.status), c.words);
  }
}

}  // namespace
