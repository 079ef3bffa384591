/*
 * Checks the byte and string helpers on small buffers: what a copy returns, how comparisons report
 * a difference and how far fills reach. Several buffers are prefilled so that a write past the end
 * shows.
 */
#include <cstdint>
#include <cstring>

#include "core/host/strmem.h"
#include "tests/support/kvn_test.h"

namespace {

class StrMem : public KvnTest {};

TEST_F(StrMem, CopiesStopAtDelimiterWithoutTerminator) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(MEM_CopyUntil(out, "abc,def", 10, ','), 3);
  EXPECT_EQ(std::string(out, 4), "abc#");
  EXPECT_EQ(MEM_CopyUntil(out, "abc", 0, ','), 0);
  EXPECT_EQ(MEM_CopyUntil(out, ",abc", 5, ','), 0);
  EXPECT_EQ(MEM_CopyUntil(out, "abcdef", 4, ','), 4);
  const char high[] = {'a', static_cast<char>(0xFF), 'b', 0};
  EXPECT_EQ(MEM_CopyUntil(out, high, 3, -1), 1);    // the byte compares as a signed character
  EXPECT_EQ(MEM_CopyUntil(out, high, 3, 0xFF), 3);  // so 255 never matches it
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(STR_CopyN(out, "hello", 3), 3);
  EXPECT_EQ(STR_CopyN(out, "hi", 5), 2);
  // The 'l' is left over from "hel", copied just before.
  EXPECT_EQ(out[2], 'l');  // no terminator written
}

TEST_F(StrMem, ComparisonsAndSearches) {
  // The result is the number of bytes left from the first difference, here 4 - 2 = 2, not its
  // index; equal blocks give 0.
  EXPECT_EQ(MEM_CompareBytes("abcd", "abXd", 4), 2);
  EXPECT_EQ(MEM_CompareBytes("abcd", "abcd", 4), 0);
  EXPECT_EQ(MEM_CompareBytes("Xbcd", "abcd", 4), 4);
  EXPECT_EQ(MEM_FindByte("hello", 'l', 5), 2);
  EXPECT_EQ(MEM_FindLastByte("hello", 'l', 5), 3);
  EXPECT_EQ(MEM_FindByte("hello", 'z', 5), -1);
  EXPECT_EQ(MEM_FindLastByte("hello", 'h', 0), -1);
}

TEST_F(StrMem, CompareIgnoreCaseSetsTheExactMatchFlag) {
  std::uint8_t upper[256];
  for (int i = 0; i < 256; ++i) upper[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  EXPECT_EQ(STR_CompareIgnoreCase("Data", "DATA", upper), 0);
  // The flag belongs to the latest comparison, so it has to be read before the next one.
  EXPECT_EQ(STR_ExactMatch(), 0);
  EXPECT_EQ(STR_CompareIgnoreCase("data", "data", upper), 0);
  EXPECT_EQ(STR_ExactMatch(), 1);
  EXPECT_LT(STR_CompareIgnoreCase("dat", "data", upper), 0);
  EXPECT_GT(STR_CompareIgnoreCase("datb", "DATA", upper), 0);
  // After four equal letters X meets the terminator 0, and their difference is returned.
  EXPECT_EQ(STR_CompareIgnoreCase("dataX", "data", upper), 'X');
  char text[] = "MiXed 1-z";
  EXPECT_STREQ(STR_ToUpper(text), "MIXED 1-Z");
  EXPECT_STREQ(STR_LowerCase(text), "mixed 1-z");
}

TEST_F(StrMem, Fills) {
  std::uint16_t shorts[4] = {};
  MEM_FillShortsMinus1(shorts, 0xFFFF, 3);
  EXPECT_EQ(shorts[2], 0xFFFF);
  EXPECT_EQ(shorts[3], 0);
  std::uint32_t words[4] = {};
  MEM_FillWords(words, 7, 2);
  // A count of 1 writes one word, so words[3] stays 0.
  MEM_FillWordsMinus1(words + 2, 9, 1);
  EXPECT_EQ(words[1], 7u);
  EXPECT_EQ(words[2], 9u);
  EXPECT_EQ(words[3], 0u);
}

}  // namespace
