/*
 * Checks mrl::IsHwidText, the test for exactly twelve characters from the 32-symbol alphabet that
 * leaves out I, O, S and Z; wrong lengths fail, and every byte value is tried at both ends of an
 * otherwise valid text.
 */
#include "supply/HwidSupply.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

TEST(IsHwidText, TakesTwelveCharactersOfTheAlphabetOnly) {
  const std::string alphabet = "0123456789ABCDEFGHJKLMNPQRTUVWXY";
  EXPECT_TRUE(mrl::IsHwidText(alphabet.substr(0, 12)));
  EXPECT_TRUE(mrl::IsHwidText(alphabet.substr(12, 12)));
  // The windows starting at 0, 12 and 20 together cover all 32 symbols of the alphabet.
  EXPECT_TRUE(mrl::IsHwidText(alphabet.substr(20, 12)));
  for (const char* text : {"", "0123456789A", "0123456789ABC"}) {
    EXPECT_FALSE(mrl::IsHwidText(text)) << text;
  }
  // Every byte value in the first and in the last group of a valid text.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const bool in_alphabet = c != '\0' && alphabet.find(c) != std::string::npos;
    for (std::size_t at : {std::size_t{0}, std::size_t{11}}) {
      std::string text = "0123456789AB";
      text[at] = c;
      EXPECT_EQ(mrl::IsHwidText(text), in_alphabet) << "byte " << byte << " at " << at;
    }
  }
}

}  // namespace
