#include "ending/RunEnd.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using qmx::RunEnd::SignalTurn;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kGrace{3000};

// Each case runs in a child process, whose run state is fresh; it exits with
// 0 once every check held, else with the number of the first that failed.
#define CHECK_OR_EXIT(number, condition) \
  if (!(condition)) std::_Exit(number)

// A run whose actions end first, and no signal comes: the end gives no
// deadline, closes without a signal, and a signal after it changes nothing.
TEST(RunEndDeathTest, ActionsEndWithoutASignal) {
  EXPECT_EXIT(
      {
        qmx::RunEnd::BeginActionsEnd();
        CHECK_OR_EXIT(1, !qmx::RunEnd::GiveUpBy(kGrace).has_value());
        CHECK_OR_EXIT(2, qmx::RunEnd::FinishActionsEnd() == 0);
        CHECK_OR_EXIT(3, qmx::RunEnd::TakeSignal(SIGINT) == SignalTurn::kTooLate);
        qmx::RunEnd::StopIfSignalled();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A signal during the actions' end: that end closes with it, its waits give
// up grace after it, and a second signal changes nothing.
TEST(RunEndDeathTest, SignalDuringTheActionsEndClosesIt) {
  EXPECT_EXIT(
      {
        qmx::RunEnd::BeginActionsEnd();
        const auto before = steady_clock::now();
        CHECK_OR_EXIT(1, qmx::RunEnd::TakeSignal(SIGTERM) == SignalTurn::kCloseTheActionsEnd);
        const auto after = steady_clock::now();
        const auto give_up = qmx::RunEnd::GiveUpBy(kGrace);
        CHECK_OR_EXIT(2, give_up.has_value());
        CHECK_OR_EXIT(3, *give_up >= before + kGrace && *give_up <= after + kGrace);
        CHECK_OR_EXIT(4, qmx::RunEnd::TakeSignal(SIGINT) == SignalTurn::kTooLate);
        qmx::RunEnd::StopIfSignalled();  // the actions' end goes on
        qmx::RunEnd::SignalSaid();
        CHECK_OR_EXIT(5, qmx::RunEnd::FinishActionsEnd() == SIGTERM);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A signal before the actions' end owns the run: a later signal changes
// nothing, and the threads of the actions stop where they would start
// something, here as the process ends under them.
TEST(RunEndDeathTest, SignalFirstOwnsTheRun) {
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(1, qmx::RunEnd::TakeSignal(SIGQUIT) == SignalTurn::kEndTheRun);
        CHECK_OR_EXIT(2, qmx::RunEnd::TakeSignal(SIGINT) == SignalTurn::kTooLate);
        CHECK_OR_EXIT(3, !qmx::RunEnd::GiveUpBy(kGrace).has_value());
        std::thread([] {
          std::this_thread::sleep_for(milliseconds(50));
          std::_Exit(0);
        }).detach();
        qmx::RunEnd::BeginActionsEnd();
        std::_Exit(4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
