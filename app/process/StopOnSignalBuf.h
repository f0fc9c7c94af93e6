#pragma once
// Output that ends where a signal's end begins: once that end owns the run,
// no line of the run begins after the signal's own, and none is left torn.

#include <atomic>
#include <chrono>
#include <streambuf>

namespace mrl {

// A stream buffer in front of another, next, that it passes every write on
// to. Once a signal's end owns the run, a thread that would begin a line
// stops for good before anything is passed on, and the process ends under
// it; a thread in the middle of a line passes the rest of that line on (up
// to its line feed or carriage return), then stops. Keeps no buffer of its
// own. Any thread, but the signal's.
class StopOnSignalBuf : public std::streambuf {
 public:
  explicit StopOnSignalBuf(std::streambuf* next) : next_(next) {}
  ~StopOnSignalBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Notes whether the text passed on last left a line open.
  void NoteLineOpen(bool open);

  std::streambuf* const next_;
  std::atomic<bool> line_open_{false};
};

// Waits at most limit until no line written through a StopOnSignalBuf is
// open, so that what the streams hold may be flushed whole; true when none
// is. Any thread.
[[nodiscard]] bool AwaitOpenLines(std::chrono::milliseconds limit);

}  // namespace mrl
