// The peripheral description language and its compiler: each statement's
// checks and keys, the layout of rows and columns, and the definition block.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "tests/views/views_fixture.h"
#include "views/per.h"

namespace {

// Compiles short peripheral descriptions from memory and inspects the block the compiler builds.
// Compile swaps the text into the command parser, runs PER_Compile under CBF_TryCall and turns a
// failure into its key and line. A successful compile leaves its definition in PER_LastCompiled,
// where H, FieldsOf and GroupElement read it, so a test must assert success before using them:
// after a failure there is no definition to dereference. Group and field arrays both end at an
// element whose kind is 0.
class PerTest : public ViewsTest {
 protected:
  // Compiles a text: "" when it compiled, else the key and "@" the line.
  static std::string Compile(const std::string& text) {
    // The callback takes a plain void pointer, so its lambda can capture nothing; the text and the
    // result travel in this struct. The text must stay alive until the old parse text is back.
    struct Job {
      std::string text;
      int ok = 0;
    } job{text, 0};
    // A copy of the old text is kept and put back on success and failure alike, so that a failed
    // compile does not leave the parser pointing into the local job.
    const std::string saved = CBF_ParseText();
    CBF_SetParseText(job.text.c_str());
    const int ok = CBF_TryCall([](void* p) { static_cast<Job*>(p)->ok = PER_Compile(); }, &job);
    CBF_SetParseText(saved.c_str());
    // Both flags are needed: ok tells whether the call ran through, and job.ok keeps its 0 if
    // PER_Compile was left early or returned 0 itself.
    if (ok && job.ok) return "";
    return std::string(WIN_MessageHelpKey()) + "@" + std::to_string(PER_LastLine());
  }
  // The reference belongs to the latest compile; fetch it again after each Compile instead of
  // keeping it.
  static PerDefinitionHeader& H() { return PER_LastCompiled()->Header(); }
  // The field elements of the n-th group element (from 0).
  static std::vector<PerElement> FieldsOf(int n) {
    // The elements are copied out, and n counts groups only, so headlines and tree nodes do not
    // shift the index. A group without fields and an n past the last group both give an empty
    // vector, which is why tests check the size before indexing.
    std::vector<PerElement> out;
    int k = 0;
    for (PerElement* e = H().groups; e->kind; ++e) {
      if (e->role != PerRole::Group) continue;
      if (k++ != n) continue;
      for (const PerElement* f = e->fields; f && f->kind; ++f) out.push_back(*f);
    }
    return out;
  }
  static const PerElement* GroupElement(int n) {
    int k = 0;
    for (PerElement* e = H().groups; e->kind; ++e)
      if (e->role == PerRole::Group && k++ == n) return e;
    // Callers dereference the result at once, so n must be below the number of groups in the
    // compiled text.
    return nullptr;
  }
};

constexpr const char* kG = "BASE D:0x1000\nGROUP.BYTE 0x0--0xF\n";

struct KeyCase {
  const char* name;
  std::string text;
  const char* expected;  // "" compiles, else key@line
};

// Many cases come in pairs on both sides of a limit. Ranges include their end: 0x1000--0x1FFF is
// 4096 bytes and passes, 0x1000--0x2000 is 4097 and does not. In the 16-byte group a LONG at 0xC
// ends at 0xF and fits, while one at 0xD would reach 0x10. A single bit has two values, so a third
// text is one too many, and bits of a line must be given from high to low. Errors of nesting that
// show only at the end of the text are reported at its last line.
TEST_F(PerTest, EachStatementRaisesItsKeyAtItsLine) {
  // A std::string, because the cases join it to literals with +, which two character pointers do
  // not allow.
  const std::string g = kG;
  const std::vector<KeyCase> cases = {
      {"only comments", "; a comment\n// another\n", ""},
      {"offset without base", "GROUP 0x0--0xF\n", "##per_nobase@1"},
      {"absolute group", "GROUP D:0x1000--0x100F \"UART\"\n", ""},
      {"group of 4096 bytes", "GROUP D:0x1000--0x1FFF\n", ""},
      {"group of 4097 bytes", "GROUP D:0x1000--0x2000\n", "##cbf_valtoolarge@1"},
      {"port count 0", "GROUP.LONG D:0x1000 0.\n", "##cbf_valtoosmall@1"},
      {"port count 4097", "GROUP.BYTE D:0x1000 4097.\n", "##cbf_valtoolarge@1"},
      {"port count 4096", "GROUP.BYTE D:0x1000 4096.\n", ""},
      {"line before group", "LINE.BYTE 0 \"A\"\n", "##per_nogroup@1"},
      {"bit before line", g + "BIT 0 \"B\" \"off,on\"\n", "##per_noline@3"},
      {"bit after textline", g + "TEXTLINE \"t\"\nBIT 0 \"B\" \"off,on\"\n", "##per_noline@4"},
      {"ascii without line", g + "ASCII\n", "##per_noline@3"},
      {"in without line", g + "IN\n", "##per_noline@3"},
      {"bitfld without group", "BITFLD.BYTE 0 0 \"A\" \"x\"\n", "##per_noline@1"},
      {"line outside group", g + "LINE.LONG 0xC \"A\"\nLINE.LONG 0xD \"B\"\n", "##per_overflow@4"},
      {"negative line offset", g + "LINE.BYTE -1 \"A\"\n", "##cbf_valtoosmall@3"},
      {"hide may be negative", g + "HIDE.BYTE -1 \"A\"\n", ""},
      {"register name too long", g + "LINE.BYTE 0 \"ABCDEFG\"\n", "##cbf_valtoolarge@3"},
      {"register name fits", g + "LINE.BYTE 0 \"ABCDEF,help text\"\n", ""},
      {"bits low to high", g + "LINE.BYTE 0 \"A\"\nBIT 0 \"B\" \"x,y\"\nBIT 1 \"C\" \"x,y\"\n", "##per_overlap@5"},
      {"bits high to low", g + "LINE.BYTE 0 \"A\"\nBIT 1 \"C\" \"x,y\"\nBIT 0 \"B\" \"x,y\"\n", ""},
      {"bit above line", g + "LINE.BYTE 0 \"A\"\nBIT 8 \"B\" \"x,y\"\n", "##cbf_valtoolarge@4"},
      {"too many texts", g + "LINE.BYTE 0 \"A\"\nBIT 0 \"B\" \"a,b,c\"\n", "##per_toomany@4"},
      {"bit after long line", g + "LINE.LONG 0 \"A\"\nBIT 0 \"B\" \"x\"\n", "##per_notbyte@4"},
      {"bit after long line, config 32", "CONFIG 32.\n" + g + "LINE.LONG 0 \"A\"\nBIT 0 \"B\" \"x\"\n", ""},
      {"bit after word line", g + "LINE.WORD 0 \"A\"\nBIT 15. \"B\" \"x\"\n", ""},
      {"text too long", g + "LINE.BYTE 0 \"A\"\nBIT 0 \"B\" \"verylong\"\n", "##per_toolong@4"},
      {"bit name of width minus 2", g + "LINE.WORD 0 \"A\"\nBIT 8.--15. \"ABCDEFG\" \"x\"\n", ""},
      {"bit name one longer", g + "LINE.WORD 0 \"A\"\nBIT 8.--15. \"ABCDEFGH\" \"x\"\n", "##cbf_valtoolarge@4"},
      {"line in hidden group", "BASE D:0\nHGROUP 0--3\nLINE.BYTE 0 \"A\"\n", "##per_inhidegroup@3"},
      {"hide in hidden group", "BASE D:0\nHGROUP 0--3\nHIDE.BYTE 0 \"A\"\n", ""},
      {"textline in hidden group", "BASE D:0\nHGROUP 0--3\nTEXTLINE \"x\"\n", "##per_inhidegroup@3"},
      {"second out", g + "OUT 0x20 0x1\nOUT 0x20 0x2\n", "##per_alrused@4"},
      {"out list of 24 bytes", g + "OUT 0x20 %Quad 1 2 3\n", "##cbf_valtoolarge@3"},
      {"out of two values", g + "OUT 0x20 %Long 1 2\n", ""},
      {"set outside sequence group", g + "SET 0x20 0x1\n", "##per_notinseq@3"},
      {"writeback outside sequence group", g + "WRITEBACK\n", "##per_notinseq@3"},
      {"sequence group", "BASE D:0\nSGROUP \"S\"\nSET 0x20 0x1\nGETX 0x24 %Long 0x10\nWRITEBACK\nSETX 0x24 %Long 0x10\n"
                         "CONSTX 0x8 0x11 0x22\nLINE.LONG 0x10 \"V\"\n", ""},
      {"set after out", "BASE D:0\nSGROUP\nOUT 0x20 1\nSET 0x20 0x1\n", "##per_alrused@4"},
      {"copy into used group", g + "LINE.BYTE 0 \"A\"\nGROUP 0--3\nLINE.BYTE 0 \"A\"\nCOPY\n", "##per_notempty@6"},
      {"copy count above 100", g + "LINE.BYTE 0 \"A\"\nGROUP 0--3\nCOPY 101.\n", "##cbf_valtoolarge@5"},
      {"tree end without node", "TREE.END\n", "#per_treenest@1"},
      {"file ends in tree", "TREE.OPEN \"t\"\n" + g, "#per_treenest@3"},
      {"file ends in if", "IF 1==1\n" + g, "#per_treenest@3"},
      {"endif without if", "ENDIF\n", "#per_treenest@1"},
      {"else without if", "ELSE\n", "#per_treenest@1"},
      {"tree in dynamic if", "IF 1==1\nTREE \"t\"\nTREE.END\nENDIF\n", "#per_treenest@2"},
      {"eleven trees", std::string(11 * 0 + 0, ' ') + [] {
         std::string s;
         for (int i = 0; i < 11; ++i) s += "TREE \"t\"\n";
         return s;
       }(), "#per_treenest@11"},
      {"skipped branch with text after endif", "SIF 1==0\nLINE.BYTE 0 \"A\"\nENDIF x\n", "#per_nesterr@3"},
      {"button without block", g + "BUTTON \"Go\"\nLINE.BYTE 0 \"A\"\n", "#openmissing@3"},
      {"button at the end", g + "BUTTON \"Go\"\n", "#openmissing@3"},
      {"button block not closed", g + "BUTTON \"Go\"\n(\nPRINT \"x\"\n", "#closemissing@5"},
      {"button block", g + "BUTTON \"Go\"\n(\n(\n)\nPRINT \"x\"\n)\nLINE.BYTE 0 \"A\"\n", ""},
      {"text after the statement", g + "LINE.BYTE 0 \"A\"\nASCII x\n", "##cbf_nomorearg@4"},
      {"config below 8", "CONFIG 7\n", "##cbf_valtoosmall@1"},
      {"config above 32", "CONFIG 33.\n", "##cbf_valtoolarge@1"},
      {"bits per row below 4", "CONFIG 16. 3\n", "##cbf_valtoosmall@1"},
      {"bits per row above width", "CONFIG 16. 17.\n", "##cbf_valtoolarge@1"},
      {"width below 3", "WIDTH 2\n", "##cbf_valtoosmall@1"},
      {"bit width above 50", "WIDTH 6 51.\n", "##cbf_valtoolarge@1"},
      {"setclr ranges differ", g + "SETCLRFLD.BYTE 0 0--1 4 0 8 0--1 \"A\" \"x\"\n", "##cbf_serror@3"},
      {"setclr", g + "SETCLRFLD.BYTE 0 0--1 4 2--3 8 4--5 \"A\" \"a,b,c,d\"\n", ""},
      {"hexmask outside group", g + "HEXMASK.LONG 0xE 0--3 1 \"A\"\n", "##per_overflow@3"},
      {"bitfld above width", g + "BITFLD.BYTE 0 8 \"A\" \"x\"\n", "##cbf_valtoolarge@3"},
      {"bitfld of four ranges", g + "BITFLD.WORD 0 0 2--3 5 8--9 \"A\" \"x\"\n", ""},
      {"unknown statement", "FOO 1\n", "##cbf_invcomm@1"},
  };
  for (const KeyCase& c : cases) {
    // The expectations do not stop the loop, so one run shows the outcome of the whole table, each
    // failure with its case name.
    EXPECT_EQ(Compile(c.text), c.expected) << c.name;
    // A failed compile must also drop the definition of the case before it; otherwise a test could
    // read a stale block without noticing.
    if (std::string(c.expected).empty()) EXPECT_NE(PER_LastCompiled(), nullptr) << c.name;
    else EXPECT_EQ(PER_LastCompiled(), nullptr) << c.name;
  }
}

// Both comment signs may carry the version mark, and the later Release 4 does not replace the
// first. The one group element counted is the terminator, which takes no row.
TEST_F(PerTest, AFileOfCommentsHasOnlyTheTerminatorAndTheFirstVersionComment) {
  ASSERT_EQ(Compile("; nothing\n// @(#) Release 3\n; @(#) Release 4\n"), "");
  EXPECT_EQ(H().groupCount, 1u);
  EXPECT_EQ(H().visibleRows, 0);
  EXPECT_EQ(H().allRows, 0);
  ASSERT_NE(H().version, nullptr);
  EXPECT_STREQ(H().version, "Release 3");
}

struct WidthCase {
  const char* text;
  std::uint32_t width;
};

// The width chosen for a range is the widest of 1, 2 and 4 that divides both its start and its
// size. 0x1000--0x1005 has 6 bytes, which 4 does not divide, hence 2; 0x1002--0x1005 has 4 bytes,
// but its start is a multiple of 2 only, hence 2 again.
TEST_F(PerTest, AutoWidthFollowsSizeAndAlignment) {
  const std::vector<WidthCase> cases = {
      {"GROUP D:0x1000--0x1005\n", 2},  // 6 bytes at a multiple of 4
      {"GROUP D:0x1000--0x1004\n", 1},  // 5 bytes
      {"GROUP D:0x1000--0x1007\n", 4},
      {"GROUP D:0x1002--0x1005\n", 2},  // aligned to 2 only
      {"GROUP.LONG D:0x1001--0x1004\n", 4},  // a given width stays
      {"CONFIG 16.\nGROUP D:0x1000 3\n", 2},  // the count form keeps the configured width
  };
  for (const WidthCase& c : cases) {
    ASSERT_EQ(Compile(c.text), "") << c.text;
    EXPECT_EQ(GroupElement(0)->Group()->width, c.width) << c.text;
  }
}

TEST_F(PerTest, RowsAndColumnsOfLinesBitsAndFields) {
  ASSERT_EQ(Compile("BASE D:0x1000\n"
                    "GROUP.BYTE 0x0--0x3 \"UART,the serial port\"\n"
                    "LINE.WORD 0x0 \"CTRL,control\"\n"
                    "BIT 15. \"EN\" \"off,on\"\n"
                    "BIT 2.--3. \"MODE\" \"a,b,c\"\n"
                    "LINE.BYTE 0x2 \"STAT\"\n"
                    "HEXFLD.BYTE 0x3 \" H:\"\n"),
            "");
  // A named group puts a headline element before its own, so element 0 is the headline and
  // GroupElement(0) is element 1.
  const PerElement* headline = &H().groups[0];
  EXPECT_EQ(headline->role, PerRole::Headline);
  EXPECT_EQ(headline->top, 1);  // an empty row, then the headline
  EXPECT_STREQ(headline->Text(), "UART");
  ASSERT_NE(headline->help, nullptr);
  EXPECT_STREQ(headline->help, "the serial port");
  const PerElement* group = GroupElement(0);
  EXPECT_EQ(group->top, 2);
  const std::vector<PerElement> f = FieldsOf(0);
  // Each of the five statements after GROUP adds two elements, a name and a value, so statement n
  // starts at index 2n. The rows of fields count from the top of their group.
  ASSERT_EQ(f.size(), 10u);
  // LINE: the name in columns 0-5, four digits from column 6; the bit column is 6 + 5.
  EXPECT_EQ(f[0].top, 0);
  EXPECT_EQ(f[0].left, 0);
  EXPECT_STREQ(f[0].Text(), "CTRL");
  EXPECT_STREQ(f[0].help, "control");
  EXPECT_EQ(f[1].left, 6);
  // Four hex digits from column 6 end at column 9, as right is inclusive.
  EXPECT_EQ(f[1].right, 9);
  // BIT 15: first of the top bit row, name cell max(4, 3) at column 11.
  EXPECT_EQ(f[2].left, 11);
  EXPECT_EQ(f[3].role, PerRole::BitValue);
  EXPECT_EQ(f[3].left, 15);
  EXPECT_EQ(f[3].top, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(f[3].second), "d.w");
  // BIT 2--3 lies below the first row of eight bits: a second row.
  EXPECT_EQ(f[4].top, 1);
  // The row holds bits 7 to 0 from left to right, nine columns each, starting at column 11. The
  // field is placed by its high bit: bit 3 is the fifth cell, so 11 + 9 * 4 = 47.
  EXPECT_EQ(f[4].left, 11 + 9 * (8 - 3 - 1));
  EXPECT_EQ(f[5].Field()->low[0], 2);
  EXPECT_EQ(f[5].Field()->high[0], 3);
  // The packed word is 0x03820000: the low 16 bits are the byte offset, here 0, and the upper two
  // bytes are 0x82 and 0x03.
  EXPECT_EQ(f[5].data, 0u | ((2u | 0x80u) << 16) | (3u << 24));
  // The next LINE takes the next row; HEXFLD follows at the bit column.
  EXPECT_EQ(f[6].top, 2);
  // The 16-bit line took rows 0 and 1, one for each eight bits.
  EXPECT_EQ(f[8].left, 11);
  // The label " H:" is three columns wide, so its digits start at 11 + 3.
  EXPECT_EQ(f[9].left, 14);
  // The group's top row 2 plus its last field row 2 gives 4; with rows counted from 0 that makes
  // five visible rows.
  EXPECT_EQ(group->bottom, 2 + 2);
  EXPECT_EQ(H().visibleRows, 5);
}

TEST_F(PerTest, MungingExchangesByteLanesAndRoundsTheGroup) {
  // Munging LE applies on this little-endian target.
  ASSERT_EQ(Compile("MUNGING.LE\nGROUP.BYTE D:0x1002--0x1005\nLINE.BYTE 0x0 \"A\"\nLINE.WORD 0x2 \"B\"\n"), "");
  const PerGroupData& g = *GroupElement(0)->Group();
  // The range 0x1002--0x1005 is widened to whole lanes of 4 bytes at both ends: it becomes
  // 0x1000--0x1007, and field offsets move up by the 2 bytes added in front.
  EXPECT_EQ(g.offset, 0x1000u);
  EXPECT_EQ(g.size, 8u);
  EXPECT_EQ(g.laneSize, 4u);
  const std::vector<PerElement> f = FieldsOf(0);
  // Offsets sit in the low 16 bits. A byte is exchanged with XOR 3: 0 + 2 = 2 becomes 1.
  EXPECT_EQ(f[1].data & 0xFFFF, (0u + 2u) ^ 3u);
  // A 16-bit value is exchanged with XOR 2, so its own two bytes stay together: 2 + 2 = 4 becomes
  // 6.
  EXPECT_EQ(f[3].data & 0xFFFF, (2u + 2u) ^ 2u);
}

TEST_F(PerTest, CopyTakesTheFieldsOfAnEarlierGroup) {
  // The two source groups use different names, so the copied text tells which one was taken.
  const std::string first = "BASE D:0x1000\nGROUP 0x0--0x3\nLINE.BYTE 0x1 \"A\"\nGROUP 0x10--0x13\nLINE.WORD 0x2 \"B\"\n";
  // No argument, 0 and 1 all mean the group just before; 2, tested below, goes one further back.
  // The copying group is the third, index 2.
  for (const char* copy : {"COPY\n", "COPY 0\n", "COPY 1\n"}) {
    ASSERT_EQ(Compile(first + "GROUP 0x20--0x23\n" + copy), "") << copy;
    const std::vector<PerElement> f = FieldsOf(2);
    ASSERT_EQ(f.size(), 2u) << copy;
    EXPECT_STREQ(f[0].Text(), "B") << copy;
  }
  ASSERT_EQ(Compile(first + "GROUP 0x20--0x23\nCOPY 2\n"), "");
  const std::vector<PerElement> f = FieldsOf(2);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_STREQ(f[0].Text(), "A");
}

TEST_F(PerTest, TreesAndConditions) {
  // An empty node leaves no row; a closed node hides its rows.
  ASSERT_EQ(Compile("TREE.OPEN \"empty\"\nTREE.END\n"), "");
  EXPECT_EQ(H().groupCount, 1u);
  EXPECT_EQ(H().visibleRows, 0);
  ASSERT_EQ(Compile("BASE D:0\nTREE \"closed\"\nGROUP 0--3\nLINE.BYTE 0 \"A\"\nLINE.BYTE 1 \"B\"\nTREE.END\n"
                    "GROUP 4--7\nLINE.BYTE 0 \"C\"\n"),
            "");
  EXPECT_EQ(H().groups[0].role, PerRole::TreeNode);
  EXPECT_EQ(H().groups[0].second, 1u);
  EXPECT_EQ(H().groups[0].data, 1u);
  // Masking with both flags and comparing with one demands that the hidden flag is set and the
  // visible flag is clear.
  EXPECT_EQ(H().groups[1].kind & (kPerVisible | kPerHiddenInTree), kPerHiddenInTree);
  EXPECT_EQ(H().groups[2].top, 2);  // right below the node's row
  EXPECT_EQ(H().visibleRows, 3);
  // The two rows of the closed group count here but not in visibleRows: 3 + 2 = 5.
  EXPECT_EQ(H().allRows, 5);
  // Two branches of a dynamic IF share their rows.
  ASSERT_EQ(Compile("BASE D:0\nIF 1==1\nGROUP 0--3\nLINE.BYTE 0 \"A\"\nELSE\nGROUP 4--7\nLINE.BYTE 0 \"B\"\n"
                    "LINE.BYTE 1 \"C\"\nENDIF\nGROUP 8--9\nLINE.BYTE 0 \"D\"\n"),
            "");
  EXPECT_EQ(H().expressionCount, 3u);
  // Branches that exclude each other start at the same row and belong to one chain; only their
  // conditions tell them apart.
  EXPECT_EQ(GroupElement(0)->top, GroupElement(1)->top);
  EXPECT_EQ(GroupElement(0)->Group()->chain, GroupElement(1)->Group()->chain);
  EXPECT_NE(GroupElement(0)->Group()->condition, GroupElement(1)->Group()->condition);
  // The longer branch sets the height: B and C take rows 0 and 1, so D comes at row 2 whichever
  // branch is shown.
  EXPECT_EQ(GroupElement(2)->top, 2);
  // A static branch that is false is skipped, including its bad statements.
  ASSERT_EQ(Compile("BASE D:0\nSIF 1==0\nGROUP 0--3\nLINE.LONG 7 \"A\"\nELSE\nGROUP 4--7\nLINE.BYTE 0 \"B\"\nENDIF\n"),
            "");
  // The skipped branch leaves no group behind, so index 0 is already the group of the ELSE branch.
  EXPECT_STREQ(FieldsOf(0)[0].Text(), "B");
  // ... and checked in test mode.
  PER_SetCompileTest(true);
  // The same LINE.LONG at offset 7 of a 4-byte group now raises its key. This is an EXPECT, so the
  // reset below runs even when the comparison fails.
  EXPECT_EQ(Compile("BASE D:0\nSIF 1==0\nGROUP 0--3\nLINE.LONG 7 \"A\"\nENDIF\n"), "##per_overflow@4");
  PER_SetCompileTest(false);
}

}  // namespace

