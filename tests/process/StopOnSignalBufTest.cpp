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
        mrl::StopOnSignalBuf stopping(&sink);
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

}  // namespace
