// The line assembler: statements, operand forms, rows, errors and modes.
#include <cstring>
#include <map>
#include <random>

#include "tests/cpu/cpu_test.h"

namespace {

// Labels go into a table the built-in expression reader can see.
struct LabelTable {
  // The map is a function-local static, built on first use and then shared by every test in the
  // process. A label left by one test would be visible to the next, so the fixture has to clear
  // it.
  static std::map<std::string, std::uint32_t>& Labels() {
    static std::map<std::string, std::uint32_t> labels;
    return labels;
  }
  // Collects the names handed to the openProgram hook in call order, duplicates included, so a
  // test can check both the name and how often the hook was called.
  static std::vector<std::string>& Programs() {
    static std::vector<std::string> programs;
    return programs;
  }
  static void Open(std::string_view name) { Programs().emplace_back(name); }
  // Keeps the offset alone and drops the access word. Because it assigns through operator[],
  // defining a name a second time replaces the earlier value without complaint.
  static void Add(const AddressValue& a, std::string_view name) { Labels()[std::string(name)] = a.offset; }
  // Leaves value untouched when the name is missing. The false result is what lets the assembler
  // treat the name as undefined: a forward reference in pass 1 of File mode, ##sym_notfnd on the
  // command line or in pass 2.
  static bool Find(std::string_view name, std::uint32_t& value) {
    const auto it = Labels().find(std::string(name));
    if (it == Labels().end()) return false;
    value = it->second;
    return true;
  }
};

class AsmTest : public CpuTest {
 protected:
  // The order matters: the program state is reset first, then the assembler is initialised, and
  // the hooks go in last so that neither step can undo them. The tables are static and outlive the
  // fixture, hence the explicit clearing.
  void SetUp() override {
    CpuTest::SetUp();
    LabelTable::Labels().clear();
    LabelTable::Programs().clear();
    ASS_Init();
    AsmHooks& h = ASS_Settings().hooks;
    h.openProgram = &LabelTable::Open;
    h.addLabel = &LabelTable::Add;
    h.findSymbol = &LabelTable::Find;
  }
  // Assembles a text that must yield exactly one word. The default address 0x1000 is what the
  // branch rows are computed from: a target of 0x1010 gives 0x1010 - 0x1004 = 0x0C.
  static std::uint32_t One(std::string_view text, std::uint32_t address = 0x1000) {
    const Assembled a = Assemble(text, address);
    // EXPECT is needed here because the ASSERT macros return without a value and so do not compile
    // in a function that returns one.
    EXPECT_TRUE(a.ok) << text << ": " << a.error;
    EXPECT_EQ(a.words.size(), 1u) << text;
    // After a failed run the vector is empty, so indexing it would be undefined; 0 is returned and
    // the expectations above have already recorded the failure.
    return a.words.empty() ? 0 : a.words[0];
  }
};

struct AsmCase {
  const char* text;
  // The expected word as a number, independent of byte order: Assemble puts the output bytes
  // together, least significant first, before the comparison.
  std::uint32_t word;
};

// Immediates are folded before encoding. The greater-than and less-or-equal immediate forms add
// one, so cmpgti with 5 encodes 6, and subi negates, so 4 becomes 0xFFFC. In custom, bits 14, 15
// and 16 mark rC, rB and rA as general registers: r2,c31,r4 sets bits 14 and 15 and leaves 16
// clear. Each row is assembled at 0x1000, so a new row with a branch or $ must be worked out from
// there.
const AsmCase kAsmCases[] = {
    {"add r1,r2,r3", RWord(0x31, 2, 3, 1)},
    {"bgt r2,r3,0x1010", IWord(0x16, 3, 2, 0x0C)},   // blt with the operands swapped
    {"bgtu r2,r3,0x1010", IWord(0x36, 3, 2, 0x0C)},
    {"ble r2,r3,0x1010", IWord(0x0E, 3, 2, 0x0C)},
    {"bleu r2,r3,0x1010", IWord(0x2E, 3, 2, 0x0C)},
    {"cmpgt r1,r2,r3", RWord(0x10, 3, 2, 1)},        // cmplt r1,r3,r2
    {"cmpgtu r1,r2,r3", RWord(0x30, 3, 2, 1)},
    {"cmple r1,r2,r3", RWord(0x08, 3, 2, 1)},
    {"cmpleu r1,r2,r3", RWord(0x28, 3, 2, 1)},
    {"cmpgti r2,r3,5", IWord(0x08, 3, 2, 6)},
    {"cmplei r2,r3,5", IWord(0x10, 3, 2, 6)},
    {"cmpgtui r2,r3,5", IWord(0x28, 3, 2, 6)},
    {"cmpleui r2,r3,5", IWord(0x30, 3, 2, 6)},
    {"cmpgti r2,r3,0xFFFF", IWord(0x08, 3, 2, 0)},   // -1 + 1
    {"subi r2,r3,4", IWord(0x04, 3, 2, 0xFFFC)},
    {"subi r2,r3,-0x7FFF", IWord(0x04, 3, 2, 0x7FFF)},
    {"subi r2,r3,0x8000", IWord(0x04, 3, 2, 0x8000)},   // addi -0x8000, as the GNU assembler
    {"subi r2,r3,0xFFFF", IWord(0x04, 3, 2, 0x0001)},   // the field -1 written unsigned
    {"cmplei r2,r3,-32769.", IWord(0x10, 3, 2, 0x8000)},  // cmplti -32768
    {"ldw r2,-4(sp)", IWord(0x17, 27, 2, 0xFFFC)},
    {"ldw r2,+4(r3)", IWord(0x17, 3, 2, 4)},
    {"ldw r2,4(r3)", IWord(0x17, 3, 2, 4)},
    {"ldw r2,(r3)", IWord(0x17, 3, 2, 0)},           // no displacement
    {"stw r2,( sp )", IWord(0x15, 27, 2, 0)},
    {"flushda (r3)", IWord(0x1B, 3, 0, 0)},
    {"ldw r2,(8)(r3)", IWord(0x17, 3, 2, 8)},        // constant expressions in parentheses
    {"ldw r2,(4+4)(r3)", IWord(0x17, 3, 2, 8)},
    {"ldw r2,-(4)(r3)", IWord(0x17, 3, 2, 0xFFFC)},
    {"addi r2,r3,(4+4)", IWord(0x04, 3, 2, 8)},
    {"movi r2,(2*3)", IWord(0x04, 0, 2, 6)},
    {"movi r2,( 0x10 | 3 ) & ~1", IWord(0x04, 0, 2, 0x12)},
    {"movi r2,1<<4+1", IWord(0x04, 0, 2, 0x11)},        // shifts bind closest
    {"movi r2,1+2*3", IWord(0x04, 0, 2, 7)},
    {"movi r2,2*(3-5)", IWord(0x04, 0, 2, 0xFFFC)},
    {"movui r2,(0x12345678>>0x10)^0xFF", IWord(0x14, 0, 2, 0x12CB)},
    {"br (0x1010)", IWord(0x06, 0, 0, 0x0C)},
    {"trap 5", RWord(0x2D, 0, 0, 29, 5)},
    {"trap 0x1F", RWord(0x2D, 0, 0, 29, 31)},
    {"rdprs r2,r3,4", IWord(0x38, 3, 2, 4)},
    {"rdprs r2,r3,-4", IWord(0x38, 3, 2, 0xFFFC)},
    {"wrprs r2,r3", RWord(0x14, 3, 0, 2)},
    {"rdctl r2,exception", RWord(0x26, 0, 0, 2, 7)},
    {"rdctl r2,pteaddr", RWord(0x26, 0, 0, 2, 8)},
    {"rdctl r2,tlbacc", RWord(0x26, 0, 0, 2, 9)},
    {"wrctl tlbmisc,r2", RWord(0x2E, 2, 0, 0, 10)},
    {"rdctl r2,BADADDR", RWord(0x26, 0, 0, 2, 12)},
    {"stb r2,0x7FFF(r3)", IWord(0x05, 3, 2, 0x7FFF)},
    {"flushda -0x8000(r3)", IWord(0x1B, 3, 0, 0x8000)},
    {"slli r2,r3,#-1", RWord(0x12, 3, 0, 2, 31)},
    {"slli r2,r3,#1F", RWord(0x12, 3, 0, 2, 31)},
    {"roli r2,r3,31.", RWord(0x02, 3, 0, 2, 31)},
    {"addi r2,r3,0xffff", IWord(0x04, 3, 2, 0xFFFF)},
    {"addi r2,r3,-32768.", IWord(0x04, 3, 2, 0x8000)},
    {"movi r2,#-5", IWord(0x04, 0, 2, 0xFFFB)},
    {"movi r2,10", IWord(0x04, 0, 2, 0x10)},         // numbers are hexadecimal by default
    {"movi r2,10.", IWord(0x04, 0, 2, 10)},          // ... and decimal with the marker
    {"movui r2,0xFFFF", IWord(0x14, 0, 2, 0xFFFF)},
    {"movhi r2,0x8000", IWord(0x34, 0, 2, 0x8000)},
    {"andi r2,r3,-0x1", IWord(0x0C, 3, 2, 0xFFFF)},  // the form the decoder shows
    {"br $", IWord(0x06, 0, 0, 0xFFFC)},              // to itself
    {"br $+8", IWord(0x06, 0, 0, 4)},                 // skips one instruction
    {"br $-0x10", IWord(0x06, 0, 0, 0xFFEC)},
    {"beq r2,r3,$", IWord(0x26, 2, 3, 0xFFFC)},
    {"call 0x40", JWord(0x00, 0x10)},
    {"call $+8", JWord(0x00, (0x1008 >> 2))},
    {"jmpi 0x100", JWord(0x01, 0x40)},
    {"callr r9", 0x483EE83A},
    {"eret", 0xEF80083A},
    {"ret", 0xF800283A},
    {"bret", 0xF000483A},
    {"trap", 0x003B683A},
    {"trap 0", 0x003B683A},
    {"break", 0x003DA03A},
    {"break 3", 0x003DA0FA},
    {"break #3", 0x003DA0FA},
    {"nop", 0x0001883A},
    {"flushp", 0x0000203A},
    {"sync", 0x0001B03A},
    {"mov r2,r3", RWord(0x31, 3, 0, 2)},
    {"nextpc r9", RWord(0x1C, 0, 0, 9)},
    {"rdctl r2,ctl3", RWord(0x26, 0, 0, 2, 3)},
    {"rdctl r2,cr3", RWord(0x26, 0, 0, 2, 3)},
    {"rdctl r2,ipending", RWord(0x26, 0, 0, 2, 4)},
    {"wrctl status,r3", RWord(0x2E, 3, 0, 0, 0)},
    {"wrctl cpuid,r3", RWord(0x2E, 3, 0, 0, 5)},
    {"custom 5,c2,c3,c4", IWord(0x32, 3, 4, 0) | (2u << 17) | (5u << 6)},
    {"custom 0xFF,r2,c31,r4", IWord(0x32, 31, 4, 0) | (2u << 17) | (0xFFu << 6) | (1u << 14) | (1u << 15)},
    {"custom 0,c31,c16,r0", IWord(0x32, 16, 0, 0) | (31u << 17) | (1u << 15)},
    {"add zero,at,et", RWord(0x31, 1, 24, 0)},
    {"add bt,gp,sp", RWord(0x31, 26, 27, 25)},
    {"add fp,ea,ba", RWord(0x31, 29, 30, 28)},
    {"add ra,r31,r0", RWord(0x31, 31, 0, 31)},
    {"LDW r2,4(R3)", IWord(0x17, 3, 2, 4)},
    {"LdW r2,4(r3)", IWord(0x17, 3, 2, 4)},
    {"  ldw\tr2 , 4 (r3) ; comment", IWord(0x17, 3, 2, 4)},
};

// Joins the fixture with the parameter source, so each table row runs as a test of its own with a
// fresh SetUp and an empty label table.
class AsmRows : public AsmTest, public ::testing::WithParamInterface<AsmCase> {};

TEST_P(AsmRows, Encodes) { EXPECT_EQ(One(GetParam().text), GetParam().word) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Table, AsmRows, ::testing::ValuesIn(kAsmCases));

// movia loads any 32-bit value: movhi with the high half adjusted for the
// sign of the low half, then addi; words as the GNU assembler makes them.
TEST_F(AsmTest, MoviaLoadsAWhole32BitValueInTwoWords) {
  // The addi sign-extends its half, so the high half is raised by one when bit 15 of the value is
  // set. For 0xffff the low half counts as -1 and the high half becomes 1: 0x10000 - 1 = 0xFFFF.
  // For 0xFFFF8000 the raised high half wraps from 0xFFFF to 0, and addi -0x8000 alone gives the
  // value.
  const struct {
    const char* text;
    std::uint32_t first, second;
  } cases[] = {
      {"movia r2,0x12345678", 0x00848D34, 0x10959E04},
      {"movia r2,0xffff", 0x00800074, 0x10BFFFC4},  // movhi r2,1; addi r2,r2,-1
      {"movia r3,0x8000", 0x00C00074, 0x18E00004},
      {"movia r4,-1", 0x01000034, 0x213FFFC4},
      {"movia r5,0x7fff", 0x01400034, 0x295FFFC4},
      {"movia r6,0x80000000", IWord(0x34, 0, 6, 0x8000), IWord(0x04, 6, 6, 0)},
      {"movia r7,0xFFFF8000", IWord(0x34, 0, 7, 0), IWord(0x04, 7, 7, 0x8000)},
  };
  for (const auto& c : cases) {
    const Assembled a = Assemble(c.text);
    ASSERT_TRUE(a.ok) << c.text << ": " << a.error;
    // Has to be fatal, since the next lines index both words.
    ASSERT_EQ(a.words.size(), 2u) << c.text;
    EXPECT_EQ(a.words[0], c.first) << c.text;
    EXPECT_EQ(a.words[1], c.second) << c.text;
  }
  // A label not yet defined keeps the size, so later addresses hold.
  const Assembled f = Assemble("movia r2,later\nlater: nop", 0x1000, AsmMode::File);
  // Pass 1 meets later before its definition. It must still reserve two words, because the label's
  // own address depends on that: 0x1000 + 8 = 0x1008, and the nop brings the length to 12.
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_TRUE(f.result.forwardReference);
  EXPECT_EQ(f.result.length, 12u);
  EXPECT_EQ(LabelTable::Labels()["later"], 0x1008u);
  // Pass 2 relies on the label that pass 1 left in the table, so the table must not be cleared in
  // between. 0x1008 has bit 15 clear, which leaves the high half at 0.
  const Assembled g = Assemble("movia r2,later\nlater: nop", 0x1000, AsmMode::File, 2);
  ASSERT_EQ(g.words.size(), 3u);
  EXPECT_EQ(g.words[0], IWord(0x34, 0, 2, 0));
  EXPECT_EQ(g.words[1], IWord(0x04, 2, 2, 0x1008));
}

// Calls ASS_Run directly because Assemble hides the raw bytes. The word is 0x10C3883A, so the
// first byte is 0x3A on the little-endian target and 0x10 on the big-endian one.
TEST_F(AsmTest, LittleEndianTargetStoresTheWordReversed) {
  std::uint8_t out[8] = {};
  AsmRequest rq;
  rq.text = "add r1,r2,r3";
  rq.base = AddressValue{0x1000, 0};
  rq.output = out;
  AsmResult res;
  ASSERT_EQ(ASS_Run(rq, res), 1);
  const std::uint32_t w = RWord(0x31, 2, 3, 1);
  EXPECT_EQ(out[0], w & 0xFF);
  EXPECT_EQ(out[3], w >> 24);

  // Nothing refers to this object again: its being in scope is what switches the byte order, and
  // the same request then fills the buffer the other way round.
  const BigEndianTarget bigEndian;
  ASSERT_EQ(ASS_Run(rq, res), 1);
  EXPECT_EQ(out[0], w >> 24);
  EXPECT_EQ(out[3], w & 0xFF);
}

TEST_F(AsmTest, StatementsFollowOneAnother) {
  // Covers the ways a statement can end: a newline, a mere blank before the next mnemonic, a
  // comment, and a carriage return with a newline.
  const Assembled a = Assemble("nop\nadd r1,r2,r3 nop ; two on a line\r\nret", 0x1000);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.words, (std::vector<std::uint32_t>{0x0001883A, RWord(0x31, 2, 3, 1), 0x0001883A, 0xF800283A}));
  // Statements without an org between them share one range, here four words or 16 bytes from
  // 0x1000.
  EXPECT_EQ(a.result.rangeCount, 1);
  EXPECT_EQ(a.result.ranges[0].start, 0x1000u);
  EXPECT_EQ(a.result.ranges[0].length, 16u);
}

