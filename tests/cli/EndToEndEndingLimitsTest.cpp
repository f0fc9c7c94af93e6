// The end on a signal where the run's caller set limits or dispositions: a
// run that fits in a limit on processes or on address space ends on SIGTERM
// as any signalled run does; a signal that the caller set to be ignored
// (nohup, a script's background job) stays ignored; and a signal during a
// slow opening of the port leaves the port to the next run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "EndToEnd.h"
#include "SlowedCalls.h"
#include "SupplyLines.h"
#include "support/AnswerAsNobody.h"
#include "support/Sanitizers.h"

namespace mrl_test {
namespace {

using std::chrono::milliseconds;

constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// Far beyond the time a run takes to reach any point, also on a busy machine.
constexpr milliseconds kPrompt{10000};
const std::string kTerminated = "SIGTERM received, closing program\n";

// The most virtual memory the process pid has held so far (its VmPeak), in
// KiB; 0 once it has ended.
long PeakVirtualKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

// How many tasks (threads) the user uid has, which count against its limit
// on processes.
long TasksOf(uid_t uid) {
  long tasks = 0;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    struct stat owner {};
    if (name.find_first_not_of("0123456789") != std::string::npos ||
        ::stat(process.path().c_str(), &owner) != 0 || owner.st_uid != uid) {
      continue;
    }
    std::error_code gone;
    for (auto task = std::filesystem::directory_iterator(process.path() / "task", gone);
         !gone && task != std::filesystem::directory_iterator(); task.increment(gone)) {
      ++tasks;
    }
  }
  return tasks;
}

// Whether the process pid has signal pending, for the process or a thread
// of it: a signal that is ignored never is, one that a thread waits for is
// until that thread takes it.
bool Pending(pid_t pid, int signal) {
  const unsigned long long bit = 1ULL << (signal - 1);
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code gone;
  std::vector<std::filesystem::path> statuses{proc / "status"};
  for (auto task = std::filesystem::directory_iterator(proc / "task", gone);
       !gone && task != std::filesystem::directory_iterator(); task.increment(gone)) {
    statuses.push_back(task->path() / "status");
  }
  for (const auto& path : statuses) {
    std::ifstream status(path);
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
        if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
      }
    }
  }
  return false;
}

// A limit that a run is put under, as prlimit's option, given the run's own
// peak virtual size in KiB.
struct LimitCase {
  const char* name;
  std::function<std::string(long peak_kib)> option;
};

