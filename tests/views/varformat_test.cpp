// Display formats of the variable views: the "%" option words and the byte
// each sets, the normalisation, the words that carry a record into a
// command, the SETUP.Var, SETUP.VarPtr and SETUP.VarCall settings, the
// per-line arrays and the change tracking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "hll/hllformat.h"
#include "symbols/symlife.h"
#include "tests/views/views_fixture.h"
#include "views/varformat.h"

namespace {

class VarFormatTest : public ViewsTest {
 protected:
  // The options that "SETUP.Var <words>" makes the default.
  static VarFormatOptions Setup(const std::string& words) {
    EXPECT_TRUE(Run("SETUP.Var " + words)) << words << ": " << Key();
    return VAR_DefaultFormat;
  }
  // The options that the words give on top of the default (as a Var
  // command parses them before its variable).
  static VarFormatOptions Parsed(const std::string& words) {
    const VarFormat saved = VAR_DefaultFormat;
    const VarFormatOptions o = Setup(words);
    VAR_DefaultFormat = saved;
    VAR_BuildAllFormat();
    return o;
  }
  static std::vector<int> Bytes(const VarFormatOptions& o) {
    std::vector<int> v;
    for (int k = 0; k < kVarOptionCount; ++k) v.push_back(static_cast<int>(static_cast<std::int8_t>(VAR_OptionByte(o, k))));
    return v;
  }
  // The bytes that differ from the standard format: option number, value.
  static std::vector<std::pair<int, int>> Differences(const VarFormatOptions& o) {
    std::vector<std::pair<int, int>> d;
    const std::vector<int> a = Bytes(o);
    const std::vector<int> s = Bytes(VAR_StandardFormat);
    for (int k = 0; k < kVarOptionCount; ++k)
      if (a[static_cast<std::size_t>(k)] != s[static_cast<std::size_t>(k)]) d.emplace_back(k, a[static_cast<std::size_t>(k)]);
    return d;
  }
};

using Diff = std::vector<std::pair<int, int>>;

// ---- Option words ------------------------------------------------------------------------------

TEST_F(VarFormatTest, EveryWordAndSubWordSetsItsByte) {
  // Against the standard format: plainRadix, scaled, compact, tree, name
  // and inherited on.  Every row of the format table in its long and short
  // form, with its sub-keywords.
  struct Case {
    const char* words;
    Diff changed;
  };
  const Case cases[] = {
      {"%DECIMAL", {{0, 0}, {1, 1}}},
      {"%D", {{0, 0}, {1, 1}}},
      {"%D.OFF", {}},
      {"%HEX", {{0, 0}, {2, 1}}},
      {"%H.ON", {{0, 0}, {2, 1}}},
      {"%BINARY", {{0, 0}, {3, 1}}},
      {"%BIN", {{0, 0}, {3, 1}}},
      {"%ASCII", {{0, 0}, {4, 1}}},
      {"%A", {{0, 0}, {4, 1}}},
      {"%DUMP", {{5, 1}}},
      {"%DUMP.OFF", {}},
      {"%SCALED.OFF", {{6, 0}}},
      {"%SCALED", {}},
      {"%COMPACT", {}},
      {"%C.OFF %TREE.OFF", {{7, 0}, {9, 0}}},
      {"%FIXED", {{8, 1}}},
      {"%F", {{8, 1}}},
      {"%TREE.OFF", {{9, 0}}},
      {"%TREE.OFF %TREE", {}},
      {"%TREE.OFF %TREE.ON", {}},
      {"%TREE.OPEN", {{10, 1}}},
      {"%OPEN", {{10, 1}}},
      {"%O.ON", {{10, 1}}},
      {"%O.1", {{10, 1}}},
      {"%O.2", {{10, 2}}},
      {"%O.3", {{10, 3}}},
      {"%O.4", {{10, 4}}},
      {"%O.5", {{10, 5}}},
      {"%O.ALL", {{10, 5}}},
      {"%O.3 %O.OFF", {}},
      {"%MULTILINE.2", {{10, 2}}},
      {"%M", {{10, 1}}},
      {"%STRING", {{11, 1}}},
      {"%S", {{11, 1}}},
      {"%WIDESTRING", {{12, 1}}},
      {"%WS", {{12, 1}}},
      {"%SYMBOL", {{13, 1}}},
      {"%Y", {{13, 1}}},
      {"%PDUMP", {{14, 1}}},
      {"%RECURSIVE", {{15, 1}}},
      {"%R.4", {{15, 4}}},
      {"%RECURSIV.ALL", {{15, 5}}},
      {"%R.3 %R.OFF", {}},
      {"%INDEX", {{16, 1}}},
      {"%I", {{16, 1}}},
      {"%TYPE", {{17, 1}}},
      {"%T", {{17, 1}}},
      {"%LOCATION", {{18, 1}}},
      {"%L", {{18, 1}}},
      {"%NAME.OFF", {{19, 0}}},
      {"%N.OFF", {{19, 0}}},
      {"%INHERITED.OFF", {{20, 0}}},
      {"%IN.OFF", {{20, 0}}},
      {"%HIDDEN", {{21, 1}}},
      {"%HI", {{21, 1}}},
      {"%METHODS", {{22, 1}}},
      {"%ME", {{22, 1}}},
      {"%SPACES", {{23, 1}}},
      {"%SP", {{23, 1}}},
      {"%E", {{24, 1}}},
      {"%E.ON", {{24, 1}}},
      {"%SPOTLIGHT", {{25, 1}}},
      {"%SL", {{25, 1}}},
      // Lower case and the whole-record words.
      {"%hex %o.2", {{0, 0}, {2, 1}, {10, 2}}},
      {"%HEX %STD", {}},
      {"%HEX %STANDARD", {}},
      {"%HEX %DEF", {}},
      {"%HEX %DEFAULT", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Differences(Parsed(c.words)), c.changed) << c.words;
}

TEST_F(VarFormatTest, AllIsTheDefaultWithTheDetailsOn) {
  const Diff all = {{0, 0}, {1, 1}, {2, 1}, {4, 1}, {10, 1}, {11, 1}, {13, 1}, {15, 1}, {16, 1}, {17, 1}, {22, 1}};
  EXPECT_EQ(Differences(Parsed("%ALL")), all);
  // ALL follows the default.
  Setup("%SL %E");
  Diff withDefault = all;
  withDefault.emplace_back(24, 1);
  withDefault.emplace_back(25, 1);
  EXPECT_EQ(Differences(Parsed("%ALL")), withDefault);
  EXPECT_EQ(VAR_SpotLightDefault(), 1);
  EXPECT_EQ(VAR_AllFormat.spotlight, 1);
}

TEST_F(VarFormatTest, NormalisationAndItsEdgeCases) {
  // Two radix words set both bytes, and no plain radix.
  VarFormatOptions o = Parsed("%HEX %DECIMAL");
  EXPECT_EQ(o.hex, 1);
  EXPECT_EQ(o.decimal, 1);
  EXPECT_EQ(o.plainRadix, 0);
  // SpotLight alone forces tree and compact.
  o = Parsed("%STD %TREE.OFF %C.OFF %SL");
  EXPECT_EQ(o.spotlight, 1);
  EXPECT_EQ(o.tree, 1);
  EXPECT_EQ(o.compact, 1);
  // TREE.OPEN keeps an open level above 0 and raises 0 to 1.
  EXPECT_EQ(Parsed("%O.3 %TREE.OPEN").open, 3);
  EXPECT_EQ(Parsed("%O.OFF %TREE.OPEN").open, 1);
  // The level words.
  EXPECT_EQ(Parsed("%Open.ALL").open, 5);
  EXPECT_EQ(Parsed("%Open.OFF").open, 0);
  EXPECT_EQ(Parsed("%Open").open, 1);

  VarFormatOptions r;
  r.hex = 1;
  r.tree = 1;
  VAR_NormalizeFormat(r);
  EXPECT_EQ(r.plainRadix, 0);
  EXPECT_EQ(r.compact, 1);
  VarFormatOptions none;
  VAR_NormalizeFormat(none);
  EXPECT_EQ(none.plainRadix, 1);
  EXPECT_EQ(none.compact, 0);
}

TEST_F(VarFormatTest, NegativeOpenLevelsAreAccessModes) {
  // The open byte is signed: the services store the access modes there,
  // and TREE.OPEN lifts them to level 1 like level 0.
  VAR_UseDefaultFormat();
  VAR_CurrentFormat.open = -3;
  EXPECT_EQ(HLL_FormatOptions().accessMode, -3);
  VAR_CurrentFormat.open = -1;
  EXPECT_EQ(HLL_FormatOptions().accessMode, -1);
  VAR_CurrentFormat.tree = 0;
  CBF_SetParseText("%TREE.OPEN");
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_EQ(VAR_ParseFormatOptions(kVarParseNoVariable), 1);
  EXPECT_EQ(VAR_CurrentFormat.open, 1);
  EXPECT_EQ(VAR_CurrentFormat.tree, 1);
}

TEST_F(VarFormatTest, UnknownWordsAreRefusedAtTheWord) {
  struct Case {
    const char* line;
    const char* word;  // where the error stands
  };
  const Case cases[] = {
      {"SETUP.Var %HEX %NOSUCH", "NOSUCH"},
      {"SETUP.Var %HEX.MAYBE", "MAYBE"},
      {"SETUP.Var %O.6", "6"},
      {"SETUP.Var %TREE.2", "2"},
      {"SETUP.Var %HEX.OPEN", "OPEN"},
      {"SETUP.Var %ALL.ON", "ALL"},
      {"SETUP.Var %HEX.ON.OFF", "ON"},
  };
  for (const Case& c : cases) {
    const VarFormat before = VAR_DefaultFormat;
    EXPECT_FALSE(Run(c.line)) << c.line;
    EXPECT_EQ(Key(), "##cbf_invcomm") << c.line;
    // The parse text has the prompt and the device of the command in front.
    const std::string text = std::string("B::B::") + c.line;
    EXPECT_EQ(CBF_ErrorOffset(), static_cast<int>(text.rfind(c.word))) << c.line;
    EXPECT_EQ(Bytes(VAR_DefaultFormat), Bytes(before)) << c.line;
  }
}

TEST_F(VarFormatTest, ANonZeroEByteIsStoredAsOne) {
  VAR_UseDefaultFormat();
  VAR_CurrentFormat.e = 7;
  CBF_SetParseText("%HEX x");
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_EQ(VAR_ParseFormatOptions(0), 1);
  EXPECT_EQ(VAR_CurrentFormat.e, 1);
  // The cursor stands at the variable.
  EXPECT_STREQ(CBF_ParseText() + CBF_ParseCursor(), "x");
}

TEST_F(VarFormatTest, ATrailingPercentShowsTheAllFormat) {
  VAR_UseDefaultFormat();
  CBF_SetParseText("%HEX %");
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_EQ(VAR_ParseFormatOptions(0), 1);
  VarFormatOptions all = VAR_AllFormat;
  VAR_NormalizeFormat(all);
  EXPECT_EQ(Bytes(VAR_CurrentFormat), Bytes(all));
  // The same while the line is only being typed.
  VAR_UseDefaultFormat();
  CBF_SetParseText("%DUMP %");
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(kCbfPreview);
  EXPECT_EQ(VAR_ParseFormatOptions(0), 1);
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_EQ(Bytes(VAR_CurrentFormat), Bytes(all));
}

TEST_F(VarFormatTest, AnEmptyLineParsesNothing) {
  VAR_UseDefaultFormat();
  VAR_CurrentFormat.hex = 1;  // not normalised: plainRadix stays
  CBF_SetParseText("   ");
  CBF_SetParseCursor(0);
  CBF_SetExecutionMode(kCbfExecute);
  EXPECT_EQ(VAR_ParseFormatOptions(0), 0);
  EXPECT_EQ(VAR_CurrentFormat.plainRadix, 1);
}

// ---- SETUP.Var ---------------------------------------------------------------------------------

TEST_F(VarFormatTest, SetupVarSetsTheDefaultThatCommandsStartFrom) {
  Setup("%HEX %O.2 %SP");
  VAR_UseDefaultFormat();
  EXPECT_EQ(VAR_CurrentFormat.hex, 1);
  EXPECT_EQ(VAR_CurrentFormat.open, 2);
  EXPECT_EQ(VAR_CurrentFormat.plainRadix, 0);
  // The evaluator sees the SPaces and E options of the current format.
  EXPECT_TRUE(VAR_FormatSpaces());
  EXPECT_FALSE(VAR_FormatOptionE());
  VAR_CurrentFormat.e = 1;
  EXPECT_TRUE(VAR_FormatOptionE());
  // A new SETUP.Var starts from the default, not from the standard.
  Setup("%DUMP");
  EXPECT_EQ(VAR_DefaultFormat.hex, 1);
  EXPECT_EQ(VAR_DefaultFormat.dump, 1);
  Setup("%STD");
  EXPECT_EQ(Bytes(VAR_DefaultFormat), Bytes(VAR_StandardFormat));
  // Without options the default stays.
  Setup("%HEX");
  ASSERT_TRUE(Run("SETUP.Var"));
  EXPECT_EQ(VAR_DefaultFormat.hex, 1);
  // A variable is not taken.
  EXPECT_FALSE(Run("SETUP.Var %HEX x"));
  EXPECT_EQ(Key(), "##cbf_nomorearg");
}

TEST_F(VarFormatTest, AResetBringsTheStandardFormatBack) {
  Setup("%HEX %SL");
  VAR_ResetDefaultFormat();
  EXPECT_EQ(Bytes(VAR_DefaultFormat), Bytes(VAR_StandardFormat));
  EXPECT_EQ(VAR_SpotLightDefault(), 0);
  const std::vector<int> standard = {1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(VAR_StandardFormat), standard);
}

// The views register the default format's reset with the symbol database
// at start-up: every reset of the database brings the standard format back.
TEST_F(VarFormatTest, TheSymbolDatabaseResetBringsTheStandardFormatBack) {
  Setup("%HEX %SL %O.3");
  ASSERT_EQ(VAR_AllFormat.hex, 1);
  ASSERT_EQ(VAR_SpotLightDefault(), 1);
  SYMLOAD_ResetDatabase();
  EXPECT_EQ(Bytes(VAR_DefaultFormat), Bytes(VAR_StandardFormat));
  // ALL and the SpotLight default were rebuilt from it.
  EXPECT_EQ(VAR_AllFormat.hex, 1);  // ALL sets it anyway
  EXPECT_EQ(VAR_AllFormat.spotlight, 0);
  EXPECT_EQ(VAR_AllFormat.open, 1);
  EXPECT_EQ(VAR_SpotLightDefault(), 0);
  // A command starts from the standard format again.
  VAR_UseDefaultFormat();
  EXPECT_EQ(VAR_CurrentFormat.hex, 0);
  EXPECT_EQ(VAR_CurrentFormat.plainRadix, 1);
}

// ---- The words of a record -------------------------------------------------------------------------

TEST_F(VarFormatTest, SpecStringOfTheDefaultIsEmpty) {
  std::string s;
  VAR_FormatSpecString(s, &VAR_DefaultFormat, "x");
  EXPECT_EQ(s, "");
  // A blank in the expression asks for SPaces, once.
  VAR_FormatSpecString(s, &VAR_DefaultFormat, "a b");
  EXPECT_EQ(s, "%sp ");
  s = "Var.View ";
  VarFormatOptions sp = VAR_DefaultFormat;
  sp.spaces = 1;
  VAR_FormatSpecString(s, &sp, "a\tb");
  EXPECT_EQ(s, "Var.View %sp ");
  // A null record: only the blank test.
  s.clear();
  VAR_FormatSpecString(s, nullptr, "a b");
  EXPECT_EQ(s, "%sp ");
  s.clear();
  VAR_FormatSpecString(s, nullptr, "ab");
  EXPECT_EQ(s, "");
  // The type word follows the record even when the default has it.
  Setup("%TYPE");
  s.clear();
  VAR_FormatSpecString(s, &VAR_DefaultFormat, "x");
  EXPECT_EQ(s, "%t ");
}

TEST_F(VarFormatTest, SpecStringWordsParseBackToTheRecord) {
  struct Case {
    const char* defaults;  // SETUP.Var words, "" for the standard
    void (*change)(VarFormatOptions&);
    const char* words;
  };
  const Case cases[] = {
      {"", [](VarFormatOptions& r) { r.e = 1; }, "%e "},
      {"%E", [](VarFormatOptions& r) { r.e = 0; }, "%e.off "},
      {"%TREE.OFF", [](VarFormatOptions& r) { r.tree = 1; }, "%tree "},
      {"", [](VarFormatOptions& r) { r.open = 1; }, "%o "},
      {"", [](VarFormatOptions& r) { r.open = 2; }, "%o.2 "},
      {"", [](VarFormatOptions& r) { r.open = 3; }, "%o.3 "},
      {"", [](VarFormatOptions& r) { r.open = 4; }, "%o.4 "},
      {"%O.3", [](VarFormatOptions& r) { r.open = 1; }, "%o "},
      {"", [](VarFormatOptions& r) { r.spaces = 1; }, "%sp "},
      {"", [](VarFormatOptions& r) { r.type = 1; }, "%t "},
      {"", [](VarFormatOptions& r) { r.string = 1; }, "%s "},
      {"%S", [](VarFormatOptions& r) { r.string = 0; }, "%s.off "},
      {"", [](VarFormatOptions& r) { r.wideString = 1; }, "%ws "},
      {"%WS", [](VarFormatOptions& r) { r.wideString = 0; }, "%ws.off "},
      {"%TREE.OFF",
       [](VarFormatOptions& r) {
         r.e = 1;
         r.tree = 1;
         r.open = 2;
         r.spaces = 1;
         r.type = 1;
         r.string = 1;
         r.wideString = 1;
       },
       "%e %tree %o.2 %sp %t %s %ws "},
  };
  for (const Case& c : cases) {
    Setup(std::string("%STD ") + c.defaults);
    VarFormatOptions record = VAR_DefaultFormat;
    c.change(record);
    VAR_NormalizeFormat(record);
    std::string s;
    VAR_FormatSpecString(s, &record, "x");
    EXPECT_EQ(s, c.words) << c.words;
    EXPECT_EQ(Bytes(Parsed(s)), Bytes(record)) << c.words;
  }
}

TEST_F(VarFormatTest, OpenLevelsWithoutAWord) {
  // Level 5 (and the access modes) against 0 give no word; against a
  // default of 2, level 0 neither.
  for (int level : {5, 0, -1, -3}) {
    Setup(level == 0 ? "%STD %O.2" : "%STD");
    VarFormatOptions record = VAR_DefaultFormat;
    record.open = static_cast<std::int8_t>(level);
    std::string s;
    VAR_FormatSpecString(s, &record, "x");
    EXPECT_EQ(s, "") << level;
  }
}

// ---- SETUP.VarPtr and SETUP.VarCall --------------------------------------------------------------------

TEST_F(VarFormatTest, PointerRanges) {
  // Without ranges every pointer counts as valid.
  EXPECT_EQ(VAR_PointerRanges().count, 0);
  EXPECT_EQ(VAR_IsPointerValid(0), 1);
  EXPECT_EQ(VAR_IsPointerValid(0xFFFFFFFF), 1);

  ASSERT_TRUE(Run("SETUP.VarPtr 0x1000--0x1FFF")) << Key();
  ASSERT_EQ(VAR_PointerRanges().count, 1);
  EXPECT_EQ(VAR_PointerRanges().range[0].start, 0x1000u);
  EXPECT_EQ(VAR_PointerRanges().range[0].end, 0x1FFFu);
  EXPECT_EQ(VAR_IsPointerValid(0x1000), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x1FFF), 1);
  EXPECT_EQ(VAR_IsPointerValid(0xFFF), 0);
  EXPECT_EQ(VAR_IsPointerValid(0x2000), 0);

  // A range across 0x80000000 holds the values on both sides of it.
  ASSERT_TRUE(Run("SETUP.VarPtr 0x7FFFF000--0x80000FFF")) << Key();
  EXPECT_EQ(VAR_IsPointerValid(0x7FFFF000), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x80000000), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x80000FFF), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x80001000), 0);
  EXPECT_EQ(VAR_IsPointerValid(0x1000), 0);
  ASSERT_TRUE(Run("SETUP.VarPtr 0xF0000000--0xFFFFFFFF")) << Key();
  EXPECT_EQ(VAR_IsPointerValid(0xFFFFFFFF), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x10), 0);

  // Without an argument the ranges stay.
  ASSERT_TRUE(Run("SETUP.VarPtr"));
  EXPECT_EQ(VAR_PointerRanges().count, 1);
}

