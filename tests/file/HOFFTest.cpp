/*
 * Tests the HOFF reader, overlap checker and writer through string streams. Reading cases go
 * through Read, and the table cases compare codes through CodeOf. Written files are read back and
 * compared with what was written, and single sections are read from and written to raw byte
 * streams.
 */
#include "file/HOFF.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

// Parses the whole text. The result holds the file at index 0 and the error at index 1.
qmx::Result<HOFF::File, HOFF::Error> Read(const std::string& text) {
  std::istringstream is(text);
  return HOFF::FromStream(is);
}

// Folds a result into one number for the tables: 0 on success, otherwise the error's code, such as
// 2 for text that does not parse and 3 for a missing field.
int CodeOf(const std::string& text) {
  const auto result = Read(text);
  return result.index() == 0 ? 0 : static_cast<int>(std::get<1>(result));
}

// One entry with one section whose parts are replaceable.
std::string Doc(const std::string& section, const std::string& tail = "") {
  return R"({"version": 1, "entries": [{"name": "app", "target": "flash", "sections": [)" +
         section + "]}]" + tail + "}";
}

// Keys the reader does not know (x, y and z, at three levels) are passed over, and text after the
// document's closing brace is never read.
TEST(HOFFReadTest, ReadsEveryField) {
  const auto result = Read(R"({"version": 7, "x": 1, "metadata": {"who": "bench"},
      "entries": [{"name": "app", "target": "flash", "y": [1],
                   "sections": [{"name": "code", "offset": 4096, "bytes": [1, 2, 255], "z": 0}]}]}
      trailing text is not read)");
  ASSERT_EQ(0u, result.index());
  const HOFF::File& file = std::get<0>(result);
  EXPECT_EQ(7u, file.version);
  EXPECT_EQ((std::map<std::string, std::string>{{"who", "bench"}}), file.metadata);
  ASSERT_EQ(1u, file.GetEntries().size());
  const HOFF::Entry& entry = file.entries[0];
  EXPECT_EQ("app", entry.name);
  EXPECT_EQ("flash", entry.target);
  ASSERT_EQ(1u, entry.sections.size());
  EXPECT_EQ("code", entry.sections[0].name);
  EXPECT_EQ(4096u, entry.sections[0].offset);
  EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 255}), entry.sections[0].bytes);
}

// Numbers are cast as the JSON library casts them: offset -1 becomes 4294967295, byte 300 keeps
// its low eight bits as 44, and 2.9 is cut to 2.
TEST(HOFFReadTest, NumbersWrapLikeTheLibrarysCast) {
  const auto result = Read(Doc(R"({"name": "s", "offset": -1, "bytes": [300, 2.9]})"));
  ASSERT_EQ(0u, result.index());
  const HOFF::Section& section = std::get<0>(result).entries[0].sections[0];
  EXPECT_EQ(4294967295u, section.offset);
  EXPECT_EQ((std::vector<std::uint8_t>{44, 2}), section.bytes);
}

