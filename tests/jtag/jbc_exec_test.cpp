// The instructions of the byte-code player: arithmetic and the stack,
// control flow, variables and arrays, printing, and the JTAG instructions as
// the pin states show them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/jtag/jbc_fixture.h"

using namespace jbctest;

namespace {

using St = JtagPlayerStatus;

// A case: declarations, the code, and what the run leaves.  A failing case
// marks its failing instruction with the label "here:".
struct Case {
  // Goes into SCOPED_TRACE, so a failed expectation in the shared loop can be traced back to its
  // row.
  const char* name;
  const char* decls;
  const char* code;
  St status;
  // Compared after the appended exit has taken its 0, so the list holds just what the case's own
  // code left.
  std::vector<std::int32_t> stack = {};  // bottom first, after a successful run
  // Compared for failing cases too: a run that stops with an error is expected to have printed
  // nothing unless the row says otherwise.
  const char* printed = "";
};

// Wraps a case into a whole program. The exit takes its code from the stack, so the pushed 0 is
// consumed and the entries of the case stay untouched below it. A label at the very end of a case,
// such as "b:" or "end:", marks this appended push, which gives jumps a valid target.
std::string Version1(const Case& c) {
  return std::string("version 1\n") + c.decls + "\n" + c.code + "\npush 0\nexit\n";
}

// Plays every row and picks the checks by the expected status. A success compares the stack and
// exit code 0; a failure compares the error position with the code offset of "here". The ASSERT
// leaves this function only, so a failing row without that label skips the rows after it, while
// the calling test goes on.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played p = Play(Version1(c));
    EXPECT_EQ(p.result.status, c.status);
    if (c.status == St::Success) {
      EXPECT_EQ(p.state.stack, c.stack);
      EXPECT_EQ(p.result.exitCode, 0);
    } else {
      auto here = p.program.labels.find("here");
      ASSERT_NE(here, p.program.labels.end());
      EXPECT_EQ(p.result.errorPosition, static_cast<long>(here->second));
    }
    EXPECT_EQ(p.printed, c.printed);
  }
}

class JbcInstructions : public JbcTest {};

// Operands are pushed left to right, so "push 5, push 3, sub" is 5 - 3 = 2. Results wrap to 32
// bits: 0x10000 * 0x10001 is 0x100010000, of which 0x10000 is kept. Shift counts are taken modulo
// 32: 33 shifts by 1, and 32 leaves -8 as it is. The smallest integer divided by -1 is an
// Overflow, but its remainder is a plain 0.
TEST_F(JbcInstructions, ArithmeticAndComparisons) {
  // The masked compare takes the bit count from the deepest entry, then the mask, then the two
  // values. 0x1234 and 0x1239 differ in 0x0D: under the mask 0xF0 nothing is left and the result
  // is 1, while with 0xFF and a count of 1 bit 0 still differs and gives 0. The count must be 1 to
  // 32. Too few operands report StackOverflow, the same status as too many entries.
  RunCases({
      {"add", "", "push 5\npush 3\nadd", St::Success, {8}},
      {"subtract", "", "push 5\npush 3\nsub", St::Success, {2}},
      {"greater", "", "push 5\npush 3\ngt", St::Success, {1}},
      {"less", "", "push 5\npush 3\nlt", St::Success, {0}},
      {"equal", "", "push 3\npush 3\neq\npush 3\npush 4\neq", St::Success, {1, 0}},
      {"multiply wraps", "", "push 0x10000\npush 0x10001\nmul", St::Success, {0x10000}},
      {"add wraps", "", "push 0x7FFFFFFF\npush 1\nadd", St::Success, {INT_MIN}},
      {"divide truncates", "", "push -7\npush 2\ndiv\npush 7\npush 2\ndiv", St::Success, {-3, 3}},
      {"remainder of truncating division", "", "push -7\npush 2\nmod", St::Success, {-1}},
      {"divide by 0", "", "push 1\npush 0\nhere:\ndiv", St::DivideByZero},
      {"remainder by 0", "", "push 1\npush 0\nhere:\nmod", St::DivideByZero},
      {"smallest by -1", "", "push 0x80000000\npush -1\nhere:\ndiv", St::Overflow},
      {"remainder of smallest by -1", "", "push 0x80000000\npush -1\nmod", St::Success, {0}},
      {"shift left modulo 32", "", "push 1\npush 33\nshl", St::Success, {2}},
      {"arithmetic shift right", "", "push -8\npush 1\nshr\npush -8\npush 32\nshr", St::Success, {-4, -8}},
      {"bitwise", "", "push 12\npush 10\nand\npush 12\npush 10\nor\npush 12\npush 10\nxor", St::Success,
       {8, 14, 6}},
      {"complement and not", "", "push 0\nnot\npush 5\nlnot\npush 0\nlnot", St::Success, {-1, 0, 1}},
      {"absolute value", "", "push -5\nabs\npush 0x80000000\nabs", St::Success, {5, INT_MIN}},
      {"masked compare", "", "push 32\npush 0xF0\npush 0x1234\npush 0x1239\ncmpmask", St::Success, {1}},
      {"masked compare differs", "", "push 1\npush 0xFF\npush 0x1234\npush 0x1239\ncmpmask", St::Success, {0}},
      {"masked compare count 0", "", "push 0\npush 1\npush 1\npush 1\nhere:\ncmpmask", St::Bounds},
      {"masked compare count 33", "", "push 33\npush 1\npush 1\npush 1\nhere:\ncmpmask", St::Bounds},
      {"too few entries", "", "push 1\nhere:\nadd", St::StackOverflow},
  });
}

