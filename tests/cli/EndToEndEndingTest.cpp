// One ending per run: whichever end begins first owns it. A signal's end
// stops the run where it stands (no further entry, transfer or success), a
// signal during the actions' own end cuts its wait short and closes it, a
// signal as the run ends by itself leaves whole lines and a status that
// agrees with them, and every signal that ends a process takes that ending.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "EndToEnd.h"
#include "SupplyLines.h"

namespace mrl_test {
namespace {

using std::chrono::milliseconds;

// Far beyond the time a run takes to reach any point, also on a busy machine.
constexpr milliseconds kPrompt{10000};
const std::string kInterrupted = "SIGINT received, closing program\n";
const std::string kWaitingNote = "The HWID text file is in use by another run; waiting for it.\n";
const std::string kSucceeded = "Download succeeded!";

class EndToEndEnding : public EndToEnd {
 protected:
  std::string Supply() { return dir_.Write("hwids.txt", Lines(0)); }
  // Starts a run that programs the first HWID of the supply at supply alone,
  // on a fresh board with faults whose loader waits once the HWID's query
  // has passed; returns once the board waits and the run has taken its line.
  std::unique_ptr<ProgramRun> StartHeldAfterTheQuery(BoardFaults faults,
                                                     const std::string& supply) {
    BoardConfig config;
    config.faults = faults;
    config.faults.held_after = 1;
    StartBoard(config);
    auto run = std::make_unique<ProgramRun>(
        MrlBinary(), OnBoard({"--sethwid", supply, "--hwid_file", "--timeout", "0"}));
    EXPECT_TRUE(board().WaitUntil([](const BoardRecord& r) { return r.loader_held; }, kPrompt))
        << run->err();
    EXPECT_TRUE(Eventually([&] { return TempDir::Read(supply) == Lines(1); })) << run->err();
    return run;
  }
  // Takes the supply's lock as another program would, until the test ends.
  void LockSupply(const std::string& supply) {
    holder_.Adopt(::open(supply.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder_.fd(), LOCK_EX), 0) << std::strerror(errno);
  }