TEST_F(VarFormatTest, TenPointerRangesAndNoMore) {
  auto ranges = [](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
      char r[64];
      std::snprintf(r, sizeof r, "%s0x%X--0x%X", k ? "||" : "", 0x1000 * (2 * k + 1), 0x1000 * (2 * k + 1) + 0xFF);
      s += r;
    }
    return s;
  };
  ASSERT_TRUE(Run("SETUP.VarPtr " + ranges(10))) << Key();
  ASSERT_EQ(VAR_PointerRanges().count, 10);
  EXPECT_EQ(VAR_PointerRanges().range[9].start, 0x13000u);
  EXPECT_EQ(VAR_PointerRanges().range[9].end, 0x130FFu);
  EXPECT_EQ(VAR_IsPointerValid(0x13080), 1);
  EXPECT_EQ(VAR_IsPointerValid(0x2000), 0);

  EXPECT_FALSE(Run("SETUP.VarPtr " + ranges(11)));
  EXPECT_EQ(Key(), "##cbf_valtoolarge");
  EXPECT_EQ(VAR_PointerRanges().count, 10);
}

TEST_F(VarFormatTest, CallReturnAddress) {
  EXPECT_EQ(VAR_CallReturnAddress().offset, 0u);
  EXPECT_EQ(VAR_CallReturnAddress().access, 0u);
  ASSERT_TRUE(Run("SETUP.VarCall 0x400")) << Key();
  EXPECT_EQ(VAR_CallReturnAddress().offset, 0x400u);
  EXPECT_NE(VAR_CallReturnAddress().access, 0u);
  ASSERT_TRUE(Run("SETUP.VarCall"));
  EXPECT_EQ(VAR_CallReturnAddress().offset, 0u);
  EXPECT_EQ(VAR_CallReturnAddress().access, 0u);
}

