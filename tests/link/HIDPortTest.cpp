/*
 * Runs HIDPort against a fake hidapi whose shared state (opens, writes, scripted write results, an
 * input queue, call counts and call order) the tests set and read through state(). SetUp clears
 * that state before every test, and tests that loop over cases clear it again for each one. The
 * tests cover how the device text is parsed and opened, how data and commands are framed into
 * 64-byte reports (report id, length byte, payload, zero padding), how refused writes are retried,
 * and how reads queue leftover payload and skip reports of other ids. Further tests cover waiting
 * for input with a wake, reset timing, the error text, and device listing with conversion to
 * UTF-8.
 */
#include "link/HIDPort.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include <chrono>
#include <numeric>
#include <thread>

#include "FakeHidapi.h"

namespace {

using fake_hid::MakeReport;
using fake_hid::Report;
using fake_hid::state;
using std::chrono::milliseconds;

// Fills count bytes with consecutive values starting at first, so payloads are easy to recognise
// and a shifted or lost byte shows; e.g. Bytes(3, 9) is {9, 10, 11}.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// The payload a sent report carries, checking the framing on the way.
std::vector<std::uint8_t> PayloadOf(const Report& report) {
  // Byte 1 of a report holds the payload length and the payload starts at byte 2, so a 64-byte
  // report carries at most 62 bytes.
  const unsigned n = report[1];
  EXPECT_LE(n, 62u);
  // Every byte after the payload must be zero padding.
  for (unsigned i = 2 + n; i < 64; ++i) EXPECT_EQ(report[i], 0) << "padding at " << i;
  // The min keeps the copy inside the report even when the length check above has already failed.
  return std::vector<std::uint8_t>(report.begin() + 2, report.begin() + 2 + std::min(n, 62u));
}

class HIDPortTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_hid::Reset(); }
};

// One device text and, when it is well formed, the ids and serial the open must receive; nullopt
// means no serial is passed, while an empty wide string comes from a trailing colon.
struct DeviceTextCase {
  const char* text;
  bool well_formed;
  unsigned short vendor_id;
  unsigned short product_id;
  std::optional<std::wstring> serial_number;
};

// The ids are left at zero because the test returns before comparing them for malformed text.
DeviceTextCase Malformed(const char* text) {
  return {text, false, 0, 0, std::nullopt};
}

// Lets gtest print the device text in failure messages instead of the raw bytes of the struct.
void PrintTo(const DeviceTextCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class DeviceText : public HIDPortTest, public ::testing::WithParamInterface<DeviceTextCase> {};

TEST_P(DeviceText, OpensWhatItNamesOrRefuses) {
  const DeviceTextCase& c = GetParam();
  std::ostringstream err;
  // Errors go to err so the exact message can be compared below.
  HIDPort port(c.text, false, err);
  const std::string error_output = err.str();

  // Malformed text must give exactly this one line, make no open attempt and leave the port
  // closed.
  if (!c.well_formed) {
    EXPECT_EQ(error_output,
              "Error: Invalid vendor/product ID or serial number specified for HID device.\n");
    EXPECT_TRUE(state().opens.empty());
    EXPECT_FALSE(port.is_open());
    return;
  }
  EXPECT_EQ(error_output, "");
  ASSERT_EQ(state().opens.size(), 1u);
  EXPECT_EQ(state().opens[0].vendor_id, c.vendor_id);
  EXPECT_EQ(state().opens[0].product_id, c.product_id);
  EXPECT_EQ(state().opens[0].serial_number, c.serial_number);
  EXPECT_TRUE(port.is_open());
  // A successful open also puts the device into nonblocking mode.
  EXPECT_EQ(state().nonblocking, 1);
}

// Numbers such as "-1" (which becomes 65535) and "+7" are accepted; "0x10", a leading space, a
// missing or fourth field and 65536 are refused. A serial must be valid UTF-8 and is expected as
// the wide string paired with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceText,
    ::testing::Values(DeviceTextCase{"1155:22422", true, 1155, 22422, std::nullopt},
                      DeviceTextCase{"1155:22422:", true, 1155, 22422, L""},
                      DeviceTextCase{"1155:22422:AB12", true, 1155, 22422, L"AB12"},
                      DeviceTextCase{"1155:22422:\xc3\xa9\xe2\x82\xac", true, 1155, 22422,
                                     L"\u00e9\u20ac"},
                      DeviceTextCase{"-1:0", true, 65535, 0, std::nullopt},
                      DeviceTextCase{"65535:+7", true, 65535, 7, std::nullopt}, Malformed("1155"),
                      Malformed("1:2:3:4"), Malformed(""), Malformed(":22422"),
                      Malformed("abc:22422"), Malformed("65536:22422"), Malformed("1155:0x10"),
                      Malformed(" 1155:22422"), Malformed("1155:22422:\xff"),
                      Malformed("1155:22422:\xc0\xaf"),      // overlong '/'
                      Malformed("1155:22422:\xed\xa0\x80"),  // a surrogate
                      Malformed("1155:22422:\xe2\x82")),     // cut short
    [](const ::testing::TestParamInfo<DeviceTextCase>& info) {
      // Cases are named by index because the device text is not a valid test name.
      return "Case" + std::to_string(info.index);
    });

