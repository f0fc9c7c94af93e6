/*
 * Stamps board output by copying each chunk into text_ with "[ seconds ] " before every line
 * start, then writing it in one call; at_line_start_ carries between chunks whether the next one
 * begins a line.
 */
#include "terminal/StampedOutput.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

namespace mrl {

StampedOutput::StampedOutput(std::ostream& out)
    : out_(out), start_(std::chrono::system_clock::now()) {}

void StampedOutput::Write(std::string_view chunk) {
  if (chunk.empty()) return;
  text_.clear();
  std::string_view stamp;
  for (std::size_t begin = 0; begin < chunk.size();) {
    if (begin != 0 || at_line_start_) {
      // Made lazily, once per chunk, so every line of one chunk shows the same time.
      if (stamp.empty()) stamp = Stamp();
      text_ += stamp;
    }
    const std::size_t feed = chunk.find('\n', begin);
    const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed + 1;
    text_ += chunk.substr(begin, end - begin);
    begin = end;
  }
  at_line_start_ = chunk.back() == '\n';
  out_ << std::fixed << std::setprecision(3);
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
}

std::string_view StampedOutput::Stamp() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now() - start_);
  const double seconds = static_cast<double>(elapsed.count()) / 1e9;
  const int len = std::snprintf(stamp_, sizeof stamp_, "[ %8.3f ] ", seconds);
  // snprintf returns the untruncated length, so it is clamped to the buffer.
  return std::string_view(stamp_, len > 0 ? std::min<std::size_t>(len, sizeof stamp_ - 1) : 0);
}

}  // namespace mrl
