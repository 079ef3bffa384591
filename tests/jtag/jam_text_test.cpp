// The text executor: expressions, the data formats of both dialects, the
// control statements, the JTAG statements and the error statuses with
// their lines, played against the TAP model behind the shift hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/jtag/jtag_harness.h"

namespace {

using jtagtest::Harness;
using JS = JtagPlayerStatus;

// A STAPL program whose one action runs the statements as its procedure.
std::string Stapl(const std::string& body, const std::string& declarations = "") {
  return "NOTE \"DEVICE\" \"MODEL\";\nACTION RUN = MAIN;\n" + declarations + "PROCEDURE MAIN;\n" + body +
         "ENDPROC;\n";
}

// Six-bit characters of compressed data (bit 0 first) for a byte stream.
std::string Aca(const std::vector<std::uint8_t>& stream) {
  // A character's index in this string is its six-bit value, so the order must not change.
  static const char* kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
  std::string out;
  const std::size_t bits = stream.size() * 8;
  // Bits past the end count as 0. The byte 0xC3 gives two characters: its low six bits 000011 are
  // '3', and the two bits left, both 1, give '3' again.
  for (std::size_t at = 0; at < bits; at += 6) {
    int v = 0;
    for (int k = 0; k < 6; ++k)
      if (at + k < bits && ((stream[(at + k) / 8] >> ((at + k) % 8)) & 1)) v |= 1 << k;
    out += kAlphabet[v];
  }
  return out;
}

// The compressed form of data: the length, then literal groups of three
// bytes, with one copy of the first byte from 1 back when repeat is set.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data, std::uint32_t storedLength) {
  // After the length come groups that start with one flag bit: 0 for three literal bytes, 1 for a
  // copy. A copy is written where a group starts on a byte equal to the one before it, so {0x5A,
  // 0x5A, 0x5A, 0x5A} is one literal group and a copy of length 1.
  std::vector<std::uint8_t> out;
  std::size_t bit = 0;
  // Appends the low n bits of v, bit 0 first, and adds a zero byte to out when the position enters
  // a new one. Fields are not aligned to bytes.
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++bit) {
      if (bit / 8 >= out.size()) out.push_back(0);
      if ((v >> i) & 1) out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (1u << (bit % 8)));
    }
  };
  // The length takes four bytes, lowest first. It comes from the caller and not from data.size(),
  // so that a test can store a false one.
  for (int i = 0; i < 4; ++i) put((storedLength >> (8 * i)) & 0xFF, 8);
  std::size_t i = 0;
  while (i < data.size()) {
    if (i > 0 && data[i] == data[i - 1]) {
      // A copy of the byte before: offset 1 in as many bits as i needs.
      std::size_t run = 0;
      while (i + run < data.size() && data[i + run] == data[i - 1] && run < 255) ++run;
      // The width of the offset field grows with the position: at i = 3 it has 2 bits, at i = 4 it
      // has 3. The reader has to work out the same width from the number of bytes it has so far.
      int need = 0;
      for (std::size_t v = i & 0xFFFF; v; v >>= 1) ++need;
      put(1, 1);
      put(1, need ? need : 1);
      put(static_cast<std::uint32_t>(run), 8);
      i += run;
      continue;
    }
    put(0, 1);
    // A literal group has three bytes even at the end of the data, with zeros as fill. For {0xC3}
    // that makes 32 + 1 + 24 = 57 bits, stored in 8 bytes.
    for (int k = 0; k < 3; ++k) put(i + static_cast<std::size_t>(k) < data.size() ? data[i + static_cast<std::size_t>(k)] : 0, 8);
    i += 3;
  }
  return out;
}

class JamText : public Harness {};

