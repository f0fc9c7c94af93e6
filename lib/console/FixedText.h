#pragma once
// Text for the console gathered in a buffer of a fixed size that its caller
// owns, for code that may not allocate (the end on a signal, a signal
// handler): what does not fit is left out.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qmx {

class FixedText {
 public:
  // The text goes to out, cap bytes at the most. Allocates nothing.
  FixedText(char* out, std::size_t cap) : out_(out), cap_(cap) {}

  // Appends text, as far as it fits.
  FixedText& operator<<(std::string_view text) {
    const std::size_t taken = std::min(text.size(), cap_ - size_);
    std::memcpy(out_ + size_, text.data(), taken);
    size_ += taken;
    return *this;
  }
  // Appends number in decimal.
  FixedText& operator<<(unsigned number) {
    char digits[12];
    std::size_t at = sizeof digits;
    do {
      digits[--at] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    return *this << std::string_view(digits + at, sizeof digits - at);
  }

  std::size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(out_, size_); }

 private:
  char* const out_;
  const std::size_t cap_;
  std::size_t size_ = 0;
};

}  // namespace qmx
