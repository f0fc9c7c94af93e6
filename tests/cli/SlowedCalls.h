#pragma once
// A run of the program with some of its system calls slowed by the preloaded
// library of tests/support/SlowCalls.cpp, and the moments those calls began,
// so that a test can signal the run while one of them is under way.

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace mrl_test {

class SlowedCalls {
 public:
  // The environment settings of a run that slows what slowing asks for
  // (MRL_SLOW_*=...; see SlowCalls.cpp), and notes here when a slowed call
  // begins. AddressSanitizer's runtime as GCC links it, a shared library,
  // refuses to run after a preloaded library unless told not to look;
  // clang's, linked into the program, never looks.
  std::vector<std::string> Environment(std::vector<std::string> slowing) const {
    slowing.push_back(std::string("LD_PRELOAD=") + MRL_SLOW_CALLS);
    slowing.push_back("MRL_SLOW_MARKER=" + Marker());
    slowing.push_back("ASAN_OPTIONS=" + AsanOptions());
    return slowing;
  }
  // The names of the slowed calls that have begun, in order.
  std::vector<std::string> Begun() const {
    std::istringstream text(TempDir::Read(Marker()));
    std::vector<std::string> calls;
    for (std::string call; std::getline(text, call);) calls.push_back(call);
    return calls;
  }
  // Waits until count slowed calls have begun; false when timeout passed first.
  bool AwaitBegun(std::size_t count, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (Begun().size() < count) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

 private:
  std::string Marker() const { return dir_ / "begun"; }
  static std::string AsanOptions() {
    const char* const given = std::getenv("ASAN_OPTIONS");
    const std::string kept = given != nullptr && *given != '\0' ? std::string(given) + ":" : "";
    return kept + "verify_asan_link_order=0";
  }

  TempDir dir_;
};

}  // namespace mrl_test