// Each expression is evaluated as the value of an EXPORT statement, so a result is read back
// through Export(0) and an error through the status and line of the run.
TEST_F(JamText, Expressions) {
  struct Case {
    const char* expression;
    JS status;
    std::int32_t value;
  };
  // The rows fix precedence as well as values: 1 << 2 + 1 is 1 << 3 = 8, and 3 & 5 == 5 compares
  // first, which leaves an integer & a Boolean. LOG2(5) rounds up to 3, while FLOOR(LOG2(10))
  // rounds down to 3. 7 / 0 + reports the division, since that fails before the missing operand is
  // reached.
  const Case cases[] = {
      {"1 + 2 * 3", JS::Success, 7},
      {"10 - 4 - 3", JS::Success, 3},
      {"1 << 2 + 1", JS::Success, 8},
      {"-16 >> 2", JS::Success, -4},
      {"3 & 5 == 5", JS::TypeMismatch, 0},
      {"2147483647 + 1", JS::Overflow, 0},
      {"-2147483647 - 2", JS::Overflow, 0},
      {"65536 * 32768", JS::Overflow, 0},
      {"(0 - 2147483647 - 1) / -1", JS::Overflow, 0},
      {"(0 - 2147483647 - 1) % -1", JS::Success, 0},
      {"7 / 0", JS::DivideByZero, 0},
      {"7 % 0", JS::DivideByZero, 0},
      {"-7 % 2", JS::Success, -1},
      {"CEIL(7 / 2)", JS::Success, 4},
      {"CEIL(8 / 2)", JS::Success, 4},
      {"FLOOR(7 / 2)", JS::Success, 3},
      {"CEIL(-7 / 2)", JS::Success, -2},
      {"CEIL(SQRT(10))", JS::Success, 4},
      {"CEIL(SQRT(9))", JS::Success, 3},
      {"FLOOR(LOG2(10))", JS::Success, 3},
      {"FLOOR(LOG2(8))", JS::Success, 3},
      {"LOG2(1)", JS::Success, 0},
      {"LOG2(5)", JS::Success, 3},
      {"LOG2(0)", JS::Overflow, 0},
      {"SQRT(0 - 1)", JS::Overflow, 0},
      {"ABS(0 - 5) + ~0", JS::Success, 4},
      {"INT(#101)", JS::Success, 5},
      {"INT($12)", JS::Success, 0x12},
      {"INT($1F)", JS::Undefined, 0},
      {"INT(B[7..0])", JS::Success, 1},
      {"INT(B[0..7])", JS::Success, 128},
      {"INT(B[8..0])", JS::Bounds, 0},
      {"INT(V[1..0])", JS::TypeMismatch, 0},
      {"1 == 1 && 0", JS::Success, 0},
      {"5 > 3 || 0", JS::Success, 1},
      {"(1 == 1) == (2 == 3)", JS::Success, 0},
      {"!5", JS::TypeMismatch, 0},
      {"B[8]", JS::Bounds, 0},
      {"V[2] * 2 + B[0]", JS::TypeMismatch, 0},
      {"V[2] * 2 + N", JS::Success, 10},
      {"NOSUCH + 1", JS::Undefined, 0},
      {"1 +", JS::Syntax, 0},
      {"#101", JS::Syntax, 0},
      {"7 / 0 +", JS::DivideByZero, 0},
  };
  for (const Case& c : cases) {
    const std::string program = std::string("BOOLEAN B[8] = BIN 10000000;\nINTEGER V[3] = 1, 2, 3;\nINTEGER N = 4;\n") +
                                "EXPORT \"r\", " + c.expression + ";\nEXIT 0;\n";
    const JtagRunResult r = Play(program);
    EXPECT_EQ(r.status, c.status) << c.expression;
    if (c.status == JS::Success) {
      EXPECT_EQ(Export(0), c.value) << c.expression;
    } else {
      EXPECT_EQ(r.errorPosition, 4) << c.expression;
    }
  }
  // A parse deeper than the parser's stacks.
  const std::string deep = std::string(400, '(') + "1" + std::string(400, ')');
  // 400 open parentheses must end in an orderly syntax error, while the 90 below must still parse,
  // so the limit lies between the two.
  EXPECT_EQ(Play("EXPORT \"r\", " + deep + ";\nEXIT 0;\n").status, JS::Syntax);
  const std::string fine = std::string(90, '(') + "1" + std::string(90, ')');
  EXPECT_EQ(Play("EXPORT \"r\", " + fine + ";\nEXIT 0;\n").status, JS::Success);
}