TEST_F(AsmTest, LabelsAreDefinedAtTheirStatement) {
  // The branch stands at 0x2008 and goes back to 0x2004. Offsets count from the following
  // instruction, so the field is 0x2004 - 0x200C = -8, or 0xFFF8.
  const Assembled a = Assemble("nop\nloop: nop\nnext:\tbr loop", 0x2000, AsmMode::File);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(LabelTable::Labels()["loop"], 0x2004u);
  EXPECT_EQ(LabelTable::Labels()["next"], 0x2008u);
  // Two labels were defined, yet the program was opened just once, and before any label could be
  // added to it.
  EXPECT_EQ(LabelTable::Programs(), std::vector<std::string>{"usr"});
  EXPECT_TRUE(a.result.labelsAdded);
  EXPECT_EQ(a.words[2], IWord(0x06, 0, 0, 0xFFF8));
}

// A label needs a statement behind it on the same line. Neither a following line nor the end of
// the text will do, even though statements themselves may be spread over lines.
TEST_F(AsmTest, ALabelAtTheEndOfALineIsASyntaxError) {
  EXPECT_EQ(Assemble("loop:\nnop").error, "##ASS_Syntax_Error");
  EXPECT_EQ(Assemble("loop:").error, "##ASS_Syntax_Error");
}

