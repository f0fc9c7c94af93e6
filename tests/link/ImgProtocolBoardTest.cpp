// The loader image's command protocol against the simulated board, through the
// serial port.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "BoardLink.h"
#include "VerboseCapture.h"
#include "link/ImgProtocol.h"
#include "link/LoaderCrc.h"

namespace {

using mrl_test::BoardConfig;
using mrl_test::BoardLink;
using mrl_test::BoardRecord;
using mrl_test::Program;
using mrl_test::Running;
using mrl_test::VerboseCapture;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// Byte i is (i * 31 + seed) kept to its low eight bits, so seed 0 gives 0, 31, 62, … 248, then 23
// at i = 9 (279 − 256); different seeds give different images, so data written to the wrong place
// shows up.
Bytes Pattern(std::size_t len, unsigned seed = 0) {
  Bytes bytes(len);
  for (std::size_t i = 0; i < len; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What one operation told the user.
struct Captured {
  std::string out;
  std::string err;
};
// Wraps one operation so its console text can be compared exactly.
template <typename Operation>
Captured Capture(BoardLink& link, Operation operation) {
  // Clearing first keeps text from the fixture's setup or earlier operations out of the captured
  // out and err.
  link.console.Clear();
  operation();
  return {link.console.out(), link.console.err()};
}

// By default each test gets a board already running the loader and a 3000 ms link timeout; vout
// collects the verbose progress log that the tests search with Contains.
class ImgProtocolBoard : public ::testing::Test {
 protected:
  explicit ImgProtocolBoard(BoardConfig config = Running(Program::kLoader),
                            milliseconds timeout = milliseconds(3000))
      : link(std::move(config), timeout) {}

  // Members are built in declaration order, so link must come before img, which is built from
  // link.protocol.
  BoardLink link;
  ImgProtocol img{link.protocol};
  VerboseCapture vout;
  std::ostringstream out;
};

TEST_F(ImgProtocolBoard, DownloadThenExtractRoundTrip) {
  const Bytes image = Pattern(3000);
  mrl::Result result = qmx::Error::None{};
  // The image goes to EEPROM offset 16 in chunks of 16 bytes; out receives only the final verdict,
  // and the console receives the start and progress notices.
  const Captured c = Capture(link, [&] { result = img.DownloadFile(image.data(), 3000, 16, out); });
  ASSERT_FALSE(result.failed()) << result.msg();
  EXPECT_EQ(c.out, "Starting file download to Quarn2.\nDownload in progress.\n");
  EXPECT_EQ(out.str(), "Download succeeded!\n");
  const Bytes eeprom = link.board.eeprom();
  // The image occupies bytes 16 through 3015, directly after the 16-byte offset.
  EXPECT_EQ(Bytes(eeprom.begin() + 16, eeprom.begin() + 3016), image);
  EXPECT_TRUE(Contains(vout.str(),
                       "Waiting for START...\nReceived START. Sending command.\n"
                       "Waiting for ACK...\n"
                       "Transmitting length.\nAwaiting response with correct length.\n"
                       "Transmitting offset.\nAwaiting response with correct offset.\n"
                       "Sending data: 0% done\rSending data: 1% done\r"));
  // 100% is printed twice: once with a carriage return like every step, then once more with a
  // newline to end the progress line.
  EXPECT_TRUE(Contains(vout.str(),
                       "Sending data: 100% done\rSending data: 100% done\n"
                       "Awaiting remote checksum.\n"));

  Bytes back(3000);
  const Captured e = Capture(link, [&] { result = img.ExtractImage(back.data(), 3000, 16); });
  ASSERT_FALSE(result.failed()) << result.msg();
  EXPECT_EQ(back, image);
  EXPECT_EQ(e.out, "Beginning image extraction...\n");
  const BoardRecord record = link.board.record();
  ASSERT_EQ(record.commands.size(), 2u);
  EXPECT_EQ(record.commands[0].command, 1);
  // The length item is 1500 for the 3000-byte image, half the byte count, followed by the offset
  // 16.
  EXPECT_EQ(record.commands[0].items, (std::vector<std::uint16_t>{1500, 16}));
  EXPECT_EQ(record.commands[1].command, 2);
}

// With no data, the checksum on both sides stays at the CRC's starting value, 0x1D0F, the same
// value the empty case at the end of the file expects.
TEST_F(ImgProtocolBoard, EmptyDownloadChecksTheInitialCrc) {
  mrl::Result result = qmx::Error::None{};
  Capture(link, [&] { result = img.DownloadFile(nullptr, 0, 0, out); });
  ASSERT_FALSE(result.failed()) << result.msg();
  EXPECT_TRUE(Contains(vout.str(),
                       "Sending data: 0% done\rSending data: 100% done\n"
                       "Awaiting remote checksum.\n"
                       "Remote Checksum: 0x1d0f\nLocal Checksum: 0x1d0f\n"));
}

TEST_F(ImgProtocolBoard, DownloadAt32BitOffsetGoesToFlash) {
  // Flash mode is set first, so the board records two commands, and the download is the second of
  // them.
  EXPECT_FALSE(img.SetFlashMode().failed());
  const Bytes image = Pattern(100, 7);
  mrl::Result result = qmx::Error::None{};
  Capture(link, [&] { result = img.DownloadFile24Bit(image.data(), 100, 0x10000, out); });
  ASSERT_FALSE(result.failed()) << result.msg();
  const BoardRecord record = link.board.record();
  ASSERT_EQ(record.commands.size(), 2u);
  EXPECT_EQ(record.commands[1].command, 7);
  // Each item arrived most significant byte first.
  EXPECT_EQ(record.commands[1].items, (std::vector<std::uint16_t>{0x0032, 0x0001, 0x0000}));
  EXPECT_EQ(link.board.flash(0x10000, 100), image);
  EXPECT_TRUE(Contains(vout.str(), "Sending Set Flash Mode command...\n"));
}

// 160 bytes in packets of 80 make two packets, so progress steps 50% then 100%.
TEST_F(ImgProtocolBoard, IS2023PacketsAndExpandedCrc) {
  const Bytes image = Pattern(160, 3);
  mrl::Result result = qmx::Error::None{};
  const Captured c =
      Capture(link, [&] { result = img.IS2023Load(image.data(), 160, 0x0200, 80, out); });
  ASSERT_FALSE(result.failed()) << result.msg();
  EXPECT_EQ(out.str(), "Download succeeded!\n");
  EXPECT_EQ(c.out, "Starting file download to Quarn2.\nDownload in progress.\n");
  const BoardRecord record = link.board.record();
  EXPECT_EQ(record.is2023_image, image);
  EXPECT_EQ(record.is2023_offset, 0x0200);
  // Unlike the plain download, the length item here is the byte count 160, not half of it, and the
  // packet size follows the offset and length.
  EXPECT_EQ(record.commands[0].items, (std::vector<std::uint16_t>{0x0200, 160, 80}));
  EXPECT_TRUE(Contains(vout.str(), "Transmitting packet size.\n"));
  EXPECT_TRUE(Contains(vout.str(), "Sending data: 50% done\rSending data: 100% done\r"));
}

TEST_F(ImgProtocolBoard, IS2023RefusesAPacketSizeOfZero) {
  // A packet size of 0 is refused with code 1 before anything is sent, so the board records no
  // command.
  EXPECT_EQ(static_cast<int>(img.IS2023Load(nullptr, 0, 0, 0, out)), 1);
  EXPECT_TRUE(link.board.record().commands.empty());
}

TEST_F(ImgProtocolBoard, EepromSizeEraseAndReset) {
  EXPECT_FALSE(img.CheckEepromSize().failed());
  EXPECT_FALSE(img.EraseImage().failed());
  EXPECT_FALSE(img.Reset().failed());
  EXPECT_TRUE(Contains(vout.str(), "Sending Erase Image command...\n"));
  EXPECT_TRUE(Contains(vout.str(), "Sending Reset command...\n"));
  // Waits until the board reports its boot monitor running, so the reset count checked below
  // reflects the reset that was sent.
  ASSERT_TRUE(link.board.WaitUntil(
      [](const BoardRecord& r) { return r.running == Program::kBootMonitor; }));
  const BoardRecord record = link.board.record();
  EXPECT_EQ(record.erases, 1u);
  EXPECT_EQ(record.resets, 1u);
}

TEST_F(ImgProtocolBoard, HwidOfABoardWithoutOneIsAllZero) {
  // index 0 of the result holds the raw words; a board configured without any gives four zeros
  // rather than an error.
  const mrl::HwidResult hwid = img.GetHWID(false, false);
  ASSERT_EQ(hwid.index(), 0u);
  EXPECT_EQ(std::get<0>(hwid), (HWID::Raw{0, 0, 0, 0}));
}

struct HwidCase {
  const char* name;
  // Makes the simulated board omit its notice in the information block.
  bool missing_notice;
  bool accept_bad_banner;
  bool use_command_8;
  // Otherwise, the error code the query must return.
  int code;  // 0: the words are read
};

void PrintTo(const HwidCase& c, std::ostream* os) {
  *os << c.name;
}

class ImgProtocolHwid : public ::testing::TestWithParam<HwidCase> {};

TEST_P(ImgProtocolHwid, ReadsTheWordsOrRefuses) {
  const HwidCase& c = GetParam();
  BoardConfig config = Running(Program::kLoader);
  config.hwid = {0x0102, 0x0304, 0x0506, 0x0708};
  config.faults.missing_notice = c.missing_notice;
  BoardLink link(config);
  ImgProtocol img(link.protocol);
  const mrl::HwidResult hwid = img.GetHWID(c.accept_bad_banner, c.use_command_8);
  if (c.code == 0) {
    // The message is streamed only when the assertion fails, so std::get<1> is reached only when
    // the error alternative is held.
    ASSERT_EQ(hwid.index(), 0u) << std::get<1>(hwid).msg();
    EXPECT_EQ(std::get<0>(hwid), (HWID::Raw{0x0102, 0x0304, 0x0506, 0x0708}));
  } else {
    ASSERT_EQ(hwid.index(), 1u);
    EXPECT_EQ(static_cast<int>(std::get<1>(hwid)), c.code);
    EXPECT_EQ(std::get<1>(hwid).msg(), "No HWID found in device");
  }
  // The query sends command 8 when use_command_8 is set, else command 0.
  EXPECT_EQ(link.board.record().commands.at(0).command, c.use_command_8 ? 8 : 0);
}

// Without the notice, the information block is refused with code 3 unless a bad banner is
// accepted; command 8 reads the words whether or not the notice is there.
INSTANTIATE_TEST_SUITE_P(Forms, ImgProtocolHwid,
                         ::testing::Values(HwidCase{"InformationBlock", false, false, false, 0},
                                           HwidCase{"MissingNotice", true, false, false, 3},
                                           HwidCase{"MissingNoticeAccepted", true, true, false, 0},
                                           HwidCase{"Command8", false, false, true, 0},
                                           HwidCase{"Command8IgnoresTheNotice", true, false, true,
                                                    0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults of the loader, each against a fresh board.
struct FaultCase {
  const char* name;
  // Called on the board's faults before the link is built, so each case starts from a fresh board
  // with one fault.
  void (*inject)(mrl_test::BoardFaults&);
  int code;
  const char* message;
  const char* stderr_text;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class ImgProtocolFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ImgProtocolFault, DownloadFailsWithItsCode) {
  const FaultCase& c = GetParam();
  BoardConfig config = Running(Program::kLoader);
  c.inject(config.faults);
  // The 300 ms timeout keeps the Silent case short; it ends with code 4.
  BoardLink link(config, milliseconds(300));
  ImgProtocol img(link.protocol);
  VerboseCapture vout;
  std::ostringstream out;
  const Bytes image = Pattern(2048);
  mrl::Result result = qmx::Error::None{};
  const Captured captured =
      Capture(link, [&] { result = img.DownloadFile(image.data(), 2048, 0, out); });
  EXPECT_EQ(static_cast<int>(result), c.code);
  EXPECT_EQ(result.msg(), c.message);
  EXPECT_EQ(captured.err, c.stderr_text);
  // "Download succeeded!" is written only on success, so a failed download leaves out empty.
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ImgProtocolFault,
    ::testing::Values(
        FaultCase{"Nack", [](mrl_test::BoardFaults& f) { f.nack_commands = true; }, 5,
                  "Unexpected input from loader slave", "Loader image NACKed command.\n"},
        FaultCase{"NoAck", [](mrl_test::BoardFaults& f) { f.unacknowledged_commands = true; }, 5,
                  "Unexpected input from loader slave",
                  "Loader image did not acknowledge command.\n"},
        FaultCase{"WrongEcho", [](mrl_test::BoardFaults& f) { f.wrong_echo = true; }, 5,
                  "Unexpected input from loader slave",
                  "Received incorrect lengthfrom loader image!\n"},
        FaultCase{"WrongCrc", [](mrl_test::BoardFaults& f) { f.wrong_crc = true; }, 2,
                  "Invalid checksum", ""},
        FaultCase{"RefusedChunk", [](mrl_test::BoardFaults& f) { f.refused_transfer_chunk = 1; }, 3,
                  "Failed to write to port", ""},
        FaultCase{"Silent", [](mrl_test::BoardFaults& f) { f.silent = true; }, 4,
                  "Operation timed out", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImgProtocolBoardFaults, RefusedChunkEndsBeforeTheCrcPhase) {
  BoardConfig config = Running(Program::kLoader);
  // Chunk 0 is refused, so the transfer fails with code 3 on its first chunk and never reaches the
  // checksum wait.
  config.faults.refused_transfer_chunk = 0;
  BoardLink link(config);
  ImgProtocol img(link.protocol);
  VerboseCapture vout;
  std::ostringstream out;
  const Bytes image = Pattern(100);
  mrl::Result result = qmx::Error::None{};
  Capture(link, [&] { result = img.DownloadFile(image.data(), 100, 0, out); });
  EXPECT_EQ(static_cast<int>(result), 3);
  EXPECT_FALSE(Contains(vout.str(), "Awaiting remote checksum."));
}

TEST(ImgProtocolBoardFaults, SmallEepromAnswersTheSizeTestWithCode4) {
  BoardConfig config = Running(Program::kLoader);
  // The board answers the size check as too small, which gives code 4 with its own message rather
  // than a timeout.
  config.faults.small_eeprom = true;
  BoardLink link(config);
  ImgProtocol img(link.protocol);
  const mrl::Result result = img.CheckEepromSize();
  EXPECT_EQ(static_cast<int>(result), 4);
  EXPECT_EQ(result.msg(), "EEPROM is too small to contain the image");
}

TEST(ImgProtocolBoardFaults, SilentLoaderHwidQueryTimesOut) {
  BoardConfig config = Running(Program::kLoader);
  config.faults.silent = true;
  BoardLink link(config, milliseconds(200));
  ImgProtocol img(link.protocol);
  // Command 8 to a silent loader ends after the 200 ms timeout with code 4.
  const mrl::HwidResult hwid = img.GetHWID(false, true);
  ASSERT_EQ(hwid.index(), 1u);
  EXPECT_EQ(static_cast<int>(std::get<1>(hwid)), 4);
}

// A board in its boot monitor, which sends its START over and over, runs no
// loader: a command's wait for the loader's start ends at the timeout all the
// same. Should it not, the board goes away after a long while, which ends the
// wait with another error.
TEST(ImgProtocolBoardFaults, CommandToABootMonitorSendingStartTimesOut) {
  BoardConfig config = Running(Program::kBootMonitor);
  config.repeats_start = true;
  const milliseconds timeout(300);
  BoardLink link(config, timeout);
  const auto start = std::chrono::steady_clock::now();
  // Reset runs on another thread, so the test can bound how long the wait lasts.
  std::future<mrl::Result> reset =
      std::async(std::launch::async, [&] { return ImgProtocol(link.protocol).Reset(); });
  const bool ended = reset.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // If the wait is still going after 20 s, hanging up the board ends it with another error, so
  // get() below does not block forever.
  if (!ended) static_cast<void>(link.board.HangUp());
  const mrl::Result result = reset.get();
  EXPECT_TRUE(ended) << "the wait went on while the board kept sending START";
  EXPECT_EQ(static_cast<int>(result), 4);
  EXPECT_EQ(result.msg(), "Operation timed out");
  // The repeated START does not end the wait early: at least the full timeout passes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
  // No loader ever answered, so no command reached the board.
  EXPECT_TRUE(link.board.record().commands.empty());
}

TEST(LoaderCrc, IsCrc16SpiFujitsu) {
  const std::string digits = "123456789";
  // The nine-digit check string and the empty input pin the CRC's parameters; the empty input
  // gives the starting value 0x1D0F, matching the empty download's log.
  EXPECT_EQ(LoaderCrc(reinterpret_cast<const std::uint8_t*>(digits.data()), 9), 0xE5CC);
  EXPECT_EQ(LoaderCrc(nullptr, 0), 0x1D0F);
}

}  // namespace
