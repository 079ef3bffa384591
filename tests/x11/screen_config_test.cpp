// The "SCREEN=" configuration keys, applied through operation 2 of the
// screen driver as the configuration reader sends them.
#include <gtest/gtest.h>

#include <cstring>

#include "core/host/bytes.h"
#include "tests/x11/x11_test_util.h"

namespace {

using namespace x11test;

// The tests send configuration lines to the driver through ConfigLine and then read back the state
// the driver keeps: settings, font slots, style words and palette entries. Apply folds a reply
// into one number, so a single comparison covers both whether a line was taken and, if not, where
// it went wrong. That state lasts from one Apply to the next within a test, so later lines build
// on earlier ones and their order matters. Loops whose cases must not see each other call
// ResetProgram first.
class ScreenConfigTest : public X11Test {
 protected:
  // -1 when the line was accepted, else the error position of the reply.
  int Apply(std::string_view line) {
    Bytes reply = ConfigLine(line);
    // A reply starts with a 16-bit little-endian length, and zero means accepted. An error reply
    // has the character position at offset 2 and a zero-terminated text at offset 4.
    std::uint16_t length = LoadU16LE(reply.data());
    if (length == 0) return -1;
    EXPECT_EQ(length, 32) << line;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + 4)), "syntax error") << line;
    return LoadU16LE(reply.data() + 2);
  }
};

TEST_F(ScreenConfigTest, ScreenSizeKeys) {
  struct Case {
    const char* line;
    int columns, lines;
  };
  // The expected columns fit rounding up to a multiple of 4 and then keeping the low byte: 1 gives
  // 4, 253 goes to 256 and so to 0, 300 stays 300 and gives 44. Lines are not rounded, only cut to
  // the byte: 300 gives 44 and 256 gives 0.
  const Case cases[] = {
      {"COLUMNS=1", 4, 0},   {"COLUMNS=80", 80, 0}, {"COLUMNS=253", 0, 0}, {"COLUMNS=", 0, 0},
      {"COLUMNS=300", 44, 0}, {"LINES=300", 0, 44}, {"LINES=24", 0, 24},  {"LINES=256", 0, 0},
  };
  for (const Case& c : cases) {
    // Without the reset, the LINES cases would still see the columns of the case before them,
    // where they expect 0.
    ResetProgram();
    EXPECT_EQ(Apply(c.line), -1) << c.line;
    EXPECT_EQ(X11_Settings().columns, c.columns) << c.line;
    EXPECT_EQ(X11_Settings().lines, c.lines) << c.line;
  }
}

TEST_F(ScreenConfigTest, SyntaxErrorsNameTheOffendingCharacter) {
  struct Case {
    const char* line;
    int position;
  };
  // Positions count from 0 at the start of the whole line, key included. In "COLUMNS=8a" the "="
  // is at 7, the digit at 8 and the letter at 9. A number out of range is reported at its first
  // digit, so "PALETTE 64" gives 8, while an unknown key or an inexact whole-line key gives 0.
  const Case cases[] = {
      {"COLUMNS=8a", 9},          // the letter after the digit
      {"LINES=-1", 6},            // no sign
      {"DIALOGSIZE=0x10", 12},    // no hexadecimal
      {"VICON ", 0},              // whole-line key with a trailing blank
      {"NOSUCHKEY", 0},
      {"", 0},
      {"ATTR 5=1", 6},            // "=" written directly after the number
      {"ATTR 5 =1", 8},           // one blank must follow "="
      {"ATTR 256 = 1", 5},        // index out of range
      {"ATTR 5 = 1x", 10},
      {"FONT 23 = fixed", 5},
      {"PALETTE 64 = 1,2,3", 8},
      {"PALETTE 3 = 65535,0", 19},   // only red and green: error at the end
      {"PALETTE 3 = 65536,0,0", 12}, // above 65535
      {"PALETTE 3 = 1;2;3", 13},
      {"PALETTE 63 = 1,2,3 ", 18},   // a trailing blank starts entry 64
  };
  for (const Case& c : cases) {
    ResetProgram();
    // The quotes make the empty line and a trailing blank visible when a case fails.
    EXPECT_EQ(Apply(c.line), c.position) << '"' << c.line << '"';
  }
}

