#pragma once
// A HWID text file that runs on several boards share: each takes one line, and
// holds the file only for the moment that takes it (or gives it back), so that
// no run waits while another waits for its board, and no two runs ever get
// the same HWID. The file is read again from what its path names at each of
// those moments, so that a line another run took, an editor's save or an edit
// in place meanwhile is neither lost nor undone.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "host/FileReplacement.h"

namespace mrl {

using qmx::Host::FileReplacement;
using qmx::Host::FileReplacementSteps;

// Whether text is a HWID as people type it: twelve characters, each of the
// alphabet. A typo must not become a board's identity, so both ways of giving
// the HWID to program accept nothing else.
bool IsHwidText(std::string_view text);

class HwidSupply {
 public:
  enum class Outcome {
    kDone,
    kCannotRead,   // no regular file, or one that cannot be read or locked
    kSecondName,   // the file has another name (a hard link) that a rewrite would part
    kNoHwid,       // its first line is no HWID text
    kCannotWrite,  // the file, or one beside it, cannot be written
    kLocked,       // another program held the file's lock until the wait gave up
  };
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // How long the end of the process on a signal waits for the supply at the
  // most, and how long the end of a run waits for it once a signal came.
  static constexpr std::chrono::milliseconds kSignalWait{3000};

  // How a rewrite waits while another program holds the file's lock.
  struct Waiting {
    // Called once, when the lock is first found held, before the wait is
    // said on the rewrite's stream.
    std::function<void()> begins;
    // Called before each look at the lock while waiting: the moment by which
    // the wait gives up (kLocked), none while it goes on. Without it the wait
    // goes on until the lock is free.
    std::function<Deadline()> gives_up_by;
  };

  // The supply at path (through symbolic links); nothing is opened yet. Only
  // one supply of a process is the one that GiveBackOnSignal sees: the one
  // made last. Main thread only, but for GiveBackOnSignal.
  explicit HwidSupply(std::string path);
  ~HwidSupply();
  HwidSupply(const HwidSupply&) = delete;
  HwidSupply& operator=(const HwidSupply&) = delete;

  // Checks, holding nothing and changing nothing, that the file is one that
  // Take can use now: a readable regular file of one name, whose first line
  // is HWID text, that this user may write and that can be rewritten (a file
  // beside it can be made and holds the rest of it).
  [[nodiscard]] Outcome Check(const FileReplacementSteps& steps = FileReplacementSteps{});
  // Why the last Check found that the file cannot be rewritten, where that
  // is known: the owner or group that a new file could not keep. Nothing when
  // it can, or fails otherwise. Main thread only.
  const std::optional<qmx::Host::UnkeptOwnership>& unkept_ownership() const {
    return unkept_ownership_;
  }
  // Whether the file is the one that path names, when path names anything.
  bool IsTheFile(const std::string& path) const;

  // Takes the first line off the file that the path names now: under the
  // file's lock, which another run may hold for a moment (said once on out,
  // then waited for without a deadline, behind any number of runs that take
  // their lines first), the file is replaced by its rest.
  // Once kDone, hwid_text() is the line's HWID, which from now on is this
  // run's until MarkSent or GiveBack. Not again once taken.
  [[nodiscard]] Outcome Take(std::ostream& out,
                             const FileReplacementSteps& steps = FileReplacementSteps{});
  bool taken() const { return state_ != State::kUntaken; }
  const std::string& hwid_text() const { return hwid_text_; }

  // The taken HWID starts on its way to the board: it is no longer given
  // back, whatever happens. Any thread; nothing when no HWID is held. Once
  // the end on a signal has begun, it waits for ever.
  void MarkSent();
  bool sent() const { return state_ == State::kSent; }
  // Whether a taken HWID is held, neither sent nor given back.
  bool holds() const { return state_ == State::kTaken; }

  // Puts the held HWID back as the file's first line, under the lock as
  // Take, waiting for it as waiting says (the wait said on out); the file's
  // other lines stay as they are then. kDone at once when no HWID is held.
  // Holds nothing that GiveBackOnSignal needs while it waits.
  [[nodiscard]] Outcome GiveBack(std::ostream& out, const Waiting& waiting = Waiting{},
                                 const FileReplacementSteps& steps = FileReplacementSteps{});
  // Where the HWID of the supply made last stands.
  enum class Standing {
    kOnFile,      // not taken, or given back
    kTaking,      // the file is being replaced by its rest
    kTaken,       // off the file, not sent
    kGivingBack,  // the file is being replaced by the HWID and the file
    kSent,        // off the file for good: it may have reached the board
  };
  using HwidText = std::array<char, 13>;  // twelve characters and a zero
  struct Snapshot {
    Standing standing = Standing::kOnFile;
    HwidText text{};  // when not kOnFile
  };
  // The standing as noted at its latest change, for an end that cannot wait
  // for the supply. Allocates nothing and takes no lock: any thread, also a
  // signal handler.
  static Snapshot Now();
  // Whether the file is being rewritten (kTaking, kGivingBack), as Now tells.
  static bool RewriteUnderWay();

  // A HWID that is off its file for good: the run took it and did not put
  // it back.
  struct HwidOffSupply {
    HwidText text{};
    // Whether it may have reached the board (it went out); else it did not,
    // and why it could not be put back.
    bool may_be_on_board = false;
    Outcome why_not_back = Outcome::kDone;
  };
  // GiveBack for the end of the process on a signal, on the thread that
  // takes it: waits for the supply kSignalWait at the most, and longer only
  // while another thread's rewrite of the file is under way; says nothing,
  // and gives up when it cannot have the file in that time. The HWID that is
  // off the file then, if any, for the caller to name; also when the memory
  // for the give-back runs out. The process must end next: from here on no
  // thread takes or sends a HWID (MarkSent waits for ever).
  [[nodiscard]] static std::optional<HwidOffSupply> GiveBackOnSignal();

 private:
  enum class State { kUntaken, kTaken, kSent, kGivenBack };

  // Replaces the file under its lock: by its rest when taking, else by the
  // held line and the whole file; waits for the lock as waiting says, the
  // wait said on note when there is one. Takes the state's guard only for
  // the commit, unless the caller holds it already (holding).
  Outcome Rewrite(bool taking, std::ostream* note, const Waiting& waiting, bool holding,
                  const FileReplacementSteps& steps);

  std::string path_;
  std::atomic<State> state_{State::kUntaken};
  std::string hwid_text_;  // the taken line's HWID
  std::string line_;       // the taken line as it stood, line end included
  std::optional<qmx::Host::UnkeptOwnership> unkept_ownership_;  // found by Check
};

}  // namespace mrl
