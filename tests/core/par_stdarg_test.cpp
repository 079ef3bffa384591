// Standard argument parsing and the expression diagnostics.
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/diag.h"
#include "tests/core/par_fixture.h"

namespace {

// Carry the answer and the cursor movement out of the handler to the test. They are written only
// after the parse call returns and are not reset between runs, so a test must first assert that
// Std succeeded.
std::uint32_t g_answer = 0;
std::size_t g_cursor = 0;

class ParStdArgTest : public ParTest {
 protected:
  // Runs PAR_ParseStandardArgument on the argument; records the answer and
  // where the cursor went (as an offset in the argument).
  static bool Std(const std::string& args, std::uint32_t allowed, std::uint32_t switches) {
    return Run(args, [=] {
      // The parse call moves the cursor, so its start has to be taken before.
      const std::size_t start = CBF_ParseCursor();
      g_answer = PAR_ParseStandardArgument(allowed, switches);
      g_cursor = CBF_ParseCursor() - start;
    });
  }
};

TEST_F(ParStdArgTest, QuietAndCheckOnlyAnswers) {
  // In quiet mode the command itself succeeds and the error appears only in the answer and the
  // result record. A value of a kind that is not allowed leaves the cursor at the start, whereas
  // the unknown symbol below is consumed with all 6 characters.
  ASSERT_TRUE(Std("\"a\"", kParInteger, kParSwQuiet));
  EXPECT_EQ(g_answer, kParError);
  EXPECT_STREQ(R().ErrorKey(), "##STDPAR_101");
  EXPECT_EQ(g_cursor, 0u);
  ASSERT_TRUE(Std("F(1) y", kParInteger, kStdSwCheckOnly));
  EXPECT_EQ(g_answer, 0x4FFFu);
  // The cursor stops right behind the closing parenthesis: "F(1)" has 4 characters, and the blank
  // is not taken.
  EXPECT_EQ(g_cursor, 4u);
  ASSERT_TRUE(Std("nosuch", kParAddress, kParSwQuietSymbol));
  EXPECT_EQ(g_answer, kParError);
  EXPECT_EQ(g_cursor, 6u);
  // The checking pass finds the error first (with its own error choice).
  ASSERT_TRUE(Std("1+\"a\"", kParInteger, kParSwQuiet));
  EXPECT_EQ(g_answer, kParError);
  EXPECT_STREQ(R().ErrorKey(), "##PAR_229");
  ASSERT_TRUE(Std("1+\"a\"", kParInteger, kParSwQuiet | kStdSwNoCheck));
  EXPECT_STREQ(R().ErrorKey(), "##PAR_226");
}

TEST_F(ParStdArgTest, ALineFeedCountsALine) {
  const int before = CBF_LineCount();
  // With kParSwScanEnd the digit and the line feed are both consumed, hence the cursor at 2 and
  // one more line. The second call, without the switch, adds nothing, so the count stays at before
  // + 1.
  ASSERT_TRUE(Std("5\nx", kParHex, kParSwScanEnd));
  EXPECT_EQ(CBF_LineCount(), before + 1);
  EXPECT_EQ(g_cursor, 2u);
  ASSERT_TRUE(Std("5\nx", kParHex, 0));
  EXPECT_EQ(CBF_LineCount(), before + 1);
}

// The answer is 0 for a value within 2 to 9 or an empty argument, 1 for a value below and 2 for
// one above, as with 0x10, which is 16. Without quiet, the same two misses end the command with an
// error key instead.
TEST_F(ParStdArgTest, IntegerArgumentsInRange) {
  int answer = -1;
  auto in = [&](const std::string& args, int quiet) {
    // Reset for each run, so that a body left early by an error cannot pass on the answer of the
    // run before.
    answer = -1;
    return Run(args, [&, quiet] {
      answer = PAR_ParseStandardArgumentInRange(2, 9, kParIntKinds | kParEmpty, quiet, 0);
    });
  };
  ASSERT_TRUE(in("5", 0));
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(in("", 0));
  EXPECT_EQ(answer, 0);
  ASSERT_TRUE(in("1", 1));
  EXPECT_EQ(answer, 1);
  ASSERT_TRUE(in("0x10", 1));
  EXPECT_EQ(answer, 2);
  EXPECT_FALSE(in("1", 0));
  EXPECT_EQ(Key(), "##STDPAR_103");
  EXPECT_FALSE(in("0x10", 0));
  EXPECT_EQ(Key(), "##STDPAR_104");
  EXPECT_FALSE(in("\"a\"", 0));
  EXPECT_EQ(Key(), "##STDPAR_101");
  // Ranges are among the allowed kinds here, so the argument gets past the kind check that refuses
  // the string above and fails with a key of its own.
  EXPECT_FALSE(Run("1--2", [] { PAR_ParseStandardArgumentInRange(0, 9, kParIntKinds | kParRange, 0, 0); }));
  EXPECT_EQ(Key(), "##STDPAR_105");
}

// ---- Diagnostics -------------------------------------------------------------------------

class ParDiagTest : public ParTest {
 protected:
  // The log lines added since the mark.
  std::vector<std::string> LinesSince(std::size_t mark) {
    std::vector<std::string> lines;
    // The mark is a line number in area 0, so it stays good only as long as no earlier line is
    // dropped or cleared.
    for (std::size_t i = mark; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
};

TEST_F(ParDiagTest, NothingIsPrintedWhileTheOptionIsOff) {
  const std::size_t mark = AREA_LineCount(0);
  ASSERT_TRUE(Eval("16."));
  ASSERT_TRUE(Check("16."));
  EXPECT_TRUE(LinesSince(mark).empty());
}

TEST_F(ParDiagTest, EvaluationPrintsTheRecord) {
  DIAG_SetOptionWord(1);
  const std::size_t mark = AREA_LineCount(0);
  ASSERT_TRUE(Eval("16. x"));
  const std::vector<std::string> lines = LinesSince(mark);
  // Must be an ASSERT, because the fixed indexes below would read past the end of a shorter
  // vector.
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[0], "----- PAR-Diagnose : Interpreter-Version -----");
  EXPECT_EQ(lines[1], "\"16. x\"");
  // The text line starts with a quote, which shifts everything by one: the argument ends at offset
  // 3, so the marker stands in column 4.
  EXPECT_EQ(lines[2], "    ^");  // under the first character behind the argument
  EXPECT_EQ(lines[3], "Result.type       : 0x8 : Integer");
  EXPECT_EQ(lines[4], "Result.value.i    : 0x10 : 16.");
  EXPECT_EQ(lines[5], "Result.length     : 0x8");
  EXPECT_EQ(lines[6], "Result.s_variable : FALSE");
  EXPECT_EQ(lines[7], "Result.s_adr      : FALSE");
  EXPECT_EQ(lines[8], "Result.s_tos      : FALSE");
  // The rest of this line is an address that changes from run to run, so only its beginning is
  // compared.
  EXPECT_EQ(lines[9].rfind("Result.p_ib       : 0x", 0), 0u);
  EXPECT_EQ(lines[10], "s_switches        : 0x0");
  EXPECT_EQ(lines[11], "Result.scaninfo.last_symbol        : 2.");
  EXPECT_EQ(lines[12], "Result.scaninfo.skipped_LF         : 0.");
  EXPECT_EQ(lines[13], "Result.scaninfo.s_segment_scanned  : FALSE");
  EXPECT_EQ(lines[14], "Result.scaninfo.s_bankno_scanned   : FALSE");
  EXPECT_EQ(lines[15], "Result.scaninfo.s_filename_scanned : 0");
}

TEST_F(ParDiagTest, CheckingPassAndErrors) {
  DIAG_SetOptionWord(1);
  std::size_t mark = AREA_LineCount(0);
  ASSERT_TRUE(Check("1+1.5"));
  std::vector<std::string> lines = LinesSince(mark);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "----- PAR-Diagnose : Syntaxcheck-Version -----");
  EXPECT_EQ(lines[3], "moegliche Resulttypen :  f_types : 0x10");
  EXPECT_EQ(lines[4], "Float");
  // An error prints the record before it is shown, with the marker under it.
  mark = AREA_LineCount(0);
  // The second "<" is the error. It stands at offset 3, which gives both the marker behind four
  // blanks and the "relativ 3." below.
  EXPECT_FALSE(Eval("1<2<3"));
  lines = LinesSince(mark);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "----- PAR-Diagnose : Interpreter-Version -----");
  EXPECT_EQ(lines[2], "    ^");
  EXPECT_EQ(lines[3], "Result.type       : 0x20000000 : Error");
  EXPECT_EQ(lines[4], "Result.value.error.no          : 200.");
  EXPECT_NE(lines[5].find(" : relativ 3."), std::string::npos);
  EXPECT_EQ(lines[6], "Result.value.error.search_item : \"##PAR_200\"");
}

TEST_F(ParDiagTest, LongStringsAreSplit) {
  DIAG_SetOptionWord(1);
  const std::size_t mark = AREA_LineCount(0);
  ASSERT_TRUE(Eval("\"" + std::string(300, 'q') + "\""));
  const std::vector<std::string> lines = LinesSince(mark);
  ASSERT_GE(lines.size(), 6u);
  // Lines are kept up to the width of the message line.
  EXPECT_EQ(lines[4].substr(0, 21), "Result.value.s    : \"");
  // The 300 characters are split as 233 + 67. The first line has 21 characters up to the opening
  // quote, then 233 of the text and one more, 255 in all. The next line's 18 blanks and 3
  // characters of lead put its text in the same column.
  EXPECT_EQ(lines[4].size(), 21u + 233u + 1u);
  EXPECT_EQ(lines[5], std::string(18, ' ') + "+ \"" + std::string(67, 'q') + "\"");
}

}  // namespace