// The same eight elements are declared in the notations of both dialects and read back as one
// integer, with B[7] as the highest bit.
TEST_F(JamText, DataFormatsOfBothDialects) {
  struct Case {
    bool stapl;
    std::string declaration;
    JS status;
    std::int32_t value;  // INT(B[7..0])
  };
  const std::string packed = Aca(Compress({0xC3}, 1));
  const std::string repeated = Aca(Compress({0x5A, 0x5A, 0x5A, 0x5A}, 4));
  // The stored length says 9 bytes where the array needs one, and the declaration must be refused.
  const std::string tooLong = Aca(Compress({0xC3}, 9));
  // The dialects fill an array from opposite ends. The last digit of a STAPL literal is element 0,
  // so #00000001 reads as 0x01; in Jam 1 the first digit is element 0, so BIN 00000001 reads as
  // 0x80. RLC A4I4 is four zeros and then four ones, 0xF0; A4I5 has nine elements for eight
  // places.
  const std::vector<Case> cases = {
      {true, "BOOLEAN B[8] = #00000001;", JS::Success, 0x01},
      {false, "BOOLEAN B[8] = BIN 00000001;", JS::Success, 0x80},
      {true, "BOOLEAN B[8] = $0F;", JS::Success, 0x0F},
      {false, "BOOLEAN B[8] = HEX 0F;", JS::Success, 0xF0},
      {false, "BOOLEAN B[8] = 1, 0, 0, 0, 0, 0, 0, 1;", JS::Success, 0x81},
      {false, "BOOLEAN B[8] = 1, 0, 0;", JS::Syntax, 0},
      {false, "BOOLEAN B[8] = 1, 0, 0, 0, 0, 0, 0, 2;", JS::TypeMismatch, 0},
      {false, "BOOLEAN B[8] = RLC I8;", JS::Success, 0xFF},
      {false, "BOOLEAN B[8] = RLC A4I4;", JS::Success, 0xF0},
      {false, "BOOLEAN B[8] = RLC Q8z3;", JS::Success, 0xFD},
      {false, "BOOLEAN B[8] = RLC A4I5;", JS::Syntax, 0},
      {true, "BOOLEAN B[8] = #0000001;", JS::Syntax, 0},
      {true, "BOOLEAN B[8] = %01;", JS::Syntax, 0},
      {false, "BOOLEAN B[8] = OCT 17;", JS::Syntax, 0},
      {true, "BOOLEAN B[8] = @" + packed + ";", JS::Success, 0xC3},
      {false, "BOOLEAN B[8] = ACA " + packed + ";", JS::Success, 0xC3},
      {true, "BOOLEAN B[8] = @" + tooLong + ";", JS::Syntax, 0},
  };
  for (const Case& c : cases) {
    const std::string decl = c.declaration + "\n";
    const std::string use = "EXPORT \"v\", INT(B[7..0]);\nEXIT 0;\n";
    // In STAPL the declaration goes into a DATA block, which MAIN can reach because it names D in
    // USES. In Jam 1 the statements stand alone and no action is given.
    const JtagRunResult run = c.stapl ? Play("NOTE \"A\" \"B\";\nACTION RUN = MAIN;\nDATA D;\n" + decl +
                                             "ENDDATA;\nPROCEDURE MAIN USES D;\n" + use + "ENDPROC;\n",
                                         "RUN")
                                      : Play(decl + use);
    EXPECT_EQ(run.status, c.status) << c.declaration;
    if (c.status == JS::Success) {
      EXPECT_EQ(Export(0), c.value) << c.declaration;
    }
  }
  // A longer compressed array with copies of earlier bytes.
  JtagRunResult r = Play("NOTE \"A\" \"B\";\nACTION RUN = MAIN;\nPROCEDURE MAIN;\nBOOLEAN R[32] = @" + repeated +
               ";\nEXPORT \"v\", INT(R[31..0]);\nENDPROC;\n",
           "RUN");
  EXPECT_EQ(r.status, JS::Success);
  // Three of the four bytes come from the literal group and the last from the copy, so a wrong
  // offset width or run length would show in the top byte.
  EXPECT_EQ(static_cast<std::uint32_t>(Export(0)), 0x5A5A5A5Au);

  // INTEGER arrays with data: reversed in STAPL, and writable.
  r = Play("INTEGER A[3] = 1, 2, 3;\nLET A[1] = 5;\nEXPORT \"a0\", A[0];\nEXPORT \"a1\", A[1];\nEXIT 0;\n");
  EXPECT_EQ(r.status, JS::Success);
  EXPECT_EQ(Export(0), 1);
  EXPECT_EQ(Export(1), 5);
  // In STAPL the last value of the list goes to A[0], hence 3.
  r = Play(Stapl("INTEGER A[3] = 1, 2, 3;\nEXPORT \"a0\", A[0];\n"), "RUN");
  EXPECT_EQ(r.status, JS::Success);
  EXPECT_EQ(Export(0), 3);
  r = Play(Stapl("BOOLEAN A[8] = #01;\n"), "RUN");
  EXPECT_EQ(r.status, JS::Syntax) << "a short literal";
  r = Play(Stapl("BOOLEAN A[2] = #01;\nA[1] = 1;\n"), "RUN");
  EXPECT_EQ(r.status, JS::AssignConstant);
  EXPECT_EQ(r.errorPosition, 5);
  // Without initial data the array can be written. A[] stands for the whole array, and #10 sets
  // A[1] and clears A[0], which makes 2.
  r = Play(Stapl("BOOLEAN A[2];\nA[1] = 1;\nA[] = #10;\nEXPORT \"v\", INT(A[1..0]);\n"), "RUN");
  EXPECT_EQ(r.status, JS::Success);
  EXPECT_EQ(Export(0), 2);
}

