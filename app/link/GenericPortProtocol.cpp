/*
 * Turns the port's result-returning transfers into ones that throw GenericPortProtocol::Exception,
 * then builds byte waits and prompt-and-answer exchanges on top of them. Every transfer goes
 * through ThrowOnFailure except write_within_deadline, which treats a timeout as a short count
 * instead of an error. await_byte either sets one deadline for the whole wait or gives each byte a
 * fresh timeout. The exchanges write narration to the verbose stream around an await or a read,
 * and then write one reply. Guarded in the header catches what these methods throw.
 */
#include "link/GenericPortProtocol.h"

#include "console/VerboseStream.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string GenericPortProtocol::kStartWaitStr{"Waiting for START..."};
const std::string GenericPortProtocol::kStartRecvStr{"Received START."};
const std::string GenericPortProtocol::kStartResp{"Sending START."};
const std::string GenericPortProtocol::kAckWaitStr{"Waiting for ACK..."};
const std::string GenericPortProtocol::kAckRecvStr{"Received ACK."};
const std::string GenericPortProtocol::kAckResp{"Sending ACK."};
const std::string GenericPortProtocol::kDlStart{"Starting file download to Quarn2."};
const std::string GenericPortProtocol::kDlGo{"Download in progress."};
const std::string GenericPortProtocol::kDlMaybeReset{"You may need to reset the board."};

namespace {

// Alternative 1 of the result holds the port's error; a result that did not fail passes through
// untouched.
void ThrowOnFailure(const qmx::GenericPort::TransferResult& result) {
  if (result.failed()) throw GenericPortProtocol::Exception(std::get<1>(result));
}

}  // namespace

std::uint8_t GenericPortProtocol::read_with_throw() {
  return read_with_throw(default_timeout_);
}

std::uint8_t GenericPortProtocol::read_with_throw(milliseconds timeout) {
  std::uint8_t byte = 0;
  ThrowOnFailure(port_.read_all(&byte, 1, timeout));
  return byte;
}

void GenericPortProtocol::write_with_throw(std::uint8_t byte) {
  write_with_throw(byte, default_timeout_);
}

void GenericPortProtocol::write_with_throw(std::uint8_t byte, milliseconds timeout) {
  ThrowOnFailure(port_.write_all(&byte, 1, timeout));
}

void GenericPortProtocol::read_all_with_throw(std::uint8_t* buf, unsigned len) {
  ThrowOnFailure(port_.read_all(buf, len, default_timeout_));
}

void GenericPortProtocol::write_all_with_throw(const std::uint8_t* data, unsigned len) {
  ThrowOnFailure(port_.write_all(data, len, default_timeout_));
}

// write_all fills handed with the bytes the link took before it stopped, so after a timeout the
// caller knows where to resume; any other error still throws.
unsigned GenericPortProtocol::write_within_deadline(const std::uint8_t* data, unsigned len) {
  unsigned handed = 0;
  const qmx::GenericPort::TransferResult result =
      port_.write_all(data, len, default_timeout_, handed);
  if (result.failed()) {
    const qmx::GenericPort::Error& error = std::get<1>(result);
    if (static_cast<int>(error) != static_cast<int>(qmx::GenericPort::Error::kTimedOut)) {
      throw Exception(error);
    }
  }
  return handed;
}

void GenericPortProtocol::await_byte(std::uint8_t expected, milliseconds timeout, WaitBound bound) {
  // A per-byte bound, or no bound at all, needs no deadline. Each read gets the full timeout, and
  // a 0 passed on to the read waits without end, so a board that keeps sending other bytes keeps
  // this loop going.
  if (bound == WaitBound::kSilence || timeout.count() == 0) {
    while (read_with_throw(timeout) != expected) {
    }
    return;
  }
  const steady_clock::time_point deadline = steady_clock::now() + timeout;
  for (;;) {
    // Rounding up keeps a fraction of a millisecond from counting as nothing; e.g. 0.3 ms left
    // gives 1 ms. The check below stops 0 from reaching the read, where it would wait without end.
    const milliseconds left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) throw Exception(qmx::GenericPort::Error::kTimedOut);
    // Bytes other than expected are dropped, and the loop goes on with the time that remains.
    if (read_with_throw(left) == expected) return;
  }
}

void GenericPortProtocol::await_byte(std::uint8_t expected) {
  await_byte(expected, default_timeout_, WaitBound::kWhole);
}

void GenericPortProtocol::byte_exchange_sequence(std::uint8_t expected, std::uint8_t reply,
                                                 const std::string& wait_text,
                                                 const std::string& received_text) {
  byte_exchange_sequence(expected, reply, wait_text, received_text, default_timeout_,
                         WaitBound::kWhole);
}

void GenericPortProtocol::byte_exchange_sequence(std::uint8_t expected, std::uint8_t reply,
                                                 const std::string& wait_text,
                                                 const std::string& received_text,
                                                 milliseconds timeout, WaitBound bound) {
  std::ostream& vout = qmx::VerboseStream();
  vout << wait_text << '\n';
  await_byte(expected, timeout, bound);
  vout << received_text << '\n';
  // The reply gets the same timeout again, counted from now, not whatever the wait left over.
  write_with_throw(reply, timeout);
}

std::uint8_t GenericPortProtocol::byte_exchange_sequence(std::uint8_t reply,
                                                         const std::string& wait_text,
                                                         const std::string& received_text) {
  return byte_exchange_sequence(reply, wait_text, received_text, default_timeout_);
}

std::uint8_t GenericPortProtocol::byte_exchange_sequence(std::uint8_t reply,
                                                         const std::string& wait_text,
                                                         const std::string& received_text,
                                                         milliseconds timeout) {
  std::ostream& vout = qmx::VerboseStream();
  vout << wait_text << '\n';
  // Any byte value ends the wait; the byte is returned after the reply has been sent.
  const std::uint8_t byte = read_with_throw(timeout);
  vout << received_text << '\n';
  write_with_throw(reply, timeout);
  return byte;
}

void GenericPortProtocol::MaybePrintPortError() const {
  const std::string text = port_.getLastErrorString();
  // An empty text means the port has nothing to report, so nothing is printed.
  if (text.empty()) return;
  qmx::VerboseStream() << "The port indicated the following error: \n" << text << "\n";
}

std::uint16_t GenericPortProtocol::reverse_endianness(std::uint16_t value) {
  // Swaps the two bytes, e.g. 0x1234 becomes 0x3412. The left shift works in int, and the cast
  // drops the bits pushed past 16.
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}
