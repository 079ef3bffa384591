// The options of the "SCREEN=" section of kvnview-win: what each form sets,
// the syntax errors and their columns (a malformed line changes nothing),
// the face switches and the palette with its derived shades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/display/winoptions.h"

namespace {

using ScreenSettings = Win32DisplaySettings;

// Puts the settings first, so that each call below reads as the object and then the line applied
// to it.
Win32OptionResult ApplyOption(ScreenSettings& s, std::string_view line) { return WIN32_ApplyScreenOption(line, s); }

TEST(Win32ScreenOptions, SizesAndSwitches) {
  struct Case {
    const char* line;
    // A pointer to member lets one table check different int fields; FONTSIZE=13 appears twice to
    // check both the size and the cell width that stays 0.
    int ScreenSettings::*field;
    int want;
  };
  // The column counts fit rounding up to a multiple of 4 and keeping the low 8 bits: 81 gives 84,
  // and 253 goes to 256 and so to 0. In the same way 300 lines leave 300 - 256 = 44. A value that
  // is no number, as in VLINES=x, is accepted and gives 0.
  const std::vector<Case> cases = {
      {"COLUMNS=81", &ScreenSettings::screenColumns, 84},   {"COLUMNS=80", &ScreenSettings::screenColumns, 80},
      {"COLUMNS=253", &ScreenSettings::screenColumns, 0},   {"COLUMNS=0x40", &ScreenSettings::screenColumns, 64},
      {"LINES=300", &ScreenSettings::screenLines, 44},      {"VCOLUMNS=120", &ScreenSettings::windowColumns, 120},
      {"VLINES=x", &ScreenSettings::windowLines, 0},        {"FONT=SMALL", &ScreenSettings::fontSize, -2},
      {"FONT=MEDIUM", &ScreenSettings::fontSize, -3},       {"FONT=LARGE", &ScreenSettings::fontSize, -4},
      {"FONTSIZE=13", &ScreenSettings::fontSize, 13},       {"FONTSIZE=13", &ScreenSettings::cellWidth, 0},
      {"CHARSET=238", &ScreenSettings::charset2, 238},      {"VICON", &ScreenSettings::showFlags, 1},
  };
  for (const Case& c : cases) {
    ScreenSettings s;
    // A value other than the expected 0, so that VLINES=x passes only if the line really writes
    // the field.
    s.windowLines = 7;
    const Win32OptionResult r = ApplyOption(s, c.line);
    EXPECT_TRUE(r.ok) << c.line;
    EXPECT_EQ(s.*c.field, c.want) << c.line;
  }
  // These switches are applied to one object, so the checks after the loop also show that none of
  // them undoes another.
  ScreenSettings s;
  for (const char* line : {"VFULL", "INVISIBLE", "MWI", "NOESCAPE", "NOBITMAP", "NOGRADIENT", "NORICHEDIT",
                           "NONCPAINTFIX", "LOCALE=de_DE"})
    EXPECT_TRUE(ApplyOption(s, line).ok) << line;
  EXPECT_EQ(s.showFlags, 2);
  EXPECT_TRUE(s.invisible && !s.mdiMode && s.noEscape && !s.bitmaps && s.noGradient && !s.richEditAvailable &&
              !s.ncPaintFix);
  EXPECT_EQ(s.locale, "de_DE");
  // MDI turns back on what MWI turned off in the loop above.
  EXPECT_TRUE(ApplyOption(s, "MDI").ok && s.mdiMode);
  const Win32OptionResult header = ApplyOption(s, "HEADER=Board 7");
  EXPECT_EQ(s.caption, "Board 7");
  EXPECT_TRUE(header.effects & kWin32EffectCaption);
}

// The column is the zero-based place where reading stopped. In "ATTR 7 = 12a4" the "a" is at 11;
// where something is missing or left over the column can be the line's length, as 17 for "PALETTE
// 5 = 255,0". A second triple after entry 63 is refused as a whole, so entry 63 does not change
// either.
TEST(Win32ScreenOptions, MalformedLinesAreSyntaxErrorsAndChangeNothing) {
  struct Case {
    const char* line;
    int column;
  };
  const std::vector<Case> cases = {
      {"COLOURS=3", 0},
      {"FONT=", 5},
      {"TEXTFONT=", 9},
      {"font=SMALL", 0},
      {"ATTR 7=1234", 6},
      {"ATTR 7 =1234", 8},
      {"ATTR 256 = 1", 5},
      {"ATTR x = 1", 5},
      {"ATTR 7 = 12a4", 11},
      {"ATTR 7 = ", 9},
      {"PALETTE 63 = 1 2 3 4 5 6", 24},
      {"PALETTE 64 = 1 2 3", 18},
      {"PALETTE 5 = 255,0", 17},
      {"PALETTE 5 = 255,,0,0", 16},
      {"PALETTE 5 = 2x5,0,0", 13},
      {"PALETTE 5 = 1,2,3,4", 19},
      {"PALETTE 96 = 1,2,3", 18},
      {"PALETTE5 = 1,2,3", 0},
  };
  for (const Case& c : cases) {
    ScreenSettings s;
    // Taken before the line is applied; the render words, palette colours and faces are compared
    // with it, as these are the tables a half-read line could have altered.
    const ScreenSettings before = s;
    const Win32OptionResult r = ApplyOption(s, c.line);
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_EQ(r.column, c.column) << c.line;
    EXPECT_EQ(s.renderWords, before.renderWords) << c.line;
    for (std::size_t i = 0; i < s.palette.size(); ++i) EXPECT_EQ(s.palette[i].colour, before.palette[i].colour) << c.line;
    for (std::size_t i = 0; i < s.faces.size(); ++i) EXPECT_EQ(s.faces[i].face, before.faces[i].face) << c.line;
  }
}

TEST(Win32ScreenOptions, AttributeAndPaletteForms) {
  ScreenSettings s;
  Win32OptionResult r = ApplyOption(s, "ATTR 7 = 1234");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(s.renderWords[7], 1234u);
  EXPECT_EQ(r.renderEntry, 7);
  EXPECT_EQ(s.renderWords[6], ScreenSettings::DefaultRenderWords()[6]);

  r = ApplyOption(s, "PALETTE 5 = 255, 0, 0, 0, 255, 0");
  EXPECT_FALSE(r.ok) << "two separators";
  // Six components fill two entries in a row, 5 and 6, and entry 7 keeps its default.
  r = ApplyOption(s, "PALETTE 5 = 255,0,0,0,255,0");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.effects & kWin32EffectPaletteSet);
  // Red is in the low byte, as in a Windows COLORREF, so 255,0,0 is stored as 0x0000FF.
  EXPECT_EQ(s.palette[5].colour, 0x0000FFu);
  EXPECT_EQ(s.palette[6].colour, 0x00FF00u);
  // An index of -1 marks a fixed colour that no longer follows a system colour.
  EXPECT_EQ(s.palette[6].systemIndex, -1);
  EXPECT_EQ(s.palette[7].colour, ScreenSettings::DefaultPalette()[7].colour);
  // Blanks separate as well as commas; the low 8 bits of a component count;
  // a character that is neither ends the option.
  ASSERT_TRUE(ApplyOption(s, "PALETTE 47 = 258 1,2;rest").ok);
  EXPECT_EQ(s.palette[47].systemIndex, -1);
  // 258 keeps its low 8 bits, 2, so the components are red 2, green 1 and blue 2.
  EXPECT_EQ(s.palette[47].colour, 0x020102u);
  // Entry 63 can be set by a single triple; only a second one would run past it.
  ASSERT_TRUE(ApplyOption(s, "PALETTE 63 = 9 9 9").ok);
  EXPECT_EQ(s.palette[63].colour, 0x090909u);

