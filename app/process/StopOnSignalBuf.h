#pragma once
// Output that ends where a signal's end begins: once that end owns the run,
// no line of the run follows the signal's own.

#include <streambuf>

namespace mrl {

// A stream buffer in front of another, next, that it passes every write on
// to; once a signal's end owns the run, the thread that writes stops for good
// before anything is passed on, and the process ends under it. Keeps no
// buffer of its own. Any thread, but the signal's.
class StopOnSignalBuf : public std::streambuf {
 public:
  explicit StopOnSignalBuf(std::streambuf* next) : next_(next) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  std::streambuf* const next_;
};

}  // namespace mrl
