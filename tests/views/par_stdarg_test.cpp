// Standard argument parsing and the expression diagnostics.
#include <string>
#include <vector>

#include "core/area.h"
#include "core/host/diag.h"
#include "tests/core/par_fixture.h"

namespace {

// Covers the standard argument parser and the dump that an evaluation writes to the log. Std runs
// the parser inside Run and leaves its answer and the cursor's advance in g_answer and g_cursor;
// the tests read both only after Std has returned true, since a failed parse may leave older
// values there. The diagnostics test sets an option word, notes the length of area 0, evaluates an
// expression and compares the lines added since.
std::uint32_t g_answer = 0;
std::size_t g_cursor = 0;

class ParStdArgTest : public ParTest {
 protected:
  // Runs PAR_ParseStandardArgument on the argument; records the answer and
  // where the cursor went (as an offset in the argument).
  static bool Std(const std::string& args, std::uint32_t allowed, std::uint32_t switches) {
    return Run(args, [=] {
      // The start is taken inside the run and subtracted afterwards, so the offset does not depend
      // on where the argument sits in the parse text.
      const std::size_t start = CBF_ParseCursor();
      g_answer = PAR_ParseStandardArgument(allowed, switches);
      g_cursor = CBF_ParseCursor() - start;
    });
  }
};

// An empty argument passes only when kParEmpty is in the mask, and then the cursor stays where it
// was.
TEST_F(ParStdArgTest, EmptyArguments) {
  ASSERT_TRUE(Std("", kParEmpty | kParInteger, 0));
  EXPECT_EQ(g_answer, kParEmpty);
  EXPECT_EQ(g_cursor, 0u);
  EXPECT_FALSE(Std("", kParInteger, 0));
  EXPECT_EQ(Key(), "##STDPAR_100");
  // An access class with nothing behind it counts as empty too, so allowing addresses alone is not
  // enough.
  EXPECT_FALSE(Std("D:", kParAddress, 0));
  EXPECT_EQ(Key(), "##STDPAR_100");
}

TEST_F(ParStdArgTest, TypesAreCheckedBeforeEvaluation) {
  // A string is refused by the checking pass: the unknown symbol inside
  // would otherwise be the error.
  EXPECT_FALSE(Std("\"a\"", kParInteger, 0));
  EXPECT_EQ(Key(), "##STDPAR_101");
  // The checking pass types an unknown name as an address without looking it up. With only
  // integers allowed that is a type error; with addresses allowed, as in the next call, evaluation
  // goes on and the lookup fails.
  EXPECT_FALSE(Std("nosuch", kParInteger, 0));
  EXPECT_EQ(Key(), "##STDPAR_101");
  EXPECT_FALSE(Std("nosuch", kParAddress, 0));
  EXPECT_EQ(Key(), "##sym_notfnd");
  ASSERT_TRUE(Std("0x10 x", kParHex, 0));
  EXPECT_EQ(g_answer, kParHex);
  EXPECT_EQ(g_cursor, 4u);
  ASSERT_TRUE(Std("0x10 x", kParHex, kParSwScanEnd));
  // kParSwScanEnd also takes the cursor over the blank: four characters of 0x10 plus one.
  EXPECT_EQ(g_cursor, 5u);
  EXPECT_FALSE(Std("1.5", kParHex | kParInteger, 0));
  EXPECT_EQ(Key(), "##STDPAR_101");
}

// ---- Diagnostics -------------------------------------------------------------------------

class ParDiagTest : public ParTest {
 protected:
  // The log lines added since the mark.
  std::vector<std::string> LinesSince(std::size_t mark) {
    std::vector<std::string> lines;
    // The mark must be a line count taken before the evaluation, or its first lines are missed.
    for (std::size_t i = mark; i < AREA_LineCount(0); ++i) lines.push_back(AREA_LineText(0, i));
    return lines;
  }
};

TEST_F(ParDiagTest, ValueLinesByType) {
  DIAG_SetOptionWord(1);
  // Each form lists its expected lines after the common head of the dump. A range counts its
  // bounds, so 1--2||5--6 has 4 elements. In 0x1X the X digit is open: the value is 0x10 and the
  // mask 0xF covers the low four bits.
  struct Form {
    const char* text;
    std::vector<std::string> lines;  // from the type line on
  } forms[] = {
      {"0y101", {"Result.type       : 0x2 : Binary",
                 "Result.value.i    : 0x5 : 0y" + std::string(61, '0') + "101"}},
      {"0x123456789", {"Result.type       : 0x4 : Hex", "Result.value.i    : 0x123456789"}},
      {"'A'", {"Result.type       : 0x20 : Ascii", "Result.value.i    : 0x41 : 'A'"}},
      {"\"ab\"", {"Result.type       : 0x40 : String", "Result.value.s    : \"ab\""}},
      {"1==1", {"Result.type       : 0x1 : Boolean", "Result.value.i    : TRUE"}},
      {"1--2||5--6", {"Result.type       : 0x80 : Range", "Result.value.r.elnumber : 4.",
                      "Result.value.r.elemente : 0x1--0x2||0x5--0x6"}},
      {"D:0x100", {"Result.type       : 0x100 : Address (immer STD ausgewertet)",
                   "Result.value.adr.type              : 0x00000020",
                   "Result.value.adr.value.STD.access  : 0x21100000",
                   "Result.value.adr.value.STD.address : 0x00000100"}},
      {"D:0x10--0x1F", {"Result.type       : 0x200 : Addressrange (immer STD ausgewertet)",
                        "Result.value.adrr.elnumber : 2.", "Result.value.adrr...type   : 0x00000020",
                        "Result.value.adrr...access : 0x21100000",
                        "Result.value.adrr.elemente : 0x10--0x1F"}},
      {"1s", {"Result.type       : 0x400 : Time", "Result.value.t.time : 0x00000002FAF08000",
              "output in time format not implemented yet"}},
      {"0x1X", {"Result.type       : 0x4000 : Bitmask",
                "Result.value.bitmask.value_bits : 0x0000000000000010",
                "Result.value.bitmask.mask_bits  : 0x000000000000000F"}},
      {"D:", {"Result.type       : 0x8000 : Empty", "Result.value.adr.type               : 32.",
              "Result.value.adr.value.STD.access   : 21100000"}},
  };
  for (const Form& f : forms) {
    const std::size_t mark = AREA_LineCount(0);
    ASSERT_TRUE(Eval(f.text)) << f.text;
    const std::vector<std::string> lines = LinesSince(mark);
    // The first three new lines are not compared. This check keeps lines[3 + i] inside the vector,
    // and being a lower bound it lets the dump have further lines at the end.
    ASSERT_GE(lines.size(), 3 + f.lines.size()) << f.text;
    for (std::size_t i = 0; i < f.lines.size(); ++i) EXPECT_EQ(lines[3 + i], f.lines[i]) << f.text;
  }
}

}  // namespace