// ---- Per-line arrays and change tracking -----------------------------------------------------------

class VarTrackTest : public VarFormatTest {
 protected:
  void SetUp() override {
    VarFormatTest::SetUp();
    window_ = VAR_StandardFormat;  // tree on
    VAR_UseWindowFormat(&window_);
    VAR_TrackPosition() = VarTrackPosition{};
  }
  // The attribute of one value drawn at line and column.
  std::uint32_t Draw(std::int32_t line, std::int32_t column, std::uint32_t value) {
    VAR_TrackPosition().line = line;
    VAR_TrackPosition().column = column;
    return VAR_TrackChange32(value);
  }
  VarFormat window_;
};

TEST_F(VarTrackTest, AChangedValueFadesWithChangeFading) {
  VAR_TrackPosition().fading = true;
  VAR_TrackPosition().baseAttribute = 0x10;
  EXPECT_EQ(Draw(3, 0, 7), 0x10u | 0x2000000u);  // first shown
  EXPECT_EQ(Draw(3, 0, 7), 0x10u | 0x2000000u);  // unchanged
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2005E00u);  // just changed
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2005C00u);
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2005A00u);
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2005800u);
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2000000u);
  EXPECT_EQ(Draw(3, 0, 8), 0x10u | 0x2000000u);
  // The arrays were made for the window's record as well.
  EXPECT_EQ(window_.lineCount(), 2u * 3 + 100);
  EXPECT_EQ(VAR_CurrentFormat.lines, window_.lines);
  EXPECT_EQ(window_.lines->history[3].state[0], 1);
}

