// The diagnostic register description language: each statement's checks
// and keys, the layout of the bit rows, the generated BUSSET commands, and
// a failed compilation that keeps the definition in use.
#include <fstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/message.h"
#include "tests/views/views_fixture.h"
#include "views/diagper.h"

namespace {

// Compiles short register descriptions from memory and checks either the error with its line or
// the definition that results. Compile runs the compiler under an error trap and takes the
// finished definition into last_, which D, FieldsOf and BitFieldsOf read; these need a preceding
// Compile that returned an empty string. Each Compile replaces the definition before it, so
// references into the old one end there. The last tests call the line checker and the file loader
// instead.
class DiagPerTest : public ViewsTest {
 protected:
  // Compiles a text as a loaded file is compiled: "" when it compiled, else
  // the key and "@" the line.
  static std::string Compile(const std::string& text) {
    const int ok = FILE_LoadText("test.per", text, [](const char*) {
      return CBF_TryCall([](void*) { DIAGPER_Compile(); }, nullptr);
    });
    // The result is taken on a failure too, so last_ does not go on holding the definition of an
    // earlier text.
    last_ = DIAGPER_TakeLastCompiled();
    if (ok && last_) return "";
    return std::string(WIN_MessageHelpKey()) + "@" + std::to_string(DIAGPER_LastLine());
  }
  static const DiagPerDefinition& D() { return *last_; }
  // The field items of group n.
  static std::vector<DiagPerItem> FieldsOf(std::size_t n) {
    // A group owns a run of consecutive entries in the shared fields list, given by start and
    // count; at throws for a group that does not exist.
    const DiagPerGroup& g = D().groups.at(n);
    return {D().fields.begin() + static_cast<std::ptrdiff_t>(g.firstField),
            D().fields.begin() + static_cast<std::ptrdiff_t>(g.firstField + g.fieldCount)};
  }
  static std::vector<DiagPerItem> BitFieldsOf(std::size_t n) {
    std::vector<DiagPerItem> out;
    // Register lines also put items into the list, so the role picks out the bit fields.
    for (const DiagPerItem& f : FieldsOf(n))
      if (f.role == DiagPerRole::BitField) out.push_back(f);
    return out;
  }
  void TearDown() override {
    // last_ is static and would otherwise carry the definition over into the next test.
    last_.reset();
    ViewsTest::TearDown();
  }
  static inline std::unique_ptr<DiagPerDefinition> last_;
};

constexpr const char* kG = "BASE FD:0x1000\nGROUP.BYTE 0x0--0xF\n";

std::string Repeated(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}
std::string Trees(int n) { return Repeated("TREE \"t\"\n", n); }

// One text with its outcome. Besides the two forms below, expected may be *, which accepts an
// error of any key and line.
struct KeyCase {
  const char* name;
  std::string text;
  const char* expected;  // "" compiles, else key@line
};

TEST_F(DiagPerTest, EachStatementRaisesItsKeyAtItsLine) {
  const std::string g = kG;
  // Several limits appear as a pair, the last value accepted and the first one refused. LINE.LONG
  // at 0xC fills bytes 0xC to 0xF and fits, while LINE at 0x10 is outside. Bits must be given from
  // high to low: 0--3 before 4--7 raises the overlap key though no bit is shared. Two bits allow
  // 2^2 = 4 choices, so a fifth fails. An unclosed tree is found at the end of the text and
  // reported on its last line, here 3.
  const std::vector<KeyCase> cases = {
      {"only comments", "; a comment\n// another\n\n", ""},
      {"group without base", "GROUP 0x0--0xF\n", "##per_nobase@1"},
      {"out without base", "GROUP FD:0--3\nOUT 0x10 1\n", "##per_nobase@2"},
      {"group with a cycle prefix", "GROUP FD:0x0--0xF \"FPGA\"\n", ""},
      {"unknown cycle prefix", "GROUP QQ:0x0--0xF\n", "##wrong_cycle@1"},
      {"prefix of five letters", "GROUP FDFDF:0--3\n", "##wrong_cycle@1"},
      {"group of 4096 bytes", "GROUP FR:0x0--0xFFF\n", ""},
      {"group of 4097 bytes", "GROUP FR:0x0--0x1000\n", "##cbf_valtoolarge@1"},
      {"line before group", "LINE 0 \"A\"\n", "##per_nogroup@1"},
      {"textline before group", "TEXTLINE \"t\"\n", "##per_nogroup@1"},
      {"button before group", "BUTTON \"b\" \"PRINT 1\"\n", "##per_nogroup@1"},
      {"copy before group", "COPY\n", "##per_nogroup@1"},
      {"line outside group", g + "LINE.LONG 0xC \"A\"\nLINE 0x10 \"B\"\n", "##per_overflow@4"},
      {"hexfld outside group", g + "HEXFLD 0x10 \"B\"\n", "##per_overflow@3"},
      {"bitfld outside group", g + "BITFLD 0x10 0--1 \"B\" \"a,b\"\n", "##per_overflow@3"},
      {"bitfld above its width", g + "BITFLD 0 8 \"B\" \"a,b\"\n", "##cbf_valtoolarge@3"},
      {"negative line offset", g + "LINE -1 \"A\"\n", "##cbf_valtoosmall@3"},
      {"hide may be negative", g + "HIDE -1 \"A\"\n", ""},
      {"register name too long", g + "LINE 0 \"ABCDEFG\"\n", "##cbf_valtoolarge@3"},
      {"register name fits", g + "LINE 0 \"ABCDEF,with a description\"\n", ""},
      {"bit before line", g + "BIT 0 \"B\" \"off,on\"\n", "##per_noline@3"},
      {"bit after textline", g + "TEXTLINE \"t\"\nBIT 0 \"B\" \"off,on\"\n", "##per_noline@4"},
      {"in without line", g + "IN\n", "##per_noline@3"},
      {"bits low to high", g + "LINE 0 \"A\"\nBIT 0--3 \"B\" \"x\"\nBIT 4--7 \"C\" \"x\"\n", "##per_overlap@5"},
      {"bits high to low", g + "LINE 0 \"A\"\nBIT 4--7 \"C\" \"x\"\nBIT 0--3 \"B\" \"x\"\n", ""},
      {"one bit twice", g + "LINE 0 \"A\"\nBIT 1 \"C\" \"x\"\nBIT 1 \"B\" \"x\"\n", "##per_overlap@5"},
      {"bit above the register", g + "LINE 0 \"A\"\nBIT 8 \"B\" \"x,y\"\n", "##cbf_valtoolarge@4"},
      {"negative bit", g + "LINE 0 \"A\"\nBIT -1 \"B\" \"x,y\"\n", "##cbf_valtoosmall@4"},
      {"two bits, five choices", g + "LINE 0 \"A\"\nBIT 0--1 \"B\" \"a,b,c,d,e\"\n", "##per_toomany@4"},
      {"two bits, four choices", g + "LINE 0 \"A\"\nBIT 0--1 \"B\" \"a,b,c,d\"\n", ""},
      {"bit after long line", g + "LINE.LONG 0 \"A\"\nBIT 0 \"B\" \"x\"\n", "##per_notbyte@4"},
      {"bit after word line", g + "LINE.WORD 0 \"A\"\nBIT 15. \"B\" \"x\"\n", ""},
      {"bit after long line, width 24", "CONFIG 24.\n" + g + "LINE.TBYTE 0 \"A\"\nBIT 23. \"B\" \"x\"\n", ""},
      {"choice too long", g + "LINE 0 \"A\"\nBIT 0 \"B\" \"verylong\"\n", "##per_toolong@4"},
      {"bit name of width minus 2", g + "LINE 0 \"A\"\nBIT 7 \"ABCDEFG\" \"x\"\n", ""},
      {"bit name one longer", g + "LINE 0 \"A\"\nBIT 7 \"ABCDEFGH\" \"x\"\n", "##cbf_valtoolarge@4"},
      {"second out", g + "OUT FD:0x20 0x1\nOUT FD:0x20 0x2\n", "##per_alrused@4"},
      {"out of 16 bytes", g + "OUT FD:0x20 %Long 1 2 3 4\n", ""},
      {"out of 20 bytes", g + "OUT FD:0x20 %Long 1 2 3 4 5\n", "##cbf_valtoolarge@3"},
      {"copy into used group", g + "LINE 0 \"A\"\nGROUP 0--3\nLINE 0 \"A\"\nCOPY\n", "##per_notempty@6"},
      {"copy of the group before", g + "LINE 0 \"A\"\nGROUP 0--3\nCOPY\n", ""},
      {"copy count above 100", g + "LINE 0 \"A\"\nGROUP 0--3\nCOPY 101.\n", "##cbf_valtoolarge@5"},
      {"copy further back than there are groups", g + "LINE 0 \"A\"\nGROUP 0--3\nCOPY 2\n", "##per_nogroup@5"},
      {"tree end without tree", "TREE.END\n", "#per_treenest@1"},
      {"empty tree", "TREE \"t\"\nTREE.END\n", "#per_treenogrp@2"},
      {"tree with a group", "TREE \"t\"\n" + g + "LINE 0 \"A\"\nTREE.END\n", ""},
      {"file ends in a tree", "TREE.OPEN \"t\"\n" + g, "#per_treenest@3"},
      {"ten trees", Trees(10) + g + Repeated("TREE.END\n", 10), ""},
      {"eleven trees", Trees(11), "#per_treenest@11"},
      {"text after the statement", g + "LINE 0 \"A\"\nIN x\n", "##cbf_nomorearg@4"},
      {"config below 8", "CONFIG 7\n", "##cbf_valtoosmall@1"},
      {"config above 24", "CONFIG 25.\n", "##cbf_valtoolarge@1"},
      {"bpl below 4", "CONFIG 16. 3\n", "##cbf_valtoosmall@1"},
      {"bpl above the width", "CONFIG 16. 17.\n", "##cbf_valtoolarge@1"},
      {"register names of 2", "WIDTH 2\n", "##cbf_valtoosmall@1"},
      {"register names of 41", "WIDTH 41.\n", "##cbf_valtoolarge@1"},
      {"bit names of 21", "WIDTH 6 21.\n", "##cbf_valtoolarge@1"},
      {"bit names kept", "WIDTH / 6\n", ""},
      {"unknown statement", "LINES 0 \"A\"\n", "*"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = Compile(c.text);
    if (std::string(c.expected) == "*") {
      EXPECT_NE(got, "") << c.name;  // any error
    } else {
      EXPECT_EQ(got, c.expected) << c.name;
    }
  }
}

TEST_F(DiagPerTest, ConfigSetsTheBitsOfADisplayLineOnlyForWiderRegisters) {
  const std::string bits = "BASE FD:0\nGROUP.WORD 0--3\nLINE.WORD 0 \"R\"\nBIT 15. \"H\" \"x\"\nBIT 0 \"L\" \"x\"\n";
  struct Case {
    const char* config;
    int lowRow;  // the row of bit 0 (bit 15 is on row 0)
  };
  // With b bits on a display line, bit 0 is on row 15 / b, rounded down: 8 by default gives 1, 16
  // gives 0 and 4 gives 3. CONFIG 8 4 leaves the word as it was, both alone (row 1) and after
  // CONFIG 16. (row 0).
  for (const Case& c : {Case{"", 1}, Case{"CONFIG 16.\n", 0}, Case{"CONFIG 16.\nCONFIG 8 4\n", 0},
                        Case{"CONFIG 16. 4\n", 3}, Case{"CONFIG 8 4\n", 1}}) {
    SCOPED_TRACE(c.config);
    ASSERT_EQ(Compile(std::string(c.config) + bits), "");
    const std::vector<DiagPerItem> f = BitFieldsOf(0);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].row, 0);
    EXPECT_EQ(f[1].row, c.lowRow);
  }
}