TEST_F(JamText, ControlStatementsOfJam1) {
  struct Case {
    const char* program;
    JS status;
    std::int32_t exitCode;
    // Line of the statement that fails; 0 in the rows that succeed, where it is not checked.
    long line;
    std::vector<std::int32_t> exports;
  };
  const std::vector<Case> cases = {
      {"INTEGER I;\nFOR I = 5 TO 1;\nEXPORT \"i\", I;\nNEXT I;\nEXIT 0;\n", JS::Success, 0, 0, {5}},
      {"INTEGER I;\nFOR I = 1 TO 7 STEP 3;\nEXPORT \"i\", I;\nNEXT I;\nEXIT 0;\n", JS::Success, 0, 0, {1, 4, 7}},
      {"IF 1 THEN EXIT 3;\nEXIT 4;\n", JS::Success, 3, 0, {}},
      {"IF 0 THEN EXIT 3;\nEXIT 4;\n", JS::Success, 4, 0, {}},
      {"GOTO LATER;\nEXIT 1;\nLATER: EXIT 2;\n", JS::Success, 2, 0, {}},
      {"EXPORT \"x\", 9;\nGOTO NOWHERE;\nEXIT 1;\n", JS::Undefined, 0, 2, {9}},
      {"CALL SUB;\nEXIT 5;\nSUB: EXPORT \"s\", 1;\nRETURN;\n", JS::Success, 5, 0, {1}},
      {"RETURN;\n", JS::ReturnUnexpected, 0, 1, {}},
      {"PUSH 7;\nPUSH 8;\nINTEGER A;\nPOP A;\nEXPORT \"a\", A;\nPOP A;\nEXPORT \"a\", A;\nPOP A;\n",
       JS::PopUnexpected, 0, 8, {8, 7}},
      {"BOOLEAN F;\nPUSH 2;\nPOP F;\n", JS::TypeMismatch, 0, 3, {}},
      {"INTEGER A[2];\nPUSH 2;\nPOP A[2];\n", JS::Bounds, 0, 3, {}},
      {"EXIT 40000;\n", JS::Overflow, 0, 1, {}},
      {"INTEGER I;\nNEXT I;\n", JS::NextUnexpected, 0, 2, {}},
      {"INTEGER I;\nFOR I = 1 TO 2 STEP 0;\n", JS::Syntax, 0, 2, {}},
      {"INTEGER I = 1;\nINTEGER I = 2;\n", JS::Redefined, 0, 2, {}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456: EXIT 0;\n", JS::IllegalName, 0, 1, {}},
      {"BOOLEAN X;\n\n  X = 1;\n", JS::Syntax, 0, 3, {}},
      {"CRC 1234;\n", JS::Phase, 0, 1, {}},
      {"EXPORT \"a\", 1;\nEXPORT \"b\", 2\n", JS::UnexpectedEnd, 0, 2, {1}},
      {"VECTOR 1, 1;\n", JS::Internal, 0, 1, {}},
      // Jam 1: the initialization list replaces a variable's first value.
      {"INTEGER DO_PROGRAM = 0;\nEXPORT \"p\", DO_PROGRAM;\nEXIT 0;\n", JS::Success, 0, 0, {1}},
      {"REM comment; 'note\nEXIT 99;\n", JS::Success, 99, 0, {}},
      {"INTEGER X;\nGOTO X;\n", JS::TypeMismatch, 0, 2, {}},
      {"BOOLEAN HUGE[2000000000];\n", JS::OutOfMemory, 0, 1, {}},
  };
  for (const Case& c : cases) {
    const JtagRunResult r = Play(c.program);
    EXPECT_EQ(r.status, c.status) << c.program;
    if (c.status == JS::Success) {
      EXPECT_EQ(r.exitCode, c.exitCode) << c.program;
    } else {
      EXPECT_EQ(r.errorPosition, c.line) << c.program;
    }
    std::vector<std::int32_t> got;
    for (const JtagExportEntry& e : JTAG_Result().exports) got.push_back(e.value);
    // Exports are compared for failed runs too: what was exported before the error must still be
    // there, as the 9 before GOTO NOWHERE.
    EXPECT_EQ(got, c.exports) << c.program;
    // Format version 2 marks STAPL; a program without its NOTE and ACTION statements must not be
    // taken for it.
    EXPECT_EQ(r.formatVersion == 2, false) << c.program;
  }
}

TEST_F(JamText, TheStackHoldsOneHundredTwentyEightRecords) {
  std::string program = "INTEGER I;\n";
  for (int i = 0; i < 128; ++i) program += "PUSH " + std::to_string(i) + ";\n";
  std::string full = program + "POP I;\nEXPORT \"top\", I;\nPUSH 1;\nPUSH 2;\n";
  const JtagRunResult r = Play(full);
  EXPECT_EQ(r.status, JS::OutOfMemory);
  EXPECT_EQ(r.errorPosition, 133);
  EXPECT_EQ(Export(0), 127);
}

TEST_F(JamText, StaplActionsProceduresAndScopes) {
  const std::string program =
      "NOTE \"DEVICE\" \"MODEL\";\n"
      "ACTION PROGRAM \"program it\" = P_ONE, P_OPT OPTIONAL, P_REC RECOMMENDED;\n"
      "ACTION OTHER = P_BAD;\n"
      "DATA D;\nINTEGER K = 40;\nENDDATA;\n"
      "PROCEDURE P_ONE USES D;\nEXPORT \"one\", K + 1;\nCALL P_TWO;\nENDPROC;\n"
      "PROCEDURE P_TWO;\nEXPORT \"two\", 2;\nENDPROC;\n"
      "PROCEDURE P_OPT;\nEXPORT \"opt\", 3;\nENDPROC;\n"
      "PROCEDURE P_REC;\nEXPORT \"rec\", 4;\nENDPROC;\n"
      "PROCEDURE P_BAD;\nCALL P_TWO;\nENDPROC;\n";
  // The keys in the order of export, which shows which procedures ran and in what sequence.
  auto keys = [] {
    std::string k;
    for (const JtagExportEntry& e : JTAG_Result().exports) k += e.key + " ";
    return k;
  };
  // P_ONE calls P_TWO without naming it in USES.
  JtagRunResult r = Play(program, "program");
  EXPECT_EQ(r.status, JS::Scope);
  EXPECT_EQ(r.errorPosition, 9);
  EXPECT_EQ(keys(), "one ");
  EXPECT_EQ(Export(0), 41);

  std::string fixed = program;
  // The 12 characters replaced are "P_ONE USES D", which occur in the PROCEDURE line and not in
  // the ACTION line, where a comma follows P_ONE.
  fixed.replace(fixed.find("P_ONE USES D"), 12, "P_ONE USES D, P_TWO");
  // By default a RECOMMENDED procedure runs and an OPTIONAL one does not, hence "rec" without
  // "opt".
  r = Play(fixed, "PROGRAM", {"DO_PROGRAM=1"});
  EXPECT_EQ(r.status, JS::Success);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.formatVersion, 2);
  EXPECT_EQ(keys(), "one two rec ");
  // The initialization list turns both defaults round, procedure by procedure. "p_rec = 0" also
  // shows that lower case and blanks around the sign are accepted.
  r = Play(fixed, "PROGRAM", {"P_OPT=1", "p_rec = 0"});
  EXPECT_EQ(keys(), "one two opt ");
  r = Play(fixed, "OTHER");
  // P_BAD still calls P_TWO without USES; the change to P_ONE gives no rights to other procedures.
  EXPECT_EQ(r.status, JS::Scope);
  r = Play(Stapl("INTEGER X;\nCALL X;\n"), "RUN");
  EXPECT_EQ(r.status, JS::TypeMismatch);
  // No such action: the first block statement ends the search.
  r = Play(fixed, "ERASE");
  EXPECT_EQ(r.status, JS::ActionNotFound);
  EXPECT_EQ(r.errorPosition, 4);
  r = Play(fixed, nullptr);
  EXPECT_EQ(r.status, JS::ActionNotFound);
  // The format is recognised even when no action is chosen, so a caller can still tell a STAPL
  // file from a Jam 1 file.
  EXPECT_EQ(r.formatVersion, 2);
  // LET belongs to Jam 1; the assignment goes without it.
  r = Play(Stapl("INTEGER X;\nX = 1;\nEXPORT \"x\", X;\n"), "RUN");
  EXPECT_EQ(r.status, JS::Success);
  EXPECT_EQ(Export(0), 1);
  r = Play(Stapl("INTEGER X;\nLET X = 1;\n"), "RUN");
  EXPECT_EQ(r.status, JS::Syntax);
  EXPECT_EQ(r.errorPosition, 5);
  // A statement outside the phase of its kind.
  r = Play("NOTE \"A\" \"B\";\nFREQUENCY 1000;\nACTION RUN = MAIN;\nPROCEDURE MAIN;\nENDPROC;\n", "RUN");
  EXPECT_EQ(r.status, JS::Phase);
  EXPECT_EQ(r.errorPosition, 2);
}