  Descriptor holder_;
};

// A TBF table of six entries below the HWID's, whose HWID comes from a supply
// that another program locks once the run has taken its line; the signal
// comes while the first entry goes out. The run stops there: no later entry reaches the board, no
// success is told, and after its wait for the supply the signal's end names
// the HWID that never left the host.
TEST_F(EndToEndEnding, SignalDuringATableStopsItsEntries) {
  BoardConfig config;
  config.faults.held_transfer = true;
  StartBoard(config);
  const std::string supply = Supply();
  std::vector<TBF::Entry> entries;
  for (std::uint16_t i = 0; i < 6; ++i) {
    entries.emplace_back(TBF::Entry::Address(16 * i), qmx::File::Img(Pattern(16, i)));
  }
  const std::string table = dir_.Write("table.tbf", TbfFile(TBF::Table(entries)));
  ProgramRun run(MrlBinary(),
                 OnBoard({"--tbf", table, "--sethwid", supply, "--hwid_file", "--timeout", "0"}));
  ASSERT_TRUE(board().WaitUntil([](const BoardRecord& r) { return r.loader_held; }, kPrompt))
      << run.err();
  ASSERT_TRUE(Eventually([&] { return TempDir::Read(supply) == Lines(1); })) << run.err();
  ASSERT_NO_FATAL_FAILURE(LockSupply(supply));

  run.Signal(SIGINT);
  ASSERT_TRUE(run.WaitForErr(kInterrupted, kPrompt)) << run.err();
  board().HoldLoader(false);  // the transfer under way may end; nothing after it starts
  const ProgramOutcome outcome = run.Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  EXPECT_EQ(AfterStandInWarning(outcome.err), kInterrupted + NotPutBackLine(kLines[0]));
  EXPECT_EQ(outcome.out.find(kSucceeded), std::string::npos) << outcome.out;
  EXPECT_EQ(Commands(board().record()), (std::vector<std::uint8_t>{kInformation, kDownload}));
  EXPECT_LE(board().record().writes.size(), 1u) << "the first entry's, at the most";
  EXPECT_EQ(TempDir::Read(supply), Lines(1));
}

// A failed run whose end must put its HWID back on a supply that another
// program holds says why it failed before it waits; CTRL-C during the wait
// is said at once, and once the wait has been cut short the HWID is named as
// one that never reached the board. The status is the signal's.
TEST_F(EndToEndEnding, SignalDuringTheEndsWaitForTheSupplyClosesIt) {
  BoardFaults faults;
  faults.nacked_command = kDownload;
  const std::string supply = Supply();
  const std::unique_ptr<ProgramRun> run = StartHeldAfterTheQuery(faults, supply);
  ASSERT_FALSE(HasFailure());
  ASSERT_NO_FATAL_FAILURE(LockSupply(supply));
  board().HoldLoader(false);  // the HWID's command is refused, and the run fails
  ASSERT_TRUE(run->WaitForOut(kWaitingNote, kPrompt)) << run->err();

  run->Signal(SIGINT);
  const ProgramOutcome outcome = run->Wait(kRunDeadline);

  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  EXPECT_EQ(AfterStandInWarning(outcome.err),
            "Loader image NACKed command.\nUnexpected input from loader slave\n" + kInterrupted +
                NotPutBackLine(kLines[0]));
  EXPECT_NE(Slice(board().eeprom(), kHwidAt, 8), HwidBytes(Hwid(kLines[0])));
  EXPECT_EQ(TempDir::Read(supply), Lines(1));
}

// The signals that end a process besides SIGINT, SIGTERM and SIGHUP, sent
// while the run holds a HWID it took but has not sent: each ends the run
// through its ending, which puts the HWID back on the supply and gives the
// port back.
TEST_F(EndToEndEnding, EverySignalPutsAHwidThatWasNotSentBack) {
  for (const EndingSignal& c : MoreEndingSignals()) {
    SCOPED_TRACE(c.said);
    const std::string supply = Supply();
    const std::unique_ptr<ProgramRun> run = StartHeldAfterTheQuery({}, supply);
    ASSERT_FALSE(HasFailure());

    run->Signal(c.signal);
    const ProgramOutcome outcome = run->Wait(kRunDeadline);

    ASSERT_FINISHED(outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 128 + c.signal);
    EXPECT_EQ(AfterStandInWarning(outcome.err), c.said);
    EXPECT_EQ(TempDir::Read(supply), Lines(0));
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"hwids.txt"});
    board().HoldLoader(false);
    ASSERT_TRUE(board().AwaitClosedLine());
    ExpectThePortFree();
  }
}

// Signals sent as runs end by themselves, at moments spread over a whole
// run: a run that the signal finds before its end has begun ends with the
// signal's line and status; one that it finds later ends as it would have,
// without that line. Never a line torn, never a line without its status. How
// many runs end either way depends on the machine, not the verdict.
TEST_F(EndToEndEnding, SignalAsARunEndsLeavesWholeLinesAndTheirStatus) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  const std::string version = "v2.0-205-g1737eae\n";
  const auto started = std::chrono::steady_clock::now();
  const ProgramOutcome unsignalled = RunMrl({"--version"});
  const auto whole_run = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(unsignalled.status, 0);
  constexpr int kRuns = 80;
  for (int i = 0; i < kRuns; ++i) {
    const int signal = signals[i % 4];
    SCOPED_TRACE("run " + std::to_string(i) + ", signal " + std::to_string(signal));
    ProgramRun run(MrlBinary(), {"--version"});
    std::this_thread::sleep_for(whole_run * i / kRuns);
    run.Signal(signal);
    const ProgramOutcome outcome = run.Wait(kRunDeadline);

    ASSERT_FINISHED(outcome);
    if (outcome.signal != 0) {
      // Before the program took signals at all, the default action ended it.
      EXPECT_EQ(outcome.signal, signal);
      EXPECT_EQ(outcome.err, "");
    } else if (outcome.status == 0) {
      EXPECT_EQ(outcome.out, version);
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.status, 128 + signal);
      EXPECT_TRUE(outcome.out.empty() || outcome.out == version) << outcome.out;
      const std::string name = signal == SIGINT    ? "SIGINT"
                               : signal == SIGTERM ? "SIGTERM"
                               : signal == SIGHUP  ? "SIGHUP"
                                                   : "SIGQUIT";
      EXPECT_EQ(outcome.err, name + " received, closing program\n");
    }
  }
}

}  // namespace
}  // namespace mrl_test