// The operand of swapn and dupn counts down from the top, which is 0. With 1, 2, 3 on the stack,
// swapn 2 exchanges 3 and 1, and dupn 2 pushes another 1. Both need operand + 1 entries, so swapn
// 2 on two entries fails. An empty stack makes ret an error in version 1; in version 2 it ends the
// procedure instead.
TEST_F(JbcInstructions, StackMoves) {
  RunCases({
      {"duplicate, swap, drop, zero", "", "push 1\ndup\npush 2\nswap\npush 9\ndrop\npush0", St::Success, {1, 2, 1, 0}},
      {"swap below", "", "push 1\npush 2\npush 3\nswapn 2", St::Success, {3, 2, 1}},
      {"duplicate below", "", "push 1\npush 2\npush 3\ndupn 2", St::Success, {1, 2, 3, 1}},
      {"swap below the bottom", "", "push 1\npush 2\nhere:\nswapn 2", St::StackOverflow},
      {"duplicate below the bottom", "", "push 1\nhere:\ndupn 1", St::StackOverflow},
      // The fixed sequence over 1..9 (9 on top).
      {"the fixed shuffle", "",
       "push 1\npush 2\npush 3\npush 4\npush 5\npush 6\npush 7\npush 8\npush 9\nshuffle", St::Success,
       {1, 8, 9, 4, 5, 6, 7, 1, 2, 3, 4, 5}},
      {"the shuffle needs nine", "", "push 1\npush 2\npush 3\npush 4\npush 5\npush 6\npush 7\npush 8\nhere:\nshuffle",
       St::StackOverflow},
      {"exit with an empty stack", "", "here:\nexit", St::StackOverflow},
      {"return with an empty stack in version 1", "", "here:\nret", St::StackOverflow},
  });
}

// The limit applies to the stack as an instruction leaves it. The 127th push is accepted and the
// exit then takes the 7, which leaves 126 entries; the 128th push fails at its own position.
TEST_F(JbcInstructions, TheStackHoldsAtMost127EntriesAfterAnInstruction) {
  for (int pushes : {127, 128}) {
    SCOPED_TRACE(pushes);
    std::string code = "version 1\n";
    // One push fewer than the count under test, so that the label marks the push that reaches 127
    // or 128.
    for (int i = 0; i < pushes - 1; ++i) code += "push " + std::to_string(i) + "\n";
    code += "here:\npush 7\nexit\n";
    const Played p = Play(code);
    if (pushes == 127) {
      EXPECT_EQ(p.result.status, St::Success);
      EXPECT_EQ(p.result.exitCode, 7);
      EXPECT_EQ(p.state.stack.size(), 126u);
    } else {
      EXPECT_EQ(p.result.status, St::StackOverflow);
      EXPECT_EQ(p.result.errorPosition, static_cast<long>(p.program.labels.at("here")));
    }
  }
  // The shuffle pushes three entries: on 126 entries it stops at the limit
  // without writing past it.
  std::string code = "version 1\n";
  // 126 entries satisfy the shuffle's need for nine, so only the limit can stop it: 126 + 3 = 129
  // is above 127.
  for (int i = 0; i < 126; ++i) code += "push " + std::to_string(i) + "\n";
  code += "here:\nshuffle\npush 0\nexit\n";
  const Played p = Play(code);
  EXPECT_EQ(p.result.status, St::StackOverflow);
  EXPECT_EQ(p.result.errorPosition, static_cast<long>(p.program.labels.at("here")));
}

