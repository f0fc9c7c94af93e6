// A signal that comes while the run writes a file, or a line, that takes
// long: a slow disk under a HWID's take or give-back, a slow standard error
// under a line written in pieces, board output that keeps coming, and an
// extract's file being put in place. The HWID is never lost without a word,
// the run's own failure is said, the signal's line stands on a line of its
// own with nothing of the run after it, and a file is either left as it was
// or its replacement is said.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "EndToEnd.h"
#include "SlowedCalls.h"
#include "SupplyLines.h"
#include "file/TCF.h"

namespace mrl_test {
namespace {

using std::chrono::milliseconds;

// Far beyond the time a run takes to reach any point, also on a busy machine.
constexpr milliseconds kPrompt{10000};
const std::string kTerminated = "SIGTERM received, closing program\n";
const std::string kInterrupted = "SIGINT received, closing program\n";
const std::string kLoaderFailure =
    "Loader image NACKed command.\nUnexpected input from loader slave\n";

class EndToEndEndingSlow : public EndToEnd {
 protected:
  std::string Supply() { return dir_.Write("hwids.txt", Lines(0)); }
  bool BoardHolds(const std::string& hwid) {
    return Slice(board().eeprom(), kHwidAt, 8) == HwidBytes(Hwid(hwid));
  }
  // Fails the test unless the run ended on SIGTERM after before (on standard
  // error), in one of the ways HwidEndings allows, leaving no file of its own.
  void ExpectHwidKept(const ProgramOutcome& outcome, const std::string& supply,
                      const std::string& before) {
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    const std::string err = AfterStandInWarning(outcome.err);
    const std::string held = TempDir::Read(supply);
    const bool on_board = BoardHolds(kLines[0]);
    bool allowed = false;
    for (const HwidEnding& ending : HwidEndings()) {
      allowed |= err == before + kTerminated + ending.said && on_board == ending.on_board &&
                 held == ending.supply;
    }
    EXPECT_TRUE(allowed) << "standard error:\n"
                         << err << "the board holds the HWID: " << on_board << "\nthe supply:\n"
                         << held;
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"hwids.txt"});
  }

  SlowedCalls slowed_;
};

// Every sync of the run takes 2.5 s, as on a busy network share; SIGTERM
// comes while the take of the supply's first HWID is committed. The run may
// take longer than 4 s to end, while it keeps the HWID.
TEST_F(EndToEndEndingSlow, SignalDuringTheTakesSlowCommitKeepsTheHwid) {
  const std::string supply = Supply();
  ChildStreams streams;
  streams.environment = slowed_.Environment({"MRL_SLOW_SYNC_MS=2500"});
  ProgramRun run(MrlBinary(), OnBoard({"--sethwid", supply, "--hwid_file"}), streams);
  ASSERT_TRUE(slowed_.AwaitBegun(1, kPrompt)) << run.err();

  run.Signal(SIGTERM);
  const ProgramOutcome outcome = run.Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  ExpectHwidKept(outcome, supply, "");
}

// The loader refuses the command that would send the HWID, so the failed run
// puts the HWID back on its supply, every sync taking 4.5 s; SIGTERM comes as
// that give-back's commit begins. The failure is said before the commit, and
// the HWID is back or named.
TEST_F(EndToEndEndingSlow, SignalAsAFailedRunsSlowGiveBackBeginsSaysTheFailureAndKeepsTheHwid) {
  BoardConfig config;
  config.faults.nacked_command = kDownload;
  StartBoard(config);
  const std::string supply = Supply();
  ChildStreams streams;
  streams.environment = slowed_.Environment({"MRL_SLOW_SYNC_MS=4500"});
  ProgramRun run(MrlBinary(), OnBoard({"--sethwid", supply, "--hwid_file"}), streams);
  // The take's commit, then the give-back's.
  ASSERT_TRUE(slowed_.AwaitBegun(2, kRunDeadline)) << run.err();

  run.Signal(SIGTERM);
  const ProgramOutcome outcome = run.Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  ExpectHwidKept(outcome, supply, kLoaderFailure);
  EXPECT_FALSE(BoardHolds(kLines[0]));
}

