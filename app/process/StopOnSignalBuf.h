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
// to its line feed or carriage return), then stops. Once that end has sealed
// the output (SealOutput), nothing more is passed on, not even the rest of a
// line. Keeps no buffer of its own. Any thread, but the signal's.
class StopOnSignalBuf : public std::streambuf {
 public:
  // Which standard stream next writes to.
  enum class Stream { kOutput, kError };

  StopOnSignalBuf(std::streambuf* next, Stream stream) : next_(next), stream_(stream) {}
  ~StopOnSignalBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Notes whether the text passed on last left a line open.
  void NoteLineOpen(bool open);
  // Passes size characters at s on, unless the output is sealed: then the
  // thread stops for good. What next took.
  std::streamsize PassOn(const char* s, std::streamsize size);

  std::streambuf* const next_;
  const Stream stream_;
  std::atomic<bool> line_open_{false};
};

// Waits at most limit until no line written through a StopOnSignalBuf is
// open, so that what the streams hold may be flushed whole; true when none
// is. Any thread.
[[nodiscard]] bool AwaitOpenLines(std::chrono::milliseconds limit);
// Whether a line written through a StopOnSignalBuf of standard error is
// open. Any thread.
[[nodiscard]] bool ErrorLineOpen();

// Lets nothing more through any StopOnSignalBuf, for the end on a signal
// before it says its line: a writer in the middle of a line stops there too.
// Waits at most limit for the writes under way to be passed on; true when
// none is left. The signal's end only, once it owns the run.
[[nodiscard]] bool SealOutput(std::chrono::milliseconds limit);

}  // namespace mrl
