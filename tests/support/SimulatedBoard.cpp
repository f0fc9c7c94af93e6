/*
 * Simulates a board on its own thread behind a pseudo-terminal. Run loops over programs: boot
 * monitor, loader, RF loader, passthrough and an idle user program, each a method that reads host
 * bytes via Receive and Pump, answers with Send and returns the next program to run. Resets arrive
 * as exceptions: TakeIn throws Reset when a flush follows the previous one by a reset gap, Pump
 * throws one after ResetByHand, and Run catches it, settles and restarts at the boot monitor;
 * Stop, thrown wherever stop_ is seen, ends the thread. Tests read record_, eeprom_ and flash_
 * through locked accessors, wait on changed_, and pause the board with HoldLoader and Release.
 */
#include "support/SimulatedBoard.h"

#include <algorithm>
#include <numeric>

#include "link/LoaderCrc.h"
#include "link/XipImageLoader.h"

namespace mrl_test {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The port's reset sequence flushes twice at once and a third time 200 ms
// later: a flush report that follows the previous one of the same opening by
// this much is the last flush of a reset. Flushes closer together (setting the
// line up, then a reset) or further apart (a lone flush long after a reset) are not.
constexpr milliseconds kResetGapMin{150};
constexpr milliseconds kResetGapMax{1000};
// The boot monitor starts once no flush has come for this long.
constexpr milliseconds kResetSettle{50};
// Each Pump waits at most this long for input, so stop_, hang-ups and hand resets are noticed
// within it, and each write attempt in Send is bounded by it too.
constexpr milliseconds kPoll{5};
// How often a boot monitor that repeats its START sends it.
constexpr milliseconds kStartRepeat{10};

constexpr std::uint8_t kBootStart = 0x81;
constexpr std::uint8_t kBootAck = 0x5A;
constexpr std::uint8_t kBootNack = 0x42;
// What a board that never finishes its EEPROM sends meanwhile.
constexpr std::uint8_t kChatter = 0x11;
// A slow download is answered byte by byte, and a NACK can fall only on the last byte of each
// chunk of this size.
constexpr unsigned kBootChunk = 512;
constexpr std::uint8_t kLoaderStart = 0x18;
constexpr std::uint8_t kLoaderAck = 0xA5;
constexpr std::uint8_t kLoaderNack = 0x24;
constexpr unsigned kLoaderChunk = 1024;
constexpr std::uint8_t kRfAnswer = 0x06;
constexpr std::uint8_t kPassthroughStart = 0x82;
constexpr std::uint8_t kPassthroughPrompt = 0x5B;
// Byte offset of the four 16-bit hardware id items, in the EEPROM and in the information block
// alike.
constexpr unsigned kHwidAt = 110;

}  // namespace

// at() throws std::out_of_range if either crystal frequency has no loader image in the map.
BoardConfig::BoardConfig()
    : loader_images{xip_loader_hexes.at(ImgProtocol::CrystalFrequency::k12_288MHz),
                    xip_loader_hexes.at(ImgProtocol::CrystalFrequency::k24_576MHz)},
      rf_loader(rf_loader_hex),
      passthrough(belto_ls_gx2_passthrough_hex) {}

SimulatedBoard::SimulatedBoard(BoardConfig config)
    : config_(std::move(config)), eeprom_(config_.faults.small_eeprom ? 32768 : 65536, 0) {
  for (unsigned i = 0; i < config_.hwid.size(); ++i) {
    // Item i goes high byte first to 110+2i and 111+2i; for example item 0 = 0x1234 gives
    // eeprom_[110] = 0x12 and eeprom_[111] = 0x34.
    eeprom_[kHwidAt + 2 * i] = static_cast<std::uint8_t>(config_.hwid[i] >> 8);
    eeprom_[kHwidAt + 2 * i + 1] = static_cast<std::uint8_t>(config_.hwid[i]);
  }
  record_.running = config_.initial_program;
  thread_ = std::thread([this] { Run(); });
  std::unique_lock<std::mutex> lock(mutex_);
  // listening_ is set by the first Pump, so once the constructor returns the board is already
  // reading the line.
  changed_.wait(lock, [this] { return listening_; });
}