TEST_F(AsmTest, ForwardReferencesNeedASecondPass) {
  const char* text = "beq r2,r3,done\ncall done\nnop\ndone: ret";
  const Assembled pass1 = Assemble(text, 0x1000, AsmMode::File, 1);
  ASSERT_TRUE(pass1.ok) << pass1.error;
  EXPECT_TRUE(pass1.result.forwardReference);
  // In pass 1 only the size of the statement counts; the offset is filled in once done is known.
  EXPECT_EQ(pass1.words[0], IWord(0x26, 2, 3, 2));  // placeholder offset
  // Assemble asks for label definitions in pass 1 only, so this run resolves done from the table.
  // Three words precede it, which puts it at 0x100C: the branch field is 0x100C - 0x1004 = 8.
  const Assembled pass2 = Assemble(text, 0x1000, AsmMode::File, 2);
  ASSERT_TRUE(pass2.ok) << pass2.error;
  EXPECT_FALSE(pass2.result.forwardReference);
  EXPECT_EQ(pass2.words[0], IWord(0x26, 2, 3, 8));
  EXPECT_EQ(pass2.words[1], JWord(0x00, 0x100C >> 2));
  // Backward references need no second pass.
  LabelTable::Labels().clear();
  // The table was cleared first so that top has to come from this very run and not from an earlier
  // one.
  EXPECT_FALSE(Assemble("top: nop\nbr top", 0x1000, AsmMode::File).result.forwardReference);
}