TEST_F(VarTrackTest, WithoutFadingTheChangeStays) {
  Draw(0, 5, 1);
  EXPECT_EQ(Draw(0, 5, 2), 0x2005E00u);
  EXPECT_EQ(Draw(0, 5, 2), 0x2005E00u);
  // Columns of a line are apart.
  EXPECT_EQ(Draw(0, 6, 9), 0x2000000u);
  // Until the history is freed.
  EXPECT_EQ(VAR_FreeFormatLines(window_), 1);
  EXPECT_EQ(VAR_FreeFormatLines(window_), 0);
  VAR_UseWindowFormat(&window_);
  EXPECT_EQ(Draw(0, 5, 2), 0x2000000u);
}

TEST_F(VarTrackTest, TheSixtyFourBitFormComparesBothWords) {
  VAR_TrackPosition().line = 1;
  EXPECT_EQ(VAR_TrackChange64(1, 2, 0), 0x2000000u);
  EXPECT_EQ(VAR_TrackChange64(1, 3, 0), 0x2005E00u);
  // A negative flag word: no tracking, the value keeps its attribute.
  VAR_TrackPosition().baseAttribute = 0x44;
  EXPECT_EQ(VAR_TrackChange64(9, 9, -1), 0x44u);
  EXPECT_EQ(window_.lines->history[1].value[0][1], 3u);
}

