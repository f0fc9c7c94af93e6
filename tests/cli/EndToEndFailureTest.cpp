// How the program fails: the exit status, the message, and what reached the board.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "EndToEnd.h"
#include "file/TBF.h"

namespace mrl_test {
namespace {

struct FailureCase {
  const char* name;
  bool BoardFaults::*fault;  // the board's one fault; nullptr: none
  bool on_board;             // the board's port goes in front of the words
  std::vector<std::string> words;
  int status;
  std::string out;
  bool loader_attempted;  // a loader image was to go on the board
  std::string err;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndFailure : public EndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(EndToEndFailure, EndsWithTheErrorsCodeAndMessage) {
  const FailureCase& c = GetParam();
  BoardConfig config;
  if (c.fault != nullptr) config.faults.*c.fault = true;
  StartBoard(config);
  const ProgramOutcome run = c.on_board ? Mrl(c.words) : RunMrl(c.words);
  ASSERT_FINISHED(run);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(c.loader_attempted ? AfterStandInWarning(run.err) : run.err, c.err);
  EXPECT_TRUE(board().record().writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndToEndFailure,
    testing::Values(
        FailureCase{"NoPort",
                    nullptr,
                    false,
                    {"--gethwid"},
                    7,
                    "",
                    false,
                    "No port specified. Must specify a COM or HID port.\n"},
        FailureCase{"PortDoesNotExist",
                    nullptr,
                    false,
                    {"--dev", "/dev/no-such-port", "--gethwid"},
                    1,
                    "",
                    false,
                    "Cannot open /dev/no-such-port: No such file or directory\n"
                    "Could not open port\n"},
        FailureCase{"SilentBoard",
                    &BoardFaults::silent,
                    true,
                    {"--gethwid", "--timeout", "300", "--reset_timeout", "300"},
                    4,
                    "Starting file download to Quarn2. You may need to reset the board.\n",
                    true,
                    "Operation timed out\n"},
        FailureCase{"LoaderNacks",
                    &BoardFaults::nack_commands,
                    true,
                    {"--gethwid"},
                    5,
                    kLoaderOut,
                    true,
                    "Loader image NACKed command.\nUnexpected input from loader slave\n"},
        FailureCase{"BadChecksum",
                    &BoardFaults::wrong_checksum,
                    true,
                    {"--gethwid"},
                    2,
                    kBootDownloadStart,
                    true,
                    "Invalid checksum\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A board that keeps sending other bytes while it finalises its EEPROM after
// a hex program, and never its 0x81: the wait ends with its own 10 s, counted
// from its start, whatever --timeout says.
struct EndlessFinalisingCase {
  const char* name;
  bool tbf;         // the program is a TBF table's hex entry, after a binary entry
  std::string out;  // up to the wait
};
void PrintTo(const EndlessFinalisingCase& c, std::ostream* os) {
  *os << c.name;
}

// What a run prints before its last download's closing line.
std::string BeforeSuccess(const std::string& out) {
  return out.substr(0, out.size() - std::string("Download succeeded!\n").size());
}

class EndToEndEndlessFinalising : public EndToEnd,
                                  public testing::WithParamInterface<EndlessFinalisingCase> {};

TEST_P(EndToEndEndlessFinalising, EndsTimedOutTenSecondsAfterTheWaitBegan) {
  const EndlessFinalisingCase& c = GetParam();
  BoardConfig config;
  config.faults.endless_finalising = true;
  StartBoard(config);
  const Bytes hex = Pattern(64, 4);
  std::vector<std::string> words{"--hex", File("program.hex", hex), "--force"};
  if (c.tbf) {
    const TBF::Table table(
        {TBF::Entry(TBF::Entry::Address(0x200), qmx::File::Img(Pattern(200, 1)))},
        qmx::File::Hex(hex));
    words = {"--tbf", dir_.Write("table.tbf", TbfFile(table))};
  }
  words.insert(words.end(), {"--timeout", "500"});
  const auto start = std::chrono::steady_clock::now();
  const ProgramOutcome run = Mrl(words);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FINISHED(run);
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(c.tbf ? AfterStandInWarning(run.err) : run.err, "Operation timed out\n");
  const BoardRecord record = board().record();
  ASSERT_FALSE(record.downloads.empty());
  EXPECT_EQ(record.downloads.back().image, hex) << "the board has the whole program";
  // 10 s and the run's own steps; the margin holds on a busy machine.
  EXPECT_LT(took, std::chrono::seconds(25));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EndToEndEndlessFinalising,
    testing::Values(EndlessFinalisingCase{"Hex", false, BeforeSuccess(kHexOut)},
                    EndlessFinalisingCase{"TbfHexEntry", true,
                                          BeforeSuccess(kLoaderOut + TbfOut(1, true))}),
    [](const testing::TestParamInfo<EndlessFinalisingCase>& info) {
      return std::string(info.param.name);
    });

using EndToEndFailedRun = EndToEnd;

// Also an xip file whose image is bound to the HWID the board holds.
TEST_F(EndToEndFailedRun, AMissingInputFileSendsNothing) {
  const std::vector<std::string> cases[] = {
      {"--hex", dir_ / "missing.hex"},
      {"--xip", dir_ / "missing.xip"},
      {"--xip", dir_ / "missing.xip", "--sethwid", kHwidText},
  };
  for (const std::vector<std::string>& words : cases) {
    SCOPED_TRACE(words.front() + (words.size() > 2 ? " with --sethwid" : ""));
    StartBoard(WithHwid());
    const ProgramOutcome run = Mrl(words);
    ASSERT_FINISHED(run);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Cannot open file\n");
    ExpectBoardUntouched(board().record());
  }
}

TEST_F(EndToEndFailedRun, AnExtractWhoseTransferFailsLosesNothing) {
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "over an existing file" : "to a new name");
    TempDir dir;
    BoardConfig config = WithHwid();
    config.faults.wrong_crc = true;
    StartBoard(config);
    const std::string old_contents(1000, 'o');
    const std::string file = existing ? dir.Write("backup.bin", old_contents) : dir / "backup.bin";
    const ProgramOutcome run = Mrl({"--extract", file, "--length", "64"});
    ASSERT_FINISHED(run);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kLoaderOut + "Beginning image extraction...\n") << "nothing is done";
    EXPECT_EQ(AfterStandInWarning(run.err), "Invalid checksum\n");
    EXPECT_EQ(dir.Names(),
              existing ? std::vector<std::string>{"backup.bin"} : std::vector<std::string>{});
    if (existing) {
      EXPECT_EQ(TempDir::Read(file), old_contents);
    }
  }
}

// A full disk is a failure, not a success: the write is named, with its
// reason, and the extraction is not said to be done.
TEST_F(EndToEndFailedRun, AnExtractThatCannotWriteItsFileFails) {
  const ProgramOutcome run = Mrl({"--extract", "/dev/full", "--length", "16"});
  ASSERT_FINISHED(run);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kLoaderOut + "Beginning image extraction...\n");
  EXPECT_EQ(AfterStandInWarning(run.err),
            "Writing the extracted bytes to /dev/full failed: No space left on device\n"
            "Cannot write file\n");
}

// A small tmpfs mounted on a folder of the test's (which takes root, or the
// right to mount), filled up: first a file of old_contents, then a filler that
// takes all the room left.
class FullFileSystem {
 public:
  FullFileSystem(const std::string& at, const std::string& old_contents) : at_(at) {
    std::filesystem::create_directory(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    old_file_ = at_ + "/d.bin";
    std::ofstream(old_file_, std::ios::binary) << old_contents;
    const Descriptor filler(
        ::open((at_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const std::string block(4096, 'f');
    while (::write(filler.fd(), block.data(), block.size()) > 0) {
    }
    if (errno != ENOSPC) reason_ = std::string("cannot fill the tmpfs: ") + std::strerror(errno);
  }
  ~FullFileSystem() {
    if (mounted_) static_cast<void>(::umount2(at_.c_str(), MNT_DETACH));
  }
  FullFileSystem(const FullFileSystem&) = delete;
  FullFileSystem& operator=(const FullFileSystem&) = delete;

  // Why there is none; empty when it is there, and full.
  const std::string& reason() const { return reason_; }
  const std::string& old_file() const { return old_file_; }

 private:
  std::string at_;
  std::string old_file_;
  bool mounted_ = false;
  std::string reason_;
};

// A regular file on a full file system says why its new contents could not
// be written, as a device does, and keeps its old contents; nothing is left
// beside it.
TEST_F(EndToEndFailedRun, AnExtractOntoAFullFileSystemSaysWhyAndKeepsTheOldFile) {
  const std::string old_contents(1000, 'o');
  const FullFileSystem full(dir_ / "full", old_contents);
  if (!full.reason().empty()) GTEST_SKIP() << full.reason();
  const ProgramOutcome run = Mrl({"--extract", full.old_file(), "--length", "4096"});
  ASSERT_FINISHED(run);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kLoaderOut + "Beginning image extraction...\n");
  EXPECT_EQ(AfterStandInWarning(run.err), "Writing the extracted bytes to " + full.old_file() +
                                              " failed: No space left on device\n"
                                              "Cannot write file\n");
  EXPECT_EQ(TempDir::Read(full.old_file()), old_contents);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "full")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d.bin", "filler"}));
}

}  // namespace
}  // namespace mrl_test