TEST_F(HIDPortTest, DeviceThatDoesNotOpenLeavesThePortClosed) {
  // Makes the fake's open fail, so the port stays closed for the rest of the test.
  state().open_succeeds = false;
  {
    HIDPort port("1155:22422", false, std::cerr);
    EXPECT_FALSE(port.is_open());
    std::uint8_t byte = 0;
    // Every I/O call on a closed port returns a negative value without reaching the device, as the
    // read and write counts below confirm.
    EXPECT_LT(port.read_some(&byte, 1), 0);
    EXPECT_LT(port.write_some(&byte, 1), 0);
    EXPECT_LT(port.write_command(std::uint8_t{1}), 0);
  }
  EXPECT_EQ(state().close_calls, 0);
  // hidapi init and exit stay balanced even though no device was opened.
  EXPECT_EQ(state().init_calls, state().exit_calls);
  EXPECT_EQ(state().read_calls, 0);
  EXPECT_TRUE(state().writes.empty());
}

// An explicit close followed by the destructor must close the device only once, and hidapi exit
// must come after that close.
TEST_F(HIDPortTest, ClosesOnceAndEndsHidapiLast) {
  {
    HIDPort port("1155:22422", false, std::cerr);
    EXPECT_EQ(port.close(), 0);
    EXPECT_FALSE(port.is_open());
  }
  EXPECT_EQ(state().close_calls, 1);
  EXPECT_EQ(state().order.front(), "init");
  EXPECT_EQ(state().order[2], "close");
  EXPECT_EQ(state().order[3], "exit");
}

// The report ids expected for data and for commands; plain ids use 2 and 4, vesta ids 6 and 8.
struct FramingCase {
  bool vesta_ids;
  std::uint8_t data_id;
  std::uint8_t command_id;
};

class Framing : public HIDPortTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Framing, DataGoesIn62ByteReports) {
  HIDPort port("1155:22422", GetParam().vesta_ids, std::cerr);
  const std::vector<std::uint8_t> data = Bytes(100, 1);

  // write_some sends a single report and reports how much it took: 62 of the 100 bytes.
  EXPECT_EQ(port.write_some(data.data(), 100), 62);
  ASSERT_EQ(state().writes.size(), 1u);
  EXPECT_EQ(state().writes[0].bytes[0], GetParam().data_id);
  EXPECT_EQ(PayloadOf(state().writes[0].bytes), Bytes(62, 1));

  state().writes.clear();
  ASSERT_FALSE(port.write_all(data.data(), 100, milliseconds(3000)).failed());
  ASSERT_EQ(state().writes.size(), 2u);
  EXPECT_EQ(PayloadOf(state().writes[0].bytes), Bytes(62, 1));
  // write_all sends the rest in a second report; the values run 1..100, so the second payload is
  // Bytes(38, 63).
  EXPECT_EQ(PayloadOf(state().writes[1].bytes), Bytes(38, 63));
  EXPECT_EQ(state().writes[1].bytes[0], GetParam().data_id);

