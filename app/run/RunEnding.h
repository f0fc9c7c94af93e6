#pragma once
// What every end of a run does, whatever ends it: its actions' success or
// failure, a refused command line, or a signal. The duties, in this order:
//   1. ReleasePort: the port goes back as the run found it, out of its
//      exclusive mode, so that the next run on the device is not refused as
//      busy.
//   2. RemoveTemporaryFiles: no temporary file of a file the run replaces is
//      left beside it.
//   3. SettleHwid: a HWID taken off its HWID text file and not sent goes back
//      first on the file; one that may have reached the board, or could not
//      go back, is named on standard error, and the file no longer offers it.
// Each way to end is a RunEnding, so that a duty added here is one that every
// ending must do.

#include <array>
#include <climits>
#include <string>
#include <string_view>

#include "console/FixedText.h"
#include "link/Error.h"
#include "run/RunState.h"

namespace mrl {

class RunEnding {
 public:
  virtual ~RunEnding() = default;
  // Does the duties, in their order.
  void Run() {
    ReleasePort();
    RemoveTemporaryFiles();
    SettleHwid();
  }

 protected:
  virtual void ReleasePort() = 0;
  virtual void RemoveTemporaryFiles();
  virtual void SettleHwid() = 0;
};

// The end once the actions have run up to result, their first failure or
// success (also when there was nothing to run). A failure's message is said
// on the console's error stream once: before the end puts a HWID back on its
// text file (which may wait for another program, or for a slow disk), so
// that a signal or a deadline during that leaves it standing, else by
// SayFailure after the duties. A signal during the end
// cuts that wait short (HwidSupply::kSignalWait after it). Main thread only,
// after the actions' own threads have ended.
class EndOfActions final : public RunEnding {
 public:
  EndOfActions(RunState& state, const Result& result) : state_(state), result_(result) {}
  // Says the failure's message, unless it was said or there is none.
  void SayFailure();

 private:
  void ReleasePort() override;
  void SettleHwid() override;

  RunState& state_;
  const Result& result_;
  bool failure_said_ = false;
};

// The end on a signal, on the thread that takes it, while the other threads
// may still be using the port and the HWID text file; the process must end
// next, with no destructor run. It waits a few seconds at the most for the
// HWID text file (longer only while a rewrite of it is under way), writes
// nothing itself and allocates nothing but for the give-back of a HWID
// (which goes without it when memory runs out): said() is what standard
// error must show of it: the file that a replacement put in place as the
// signal came, and the HWID that is not back on its file.
class EndOnSignal final : public RunEnding {
 public:
  std::string_view said() const { return said_text_.view(); }

 private:
  void ReleasePort() override;
  void RemoveTemporaryFiles() override;
  void SettleHwid() override;

  std::array<char, 2 * PATH_MAX> said_;
  qmx::FixedText said_text_{said_.data(), said_.size()};
};

}  // namespace mrl