TEST_F(JamText, PrintJoinsItsItemsAndBellsMakeAFatalMessage) {
  // The items are joined with nothing between them: "A", character 66 = "B", the sum 3, the blank
  // and -4. In the second PRINT the two leading bells are dropped and "FATAL:" is put in front.
  JtagRunResult r = Play("PRINT \"A\", CHR$(66), 1+2, \" \", -4;\nPRINT \"\a\aStop\";\nEXIT 0;\n");
  ASSERT_EQ(r.status, JS::Success);
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0], "AB3 -4");
  EXPECT_EQ(printed[1], "FATAL:Stop");
}

TEST_F(JamText, ScansPadsWaitsAndStates) {
  // Searches from the newest scan back, since a program may shift several times and the model
  // keeps the scans of earlier runs in the same test. An empty vector means no scan of that kind.
  auto lastScan = [this](bool ir) {
    for (auto it = model.scans.rbegin(); it != model.scans.rend(); ++it)
      if (it->ir == ir) return it->tdi;
    return std::vector<std::uint8_t>{};
  };
  // Jam 1 hexadecimal operands; the IR of the two devices is 18 bits.
  JtagRunResult r = Play("IRSCAN 18, 3FFFF;\nDRSCAN 4, 0A;\nEXIT 0;\n");
  ASSERT_EQ(r.status, JS::Success);
  EXPECT_EQ(lastScan(true), std::vector<std::uint8_t>(18, 1));
  // 0A is 1010 in its low four bits; the model lists bits in shift order, bit 0 first, hence 0, 1,
  // 0, 1.
  EXPECT_EQ(lastScan(false), (std::vector<std::uint8_t>{0, 1, 0, 1}));
  // Literals longer than the scan are cut; shorter ones are refused.
  r = Play(Stapl("IRSCAN 10, $3FF;\nIRSCAN 8, $FFF;\n"), "RUN");
  ASSERT_EQ(r.status, JS::Success);
  // $FFF has 12 bits for a scan of 8, so eight ones are shifted. Below, $FF has 8 bits for a scan
  // of 9 and is refused.
  EXPECT_EQ(lastScan(true), std::vector<std::uint8_t>(8, 1));
  r = Play(Stapl("DRSCAN 9, $FF;\n"), "RUN");
  EXPECT_EQ(r.status, JS::Bounds);
  // Pads: the IR of the first device through the second in BYPASS.
  model.devices[1].instruction = 0;
  // The chain has 18 IR bits: 8 for the first device and 10 of padding for the second. Once the
  // second is in BYPASS it adds one bit to a data scan, which PREDR 1 accounts for. The mask
  // $FFFFFFFE leaves out bit 0, so $1234A0DC matches the ID $1234A0DD; with the full mask
  // $1234A0DE does not.
  r = Play(Stapl("BOOLEAN ID[32];\nBOOLEAN OK;\nPREIR 10;\nIRSCAN 8, $06;\nPREDR 1, #0;\n"
                 "DRSCAN 32, $00000000, CAPTURE ID[31..0];\nEXPORT \"id\", INT(ID[31..0]);\n"
                 "DRSCAN 32, $00000000, COMPARE $1234A0DD, $FFFFFFFF, OK;\nEXPORT \"ok\", OK;\n"
                 "DRSCAN 32, $00000000, COMPARE $1234A0DC, $FFFFFFFE, OK;\nEXPORT \"masked\", OK;\n"
                 "DRSCAN 32, $00000000, COMPARE $1234A0DE, $FFFFFFFF, OK;\nEXPORT \"differs\", OK;\n"),
           "RUN", {}, false);
  ASSERT_EQ(r.status, JS::Success);
  EXPECT_EQ(static_cast<std::uint32_t>(Export(0)), 0x1234A0DDu);
  EXPECT_EQ(Export(1), 1);
  EXPECT_EQ(Export(2), 1);
  EXPECT_EQ(Export(3), 0);
  // The run was played without the closing reset, so the instructions it loaded can still be seen
  // in the model.
  EXPECT_EQ(model.devices[0].instruction, JtagModelDevice::kIdcode);
  EXPECT_EQ(model.devices[1].instruction, model.devices[1].Bypass());

  struct Case {
    const char* statement;
    JS status;
  };
  const Case bad[] = {
      {"PREDR 1001;", JS::Syntax},
      {"PREDR 0 - 1;", JS::Syntax},
      {"PREDR 4, #101;", JS::Bounds},
      {"STATE NOWHERE;", JS::Syntax},
      {"WAIT IDLE;", JS::Syntax},
      {"WAIT IDLE, 10 TICKS;", JS::Syntax},
      {"WAIT IDLE, 1 CYCLES, DRPAUSE, IRPAUSE;", JS::Syntax},
      {"DRSCAN 4, #1111, CAPTURE #1111;", JS::Syntax},
      {"DRSCAN 4, #1111, CAPTUREX;", JS::Syntax},
      {"VECTOR 1, #1;", JS::Internal},
      {"BOOLEAN C[8] = @" "00000000" ";", JS::Syntax},
  };
  for (const Case& c : bad) {
    r = Play(Stapl(std::string(c.statement) + "\n"), "RUN");
    EXPECT_EQ(r.status, c.status) << c.statement;
    EXPECT_EQ(r.errorPosition, 4) << c.statement;
  }

  // WAIT in a state, then the end state.
  r = Play(Stapl("STATE IDLE;\nWAIT IDLE, 100 CYCLES, DRPAUSE;\n"), "RUN", {}, false);
  ASSERT_EQ(r.status, JS::Success);
  EXPECT_EQ(model.state, ModelState::DrPause);
  std::string tms;
  for (const auto& s : model.trace) tms += static_cast<char>('0' + s.tms);
  // After the reset and the way to IDLE, 100 clocks with TMS low are the wait itself; 1, 0, 1, 0
  // then leads through Select-DR, Capture-DR and Exit1-DR to Pause-DR.
  EXPECT_NE(tms.find("1111100" + std::string(100, '0') + "1010"), std::string::npos);
  // The trace grows from run to run, so the clocks of the next run are counted from here: 6 for
  // the reset to IDLE and 4 for 1, 0, 1, 0 to DRPAUSE.
  const std::size_t before = model.trace.size();
  r = Play(Stapl("STATE DRPAUSE;\nWAIT DRPAUSE, 10 USEC;\n"), "RUN", {}, false);
  ASSERT_EQ(r.status, JS::Success);
  EXPECT_EQ(model.state, ModelState::DrPause);
  EXPECT_EQ(model.trace.size(), before + 6 + 4);  // the reset and the walk; the wait gives no clock
  // Without /R the run ends with the reset to IDLE.
  r = Play(Stapl("STATE IRPAUSE;\n"), "RUN");
  EXPECT_EQ(model.state, ModelState::Idle);
}