TEST_F(DiagPerTest, BitFieldsHoldTheirRangeAndChoicesAndEndWhereTheirBitsEnd) {
  ASSERT_EQ(Compile("BASE FD:0x100\nGROUP.BYTE 0--3 \"Control\"\nLINE 2 \"CTRL\"\nBIT 4--7 \"MODE\" \"idle,run,,halt\"\n"
                    "BIT 0 \"EN\" \"off,on\"\n"),
            "");
  const std::vector<DiagPerItem> f = BitFieldsOf(0);
  ASSERT_EQ(f.size(), 2u);
  // The byte offset 2 is in the low half, the first bit with 0x80 added in bits 16 to 23, and the
  // last bit in the top byte: bits 4 to 7 give 0x07840002.
  EXPECT_EQ(f[0].descriptor, 2u | (0x84u << 16) | (7u << 24));
  EXPECT_EQ(f[1].descriptor, 2u | (0x80u << 16) | (0u << 24));
  EXPECT_EQ(f[0].widthWord, "d.b");
  // Bits 7..4 take four bit columns of 9 from the data column (6 + 5).
  EXPECT_EQ(f[0].lastColumn, 11 + 9 * 4 - 1);
  EXPECT_EQ(f[1].lastColumn, 11 + 9 * 8 - 1);
  const DiagPerChoices& c = D().choices.at(static_cast<std::size_t>(f[0].choices));
  EXPECT_EQ(c.first, 4);
  EXPECT_EQ(c.last, 7);
  EXPECT_EQ(c.mask, 0xFu);
  // Four bits have 16 values, and each gets a text although the statement lists four; the empty
  // third name becomes blanks.
  ASSERT_EQ(c.texts.size(), 16u);
  EXPECT_EQ(c.texts[1].substr(0, 3), "run");
  EXPECT_EQ(c.texts[2].find_first_not_of(' '), std::string::npos);
  // The group: its base, length and automatic width.
  const DiagPerGroup& g = D().groups.at(0);
  EXPECT_TRUE(g.baseRelative);
  EXPECT_EQ(g.length, 4u);
  const BusAddress a = DIAGPER_GroupAddress(D(), g);
  EXPECT_EQ(a.offset, 0x100u);
  EXPECT_EQ(a.cycle, BusCycle::FD);
}

