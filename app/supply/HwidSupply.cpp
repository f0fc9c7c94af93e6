#include "supply/HwidSupply.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>

#include "ending/RunEnd.h"
#include "file/HWID.h"
#include "host/RegularFile.h"

namespace mrl {
namespace {

const char kWaitingNote[] = "The HWID text file is in use by another run; waiting for it.\n";
constexpr std::size_t kHwidTextLength = 12;
// How often a rewrite that holds the file's lock may find that the file
// changed under it before it could take the file's place (an edit by a
// program that does not lock it); past that the file counts as not writable.
// Waiting behind other runs, which replace the file in turn, costs nothing.
constexpr int kRewriteAttempts = 20;
// How often a wait for the supply's lock, or for the state's guard, looks
// again.
constexpr std::chrono::milliseconds kLockPoll{5};

// Guards which supply the signal thread sees and every change of its state,
// so that a HWID is given back by one thread only, and never once it is
// sent. Held only for a moment (a commit, a change of state), never while
// waiting for the file; the end on a signal keeps it to the end of the
// process.
std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}
HwidSupply* registered = nullptr;
// The registered supply's HWID and where it stands, for a signal that cannot
// have the state's guard: set under the guard, the text before the
// standing, and read without it.
using Standing = HwidSupply::Standing;
HwidSupply::HwidText registered_text{};
std::atomic<Standing> registered_standing{Standing::kOnFile};
static_assert(std::atomic<Standing>::is_always_lock_free);

// The first line of a HWID text file as it stands, and its HWID text: the
// line without its line feed and a final carriage return.
struct FirstLine {
  std::string raw;
  std::string text;
};

// Reads the first line of the file open at fd from its start, but no more of
// a longer line than a valid one could hold before its line feed (its HWID
// and a carriage return). Nothing when the file cannot be read.
std::optional<FirstLine> ReadFirstLine(int fd) {
  std::array<char, kHwidTextLength + 2> start;
  std::size_t got = 0;
  while (got < start.size()) {
    const ssize_t n = ::pread(fd, start.data() + got, start.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto begin = start.begin();
  const auto end = begin + static_cast<std::ptrdiff_t>(got);
  const auto line_feed = std::find(begin, end, '\n');
  FirstLine first;
  first.raw.assign(begin, line_feed == end ? end : line_feed + 1);
  first.text.assign(begin, line_feed);
  if (!first.text.empty() && first.text.back() == '\r') first.text.pop_back();
  return first;
}

// How Lock ended.
enum class Locked {
  kAtOnce,     // the lock was free
  kAfterWait,  // another held it, and let it go
  kFailed,     // the lock cannot be had
  kGaveUp,     // another held it until the wait gave up
};

// Takes the lock of the file open at fd, waiting while another run holds it
// as waiting says; begins is called when the wait begins.
Locked Lock(int fd, const std::function<void()>& begins, const HwidSupply::Waiting& waiting) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::kAtOnce;
  if (errno != EWOULDBLOCK) return Locked::kFailed;
  begins();
  for (;;) {
    if (!waiting.gives_up_by) {
      if (::flock(fd, LOCK_EX) == 0) return Locked::kAfterWait;
      if (errno != EINTR) return Locked::kFailed;
      continue;
    }
    const HwidSupply::Deadline deadline = waiting.gives_up_by();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Locked::kAfterWait;
    if (errno != EWOULDBLOCK) return Locked::kFailed;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return Locked::kGaveUp;
    std::this_thread::sleep_for(kLockPoll);
  }
}

// Whether path still leads to the file open at fd.
bool StillNames(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Whether the file open at fd is unchanged since it looked like was.
bool Unchanged(int fd, const struct stat& was) {
  struct stat now {};
  return ::fstat(fd, &now) == 0 && now.st_size == was.st_size &&
         now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
         now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

// Whether this user may write the file at path (open without changing it).
bool MayWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  static_cast<void>(::close(fd));
  return true;
}

// Notes where the registered supply's HWID, hwid_text, stands; under the
// state's guard.
void NoteRegistered(Standing standing, const std::string& hwid_text = {}) {
  if (standing == Standing::kTaking) {
    registered_text.fill('\0');
    hwid_text.copy(registered_text.data(), kHwidTextLength);
  }
  registered_standing.store(standing);
}

}  // namespace

bool IsHwidText(std::string_view text) {
  if (text.size() != kHwidTextLength) return false;
  for (std::size_t group = 0; group < kHwidTextLength; group += 3) {
    if (HWID::b32toi(text.data() + group) < 0) return false;
  }
  return true;
}

HwidSupply::HwidSupply(std::string path) : path_(std::move(path)) {
  const std::lock_guard<std::mutex> lock(StateMutex());
  registered = this;
  NoteRegistered(Standing::kOnFile);
}

HwidSupply::~HwidSupply() {
  const std::lock_guard<std::mutex> lock(StateMutex());
  if (registered != this) return;
  registered = nullptr;
  NoteRegistered(Standing::kOnFile);
}

HwidSupply::Outcome HwidSupply::Check(const FileReplacementSteps& steps) {
  unkept_ownership_.reset();
  const qmx::Host::RegularFile file = qmx::Host::RegularFile::OpenForReading(path_);
  const std::optional<FirstLine> first = file.is_open() ? ReadFirstLine(file.fd()) : std::nullopt;
  if (!first) return Outcome::kCannotRead;
  if (file.status().st_nlink > 1) return Outcome::kSecondName;
  if (!IsHwidText(first->text)) return Outcome::kNoHwid;
  if (!MayWrite(path_)) return Outcome::kCannotWrite;
  // What a rewrite would need, found out now rather than once the board is
  // busy: a file beside this one, holding the rest of it.
  FileReplacement rewrite(path_, FileReplacement::Target::kRegularFile, steps);
  unkept_ownership_ = rewrite.unkept_ownership();
  const auto rest_at = static_cast<off_t>(first->raw.size());
  return rewrite.CopyFrom(file.fd(), rest_at, {}, steps) ? Outcome::kDone : Outcome::kCannotWrite;
}

bool HwidSupply::IsTheFile(const std::string& path) const {
  struct stat supply {};
  struct stat other {};
  return ::stat(path_.c_str(), &supply) == 0 && ::stat(path.c_str(), &other) == 0 &&
         supply.st_dev == other.st_dev && supply.st_ino == other.st_ino;
}

HwidSupply::Outcome HwidSupply::Take(std::ostream& out, const FileReplacementSteps& steps) {
  if (taken()) return Outcome::kDone;
  return Rewrite(true, &out, Waiting{}, false, steps);
}

void HwidSupply::MarkSent() {
  const std::lock_guard<std::mutex> lock(StateMutex());
  if (state_ != State::kTaken) return;
  state_ = State::kSent;
  if (registered == this) NoteRegistered(Standing::kSent);
}

HwidSupply::Outcome HwidSupply::GiveBack(std::ostream& out, const Waiting& waiting,
                                         const FileReplacementSteps& steps) {
  if (state_ != State::kTaken) return Outcome::kDone;
  return Rewrite(false, &out, waiting, false, steps);
}

HwidSupply::Snapshot HwidSupply::Now() {
  Snapshot now;
  now.standing = registered_standing.load();
  if (now.standing != Standing::kOnFile) now.text = registered_text;
  return now;
}

bool HwidSupply::RewriteUnderWay() {
  const Standing now = registered_standing.load();
  return now == Standing::kTaking || now == Standing::kGivingBack;
}

std::optional<HwidSupply::HwidOffSupply> HwidSupply::GiveBackOnSignal() {
  const auto deadline = std::chrono::steady_clock::now() + kSignalWait;
  std::unique_lock<std::mutex> lock(StateMutex(), std::defer_lock);
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline && !RewriteUnderWay()) {
      // Another thread keeps the guard, but rewrites nothing: the standing
      // it noted last tells where the HWID is.
      const Snapshot now = Now();
      switch (now.standing) {
        case Standing::kTaken:
          return HwidOffSupply{now.text, false, Outcome::kLocked};
        case Standing::kSent:
          return HwidOffSupply{now.text, true};
        default:
          return std::nullopt;
      }
    }
    std::this_thread::sleep_for(kLockPoll);
  }
  // Kept to the end of the process, so that no HWID goes out after this.
  static_cast<void>(lock.release());
  if (registered == nullptr) return std::nullopt;
  const HwidText text = Now().text;
  if (registered->state_ == State::kSent) return HwidOffSupply{text, true};
  if (registered->state_ != State::kTaken) return std::nullopt;
  const Waiting until_deadline{{}, [deadline] { return Deadline(deadline); }};
  Outcome given_back = Outcome::kCannotWrite;
  try {
    given_back = registered->Rewrite(false, nullptr, until_deadline, true, FileReplacementSteps{});
  } catch (const std::exception&) {
    // No memory for the rewrite's names and buffers: the HWID stays off.
    NoteRegistered(Standing::kTaken);
  }
  if (given_back == Outcome::kDone) return std::nullopt;
  return HwidOffSupply{text, false, given_back};
}