  // The bare word restores the defaults: entry 5, set to 255,0,0 above, has its red of 160 again,
  // and entry 47 follows the window text colour.
  r = ApplyOption(s, "PALETTE");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.effects & kWin32EffectPaletteReset);
  EXPECT_EQ(s.palette[5].red, 160);
  EXPECT_EQ(s.palette[47].systemIndex, static_cast<int>(Win32SysColour::WindowText));
}

TEST(Win32ScreenOptions, FaceSwitches) {
  const auto faceOf = [](const ScreenSettings& s, int slot) { return s.faces[static_cast<std::size_t>(slot)].face; };
  {
    ScreenSettings s;
    ASSERT_TRUE(ApplyOption(s, "FONT=Courier New").ok);
    for (int slot = 0; slot < kWin32FaceSlots; ++slot) EXPECT_EQ(faceOf(s, slot), "Courier New") << slot;
    // Set by FONT with a face name, which replaces every slot, but not by TEXTFONT below, which
    // reaches slots 2 and 13 and leaves slot 0 alone.
    EXPECT_TRUE(s.facesReplaced);
    EXPECT_EQ(s.lucida, 0);
  }
  {
    ScreenSettings s;
    ASSERT_TRUE(ApplyOption(s, "TEXTFONT=Consolas").ok);
    EXPECT_EQ(faceOf(s, 2), "Consolas");
    EXPECT_EQ(faceOf(s, 13), "Consolas");
    EXPECT_EQ(faceOf(s, 0), "kvnsys");
    EXPECT_FALSE(s.facesReplaced);
  }
  {
    ScreenSettings s;
    ASSERT_TRUE(ApplyOption(s, "LANGUAGE=RU").ok);
    EXPECT_EQ(s.lucida, 1);
    EXPECT_EQ(s.language, "RU");
    EXPECT_EQ(s.charset, 204);
    EXPECT_EQ(s.charset2, 204);
    for (int slot : {0, 1, 2, 9, 10, 13, 14, 15, kWin32SmallSysFace}) EXPECT_EQ(faceOf(s, slot), "Lucida Console");
    // Slot 3 is outside the switch to the Lucida face and stays empty.
    EXPECT_EQ(faceOf(s, 3), "");
  }
  {
    // With ClearType on, the automatic decision takes the Lucida faces
    // before the Japanese ones replace most of them.
    ScreenSettings s;
    // Replaces the query of the system, so the result does not depend on the font smoothing of the
    // machine that runs the test.
    s.clearTypeActive = [] { return true; };
    ASSERT_TRUE(ApplyOption(s, "LANGUAGE=JP").ok);
    EXPECT_EQ(s.lucida, 1);
    EXPECT_EQ(faceOf(s, 0), "MS GOTHIC");
    EXPECT_EQ(faceOf(s, 13), "MS MINCHO");
    EXPECT_TRUE(s.faces[9].secondCharset);
    EXPECT_EQ(s.charset, 128);
    // The explicit option wins over the query, which still answers true.
    ASSERT_TRUE(ApplyOption(s, "FONT=NOCLEARTYPE").ok);
    EXPECT_EQ(s.lucida, 0);
  }
  {
    ScreenSettings s;
    ASSERT_TRUE(ApplyOption(s, "FONT=CLEARTYPE").ok);
    EXPECT_EQ(s.lucida, 1);
    EXPECT_EQ(faceOf(s, 1), "Lucida Console");
  }
}