// The same failed run waits at its end for its supply, which another program
// holds; SIGTERM comes during that wait, the other program lets the supply go
// 2.5 s later, and every sync of the give-back takes 1.6 s. The HWID is back
// or named, however long that takes.
TEST_F(EndToEndEndingSlow, SignalDuringTheWaitForAHeldSupplyThenASlowGiveBackKeepsTheHwid) {
  BoardConfig config;
  config.faults.nacked_command = kDownload;
  config.faults.held_after = 1;
  StartBoard(config);
  const std::string supply = Supply();
  ChildStreams streams;
  streams.environment = slowed_.Environment({"MRL_SLOW_SYNC_MS=1600"});
  ProgramRun run(MrlBinary(), OnBoard({"--sethwid", supply, "--hwid_file", "--timeout", "0"}),
                 streams);
  ASSERT_TRUE(board().WaitUntil([](const BoardRecord& r) { return r.loader_held; }, kPrompt))
      << run.err();
  ASSERT_TRUE(Eventually([&] { return TempDir::Read(supply) == Lines(1); })) << run.err();
  Descriptor holder(::open(supply.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.fd(), LOCK_EX), 0) << std::strerror(errno);
  board().HoldLoader(false);  // the HWID's command is refused, and the run fails
  ASSERT_TRUE(
      run.WaitForOut("The HWID text file is in use by another run; waiting for it.\n", kPrompt))
      << run.err();

  run.Signal(SIGTERM);
  std::this_thread::sleep_for(milliseconds(2500));
  holder.Close();
  const ProgramOutcome outcome = run.Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  ExpectHwidKept(outcome, supply, kLoaderFailure);
  EXPECT_FALSE(BoardHolds(kLines[0]));
}

// A refusal whose line goes out in pieces, each write of standard error
// taking 30 ms; SIGINT comes once the first piece is out. The refusal's line
// is whole, and the signal's line starts a line of its own after it. What
// follows the refusal's line may be cut at a line's end.
TEST_F(EndToEndEndingSlow, SignalBetweenTheWritesOfALineLetsTheLineEndFirst) {
  BoardConfig config;
  config.initial_program = Program::kUserProgram;
  StartBoard(config);
  TCF::FirmwareMap entries;
  entries.emplace("app", TCF::FirmwareFile(qmx::File::Img(qmx::File::Bytes{1, 2})));
  std::ostringstream tcf;
  TCF::Table(std::move(entries)).ToStream(tcf);
  const std::string file = dir_.Write("one.tcf", tcf.str());
  const std::string refusal =
      "No firmware with label \"nosuch\" found within the input TCF file.\n"
      "Available entries are:\napp\n";
  ChildStreams streams;
  streams.environment = slowed_.Environment({"MRL_SLOW_STDERR_MS=30"});
  ProgramRun run(MrlBinary(), OnBoard({"--tcf", file, "--tcf_entry", "nosuch"}), streams);
  ASSERT_TRUE(run.WaitForErr("No firmware with label \"", kPrompt)) << run.err();

  run.Signal(SIGINT);
  const ProgramOutcome outcome = run.Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  const std::size_t signal_line = outcome.err.find(kInterrupted);
  if (signal_line == std::string::npos) {
    // The run's own end came first.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, refusal);
    return;
  }
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  const std::string before = outcome.err.substr(0, signal_line);
  EXPECT_EQ(outcome.err.substr(signal_line), kInterrupted) << outcome.err;
  EXPECT_EQ(refusal.compare(0, before.size(), before), 0) << outcome.err;
  EXPECT_EQ(before.compare(0, refusal.find('\n') + 1, refusal, 0, refusal.find('\n') + 1), 0)
      << "the refusal's line is not whole:\n"
      << outcome.err;
  EXPECT_TRUE(before.empty() || before.back() == '\n') << outcome.err;
}

