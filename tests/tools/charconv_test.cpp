// The conversions of text from other hosts to Shift-JIS and the display
// option word's character map.  The expected Shift-JIS bytes are those of
// the host's own codecs (Python's "shift_jis" and "cp932").
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/core_fixture.h"
#include "window/charconv.h"

namespace {

class CharConvTest : public CoreTest {};

using Bytes = std::vector<std::uint8_t>;

Bytes Utf8ToSjis(const Bytes& in) {
  Bytes out(2 * in.size() + 1);
  out.resize(STR_Utf8ToShiftJis(out.data(), in.data(), in.size()));
  return out;
}

TEST_F(CharConvTest, Utf8BecomesShiftJis) {
  struct Case {
    Bytes utf8;
    Bytes sjis;
  };
  for (const Case& c : {
           Case{{'A'}, {'A'}},
           Case{{0xC2, 0xA5}, {0x5C}},                                        // yen sign
           Case{{0xE2, 0x80, 0xBE}, {0x7E}},                                  // overline
           Case{{0xEF, 0xBD, 0xB1}, {0xB1}},                                  // half-width katakana A
           Case{{0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}, {0x93, 0xFA, 0x96, 0x7B}},  // two ideographs
           Case{{0xE3, 0x81, 0x82}, {0x82, 0xA0}},                            // hiragana A
           Case{{0xEF, 0xBD, 0x9E}, {0x81, 0x60}},                            // full-width tilde, second table
           Case{{0xF0, 0x9F, 0x98, 0x80}, {0xF0, 0x9F, 0x98, 0x80}},          // 4 bytes: not decoded
           Case{{0xE2, 0x82, 0xAC}, {}},                                      // the euro sign: no mapping
           Case{{0xE6, 0x97}, {0xE6, 0x97}},                                  // truncated
       }) {
    EXPECT_EQ(Utf8ToSjis(c.utf8), c.sjis) << std::string(c.utf8.begin(), c.utf8.end());
  }
}

TEST_F(CharConvTest, EucJpBecomesShiftJisInPlace) {
  Bytes text = {'x', 0xC6, 0xFC, 0xCB, 0xDC, 0xA4, 0xA2, 'y', 0xB0};
  STR_EucJpToShiftJis(text.data(), text.size());
  EXPECT_EQ(text, (Bytes{'x', 0x93, 0xFA, 0x96, 0x7B, 0x82, 0xA0, 'y', 0xB0}));
}

TEST_F(CharConvTest, Utf8SequenceLengths) {
  struct Case {
    Bytes bytes;
    int length;
  };
  for (const Case& c : {Case{{'a', 0x80}, 1}, Case{{0xC2, 0xA5}, 2}, Case{{0xE6, 0x97, 0xA5}, 3},
                        Case{{0xF0, 0x9F, 0x98, 0x80}, 4}, Case{{0xE6, 0x97}, 1}, Case{{0xE6, 0x41, 0xA5}, 1},
                        Case{{0x80, 0x80}, 1}, Case{{0xFC, 0x80, 0x80, 0x80, 0x80, 0x80}, 6}}) {
    EXPECT_EQ(STR_Utf8SequenceLength(c.bytes.data(), c.bytes.size()), c.length) << int(c.bytes[0]);
  }
}

TEST_F(CharConvTest, SevenBitAndDottedOptionsBuildTheCharacterMap) {
  WIN_SetCharacterOptions(kCharSevenBit | kCharDotted);
  EXPECT_EQ(WIN_CharacterOptionWord() & 3, 3);
  EXPECT_EQ(WIN_DisplayCharacter(0xC1), 'A');
  EXPECT_EQ(WIN_DisplayCharacter(0x7F), '.');
  EXPECT_EQ(WIN_DisplayCharacter(0x0A), '.');
  EXPECT_EQ(WIN_DisplayCharacter('z'), 'z');
  WIN_SetCharacterOptions(kCharDotted);
  EXPECT_EQ(WIN_DisplayCharacter(0xC1), '.');
}

}  // namespace