TEST_F(VarTrackTest, NoTrackingWithoutTreeOrBeyondColumn31) {
  VAR_TrackPosition().baseAttribute = 0x7;
  // The 33rd column of a line.
  EXPECT_EQ(Draw(0, 32, 1), 0x7u);
  EXPECT_EQ(Draw(0, 32, 2), 0x7u);
  EXPECT_EQ(Draw(0, 31, 1), 0x7u | 0x2000000u);
  EXPECT_EQ(Draw(-1, 0, 1), 0x7u);
  VAR_CurrentFormat.tree = 0;
  EXPECT_EQ(Draw(0, 0, 1), 0x7u);
  EXPECT_EQ(Draw(0, 0, 2), 0x7u);
}

TEST_F(VarTrackTest, GrowingKeepsWhatWasThere) {
  Draw(2, 1, 5);
  const std::uint32_t count = window_.lineCount();
  EXPECT_EQ(count, 104u);
  window_.lines->state[2] = kVarLineOpen;
  Draw(count + 10, 0, 1);
  EXPECT_EQ(window_.lineCount(), 2 * (count + 10) + 100);
  EXPECT_EQ(window_.lines->state[2], kVarLineOpen);
  EXPECT_EQ(window_.lines->history[2].value[1][0], 5u);
  EXPECT_TRUE(window_.lines->words.empty());
  // Words on demand; they grow with the other arrays from then on.
  EXPECT_EQ(VAR_AddLineWords(), 1);
  EXPECT_EQ(window_.lines->words.size(), window_.lineCount());
  Draw(1000, 0, 1);
  EXPECT_EQ(window_.lines->words.size(), window_.lineCount());
  EXPECT_EQ(window_.lineCount(), 2100u);
}

