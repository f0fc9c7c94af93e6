#pragma once
// A HWID supply's lines as the end-to-end tests write them, and the lines the
// program says of a HWID that left its supply for good.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd.h"

namespace mrl_test {

// The supply's lines: twenty HWIDs.
inline std::vector<std::string> SupplyLines() {
  std::vector<std::string> lines;
  const std::string alphabet = "0123456789ABCDEFGHJKLMNPQRTUVWXY";
  for (std::size_t i = 0; i < 20; ++i) lines.push_back(std::string(12, alphabet[i + 1]));
  return lines;
}
inline const std::vector<std::string> kLines = SupplyLines();

// The lines from the first-th to the one before end, each with its line feed.
inline std::string Lines(std::size_t first, std::size_t end = kLines.size()) {
  std::string text;
  for (std::size_t i = first; i < end; ++i) text += kLines[i] + "\n";
  return text;
}

inline HWID::Raw Hwid(const std::string& text) {
  return HWID::base32ToRaw(text.c_str());
}

// The line that says which HWID the board of a failed run may hold.
inline std::string TakenOffLine(const std::string& hwid) {
  return "The board may now hold HWID " + HexForm(Hwid(hwid)) + Base32Form(Hwid(hwid)) +
         ", so it was taken off the HWID text file.\n";
}

// The line that says which HWID never reached the board but is no longer on
// the supply, which another program kept locked: nothing calls that supply
// unwritable.
inline std::string NotPutBackLine(const std::string& hwid) {
  return "HWID " + HexForm(Hwid(hwid)) + Base32Form(Hwid(hwid)) +
         " did not reach the board, but could not be put back on the HWID text file.\n";
}

// The line that says which HWID the end of a run cut off in its give-back's
// commit, so that the supply may hold it or not.
inline std::string CutGiveBackLine(const std::string& hwid) {
  return "HWID " + HexForm(Hwid(hwid)) + Base32Form(Hwid(hwid)) +
         " did not reach the board; the run ended while it was put back on the HWID text file, "
         "which may or may not hold it.\n";
}

// How a run that took the first HWID of a supply may end on a signal: with
// what it said after its failure (when it failed) and the signal's line,
// where the HWID is, and what the supply holds. The HWID is back on the
// supply, on the board, or named; never off the supply and unsaid.
struct HwidEnding {
  std::string said;  // after the signal's line
  bool on_board;
  std::string supply;
};
inline std::vector<HwidEnding> HwidEndings() {
  const std::string& hwid = kLines[0];
  return {{"", false, Lines(0)},
          {"", true, Lines(1)},
          {NotPutBackLine(hwid), false, Lines(1)},
          {CutGiveBackLine(hwid), false, Lines(0)},
          {CutGiveBackLine(hwid), false, Lines(1)}};
}

// Whether holds() comes true within ten seconds, far beyond the time a run
// takes to reach any point also on a busy machine; looked at every few
// milliseconds.
inline bool Eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace mrl_test
