#include "run/HwidLines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace mrl {
namespace {

using Standing = HwidSupply::Standing;

// The longest the lines of one HWID are.
constexpr std::size_t kLinesSize = 256;

// Text added to a buffer of cap bytes, as far as it fits.
class Lines {
 public:
  Lines(char* out, std::size_t cap) : out_(out), cap_(cap) {}
  Lines& operator<<(std::string_view text) {
    const std::size_t taken = std::min(text.size(), cap_ - size_);
    std::memcpy(out_ + size_, text.data(), taken);
    size_ += taken;
    return *this;
  }
  // "0x" and the four words in upper-case hexadecimal, then the base-32
  // form in brackets.
  Lines& operator<<(const HWID::Raw& hwid) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 2 + 4 * 4> hex{'0', 'x'};
    std::size_t at = 2;
    for (const std::uint16_t word : hwid) {
      for (int shift = 12; shift >= 0; shift -= 4) hex[at++] = kDigits[(word >> shift) & 0xF];
    }
    const HWID::Base32 base32 = HWID::rawToBase32(hwid);
    return *this << std::string_view(hex.data(), hex.size()) << " ("
                 << std::string_view(base32.data(), base32.size()) << ")";
  }
  std::size_t size() const { return size_; }

 private:
  char* const out_;
  const std::size_t cap_;
  std::size_t size_ = 0;
};

std::size_t WriteLines(const HWID::Raw& hwid, Standing standing, HwidSupply::Outcome why_not_back,
                       char* out, std::size_t cap) {
  Lines lines(out, cap);
  switch (standing) {
    case Standing::kOnFile:
      break;
    case Standing::kSent:
      lines << "The board may now hold HWID " << hwid
            << ", so it was taken off the HWID text file.\n";
      break;
    case Standing::kTaken:
      // A supply that another program kept locked is not one that cannot be written.
      if (why_not_back != HwidSupply::Outcome::kLocked) lines << kCannotWriteHwidFile;
      lines << "HWID " << hwid
            << " did not reach the board, but could not be put back on the HWID text file.\n";
      break;
    case Standing::kTaking:
    case Standing::kGivingBack:
      lines << "HWID " << hwid
            << " did not reach the board; the run ended while it was put back on the HWID text "
               "file, which may or may not hold it.\n";
      break;
  }
  return lines.size();
}

}  // namespace

std::size_t WriteHwidLines(const HwidSupply::HwidText& text, Standing standing,
                           HwidSupply::Outcome why_not_back, char* out, std::size_t cap) {
  return WriteLines(HWID::base32ToRaw(text.data()), standing, why_not_back, out, cap);
}

std::string HwidOffSupplyLines(const HWID::Raw& hwid, bool may_be_on_board,
                               HwidSupply::Outcome why_not_back) {
  std::array<char, kLinesSize> lines;
  const std::size_t size = WriteLines(hwid, may_be_on_board ? Standing::kSent : Standing::kTaken,
                                      why_not_back, lines.data(), lines.size());
  return std::string(lines.data(), size);
}

}  // namespace mrl
