// Malformed input of every kind: random arguments built from the token
// alphabet either evaluate or raise a parser key; none crashes, reads past
// its text, or leaves anything behind for the next argument.
#include <random>
#include <string>

#include "tests/core/par_fixture.h"

namespace {

std::string RandomArgument(std::mt19937& rng) {
  static const char* kPieces[] = {"0x", "0y", "1", "9", "F", "X", "x", ".", "..", "--", "++", "+",  "-",
                                  "*",  "/",  "%", "<", ">", "=", "!", "&", "|",  "^",  "~",  "(",  ")",
                                  "{",  "}",  "[", "]", ":", "#", "?", "@", "'",  "\"", "\\", "`",  ",",
                                  " ",  ";",  "D:", "A:", "E:", "N", "s", "ns", "ms", "1.5", "E", "\n",
                                  "F(", "ab", "::"};
  std::string text;
  const int n = static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) text += kPieces[rng() % std::size(kPieces)];
  return text;
}

TEST_F(ParTest, RandomArgumentsEvaluateOrRaiseAKey) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    const std::string text = RandomArgument(rng);
    for (std::uint8_t radix : {std::uint8_t{0}, std::uint8_t{16}}) {
      CBF_SetRadixMode(radix);
      for (bool check : {false, true}) {
        const bool ok = check ? Check(text) : Eval(text);
        if (!ok) {
          const std::string key = Key();
          EXPECT_TRUE(key.rfind("##PAR_", 0) == 0 || key.rfind("#sym_", 0) == 0 || key.rfind("##sym_", 0) == 0)
              << "[" << text << "] " << key;
        }
      }
      // The same text while it is typed: an error or a quiet stop.
      Preview(text, [] { PAR_Evaluate(CBF_ParseText() + CBF_ParseCursor(), 0); });
    }
  }
  // Nothing is left behind.
  CBF_SetRadixMode(16);
  ASSERT_TRUE(Eval("1+2"));
  EXPECT_EQ(R().type, kParHex);
  EXPECT_EQ(R().I(), 3u);
}

}  // namespace