TEST_F(VarTrackTest, AnAllocationFailureLeavesTheValueUntracked) {
  // A line far beyond any window: no tracking, the arrays as they were.
  Draw(0, 0, 1);
  VAR_TrackPosition().baseAttribute = 0x3;
  EXPECT_EQ(Draw(0x7FFFFFFF, 0, 1), 0x3u);
  EXPECT_EQ(Draw(kVarTrackLinesMax, 0, 1), 0x3u);
  EXPECT_EQ(window_.lineCount(), 100u);
  EXPECT_EQ(Draw(kVarTrackLinesMax - 1, 0, 1), 0x3u | 0x2000000u);
  VarFormat w;
  EXPECT_EQ(VAR_GrowWindowFormatLines(w, kVarTrackLinesMax), 0);
  EXPECT_EQ(w.lineCount(), 0u);
}

TEST_F(VarTrackTest, WindowLinesGrowByALineStateChange) {
  VarFormat w;
  EXPECT_EQ(VAR_GrowWindowFormatLines(w, 7), 1);
  EXPECT_EQ(w.lineCount(), 157u);
  w.lines->state[7] = kVarLineHex | kVarLineDump;
  EXPECT_EQ(VAR_GrowWindowFormatLines(w, 156), 1);
  EXPECT_EQ(w.lineCount(), 157u);  // covered already
  EXPECT_EQ(VAR_GrowWindowFormatLines(w, 157), 1);
  EXPECT_EQ(w.lineCount(), 307u);
  EXPECT_EQ(w.lines->state[7], kVarLineHex | kVarLineDump);
}