// A call pushes its return offset on the same stack as the data. The subroutine therefore swaps
// its 4 below that offset before ret, which leaves 4 and then the 3 pushed after the call. A jz
// takes its condition whether it jumps or not. Offset 0 is no valid return target, and a loop
// checks its start offset when it is about to jump back.
TEST_F(JbcInstructions, JumpsCallsAndLoops) {
  RunCases({
      {"jump", "", "jmp over\npush 1\nover:\npush 2", St::Success, {2}},
      {"jump if zero", "", "push 0\njz a\npush 1\na:\npush 5\njz b\npush 2\nb:", St::Success, {2}},
      {"call and return", "", "call sub\npush 3\njmp end\nsub:\npush 4\nswap\nret\nend:", St::Success, {4, 3}},
      {"jump outside the code", "", "here:\njmp 100000", St::Bounds},
      {"return to the start of the code", "", "push 0\nhere:\nret", St::Bounds},
      {"loop start outside the code", "integer I = 0", "push 1000000\npush 3\npush 1\nhere:\nloop I", St::Bounds},
      {"illegal opcode", "", "push 1\nhere:\nraw 0x30", St::IllegalOpcode},
      {"exporting a Boolean array needs version 2", "", "push 1\npush 1\npush 1\nhere:\nraw 0x5C \"K\"",
       St::IllegalOpcode},
  });
  // An instruction cut by the end of the code.
  const Played cut = Play("version 1\npush 1\nbytes 40 00 00\n");
  // "push 1" fills offsets 0 to 4, so 5 is where the cut instruction begins. The error names the
  // start of the instruction, not the place where its bytes run out.
  EXPECT_EQ(cut.result.status, St::Bounds);
  EXPECT_EQ(cut.result.errorPosition, 5);
}

// A loop keeps three entries on the stack: the body offset, the end value and, on top, the step.
// The sign of the step decides the direction of the end test, and the end value itself still runs
// the body: 3 + 1 = 4 leaves the first loop after 3, and 5 - 2 = 3 leaves the second after 5.
TEST_F(JbcInstructions, TheLoopStepRunsItsBodyForEachValue) {
  // I from 1 to 3 by 1, then 9 down to 5 by -2.
  const Played p = Play(R"(version 1
integer I
push 1
store I
push body
push 3
push 1
body:
load I
prnum
loop I
push 9
store I
push down
push 5
push -2
down:
load I
prnum
loop I
prshow
push 0
exit
)");
  EXPECT_EQ(p.result.status, St::Success);
  EXPECT_EQ(p.printed, "123975\n");
  // When a loop ends it takes its three control entries with it; otherwise six would be left here.
  EXPECT_TRUE(p.state.stack.empty());
}

// Printing collects text until prshow puts it out with a newline. A character is cut to its low
// byte, so 0x142 prints as 0x42, "B"; 0 and 200 come out as 0x7F. The expected literal is split
// before the "B" because a hex escape would otherwise take that letter as another digit.
TEST_F(JbcInstructions, PrintingNumbersCharactersAndStrings) {
  RunCases({
      {"a negative number", "", "push -7\nprnum\nprshow", St::Success, {}, "-7\n"},
      {"characters", "", "push 65\nprchr\npush 0\nprchr\npush 200\nprchr\npush 0x142\nprchr\nprshow", St::Success, {},
       "A\x7F\x7F" "B\n"},
      {"a string", "", "prstr \"Hello, \"\nprstr \"chain\"\nprshow", St::Success, {}, "Hello, chain\n"},
      {"a string outside the table", "", "here:\nprstr 100000", St::Bounds},
  });
  // Two BEL characters at the front make a fatal message without them.
  const Played p = Play("version 1\npush 7\nprchr\npush 7\nprchr\nprstr \"Stop\"\nprshow\npush 0\nexit\n");
  EXPECT_EQ(p.printed, "Stop\n");
  EXPECT_TRUE(p.fatal);
}

TEST_F(JbcInstructions, ThePrintBufferIsCutAt1024Characters) {
  // 300 passes of four characters make 1200, so the buffer fills after 256 passes and the
  // remaining 44 add nothing. Overfilling is no error: the run still succeeds.
  const Played p = Play(R"(version 1
integer I
push 1
store I
push body
push 300
push 1
body:
prstr "abcd"
loop I
prshow
push 0
exit
)");
  EXPECT_EQ(p.result.status, St::Success);
  std::string expected;
  while (expected.size() < 1024) expected += "abcd";
  // The newline of prshow comes on top of the 1024 characters and does not count against them.
  EXPECT_EQ(p.printed, expected.substr(0, 1024) + "\n");
}

