#pragma once
// The deadline of a run's end on a signal. Everything it needs (a timer and
// the handler of its signal) is made before the run begins, so that arming it
// when a signal comes takes nothing that can run out: no thread, no memory.
// When it passes, a handler on the main thread says the end's last words on
// standard error and ends the process, whatever any thread is doing then.

#include <signal.h>

#include <chrono>
#include <cstddef>

namespace mrl {

// The signal of the deadline's timer: one whose default is to be ignored,
// and that this program is never sent otherwise (no socket of its asks for
// it). Only the main thread may leave it unblocked.
inline constexpr int kDeadlineSignal = SIGURG;

// What must be on standard error before the process ends, as far as it is
// not yet said: written to out (at most cap bytes), the count returned.
// Called inside the signal handler: it may allocate nothing and take no lock.
using LastWords = std::size_t (*)(char* out, std::size_t cap);
// Whether the end is in the middle of a step that the deadline waits for
// (a HWID text file being rewritten), within kLongestEnd. As LastWords, it is
// called inside the signal handler.
using StepUnderWay = bool (*)();

// The longest an end on a signal lasts, from its first deadline's arming,
// however long a step that the deadline waits for takes.
constexpr std::chrono::seconds kLongestEnd{30};

// Makes the timer, aimed at the calling thread, which must be the main
// thread (it stays until the process ends, and keeps kDeadlineSignal
// unblocked; other threads block it), and the handler, which gives that
// signal from elsewhere no meaning. 0, or the errno of what failed. Once,
// before other threads start.
[[nodiscard]] int PrepareEndingDeadline(LastWords last_words, StepUnderWay step_under_way);

// Ends the process with status through std::_Exit (no destructor runs, no
// stream is flushed) once limit has passed, after the last words, unless an
// earlier deadline passes first; while a step that it waits for is under
// way, the deadline moves on, to a second after the step (for what the end
// says then), up to kLongestEnd after the first arming. Any
// thread but the main one; nothing until PrepareEndingDeadline succeeded.
void ArmEndingDeadline(std::chrono::milliseconds limit, int status);

}  // namespace mrl