SimulatedBoard::~SimulatedBoard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock and notified so a PauseWhile wakes; other loops see stop_ at their next
    // Pump or Send within kPoll.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SimulatedBoard::HoldLoader(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hold_loader_ = held;
  }
  changed_.notify_all();
}

// holding refers to a flag the test changes under mutex_; shown raises a record flag for as long
// as the board waits, so a test can see it has reached the hold. Stop is thrown rather than
// returned so the thread unwinds straight to Run.
void SimulatedBoard::PauseWhile(const bool& holding, bool BoardRecord::*shown) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!holding) return;
  record_.*shown = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !holding || stop_; });
  record_.*shown = false;
  if (stop_) throw Stop{};
}

BoardRecord SimulatedBoard::record() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

bool SimulatedBoard::WaitUntil(const std::function<bool(const BoardRecord&)>& done,
                               milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // done runs under mutex_, so it must not call record() or any other locking accessor.
  return changed_.wait_for(lock, timeout, [&] { return done(record_); });
}

std::vector<std::uint8_t> SimulatedBoard::eeprom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eeprom_;
}

std::vector<std::uint8_t> SimulatedBoard::flash(std::uint32_t offset, unsigned len) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Load(true, offset, len);
}

void SimulatedBoard::SendToHost(std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  to_host_.insert(to_host_.end(), bytes.begin(), bytes.end());
}

bool SimulatedBoard::HangUp(milliseconds timeout) {
  hang_up_ = true;
  // The board thread does the hang-up in its next Pump and records hung_up there; this waits for
  // that record.
  return WaitUntil([](const BoardRecord& r) { return r.hung_up; }, timeout);
}

void SimulatedBoard::Release() {
  Update([this](BoardRecord&) { hold_download_ = false; });
}

void SimulatedBoard::ResetByHand() {
  // Pump takes the request with exchange, so each call yields exactly one Reset, marked by hand so
  // passthrough_active survives it.
  reset_by_hand_ = true;
}

void SimulatedBoard::Run() {
  Program program = config_.initial_program;
  for (;;) {
    try {
      Update([&](BoardRecord& r) { r.running = program; });
      // Only Reset and Stop leave a user or halted program, since Idle never returns.
      program = Execute(program);
    } catch (const Reset& reset) {
      try {
        Settle();
      } catch (const Stop&) {
        return;
      }
      // A settled reset counts in resets and ends flash mode; only a line reset also ends the
      // passthrough.
      Update([&](BoardRecord& r) {
        ++r.resets;
        if (!reset.by_hand) r.passthrough_active = false;
        r.flash_mode = false;
      });
      program = Program::kBootMonitor;
    } catch (const Stop&) {
      return;
    }
  }
}

Program SimulatedBoard::Execute(Program program) {
  switch (program) {
    case Program::kBootMonitor:
      return BootMonitor();
    case Program::kLoader:
      return Loader();
    case Program::kRfLoader:
      return RfLoader();
    case Program::kPassthrough:
      return Passthrough();
    case Program::kUserProgram:
    case Program::kHalted:
      break;
  }
  return Idle();
}

// ---- Host link -------------------------------------------------------------

void SimulatedBoard::Pump(milliseconds timeout) {
  // Checked first so that every receive loop leaves within one kPoll of the board being destroyed.
  if (stop_) throw Stop{};
  if (!listening_) {
    std::lock_guard<std::mutex> lock(mutex_);
    listening_ = true;
    changed_.notify_all();
  }
  // Done once: line_closed_ keeps later Pumps from hanging up again.
  if (hang_up_ && !line_closed_) {
    pty_.HangUp();
    line_closed_ = true;
    Update([](BoardRecord& r) { r.hung_up = true; });
  }
  if (reset_by_hand_.exchange(false)) throw Reset{true};
  TakeIn(Look(timeout));
}

bool SimulatedBoard::AwaitClosedLine(milliseconds timeout) {
  // Only a look begun after this call counts, so a closed line seen earlier does not satisfy the
  // wait.
  const unsigned long begun = looks_begun_;
  return WaitUntil(
      [begun](const BoardRecord& r) { return r.hung_up || r.closed_line_look > begun; }, timeout);
}