  state().writes.clear();
  // Writing zero bytes still sends one report, whose length byte is 0.
  EXPECT_EQ(port.write_some(data.data(), 0), 0);
  ASSERT_EQ(state().writes.size(), 1u);
  EXPECT_EQ(state().writes[0].bytes[1], 0);
}

TEST_P(Framing, CommandsGoInCommandReports) {
  HIDPort port("1155:22422", GetParam().vesta_ids, std::cerr);
  EXPECT_EQ(port.write_command(std::uint8_t{0x41}), 1);
  ASSERT_EQ(state().writes.size(), 1u);
  EXPECT_EQ(state().writes[0].bytes[0], GetParam().command_id);
  EXPECT_EQ(PayloadOf(state().writes[0].bytes), std::vector<std::uint8_t>{0x41});

  std::vector<std::uint8_t> long_command = Bytes(70, 0);
  // A 70-byte command is cut to the 62 bytes one report can carry.
  EXPECT_EQ(port.write_command(long_command.data(), 70), 62);

  state().writes.clear();
  // write_results scripts the fake's return values for successive writes.
  state().write_results = {-1};
  EXPECT_EQ(port.write_command(std::uint8_t{0x41}), -1);
  // Unlike data, a refused command is not written again.
  EXPECT_EQ(state().writes.size(), 1u) << "a command is offered once";
}

INSTANTIATE_TEST_SUITE_P(ReportIds, Framing,
                         ::testing::Values(FramingCase{false, 2, 4}, FramingCase{true, 6, 8}),
                         [](const ::testing::TestParamInfo<FramingCase>& info) {
                           return info.param.vesta_ids ? "Vesta" : "Plain";
                         });

TEST_F(HIDPortTest, RefusedDataReportsAreOfferedAgainBoundedly) {
  HIDPort port("1155:22422", false, std::cerr);
  const std::vector<std::uint8_t> data = Bytes(5, 9);

  // Two refusals and then a success: the same report is written three times and write_some still
  // returns all 5 bytes.
  state().write_results = {-1, -1};
  EXPECT_EQ(port.write_some(data.data(), 5), 5);
  ASSERT_EQ(state().writes.size(), 3u);
  EXPECT_EQ(state().writes[2].bytes, state().writes[0].bytes);

  state().writes.clear();
  state().write_results = std::deque<int>(1000, -1);
  // Endless refusals stop after kWriteAttempts writes, and write_some returns -1.
  EXPECT_EQ(port.write_some(data.data(), 5), -1);
  EXPECT_EQ(state().writes.size(), static_cast<std::size_t>(HIDPort::kWriteAttempts));

  state().writes.clear();
  const auto result = port.write_all(data.data(), 5, milliseconds(0));
  // With a zero deadline, write_all turns the refusals into result code 3 with this message.
  EXPECT_EQ(static_cast<int>(result), 3);
  EXPECT_EQ(result.msg(), "Failed to write to port");
}

TEST_F(HIDPortTest, ReadQueuesWhatDoesNotFit) {
  HIDPort port("1155:22422", false, std::cerr);
  // Two reports, with payloads of 30 and 5 bytes.
  state().input = {MakeReport(1, Bytes(30, 100)), MakeReport(1, Bytes(5, 200))};

  std::vector<std::uint8_t> buf(100);
  // Only 10 of the 30 payload bytes fit; the other 20 are queued for the next read.
  EXPECT_EQ(port.read_some(buf.data(), 10), 10);
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 10), Bytes(10, 100));

  // The next read first drains the 20 queued bytes (110..129) and then takes the next report's 5
  // bytes, giving 25.
  EXPECT_EQ(port.read_some(buf.data(), 100), 25);
  std::vector<std::uint8_t> expected = Bytes(20, 110);
  const std::vector<std::uint8_t> next = Bytes(5, 200);
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 25), expected);

  // With nothing queued and no input, a read returns 0, not a failure.
  EXPECT_EQ(port.read_some(buf.data(), 100), 0);
}

