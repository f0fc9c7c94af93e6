/*
 * Builds the console lines that name a HWID the run took off its HWID text file and that is not
 * back on it. SayLines picks the wording by the HWID's standing. The shift operator prints the
 * HWID as hexadecimal followed by base-32 in brackets. SayHwidStanding first turns the supply's
 * base-32 text into the raw words. HwidOffSupplyLines writes into a fixed stack buffer and copies
 * the result into a string.
 */
#include "run/HwidLines.h"

#include <string_view>

namespace mrl {
namespace {

using Standing = HwidSupply::Standing;

// The longest the lines of one HWID are.
constexpr std::size_t kLinesSize = 256;

// Appends the HWID in both its forms: hexadecimal, then base-32 in brackets.
qmx::FixedText& operator<<(qmx::FixedText& out, const HWID::Raw& hwid) {
  const std::array<char, 18> hex = HwidHexForm(hwid);
  const HWID::Base32 base32 = HWID::rawToBase32(hwid);
  return out << std::string_view(hex.data(), hex.size()) << " ("
             << std::string_view(base32.data(), base32.size()) << ")";
}

void SayLines(const HWID::Raw& hwid, Standing standing, HwidSupply::Outcome why_not_back,
              qmx::FixedText& out) {
  switch (standing) {
    case Standing::kOnFile:
      break;
    case Standing::kSent:
      out << "The board may now hold HWID " << hwid
          << ", so it was taken off the HWID text file.\n";
      break;
    case Standing::kTaken:
      // A supply that another program kept locked is not one that cannot be written.
      if (why_not_back != HwidSupply::Outcome::kLocked) out << kCannotWriteHwidFile;
      out << "HWID " << hwid
          << " did not reach the board, but could not be put back on the HWID text file.\n";
      break;
    case Standing::kTaking:
    case Standing::kGivingBack:
      out << "HWID " << hwid
          << " did not reach the board; the run ended while it was put back on the HWID text "
             "file, which may or may not hold it.\n";
      break;
  }
}

}  // namespace

// Each 16-bit word gives four digits, highest nibble first: 0x1A2B gives 1, A, 2, B. Four words
// fill the 16 places after "0x" exactly, so the array has no terminator.
std::array<char, 18> HwidHexForm(const HWID::Raw& hwid) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<char, 18> hex{'0', 'x'};
  std::size_t at = 2;
  for (const std::uint16_t word : hwid) {
    for (int shift = 12; shift >= 0; shift -= 4) hex[at++] = kDigits[(word >> shift) & 0xF];
  }
  return hex;
}

void SayHwidStanding(const HwidSupply::HwidText& text, Standing standing,
                     HwidSupply::Outcome why_not_back, qmx::FixedText& out) {
  SayLines(HWID::base32ToRaw(text.data()), standing, why_not_back, out);
}

std::string HwidOffSupplyLines(const HWID::Raw& hwid, bool may_be_on_board,
                               HwidSupply::Outcome why_not_back) {
  std::array<char, kLinesSize> lines;
  qmx::FixedText out(lines.data(), lines.size());
  // Only kSent or kTaken can arise here, so the kTaking, kGivingBack and kOnFile wordings are
  // never produced by this path.
  SayLines(hwid, may_be_on_board ? Standing::kSent : Standing::kTaken, why_not_back, out);
  return std::string(out.view());
}

}  // namespace mrl