// The index is on top and the value below it: "push 5, push 2, istore A" sets A[2] to 5. Elements
// without initial data read as 0. Growing an array clears it, so A[1] reads 0 after the resize to
// 10, while a smaller size changes nothing and A[3] stays readable. Boolean and integer arrays are
// not interchangeable: using one for the other is a Bounds error.
TEST_F(JbcInstructions, VariablesAndArrays) {
  // The lowest index becomes bit 0 of the integer. Storing 0xB at 4 to 7 sets these bits to 1, 1,
  // 0, 1; loading three from 5 gives 1, 0, 1, which is 5. In hex data the leftmost pair is byte 0:
  // for A55A, bits 4 to 7 are 0xA and bits 8 to 11 are the low half of 0x5A, together 0xAA. In the
  // masked compare, 5A and 5B differ in bit 0 only, which FE hides and 5B does not.
  RunCases({
      {"store and load", "integer X", "push 42\nstore X\nload X", St::Success, {42}},
      {"a variable that does not exist", "", "here:\nload 3", St::Bounds},
      {"integer elements", "intarray A[3]", "push 5\npush 2\nistore A\npush 2\niload A\npush 0\niload A", St::Success,
       {5, 0}},
      {"elements read from the file", "intarray A[3] = 10, -20, 30", "push 1\niload A", St::Success, {-20}},
      {"an integer element past the end", "intarray A[3]", "push 1\npush 3\nhere:\nistore A", St::Bounds},
      {"a negative integer element", "intarray A[3]", "push -1\nhere:\niload A", St::Bounds},
      {"an element of a Boolean array", "boolarray B[8]", "push 0\nhere:\niload B", St::Bounds},
      {"version 1 cannot write an array kept in the file", "intarray A[2] = 1, 2", "push 9\npush 0\nhere:\nistore A",
       St::Bounds},
      {"storing into an array's value", "intarray A[2]", "push 1\nhere:\nstore A", St::Bounds},
      // Version 1: count S1 from start S2.
      {"Boolean bits", "boolarray B[16]", "push 0xB\npush 4\npush 4\nbstore B\npush 5\npush 3\nbload B", St::Success,
       {5}},
      {"Boolean bits from the file", "boolarray B[16] = hex A55A", "push 4\npush 8\nbload B", St::Success, {0xAA}},
      {"Boolean bits past the end", "boolarray B[16]", "push 1\npush 14\npush 3\nhere:\nbstore B", St::Bounds},
      {"no Boolean bits", "boolarray B[16]", "push 1\npush 0\npush 0\nhere:\nbstore B", St::Bounds},
      {"33 bits into an integer", "boolarray B[64]", "push 0\npush 33\nhere:\nbload B", St::Bounds},
      {"bits of an integer array", "intarray A[64]", "push 0\npush 3\nhere:\nbload A", St::Bounds},
      {"a larger array", "intarray A[2]", "push 1\npush 1\nistore A\npush 10\nresize A\npush 1\niload A\npush 9\niload A",
       St::Success, {0, 0}},
      {"a smaller size keeps the array", "intarray A[4]", "push 1\npush 3\nistore A\npush 2\nresize A\npush 3\niload A",
       St::Success, {1}},
      // Version 1: count S1, source start S2, target start S3.
      {"copying bits", "boolarray S[16] = hex 3C00\nboolarray T[16]", "push 0\npush 2\npush 4\ncopy S, T\npush 0\npush 8\nbload T",
       St::Success, {0x0F}},
      {"copying no bits", "boolarray S[16] = hex 0F00", "push 0\npush 0\npush 0\nhere:\ncopy S, S",
       St::Bounds},
      {"copying into an integer array", "boolarray S[16]\nintarray T[16]", "push 0\npush 0\npush 4\nhere:\ncopy S, T",
       St::Bounds},
      {"copying past the end", "boolarray S[16]\nboolarray T[8]", "push 4\npush 0\npush 5\nhere:\ncopy S, T", St::Bounds},
      // Version 1: source start S1, expected start S2, mask start S3, count S4.
      {"comparing under a mask", "boolarray D[8] = hex 5A\nboolarray E[8] = hex 5B\nboolarray M[8] = hex FE",
       "push 8\npush 0\npush 0\npush 0\ncompare D, E, M\npush 8\npush 0\npush 0\npush 0\ncompare D, E, E", St::Success,
       {1, 0}},
      {"comparing no bits", "boolarray D[8]", "push 0\npush 0\npush 0\npush 0\nhere:\ncompare D, D, D", St::Bounds},
      {"an export of an integer", "", "push 5\nexpint \"KEY\"", St::Success, {}},
  });
}

