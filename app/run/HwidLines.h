#pragma once
// The lines that name a HWID the run took off its HWID text file and that is
// not back on it: the ends of a run say them, also ends that may allocate
// nothing (the end on a signal, its deadline).

#include <array>
#include <string>

#include "console/FixedText.h"
#include "file/HWID.h"
#include "supply/HwidSupply.h"

namespace mrl {

// Said when a HWID text file cannot be written.
inline constexpr char kCannotWriteHwidFile[] = "Unable to open HWID text file for writing!\n";

// "0x" and the four words as four upper-case hexadecimal digits each.
// Allocates nothing.
std::array<char, 18> HwidHexForm(const HWID::Raw& hwid);

// Appends to out the lines for a HWID, text, that stands as standing: for
// kSent, that it may have reached the board; for kTaken, that it did not but
// could not be put back, why_not_back (a file that cannot be written is said
// so; one that another program kept locked is not); for kTaking and
// kGivingBack, that the run ended while the file was rewritten, so that the
// file may or may not hold it; nothing for kOnFile. Allocates nothing: any
// thread, also a signal handler.
void SayHwidStanding(const HwidSupply::HwidText& text, HwidSupply::Standing standing,
                     HwidSupply::Outcome why_not_back, qmx::FixedText& out);

// The same lines as a string, for a HWID off its file for good: one that may
// have reached the board, else one that did not but could not be put back.
std::string HwidOffSupplyLines(
    const HWID::Raw& hwid, bool may_be_on_board,
    HwidSupply::Outcome why_not_back = HwidSupply::Outcome::kCannotWrite);

}  // namespace mrl