// The lines are applied without a reset between them, so this also shows that no key undoes the
// setting of another.
TEST_F(ScreenConfigTest, FlagKeysAndAcceptedOnlyKeys) {
  EXPECT_EQ(Apply("VICON"), -1);
  EXPECT_EQ(Apply("SMALLICONS"), -1);
  EXPECT_EQ(Apply("XFORCE"), -1);
  EXPECT_EQ(Apply("MONOICON"), -1);
  EXPECT_EQ(Apply("TRANSIENT"), -1);
  EXPECT_EQ(Apply("NOINPUTFOCUS"), -1);
  EXPECT_EQ(Apply("MENUCACHE=OFF"), -1);
  EXPECT_EQ(Apply("HEADER=Target 2"), -1);
  EXPECT_EQ(Apply("VCOLUMNS=100"), -1);
  EXPECT_EQ(Apply("DIALOGSIZE=150"), -1);
  const X11Settings& s = X11_Settings();
  EXPECT_TRUE(s.iconic);
  EXPECT_TRUE(s.smallIcons);
  EXPECT_TRUE(s.frameCorrection);
  EXPECT_FALSE(s.colourIcons);
  EXPECT_TRUE(s.transient);
  EXPECT_TRUE(s.noInputFocus);
  EXPECT_FALSE(s.menuCache);
  EXPECT_EQ(s.title, "Target 2");
  EXPECT_EQ(s.vcolumns, 100u);
  EXPECT_EQ(s.dialogSize, 150u);

  // Checking the mode before the key as well proves that MONO made the change, not the default.
  EXPECT_TRUE(X11_ColourMode());
  EXPECT_EQ(Apply("MONO"), -1);
  EXPECT_FALSE(X11_ColourMode());

  EXPECT_FALSE(X11_HiddenMain());
  EXPECT_EQ(Apply("INVISIBLE"), -1);
  EXPECT_TRUE(X11_HiddenMain());

  // For these keys only the reply is checked; no setting is compared afterwards.
  for (const char* line : {"SCROLL=OFF", "SCROLL=SOFT", "GRAB=OFF", "GRAB=ON", "CSHAPES=OFF", "CSHAPES=RETRY",
                           "WAIT", "STYLE=MONOGLYPH", "STYLE=WHITEBACKGROUND", "DELRIGHT"})
    EXPECT_EQ(Apply(line), -1) << line;
}

TEST_F(ScreenConfigTest, ColourSchemes) {
  EXPECT_FALSE(X11_Settings().scheme);
  EXPECT_EQ(Apply("STYLE=BLUE"), -1);
  EXPECT_TRUE(X11_Settings().scheme);
  EXPECT_EQ(X11_Settings().schemeRed, 0xA000);
  EXPECT_EQ(X11_Settings().schemeGreen, 0xB000);
  EXPECT_EQ(X11_Settings().schemeBlue, 0xC000);
  // SAND is applied on top of BLUE with no reset, so the exchanged red and blue values show that
  // the later scheme replaces the earlier one.
  EXPECT_EQ(Apply("STYLE=SAND"), -1);
  EXPECT_EQ(X11_Settings().schemeRed, 0xC000);
  EXPECT_EQ(X11_Settings().schemeBlue, 0xA000);
}

TEST_F(ScreenConfigTest, FontSetsAndFontNames) {
  // The default set names some slots and leaves others, such as 3, empty.
  EXPECT_EQ(X11_FontSlot(0).name, "kvn-lsys-16");
  EXPECT_EQ(X11_FontSlot(3).name, "");
  EXPECT_EQ(Apply("FONT=SMALL"), -1);
  EXPECT_EQ(X11_FontSlot(0).name, "kvn-sys-13");
  EXPECT_EQ(X11_FontSlot(10).name, "kvn-sysb-13");
  EXPECT_EQ(X11_FontSlot(19).name, "kvn-ssys-9");
  EXPECT_EQ(X11_FontSlot(21).name, "kvn-lsys-16");
  // The cell size follows the chosen font set, so code that caches metrics has to read them again
  // after a font key.
  EXPECT_EQ(X11_Metrics().cellHeight, 13);
  // This set is applied over SMALL: slot 19 changes from the 9 to the 13 size.
  EXPECT_EQ(Apply("WMGR=MOTIF20"), -1);
  EXPECT_EQ(X11_FontSlot(15).name, "kvn-xcob-20");
  EXPECT_EQ(X11_FontSlot(19).name, "kvn-sys-13");
  EXPECT_EQ(X11_Metrics().cellWidth, 10);

  // "FONT=MEDIUM" is a whole-line key; one more letter makes it a font name.
  EXPECT_EQ(Apply("FONT=MEDIUMX"), -1);
  // A plain font name goes into every slot, including those that the default set leaves empty.
  for (int slot = 0; slot < kX11FontSlots; ++slot) EXPECT_EQ(X11_FontSlot(slot).name, "MEDIUMX") << slot;
  EXPECT_EQ(Apply("FONT=MEDIUM"), -1);
  EXPECT_EQ(X11_FontSlot(0).name, "kvn-lsys-16");

  EXPECT_EQ(Apply("FONT 7 = 9x15"), -1);
  EXPECT_EQ(X11_FontSlot(7).name, "9x15");
  // An empty slot 8 shows two things: FONT=MEDIUM cleared the name that MEDIUMX had put
  // everywhere, and "FONT 7" wrote to its own slot only.
  EXPECT_EQ(X11_FontSlot(8).name, "");

  // "FONT=DEC" changes nothing.
  EXPECT_EQ(Apply("FONT=DEC"), -1);
  EXPECT_EQ(X11_FontSlot(0).name, "kvn-lsys-16");
  EXPECT_EQ(X11_FontSlot(7).name, "9x15");
}

