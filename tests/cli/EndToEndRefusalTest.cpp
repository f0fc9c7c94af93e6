// Command lines that are refused end with status 1 and their reasons on
// standard error, and nothing reaches the board; those that only ask for help,
// the version or nothing at all end with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "EndToEnd.h"
#include "file/TCF.h"

namespace mrl_test {
namespace {

// Status that every refused command line must end with; the help, version and empty cases below
// end with 0 instead.
constexpr int kRefused = 1;

// One refused command line; the run passes only if its whole standard error equals one entry of
// errs exactly.
struct RefusalCase {
  std::vector<std::string> words;  // the board's port goes in front
  // The whole of standard error: one of these, as a container's labels may come in any order.
  std::vector<std::string> errs;
};

// Builds the parser's line for a bad option value: Invalid("fast", "--baud") gives "the argument
// ('fast') for option '--baud' is invalid\n", the whole of standard error for such a case.
std::string Invalid(const std::string& token, const std::string& option) {
  return "the argument ('" + token + "') for option '" + option + "' is invalid\n";
}

class EndToEndRefusal : public EndToEnd {
 protected:
  // A board that runs its own program keeps every byte the host sends it.
  EndToEndRefusal() {
    // Every test of this fixture starts from a board that already holds a HWID and runs its own
    // program, so that a run reaching it would show in its record.
    BoardConfig config = WithHwid();
    config.initial_program = Program::kUserProgram;
    StartBoard(config);
  }

  // Writes a TCF table into the fixture's folder with one two-byte image under each label and
  // returns the file's path; no labels gives an empty table.
  std::string Tcf(const std::string& name, std::vector<std::string> labels) {
    TCF::FirmwareMap entries;
    for (const std::string& label : labels) {
      entries.emplace(label, TCF::FirmwareFile(qmx::File::Img(qmx::File::Bytes{1, 2})));
    }
    std::ostringstream text;
    TCF::Table(std::move(entries)).ToStream(text);
    return dir_.Write(name, text.str());
  }

  // Writes the HOFF file as JSON by hand, each entry targeting the EEPROM with no sections, and
  // returns its path; the labels go in unescaped.
  std::string Hoff(const std::string& name, const std::vector<std::string>& labels) {
    std::string text = R"({"version": 1, "entries": [)";
    for (const std::string& label : labels) {
      // Compares addresses, not text, so that a comma goes before every entry but the first.
      if (&label != &labels.front()) text += ",";
      text += R"({"name": ")" + label + R"(", "target": "eeprom", "sections": []})";
    }
    return dir_.Write(name, text + "]}");
  }

