#include "run/RunEnding.h"

#include "ending/RunEnd.h"
#include "file/HWID.h"
#include "host/FileReplacement.h"
#include "port/ExclusiveMode.h"
#include "run/HwidActions.h"
#include "supply/HwidSupply.h"

namespace mrl {

void RunEnding::RemoveTemporaryFiles() {
  qmx::Host::RemovePendingReplacements();
}

void EndOfActions::ReleasePort() {
  state_.port_protocol.reset();
  state_.port.reset();
}

void EndOfActions::SayFailure() {
  if (failure_said_ || !result_.failed()) return;
  failure_said_ = true;
  // One write, so that no other line can come between its parts.
  state_.console.err << (result_.msg() + "\n") << std::flush;
}

void EndOfActions::SettleHwid() {
  const HwidSupply::Waiting said_first{
      [this] { SayFailure(); }, [] { return qmx::RunEnd::GiveUpBy(HwidSupply::kSignalWait); }};
  static_cast<void>(SettleHwidSupply(state_, result_, said_first));
}

void EndOnSignal::ReleasePort() {
  // Closing is left to the end of the process: another thread may be in the
  // middle of a transfer on the port.
  qmx::ReleaseAllExclusiveModes();
}

void EndOnSignal::SettleHwid() {
  const std::optional<HwidSupply::HwidOffSupply> off = HwidSupply::GiveBackOnSignal();
  if (!off) return;
  said_ += HwidOffSupplyLines(HWID::base32ToRaw(off->text.c_str()), off->may_be_on_board,
                              off->why_not_back);
}

}  // namespace mrl