HwidSupply::Outcome HwidSupply::Rewrite(bool taking, std::ostream* note, const Waiting& waiting,
                                        bool holding, const FileReplacementSteps& steps) {
  bool wait_said = false;
  const auto say_wait = [&] {
    if (wait_said) return;
    wait_said = true;
    if (waiting.begins) waiting.begins();
    if (note != nullptr) *note << kWaitingNote << std::flush;
  };
  const auto gave_up = [&] {
    if (!waiting.gives_up_by) return false;
    const Deadline deadline = waiting.gives_up_by();
    return deadline && std::chrono::steady_clock::now() >= *deadline;
  };
  int attempts = 0;  // rewrites that lost to a change of the file
  for (;;) {
    const qmx::Host::RegularFile file = qmx::Host::RegularFile::OpenForReading(path_);
    if (!file.is_open()) return Outcome::kCannotRead;
    const Locked locked = Lock(file.fd(), say_wait, waiting);
    if (locked == Locked::kFailed) return Outcome::kCannotRead;
    if (locked == Locked::kGaveUp) return Outcome::kLocked;
    struct stat was {};
    if (::fstat(file.fd(), &was) != 0) return Outcome::kCannotRead;
    if (!StillNames(path_, file.fd())) {
      // The run that held the file replaced it meanwhile; the lock of the
      // file it replaced guards nothing. Its turn is taken again on the file
      // that took its place. Found without waiting, the change counts: a
      // path that never names the file that it opens would keep it turning.
      if (gave_up()) return Outcome::kLocked;
      if (locked == Locked::kAtOnce && ++attempts == kRewriteAttempts) {
        return Outcome::kCannotWrite;
      }
      continue;
    }
    if (was.st_nlink > 1) return Outcome::kSecondName;

    std::optional<FirstLine> first;
    std::string prefix;
    if (taking) {
      first = ReadFirstLine(file.fd());
      if (!first) return Outcome::kCannotRead;
      if (!IsHwidText(first->text)) return Outcome::kNoHwid;
    } else {
      // The line keeps its own line end, or gets one when lines follow it now.
      prefix = line_;
      if (prefix.back() != '\n' && was.st_size > 0) prefix += '\n';
    }
    FileReplacement rewrite(path_, FileReplacement::Target::kRegularFile, steps);
    const off_t from = first ? static_cast<off_t>(first->raw.size()) : 0;
    if (!rewrite.CopyFrom(file.fd(), from, prefix, steps)) return Outcome::kCannotWrite;
    // An editor's save or an edit in place since the file was read is not
    // undone: the rewrite starts again from what the file holds then.
    const auto unchanged = [&] {
      return StillNames(path_, file.fd()) && Unchanged(file.fd(), was);
    };
    // The commit and the change of state are one step for the end on a
    // signal, which waits here once it has begun, for ever.
    std::unique_lock<std::mutex> state_lock(StateMutex(), std::defer_lock);
    if (!holding) state_lock.lock();
    const bool noted = registered == this;
    if (noted)
      NoteRegistered(taking ? Standing::kTaking : Standing::kGivingBack,
                     first ? first->text : hwid_text_);
    if (!rewrite.Commit(steps, unchanged)) {
      const int reason = errno;
      if (noted) NoteRegistered(taking ? Standing::kOnFile : Standing::kTaken);
      if (reason == ECANCELED) {
        // A signal's end owns the run: the file stays as it is.
        state_lock.unlock();
        qmx::RunEnd::StopIfSignalled();
      }
      if (unchanged() || ++attempts == kRewriteAttempts) return Outcome::kCannotWrite;
      continue;
    }
    if (taking) {
      line_ = first->raw;
      hwid_text_ = first->text;
      state_ = State::kTaken;
    } else {
      state_ = State::kGivenBack;
    }
    if (noted) NoteRegistered(taking ? Standing::kTaken : Standing::kOnFile);
    return Outcome::kDone;
  }
}

}  // namespace mrl