// An unknown symbol is tolerated only where a later step can still supply it. A command line and
// the second file pass have no such step and fail, while a preview accepts the text.
TEST_F(AsmTest, ExecutedCommandLineNeedsEverySymbol) {
  EXPECT_EQ(Assemble("br nowhere").error, "##sym_notfnd");
  EXPECT_TRUE(Assemble("br nowhere", 0x1000, AsmMode::Preview).ok);
  EXPECT_EQ(Assemble("br nowhere", 0x1000, AsmMode::File, 2).error, "##sym_notfnd");
}

TEST_F(AsmTest, MoreThanAThousandForwardReferencesAreRefused) {
  std::string text;
  // equ produces no bytes, so a thousand references can be made without coming near the code size
  // limit. These 998 and the br and call below make exactly 1000, which still passes; the next equ
  // is number 1001.
  for (int i = 0; i < 998; ++i) text += "equ later\n";
  text += "br later\ncall later\n";
  EXPECT_TRUE(Assemble(text, 0x1000, AsmMode::File).ok);
  text += "equ later\n";
  EXPECT_EQ(Assemble(text, 0x1000, AsmMode::File).error, "##ASS_TooManyForwardRefs");
}

TEST_F(AsmTest, OrgAndEquGenerateNoBytes) {
  // Each org starts a new range, while codeOffset keeps counting through the output buffer without
  // gaps: 4 bytes, then 8, then 4, at offsets 0, 4 and 12.
  const Assembled a = Assemble("nop\nORG 0x2000\nnop\nnop\norg 0x3000\nsize: equ 4\nret", 0x1000, AsmMode::File);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.result.length, 16u);
  ASSERT_EQ(a.result.rangeCount, 3);
  EXPECT_EQ(a.result.ranges[0].start, 0x1000u);
  EXPECT_EQ(a.result.ranges[0].length, 4u);
  EXPECT_EQ(a.result.ranges[1].start, 0x2000u);
  EXPECT_EQ(a.result.ranges[1].codeOffset, 4u);
  EXPECT_EQ(a.result.ranges[1].length, 8u);
  EXPECT_EQ(a.result.ranges[2].start, 0x3000u);
  EXPECT_EQ(a.result.ranges[2].codeOffset, 12u);
  EXPECT_EQ(a.result.ranges[2].length, 4u);
  // The label takes the address of its statement, 0x3000, and not the operand 4. As equ emits
  // nothing, the ret that follows lands on the same address.
  EXPECT_EQ(LabelTable::Labels()["size"], 0x3000u);
  EXPECT_EQ(a.words.back(), 0xF800283Au);
}