PseudoTerminal::Input SimulatedBoard::Look(milliseconds timeout) {
  look_ = ++looks_begun_;
  const auto start = steady_clock::now();
  PseudoTerminal::Input input = pty_.Read(timeout);
  // seen_ spans from the start of the previous look to the end of this one, the widest window in
  // which what this look returns can have happened.
  seen_ = {previous_look_, steady_clock::now()};
  previous_look_ = start;
  return input;
}

void SimulatedBoard::TakeIn(const PseudoTerminal::Input& input) {
  if (input.closed) {
    // A closed line ends any flush sequence, so a flush after it cannot complete a reset.
    last_flush_.reset();
    Update([this](BoardRecord& r) { r.closed_line_look = look_; });
    return;
  }
  if (input.flushed) {
    // Measured from when the board saw them, the flushes may lie further
    // apart than they came, or closer: a reset gap is one that may lie within.
    const bool reset = last_flush_ && seen_.latest - last_flush_->earliest >= kResetGapMin &&
                       seen_.earliest - last_flush_->latest <= kResetGapMax;
    last_flush_ = seen_;
    if (reset) throw Reset{};
    flushed_ = true;
    return;
  }
  // Data between flushes breaks the sequence, so the flushes of a reset must come as consecutive
  // reports.
  if (!input.data.empty()) last_flush_.reset();
  pending_.insert(pending_.end(), input.data.begin(), input.data.end());
}

void SimulatedBoard::Settle() {
  auto last = steady_clock::now();
  // Each further flush restarts the 50 ms wait, and data read meanwhile is dropped; the loop ends
  // only after a quiet 50 ms.
  while (steady_clock::now() - last < kResetSettle) {
    if (stop_) throw Stop{};
    if (Look(kPoll).flushed) last = steady_clock::now();
  }
  // A flush after the reset has settled starts afresh: the host's flush right
  // after a download must not count as a second reset.
  last_flush_.reset();
  pending_.clear();
  pending_at_ = 0;
  flushed_ = false;
}

std::uint8_t SimulatedBoard::Receive() {
  // A flush sets flushed_ but does not stop this loop; only ReceiveUnlessFlushed and AwaitAnswer
  // act on it.
  while (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
    Pump(kPoll);
  }
  return pending_[pending_at_++];
}

std::optional<std::uint8_t> SimulatedBoard::ReceiveUnlessFlushed() {
  for (;;) {
    // A byte already taken in wins over a flush that came after it.
    if (pending_at_ != pending_.size()) return pending_[pending_at_++];
    if (flushed_) {
      flushed_ = false;
      return std::nullopt;
    }
    Pump(kPoll);
  }
}

Bytes SimulatedBoard::Receive(unsigned len) {
  Bytes bytes(len);
  for (std::uint8_t& b : bytes) b = Receive();
  return bytes;
}

std::uint16_t SimulatedBoard::ReceiveItem() {
  const std::uint8_t high = Receive();
  const std::uint8_t low = Receive();
  // Both bytes are echoed, swapped under wrong_echo; the value is big-endian, high byte first.
  Send(config_.faults.wrong_echo ? Bytes{low, high} : Bytes{high, low});
  return static_cast<std::uint16_t>(high << 8 | low);
}

void SimulatedBoard::Send(Bytes bytes) {
  if (config_.faults.silent) return;
  // A host that stopped reading must not keep the board from stopping.
  for (std::size_t sent = 0; sent < bytes.size();) {
    if (stop_) throw Stop{};
    // Write gives how much went out within kPoll, possibly none, so stop_ is rechecked each round.
    sent += pty_.Write(bytes.data() + sent, bytes.size() - sent, kPoll);
  }
}

void SimulatedBoard::SendPrompt(std::uint8_t prompt) {
  // A flush the host made before the prompt goes out cannot discard it, even
  // when its report is still unread: take in what has come so far first.
  TakeIn(Look(milliseconds(0)));
  // Cleared after the take-in, so only a flush arriving after this prompt makes AwaitAnswer send
  // it again.
  flushed_ = false;
  Bytes bytes = config_.faults.stray_bytes;
  bytes.push_back(prompt);
  Send(bytes);
}

