/*
 * Tests RegularFile::OpenForReading, which opens a regular file, following a symbolic link, and
 * also hands back its stat. For anything else it leaves the handle unopened, with fd -1 and errno
 * telling why, and never waits. The handle owns its descriptor: a move hands it over, and
 * replacing the handle closes it.
 */
#include "host/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/TempDir.h"

namespace {

using qmx::Host::RegularFile;

TEST(RegularFile, OpensARegularFileAndThroughALink) {
  const mrl_test::TempDir dir;
  const std::string file = dir.Write("data.bin", std::string("abcd"));
  // The link points at the file, so both paths in the loop must open the same 4-byte file.
  std::filesystem::create_symlink(file, dir / "link");
  for (const std::string& path : {file, dir / "link"}) {
    const RegularFile opened = RegularFile::OpenForReading(path);
    ASSERT_TRUE(opened.is_open()) << path;
    EXPECT_EQ(opened.status().st_size, 4);
    char bytes[8];
    // Asking for 8 bytes yields 4, so the descriptor starts at the file's beginning.
    EXPECT_EQ(::read(opened.fd(), bytes, sizeof bytes), 4);
  }
}

// None of these may be opened, and none may keep the caller waiting: a FIFO
// without a writer would block a plain open for ever.
TEST(RegularFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  const mrl_test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.path().string(), EISDIR},
      {dir / "fifo", EINVAL},
      {"/dev/zero", EINVAL},
      {dir / "missing", ENOENT},
  };
  for (const auto& c : cases) {
    // Clearing errno first means the expected code can only come from this open attempt.
    errno = 0;
    const RegularFile opened = RegularFile::OpenForReading(c.path);
    EXPECT_FALSE(opened.is_open()) << c.path;
    EXPECT_EQ(opened.fd(), -1) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
}

TEST(RegularFile, MovingHandsTheDescriptorOver) {
  const mrl_test::TempDir dir;
  RegularFile first = RegularFile::OpenForReading(dir.Write("a", std::string("x")));
  const int fd = first.fd();
  RegularFile second = std::move(first);
  // The moved-from handle no longer reports itself open.
  EXPECT_FALSE(first.is_open());
  EXPECT_EQ(second.fd(), fd);
  second = RegularFile{};
  // F_GETFD answers -1 on a closed descriptor, so assigning an empty RegularFile closed the one
  // that second held.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
}

}  // namespace
