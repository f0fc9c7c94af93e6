/*
 * Tests GenericPortProtocol over a ScriptedPort: byte handshakes that skip stray bytes, timeouts
 * bounded as a whole or by silence, transfers, and the texts the protocol prints. Each fixture
 * gives a fresh port, a console capture, a protocol with a 50 ms timeout, and a VerboseCapture
 * that collects its narration. ThrownCode turns a thrown Exception into its number, 0 when nothing
 * is thrown. The codes checked here are 2 for a failed read, 3 for a failed write and 4 for a
 * timeout.
 */
#include "link/GenericPortProtocol.h"

#include <gtest/gtest.h>

#include "support/ConsoleCapture.h"

#include <chrono>
#include <optional>

#include "VerboseCapture.h"
#include "support/ScriptedPort.h"

namespace {

using mrl_test::ScriptedPort;
using mrl_test::VerboseCapture;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// The port code carried by the exception that steps throws; 0 when none.
template <typename Steps>
int ThrownCode(Steps steps) {
  // Exceptions of any other type pass through and fail the test.
  try {
    steps();
  } catch (const GenericPortProtocol::Exception& e) {
    return static_cast<int>(e.error());
  }
  return 0;
}

class GenericPortProtocolTest : public ::testing::Test {
 protected:
  ScriptedPort port;
  mrl_test::ConsoleCapture console;
  // Members are initialized in declaration order, so port and console exist before protocol takes
  // them.
  GenericPortProtocol protocol{port, milliseconds(50), console.console()};
  VerboseCapture vout;
};

TEST_F(GenericPortProtocolTest, ExchangeDropsUnexpectedBytesAndNarratesOnce) {
  port.feed({0x00, 0x7F, 0x81, 0x55});
  // This waits for 0x81 and sends 0x42 once it arrives. The bytes 0x00 and 0x7F are skipped, and
  // 0x55 stays unread.
  protocol.byte_exchange_sequence(0x81, 0x42, "wait", "got it");
  // Each text is printed once, however many stray bytes come before the expected one.
  EXPECT_EQ(vout.str(), "wait\ngot it\n");
  EXPECT_EQ(port.written, Bytes{0x42});
  EXPECT_EQ(port.pending(), 1u);  // nothing read beyond the expected byte
}

TEST_F(GenericPortProtocolTest, AnyByteExchangeReturnsTheFirstByte) {
  port.feed({0x7F, 0x81});
  // This form expects no particular byte: the first byte read, 0x7F, is returned, 0x5A is sent,
  // and 0x81 stays unread.
  EXPECT_EQ(protocol.byte_exchange_sequence(0x5A, "wait", "got it"), 0x7F);
  EXPECT_EQ(vout.str(), "wait\ngot it\n");
  EXPECT_EQ(port.written, Bytes{0x5A});
}

TEST_F(GenericPortProtocolTest, SilenceForTheWholeTimeoutThrowsTimeout) {
  // Nothing is fed, so the 50 ms pass and code 4 is thrown; only the wait text is printed, and the
  // response byte is never sent.
  EXPECT_EQ(ThrownCode([&] { protocol.byte_exchange_sequence(0x81, 0x81, "w", "r"); }), 4);
  EXPECT_EQ(vout.str(), "w\n");
  EXPECT_TRUE(port.written.empty());
}

// A board that sends another byte every 40 ms for five timeouts, then the
// expected one: a wait bounded as a whole (the default) ends at its deadline
// all the same; one bounded by silence goes on and takes the expected byte.
TEST_F(GenericPortProtocolTest, StrayBytesHoldOnlyAWaitBoundedBySilence) {
  using Bound = GenericPortProtocol::WaitBound;
  const milliseconds timeout(400);
  const struct {
    const char* name;
    std::optional<Bound> bound;  // none: the form with the default timeout
    int code;
  } kCases[] = {
      {"default timeout", std::nullopt, 4},
      {"as a whole", Bound::kWhole, 4},
      {"by silence", Bound::kSilence, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedPort chatty;
    const auto start = steady_clock::now();
    auto last_stray = start;
    // This runs before each read. Until five timeouts (2000 ms) have passed it feeds 0x11 every 40
    // ms, then it feeds 0x81.
    chatty.before_read = [&] {
      const auto now = steady_clock::now();
      if (now - start >= 5 * timeout) {
        // The pending check keeps 0x81 from piling up while the protocol has not yet read it.
        if (chatty.pending() == 0) chatty.feed({0x81});
      } else if (now - last_stray >= milliseconds(40)) {
        chatty.feed({0x11});
        last_stray = now;
      }
    };
    GenericPortProtocol over_chatty(chatty, timeout, console.console());
    const int code = ThrownCode([&] {
      if (c.bound) {
        over_chatty.byte_exchange_sequence(0x81, 0x18, "w", "r", timeout, *c.bound);
      } else {
        over_chatty.byte_exchange_sequence(0x81, 0x18, "w", "r");
      }
    });
    EXPECT_EQ(code, c.code);
    // Each case lasts at least one timeout. The silent gaps are 40 ms, never 400, so the
    // silence-bound wait runs until 0x81 arrives after 2000 ms.
    EXPECT_GE(steady_clock::now() - start, timeout);
    // The response 0x18 is sent only when the expected byte was taken.
    EXPECT_EQ(chatty.written, code == 0 ? Bytes{0x18} : Bytes{});
  }
}

TEST_F(GenericPortProtocolTest, TimeoutZeroWaitsWithoutDeadline) {
  mrl_test::ConsoleCapture console;
  // A timeout of 0 means no deadline: 0x81 comes only after 300 ms, far beyond the fixture's 50
  // ms, yet it is still taken.
  GenericPortProtocol patient(port, milliseconds(0), console.console());
  const auto start = steady_clock::now();
  port.before_read = [&] {
    if (steady_clock::now() - start >= milliseconds(300) && port.pending() == 0) port.feed({0x81});
  };
  patient.byte_exchange_sequence(0x81, 0x18, "w", "r");
  EXPECT_EQ(port.written, Bytes{0x18});
}

TEST_F(GenericPortProtocolTest, WholeBufferReadHasOneDeadline) {
  // One byte per call, 128 calls of at least 1 ms each: longer than 50 ms.
  port.read_script.assign(128, 1);
  port.feed(Bytes(128, 0xAA));
  Bytes buf(128);
  // The 50 ms deadline spans the whole 128-byte read rather than each call, so it throws 4 even
  // though every call makes progress.
  EXPECT_EQ(ThrownCode([&] { protocol.read_all_with_throw(buf.data(), 128); }), 4);
}

TEST_F(GenericPortProtocolTest, FailingPortThrowsItsCode) {
  // A read scripted to answer -1 throws 2; writes scripted to answer -1 throw 3, in both the
  // single-byte and the whole-buffer form.
  port.read_script = {-1};
  EXPECT_EQ(ThrownCode([&] { protocol.read_with_throw(); }), 2);
  port.write_script = {-1};
  EXPECT_EQ(ThrownCode([&] { protocol.write_with_throw(0x01); }), 3);
  port.write_script = {-1};
  const Bytes data{1, 2, 3};
  EXPECT_EQ(ThrownCode([&] { protocol.write_all_with_throw(data.data(), 3); }), 3);
}

TEST_F(GenericPortProtocolTest, TransfersMoveTheirBytes) {
  port.feed({0x10, 0x20, 0x30});
  EXPECT_EQ(protocol.read_with_throw(), 0x10);
  Bytes buf(2);
  // The whole-buffer read continues after the byte that read_with_throw took.
  protocol.read_all_with_throw(buf.data(), 2);
  EXPECT_EQ(buf, (Bytes{0x20, 0x30}));
  protocol.write_with_throw(0x01);
  protocol.write_all_with_throw(buf.data(), 2);
  EXPECT_EQ(port.written, (Bytes{0x01, 0x20, 0x30}));
}

TEST_F(GenericPortProtocolTest, MaybePrintPortErrorPrintsOnlyAPortText) {
  // With no last_error, nothing is printed.
  protocol.MaybePrintPortError();
  EXPECT_EQ(vout.str(), "");
  port.last_error = "Error 5: Access is denied.\r\n";
  protocol.MaybePrintPortError();
  // The port's text is printed as is, \r\n included, between the header line and a final newline.
  EXPECT_EQ(vout.str(),
            "The port indicated the following error: \nError 5: Access is denied.\r\n\n");
}

TEST_F(GenericPortProtocolTest, GuardedTurnsAPortFailureIntoItsResult) {
  port.last_error = "gone";
  // Nothing is fed, so the read times out. Guarded catches the exception and returns a failed
  // Result whose value is 4, and it prints the port's last error.
  const mrl::Result result = protocol.Guarded<mrl::Result>([&]() -> mrl::Result {
    protocol.read_with_throw();
    return qmx::Error::None{};
  });
  ASSERT_TRUE(result.failed());
  EXPECT_EQ(std::get<1>(result).index(), 1u);
  EXPECT_EQ(static_cast<int>(result), 4);
  EXPECT_EQ(vout.str(), "The port indicated the following error: \ngone\n");
}

TEST(GenericPortProtocolStatics, ReverseEndiannessAndWhat) {
  // The two bytes are swapped: 0x1234 becomes 0x3412.
  EXPECT_EQ(GenericPortProtocol::reverse_endianness(0x1234), 0x3412);
  EXPECT_STREQ(GenericPortProtocol::Exception(qmx::GenericPort::Error(4)).what(),
               "Operation timed out");
  EXPECT_STREQ(GenericPortProtocol::Exception(qmx::GenericPort::Error(2)).what(),
               "Failed to read from port");
}

TEST(GenericPortProtocolStatics, Texts) {
  EXPECT_EQ(GenericPortProtocol::kStartWaitStr, "Waiting for START...");
  EXPECT_EQ(GenericPortProtocol::kStartRecvStr, "Received START.");
  EXPECT_EQ(GenericPortProtocol::kStartResp, "Sending START.");
  EXPECT_EQ(GenericPortProtocol::kAckWaitStr, "Waiting for ACK...");
  EXPECT_EQ(GenericPortProtocol::kAckRecvStr, "Received ACK.");
  EXPECT_EQ(GenericPortProtocol::kAckResp, "Sending ACK.");
  EXPECT_EQ(GenericPortProtocol::kDlStart, "Starting file download to Quarn2.");
  EXPECT_EQ(GenericPortProtocol::kDlGo, "Download in progress.");
  EXPECT_EQ(GenericPortProtocol::kDlMaybeReset, "You may need to reset the board.");
}

}  // namespace