TEST_F(JamText, DataOfAStatementLongerThanItsTextAreReadFromTheFile) {
  // 40000 bits in 10000 hexadecimal digits, over lines with comments.
  std::string digits;
  for (int i = 0; i < 10000; ++i) digits += "0123456789ABCDEF"[i % 16];
  std::string data;
  // The literal is broken after every 100 digits by a blank, a comment and a line end, which the
  // reader has to skip without ending the number.
  for (std::size_t i = 0; i < digits.size(); i += 100) data += digits.substr(i, 100) + " ' a comment\n";
  // 10000 is a multiple of 16, so the digits end in CDEF, which become bits 15..0, and start with
  // 0123, which become bits 39999..39984.
  JtagRunResult r = Play(Stapl("BOOLEAN L[40000] = $\n" + data + ";\nEXPORT \"low\", INT(L[15..0]);\n"
                               "EXPORT \"high\", INT(L[39999..39984]);\n"),
                         "RUN");
  ASSERT_EQ(r.status, JS::Success);
  EXPECT_EQ(Export(0), 0xCDEF);  // the last digits give the low bits
  EXPECT_EQ(Export(1), 0x0123);
  std::string list;
  for (int i = 0; i < 3000; ++i) list += (i ? ", " : "") + std::to_string(i * 3);
  r = Play("INTEGER A[3000] = " + list + ";\nEXPORT \"a\", A[2999];\nEXIT 0;\n");
  ASSERT_EQ(r.status, JS::Success);
  // Element i holds i * 3, so the last, A[2999], is 8997; a value lost or read twice on the way
  // would shift it.
  EXPECT_EQ(Export(0), 8997);
}