// A br to $ encodes -4 wherever it stands, so it cannot show which address was used. The call can,
// as its field holds the absolute target: 0x4004 >> 2.
TEST_F(AsmTest, StatementAddressesFollowTheRange) {
  const Assembled a = Assemble("org 0x4000\nnop\nbr $", 0x1000, AsmMode::File);
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.words[1], IWord(0x06, 0, 0, 0xFFFC));
  const Assembled b = Assemble("org 0x4000\nnop\ncall $", 0x1000, AsmMode::File);
  EXPECT_EQ(b.words[1], JWord(0x00, 0x4004 >> 2));
}

TEST_F(AsmTest, PreviewDropsIncompleteOrMismatchedStatementsSilently) {
  for (const char* text : {"ldw r2,", "ldw r2,4(", "add r1,r2", "add", "nop r1", "movi r2,#",
                           "add r1,r2,5", "br $+", "ldw r2,(", "ldw r2,(r3", "movi r2,(4+(2",
                           "ldw r2,4)"}) {
    const Assembled a = Assemble(text, 0x1000, AsmMode::Preview);
    // The one entry that must fail even in preview: the closing parenthesis can never become valid
    // by typing on, unlike the unfinished texts beside it.
    if (std::strcmp(text, "ldw r2,4)") == 0) {
      EXPECT_EQ(a.error, "##ASS_Syntax_Error");  // a wrong token, not an early end
      continue;
    }
    EXPECT_TRUE(a.ok) << text << ": " << a.error;
    // A dropped statement must leave no partial code, even if its mnemonic and first operands were
    // already accepted.
    EXPECT_TRUE(a.words.empty()) << text;
  }
  // A complete statement before the incomplete one still assembles.
  EXPECT_EQ(Assemble("nop\nadd r1,", 0x1000, AsmMode::Preview).words.size(), 1u);
}