TEST_F(DiagPerTest, BitFieldCommandsReadModifyWriteExceptInWriteOnlyAndReadOnlyGroups) {
  // The register is at 0x40 + 2 = 0x42 and the field's mask is 0xF << 4 = 0xF0, whose complement
  // 0xFFFFFF0F keeps the other bits.
  const std::string body = " FD:0x40--0x43\nLINE.WORD 2 \"R\"\nBIT 4--7 \"M\" \"a,b,c\"\n";
  ASSERT_EQ(Compile("GROUP" + body + "WGROUP" + body + "RGROUP" + body), "");
  const DiagPerItem normal = BitFieldsOf(0).at(0);
  // Choice -1 steps to the next value by adding 1 << 4 = 0x10. The mask makes it wrap: 0xF0 + 0x10
  // = 0x100, and 0x100 & 0xF0 is 0.
  EXPECT_EQ(DIAGPER_BitFieldCommand(D(), D().groups[0], normal, -1),
            "BUSSET FD:0x42 %W (BUS_FDWORD(0x42)&0xFFFFFF0F)|((BUS_FDWORD(0x42)+0x10)&0xF0)");
  // Choice 2 is written as a fixed value, shifted into place: 2 << 4 = 0x20.
  EXPECT_EQ(DIAGPER_BitFieldCommand(D(), D().groups[0], normal, 2),
            "BUSSET FD:0x42 %W (BUS_FDWORD(0x42)&0xFFFFFF0F)|((0x20)&0xF0)");
  const std::string writeOnly = DIAGPER_BitFieldCommand(D(), D().groups[1], BitFieldsOf(1).at(0), -1);
  // The command for a write-only group has no read, so -1 has no old value to step from and writes
  // 0x10, and the other bits are written as 0.
  EXPECT_EQ(writeOnly, "BUSSET FD:0x42 %W ((0x10)&0xF0)");
  EXPECT_EQ(writeOnly.find("BUS_"), std::string::npos);
  EXPECT_EQ(DIAGPER_BitFieldCommand(D(), D().groups[2], BitFieldsOf(2).at(0), -1), "");
  EXPECT_TRUE(D().groups[1].writeOnly);
  EXPECT_TRUE(D().groups[2].readOnly);
}