std::uint8_t SimulatedBoard::AwaitAnswer(std::uint8_t prompt, std::optional<std::uint8_t> expected,
                                         std::optional<milliseconds> repeat) {
  SendPrompt(prompt);
  auto prompted = steady_clock::now();
  for (;;) {
    if (pending_at_ != pending_.size()) {
      const std::uint8_t answer = pending_[pending_at_++];
      // Bytes other than expected are dropped; with no expected byte, any byte is the answer.
      if (!expected || answer == *expected) return answer;
    } else if (flushed_ || (repeat && steady_clock::now() - prompted >= *repeat)) {
      SendPrompt(prompt);
      prompted = steady_clock::now();
    } else {
      Pump(kPoll);
    }
  }
}

// ---- Boot monitor ----------------------------------------------------------

Program SimulatedBoard::BootMonitor() {
  // The host must answer kBootStart with kBootStart; with repeats_start the prompt goes out again
  // every 10 ms until it does.
  AwaitAnswer(kBootStart, kBootStart,
              config_.repeats_start ? std::optional<milliseconds>(kStartRepeat) : std::nullopt);
  std::uint8_t header[4];
  for (std::uint8_t& b : header) {
    SendPrompt(kBootAck);
    b = Receive();
  }
  BootDownload download;
  download.slow = header[0] == 0x00;
  // A zero first byte selects the slow download; bytes 2 and 3 are a little-endian word count, for
  // example 0x00, 0x02 gives 512 words or 1024 bytes.
  const unsigned words = header[2] | header[3] << 8;
  const unsigned len = 2 * words;
  if (download.slow) SendPrompt(kBootAck);
  bool refused_once = false;
  while (download.image.size() < len) {
    // Compared with the image size, so the pause falls just before the byte with that index is
    // read.
    if (static_cast<int>(download.image.size()) == config_.faults.held_download_byte) {
      PauseWhile(hold_download_, &BoardRecord::held);
    }
    const std::uint8_t b = Receive();
    Update([b](BoardRecord& r) { r.boot_data.push_back(b); });
    if (download.slow) {
      const unsigned at = static_cast<unsigned>(download.image.size());
      const int chunk = static_cast<int>(at / kBootChunk);
      // Example: len 1300 makes the bytes at 511, 1023 and 1299 chunk ends. With refused_chunk 1
      // the board NACKs at 1023 and cuts the image back to 512, so bytes 512 to 1023 come again;
      // boot_data still keeps the refused bytes.
      const bool last_of_chunk = (at + 1) % kBootChunk == 0 || at + 1 == len;
      if (!refused_once && chunk == config_.faults.refused_chunk && last_of_chunk) {
        refused_once = true;
        ++download.refused_chunks;
        Send({kBootNack});
        download.image.resize(chunk * kBootChunk);  // the host sends the chunk again
        continue;
      }
      Send({kBootAck});
    }
    download.image.push_back(b);
  }

  SendPrompt(kBootAck);
  // Any bytes the host sends before its ACK are recorded in boot_data but not in the image.
  for (std::uint8_t b = Receive(); b != kBootAck; b = Receive()) {
    Update([b](BoardRecord& r) { r.boot_data.push_back(b); });
  }
  // Seed 0xD911 plus the word count plus each little-endian word, truncated to 16 bits as it is
  // sent: low byte, one host byte, then high byte.
  unsigned sum = words + 0xD911;
  for (unsigned i = 0; i < words; ++i)
    sum += download.image[2 * i] | download.image[2 * i + 1] << 8;
  if (config_.faults.wrong_checksum) ++sum;
  Send({static_cast<std::uint8_t>(sum)});
  Receive();
  Send({static_cast<std::uint8_t>(sum >> 8)});
  const std::optional<std::uint8_t> answer = ReceiveUnlessFlushed();
  download.answer = !answer               ? BootDownload::Answer::kLost
                    : *answer == kBootAck ? BootDownload::Answer::kAck
                                          : BootDownload::Answer::kNack;
  // An answer lost to the host's flush was the ACK of a checksum that matched.
  const bool accepted =
      download.answer == BootDownload::Answer::kAck ||
      (download.answer == BootDownload::Answer::kLost && !config_.faults.wrong_checksum);
  // Only an accepted image is recognised; a refused one leaves the board halted.
  const Program next = accepted ? Recognise(download.image) : Program::kHalted;
  Update([&](BoardRecord& r) {
    r.downloads.push_back(download);
    r.running = next;
  });
  // With endless_finalising the board chatters until the host closes the line and only then runs
  // the user program.
  if (next == Program::kUserProgram && config_.faults.endless_finalising) {
    ChatterUntilClosed();
  } else if (next == Program::kUserProgram) {
    SendPrompt(kBootStart);  // the EEPROM has been written
  }
  return next;
}