TEST_F(HIDPortTest, ReadTakesOneReportPerCall) {
  HIDPort port("1155:22422", false, std::cerr);
  state().input = {MakeReport(1, {1, 2}), MakeReport(1, {3})};
  std::uint8_t buf[10];
  // Even with room for more, each call takes at most one report: 2 bytes, then 1.
  EXPECT_EQ(port.read_some(buf, 10), 2);
  EXPECT_EQ(port.read_some(buf, 10), 1);
  EXPECT_EQ(buf[0], 3);
}

TEST_F(HIDPortTest, ReadFromTheQueueAloneWhenTheLengthIsUsedUp) {
  HIDPort port("1155:22422", false, std::cerr);
  state().input = {MakeReport(1, Bytes(8, 0)), MakeReport(1, {99})};
  std::uint8_t buf[8];
  EXPECT_EQ(port.read_some(buf, 4), 4);
  // The queue fills the buffer; the next report's payload is queued behind it.
  EXPECT_EQ(port.read_some(buf, 4), 4);
  // buf[3] == 7 shows that the second read was served from the queue: bytes 4..7 of the first
  // report.
  EXPECT_EQ(buf[3], 7);
  // The report holding 99 comes out on the third read.
  EXPECT_EQ(port.read_some(buf, 8), 1);
  EXPECT_EQ(buf[0], 99);
}

// Whether a report with this id counts as data for the given id set.
struct IdCase {
  bool vesta_ids;
  std::uint8_t id;
  bool accepted;
};

void PrintTo(const IdCase& c, std::ostream* os) {
  *os << int(c.id);
}

class InputIds : public HIDPortTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(InputIds, OnlyDataReportsAreTaken) {
  HIDPort port("1155:22422", GetParam().vesta_ids, std::cerr);
  // A report with the tested id comes first; if it is skipped, the following id-1 report supplies
  // 0xBB.
  state().input = {MakeReport(GetParam().id, {0xAA}), MakeReport(1, {0xBB})};
  std::uint8_t byte = 0;
  EXPECT_EQ(port.read_some(&byte, 1), 1);
  EXPECT_EQ(byte, GetParam().accepted ? 0xAA : 0xBB);
}

// Plain ids accept only 1; vesta ids accept 1 and 5; the output ids 2 and 6 and id 0 are skipped.
INSTANTIATE_TEST_SUITE_P(Cases, InputIds,
                         ::testing::Values(IdCase{false, 1, true}, IdCase{false, 5, false},
                                           IdCase{false, 2, false}, IdCase{false, 0, false},
                                           IdCase{true, 1, true}, IdCase{true, 5, true},
                                           IdCase{true, 2, false}, IdCase{true, 6, false}),
                         [](const ::testing::TestParamInfo<IdCase>& info) {
                           return std::string(info.param.vesta_ids ? "Vesta" : "Plain") + "Id" +
                                  std::to_string(info.param.id);
                         });

TEST_F(HIDPortTest, ReadFailures) {
  HIDPort port("1155:22422", false, std::cerr);
  std::uint8_t buf[64];

  // A length byte of 63 exceeds the 62-byte payload, so the read fails.
  state().input = {MakeReport(1, 63, Bytes(62, 0))};
  EXPECT_EQ(port.read_some(buf, 64), -1);

  // A length byte of exactly 62 is accepted.
  state().input = {MakeReport(1, 62, Bytes(62, 0))};
  EXPECT_EQ(port.read_some(buf, 64), 62);

  state().read_when_empty = -1;
  EXPECT_EQ(port.read_some(buf, 64), -1);
  // A failed device read makes read_all end with code 2.
  EXPECT_EQ(static_cast<int>(port.read_all(buf, 1, milliseconds(3000))), 2);
}

using Readiness = qmx::GenericPort::Readiness;
using std::chrono::steady_clock;