TEST_F(DiagPerTest, ClosedTreesCollapseTheirRowsAndCopyRepeatsTheRowsOfAnEarlierGroup) {
  const std::string group = "GROUP FD:0--3\nLINE 0 \"A\"\nLINE 1 \"B\"\n";
  ASSERT_EQ(Compile("TREE.OPEN \"open\"\n" + group + "TREE.END\n"), "");
  const int open = D().rows;
  ASSERT_EQ(Compile("TREE \"shut\"\n" + group + "TREE.END\n"), "");
  EXPECT_LT(D().rows, open);
  // Hidden rows are still counted in allRows, so it equals the rows of the same text with the tree
  // open.
  EXPECT_EQ(D().allRows, open);
  ASSERT_FALSE(D().groupItems.empty());
  EXPECT_EQ(D().groupItems[0].kind, kDiagPerTreeHeader);
  EXPECT_TRUE(D().groupItems[0].closed);
  EXPECT_EQ(D().groupItems[0].descriptor, 1u);  // the group inside
  EXPECT_TRUE(D().groupItems[1].kind & kDiagPerHidden);
  ASSERT_EQ(Compile(group + "GROUP FD:4--7\nCOPY\n"), "");
  ASSERT_EQ(D().groups.size(), 2u);
  // COPY adds no fields of its own: both groups point at the same run. Two lines in each of two
  // groups make the 4 rows.
  EXPECT_EQ(D().groups[1].firstField, D().groups[0].firstField);
  EXPECT_EQ(D().groups[1].fieldCount, D().groups[0].fieldCount);
  EXPECT_EQ(D().rows, 4);
}