TEST_F(VarTrackTest, OpeningAndClosingANodeKeepsTheLinesAligned) {
  VarFormat w;
  ASSERT_EQ(VAR_GrowWindowFormatLines(w, 0), 1);
  const std::size_t n = w.lineCount();
  for (std::size_t k = 0; k < n; ++k) w.lines->state[k] = static_cast<std::uint8_t>(k);
  w.lines->history[5].state[0] = 5;
  // Line 2 opens four children: the lines after it move down by four.
  VAR_ShiftFormatLines(w, 2, 4);
  EXPECT_EQ(w.lines->state[2], 2);
  for (std::size_t k = 3; k < 7; ++k) EXPECT_EQ(w.lines->state[k], 0) << k;
  EXPECT_EQ(w.lines->state[7], 3);
  EXPECT_EQ(w.lines->history[9].state[0], 5);
  EXPECT_EQ(w.lines->state[n - 1], static_cast<std::uint8_t>(n - 5));
  // It closes again: every line is back where it was; the end is zeroed.
  VAR_ShiftFormatLines(w, 2, -4);
  for (std::size_t k = 0; k + 4 < n; ++k) EXPECT_EQ(w.lines->state[k], static_cast<std::uint8_t>(k)) << k;
  EXPECT_EQ(w.lines->history[5].state[0], 5);
  for (std::size_t k = n - 4; k < n; ++k) EXPECT_EQ(w.lines->state[k], 0) << k;
  // Shifts beyond the end touch nothing outside.
  VAR_ShiftFormatLines(w, static_cast<std::int32_t>(n - 2), 100);
  VAR_ShiftFormatLines(w, static_cast<std::int32_t>(n - 2), -100);
  VAR_ShiftFormatLines(w, static_cast<std::int32_t>(n + 5), 3);
  EXPECT_EQ(w.lines->state[n - 1], 0);
}

TEST_F(VarTrackTest, ApplyingAChangedOpenLevelStartsTheLinesOver) {
  Draw(4, 0, 1);
  ASSERT_GT(window_.lineCount(), 0u);
  VarFormatOptions edited = window_;
  edited.hex = 1;
  VAR_ApplyFormatOptions(window_, edited, false);
  EXPECT_EQ(window_.hex, 1);
  EXPECT_EQ(window_.plainRadix, 0);
  EXPECT_GT(window_.lineCount(), 0u);
  edited.open = 3;
  VAR_ApplyFormatOptions(window_, edited, true);
  EXPECT_EQ(window_.open, 3);
  EXPECT_EQ(window_.lineCount(), 0u);
}

}  // namespace