TEST_F(AsmTest, PreviewDefinesNoLabels) {
  // Assemble still requests label definitions here, because the pass is 1; it is the preview mode
  // that suppresses them. In the pass 2 run below the request itself is off.
  EXPECT_TRUE(Assemble("here: nop", 0x1000, AsmMode::Preview).ok);
  EXPECT_TRUE(LabelTable::Labels().empty());
  EXPECT_TRUE(Assemble("here: nop", 0x1000, AsmMode::File, 2).ok);  // pass 2: labels off
  EXPECT_TRUE(LabelTable::Labels().empty());
}

// ---- Errors -------------------------------------------------------------------------------------

struct ErrorCase {
  const char* text;
  // The key is compared as text with the one ASS_LastError reports after the throw.
  const char* key;
};

// Many rows sit one step past a limit. cmpgti with 0x7FFF would need 0x8000 after adding one,
// cmpgtui with 0xFFFF would need 0x10000, and subi with -0x8000 would need +0x8000, none of which
// fits its field. The test puts a nop before each text, so these statements are assembled at
// 0x1004.
const ErrorCase kErrorCases[] = {
    {"ldw r2,()", "##ASS_Syntax_Error"},
    {"ldw r2,(4+4", "##ASS_Syntax_Error"},
    {"movi r2,(4))", "##ASS_Syntax_Error"},
    {"ldw r2,(ctl0)", "##ASS_Register"},
    {"trap 0x20", "##ASS_Constant_too_large"},
    {"trap r2", "##ASS_Unkn_Adr_Art"},
    {"rdprs r2,r3,0x10000", "##ASS_16Bit_Value"},
    {"wrprs r2", "##ASS_Comma_expected"},
    {"movia r2,0x100000000", "##ASS_Constant_too_large"},
    {"movia r2,-0x80000001", "##ASS_Constant_too_large"},
    {"movia r2,r3", "##ASS_Unkn_Adr_Art"},
    {"subi r2,r3,0x10000", "##ASS_16Bit_Value"},
    {"add r1 r2,r3", "##ASS_Syntax_Error"},
    {"add r1,,r3", "##ASS_Syntax_Error"},
    {") nop", "##ASS_Syntax_Error"},
    {"nop @", "##ASS_Syntax_Error"},
    {"ldw r2,4(r3", "##ASS_Syntax_Error"},
    {"ldw r2,4(5)", "##ASS_Syntax_Error"},
    {"movi r2,#r3", "##ASS_Syntax_Error"},
    {"movi r2,12g", "##ASS_Syntax_Error"},
    {"add", "##ASS_Operand"},
    {"ldw", "##ASS_Operand"},
    {"add r1,r2", "##ASS_Comma_expected"},
    {"custom 1,r2,r3", "##ASS_Comma_expected"},
    {"nop r1", "##ASS_No_More_Input"},
    {"ret 1", "##ASS_No_More_Input"},
    {"add r1,r2,r3,r4", "##ASS_No_More_Input"},
    {"custom 1,r2,r3,r4,r5", "##ASS_No_More_Input"},
    {"add r1,r2,5", "##ASS_Unkn_Adr_Art"},
    {"br r3", "##ASS_Unkn_Adr_Art"},
    {"break r3", "##ASS_Unkn_Adr_Art"},
    {"movi r2,$", "##ASS_Unkn_Adr_Art"},
    {"rdctl r2,r3", "##ASS_Unkn_Adr_Art"},
    {"movi r2,#0x10000", "##ASS_Unkn_Adr_Art"},
    {"ldw r2,4(ctl0)", "##ASS_Register"},
    {"ldw r2,4(c3)", "##ASS_Register"},
    {"addi r2,r3,0x10000", "##ASS_16Bit_Value"},
    {"addi r2,r3,-40000.", "##ASS_16Bit_Value"},
    {"addi r2,r3,-0x8001", "##ASS_16Bit_Value"},
    {"andi r2,r3,0x10000", "##ASS_16Bit_Value"},
    {"movui r2,-1", "##ASS_16Bit_Value"},
    {"movhi r2,0x10000", "##ASS_16Bit_Value"},
    {"cmpgti r2,r3,0x7FFF", "##ASS_16Bit_Value"},
    {"cmpgtui r2,r3,0xFFFF", "##ASS_16Bit_Value"},
    {"cmpleui r2,r3,-1", "##ASS_16Bit_Value"},
    {"subi r2,r3,-0x8000", "##ASS_16Bit_Value"},
    {"ldw r2,0x10000(r3)", "##ASS_16Bit_Value"},
    {"ldw r2,-0x8001(r3)", "##ASS_16Bit_Value"},
    {"br 0x20000", "##ASS_16Bit_Value"},
    {"slli r2,r3,32", "##ASS_Constant_too_large"},
    {"slli r2,r3,#-33.", "##ASS_Constant_too_large"},
    {"break 0x20", "##ASS_Constant_too_large"},
    {"custom 0x100,r2,r3,r4", "##ASS_Unkn_Adr_Art"},
};