void SimulatedBoard::ChatterUntilClosed() {
  const unsigned long begun = look_;
  // Ends at the first closed look after the one current when chatter began.
  while (record().closed_line_look <= begun) {
    Send({kChatter});
    Pump(kPoll);
  }
}

Program SimulatedBoard::Recognise(const Bytes& image) const {
  // Only exact byte-for-byte matches select a built-in program; anything else is a user program.
  for (const Bytes& loader : config_.loader_images) {
    if (image == loader) return Program::kLoader;
  }
  if (image == config_.rf_loader) return Program::kRfLoader;
  if (image == config_.passthrough) return Program::kPassthrough;
  return Program::kUserProgram;
}

// A user program: sends what the test gave it and keeps what the host sends.
Program SimulatedBoard::Idle() {
  for (;;) {
    Bytes output;
    {
      // Swapped out under the lock so SendToHost can keep appending while this batch is sent.
      std::lock_guard<std::mutex> lock(mutex_);
      output.swap(to_host_);
    }
    Send(output);
    Pump(kPoll);
    if (pending_at_ == pending_.size()) continue;
    Update([&](BoardRecord& r) {
      r.received.insert(r.received.end(), pending_.begin() + pending_at_, pending_.end());
    });
    pending_.clear();
    pending_at_ = 0;
  }
}

// ---- Loader image ----------------------------------------------------------

Program SimulatedBoard::Loader() {
  bool held_after = false;
  for (;;) {
    // Holds once, when the command count reaches held_after; the test ends the hold with
    // HoldLoader(false).
    if (!held_after && config_.faults.held_after >= 0 &&
        record().commands.size() == static_cast<std::size_t>(config_.faults.held_after)) {
      held_after = true;
      HoldLoader(true);
    }
    PauseWhile(hold_loader_, &BoardRecord::loader_held);
    // Any byte answering the loader prompt is the command; a flush makes the prompt go out again.
    const std::uint8_t command = AwaitAnswer(kLoaderStart, std::nullopt);
    const bool nacked_now =
        config_.faults.nacked_after >= 0 &&
        record().commands.size() >= static_cast<std::size_t>(config_.faults.nacked_after);
    // Commands above 9 are unknown and NACKed like the faulted ones; a NACKed command is not
    // recorded.
    if (config_.faults.nack_commands || command == config_.faults.nacked_command || command > 9 ||
        nacked_now) {
      Send({kLoaderNack});
      continue;
    }
    if (config_.faults.unacknowledged_commands) {
      Send({0x00});
      continue;
    }
    // The record shows a command, and what it did at once, by the time the host sees its ACK.
    Update([&](BoardRecord& r) {
      r.commands.push_back({command, {}});
      // Command 5 erases the flash, 6 switches writes and reads to flash, and 9 counts a reset and
      // returns to the boot monitor after its ACK.
      if (command == 5) {
        flash_.clear();
        ++r.erases;
      }
      if (command == 6) r.flash_mode = true;
      if (command == 9) ++r.resets;
    });
    Send({kLoaderAck});
    const auto item = [&] {
      const std::uint16_t value = ReceiveItem();
      Update([&](BoardRecord& r) { r.commands.back().items.push_back(value); });
      return value;
    };
    // Read after the update, so command 6 takes effect at once.
    const bool flash_mode = record().flash_mode;
    switch (command) {
      case 0:
        Send(InformationBlock());
        break;
      case 8:
        Send(EepromHwid());
        break;
      case 1:
      case 7: {
        // Lengths are in words, so bytes are twice the item; command 7 builds a 32-bit offset from
        // two items, high then low.
        const unsigned len = 2u * item();
        std::uint32_t offset = item();
        if (command == 7) offset = offset << 16 | item();
        const unsigned to_boundary = (64 - offset % 64) % 64;
        // Example: offset 100 gives 100 % 64 = 36 and a first chunk of 28 bytes to the boundary,
        // then chunks of 1024; an aligned offset starts with a full 1024 or less.
        const unsigned first = std::min(len, to_boundary != 0 ? to_boundary : kLoaderChunk);
        if (std::optional<Bytes> data = ReceiveTransfer(len, first, kLoaderChunk)) {
          Store(flash_mode, offset, *data);
          SendCrc(*data);
        }
        break;
      }
      case 2: {
        const unsigned len = 2u * item();
        // Command 2 takes only a 16-bit offset.
        const std::uint16_t offset = item();
        Bytes data;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          data = Load(flash_mode, offset, len);
        }
        Send(data);
        SendCrc(data);
        break;
      }
      case 3:
        Send({static_cast<std::uint8_t>(config_.faults.small_eeprom ? 0x00 : kLoaderAck)});
        break;
      case 4: {
        const std::uint16_t offset = item();
        // Chunks are min(len, packet) first, then packet; packet 0 gives an empty first chunk and
        // then single bytes, since max() makes the chunk at least 1.
        const unsigned len = item();
        const unsigned packet = item();
        if (std::optional<Bytes> data =
                ReceiveTransfer(len, std::min(len, packet), std::max(packet, 1u))) {
          Update([&](BoardRecord& r) {
            r.is2023_offset = offset;
            r.is2023_image = *data;
          });
          Bytes expanded;
          // The CRC covers each byte preceded by 0x00, as if each byte were a 16-bit word.
          for (std::uint8_t b : *data) expanded.insert(expanded.end(), {0x00, b});
          SendCrc(expanded);
        }
        break;
      }
      case 9:
        return Program::kBootMonitor;
    }
  }
}