// The glyph tables map a character code to the code that is drawn. Fonts of kind 2 replace control
// codes and codes such as 0xE4 with a dot, while kind 1 passes 0x01 through unchanged.
TEST_F(ScreenConfigTest, CodeFontsShowControlCodesAsDots) {
  const X11FontSlot& code = X11_FontSlot(1);
  const X11FontSlot& text = X11_FontSlot(0);
  EXPECT_EQ(code.kind, 2);
  EXPECT_EQ(text.kind, 1);
  EXPECT_EQ(code.glyphB[0x01], '.');
  EXPECT_EQ(code.glyphB[0x7F], '.');
  EXPECT_EQ(code.glyphB[0xE4], '.');
  EXPECT_EQ(code.glyphB[static_cast<unsigned char>('A')], 'A');
  EXPECT_EQ(code.glyphA[0x01], '.');  // at the default cell size too
  EXPECT_EQ(code.glyphA[0x9B], '.');
  EXPECT_EQ(text.glyphA[0x01], 0x01);
  EXPECT_EQ(text.glyphB[0x01], 0x01);
  EXPECT_EQ(X11_FontSlot(15).glyphB[0x1F], '.');
}

TEST_F(ScreenConfigTest, PatternsAreFilledByHandNotAsFormats) {
  EXPECT_EQ(X11_Settings().patterns[static_cast<int>(X11Pattern::Normal)],
            "-*-*helvetica-medium-r-normal-*-%s-*-*-*-*-*-*-*");
  // Only the first "%s" is filled; "%d", "%n" and the second "%s" stay as plain text. Given to a
  // printf function, this pattern would read arguments that were not passed, and "%n" would write
  // to memory.
  EXPECT_EQ(Apply("FONTSMALL=-misc-%s-%d-%n-%s"), -1);
  const std::string& small = X11_Settings().patterns[static_cast<int>(X11Pattern::Small)];
  EXPECT_EQ(X11_FillPattern(small, "12"), "-misc-12-%d-%n-%s");
  // A pattern without "%s" comes back unchanged, and the size is dropped.
  EXPECT_EQ(X11_FillPattern("no size here %d", "12"), "no size here %d");
  EXPECT_EQ(X11_FillPattern("-*-*helvetica-medium-r-normal-*-%s-*-*-*-*-*-*-*", "14"),
            "-*-*helvetica-medium-r-normal-*-14-*-*-*-*-*-*-*");
  struct Case {
    const char* key;
    X11Pattern pattern;
  };
  const Case cases[] = {{"FONTVERYSMALL=", X11Pattern::Tiny}, {"FONTLARGE=", X11Pattern::Large},
                        {"FONTMENU=", X11Pattern::Menu},      {"FONTREGULAR=", X11Pattern::Normal},
                        {"FONTBOLD=", X11Pattern::Bold},      {"FONTITALIC=", X11Pattern::Italic},
                        {"FONTPATH=", X11Pattern::Path}};
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(std::string(c.key) + "p-%s"), -1);
    EXPECT_EQ(X11_Settings().patterns[static_cast<int>(c.pattern)], "p-%s") << c.key;
  }
}