TEST_F(JamText, WorkspaceLimits) {
  // 8000 bytes are too few even for a program of one EXIT, while 9000 leave room for a small array
  // but not for one ten times as long.
  std::vector<std::uint8_t> small(8000);
  JtagRunResult r = Play("EXIT 0;\n", nullptr, {}, true, &small);
  EXPECT_EQ(r.status, JS::OutOfMemory);
  std::vector<std::uint8_t> room(9000);
  r = Play("BOOLEAN A[800];\nEXIT 0;\n", nullptr, {}, true, &room);
  EXPECT_EQ(r.status, JS::Success);
  r = Play("BOOLEAN A[8000];\nEXIT 0;\n", nullptr, {}, true, &room);
  EXPECT_EQ(r.status, JS::OutOfMemory);
  r = Play("PREDR 1000;\nPOSTDR 1000;\nDRSCAN 49, 0000000000000;\nEXIT 0;\n", nullptr, {}, true, &room);
  EXPECT_EQ(r.status, JS::OutOfMemory);
  EXPECT_EQ(r.errorPosition, 3);
}

TEST(JamCrc, CheckValueAndTheCrcStatement) {
  // "123456789" is the usual check string for CRCs, and 0x906E is its known result for the X-25
  // form of CRC-16.
  EXPECT_EQ(JAM_Crc16("123456789"), 0x906E);
  const std::string body = "NOTE \"A\" \"B\";\nEXIT 0;\n";
  // The sum covers the text before the CRC statement, including the separating blank. Without that
  // blank here, the stored value would not match the file built below.
  const std::uint16_t crc = JAM_Crc16(body + " ");  // up to the blank before CRC
  char line[16];
  std::snprintf(line, sizeof line, "CRC %04X;\n", crc);
  const std::string good = body + " " + line;
  const auto* g = reinterpret_cast<const std::uint8_t*>(good.data());
  EXPECT_EQ(JAM_CheckCrc(g, good.size()), 0);
  std::string bad = good;
  // Index 6 is the A inside the first quotes of NOTE: the text stays well formed and one character
  // differs, which gives status 9, CRC mismatch.
  bad[6] = 'C';
  EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()), 9);
  const std::string none = body;
  // A file without a CRC statement has a status of its own, 4, so a caller can tell it from a
  // wrong sum (9) and from an unreadable one (3, the G in 12G4).
  EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const std::uint8_t*>(none.data()), none.size()), 4);
  const std::string malformed = body + " CRC 12G4;\n";
  EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const std::uint8_t*>(malformed.data()), malformed.size()), 3);
  // Carriage returns do not count.
  std::string crlf = body;
  // After the insertion the line feed stands at at + 1, so the search goes on from at + 2; from at
  // + 1 it would find the same line feed again and never end.
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  crlf += std::string(" ") + line;
  EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const std::uint8_t*>(crlf.data()), crlf.size()), 0);
}