std::optional<Bytes> SimulatedBoard::ReceiveTransfer(unsigned len, unsigned first_chunk,
                                                     unsigned max_chunk) {
  Bytes data;
  unsigned chunk = first_chunk;
  for (int index = 0; data.size() < len; ++index) {
    // The fault takes one byte first, shortening the first chunk by one, and holds only once per
    // board, since transfer_held_ is never cleared here.
    if (config_.faults.held_transfer && !transfer_held_) {
      // The host has passed the point where its data starts to go out.
      data = Receive(1);
      --chunk;
      transfer_held_ = true;
      HoldLoader(true);
      PauseWhile(hold_loader_, &BoardRecord::loader_held);
    }
    const Bytes part = Receive(chunk);
    data.insert(data.end(), part.begin(), part.end());
    if (index == config_.faults.refused_transfer_chunk) {
      // The refused chunk gets ACK with a different second byte and the whole transfer is dropped:
      // nothing is stored and no CRC follows.
      Send({kLoaderAck, 0x5A});
      return std::nullopt;
    }
    Send({kLoaderAck, kLoaderAck});
    // Later chunks are max_chunk long, or whatever is left if less.
    chunk = std::min(max_chunk, len - static_cast<unsigned>(data.size()));
  }
  return data;
}

void SimulatedBoard::Store(bool flash, std::uint32_t offset, const Bytes& bytes) {
  Update([&](BoardRecord& r) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (flash) {
        // flash_ is sparse: only written addresses exist, and Load reads every other one as 0xFF.
        flash_[offset + static_cast<std::uint32_t>(i)] = bytes[i];
      } else {
        // EEPROM writes wrap: with the small EEPROM, offset 32767 and two bytes write addresses
        // 32767 and 0.
        eeprom_[(offset + i) % eeprom_.size()] = bytes[i];
      }
    }
    r.writes.push_back({flash, offset, bytes});
  });
}

Bytes SimulatedBoard::Load(bool flash, std::uint32_t offset, unsigned len) const {
  Bytes bytes(len);
  for (unsigned i = 0; i < len; ++i) {
    if (flash) {
      const auto it = flash_.find(offset + i);
      bytes[i] = it == flash_.end() ? 0xFF : it->second;
    } else {
      bytes[i] = eeprom_[(offset + i) % eeprom_.size()];
    }
  }
  return bytes;
}

