#include "run/RunEnding.h"

#include "ending/RunEnd.h"
#include "host/FileReplacement.h"
#include "port/ExclusiveMode.h"
#include "run/HwidActions.h"
#include "run/HwidLines.h"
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
  // What a deadline may cut comes after the failure.
  if (state_.hwid_supply && state_.hwid_supply->holds()) SayFailure();
  const HwidSupply::Waiting said_first{
      [this] { SayFailure(); }, [] { return qmx::RunEnd::GiveUpBy(HwidSupply::kSignalWait); }};
  static_cast<void>(SettleHwidSupply(state_, result_, said_first));
}

void EndOnSignal::ReleasePort() {
  // Closing is left to the end of the process: another thread may be in the
  // middle of a transfer on the port.
  qmx::ReleaseAllExclusiveModes();
}

void EndOnSignal::RemoveTemporaryFiles() {
  RunEnding::RemoveTemporaryFiles();
  const char* const placed = qmx::Host::FilePutInPlaceAsTheRunEnded();
  if (placed == nullptr) return;
  said_text_ << "File " << placed << " was replaced as the run ended.\n";
}

void EndOnSignal::SettleHwid() {
  const std::optional<HwidSupply::HwidOffSupply> off = HwidSupply::GiveBackOnSignal();
  if (!off) return;
  SayHwidStanding(off->text,
                  off->may_be_on_board ? HwidSupply::Standing::kSent : HwidSupply::Standing::kTaken,
                  off->why_not_back, said_text_);
}

}  // namespace mrl