TEST(Win32ScreenOptions, PaletteResolvesSystemColoursAndShades) {
  // Fixed system colours with blue in the high byte, so the expected shades can be worked out by
  // hand whatever the desktop's theme is.
  const auto sys = [](Win32SysColour c) -> std::uint32_t {
    switch (c) {
      case Win32SysColour::ButtonFace: return 0xC0C0C0;   // (192,192,192)
      case Win32SysColour::WindowText: return 0x000000;
      case Win32SysColour::Window: return 0xFFFFFF;
      case Win32SysColour::ButtonShadow: return 0x808080;
      case Win32SysColour::Highlight: return 0x800000;    // blue 128
      case Win32SysColour::HighlightText: return 0xFFFFFF;
    }
    // Reached only for a value outside the listed ones; the switch has no default.
    return 0;
  };
  ScreenSettings s;
  WIN32_ComputePalette(s.palette, sys);
  EXPECT_EQ(s.palette[0].colour, 0x000000u);
  EXPECT_EQ(s.palette[30].colour, 0x800000u);
  // Each component of the button face is lowered by the same amount: 192 - 28 = 164, which is
  // 0xA4, and for entry 45 192 - 115 = 77, which is 0x4D.
  EXPECT_EQ(s.palette[42].colour, 0xA4A4A4u);  // 192 - 28
  EXPECT_EQ(s.palette[45].colour, 0x4D4D4Du);  // 192 - 115
  // 47: white 1/20 of the way to colour 8 (0,0,128): red and green 255 - 12.
  EXPECT_EQ(s.palette[47].colour, 0xF9F3F3u);
  EXPECT_EQ(s.palette[70].colour, 0x808000u);  // standard colour 6 (0,128,128)
  // 50: red the mean of colour 1 (white), the others 30 % towards colour 27.
  EXPECT_EQ(s.palette[50].colour, 0xEDEDFFu);
  // A configured entry 47 keeps its colour.
  ASSERT_TRUE(ApplyOption(s, "PALETTE 47 = 1,2,3").ok);
  // The palette is computed a second time over its own results. Entry 47 was derived in the first
  // pass, but the option has since made it a fixed colour, so the derivation must pass it over:
  // 1,2,3 stays 0x030201.
  WIN32_ComputePalette(s.palette, sys);
  EXPECT_EQ(s.palette[47].colour, 0x030201u);
}

}  // namespace