void SimulatedBoard::SendCrc(const Bytes& bytes) {
  std::uint16_t crc = LoaderCrc(bytes.data(), static_cast<unsigned>(bytes.size()));
  if (config_.faults.wrong_crc) ++crc;
  // Sent high byte first; wrong_crc adds one to the CRC.
  Send({static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
}

Bytes SimulatedBoard::EepromHwid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Eight bytes from offset 110: the four hardware id items as stored.
  return Bytes(eeprom_.begin() + kHwidAt, eeprom_.begin() + kHwidAt + 8);
}

Bytes SimulatedBoard::InformationBlock() const {
  Bytes block(128, 0);
  if (config_.faults.missing_notice) {
    // The notice area is bytes 4 to 107; missing_notice fills it with 0xEE instead.
    std::fill(block.begin() + 4, block.begin() + 108, 0xEE);
  } else {
    std::copy(kBootMonitorNotice.begin(), kBootMonitorNotice.end(), block.begin() + 4);
  }
  const Bytes hwid = EepromHwid();
  std::copy(hwid.begin(), hwid.end(), block.begin() + kHwidAt);
  return block;
}

// ---- RF loader -------------------------------------------------------------

Program SimulatedBoard::RfLoader() {
  unsigned busy_left = config_.faults.rf_busy_polls;
  for (;;) {
    const std::uint8_t command = Receive();
    const std::uint8_t length = Receive();
    const Bytes data = Receive(length);
    const std::uint8_t check = Receive();
    // The check byte is the ones' complement of the low byte of command + length + data; for
    // example command 0x40 with length 0 needs check 0xBF. Every frame gets kRfAnswer, bad check
    // or not.
    const unsigned sum = std::accumulate(data.begin(), data.end(), unsigned{command} + length);
    const bool bad_check = static_cast<std::uint8_t>(~sum) != check;
    Send({kRfAnswer});
    unsigned polls = 0;
    Update([&](BoardRecord& r) {
      r.rf_bad_check_bytes += bad_check;
      if (command == 0x40) polls = ++r.rf_hwid_polls;
      if (command == 0x45) ++r.rf_status_polls;
      if (command == 0x20) r.rf_image.insert(r.rf_image.end(), data.begin(), data.end());
    });
    if (command == 0x40) {
      Bytes reply(8, 0);
      // The first rf_empty_polls id polls get zeros; later ones get the four target items, low
      // byte first.
      if (polls > config_.faults.rf_empty_polls) {
        for (unsigned i = 0; i < 4; ++i) {
          reply[2 * i] = static_cast<std::uint8_t>(config_.rf_target_hwid[i]);
          reply[2 * i + 1] = static_cast<std::uint8_t>(config_.rf_target_hwid[i] >> 8);
        }
      }
      Send(reply);
    } else if (command == 0x45) {
      const bool busy = busy_left > 0;
      // Example: rf_busy_polls 2 answers busy, busy, ready, busy, busy, ready, and so on.
      busy_left = busy ? busy_left - 1 : config_.faults.rf_busy_polls;
      Send({static_cast<std::uint8_t>(busy ? 1 : 0), 0, 0});
    }
  }
}

// ---- Belto LS passthrough --------------------------------------------------

Program SimulatedBoard::Passthrough() {
  AwaitAnswer(kPassthroughStart, kPassthroughStart);
  for (;;) {
    // Each command is a kind and an argument, each sent as the answer to a prompt; kind 2 ends the
    // exchange.
    const std::uint8_t kind = AwaitAnswer(kPassthroughPrompt, std::nullopt);
    const std::uint8_t argument = AwaitAnswer(kPassthroughPrompt, std::nullopt);
    Update([&](BoardRecord& r) { r.passthrough_commands.emplace_back(kind, argument); });
    if (kind == 2) break;
  }
  // From here on the host talks to the GX2 board behind, which waits in its boot monitor.
  Update([](BoardRecord& r) { r.passthrough_active = true; });
  return Program::kBootMonitor;
}

}  // namespace mrl_test
