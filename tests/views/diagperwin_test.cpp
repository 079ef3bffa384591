// The diagnostic register window: what it draws from the box's buses (names,
// values in the group's byte order, bit-field choices, hidden and
// write-only registers, tree headers), the default description file, and a
// tree opened by its title.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/filearg.h"
#include "core/host/file.h"
#include "emu/emubus.h"
#include "emu/emuvalue.h"
#include "tests/views/views_fixture.h"
#include "views/diagper.h"
#include "window/win.h"

namespace {

// The F buses answer byte offset + 0x10 at every address; writes are kept.
std::vector<std::string> g_writes;
int ReadF(std::uint32_t offset, int, std::uint8_t* buffer, std::uint32_t length, int) {
  for (std::uint32_t i = 0; i < length; ++i) buffer[i] = static_cast<std::uint8_t>(offset + i + 0x10);
  return 1;
}
int WriteF(std::uint32_t offset, int kind, const std::uint8_t* buffer, std::uint32_t length, int) {
  g_writes.push_back(std::to_string(kind) + ":" + std::to_string(offset) + "=" + std::to_string(length ? buffer[0] : 0));
  return 0;
}

class DiagPerWindowTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    g_writes.clear();
    EMU_BusAccess().readF = &ReadF;
    EMU_BusAccess().writeF = &WriteF;
  }
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = tempDir_ + "/" + name;
    WriteFile(path, text);
    return path;
  }
  static std::vector<std::string> Rows(WindowRecord& w, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(BodyLine(w, i));
    return out;
  }
};

TEST_F(DiagPerWindowTest, TheWindowShowsTheRegistersAsTheBusesAnswer) {
  const std::string path = File("box.per",
                                "GROUP.BYTE FD:0x20--0x23 \"Control\"\n"
                                "LINE 0x1 \"CTRL\"\n"
                                "BIT 4--7 \"MODE\" \"a,b,c\"\n"
                                "BIT 0--3 \"LOW\" \"x,y\"\n"
                                "HIDE 0x2 \"KEY\"\n"
                                "ENDIAN.BE\n"
                                "GROUP.WORD FR:0x0--0x3\n"
                                "LINE.WORD 0x0 \"BE\"\n"
                                "WGROUP.BYTE FD:0x40--0x40\n"
                                "LINE 0x0 \"CMD\"\n");
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  const std::vector<std::string> rows = Rows(*w, 7);
  // Row 1: the title; row 2: CTRL at 0x21 reads 0x31: MODE 3 has no choice
  // (short hex), LOW 1 is "y".
  EXPECT_EQ(rows[1].substr(0, 7), "Control");
  EXPECT_EQ(rows[2].substr(0, 10), "CTRL  31  ");
  EXPECT_NE(rows[2].find("MODE 3"), std::string::npos) << rows[2];
  EXPECT_NE(rows[2].find("LOW y"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3].substr(0, 8), "KEY   XX");
  // Big-endian word: the byte at 0 first (0x10 0x11).
  EXPECT_EQ(rows[4].substr(0, 10), "BE    1011");
  // The write-only group reads nothing and shows zeros.
  EXPECT_EQ(rows[5].substr(0, 8), "CMD   00");
}

TEST_F(DiagPerWindowTest, AnOutIsWrittenBeforeItsGroupIsRead) {
  const std::string path = File("out.per", "GROUP FD:0x0--0x3\nOUT FD:0x80 0x5A\nLINE 0 \"A\"\n");
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  DrawAll();
  ASSERT_FALSE(g_writes.empty());
  EXPECT_EQ(g_writes.front(), "0:128=90");
}