// What a wait for input does with what the bridge has: it sleeps in hidapi's
// read with a timeout, never longer than kWakeCheck at a time, skips reports
// of other ids, and holds the first data report or failure for read_some,
// which takes it as the report it would read.
TEST_F(HIDPortTest, WaitForInputHoldsWhatComesForTheNextRead) {
  // Each case gives the input, what the fake's read returns once input runs out, and what the
  // following read_some must return and deliver.
  const struct {
    const char* name;
    std::deque<Report> input;
    int read_when_empty;
    int read_result;
    std::vector<std::uint8_t> read;
  } kCases[] = {
      {"a data report", {MakeReport(1, {7, 8})}, 0, 2, {7, 8}},
      {"a report of another id first", {MakeReport(2, {1}), MakeReport(1, {9})}, 0, 1, {9}},
      {"only reports of other ids", {MakeReport(2, {1}), MakeReport(5, {1})}, 0, 0, {}},
      {"a failed read", {}, -1, -1, {}},
      {"a report that claims 63 bytes", {MakeReport(1, 63, Bytes(62, 0))}, 0, -1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fake_hid::Reset();
    HIDPort port("1155:22422", false, std::cerr);
    state().input = c.input;
    state().read_when_empty = c.read_when_empty;
    // Two wake checks plus 10 ms, so a wait with nothing to take must span several bounded reads.
    const milliseconds limit = HIDPort::kWakeCheck * 2 + milliseconds(10);
    const auto start = steady_clock::now();
    port.wait_ready(Readiness::kInput, limit);
    const bool nothing_came = c.read_result == 0;
    if (nothing_came) {
      // Only the case in which nothing comes waits out the full limit.
      EXPECT_GE(steady_clock::now() - start, limit);
    }
    EXPECT_TRUE(state().input.empty()) << "every report up to the first data report is taken";
    // The wait reads only with a timeout, and each timeout is positive and at most kWakeCheck.
    for (int timeout : state().read_timeouts) {
      EXPECT_GT(timeout, 0);
      EXPECT_LE(timeout, HIDPort::kWakeCheck.count());
    }
    // The wait's reads are recorded as timeouts, so read_calls is still zero here.
    EXPECT_EQ(state().read_calls, 0);

    std::vector<std::uint8_t> buf(64);
    EXPECT_EQ(port.read_some(buf.data(), 64), c.read_result);
    if (c.read_result > 0) {
      buf.resize(c.read.size());
      EXPECT_EQ(buf, c.read);
    }
    // A held report or failure is served without another device read; only the empty case reads
    // once.
    EXPECT_EQ(state().read_calls, nothing_came ? 1 : 0) << "a held report is the read's one";
  }
}

TEST_F(HIDPortTest, WaitForInputReturnsAtOnceWhileBytesAreQueued) {
  HIDPort port("1155:22422", false, std::cerr);
  state().input = {MakeReport(1, {1, 2, 3})};
  std::uint8_t byte = 0;
  // Reading one of three bytes leaves two in the queue.
  ASSERT_EQ(port.read_some(&byte, 1), 1);
  // Queued bytes count as ready input, so even a 60 s wait returns without any timed read.
  port.wait_ready(Readiness::kInput, milliseconds(60000));
  EXPECT_TRUE(state().read_timeouts.empty());
}

// A wake from another thread ends a wait for input on a silent bridge within
// kWakeCheck; one made while nobody waits ends the next wait, and only that one.
TEST_F(HIDPortTest, WakeEndsAWaitForInput) {
  // With a limit this long, a return well under 5 s can only come from the wake.
  constexpr milliseconds kLong{60000};
  HIDPort port("1155:22422", false, std::cerr);
  auto start = steady_clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(100));
    port.wake_input_wait();
  });
  port.wait_ready(Readiness::kInput, kLong);
  waker.join();
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));

  // A wake made while no wait is running is kept and ends the next wait.
  port.wake_input_wait();
  start = steady_clock::now();
  port.wait_ready(Readiness::kInput, kLong);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));

  start = steady_clock::now();
  port.wait_ready(Readiness::kInput, milliseconds(100));
  // This third wait lasts its full 100 ms, showing the stored wake was used up by one wait.
  EXPECT_GE(steady_clock::now() - start, milliseconds(100)) << "the wake was not used up";
}