class AsmErrors : public AsmTest, public ::testing::WithParamInterface<ErrorCase> {};

// Uses its own buffer filled with 0xAA, a value that no byte of the leading nop has. If the nop
// were written before the error is found, the final loop would see it.
TEST_P(AsmErrors, RaiseTheirKeyAndWriteNothing) {
  const ErrorCase& c = GetParam();
  std::uint8_t out[16];
  std::memset(out, 0xAA, sizeof out);
  AsmRequest rq;
  const std::string text = std::string("nop\n") + c.text;  // code before the error is not written
  rq.text = text;
  rq.base = AddressValue{0x1000, 0};
  rq.output = out;
  AsmResult res;
  EXPECT_THROW(ASS_Run(rq, res), TrapJump) << c.text;
  ASSERT_NE(ASS_LastError().key, nullptr);
  EXPECT_STREQ(ASS_LastError().key, c.key) << c.text;
  for (std::uint8_t b : out) EXPECT_EQ(b, 0xAA) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, AsmErrors, ::testing::ValuesIn(kErrorCases));

TEST_F(AsmTest, ErrorsNeedingLongInputOrSettings) {
  std::string nops;
  // Each nop takes 4 bytes, so 624 of them make 2496, and one more would make 2500, which is
  // refused.
  for (int i = 0; i < 624; ++i) nops += "nop ";
  EXPECT_TRUE(Assemble(nops).ok);  // 2496 bytes
  EXPECT_EQ(Assemble(nops + "nop").error, "##ASS_CodeTooLong");

  std::string orgs;
  // The decimal digits are read as hexadecimal, so 0x9000 is followed by 0x10000; the addresses
  // stay distinct and rising. Twenty-eight org statements pass and the next is refused, although
  // no code is generated.
  for (int i = 0; i < 28; ++i) orgs += "org 0x" + std::to_string(i + 1) + "000\n";
  EXPECT_TRUE(Assemble(orgs, 0x1000, AsmMode::File).ok);
  EXPECT_EQ(Assemble(orgs + "org 0x40000\n", 0x1000, AsmMode::File).error, "##ASS_TooMuchRanges");

  // With an empty mask even nop is rejected. ASS_Init brings the usual setting back, which the nop
  // after it confirms.
  ASS_Settings().processorMask = 0;
  EXPECT_EQ(Assemble("nop").error, "##ASS_CPU_Type");
  ASS_Init();
  EXPECT_TRUE(Assemble("nop").ok);

  // Called on its own, with no statement being assembled, the generator must raise an error
  // instead of emitting a word.
  EXPECT_THROW(ASS_CodeGenerierenFuerEinenBefehl(), TrapJump);
  EXPECT_STREQ(ASS_LastError().key, "##ASS_Internal_Error");
}