TEST_F(DiagPerWindowTest, ClosedTreesShowOnlyTheirHeaderUntilTheirTitleIsNamed) {
  const std::string text = "TREE \"Alpha block\"\nGROUP FD:0--1\nLINE 0 \"A\"\nTREE.END\n"
                           "TREE \"Beta block\"\nGROUP FD:0--1\nLINE 1 \"B\"\nTREE.END\n";
  const std::string path = File("trees.per", text);
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  DrawAll();
  std::vector<std::string> rows = Rows(*Top(), 4);
  EXPECT_EQ(rows[1], "[+] Alpha block");
  EXPECT_EQ(rows[3], "[+] Beta block");
  // A part of the title, in any case, opens that tree; the window scrolls
  // to its header.
  ASSERT_TRUE(Run("BUSPER " + path + " \"BETA\"")) << Key();
  DrawAll();
  rows = Rows(*Top(), 2);
  EXPECT_EQ(rows[0], "[-] Beta block");
  EXPECT_EQ(rows[1].substr(0, 10), "  B     11");  // indented inside the tree
}

// Points at a cell of the window's content and sends the window an event.
int Click(WindowRecord& w, int column, int line, int code) {
  WIN_Pointer().contentColumn = column;
  WIN_Pointer().contentLine = line;
  return w.elementCommand(w, code);
}
constexpr int kPress = 2;
constexpr int kDouble = 4;

TEST_F(DiagPerWindowTest, ADoubleClickChangesABitFieldByReadModifyWrite) {
  // CTRL at FD:0x21 reads 0x31: MODE (bits 4-7) is 3, counting up gives 4.
  const std::string path = File("edit.per",
                                "GROUP.BYTE FD:0x20--0x23\nLINE 0x1 \"CTRL\"\nBIT 4--7 \"MODE\" \"a,b,c\"\n"
                                "RGROUP.BYTE FD:0x30--0x33\nLINE 0x1 \"STAT\"\nBIT 4--7 \"MODE\" \"a,b,c\"\n");
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  WindowRecord* w = Top();
  DrawAll();
  const std::string row = BodyLine(*w, 0);
  const int mode = static_cast<int>(row.find("MODE")) + 6;
  ASSERT_GT(mode, 6) << row;
  EXPECT_EQ(Click(*w, mode, 0, kDouble), 1) << Key();
  ASSERT_EQ(g_writes.size(), 1u) << Key();
  EXPECT_EQ(g_writes[0], "0:33=" + std::to_string(0x41));
  // In the read-only group nothing is written.
  g_writes.clear();
  Click(*w, mode, 1, kDouble);
  EXPECT_TRUE(g_writes.empty());
  // A double click on a value puts its BUSSET on the command line; in the
  // read-only group it does nothing.
  Click(*w, 7, 1, kDouble);
  EXPECT_EQ(CBF_TypedText(), "");
  Click(*w, 7, 0, kDouble);
  EXPECT_EQ(CBF_TypedText(), "BUSSET FD:00000021 ");
  EXPECT_TRUE(g_writes.empty());
}

TEST_F(DiagPerWindowTest, TheContextMenuOfABitFieldOffersItsChoices) {
  // STAT at FD:0x31 reads 0x41: bits 4-7 hold 4.
  const std::string path = File("menu.per",
                                "GROUP.BYTE FD:0x30--0x33\nLINE 0x1 \"STAT\"\nBIT 4--7 \"MODE\" \"a,b&c,,[x],e\"\n"
                                "RGROUP.BYTE FD:0x30--0x33\nLINE 0x1 \"RO\"\nBIT 4--7 \"MODE\" \"a,b\"\n");
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  WindowRecord* w = Top();
  DrawAll();
  const int mode = static_cast<int>(BodyLine(*w, 0).find("MODE")) + 6;
  Click(*w, mode, 0, 1);
  const CommandEntry* menu = w->localTables[0];
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> labels;
  for (const CommandEntry* r = menu; r->flags; ++r) labels.push_back(r->label);
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "b&&c", "[[x]", "e"}));  // the blank choice is left out
  EXPECT_TRUE(menu[3].flags & kPopupChecked);  // "e" is 4, the value read
  EXPECT_FALSE(menu[0].flags & kPopupChecked);
  // Choosing "b&c" (1) writes 0x41 & ~0xF0 | 0x10.
  ASSERT_EQ(menu[1].handler(menu[1].value), 1);
  ASSERT_EQ(g_writes.size(), 1u);
  EXPECT_EQ(g_writes[0], "0:49=" + std::to_string(0x11));
  // In a read-only group every entry is locked.
  Click(*w, mode, 1, 1);
  ASSERT_NE(w->localTables[0], nullptr);
  for (const CommandEntry* r = w->localTables[0]; r->flags; ++r) EXPECT_TRUE(r->flags & kPopupDisabled);
}