// A report that comes while a read waits for it is taken at once; a silent
// bridge costs the wait a read every kWakeCheck or so, not one a millisecond.
// A wait that a signal cuts short (one the program gives no meaning) goes
// on: it is no failure of the device.
TEST_F(HIDPortTest, ReadAllSleepsUntilAReportComes) {
  // Runs once with no interrupted waits and once with two interrupted waits scripted in the fake.
  for (const int interrupted_waits : {0, 2}) {
    SCOPED_TRACE(interrupted_waits);
    fake_hid::Reset();
    HIDPort port("1155:22422", false, std::cerr);
    // The fake cuts short this many waits before behaving normally.
    state().interrupted_waits = interrupted_waits;
    std::thread bridge([] {
      std::this_thread::sleep_for(milliseconds(300));
      fake_hid::Deliver(MakeReport(1, {0x42}));
    });
    std::uint8_t byte = 0;
    const auto result = port.read_all(&byte, 1, milliseconds(60000));
    bridge.join();
    EXPECT_FALSE(result.failed()) << result.msg();
    EXPECT_EQ(byte, 0x42);
    const auto locked = fake_hid::Locked();
    // About 300 ms of silence must cost at most 30 reads and timed reads together; this bounds the
    // polling rate.
    EXPECT_LE(locked.state.read_calls + static_cast<int>(locked.state.read_timeouts.size()), 30);
  }
}

// Writes keep their pause between reports, and a wait for room (the writing
// thread's) never reads the device, which belongs to the reading thread.
TEST_F(HIDPortTest, WritesPauseBetweenReportsWithoutReading) {
  HIDPort port("1155:22422", false, std::cerr);
  // This input must still be there after the writes, because writing never reads.
  state().input = {MakeReport(1, {1})};
  const std::vector<std::uint8_t> data = Bytes(200, 0);
  ASSERT_FALSE(port.write_all(data.data(), 200, milliseconds(3000)).failed());
  // 200 bytes go out as 62 + 62 + 62 + 14, so four reports.
  ASSERT_EQ(state().writes.size(), 4u);
  for (std::size_t i = 1; i < state().writes.size(); ++i) {
    // Each report follows the previous one by at least 1 ms.
    EXPECT_GE(state().writes[i].at - state().writes[i - 1].at, milliseconds(1)) << "report " << i;
  }
  EXPECT_EQ(state().read_calls, 0);
  EXPECT_TRUE(state().read_timeouts.empty());
  EXPECT_EQ(state().input.size(), 1u);
}