// Version 2 programs: one procedure MAIN with the code, action RUN.
std::string Version2(const std::string& decls, const std::string& code) {
  // The declarations stand before the procedure. As in Version1, the appended push feeds the exit
  // and leaves the stack of the case alone. The run needs the action name, so callers pass
  // Act("RUN").
  return "version 2\n" + decls + "\nprocedure MAIN\n" + code + "\npush 0\nexit\naction RUN \"\" = MAIN\n";
}

struct Case2 {
  const char* name;
  const char* decls;
  const char* code;
  St status;
  std::vector<std::int32_t> stack = {};
};

// The version 2 counterpart of RunCases, with the same rule for the label "here". It does not
// compare printed text.
void RunCases2(const std::vector<Case2>& cases) {
  for (const Case2& c : cases) {
    SCOPED_TRACE(c.name);
    const Played p = Play(Version2(c.decls, c.code), Act("RUN"));
    EXPECT_EQ(p.result.status, c.status);
    // Checked for failing rows as well, so an error in the code must still report the version that
    // was read.
    EXPECT_EQ(p.result.formatVersion, 2);
    if (c.status == St::Success) {
      EXPECT_EQ(p.state.stack, c.stack);
    } else {
      auto here = p.program.labels.find("here");
      ASSERT_NE(here, p.program.labels.end());
      EXPECT_EQ(p.result.errorPosition, static_cast<long>(here->second));
    }
  }
}

// Ranges here are first and last index, both included, where version 1 takes a start and a count:
// 4 and 7 cover the same four bits as start 4 with count 4.
TEST_F(JbcInstructions, RangesOfVersion2) {
  // In "bits" data the leftmost digit is index 0, so 11010000 reads as 0b1011 over indices 0 to 3.
  // With the source going 3 to 0 and the target 0 to 3, T[0] gets S[3] and the result is 0b1101.
  // Two descending ranges of six and two bits copy two; once a range ascends, unequal lengths are
  // a Bounds error. The compare stops after three bits, before bit 3, where 0F and 07 differ.
  RunCases2({
      // bstore: value S3, start S2, end S1.
      {"bits from start to end", "boolarray B[16]", "push 0xB\npush 4\npush 7\nbstore B\npush 5\npush 7\nbload B",
       St::Success, {5}},
      {"an end below the start", "boolarray B[16]", "push 1\npush 5\npush 4\nhere:\nbstore B", St::Bounds},
      // copy: source indices S2, S1; target indices S3, S4; an ascending
      // range turns the direction round.
      {"copying high to low", "boolarray S[8] = bits 11010000\nboolarray T[8]",
       "push 0\npush 3\npush 3\npush 0\ncopy S, T\npush 0\npush 7\nbload T", St::Success, {0b1011}},
      {"copying one ascending range reverses", "boolarray S[8] = bits 11010000\nboolarray T[8]",
       "push 3\npush 0\npush 3\npush 0\ncopy S, T\npush 0\npush 7\nbload T", St::Success, {0b1101}},
      {"copying two ascending ranges", "boolarray S[8] = bits 11010000\nboolarray T[8]",
       "push 3\npush 0\npush 0\npush 3\ncopy S, T\npush 0\npush 7\nbload T", St::Success, {0b1011}},
      {"an ascending range of another length", "boolarray S[8]\nboolarray T[8]",
       "push 4\npush 0\npush 3\npush 0\nhere:\ncopy S, T", St::Bounds},
      {"descending ranges take the shorter", "boolarray S[8] = bits 11111111\nboolarray T[8]",
       "push 0\npush 1\npush 5\npush 0\ncopy S, T\npush 0\npush 7\nbload T", St::Success, {0b11}},
      // compare: source S1..S2, expected S3..S4, mask S5..S6.
      {"comparing the shortest range", "boolarray D[8] = hex 0F\nboolarray E[8] = hex 07\nboolarray M[8] = hex FF",
       "push 0\npush 7\npush 0\npush 2\npush 0\npush 7\ncompare D, E, M", St::Success, {1}},
      {"the export of a Boolean array", "", "push 3\npush 1\npush 0\nexpbool \"KEY\"", St::Success, {}},
      {"the export of a Boolean array, end below start", "", "push 1\npush 3\npush 0\nhere:\nexpbool \"KEY\"",
       St::Bounds},
  });
}

