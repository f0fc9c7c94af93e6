/*
 * Tests ReadRegularFile, which takes a path and a size bound and answers a status with the bytes
 * it read. Regular files up to and including the bound are read, larger ones are reported too
 * large, and anything else is reported as not openable. A second test shows that the read goes by
 * what the file holds, not by the size it reports.
 */
#include "host/InputFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/SparseFile.h"
#include "support/TempDir.h"

namespace {

using mrl_test::SparseFile;
using qmx::Host::InputFileContents;
using Status = InputFileContents::Status;

TEST(ReadRegularFile, ReadsOnlyRegularFilesOfAtMostTheGivenSize) {
  const mrl_test::TempDir dir;
  // The FIFO has no writer, so a plain open for reading would block; its case expects kCannotOpen,
  // so the read must refuse it rather than wait.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The bound is inclusive: with kMax 8, "12345678" is read whole while "123456789" is too large.
  constexpr std::size_t kMax = 8;
  const struct {
    const char* name;
    std::string path;
    Status status;
    std::string bytes;
  } cases[] = {
      {"regular file", dir.Write("short", std::string("abc")), Status::kRead, "abc"},
      {"empty file", dir.Write("empty", std::string()), Status::kRead, ""},
      {"exactly at the bound", dir.Write("full", std::string("12345678")), Status::kRead,
       "12345678"},
      {"one byte beyond", dir.Write("long", std::string("123456789")), Status::kTooLarge, ""},
      {"oversized sparse file", SparseFile(dir, "sparse", "x", off_t{200} << 20), Status::kTooLarge,
       ""},
      {"directory", dir.path().string(), Status::kCannotOpen, ""},
      {"FIFO without a writer", dir / "fifo", Status::kCannotOpen, ""},
      {"/dev/zero", "/dev/zero", Status::kCannotOpen, ""},
      {"missing", dir / "missing", Status::kCannotOpen, ""},
  };
  for (const auto& c : cases) {
    // Refused and too-large cases expect empty bytes, so a failed read hands back nothing partial.
    const InputFileContents contents = qmx::Host::ReadRegularFile(c.path, kMax);
    EXPECT_EQ(contents.status, c.status) << c.name;
    EXPECT_EQ(std::string(contents.bytes.begin(), contents.bytes.end()), c.bytes) << c.name;
  }
}

// The size a file tells is no more than a hint: files of the process table
// tell 0 and hold more.
TEST(ReadRegularFile, ReadsWhatTheFileHoldsWhateverItsToldSize) {
  struct stat status {};
  ASSERT_EQ(::stat("/proc/self/status", &status), 0);
  // This guards the premise: if the kernel reported a size here, the test would no longer show
  // that the reported size is ignored.
  ASSERT_EQ(status.st_size, 0);
  const InputFileContents contents = qmx::Host::ReadRegularFile("/proc/self/status", 1 << 20);
  EXPECT_EQ(contents.status, Status::kRead);
  // Finding "Name:" shows that bytes beyond the reported size of 0 were read, limited only by the
  // 1 MiB bound (1 << 20).
  EXPECT_EQ(std::string(contents.bytes.begin(), contents.bytes.begin() + 5), "Name:");
}

}  // namespace
