#include "process/StopOnSignalBuf.h"

#include <algorithm>
#include <thread>

#include "ending/RunEnd.h"

namespace mrl {
namespace {

// How many StopOnSignalBufs have a line open, and how many of them write to
// standard error.
std::atomic<int> open_lines{0};
std::atomic<int> open_error_lines{0};
// Whether the output is sealed, and how many writes are being passed on.
std::atomic<bool> sealed{false};
std::atomic<int> passing{0};
// How often AwaitOpenLines looks again.
constexpr std::chrono::milliseconds kLookAgain{1};

bool EndsLine(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

StopOnSignalBuf::~StopOnSignalBuf() {
  NoteLineOpen(false);
}

void StopOnSignalBuf::NoteLineOpen(bool open) {
  if (line_open_.exchange(open) == open) return;
  open_lines.fetch_add(open ? 1 : -1);
  if (stream_ == Stream::kError) open_error_lines.fetch_add(open ? 1 : -1);
}

StopOnSignalBuf::int_type StopOnSignalBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (!line_open_.load()) qmx::RunEnd::StopIfSignalled();
  const char character = traits_type::to_char_type(c);
  NoteLineOpen(true);
  const int_type put = PassOn(&character, 1) == 1 ? c : traits_type::eof();
  if (EndsLine(character)) NoteLineOpen(false);
  if (!line_open_.load()) qmx::RunEnd::StopIfSignalled();
  return put;
}

std::streamsize StopOnSignalBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0) return 0;
  if (!line_open_.load()) qmx::RunEnd::StopIfSignalled();
  // Once a signal's end owns the run, only the rest of the open line goes on.
  const std::streamsize passed =
      qmx::RunEnd::SignalOwnsTheRun() ? std::find_if(s, s + n, EndsLine) - s + 1 : n;
  const std::streamsize part = std::min(passed, n);
  NoteLineOpen(true);
  const std::streamsize put = PassOn(s, part);
  if (put > 0 && EndsLine(s[put - 1])) NoteLineOpen(false);
  if (!line_open_.load()) qmx::RunEnd::StopIfSignalled();
  return put;
}

std::streamsize StopOnSignalBuf::PassOn(const char* s, std::streamsize size) {
  // Noted before the look at the seal, which SealOutput sets before it
  // counts the writes under way: one of the two sees the other.
  passing.fetch_add(1);
  if (sealed.load()) {
    passing.fetch_sub(1);
    qmx::RunEnd::StopIfSignalled();
  }
  const std::streamsize put = next_->sputn(s, size);
  passing.fetch_sub(1);
  return put;
}

int StopOnSignalBuf::sync() {
  return next_->pubsync();
}

bool AwaitOpenLines(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (open_lines.load() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLookAgain);
  }
  return true;
}

bool ErrorLineOpen() {
  return open_error_lines.load() > 0;
}

bool SealOutput(std::chrono::milliseconds limit) {
  sealed.store(true);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (passing.load() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLookAgain);
  }
  return true;
}

}  // namespace mrl