class EndToEndEndingLimits : public EndToEnd {
 protected:
  std::string Supply() { return dir_.Write("hwids.txt", Lines(0)); }
  // The words of setpriv that run mrl with words on the board as nobody
  // (whose own tasks are counted into its limit on processes), under the
  // limit option of prlimit.
  std::vector<std::string> AsNobodyUnder(const std::string& option,
                                         const std::vector<std::string>& words) {
    std::vector<std::string> all{"--reuid=" + std::to_string(kNobody),
                                 "--regid=" + std::to_string(kNoGroup),
                                 "--clear-groups",
                                 "prlimit",
                                 option,
                                 "--",
                                 MrlBinary()};
    const std::vector<std::string> on_board = OnBoard(words);
    all.insert(all.end(), on_board.begin(), on_board.end());
    return all;
  }
  // Lets nobody use the run's files and the board's port.
  void GiveToNobody() {
    for (const std::string& path : {dir_.path().string(), dir_ / "hwids.txt", board().device()}) {
      EXPECT_EQ(::chown(path.c_str(), kNobody, kNoGroup), 0)
          << path << ": " << std::strerror(errno);
    }
  }
  // The peak virtual size in KiB of a run of words on a fresh board that runs
  // unlimited, as the test's user.
  long PeakOf(const std::vector<std::string>& words) {
    StartBoard();
    ProgramRun run(MrlBinary(), OnBoard(words));
    run.CloseInput();
    const pid_t pid = run.pid();
    std::atomic<long> peak{0};
    std::atomic<bool> running{true};
    // Looked at until the run has ended: the peak only grows.
    std::thread watch([&] {
      while (running) {
        peak = std::max(peak.load(), PeakVirtualKib(pid));
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
    const ProgramOutcome outcome = run.Wait(kRunDeadline);
    running = false;
    watch.join();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(board().AwaitClosedLine());
    return peak;
  }
};

// A run that takes a HWID off its supply, as nobody under a limit that it
// fits in: a limit of two processes (its main thread and the thread that
// takes signals), and an address space of its own peak and 2 MB. It
// succeeds without a signal; with SIGTERM while its loader waits it ends as
// any signalled run does: the signal's line, 143, the HWID back on its
// supply or named, and the port free for the next run.
TEST_F(EndToEndEndingLimits, RunThatFitsInItsLimitsEndsOnASignalAsAnyRunDoes) {
  if (kSanitized) {
    GTEST_SKIP() << "a sanitizer's runtime maps a vast shadow of the memory and starts threads "
                    "of its own (the leak check's at exit), which no such limit leaves room for";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which takes root";
  const std::vector<std::string> words = {"--sethwid", Supply(), "--hwid_file", "--timeout", "0"};
  const long peak_kib = PeakOf(words);
  ASSERT_GT(peak_kib, 0);
  const LimitCase cases[] = {
      {"two processes, as nobody has none",
       [](long) { return "--nproc=" + std::to_string(2 + TasksOf(kNobody)); }},
      {"an address space of the run's peak and 2 MB",
       [](long peak) { return "--as=" + std::to_string((peak + 2048) * 1024); }},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string option = c.option(peak_kib);
    {
      SCOPED_TRACE("without a signal");
      StartBoard();
      const std::string supply = Supply();
      GiveToNobody();
      const ProgramOutcome outcome =
          RunProgram("/usr/bin/setpriv", AsNobodyUnder(option, words), kRunDeadline);
      ASSERT_TRUE(board().AwaitClosedLine());
      ASSERT_FINISHED(outcome);
      EXPECT_EQ(outcome.signal, 0);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(AfterStandInWarning(outcome.err), "");
      EXPECT_EQ(TempDir::Read(supply), Lines(1));
      EXPECT_EQ(Slice(board().eeprom(), kHwidAt, 8), HwidBytes(Hwid(kLines[0])));
    }
    SCOPED_TRACE("with SIGTERM");
    BoardConfig config;
    config.faults.held_after = 1;
    StartBoard(config);
    const std::string supply = Supply();
    GiveToNobody();
    ProgramRun run("/usr/bin/setpriv", AsNobodyUnder(option, words));
    ASSERT_TRUE(board().WaitUntil([](const BoardRecord& r) { return r.loader_held; }, kPrompt))
        << run.err();
    ASSERT_TRUE(Eventually([&] { return TempDir::Read(supply) == Lines(1); })) << run.err();

    run.Signal(SIGTERM);
    const ProgramOutcome outcome = run.Wait(kRunDeadline);

    ASSERT_FINISHED(outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    const std::string err = AfterStandInWarning(outcome.err);
    const std::string held = TempDir::Read(supply);
    bool allowed = false;
    for (const HwidEnding& ending : HwidEndings()) {
      allowed |= !ending.on_board && err == kTerminated + ending.said && held == ending.supply;
    }
    EXPECT_TRUE(allowed) << "standard error:\n" << err << "the supply:\n" << held;
    EXPECT_EQ(dir_.Names(), std::vector<std::string>{"hwids.txt"});
    board().HoldLoader(false);
    ASSERT_TRUE(board().AwaitClosedLine());
    ExpectThePortFree();
  }
}

// A run that cannot have the thread that takes its signals (a limit of one
// process, its main thread) does not begin: it says why, with status 1,
// before the board is touched, and leaves the port free.
TEST_F(EndToEndEndingLimits, RunThatCannotPrepareForSignalsDoesNotBegin) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime starts threads of its own";
  if (::geteuid() != 0) GTEST_SKIP() << "runs the program as another user, which takes root";
  StartBoard();
  ASSERT_EQ(::chown(board().device().c_str(), kNobody, kNoGroup), 0) << std::strerror(errno);
  const ProgramOutcome outcome = RunProgram(
      "/usr/bin/setpriv",
      AsNobodyUnder("--nproc=" + std::to_string(1 + TasksOf(kNobody)), {"--reset"}), kRunDeadline);
  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Unable to prepare for the signals that end a run: " +
                             std::string(std::strerror(EAGAIN)) + "\n");
  ASSERT_TRUE(board().AwaitClosedLine());
  EXPECT_EQ(board().record().resets, 0U);
  ExpectThePortFree();
}

// How a caller starts the run so that a signal is ignored in it, and that signal.
struct IgnoredCase {
  const char* name;
  int signal;
  bool background;  // a script's background job, else under nohup
};

// A hex image goes to the board, which stops taking it in part way; the
// signal that the run's caller set to be ignored comes then, and once it is
// no longer pending the board goes on. The run goes on too and succeeds as if
// nothing had come.
TEST_F(EndToEndEndingLimits, SignalIgnoredByTheCallerStaysIgnored) {
  const IgnoredCase cases[] = {
      {"nohup, a hangup", SIGHUP, false},
      {"a script's background job, CTRL-C", SIGINT, true},
      {"a script's background job, CTRL-\\", SIGQUIT, true},
  };
  const Bytes hex = Pattern(4096, 3);
  const std::string image = File("program.hex", hex);
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoardConfig config;
    config.faults.held_download_byte = 2048;
    StartBoard(config);
    const std::vector<std::string> words =
        OnBoard({"--hex", image, "--ram_only", "--timeout", "0"});
    // The script says which process is the run on descriptor 3, which the
    // run itself does not hold.
    TestPipe said_pid;
    std::unique_ptr<ProgramRun> run;
    pid_t pid = -1;
    if (c.background) {
      std::vector<std::string> script{"-c", "\"$0\" \"$@\" 3>&- & echo $! >&3; exec 3>&-; wait $!",
                                      MrlBinary()};
      script.insert(script.end(), words.begin(), words.end());
      ChildStreams streams;
      streams.more = {{3, said_pid.write.fd()}};
      run = std::make_unique<ProgramRun>("/bin/sh", script, streams);
      said_pid.write.Close();
      const std::string line = ReadPipe(said_pid.read.fd(), 64, kPrompt);
      ASSERT_FALSE(line.empty());
      pid = static_cast<pid_t>(std::stol(line));
    } else {
      std::vector<std::string> nohup{MrlBinary()};
      nohup.insert(nohup.end(), words.begin(), words.end());
      run = std::make_unique<ProgramRun>("/usr/bin/nohup", nohup);
      pid = run->pid();
    }
    ASSERT_TRUE(board().WaitUntil([](const BoardRecord& r) { return r.held; }, kPrompt))
        << run->err();

    ASSERT_EQ(::kill(pid, c.signal), 0) << std::strerror(errno);
    EXPECT_TRUE(Eventually([&] { return !Pending(pid, c.signal); }));
    board().Release();
    const ProgramOutcome outcome = run->Wait(kRunDeadline);

    ASSERT_FINISHED(outcome);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, kHexOut);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(board().WaitUntil([](const BoardRecord& r) { return !r.downloads.empty(); }));
    const BoardRecord record = board().record();
    EXPECT_EQ(record.downloads.size(), 1u);
    EXPECT_TRUE(!record.downloads.empty() && record.downloads[0].image == hex);
    EXPECT_EQ(record.running, Program::kUserProgram);
    EXPECT_TRUE(board().AwaitClosedLine());
  }
}

// The port's opening takes 300 ms once the device is open, and standard
// error is a pipe that is full and never read, so the signal's line cannot
// go out and the end takes its time; SIGINT comes during the opening, which
// may go on after the end has begun. Whenever the opening ends, the run
// leaves the port out of exclusive mode: the next run opens it.
TEST_F(EndToEndEndingLimits, SignalDuringASlowOpeningOfThePortLeavesThePortFree) {
  TestPipe err;
  ASSERT_EQ(::fcntl(err.write.fd(), F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'f');
  while (::write(err.write.fd(), filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(err.write.fd(), F_SETFL, 0), 0);
  SlowedCalls slowed;
  ChildStreams streams;
  streams.error = ChildStream::Given(err.write.fd());
  streams.environment =
      slowed.Environment({"MRL_SLOW_OPEN_PATH=" + board().device(), "MRL_SLOW_OPEN_MS=300"});
  ProgramRun run(MrlBinary(), OnBoard({"--reset"}), streams);
  ASSERT_TRUE(slowed.AwaitBegun(1, kPrompt)) << run.out();

  run.Signal(SIGINT);
  const ProgramOutcome outcome = run.Wait(kRunDeadline);
  ASSERT_TRUE(board().AwaitClosedLine());

  ASSERT_FINISHED(outcome);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  ExpectThePortFree();
}

}  // namespace
}  // namespace mrl_test
