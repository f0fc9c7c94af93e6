// The program over a USB HID bridge: a stand-in for hidapi, preloaded into the
// program, carries its reports to and from the simulated board's line.
#include <gtest/gtest.h>

#include <algorithm>

#include "EndToEnd.h"

namespace mrl_test {
namespace {

class EndToEndHidBridge : public EndToEnd {
 protected:
  // Runs mrl with --hid and the given words, the bridge leading to the board.
  ProgramOutcome MrlOverHid(std::vector<std::string> words) {
    words.insert(words.begin(), "--hid");
    ChildStreams streams;
    streams.environment = {std::string("LD_PRELOAD=") + MRL_HID_BRIDGE_STAND_IN,
                           "MRL_TEST_HID_BRIDGE=" + board().device()};
    ProgramOutcome outcome = RunMrl(words, streams);
    static_cast<void>(board().AwaitClosedLine());
    return outcome;
  }
};

const Bytes& Loader() {
  return xip_loader_hexes.at(ImgProtocol::CrystalFrequency::k24_576MHz);
}

struct ChunkCase {
  const char* name;
  std::vector<std::string> words;
  bool hex;  // a hex program goes to the board after the loader image
  std::string out;
};
void PrintTo(const ChunkCase& c, std::ostream* os) {
  *os << c.name;
}

class EndToEndHidChunks : public EndToEndHidBridge,
                          public testing::WithParamInterface<ChunkCase> {};

// The bridge takes a report every 2 ms and the port pauses 1 ms between
// reports, so a chunk of 512 bytes (9 reports) takes at least 26 ms: with
// these timeouts its deadline passes part-way, however fast the machine. The
// chunk goes on where it stopped; whether the run then succeeds or times out
// elsewhere depends on the machine, but the board never gets a byte twice.
TEST_P(EndToEndHidChunks, NoByteOfAChunkReachesTheBoardTwice) {
  const ChunkCase& c = GetParam();
  StartBoard(c.hex ? BoardConfig{} : WithHwid());  // a hex program goes only to a blank board
  std::vector<std::string> words = c.words;
  Bytes images = Loader();
  if (c.hex) {
    const Bytes hex = Pattern(2048, 5);
    words.insert(words.end(), {"--hex", File("program.hex", hex)});
    images.insert(images.end(), hex.begin(), hex.end());
  }
  const ProgramOutcome run = MrlOverHid(words);
  ASSERT_FINISHED(run);
  const Bytes got = board().record().boot_data;
  if (run.status == 0) {
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(AfterStandInWarning(run.err), "");
    EXPECT_EQ(got, images);
    return;
  }
  EXPECT_EQ(run.status, 4) << run.err;
  const std::string timed_out = "Operation timed out\n";
  EXPECT_TRUE(run.err.size() >= timed_out.size() &&
              run.err.compare(run.err.size() - timed_out.size(), timed_out.size(), timed_out) == 0)
      << run.err;
  ASSERT_LE(got.size(), images.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), images.begin())) << "a byte went twice";
}

const std::string kExtracted =
    kLoaderOut + "Extracted HWID = " + HexForm(kBoardHwid) + Base32Form(kBoardHwid) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Timeouts, EndToEndHidChunks,
    testing::Values(ChunkCase{"Gethwid10", {"--gethwid", "--timeout", "10"}, false, kExtracted},
                    ChunkCase{"Gethwid12", {"--gethwid", "--timeout", "12"}, false, kExtracted},
                    ChunkCase{"Gethwid20", {"--gethwid", "--timeout", "20"}, false, kExtracted},
                    ChunkCase{"Hex12", {"--timeout", "12"}, true, kLoaderOut + kHexOut}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mrl_test