// Version 1 refuses such a write with Bounds. Here the first write makes a copy of the file data,
// so the elements that were not written keep their initial values: 1 and 3 stay around the new 9.
TEST_F(JbcInstructions, Version2CopiesAnArrayOutOfTheFileBeforeWritingIt) {
  const Played p = Play(Version2("intarray A[3] = 1, 2, 3\nboolarray B[8] = hex 0F",
                                 "push 9\npush 1\nistore A\npush 1\niload A\npush 0xF0\npush 0\npush 7\nbstore B"),
                        Act("RUN"));
  ASSERT_EQ(p.result.status, St::Success);
  EXPECT_EQ(p.state.stack, (std::vector<std::int32_t>{9}));
  // An ASSERT, because the lines below index both variables.
  ASSERT_EQ(p.state.variables.size(), 2u);
  EXPECT_EQ(p.state.variables[0].integers, (std::vector<std::int32_t>{1, 9, 3}));
  EXPECT_EQ(p.state.variables[1].bits, (std::vector<std::uint8_t>{0xF0}));
  // Copied: the initial-data bit goes, the in-memory and owned bits come.
  EXPECT_EQ(p.state.variables[0].attributes, 0x99);  // 0x1C without 0x04, with 0x81
  // The Boolean array goes through the same change: 0x08 is kept and 0x81 is added.
  EXPECT_EQ(p.state.variables[1].attributes, 0x89);
}

// With 0, jz jumps over the drop, ret finds the offset and FIRST goes on to its own ret, which
// meets an empty stack and ends it. With 1, the drop removes the offset and the ret inside the
// subroutine does so at once. SECOND runs either way, and the exit code is 0 although no exit
// instruction is reached.
TEST_F(JbcInstructions, AReturnWithAnEmptyStackEndsTheProcedure) {
  // The called code drops its return offset: the procedure ends there and
  // the next one of the action runs.  With the offset left it returns.
  const std::string source = R"(version 2
procedure FIRST
  call sub
  prstr "after the call"
  prshow
  ret
sub:
  prstr "in sub"
  prshow
  push LEAVE
  jz keep
  drop
keep:
  ret
procedure SECOND
  prstr "second"
  prshow
  ret
action RUN "" = FIRST, SECOND
)";
  for (int leave : {0, 1}) {
    SCOPED_TRACE(leave);
    std::string text = source;
    // Replaces the placeholder in a fresh copy, since the template is needed again for the second
    // round.
    text.replace(text.find("LEAVE"), 5, std::to_string(leave));
    const Played p = Play(text, Act("RUN"));
    EXPECT_EQ(p.result.status, St::Success);
    EXPECT_EQ(p.result.exitCode, 0);
    EXPECT_EQ(p.printed, leave ? "in sub\nsecond\n" : "in sub\nafter the call\nsecond\n");
  }
}

// ---- JTAG instructions ------------------------------------------------------------------

TEST_F(JbcInstructions, ScansOfValuesWithPadsAndCapture) {
  // The operand order differs between the instructions: postdrv has its count on top (value 5, 3
  // bits), while drscanv and ircapv have the value on top and the count below.
  const Played p = Play(R"(version 1
push 2
predrn
push 5
push 3
postdrv
push 8
push 0xA5
drscanv
push 6
push 0x2D
ircapv
push 0
exit
)");
  ASSERT_EQ(p.result.status, St::Success);
  // Shift order is bit 0 first: two pad ones, 0xA5, then 1, 0, 1.
  EXPECT_EQ(Scans(p.pins), (std::vector<SeenScan>{{false, "11" "10100101" "101"}, {true, "101101"}}));
  // The recorder's TDO is the TDI of its clock: the capture is the data.
  EXPECT_EQ(p.state.stack, (std::vector<std::int32_t>{0x2D}));
  // The captured value is left on top of the stack, so the exit takes it as its code.
  const Played q = Play("version 1\npush 6\npush 0x2D\nircapv\nexit\n");
  EXPECT_EQ(q.result.exitCode, 0x2D);
  // A stack entry holds 32 bits, so a scan of 33 bits from a value is refused.
  const Played over = Play("version 1\npush 33\npush 1\nhere:\ndrscanv\npush 0\nexit\n");
  EXPECT_EQ(over.result.status, St::Bounds);
  EXPECT_EQ(over.result.errorPosition, static_cast<long>(over.program.labels.at("here")));
}

