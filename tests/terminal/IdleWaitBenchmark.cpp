// What waiting costs while nothing happens: the processor time per second of
// wall time, and the times a second its threads went to sleep, of
// - the mrl program's terminal on a silent board over a serial line (a
//   pseudo-terminal), its standard input a console (a pseudo-terminal), an
//   open pipe that nobody writes, or a pipe at its end;
// - the terminal over a HID bridge that sends nothing (in this process, the
//   bridge the scripted stand-in for hidapi), with the same three inputs;
// - a read with a deadline on that silent bridge.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/FakeHidapi.h"
#include "link/HIDPort.h"
#include "run/RunState.h"
#include "support/ConsoleCapture.h"
#include "support/ProcessorUse.h"
#include "support/ProgramRun.h"
#include "support/SimulatedBoard.h"
#include "terminal/Terminal.h"

namespace {

using mrl_test::ChildStream;
using mrl_test::ChildStreams;
using mrl_test::ProgramRun;
using std::chrono::milliseconds;

// How long each case is watched while it idles.
constexpr std::chrono::seconds kWindow{5};
// Time for the terminal's threads to reach their waits before the watch begins.
constexpr milliseconds kSettle{300};
constexpr milliseconds kDeadline{30000};
const std::string kTermStart = "Starting Quarn Simple Terminal (Press CTRL-C to quit):\n";

// The processor time of every thread of process pid so far, in nanoseconds,
// as the scheduler counts it.
double RunTimeNs(pid_t pid) {
  double total = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) total += ns;
  }
  return total;
}

// Watches process pid for kWindow and reports its processor share and sleeps.
void Watch(benchmark::State& state, pid_t pid) {
  const double start_ns = RunTimeNs(pid);
  const long start_sleeps = mrl_test::ChildUse(pid).sleeps;
  const auto wall_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kWindow);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double used_s = (RunTimeNs(pid) - start_ns) / 1e9;
  const long sleeps = mrl_test::ChildUse(pid).sleeps - start_sleeps;
  state.counters["cpu_s_per_s"] = used_s / wall_s;
  state.counters["sleeps_per_s"] = static_cast<double>(sleeps) / wall_s;
}

enum Input { kConsole, kOpenPipe, kEndedPipe };

// What the terminal reads as typed input: the slave side of a pseudo-terminal
// in its default (line) mode, or a pipe, open or at its end.
class TypedInput {
 public:
  explicit TypedInput(Input kind) {
    int fds[2] = {-1, -1};
    if (kind == kConsole) {
      if (::openpty(&fds[1], &fds[0], nullptr, nullptr, nullptr) != 0) return;
      ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
      ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    read_ = fds[0];
    other_ = fds[1];
    if (kind == kEndedPipe) {
      ::close(other_);
      other_ = -1;
    }
  }
  ~TypedInput() {
    if (read_ >= 0) ::close(read_);
    if (other_ >= 0) ::close(other_);
  }
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;

  int fd() const { return read_; }

 private:
  int read_ = -1;
  int other_ = -1;  // the console's master side, or the pipe's write end
};

// range(0), shown as input: the Input (0 console, 1 open pipe, 2 ended pipe).
void BM_IdleSerialTerminal(benchmark::State& state) {
  for (auto _ : state) {
    mrl_test::BoardConfig config;
    config.initial_program = mrl_test::Program::kUserProgram;
    mrl_test::SimulatedBoard board(config);
    const TypedInput input(static_cast<Input>(state.range(0)));
    ProgramRun run(MRL_BINARY, {"--dev", board.device(), "--term"},
                   ChildStreams{ChildStream::Given(input.fd()), {}, {}});
    if (!run.WaitForOut(kTermStart, kDeadline)) {
      state.SkipWithError("the terminal did not start");
      break;
    }
    std::this_thread::sleep_for(kSettle);
    Watch(state, run.pid());
    run.Signal(SIGINT);
    if (run.Wait(kDeadline).status != 0)
      state.SkipWithError("the terminal did not end as it should");
  }
}

// range(0): the Input.
void BM_IdleHidTerminal(benchmark::State& state) {
  for (auto _ : state) {
    fake_hid::Reset();
    mrl_test::ConsoleCapture console;
    mrl::RunState run_state(console.console());
    run_state.port = std::make_unique<HIDPort>("1155:22422", false, console.console().err);
    const TypedInput input(static_cast<Input>(state.range(0)));
    auto terminal =
        std::async(std::launch::async, [&] { return mrl::RunTerminal(run_state, input.fd()); });
    std::this_thread::sleep_for(kSettle);
    Watch(state, ::getpid());
    fake_hid::FailReads(-1);
    if (terminal.wait_for(kDeadline) != std::future_status::ready) {
      state.SkipWithError("the terminal did not end");
      std::_Exit(1);
    }
    static_cast<void>(terminal.get());
  }
}

void BM_ReadAllOnSilentHidBridge(benchmark::State& state) {
  for (auto _ : state) {
    fake_hid::Reset();
    HIDPort port("1155:22422", false, std::cerr);
    auto reading = std::async(std::launch::async, [&] {
      std::uint8_t byte = 0;
      return port.read_all(&byte, 1, kWindow + 2 * kSettle).failed();
    });
    std::this_thread::sleep_for(kSettle);
    Watch(state, ::getpid());
    if (!reading.get()) state.SkipWithError("the silent bridge delivered a byte");
  }
}

void ForEachInput(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("input");
  for (int input : {kConsole, kOpenPipe, kEndedPipe}) benchmark->Arg(input);
  benchmark->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK(BM_IdleSerialTerminal)->Apply(ForEachInput);
BENCHMARK(BM_IdleHidTerminal)->Apply(ForEachInput);
BENCHMARK(BM_ReadAllOnSilentHidBridge)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
