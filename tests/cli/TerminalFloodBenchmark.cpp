// The terminal of the mrl program under a flood of 8-byte lines from the
// simulated board, plain and with --stamp, standard output a pipe: the
// processor time of the whole run (start, the flood, the interrupt that ends
// it), and the read and write calls of its main thread over the flood, which
// reads the port and writes standard output and nothing else meanwhile.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/SimulatedBoard.h"

namespace {

using mrl_test::BoardConfig;
using mrl_test::ChildStream;
using mrl_test::ProgramRun;
using mrl_test::SimulatedBoard;
using mrl_test::SystemCalls;
using std::chrono::milliseconds;

constexpr std::chrono::seconds kDeadline{30};
constexpr std::size_t kFloodBytes = 2 * 1024 * 1024;
constexpr std::size_t kLineBytes = 8;
// The terminal's first line, and what a stamp adds to each line.
const std::string kTermStart = "Starting Quarn Simple Terminal (Press CTRL-C to quit):\n";
constexpr std::size_t kStampBytes = 13;

// 8-byte lines, numbered, never a zero byte.
std::vector<std::uint8_t> Flood() {
  std::vector<std::uint8_t> flood;
  flood.reserve(kFloodBytes);
  char line[16];
  for (std::size_t i = 0; i < kFloodBytes / kLineBytes; ++i) {
    std::snprintf(line, sizeof line, "%07zu\n", i);
    flood.insert(flood.end(), line, line + kLineBytes);
  }
  return flood;
}

// A pipe for the child's standard output, read here.
class OutputPipe {
 public:
  OutputPipe() {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_ = fds[0];
      write_ = fds[1];
    }
  }
  ~OutputPipe() {
    CloseWriteEnd();
    if (read_ >= 0) ::close(read_);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;

  int write_end() const { return write_; }
  // Once the child holds its own copy.
  void CloseWriteEnd() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  // Reads until count bytes have come in all; false when they did not come
  // within kDeadline.
  bool Drain(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    std::vector<char> buffer(64 * 1024);
    while (got_ < count) {
      if (std::chrono::steady_clock::now() >= until) return false;
      pollfd readable{read_, POLLIN, 0};
      if (::poll(&readable, 1, 100) != 1) continue;
      const ssize_t n = ::read(read_, buffer.data(), buffer.size());
      if (n <= 0) return false;
      got_ += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::size_t got_ = 0;
};

// range(0): 1 with --stamp.
void BM_TerminalFloodOfShortLines(benchmark::State& state) {
  const bool stamped = state.range(0) != 0;
  const std::vector<std::uint8_t> flood = Flood();
  const std::size_t lines = flood.size() / kLineBytes;
  const std::size_t shown = flood.size() + (stamped ? lines * kStampBytes : 0);
  double cpu_ms = 0;
  SystemCalls calls;
  for (auto _ : state) {
    state.PauseTiming();
    BoardConfig config;
    config.initial_program = mrl_test::Program::kUserProgram;
    auto board = std::make_unique<SimulatedBoard>(config);
    OutputPipe out;
    std::vector<std::string> words{"--dev", board->device(), "--term"};
    if (stamped) words.push_back("--stamp");
    ProgramRun run(MRL_BINARY, words, {{}, ChildStream::Given(out.write_end()), {}});
    out.CloseWriteEnd();
    if (!out.Drain(kTermStart.size())) {
      state.SkipWithError("the terminal did not start");
      break;
    }
    const SystemCalls before = run.MainThreadCalls();
    state.ResumeTiming();
    board->SendToHost(flood);
    const bool all_shown = out.Drain(kTermStart.size() + shown);
    state.PauseTiming();
    const SystemCalls during = run.MainThreadCalls() - before;
    run.Signal(SIGINT);
    const mrl_test::ProgramOutcome outcome = run.Wait(kDeadline);
    if (!all_shown || outcome.status != 0) {
      state.SkipWithError("the flood was not shown whole");
      break;
    }
    cpu_ms += static_cast<double>(outcome.cpu_time.count());
    calls.reads += during.reads;
    calls.writes += during.writes;
    board.reset();
    state.ResumeTiming();
  }
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, per_run);
  state.counters["port_reads"] = benchmark::Counter(static_cast<double>(calls.reads), per_run);
  state.counters["out_writes"] = benchmark::Counter(static_cast<double>(calls.writes), per_run);
}

BENCHMARK(BM_TerminalFloodOfShortLines)
    ->ArgName("stamp")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