TEST_F(JbcInstructions, ScansOfArrayBitsInBothOrders) {
  // Version 2: count S3 over the indices S2 and S1; S2 below S1 shifts the
  // higher index first.
  const std::string decls = "boolarray D[8] = bits 11100100";
  const Played down = Play(Version2(decls, "push 6\npush 5\npush 0\ndrscan D"), Act("RUN"));
  const Played up = Play(Version2(decls, "push 6\npush 0\npush 5\ndrscan D"), Act("RUN"));
  // Indices 0 to 5 of D are 1, 1, 1, 0, 0, 1. With S2 = 5 and S1 = 0 they leave in that order;
  // with S2 = 0 and S1 = 5 they leave from index 5 down.
  EXPECT_EQ(Scans(down.pins), (std::vector<SeenScan>{{false, "111001"}}));
  EXPECT_EQ(Scans(up.pins), (std::vector<SeenScan>{{false, "100111"}}));
  // Index 8 is one past the end of the eight bits.
  const Played past = Play(Version2(decls, "push 6\npush 3\npush 8\nhere:\nirscan D"), Act("RUN"));
  EXPECT_EQ(past.result.status, St::Bounds);
  // Version 1: count S2 from start S1; a capture into a second array.
  const Played cap = Play(R"(version 1
boolarray D[8] = bits 11100100
boolarray C[12]
push 5
push 2
push 1
drcap D, C
push 5
push 0
irscan D
push 0
exit
)");
  ASSERT_EQ(cap.result.status, St::Success);
  // The capture takes three entries: source start 1 on top, then capture start 2, then count 5.
  // D[1] to D[5] are 1, 1, 0, 0, 1.
  EXPECT_EQ(Scans(cap.pins), (std::vector<SeenScan>{{false, "11001"}, {true, "11100"}}));
  // The five captured bits land at indices 2 to 6, which sets bits 2, 3 and 6 of the first byte.
  // Twelve bits need two bytes, and the second stays 0.
  EXPECT_EQ(cap.state.variables[1].bits, (std::vector<std::uint8_t>{0b1001100, 0}));
}

// The pad is three bits from index 1 of P: 1, 1, 0. It goes out before the data. A pad of 0 bits
// is allowed and adds nothing, whereas scanning, copying or comparing is a different matter: the
// latter two refuse a length of 0.
TEST_F(JbcInstructions, PadsFromArrays) {
  const Played p = Play(R"(version 1
boolarray P[8] = bits 01100000
push 3
push 1
preir P
push 0
push 0
postir P
push 4
push 0xF
irscanv
push 0
exit
)");
  ASSERT_EQ(p.result.status, St::Success);
  EXPECT_EQ(Scans(p.pins), (std::vector<SeenScan>{{true, "110" "1111"}}));
}

TEST_F(JbcInstructions, StatesWaitsAndTheFinalReset) {
  // The first state change resets the TAP: five TMS 1, one TMS 0; IDLE
  // again is one more TMS 0 clock; then DRPAUSE.
  const Played p = Play("version 1\nstate IDLE\nstate DRPAUSE\npush 0\nexit\n");
  ASSERT_EQ(p.result.status, St::Success);
  // The literals are split by step: the reset, the clock for IDLE, the way through Select-DR,
  // Capture-DR and Exit1-DR to Pause-DR, and the reset at the end of the run.
  EXPECT_EQ(Tms(p.pins), "111110" "0" "1010" "111110");
  // With the reset flag off the run ends where it is.
  PlayOptions keep;
  keep.reset = false;
  EXPECT_EQ(Tms(Play("version 1\nstate IDLE\nstate DRPAUSE\npush 0\nexit\n", keep).pins), "111110" "0" "1010");
  // Without any state change there is nothing to reset.
  EXPECT_TRUE(Play("version 1\npush 0\nexit\n").pins.empty());
  // Wait: 3 cycles in IDLE, 50 microseconds, then DRPAUSE.  Version 1 pops
  // the cycles and the microseconds.
  const std::uint64_t before = FakeClock::NowUs();
  const Played w = Play("version 1\npush 50\npush 3\nwait IDLE, DRPAUSE\npush 0\nexit\n");
  ASSERT_EQ(w.result.status, St::Success);
  // The three zeros are the wait cycles, clocked in IDLE after the state has been entered and
  // before the move to DRPAUSE.
  EXPECT_EQ(Tms(w.pins), "111110" "0" "000" "1010" "111110");
  EXPECT_GE(FakeClock::NowUs() - before, 50u);
  // Version 2 pops two more entries.
  const Played w2 = Play(Version2("", "push 7\npush 7\npush 0\npush 2\nwait IDLE, IDLE"), Act("RUN"));
  ASSERT_EQ(w2.result.status, St::Success);
  // The two zeros are the wait cycles. An end state equal to the wait state adds no clock, unlike
  // a state instruction that names the current state.
  EXPECT_EQ(Tms(w2.pins), "111110" "0" "00" "111110");
  // An empty stack shows that the two extra sevens were taken as well.
  EXPECT_TRUE(w2.state.stack.empty());
  // A TAP controller has 16 states, numbered 0 to 15 here, so 16 is the first number out of range.
  const Played bad = Play("version 1\nhere:\nstate 16\npush 0\nexit\n");
  EXPECT_EQ(bad.result.status, St::Bounds);
}

