/*
 * Tests the in-memory byte stream and the size bound of each firmware file reader. Each reader is
 * given a file exactly at its bound, the same file one byte longer, a directory and a character
 * device, and must give the expected message for each.
 */
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <sstream>
#include <string>

#include "file/ByteViewStream.h"
#include "file/HOFF.h"
#include "file/HexFirmwareFile.h"
#include "file/IS2023FirmwareFile.h"
#include "file/ImgFirmwareFile.h"
#include "file/TBF.h"
#include "file/TCF.h"
#include "file/XipFirmwareFile.h"
#include "support/SparseFile.h"
#include "support/TempDir.h"

namespace {

using mrl_test::SparseFile;
using qmx::File::Bytes;

// The stream moves only within the four bytes: seeking past the end or before the start fails.
// Putting back a different char also fails, and the bytes are left unchanged.
TEST(ByteViewStream, SeeksAndTellsWithinTheBytesOnly) {
  const Bytes bytes{'a', 'b', 'c', 'd'};
  qmx::File::ByteViewStream is(bytes);
  EXPECT_EQ(is.seekg(0, std::ios::end).tellg(), 4);
  EXPECT_EQ(is.seekg(-1, std::ios::cur).get(), 'd');
  EXPECT_EQ(is.seekg(1).get(), 'b');
  EXPECT_TRUE(is.unget());
  EXPECT_EQ(is.get(), 'b');
  EXPECT_FALSE(is.putback('x'));  // the bytes are never written
  is.clear();
  EXPECT_FALSE(is.seekg(5));
  is.clear();
  EXPECT_FALSE(is.seekg(-1, std::ios::beg));
  EXPECT_EQ(bytes, (Bytes{'a', 'b', 'c', 'd'}));
}

// Each reader's file: a valid file padded with zeros to exactly its bound is
// read (a hex program at the top of a memory of zero words); one byte more is
// refused, unread, with the reader's own error for it; what is not a regular
// file cannot be opened.
struct Kind {
  // One reader under test: a way to turn a path into its error message, the reader's bound, the
  // head and tail that make a padded file valid, and the message it gives one byte beyond the
  // bound.
  const char* name;
  std::function<std::string(const std::string&)> read;  // "" or the error's message
  std::size_t max_size;
  std::string valid_head;
  std::string valid_tail;
  std::string too_large;
};

// Wraps a reader's FromFile as a function from path to message; the message is empty when the
// result holds the file at index 0.
template <typename Read>
std::function<std::string(const std::string&)> MessageOf(Read read) {
  return [read](const std::string& path) -> std::string {
    const auto result = read(path);
    return result.index() == 0 ? "" : std::get<1>(result).msg();
  };
}

// A table's text as ToStream writes it, used as the head of a valid file.
template <typename Table>
std::string TokenText(const Table& table) {
  std::ostringstream os;
  table.ToStream(os);
  return os.str();
}

const TBF::Table kTable({TBF::Entry(TBF::Entry::Address(0x100), qmx::File::Img(Bytes{1, 2}))});

TEST(InputFileReaders, ReadUpToTheirBoundAndRefuseBeyondIt) {
  const mrl_test::TempDir dir;
  const Kind kinds[] = {
      {"hex", MessageOf(qmx::File::Hex::FromFile), qmx::File::Hex::kMaxFileSize, "", "\x12\x34",
       "Hex file is too large"},
      {"img", MessageOf(qmx::File::Img::FromFile), qmx::File::Img::kMaxFileSize, "", "",
       "Invalid memory length"},
      {"xip", MessageOf(qmx::File::Xip::FromFile), qmx::File::Xip::kMaxFileSize, "XIP ", "",
       "Invalid file format"},
      {"IS2023", MessageOf(qmx::File::IS2023::FromFile), qmx::File::IS2023::kMaxFileSize,
       std::string("\0\0", 2), "", "Firmware extends beyond EEPROM"},
      {"tbf", MessageOf(TBF::FromFile), TBF::kMaxFileSize, TokenText(kTable), "",
       "Invalid file format"},
      {"tcf", MessageOf(TCF::FromFile), TCF::kMaxFileSize,
       TokenText(TCF::Table({{"main", TCF::FirmwareFile(kTable)}})), "", "Invalid file format"},
      {"hoff", MessageOf(HOFF::FromFile), HOFF::kMaxFileSize, R"({"version":1,"entries":[]})", "",
       "HOFF file is too large (more than 64 MiB)"},
  };
  for (const Kind& k : kinds) {
    const std::string name = k.name;
    // The same head and tail go into a file of exactly the bound and then of size + 1, so only the
    // length differs between the accepted and the refused file.
    const auto size = static_cast<off_t>(k.max_size);
    const std::string at_bound = SparseFile(dir, name + ".full", k.valid_head, size, k.valid_tail);
    EXPECT_EQ(k.read(at_bound), "") << k.name;
    const std::string beyond =
        SparseFile(dir, name + ".long", k.valid_head, size + 1, k.valid_tail);
    EXPECT_EQ(k.read(beyond), k.too_large) << k.name;
    EXPECT_EQ(k.read(dir.path().string()), "Cannot open file") << k.name;
    EXPECT_EQ(k.read("/dev/zero"), "Cannot open file") << k.name;
  }
}

}  // namespace