TEST(PlayerTexts, ExitCodesOfBothVersionsAndStatuses) {
  struct Case {
    int version, code;
    const char* text;
  };
  // The meaning of an exit code depends on the format version: 6 is "Unrecognized device" in
  // version 2 but "Device verify failure" in version 1, and version 0 is read like version 1.
  // Negative codes and codes past the end of a table give "Unknown exit code".
  const Case exits[] = {
      {2, 0, "Success"},
      {2, 1, "Checking chain failure"},
      {2, 6, "Unrecognized device"},
      {2, 11, "Device verify failure"},
      {2, 17, "Performing system test failure"},
      {2, 18, "Unknown exit code"},
      {2, -1, "Unknown exit code"},
      {1, 2, "Unrecognized device"},
      {0, 6, "Device verify failure"},
      {1, 7, "SRAM configuration failure"},
      {1, 8, "Unknown exit code"},
      {1, 99, "Unknown exit code"},
  };
  for (const Case& c : exits) EXPECT_STREQ(JTAG_ExitCodeText(c.version, c.code), c.text) << c.version << " " << c.code;
  // A status outside the known range, such as -1, gets the same text as 25, "Fatal Error", so a
  // caller has a text to show for it.
  const std::pair<int, const char*> statuses[] = {
      {0, "success"}, {3, "syntax error"}, {9, "CRC mismatch"}, {19, "execution cancelled"},
      {24, "action not found"}, {25, "Fatal Error"}, {-1, "Fatal Error"},
  };
  for (const auto& [code, text] : statuses) EXPECT_STREQ(JTAG_StatusText(code), text) << code;
}

}  // namespace