TEST_F(JbcInstructions, StopStatesAndTheIrEntryFromPause) {
  // IR stop IRPAUSE: the second IR scan enters from IRPAUSE through
  // IRUPDATE and IRCAPTURE (1, 1, 1, 1, 0, 0), and no clock follows a scan.
  const Played p = Play(R"(version 1
irstop IRPAUSE
push 2
push 1
irscanv
push 2
push 2
irscanv
drstop DRPAUSE
push 1
push 1
drscanv
push 0
exit
)");
  ASSERT_EQ(p.result.status, St::Success);
  // In "01" the last data bit is shifted with TMS 1, which leaves the shift state, and the
  // following 0 enters the pause state. The DR scan starts from IRPAUSE: 1, 1, 1, 0, 0 pass
  // Exit2-IR, Update-IR, Select-DR and Capture-DR into Shift-DR. Its single bit is also its last,
  // hence the lone "1".
  EXPECT_EQ(Tms(p.pins), "111110" "0" "1100" "01" "0" "111100" "01" "0" "11100" "1" "0" "111110");
  EXPECT_EQ(Scans(p.pins), (std::vector<SeenScan>{{true, "10"}, {true, "01"}, {false, "1"}}));
}

TEST_F(JbcInstructions, CapturedScansAreReadBackInBatches) {
  // 40000 captured bits: one flush of the entry clocks, then read-backs of
  // at most one batch each.
  const Played p = Play(R"(version 1
boolarray D[40000] = fill 0x96
boolarray C[40000]
push 40000
push 0
push 0
drcap D, C
push 0
exit
)");
  ASSERT_EQ(p.result.status, St::Success);
  // TDO repeats TDI, so the 40000 captured bits, 5000 bytes, must equal the fill pattern. A bit
  // lost or doubled where two batches meet would shift the rest.
  EXPECT_EQ(p.state.variables[1].bits, std::vector<std::uint8_t>(5000, 0x96));
  std::size_t readBacks = 0, longest = 0;
  for (std::size_t i = 0; i < Pins().calls.size(); ++i) {
    EXPECT_LE(Pins().calls[i], kJtagShiftBatch);
    if (Pins().readBack[i]) {
      ++readBacks;
      longest = std::max<std::size_t>(longest, Pins().calls[i]);
    }
  }
  // Rules out reading back in tiny pieces, which the count below would accept: with a longest call
  // of 1 bit, 40000 read-backs would match. It also keeps the divisor from being 0.
  ASSERT_GT(longest, 1000u);
  // The quotient rounded up: every read-back but the last must be as long as the longest. If that
  // were 16000 bits, three calls would be expected.
  EXPECT_EQ(readBacks, (40000 + longest - 1) / longest);
}

// A workspace of 640 bytes is the smallest that is accepted; with 639 even a program without scans
// fails. A pad may have 1024 bits and no more.
TEST_F(JbcInstructions, TheWorkspaceBoundsPadsAndScans) {
  std::vector<std::uint8_t> workspace(640);
  PlayOptions with;
  with.workspace = &workspace;
  const Played big = Play("version 1\npush 1025\npredrn\npush 0\nexit\n", with);
  EXPECT_EQ(big.result.status, St::OutOfMemory);
  // Both pads are accepted at their limit, and the error comes at the scan: 1024 + 1 + 1024 = 2049
  // bits do not fit, although the data is a single bit.
  const Played scan = Play("version 1\npush 1024\npredrn\npush 1024\npostdrn\npush 1\npush 1\nhere:\ndrscanv\npush 0\nexit\n", with);
  EXPECT_EQ(scan.result.status, St::OutOfMemory);
  EXPECT_EQ(scan.result.errorPosition, static_cast<long>(scan.program.labels.at("here")));
  std::vector<std::uint8_t> small(639);
  with.workspace = &small;
  EXPECT_EQ(Play("version 1\npush 0\nexit\n", with).result.status, St::OutOfMemory);
}

}  // namespace