TEST_F(DiagPerWindowTest, AClickOnATreeHeaderOpensAndClosesIt) {
  const std::string path =
      File("click.per", "TREE \"Alpha\"\nGROUP FD:0--1\nLINE 0 \"A\"\nTREE.END\nGROUP FD:0--1\nLINE 1 \"B\"\n");
  ASSERT_TRUE(Run("BUSPER " + path)) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "[+] Alpha");
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 8), "B     11");
  Click(*w, 1, 1, kPress);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "[-] Alpha");
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 10), "  A     10");
  EXPECT_EQ(w->contentHeight, 4);  // the later rows moved down by one
  Click(*w, 1, 1, kPress);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 8), "B     11");
  EXPECT_EQ(w->contentHeight, 3);
  // Its context menu: "Show all" opens every tree.
  Click(*w, 1, 1, 1);
  ASSERT_NE(w->localTables[0], nullptr);
  EXPECT_STREQ(w->localTables[0][1].label, "Show all");
  WIN_SetLastEventWindow(w);
  w->localTables[0][1].handler(w->localTables[0][1].value);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "[-] Alpha");
}

TEST_F(DiagPerWindowTest, WithoutAFileTheDefaultDescriptionBecomesCurrent) {
  std::ifstream in(std::string(KVN_SOURCE_DIR) + "/sys/diag.per");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  WriteFile(systemDir_ + "/diag.per", text.str());
  FILE_Init();  // the system directory of the fixture
  ASSERT_EQ(DIAGPER_Current(), nullptr);
  ASSERT_TRUE(Run("BUSPER")) << Key();
  ASSERT_NE(DIAGPER_Current(), nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*Top(), 1), "[-] Debug module");
  EXPECT_EQ(BodyLine(*Top(), 3), "  Identification");
  // The identification word at FD:0 reads 13 12 11 10 (little-endian).
  EXPECT_EQ(BodyLine(*Top(), 4).substr(0, 18), "  ID      13121110");
}

}  // namespace

namespace {

TEST_F(DiagPerWindowTest, BusperpOpensTheDescriptionInTheEditor) {
  const std::string path = File("edited.per", "GROUP FD:0--3\nLINE 0 \"A\"\n");
  ASSERT_TRUE(Run("BUSPERP " + path)) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  bool shown = false;
  for (int line = 0; line < 4 && !shown; ++line) shown = BodyLine(*w, line).find("GROUP FD:0--3") != std::string::npos;
  EXPECT_TRUE(shown);
  // The editor checks its lines with the statement table of the language.
  EXPECT_EQ(DIAGPER_FileKind().checkLine("LINE 0 \"A\""), 1);
  EXPECT_EQ(DIAGPER_FileKind().checkLine("LINE"), 0);
  // Its compilation becomes the current definition; one with an error
  // keeps the definition before it.
  ASSERT_EQ(DIAGPER_Current(), nullptr);
  EXPECT_EQ(DIAGPER_FileKind().compile(path.c_str()), 1);
  const DiagPerDefinition* current = DIAGPER_Current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->groups.size(), 1u);
  const std::string bad = File("bad.per", "GROUP 0--3\n");
  ASSERT_TRUE(Run("BUSPERP " + bad)) << Key();
  EXPECT_EQ(DIAGPER_FileKind().compile(bad.c_str()), 0);
  EXPECT_EQ(Key(), "##per_nobase");
  EXPECT_EQ(DIAGPER_Current(), current);
}

}  // namespace