TEST_F(ScreenConfigTest, OverlongValuesAreRefusedWithoutStoringThem) {
  EXPECT_EQ(Apply("HEADER=" + std::string(59, 't')), -1);
  // The position is the first character that no longer fits: 7 for "HEADER=" plus the 59 allowed
  // gives 66.
  EXPECT_EQ(Apply("HEADER=" + std::string(60, 'u')), 7 + 59);
  // The title still holds the earlier value, so a refused line neither clears it nor stores a
  // shortened one.
  EXPECT_EQ(X11_Settings().title, std::string(59, 't'));
  EXPECT_EQ(Apply("FONT=" + std::string(100, 'f')), 5 + 99);
  EXPECT_EQ(X11_FontSlot(0).name, "kvn-lsys-16");
  EXPECT_EQ(Apply("FONT 2 = " + std::string(100, 'f')), 9 + 99);
  // Patterns have a longer limit than font names: 127 characters fit and the 128th is reported.
  EXPECT_EQ(Apply("FONTBOLD=" + std::string(128, 'b')), 9 + 127);
  EXPECT_EQ(Apply("FONTBOLD=" + std::string(127, 'b')), -1);

  // The edit translation table holds 2015 characters in all.
  std::size_t base = X11_Settings().editTranslation.size();
  // One character is left for the line break put before each appended line, so base + 1 + the text
  // is exactly the maximum.
  std::string fits(kX11EditTranslationMax - base - 1, 'e');
  EXPECT_EQ(Apply("EDITTRANSLATION=" + fits), -1);
  EXPECT_EQ(X11_Settings().editTranslation.size(), kX11EditTranslationMax);
  // The prefix is 16 characters long, so the error lies in the value; its exact position is left
  // open.
  EXPECT_GE(Apply("EDITTRANSLATION=x"), 16);
  EXPECT_EQ(X11_Settings().editTranslation.size(), kX11EditTranslationMax);
}

TEST_F(ScreenConfigTest, EditTranslationLinesAreAppended) {
  EXPECT_EQ(Apply("EDITTRANSLATION=<Key>F1: beep()"), -1);
  const std::string& t = X11_Settings().editTranslation;
  // The appended text with its leading line break is 16 characters, so this position means that it
  // ends the table.
  EXPECT_EQ(t.rfind("\n<Key>F1: beep()"), t.size() - 16);
  // The table must keep starting with this directive: in Xt it merges the lines into a widget's
  // existing bindings, which would otherwise be replaced.
  EXPECT_EQ(t.find("#override\n"), 0u);
}

TEST_F(ScreenConfigTest, AttributeStyles) {
  EXPECT_EQ(X11_StyleWord(0), 0x01800000u);
  // 4278190080 is 0xFF000000, above the signed 32-bit range, so the number has to be read as
  // unsigned.
  EXPECT_EQ(Apply("ATTR 5 = 4278190080"), -1);
  EXPECT_EQ(X11_StyleWord(5), 0xFF000000u);
  EXPECT_EQ(Apply("ATTR 255 = 0"), -1);
  EXPECT_EQ(X11_StyleWord(255), 0u);
  EXPECT_EQ(Apply("ATTR  = 7"), -1);  // an empty number is 0
  EXPECT_EQ(X11_StyleWord(0), 7u);
}

TEST_F(ScreenConfigTest, PaletteEntries) {
  // The first line resets the states: spare entries become derived ones.
  EXPECT_EQ(X11_PaletteEntry(52).state, X11PaletteState::Spare);
  // Each group of three values fills the next entry, so this line sets 3 and 4 and leaves 5 to be
  // derived.
  EXPECT_EQ(Apply("PALETTE 3 = 65535,0,0 0,65535,0"), -1);
  EXPECT_EQ(X11_PaletteEntry(52).state, X11PaletteState::Derive);
  EXPECT_EQ(X11_PaletteEntry(3).rgb, (X11Rgb{65535, 0, 0}));
  EXPECT_EQ(X11_PaletteEntry(3).state, X11PaletteState::Set);
  EXPECT_EQ(X11_PaletteEntry(4).rgb, (X11Rgb{0, 65535, 0}));
  EXPECT_EQ(X11_PaletteEntry(5).state, X11PaletteState::Derive);

  EXPECT_EQ(Apply("PALETTE 10 = ,,7"), -1);  // empty values are 0
  EXPECT_EQ(X11_PaletteEntry(10).rgb, (X11Rgb{0, 0, 7}));
  // Blanks and commas both separate values, so the six numbers form two triples, for 62 and for
  // 63, the last entry.
  EXPECT_EQ(Apply("PALETTE 62 = 1 2 3,4,5,6"), -1);
  EXPECT_EQ(X11_PaletteEntry(62).rgb, (X11Rgb{1, 2, 3}));
  EXPECT_EQ(X11_PaletteEntry(63).rgb, (X11Rgb{4, 5, 6}));

  // Entries parsed before an error stay set.
  EXPECT_NE(Apply("PALETTE 20 = 9,9,9 8,8"), -1);
  EXPECT_EQ(X11_PaletteEntry(20).rgb, (X11Rgb{9, 9, 9}));
  EXPECT_EQ(X11_PaletteEntry(21).state, X11PaletteState::Derive);

  // Without a main window "PALETTE" does nothing.
  EXPECT_EQ(Apply("PALETTE"), -1);
  EXPECT_EQ(X11_PaletteEntry(3).state, X11PaletteState::Set);
}

}  // namespace
