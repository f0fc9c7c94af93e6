#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "args/ProgramArgs.h"
#include "cli/LoaderArgs.h"
#include "cli/SignalThread.h"
#include "ending/RunEnd.h"
#include "link/Error.h"
#include "process/OutputWatch.h"
#include "process/StandardStreams.h"
#include "process/StopOnSignalBuf.h"
#include "run/RunEnding.h"

namespace mrl {
const char* const kVersionString = "v2.0-205-g1737eae";
}

namespace {

const std::string kProgLongName{"The Quarn Downloader and Simple Terminal"};
const std::string kOutputFailedStr{"Unable to write to standard output: "};
const std::string kNoSignalsStr{"Unable to prepare for the signals that end a run: "};
const std::string kNoStandardStreamStr{
    "Unable to open /dev/null in place of a closed standard stream"};

// The exit status of a command line that was refused before anything ran, and
// of a run that cannot make its closed standard streams safe.
constexpr int kRefusedStatus = 1;
// The exit status of a run whose actions all succeeded but whose standard
// output could not be written (EX_IOERR of sysexits.h).
constexpr int kOutputFailedStatus = 74;

// The status of a run that ended with status, once its standard output has
// been flushed: a run that lost output is no success, and says so in a line
// of standard error. A run that failed keeps its own status.
int WithOutputChecked(int status, mrl::WatchedFileBuf& out) {
  const int error = out.Finish();
  if (error == 0) return status;
  std::cerr << kOutputFailedStr << std::strerror(error) << "\n";
  return status == 0 ? kOutputFailedStatus : status;
}

// Runs the actions in order up to the first failure; that failure, or
// success when every action succeeded.
mrl::Result RunInOrder(const qmx::Args<mrl::Result>::ActionList& actions) {
  for (const auto& action : actions) {
    qmx::RunEnd::StopIfSignalled();
    mrl::Result result = action();
    if (result.failed()) return result;
  }
  return qmx::Error::None{};
}

// Runs the actions, then ends the run, unless a signal's end owns it by then;
// a signal during that end closes it. The failure's code, or 0 when every
// action succeeded.
int RunAndEnd(const qmx::Args<mrl::Result>::ActionList& actions, mrl::RunState& state) {
  const mrl::Result result = RunInOrder(actions);
  qmx::RunEnd::BeginActionsEnd();
  mrl::EndOfActions ending(state, result);
  ending.Run();
  mrl::NoteActionsEndSettled();
  ending.SayFailure();
  if (const int signal = qmx::RunEnd::FinishActionsEnd(); signal != 0) mrl::EndWithSignal(signal);
  return result.failed() ? static_cast<int>(result) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!mrl::OpenClosedStandardDescriptors()) {
    std::cerr << kNoStandardStreamStr << "\n";
    return kRefusedStatus;
  }
  if (const int error = mrl::TakeEndingSignalsOnAThreadOfTheirOwn(); error != 0) {
    std::cerr << kNoSignalsStr << std::strerror(error) << "\n";
    return kRefusedStatus;
  }
  // Nothing of the run is written once a signal's end owns it.
  mrl::WatchedFileBuf watched_out(stdout);
  mrl::StopOnSignalBuf stopping_out(&watched_out, mrl::StopOnSignalBuf::Stream::kOutput);
  mrl::StopOnSignalBuf stopping_err(std::cerr.rdbuf(), mrl::StopOnSignalBuf::Stream::kError);
  std::streambuf* const cout_buf = std::cout.rdbuf(&stopping_out);
  std::streambuf* const cerr_buf = std::cerr.rdbuf(&stopping_err);
  const qmx::Console console{std::cout, std::cerr};
  LoaderArgs loader(console, STDIN_FILENO);
  int status = 0;
  {
    qmx::ProgramArgs<mrl::Result> args(argc, argv, {&loader}, mrl::kVersionString, console);
    const auto plan = args.GenerateFuncs();
    qmx::Args<mrl::Result>::vout << "MRL - " << kProgLongName << " - " << __DATE__ << "\n";
    status = RunAndEnd(plan.actions, loader);
    if (plan.refused) status = kRefusedStatus;
  }
  status = WithOutputChecked(status, watched_out);
  std::cout.rdbuf(cout_buf);
  std::cerr.rdbuf(cerr_buf);
  return status;
}
