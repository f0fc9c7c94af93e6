/*
 * Runs a download in three steps. SetupDownload does the handshake and header, SendFileChunk sends
 * the data in chunks of at most kMaxChunkLen, and FinishDownload checks the checksum and can wait
 * for the EEPROM write. All three throw GenericPortProtocol::Exception when the port fails, and
 * Guarded turns that into the result. Failed chunk attempts draw on one budget for the whole
 * download. Each chunk keeps its own progress, so a retry resumes where it stopped instead of
 * resending.
 */
#include "link/HexProtocol.h"

#include <algorithm>
#include <ostream>

#include "console/VerboseStream.h"
#include "link/Narration.h"

using GPP = GenericPortProtocol;
using mrl::narration::PrintChecksums;
using mrl::narration::PrintProgress;

namespace {

// How many failed chunk attempts one download may make; the last one ends it.
constexpr unsigned kFailureBudget = 255;

// The boot monitor's checksum: the word count plus 0xD911 plus every word.
std::uint16_t BootMonitorChecksum(const std::uint8_t* data, unsigned len) {
  // An odd last byte is left out of both the word count and the sum. E.g. for bytes 01 02 03 04: 2
  // + 0xD911 = 0xD913, and adding 0x0201 and 0x0403 gives 0xDF17.
  const unsigned words = len / 2;
  unsigned sum = words + 0xD911;
  for (unsigned i = 0; i < words; ++i) sum += data[2 * i] | data[2 * i + 1] << 8;
  // The cast keeps the sum modulo 65536.
  return static_cast<std::uint16_t>(sum);
}

}  // namespace

mrl::Result HexProtocol::DownloadFile(const std::uint8_t* data, unsigned len, bool wait_for_eeprom,
                                      std::ostream& out) {
  return protocol_.Guarded<mrl::Result>([&]() -> mrl::Result {
    std::ostream& vout = qmx::VerboseStream();
    protocol_.console().out << GPP::kDlStart << " " << GPP::kDlMaybeReset << "\n";
    SetupDownload(len);
    protocol_.console().out << GPP::kDlGo << "\n";
    PrintProgress(vout, 0);
    // The budget is shared across chunks: 255 failures in total end the download, however they
    // fall among the chunks.
    unsigned budget = kFailureBudget;
    unsigned sent = 0;
    while (sent != len) {
      const unsigned chunk = std::min(len - sent, kMaxChunkLen);
      ChunkProgress progress;
      while (!SendFileChunk(data + sent, chunk, progress)) {
        // Because the decrement comes first, the 255th failure is the one that returns.
        if (--budget == 0) return mrl::SpecificError::kUnexpectedLoaderInput;
      }
      sent += chunk;
      // Widening to 64 bits keeps sent * 100 from overflowing on large files; len is not 0 here,
      // because the loop ran.
      PrintProgress(vout, static_cast<unsigned>(sent * 100ULL / len));
    }
    vout << "Sending data: 100% done\n";
    mrl::Result result = FinishDownload(data, len, wait_for_eeprom);
    if (!result.failed()) out << "Download succeeded!\n";
    return result;
  });
}

void HexProtocol::SetupDownload(unsigned len) {
  // E.g. len 1000 gives 500 words, sent as 0xF4 and then 0x01. The mask keeps only the low 16 bits
  // of a larger count.
  const unsigned words = (len / 2) & 0xFFFF;
  const std::string ack = GPP::kAckRecvStr + " ";
  // Only this exchange uses reset_timeout_ and a per-byte bound, so the wait lasts for as long as
  // the board keeps sending other bytes.
  protocol_.byte_exchange_sequence(
      kStart, kStart, GPP::kStartWaitStr, GPP::kStartRecvStr + " " + GPP::kStartResp,
      std::chrono::milliseconds(reset_timeout_), GPP::WaitBound::kSilence);
  // The answer to the first ACK is 1 in fast mode and 0 in slow mode.
  protocol_.byte_exchange_sequence(kAck, speed_ == Speed::kFast ? 0x01 : 0x00, GPP::kAckWaitStr,
                                   ack + "Sending base address LSB.");
  protocol_.byte_exchange_sequence(kAck, 0xC0, GPP::kAckWaitStr, ack + "Sending base address MSB.");
  protocol_.byte_exchange_sequence(kAck, words & 0xFF, GPP::kAckWaitStr,
                                   ack + "Sending length LSB.");
  protocol_.byte_exchange_sequence(kAck, (words >> 8) & 0xFF, GPP::kAckWaitStr,
                                   ack + "Sending length MSB.");
  if (speed_ == Speed::kSlow) {
    qmx::VerboseStream() << GPP::kAckWaitStr << '\n';
    // In slow mode one more ACK comes before the first data byte, and SendFileChunk does not wait
    // for that one.
    protocol_.await_byte(kAck);
  }
}

