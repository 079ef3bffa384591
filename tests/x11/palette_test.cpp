// The palette's derived colours, the fallback chain, the attribute style
// table and the style selection, without a display.
#include <gtest/gtest.h>

#include "tests/x11/x11_test_util.h"

namespace {

using namespace x11test;

class PaletteTest : public X11Test {
 protected:
  // Dark text on a light command line, as the toolkit gives it.
  static X11PaletteSeeds Light() {
    X11PaletteSeeds s;
    s.commandForeground = {0, 0, 0};
    s.commandBackground = {0xF000, 0xF000, 0xF000};
    s.commandBottomShadow = {0x6000, 0x6000, 0x6000};
    s.statusBackground = {0xC400, 0xC400, 0xC400};
    s.statusBottomShadow = {0x5000, 0x5000, 0x5000};
    return s;
  }
  static X11Rgb Rgb(int i) { return X11_PaletteEntry(i).rgb; }
};

TEST_F(PaletteTest, InitialStates) {
  for (int i = 0; i < 52; ++i) EXPECT_EQ(X11_PaletteEntry(i).state, X11PaletteState::Derive) << i;
  for (int i = 52; i < 64; ++i) EXPECT_EQ(X11_PaletteEntry(i).state, X11PaletteState::Spare) << i;
  for (int i = 64; i < 96; ++i) EXPECT_EQ(X11_PaletteEntry(i).state, X11PaletteState::Set) << i;
  EXPECT_EQ(Rgb(64), (X11Rgb{0, 0, 0}));
  EXPECT_EQ(Rgb(73), (X11Rgb{0xffff, 0, 0}));
  EXPECT_EQ(Rgb(88), (X11Rgb{0xf000, 0x8200, 0}));
  EXPECT_EQ(Rgb(95), (X11Rgb{0xc000, 0xffff, 0xffff}));
  X11_ResetPaletteStates();
  EXPECT_EQ(X11_PaletteEntry(52).state, X11PaletteState::Derive);
  EXPECT_EQ(X11_PaletteEntry(64).state, X11PaletteState::Set);
}

TEST_F(PaletteTest, DerivedColoursOnALightCommandLine) {
  const X11PaletteSeeds s = Light();
  EXPECT_FALSE(X11_DerivePaletteColours(s));
  const X11Rgb b = s.commandBackground;
  struct Case {
    int entry;
    X11Rgb rgb;
  };
  const X11Rgb e8{15000, 15000, 40000};
  const X11Rgb e3{0x8000, 0x8000, 0x8000};
  const Case cases[] = {
      {3, e3},
      {4, {0x3700, 0x8800, 0x8800}},
      {41, {0xa000, 0xc000, 0xc000}},
      {8, e8},
      {10, {(e8.red + e3.red) / 2, (e8.green + e3.green) / 2, (e8.blue + e3.blue) / 2}},
      // Block marker: nine tenths background, one tenth entry 8.
      {47, {(e8.red + 9 * b.red) / 10, (e8.green + 9 * b.green) / 10, (e8.blue + 9 * b.blue) / 10}},
      // Superlight text: weights 1 and 8 over 10, darker than a 20/80 mix.
      {48, {(e3.red + 8 * b.red) / 10, (e3.green + 8 * b.green) / 10, (e3.blue + 8 * b.blue) / 10}},
      {13, {30000, 30000, 5000}},
      {5, {40000, 18000, 10000}},
      // Both text entries unconfigured: the bar seed is the bottom shadow.
      {27, {(0xF000 + 0x6000) / 2, (0xF000 + 0x6000) / 2, (0xF000 + 0x6000) / 2}},
      {18, {(0xC400 + 0x5000) / 2, (0xC400 + 0x5000) / 2, (0xC400 + 0x5000) / 2}},
      {24, {0x8000, 0, 0}},
      {15, {0xffff, 0xffff, 0xffff}},
      {49, {0x8000, 0x6000, 0}},
      {7, {0xffff, 0xffff, 0xa000}},  // a light background gets a yellow marked background
      {42, {15 * 0 / 100 + 85 * 0xC400 / 100, 85 * 0xC400 / 100, 85 * 0xC400 / 100}},
      {36, {0xc000, 0, 0x6000}},
      {37, {15000, 15000, 0xffff}},
      {38, {0, 40000, 0}},
      {39, {40000, 0, 30000}},
      {40, {0, 0x8000, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rgb(c.entry), c.rgb) << c.entry;
    EXPECT_EQ(X11_PaletteEntry(c.entry).state, X11PaletteState::Set) << c.entry;
  }
  const X11Rgb e27 = Rgb(27);
  EXPECT_EQ(Rgb(50), (X11Rgb{(3 * 0xF000) / 3, (e27.green + 2 * 0xF000) / 3, (e27.blue + 2 * 0xF000) / 3}));
  // Entries without a rule stay derived and later copy a widget colour.
  for (int i : {0, 1, 2, 6, 9, 11, 12, 14, 16, 17, 19, 31, 46})
    EXPECT_EQ(X11_PaletteEntry(i).state, X11PaletteState::Derive) << i;
}

TEST_F(PaletteTest, ConfiguredTextColourChangesTheBarSeed) {
  X11_SetPaletteColour(0, {0x1000, 0x1000, 0x1000});
  X11PaletteSeeds s = Light();
  X11_DerivePaletteColours(s);
  // The bar seed is the average of text and background.
  const std::uint32_t seed = (0x1000 + 0xF000) / 2;
  EXPECT_EQ(Rgb(27), (X11Rgb{(0xF000 + seed) / 2, (0xF000 + seed) / 2, (0xF000 + seed) / 2}));
  // A configured entry is never changed.
  EXPECT_EQ(Rgb(0), (X11Rgb{0x1000, 0x1000, 0x1000}));
}

TEST_F(PaletteTest, BrightTextOnADarkBackground) {
  X11PaletteSeeds s = Light();
  s.commandForeground = {0xF000, 0xF000, 0xF000};
  s.commandBackground = {0x1000, 0x1000, 0x1000};
  EXPECT_TRUE(X11_DerivePaletteColours(s));
  EXPECT_TRUE(X11_BrightText());
  EXPECT_EQ(Rgb(3), (X11Rgb{0xc000, 0xc000, 0xc000}));
  EXPECT_EQ(Rgb(8), (X11Rgb{58000, 58000, 65535}));
  // With bright text the bar entries keep the widgets' shadow colours.
  EXPECT_EQ(X11_PaletteEntry(27).state, X11PaletteState::Derive);
  EXPECT_EQ(X11_PaletteEntry(18).state, X11PaletteState::Derive);
  EXPECT_EQ(X11_PaletteEntry(7).state, X11PaletteState::Derive);  // dark background: no yellow
}

TEST_F(PaletteTest, SpotlightSetDependsOnTheDistanceFromOrange) {
  struct Case {
    std::uint32_t blue;
    X11Rgb y;
  };
  const Case cases[] = {
      {0x3333 + 49999, {0x3333, 0x9999, 0xffff}},  // within 49999: the cyan set
      {0x3333 + 50000, {0xffff, 0x9999, 0x3333}},  // at 50000: the orange set
  };
  for (const Case& c : cases) {
    ResetProgram();
    X11PaletteSeeds s = Light();
    s.commandBackground = {0xffff, 0x9999, c.blue};
    X11_DerivePaletteColours(s);
    EXPECT_EQ(Rgb(35), c.y) << c.blue;
    const X11Rgb b = s.commandBackground;
    const X11Rgb x = c.y.red == 0x3333 ? X11Rgb{0x6666, 0xffff, 0xffff} : X11Rgb{0xffff, 0xffff, 0x6666};
    EXPECT_EQ(Rgb(32), (X11Rgb{(25 * x.red + 75 * b.red) / 100, (25 * x.green + 75 * b.green) / 100,
                               (25 * x.blue + 75 * b.blue) / 100}));
  }
}

TEST_F(PaletteTest, FallbackChain) {
  struct Case {
    int entry, next;
  };
  const Case cases[] = {{0, -1}, {1, -1}, {2, 30}, {7, 22}, {16, 15}, {31, 0}, {36, 7}, {41, 8},
                        {47, 1}, {48, 3}, {49, 24}, {50, 0}, {71, 0}, {72, 27}, {79, 1}, {95, 0}};
  for (const Case& c : cases) EXPECT_EQ(X11_FallbackNext(c.entry), c.next) << c.entry;
}

TEST_F(PaletteTest, InitialAttributeStyles) {
  struct Case {
    int code;
    std::uint32_t style;
  };
  const Case cases[] = {
      {0, 0x01800000},   {1, 0x1e9f0010},   {49, 0x1e1f0d13},  {128, 0x02800000}, {263, 0x1e9f0010},
      {264, 0x01800000}, {271, 0x1e9f0010}, {272, 0x40c70000}, {303, 0x1e9f0010}, {304, 0x01c00000},
      {305, 0x1e9f0010}, {334, 0x01cf0000}, {336, 0x32808000}, {399, 0x1d9f0910}, {400, 0x50c70000},
      {406, 0x56c70000}, {407, 0x57c80000}, {408, 0x58c70000}, {415, 0x5fc80000}, {416, 0x01800000},
      {511, 0x1e9f0010}, {512, 0x01800000}, {0x1FF + 0x200, 0x1e9f0010},
  };
  for (const Case& c : cases) EXPECT_EQ(X11_StyleWord(c.code), c.style) << c.code;
}

TEST_F(PaletteTest, ChartModesOfStyleWords) {
  struct Case {
    std::uint32_t bits;
    int mode;
  };
  const Case cases[] = {
      {0x00, 0},  {0x3C, 0},  {0x40, 2},  {0x48, 6},  {0x64, 1},  {0x6C, 5},  {0x60, 3},
      {0x68, 4},  {0x80, 22}, {0xA4, 25}, {0xA0, 23}, {0xA8, 24}, {0xC0, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(X11_ChartModeOf(c.bits), c.mode) << std::hex << c.bits;
}

TEST_F(PaletteTest, StyleSelectionPicksFontSlotAndChartLineColour) {
  X11_BeginPaint(0, -1, 8, 16);
  X11_SelectStyle(0x01800D00, 0);  // slot 13
  EXPECT_EQ(X11_Paint().fontSlot, 13);
  EXPECT_EQ(X11_Paint().chartMode, 0);
  X11_SelectStyle(0x01800D40, 0);  // the same slot in a chart mode: slot 0
  EXPECT_EQ(X11_Paint().fontSlot, 0);
  EXPECT_EQ(X11_Paint().chartMode, 2);
  X11_SelectStyle(0x01801F00, 0);  // slot 31 does not exist: slot 0
  EXPECT_EQ(X11_Paint().fontSlot, 0);
  // Palette indexes beyond the 96 entries are taken as text and background.
  X11_SelectStyle(0x7F7F0000, 0);
  EXPECT_EQ(X11_Paint().style, 0x7F7F0000u);
}

}  // namespace