TEST_F(DiagPerTest, TheEditorChecksOneLineWithItsArgumentsOnly) {
  EXPECT_EQ(DIAGPER_CheckLine("LINE 0 \"A\""), 1);  // no group needed
  EXPECT_EQ(DIAGPER_CheckLine("; comment"), 1);
  // LINE lacks its name here, and CONFIG below has a third argument where it takes two.
  EXPECT_EQ(DIAGPER_CheckLine("LINE 0"), 0);
  EXPECT_EQ(DIAGPER_CheckLine("CONFIG 16. 4 5"), 0);
}

TEST_F(DiagPerTest, AFileWithAnErrorKeepsTheDefinitionInUse) {
  const std::string good = tempDir_ + "/good.per";
  const std::string bad = tempDir_ + "/bad.per";
  WriteFile(good, std::string(kG) + "LINE 0 \"A\"\n");
  WriteFile(bad, std::string(kG) + "LINE 0 \"A\"\nBIT 0--3 \"B\" \"x\"\nBIT 4--7 \"C\" \"x\"\n");
  ASSERT_EQ(DIAGPER_LoadFile(good.c_str()), 1);
  const DiagPerDefinition* current = DIAGPER_Current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(DIAGPER_LoadFile(bad.c_str()), 0);
  EXPECT_EQ(Key(), "##per_overlap");
  // The pointer must be the same, not just an equal definition: a failed load must neither replace
  // nor free the one in use.
  EXPECT_EQ(DIAGPER_Current(), current);
  EXPECT_EQ(DIAGPER_Current()->fields.size(), 2u);
}

}  // namespace