bool HexProtocol::SendFileChunk(const std::uint8_t* data, unsigned len, ChunkProgress& progress) {
  try {
    if (speed_ == Speed::kFast) {
      // write_within_deadline reports how many bytes went out even when its deadline passes, so
      // the next attempt resumes at the first byte not sent.
      progress.delivered +=
          protocol_.write_within_deadline(data + progress.delivered, len - progress.delivered);
      if (progress.delivered == len) return true;
      protocol_.MaybePrintPortError();
      return false;
    }
    // Each byte goes out once; a wait for its ACK that timed out is taken up
    // again by the next attempt.
    for (;;) {
      if (progress.awaiting_ack) {
        qmx::VerboseStream() << GPP::kAckWaitStr << '\n';
        if (protocol_.read_with_throw() != kAck) {
          // Clearing progress makes the next attempt start the chunk again from its first byte.
          progress = {};
          return false;
        }
        progress.awaiting_ack = false;
      }
      if (progress.delivered == len) return true;
      // If this write times out, delivered stays unchanged, so the byte is offered again on the
      // next attempt.
      protocol_.write_with_throw(data[progress.delivered]);
      ++progress.delivered;
      progress.awaiting_ack = true;
    }
  } catch (const GPP::Exception& e) {
    protocol_.MaybePrintPortError();
    // Error 4 is the timeout. Progress keeps where it got, with awaiting_ack still set if the ACK
    // wait was what ran out.
    if (static_cast<int>(e.error()) == 4) return false;
    throw;
  }
}

mrl::Result HexProtocol::FinishDownload(const std::uint8_t* data, unsigned len,
                                        bool wait_for_eeprom) {
  std::ostream& vout = qmx::VerboseStream();
  // The board's ACK after the data is echoed back. Its next byte, whatever the value, is taken as
  // the checksum LSB and acknowledged.
  protocol_.byte_exchange_sequence(kAck, kAck, GPP::kAckWaitStr,
                                   GPP::kAckRecvStr + " " + GPP::kAckResp);
  const std::uint8_t lsb = protocol_.byte_exchange_sequence(
      kAck, "Expecting checksum LSB.", "Received checksum LSB. " + GPP::kAckResp);
  vout << "Expecting checksum MSB.\n";
  // The MSB gets no reply of its own; the ACK or NACK below answers the checksum as a whole.
  const std::uint8_t msb = protocol_.read_with_throw();
  vout << "Received checksum MSB.\n";
  // E.g. LSB 0x17 and MSB 0xDF give 0xDF17, which matches the local sum for bytes 01 02 03 04.
  const unsigned remote = msb << 8 | lsb;
  const unsigned local = BootMonitorChecksum(data, len);
  PrintChecksums(vout, remote, local);
  if (remote != local) {
    vout << "Invalid checksum received. Sending NACK.\n";
    protocol_.write_with_throw(kNack);
    return mrl::SpecificError::kInvalidChecksum;
  }
  vout << "Valid checksum received. " << GPP::kAckResp << "\n";
  protocol_.write_with_throw(kAck);
  if (wait_for_eeprom) {
    vout << "Waiting on Quarn2 to finalize EEPROM...\n";
    // Any bytes that come before kStart are dropped, all within one 10-second deadline.
    protocol_.await_byte(kStart, kEepromWriteTimeout, GPP::WaitBound::kWhole);
  }
  return qmx::Error::None{};
}

mrl::Result HexProtocol::ConfirmBeltoLsGx2(
    const std::vector<BeltoLsInitPassthroughCommand>& commands) {
  return protocol_.Guarded<mrl::Result>([&]() -> mrl::Result {
    const std::string ack = GPP::kAckRecvStr + " ";
    // The passthrough image's start byte is echoed back; the narration reuses the ACK wait text.
    protocol_.byte_exchange_sequence(kPassthroughStart, kPassthroughStart, GPP::kAckWaitStr,
                                     ack + "Waiting for Belto LS Passthrough to start.");
    // Each command takes two prompts, one for its kind and one for its argument. An empty list
    // ends right after the start exchange.
    for (const BeltoLsInitPassthroughCommand& command : commands) {
      protocol_.byte_exchange_sequence(kPassthroughPrompt, static_cast<std::uint8_t>(command.kind),
                                       GPP::kAckWaitStr,
                                       ack + "Sending Belto LS Init Command Kind.");
      protocol_.byte_exchange_sequence(kPassthroughPrompt, command.argument, GPP::kAckWaitStr,
                                       ack + "Sending Belto LS Init Command Arg.");
    }
    return qmx::Error::None{};
  });
}