namespace {

// Returns an empty string when the file cannot be opened. Callers must assert that it is not
// empty, because an empty text could compile without an error and hide a wrong path.
std::string Fixture(const char* name) {
  std::string text;
  if (FILE* f = std::fopen((std::string(KVN_SOURCE_DIR) + "/tests/views/per/" + name).c_str(), "rb")) {
    char buffer[4096];
    // Appends exactly the n bytes read, as the buffer has no terminating zero.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

TEST_F(PerTest, FilesOfEveryStatementCompileIntoOneBlock) {
  for (const char* name : {"statements.per", "trees.per"}) {
    const std::string text = Fixture(name);
    ASSERT_FALSE(text.empty()) << name;
    ASSERT_EQ(Compile(text), "") << name;
    // The writing pass used no more pool than the counting pass sized.
    PerDefinition* d = PER_LastCompiled();
    // The end of the field array must lie within the block's own size, counted in bytes from the
    // header.
    EXPECT_LE(reinterpret_cast<const std::byte*>(d->Fields() + d->FieldCount()), reinterpret_cast<const std::byte*>(&d->Header()) + d->Size());
  }
  // The loop ended with trees.per, so statements.per is compiled again before its block is
  // examined.
  ASSERT_EQ(Compile(Fixture("statements.per")), "");
  EXPECT_STREQ(H().version, "seed 1");
  // Named groups: headline and group; unnamed: the group alone.
  int groups = 0, headlines = 0;
  for (PerElement* e = H().groups; e->kind; ++e) {
    // The comparison adds 1 or 0. Eight groups against three headlines means that five groups have
    // no name.
    groups += e->role == PerRole::Group;
    headlines += e->role == PerRole::Headline;
  }
  EXPECT_EQ(groups, 8);
  EXPECT_EQ(headlines, 3);
  EXPECT_EQ(H().expressionCount, 1u);
  // The help reference of the headline: ONLINE, then the topic.
  ASSERT_NE(H().groups[0].helpRef, nullptr);
  // The reference starts with a code byte that is 0 here, so it reads as an empty string unless
  // the topic is taken from the second byte.
  EXPECT_EQ(H().groups[0].helpRef[0], 0);
  EXPECT_STREQ(H().groups[0].helpRef + 1, "uart");
  // The OUT of the byte group with its masked bits.
  const PerGroupData* out = nullptr;
  for (PerElement* e = H().groups; e->kind; ++e)
    if (e->role == PerRole::Group && e->Group()->out.used) out = e->Group();
  // The search has no break: with several groups using OUT, the last would be checked. The
  // sequence search below works the same way.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->out.flags, 3u);  // SAVEOUT with two values
  EXPECT_EQ(out->out.mask[0], 0xFA);
  // The sequence group reads before and writes after WRITEBACK.
  const PerGroupData* seq = nullptr;
  for (PerElement* e = H().groups; e->kind; ++e)
    if (e->role == PerRole::Group && e->Group()->sequence) seq = e->Group();
  ASSERT_NE(seq, nullptr);
  ASSERT_NE(seq->readSequence, nullptr);
  EXPECT_EQ(seq->readSequence->kind, 1u);
  ASSERT_NE(seq->readSequence->next, nullptr);
  EXPECT_EQ(seq->readSequence->next->kind, 2u);
  ASSERT_NE(seq->writeSequence, nullptr);
  EXPECT_EQ(seq->writeSequence->kind, 3u);
  EXPECT_EQ(seq->readOnly, 0u);
}

}  // namespace