  // Checks each case in turn against the same board; the EEPROM is taken once, before any case, so
  // a case that changed it fails that case and every later one.
  void ExpectRefused(const std::vector<RefusalCase>& cases) {
    const Bytes eeprom = board().eeprom();
    for (const RefusalCase& c : cases) {
      std::string line;
      // The words joined with spaces serve only as the trace that names the failing case.
      for (const std::string& word : c.words) line += word + " ";
      SCOPED_TRACE(line);
      const ProgramOutcome run = Mrl(c.words);
      ASSERT_FINISHED(run);
      EXPECT_EQ(run.status, kRefused);
      EXPECT_EQ(run.out, "");
      // Order of errs does not matter; any one exact match is enough.
      EXPECT_NE(std::find(c.errs.begin(), c.errs.end(), run.err), c.errs.end()) << run.err;
      // Besides status and output, a refusal must leave the board's record as if no run had
      // happened.
      ExpectBoardUntouched(board().record());
      EXPECT_EQ(board().eeprom(), eeprom);
    }
  }
};

// Each line is refused by the parser itself, before any check of what the options mean.
TEST_F(EndToEndRefusal, CommandLinesThatDoNotParse) {
  ExpectRefused({
      {{"--gethwid", "--no_such_option"}, {"unrecognised option '--no_such_option'\n"}},
      {{"--gethwid", "--hex"}, {"the required argument for option '--hex' is missing\n"}},
      {{"--gethwid", "--baud", "fast"}, {Invalid("fast", "--baud")}},
      {{"--img", "a.img", "--offset", "0x10000"}, {Invalid("0x10000", "--offset")}},
      {{"--gethwid", "--baud", "1", "--baud", "2"},
       {"option '--baud' cannot be specified more than once\n"}},
      {{"--gethwid", "stray"},
       {"too many positional options have been specified on the command line\n"}},
  });
}

// Each unsigned option, in the separate and the joined form.
TEST_F(EndToEndRefusal, NegativeNumbers) {
  // Covers the separate form ("--baud", "-1") and the joined form ("--timeout=-1") for each
  // unsigned option.
  ExpectRefused({
      {{"--gethwid", "--baud", "-1"}, {Invalid("-1", "--baud")}},
      {{"--gethwid", "--protocol", "-1"}, {Invalid("-1", "--protocol")}},
      {{"--gethwid", "--timeout", "-5"}, {Invalid("-5", "--timeout")}},
      {{"--gethwid", "--timeout=-1"}, {Invalid("-1", "--timeout")}},
      {{"--gethwid", "--reset_timeout=-1"}, {Invalid("-1", "--reset_timeout")}},
      {{"--gethwid", "--reset_timeout", "-1"}, {Invalid("-1", "--reset_timeout")}},
      {{"--gethwid", "--crys_freq", "-2"}, {Invalid("-2", "--crys_freq")}},
      {{"--hid", "--hid_cmd", "-1"}, {Invalid("-1", "--hid_cmd")}},
      {{"--clear", "--offset", "-2"}, {Invalid("-2", "--offset")}},
      {{"--clear", "--length=-2"}, {Invalid("-2", "--length")}},
  });
}

// No serial line runs at 0 baud: for a serial port that rate means hang-up.
TEST_F(EndToEndRefusal, ZeroIsNoBaudRate) {
  // "00" and "+0" are other spellings of zero and are refused like "0"; the error repeats the
  // token as typed.
  ExpectRefused({
      {{"--gethwid", "--baud", "0"}, {Invalid("0", "--baud")}},
      {{"--gethwid", "--baud=0"}, {Invalid("0", "--baud")}},
      {{"--gethwid", "-b", "00"}, {Invalid("00", "--baud")}},
      {{"--gethwid", "--baud", "+0"}, {Invalid("+0", "--baud")}},
  });
}

// The RF loader takes an image and nothing else; what only the EEPROM loader
// does (a TBF table for the HWID, the flash, the reset through the
// passthrough) would wait for an answer that never comes after the RF target
// was written. A HWID supply keeps its line.
TEST_F(EndToEndRefusal, RfLoadingOfWhatOnlyTheEepromLoaderDoes) {
  // Each reason of this test is followed by this common line, so it is appended to every expected
  // message.
  const std::string processing = "Error processing arguments\n";
  const std::string hwid =
      "RF loading does not currently support programming a HWID without an xip file.\n" +
      processing;
  const std::string flash = "RF loading does not currently support flash targets.\n" + processing;
  const std::string reset =
      "RF loading does not currently support the reset through the Belto LS passthrough.\n" +
      processing;
  // The supply holds two lines; the file must read the same after every refused run.
  const std::string supply_text = "CDEFGHJKLMNP\nQRTUVWXY0123\n";
  const std::string supply = dir_.Write("hwids.txt", supply_text);
  const std::string img = File("a.img", Pattern(1024, 1));
  const std::string xip = File("c.xip", XipContainer());
  const std::vector<RefusalCase> cases{
      {{"--rfload", "--img", img, "-s", kHwidText, "--force"}, {hwid}},
      {{"--rfload", "--img", img, "-s", supply, "--hwid_file", "--force"}, {hwid}},
      {{"--rfload", "--tcf", Tcf("one.tcf", {"app"}), "--tcf_entry", "app", "-s", kHwidText},
       {hwid}},
      {{"--rfload", "--img", img, "--flash", "--force"}, {flash}},
      {{"--rfload", "--xip", xip, "--flash", "--force"}, {flash}},
      {{"--rfload", "--xip", xip, "-s", supply, "--hwid_file", "--flash", "--force"}, {flash}},
      {{"--rfload", "--img", img, "--force", "--belto_ls_gx2", "--reset"}, {reset}},
      {{"--rfload", "--xip", xip, "--belto_ls_gx2", "-r"}, {reset}},
  };
  // Runs each case on its own so that the supply file is checked right after it, not only once at
  // the end.
  for (const RefusalCase& c : cases) {
    ExpectRefused({c});
    // A refused run takes no HWID from the supply file: its text is unchanged.
    EXPECT_EQ(TempDir::Read(supply), supply_text);
  }
}

// These pass the parser but break a rule between options, so each reason ends with the common
// processing line; two broken rules give both reasons in order.
TEST_F(EndToEndRefusal, ExclusiveOptionsBoundsAndContradictions) {
  const std::string processing = "Error processing arguments\n";
  ExpectRefused({
      {{"--hex", "a.hex", "--xip", "b.xip"},
       {"The following provided flags are mutually exclusive:\nhex\nxip\n"}},
      {{"--clear", "--help"},
       {"The following provided flags are mutually exclusive:\nclear\nhelp\n"}},
      {{"--protocol", "3", "--crys_freq", "0", "--gethwid"},
       {"Invalid protocol version provided.\nInvalid crystal frequency provided.\n" + processing}},
      {{"--crys_freq", "3", "--gethwid"}, {"Invalid crystal frequency provided.\n" + processing}},
      {{"--img", "a.img", "--ram_only", "--force"},
       {"Only hex files can reside solely in RAM.\n" + processing}},
      {{"--hex", "a.hex", "--ram_only", "--force"},
       {"Force loading and RAM-only are mutually exclusive.\n" + processing}},
      {{"--hex", "a.hex", "--rfload"},
       {"RF loading does not currently support non-xip files.\n" + processing}},
      {{"--xip", "a.xip", "--offset", "2"},
       {"None of hex, tbf, xip, or IS2023 files can be loaded at arbitrary offsets.\n" +
        processing}},
      {{"--img", "a.img", "--offset", "2", "--rfload"},
       {"RF loading does not currently support loading at arbitrary offsets.\n" + processing}},
      {{"--length", "4096", "--gethwid"},
       {"Length argument only applies to extract and clear functions.\n" + processing}},
      {{"--hwid_file", "--gethwid"},
       {"hwid_file argument is only valid if sethwid is also specified.\n" + processing}},
      {{"--hid", "--gethwid"},
       {"Must specify either a serial port or HID device, not both.\n" + processing}},
      {{"--mordell", "--gethwid"},
       {"Must specify a HID device to use mordell flag.\n" + processing}},
      {{"--hid_cmd", "1"}, {"Must specify an HID device to use hid_cmd.\n" + processing}},
      // A refusal is not overridden by the version.
      {{"--version", "--ram_only", "--force"},
       {"Only hex files can reside solely in RAM.\n" + processing}},
  });
}

TEST_F(EndToEndRefusal, EntriesThatCannotBeSelected) {
  // A file that parses as neither TCF nor HOFF, used for both formats.
  const std::string garbage = dir_.Write("garbage", std::string("not a container\n"));
  const std::string tcf = Tcf("two.tcf", {"app", "boot"});
  // The start of the message shared by both orders of a two-entry TCF file; the available labels
  // follow it.
  const std::string tcf_several =
      "Input TCF file contains multiple firmware files, but tcf_entry was not supplied to select "
      "one.\nAvailable entries are:\n";
  // Two entries, so that selecting none is refused and listing them has a fixed order, a then b.
  const std::string hoff = Hoff("two.hoff", {"a", "b"});
  ExpectRefused({
      {{"--tcf", dir_ / "missing.tcf"}, {"Cannot open file\n"}},
      {{"--tcf", garbage}, {"Invalid file format\n"}},
      {{"--tcf", Tcf("empty.tcf", {})}, {"Input TCF file does not contain any firmware files.\n"}},
      {{"--tcf", tcf}, {tcf_several + "app\nboot\n", tcf_several + "boot\napp\n"}},
      {{"--tcf", Tcf("one.tcf", {"app"}), "--tcf_entry", "APP"},
       {"No firmware with label \"APP\" found within the input TCF file.\n"
        "Available entries are:\napp\n"}},
      {{"--hoff", garbage}, {"Error parsing HOFF file\n"}},
      {{"--hoff", Hoff("empty.hoff", {})}, {"HOFF file does not contain any firmware files.\n"}},
      {{"--hoff", hoff},
       {"HOFF file contains multiple firmware files, but hoff_entry was not supplied to select "
        "one.\nAvailable HOFF entries are:\na\nb\n"}},
      {{"--hoff", hoff, "--hoff_entry", "c"},
       {"No HOFF entry with label \"c\" found within the input HOFF file.\n"
        "Available HOFF entries are:\na\nb\n"}},
      // The version does not make up for an entry that cannot be selected.
      {{"--tcf", dir_ / "missing.tcf", "--version"}, {"Cannot open file\n"}},
  });
}

// Without a port, so that nothing is even opened.
TEST_F(EndToEndRefusal, HelpVersionAndNothingToDoEndWithZero) {
  // Each case gives the words and the text standard output must start with; an empty start means
  // no output at all.
  const struct {
    std::vector<std::string> words;
    std::string out_start;
  } cases[] = {
      {{"--help"}, "\nDownload / Terminal Actions:\n"},
      {{"--version"}, "v2.0-205-g1737eae\n"},
      {{"--version", "--gethwid", "--hex", "a.hex", "--xip", "b.xip"}, "v2.0-205-g1737eae\n"},
      {{}, ""},
      {{"--tcf_entry", "a", "--hoff_entry", "b", "--baud", "9600"}, ""},
  };
  // Each case must end with status 0 and an empty standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out_start);
    // Runs without the board's port, unlike Mrl in ExpectRefused.
    const ProgramOutcome run = RunMrl(c.words);
    ASSERT_FINISHED(run);
    EXPECT_EQ(run.status, 0);
    // Cases that do nothing must print nothing, while help and version only need to start with the
    // expected text.
    if (c.out_start.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      // compare returns 0 only when the output begins with out_start; the full help text is not
      // checked.
      EXPECT_EQ(run.out.compare(0, c.out_start.size(), c.out_start), 0) << run.out;
    }
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace mrl_test