// The terminal shows board output that has no line end and keeps coming;
// CTRL-C ends it. Standard output and error are one pipe, so their order
// shows: once the signal's line is out, nothing more of the board's output
// follows it.
TEST_F(EndToEndEndingSlow, NoBoardOutputAfterTheSignalsLineInTheTerminal) {
  BoardConfig config;
  config.initial_program = Program::kUserProgram;
  StartBoard(config);
  TestPipe console;
  ProgramRun run(
      MrlBinary(), OnBoard({"--term"}),
      {{}, ChildStream::Given(console.write.fd()), ChildStream::Given(console.write.fd())});
  console.write.Close();
  std::mutex mutex;
  std::string shown;  // under mutex
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t got; (got = ::read(console.read.fd(), buffer, sizeof buffer)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      const std::lock_guard<std::mutex> lock(mutex);
      shown.append(buffer, static_cast<std::size_t>(got));
    }
  });
  std::atomic<bool> sending{true};
  std::thread board_output([&] {
    while (sending) {
      board().SendToHost({'x'});
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  // The signal comes while the board's output is shown.
  const bool flowing = Eventually([&] {
    const std::lock_guard<std::mutex> lock(mutex);
    const std::size_t start = shown.find(kTermStart);
    return start != std::string::npos && shown.find("xx", start) != std::string::npos;
  });
  run.Signal(SIGINT);
  const ProgramOutcome outcome = run.Wait(kRunDeadline);
  sending = false;
  board_output.join();
  reader.join();

  ASSERT_TRUE(flowing);
  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 0);
  const std::string& out = shown;
  ASSERT_GE(out.size(), kTermStart.size() + kInterrupted.size()) << out;
  EXPECT_EQ(out.compare(0, kTermStart.size(), kTermStart), 0) << out;
  const std::size_t signal_line = out.find("SIGINT");
  ASSERT_NE(signal_line, std::string::npos) << out;
  EXPECT_EQ(out.substr(signal_line), kInterrupted) << "after the signal's line:\n"
                                                   << out.substr(signal_line);
  const std::string board_part = out.substr(kTermStart.size(), signal_line - kTermStart.size());
  EXPECT_NE(board_part.find('x'), std::string::npos) << "no board output shown before the signal";
  EXPECT_EQ(board_part.find_first_not_of("x\n"), std::string::npos) << board_part;
}

// What an extract of 4096 bytes leaves at its target when a signal comes
// while its file is put in place.
struct ExtractCase {
  int signal;
  std::string said;
  bool older;         // an older file is there
  std::string slows;  // the call that is slowed and under way at the signal
};

std::vector<ExtractCase> ExtractCases() {
  const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"},
                                                 {SIGTERM, "SIGTERM"},
                                                 {SIGHUP, "SIGHUP"},
                                                 {SIGQUIT, "SIGQUIT"},
                                                 {SIGUSR1, "SIGUSR1"}};
  std::vector<ExtractCase> cases;
  for (const auto& [signal, name] : signals) {
    for (const bool older : {true, false}) {
      for (const char* slows : {"MRL_SLOW_SYNC_MS", "MRL_SLOW_RENAME_MS"}) {
        cases.push_back({signal, std::string(name) + " received, closing program\n", older, slows});
      }
    }
  }
  return cases;
}

// A signal while the extract's file is synced, before it is put in place,
// leaves the target as it was (the older file, or none); one while it is
// renamed into place lets that finish and says so. Either way the run ends
// on the signal, without its success, and no other file is left beside the
// target.
TEST_F(EndToEndEndingSlow, SignalAsAnExtractsFileIsPutInPlaceLeavesItAsTheRunSays) {
  const std::string old_bytes(4096, 'o');
  for (const ExtractCase& c : ExtractCases()) {
    SCOPED_TRACE(c.said + (c.older ? "over an older file, " : "over none, ") + c.slows);
    StartBoard(WithHwid());
    TempDir folder;
    const std::string target = folder / "backup.bin";
    if (c.older) folder.Write("backup.bin", old_bytes);
    SlowedCalls slowed;
    ChildStreams streams;
    streams.environment = slowed.Environment({c.slows + "=1000"});
    ProgramRun run(MrlBinary(), OnBoard({"--extract", target, "--length", "4096"}), streams);
    ASSERT_TRUE(slowed.AwaitBegun(1, kPrompt)) << run.err();

    run.Signal(c.signal);
    const ProgramOutcome outcome = run.Wait(kRunDeadline);
    ASSERT_TRUE(board().AwaitClosedLine());

    ASSERT_FINISHED(outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 128 + c.signal);
    EXPECT_EQ(outcome.out, kLoaderOut + "Beginning image extraction...\n");
    const Bytes extract = Slice(board().eeprom(), 0, 4096);
    const std::string new_bytes(extract.begin(), extract.end());
    const std::string err = AfterStandInWarning(outcome.err);
    if (c.slows == "MRL_SLOW_SYNC_MS") {
      EXPECT_EQ(err, c.said);
      if (c.older) {
        EXPECT_EQ(TempDir::Read(target), old_bytes);
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"backup.bin"});
      } else {
        EXPECT_EQ(folder.Names(), std::vector<std::string>{});
      }
    } else {
      const std::string resolved = std::filesystem::canonical(folder.path()) / "backup.bin";
      EXPECT_EQ(err, c.said + "File " + resolved + " was replaced as the run ended.\n");
      EXPECT_EQ(TempDir::Read(target), new_bytes);
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"backup.bin"});
    }
  }
}

}  // namespace
}  // namespace mrl_test