// Two words need 8 bytes and the buffer has 4. The caller's buffer is thus a limit of its own and
// reports the same key as code that is too long.
TEST_F(AsmTest, OutputSmallerThanTheCodeIsRefused) {
  std::uint8_t out[4];
  AsmRequest rq;
  rq.text = "nop nop";
  rq.output = out;
  AsmResult res;
  EXPECT_THROW(ASS_Run(rq, res), TrapJump);
  EXPECT_STREQ(ASS_LastError().key, "##ASS_CodeTooLong");
}

TEST_F(AsmTest, AssistHookSeesEveryStep) {
  // Static because the lambda below captures nothing and can reach only variables of static
  // storage. It keeps its contents when the test is repeated in one process, hence the clear.
  static std::vector<std::pair<AsmEvent, int>> events;
  events.clear();
  ASS_Settings().hooks.assist = [](AsmEvent e, int mnemonic, int) { events.emplace_back(e, mnemonic); };
  ASSERT_TRUE(Assemble("ldw r2,4(r3)", 0x1000, AsmMode::Preview).ok);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, AsmEvent::StatementStart);
  bool sawMemory = false, sawMnemonic = false;
  for (const auto& e : events) {
    sawMemory |= e.first == AsmEvent::Memory;
    sawMnemonic |= e.first == AsmEvent::Mnemonic && e.second >= 0;
  }
  EXPECT_TRUE(sawMemory);
  EXPECT_TRUE(sawMnemonic);
}

// Deep nesting ends in a syntax error, not in the exhaustion of the stack.
TEST_F(AsmTest, DeeplyNestedExpressionsAreRefused) {
  EXPECT_TRUE(Assemble("movi r2," + std::string(60, '(') + "1" + std::string(60, ')')).ok);
  // Covers both kinds of nesting: parentheses, and chains of unary operators, which go just as
  // deep without any parenthesis.
  for (const std::string& operand : {std::string(200000, '(') + "1" + std::string(200000, ')'),
                                     std::string(200000, '-') + "1", "(" + std::string(200000, '~') + "1)"}) {
    for (const AsmMode mode : {AsmMode::CommandLine, AsmMode::Preview}) {
      const Assembled a = Assemble("movi r2," + operand, 0x1000, mode);
      // Only the command line is held to a particular error. A preview may drop the statement or
      // report it, as long as no code comes out.
      if (mode == AsmMode::CommandLine) {
        EXPECT_EQ(a.error, "##ASS_Syntax_Error");
      }
      EXPECT_TRUE(a.words.empty());
    }
  }
}

TEST_F(AsmTest, RandomLinesNeverMisbehave) {
  static const char* const kFragments[] = {
      "add", "ldw", "custom", "br", "call", "break", "org", "equ", "movi", "cmpgti", "subi", "rdctl",
      "r0", "r31", "sp", "ctl3", "c7", "status", ",", ",", "#", "-", "+", "$", "(", ")", "0x",
      "0xFFFF", "10.", "7", "-0x8000", "lab:", "lab", " ", " ", "\n", ";x", ":", "@", "\xFF", "'",
      "0x100000000", "99999999999", "label+4", "$-", "#-"};
  // A fixed seed, so that a failing line can be produced again.
  std::mt19937 gen(99);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const int n = static_cast<int>(gen() % 12);
    for (int k = 0; k < n; ++k) {
      // About one piece in twenty is a raw byte, which may be zero, a control character or above
      // 0x7F; the others are fragments that reach deeper into the grammar.
      if (gen() % 20 == 0)
        line += static_cast<char>(gen() & 0xFF);
      else
        line += kFragments[gen() % (sizeof kFragments / sizeof kFragments[0])];
    }
    const AsmMode mode = static_cast<AsmMode>(gen() % 5);
    // Masking the two low bits keeps the address on a word boundary. The label table is not
    // cleared between rounds, so a name defined by one line can be found by a later one.
    const Assembled a = Assemble(line, static_cast<std::uint32_t>(gen()) & ~3u, mode,
                                 static_cast<int>(gen() % 2) + 1);
    if (!a.ok) {
      // Any error is acceptable provided it carries a real key. The "(no key)" that Assemble
      // substitutes for a null key would fail this prefix check.
      ASSERT_EQ(a.error.rfind("##", 0), 0u) << line;
    }
  }
}

}  // namespace