// Code 2 covers unparsable text and values of the wrong type or out of range, and code 3 covers
// missing fields. In the last case the nameless section gives 3 even though its offset is also of
// the wrong type.
TEST(HOFFReadTest, BadDocumentsGiveTheirCodes) {
  const struct {
    const char* what;
    std::string text;
    int code;
  } cases[] = {
      {"valid", Doc(R"({"name": "s", "offset": 0, "bytes": []})"), 0},
      {"no metadata is fine", R"({"version": 1, "entries": []})", 0},
      {"empty stream", "", 2},
      {"not JSON", "{\"version\": ", 2},
      {"array at the top", "[1, 2]", 2},
      {"null metadata", R"({"version": 1, "entries": [], "metadata": null})", 2},
      {"metadata of numbers", R"({"version": 1, "entries": [], "metadata": {"a": 1}})", 2},
      {"offset as a string", Doc(R"({"name": "s", "offset": "0", "bytes": []})"), 2},
      {"bytes not an array", Doc(R"({"name": "s", "offset": 0, "bytes": 5})"), 2},
      {"byte as a string", Doc(R"({"name": "s", "offset": 0, "bytes": ["1"]})"), 2},
      {"byte too large a float", Doc(R"({"name": "s", "offset": 0, "bytes": [1e300]})"), 2},
      {"offset too large a float", Doc(R"({"name": "s", "offset": 5e9, "bytes": []})"), 2},
      {"number beyond double", Doc(R"({"name": "s", "offset": 1e999, "bytes": []})"), 2},
      {"no version", R"({"entries": []})", 3},
      {"no entries", R"({"version": 1})", 3},
      {"entry without target", R"({"version": 1, "entries": [{"name": "a", "sections": []}]})", 3},
      {"section without bytes", Doc(R"({"name": "s", "offset": 0})"), 3},
      {"first failure decides", Doc(R"({"offset": "x", "bytes": []})"), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, CodeOf(c.text)) << c.what;
}

// Only codes 2 and 3 have messages of their own; every other code tried, 0 and 255 among them,
// reads as the overlap message.
TEST(HOFFReadTest, MessagesOfTheCodes) {
  EXPECT_EQ("HOFF object missing required field.", HOFF::Error(3).msg());
  EXPECT_EQ("Error parsing HOFF file", HOFF::Error(2).msg());
  for (std::uint8_t code : {0, 1, 4, 255})
    EXPECT_EQ("Overlapping sections in entry", HOFF::Error(code).msg()) << int{code};
}

HOFF::Section Sized(unsigned offset, std::size_t size) {
  return HOFF::Section{"s", offset, std::vector<std::uint8_t>(size, 0xAA)};
}

// An empty section at an offset inside another counts as overlapping, but two empty ones at the
// same offset do not. Spans end at offset plus size without wrapping, so the span starting at
// 0xFFFFFFC0 with 128 bytes covers 0xFFFFFFF0 but not 0.
TEST(HOFFValidTest, OverlapOfSectionsWithinAnEntry) {
  const struct {
    const char* what;
    std::vector<HOFF::Section> sections;
    bool valid;
  } cases[] = {
      {"touching", {Sized(0, 4), Sized(4, 4)}, true},
      {"same start", {Sized(16, 2), Sized(16, 8)}, false},
      {"second inside first", {Sized(0, 8), Sized(2, 2)}, false},
      {"first inside second", {Sized(2, 2), Sized(0, 8)}, false},
      {"empty inside", {Sized(0, 4), Sized(2, 0)}, false},
      {"two empty at one offset", {Sized(2, 0), Sized(2, 0)}, true},
      {"third overlaps first", {Sized(0, 4), Sized(10, 2), Sized(3, 1)}, false},
      // The first one's end passes 2^32, which does not wrap round to 0.
      {"inside one that passes 2^32", {Sized(0xFFFFFFC0, 128), Sized(0xFFFFFFF0, 2)}, false},
      {"at 0 beside one that passes 2^32", {Sized(0xFFFFFFC0, 128), Sized(0, 64)}, true},
      {"none", {}, true},
  };
  for (const auto& c : cases) {
    const HOFF::Entry entry{"e", "eeprom", c.sections};
    EXPECT_EQ(c.valid, !entry.IsValid().failed()) << c.what;
    if (!c.valid) {
      // A failed check converts to 1, the overlap code.
      EXPECT_EQ(1, static_cast<int>(entry.IsValid())) << c.what;
    }
  }
}

// Sections at the same offsets in different entries are allowed; one bad entry fails the whole
// file with code 1.
TEST(HOFFValidTest, EntriesAreCheckedSeparately) {
  HOFF::File file;
  file.entries = {{"a", "flash", {Sized(0, 4)}}, {"b", "flash", {Sized(0, 4)}}};
  EXPECT_FALSE(file.IsValid().failed());
  file.entries.push_back({"c", "flash", {Sized(0, 4), Sized(1, 1)}});
  EXPECT_EQ(1, static_cast<int>(file.IsValid()));
}

// Two entries, an empty section and bytes at both ends of the byte range, so the writer meets each
// kind of value.
HOFF::File Sample() {
  HOFF::File file;
  file.version = 3;
  file.entries = {{"app", "flash", {{"code", 0x100, {0, 1, 254, 255}}, {"empty", 7, {}}}},
                  {"boot", "eeprom", {}}};
  file.metadata = {{"board", "mx2"}, {"rev", "b"}};
  return file;
}

// A stream width of 2 makes the writer indent, which puts line breaks in the output; width 0 gives
// one compact line. Either way, reading the text back must give a file equal to the sample.
TEST(HOFFWriteTest, RoundTripsCompactAndIndented) {
  for (int width : {0, 2}) {
    std::ostringstream os;
    if (width) os << std::setw(width);
    Sample().ToStream(os);
    EXPECT_EQ(width != 0, os.str().find('\n') != std::string::npos) << width;
    const auto back = Read(os.str());
    ASSERT_EQ(0u, back.index()) << os.str();
    EXPECT_EQ(Sample(), std::get<0>(back));
  }
}

// Keys come out sorted, and empty metadata is written as an empty object rather than left out.
TEST(HOFFWriteTest, WritesEmptyMetadataAndSortedKeys) {
  std::ostringstream os;
  HOFF::File{}.ToStream(os);
  EXPECT_EQ(R"({"entries":[],"metadata":{},"version":0})", os.str());
}

TEST(HOFFSectionTest, RawBytesFromAndToStreams) {
  std::istringstream is(std::string("ab\0 \n\xff", 6));
  is.get();  // starts from the stream's position
  // FromEEM takes every byte from the stream's position to its end, zero, space, line feed and
  // 0xff included, without skipping whitespace; ToEEM writes them back unchanged.
  const HOFF::Section section = HOFF::Section::FromEEM("eem", 12, is);
  EXPECT_EQ("eem", section.name);
  EXPECT_EQ(12u, section.offset);
  EXPECT_EQ((std::vector<std::uint8_t>{'b', 0, ' ', '\n', 0xff}), section.bytes);
  EXPECT_EQ(5u, section.GetSize());

  std::ostringstream os;
  section.ToEEM(os);
  EXPECT_EQ(std::string("b\0 \n\xff", 5), os.str());
}

// FixedBuf has a three-char put area and the default overflow, which refuses any more, so writing
// ten bytes leaves just the first three in storage.
TEST(HOFFSectionTest, ToEEMStopsWhereTheBufferRefuses) {
  char storage[3];
  struct FixedBuf : std::streambuf {
    FixedBuf(char* p, std::size_t n) { setp(p, p + n); }
  } buf(storage, sizeof storage);
  std::ostream os(&buf);
  Sized(0, 10).ToEEM(os);
  EXPECT_EQ(std::string(3, '\xAA'), std::string(storage, 3));
}

}  // namespace