// Reset sends command report 4 with 0x00, then with 0x01 200 ms later, and returns only 200 ms
// after that, so at least 400 ms in all.
TEST_F(HIDPortTest, ResetSendsTwoCommands200MsApart) {
  HIDPort port("1155:22422", false, std::cerr);
  const auto start = std::chrono::steady_clock::now();
  port.reset();
  const auto end = std::chrono::steady_clock::now();

  ASSERT_EQ(state().writes.size(), 2u);
  EXPECT_EQ(state().writes[0].bytes[0], 4);
  EXPECT_EQ(PayloadOf(state().writes[0].bytes), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(state().writes[1].bytes[0], 4);
  EXPECT_EQ(PayloadOf(state().writes[1].bytes), std::vector<std::uint8_t>{0x01});
  EXPECT_GE(state().writes[1].at - state().writes[0].at, milliseconds(200));
  EXPECT_GE(end - state().writes[1].at, milliseconds(200));
  EXPECT_GE(end - start, milliseconds(400));
}

// With vesta ids, refused reset commands are neither retried nor reported: exactly two writes, the
// second carrying command id 8.
TEST_F(HIDPortTest, ResetIgnoresRefusals) {
  HIDPort port("1155:22422", true, std::cerr);
  state().write_results = {-1, -1};
  port.reset();
  ASSERT_EQ(state().writes.size(), 2u);
  EXPECT_EQ(state().writes[1].bytes[0], 8);
}

TEST_F(HIDPortTest, LastErrorText) {
  HIDPort port("1155:22422", false, std::cerr);
  // No error text, like "Success", gives an empty string; any other text is prefixed with "Error:
  // ".
  EXPECT_EQ(port.getLastErrorString(), "");
  state().error = L"Success";
  EXPECT_EQ(port.getLastErrorString(), "");
  state().error = L"Broken pipe";
  EXPECT_EQ(port.getLastErrorString(), "Error: Broken pipe");
  // Each wide character is cut to its low byte.
  state().error = L"caf\u00e9 \u20ac";
  // For example U+20AC keeps only its low byte, 0xAC.
  EXPECT_EQ(port.getLastErrorString(), "Error: caf\xe9 \xac");
}

TEST_F(HIDPortTest, DeviceListErrors) {
  // With hidapi init failing, the list request returns code 6.
  state().init_result = -1;
  const auto not_initialised = HIDPort::getDeviceList();
  ASSERT_EQ(not_initialised.index(), 1u);
  EXPECT_EQ(static_cast<int>(std::get<1>(not_initialised)), 6);

  fake_hid::Reset();
  // After Reset the fake lists no devices, and an empty enumeration is reported as failure code 8
  // with this message.
  const auto nothing_listed = HIDPort::getDeviceList();
  ASSERT_EQ(nothing_listed.index(), 1u);
  EXPECT_EQ(static_cast<int>(std::get<1>(nothing_listed)), 8);
  EXPECT_EQ(std::get<1>(nothing_listed).msg(), "Could not enumerate HID devices.");
  EXPECT_EQ(state().init_calls, state().exit_calls);
}

TEST_F(HIDPortTest, DeviceListCarriesEachDevice) {
  // Covers full UTF-8 conversion including a four-byte character, a device whose fields are all
  // absent, and wide values UTF-8 cannot carry (a lone surrogate, a value above the Unicode
  // range).
  state().devices = {
      {"/dev/hidraw3", 1155, 22422, L"0042", L"Fintra", L"Bridge \u00e9\U0001F600"},
      {std::nullopt, 0, 0, std::nullopt, std::nullopt, std::nullopt},
      {"/dev/hidraw0", 65535, 1, std::wstring{L'a', wchar_t(0xD800), L'b'},
       std::wstring{wchar_t(0x110000)}, L""},
  };
  const auto list = HIDPort::getDeviceList();
  ASSERT_EQ(list.index(), 0u);
  const std::vector<HIDDevice>& devices = std::get<0>(list);
  ASSERT_EQ(devices.size(), 3u);

  EXPECT_EQ(devices[0].path, "/dev/hidraw3");
  EXPECT_EQ(devices[0].vendor_id, 1155);
  EXPECT_EQ(devices[0].product_id, 22422);
  EXPECT_EQ(devices[0].serial_number, "0042");
  EXPECT_EQ(devices[0].manufacturer, "Fintra");
  EXPECT_EQ(devices[0].product, "Bridge \xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(devices[0].reserved, 0);

  // Absent fields come back as empty strings.
  EXPECT_EQ(devices[1].path, "");
  EXPECT_EQ(devices[1].vendor_id, 0);
  EXPECT_EQ(devices[1].product_id, 0);
  EXPECT_EQ(devices[1].serial_number, "");
  EXPECT_EQ(devices[1].manufacturer, "");

  // Characters that UTF-8 cannot carry show as U+FFFD.
  EXPECT_EQ(devices[2].serial_number,
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(devices[2].manufacturer, "\xef\xbf\xbd");
  EXPECT_EQ(devices[2].vendor_id, 65535);

  // The enumeration is freed exactly once, and hidapi exit is the last call.
  EXPECT_EQ(state().free_calls, 1);
  EXPECT_EQ(state().order.back(), "exit");
}

}  // namespace
