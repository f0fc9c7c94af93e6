#include "process/StopOnSignalBuf.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <thread>

#include "ending/RunEnd.h"

namespace {

using std::chrono::seconds;

// Once a signal's end owns the run, a writer in the middle of a line passes
// the rest of that line on and stops there: the next line, even in the same
// write, never follows. Run in a child process, whose run state is fresh; it
// exits with 0 once every check held.
TEST(StopOnSignalBufDeathTest, WriterEndsItsLineThenStops) {
  EXPECT_EXIT(
      {
        std::stringbuf sink;
        mrl::StopOnSignalBuf stopping(&sink, mrl::StopOnSignalBuf::Stream::kOutput);
        std::ostream out(&stopping);
        out << "whole\n"
            << "half";
        if (qmx::RunEnd::TakeSignal(SIGINT) != qmx::RunEnd::SignalTurn::kEndTheRun) std::_Exit(1);
        std::thread([&out] { out << " done\nnext line\n"; }).detach();
        if (!mrl::AwaitOpenLines(seconds(10))) std::_Exit(2);
        std::_Exit(sink.str() == "whole\nhalf done\n" ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// Once the output is sealed, a writer in the middle of a line of standard
// error stops there too: nothing more of it follows, and the open line is
// known, so that the signal's line can start a line of its own.
TEST(StopOnSignalBufDeathTest, SealedOutputStopsEvenTheRestOfALine) {
  EXPECT_EXIT(
      {
        std::stringbuf sink;
        mrl::StopOnSignalBuf stopping(&sink, mrl::StopOnSignalBuf::Stream::kError);
        std::ostream err(&stopping);
        err << "No firmware with label \"";
        if (!mrl::ErrorLineOpen()) std::_Exit(1);
        if (qmx::RunEnd::TakeSignal(SIGINT) != qmx::RunEnd::SignalTurn::kEndTheRun) std::_Exit(2);
        if (!mrl::SealOutput(seconds(10))) std::_Exit(3);
        std::thread([&err] { err << "nosuch\" found\n"; }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::_Exit(sink.str() == "No firmware with label \"" && mrl::ErrorLineOpen() ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
