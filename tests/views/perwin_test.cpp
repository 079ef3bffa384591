// The peripheral window on the memory image: groups read and drawn, fields
// changed through the PER.Set commands, trees, the PER commands and the
// script functions.
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/zev.h"
#include "tests/views/views_fixture.h"
#include "tools/edit.h"
#include "tools/verlist.h"
#include "views/per.h"
#include "window/win.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PerWindowTest : public ViewsTest {
 protected:
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = tempDir_ + "/" + name;
    WriteFile(path, text);
    return path;
  }
  // The field element of the window whose label (the element before it) is name.
  static const PerElement* Field(WindowRecord& w, const char* name) {
    for (PerElement* e = PER_WindowElements(w); e && e->kind; ++e) {
      if (e->role != PerRole::Group || !e->fields) continue;
      for (const PerElement* f = e->fields; f->kind; ++f)
        if ((f->role == PerRole::Label) && std::strcmp(f->Text(), name) == 0 && f[1].kind) return f + 1;
    }
    return nullptr;
  }
  static std::uint32_t Long(std::uint32_t at) {
    const Bytes b = Peek(AddressValue{at, kData}, 4);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  static std::string Eval(const std::string& expression) {
    if (!Run("PRINT " + expression)) return "error " + Key();
    return MessageText();
  }
};

constexpr const char* kDevice =
    "; @(#) dev 1.0\n"
    "BASE D:0x9000\n"
    "GROUP.LONG 0x0--0xB \"CTRL,control block\"\n"
    "LINE.LONG 0x0 \"CR\"\n"
    "BITFLD.LONG 0x0 4--5 \" MODE \" \"a,b,c,d\"\n"
    "EVENTFLD.LONG 0x0 8. \" EV \" \"no,yes\"\n"
    "LINE.LONG 0x4 \"SR\"\n"
    "SETCLRFLD.LONG 0x4 0--1 0x8 0--1 0x8 8.--9. \" SC \" \"0,1,2,3\"\n"
    "GROUP.LONG 0x20 4\n"
    "HEXFLD.LONG 0x0 \"FIFO \"\n"
    "BITFLD.LONG 0x0 0--1 \" F \" \"a,b,c,d\"\n"
    "HGROUP 0x30--0x33\n"
    "HIDE.LONG 0x0 \"HID\"\n";

TEST_F(PerWindowTest, TheWindowShowsRegistersAndFieldValues) {
  Poke(AddressValue{0x9000, kData}, {0x30, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
  ASSERT_TRUE(Run("PER.ReProgram " + File("dev.per", kDevice))) << Key();
  ASSERT_NE(PER_Default(), nullptr);
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "CTRL");
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 14), "CR    00000130");
  EXPECT_NE(BodyLine(*w, 2).find(" MODE d"), std::string::npos) << BodyLine(*w, 2);
  EXPECT_NE(BodyLine(*w, 2).find(" EV yes"), std::string::npos) << BodyLine(*w, 2);
  EXPECT_NE(BodyLine(*w, 3).find(" SC 2"), std::string::npos) << BodyLine(*w, 3);
  EXPECT_NE(BodyLine(*w, 5).find("XXXXXXXX"), std::string::npos) << BodyLine(*w, 5);
  // The values carry the value attribute, the names the label attribute.
  EXPECT_EQ(BodyCells(*w, 2)[6] & 0xFFFFFF00u, 0x2000000u);
  EXPECT_EQ(BodyCells(*w, 2)[0] & 0xFFFFFF00u, 0x7E00u);
  // A change of memory shows at the next redraw.
  Poke(AddressValue{0x9000, kData}, {0x10});
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 14), "CR    00000110");
}

TEST_F(PerWindowTest, ChangedFieldsBecomePerSetCommands) {
  ASSERT_TRUE(Run("PER.ReProgram " + File("dev.per", kDevice))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  // Stepping a two-bit field of value 3 wraps to 0; the event bit is written as 0.
  Poke(AddressValue{0x9000, kData}, {0x30, 0x01, 0x00, 0x00});
  DrawAll();
  const PerElement* mode = Field(*w, " MODE ");
  ASSERT_NE(mode, nullptr);
  const std::string step = PER_ChangeField(*mode, true, 0);
  EXPECT_EQ(step, "PER.S D:0x9000 %L (d.l(D:0x9000)&~0x130)|0x0") << step;
  EXPECT_EQ(Long(0x9000), 0x00u);
  // Setting a value spreads it over the range; the event bit stays 0.
  Poke(AddressValue{0x9000, kData}, {0x00, 0x01, 0x00, 0x00});
  DrawAll();
  PER_ChangeField(*mode, false, 2);
  EXPECT_EQ(Long(0x9000), 0x20u);
  // Changing the event field writes ones to its bit.
  Poke(AddressValue{0x9000, kData}, {0x00, 0x00, 0x00, 0x00});
  const PerElement* ev = Field(*w, " EV ");
  ASSERT_NE(ev, nullptr);
  PER_ChangeField(*ev, false, 1);
  EXPECT_EQ(Long(0x9000), 0x100u);
  // SETCLRFLD from 01 to 10: 01 into the clear register at bit 8, 10 into the set register at bit 0.
  Poke(AddressValue{0x9004, kData}, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  DrawAll();
  const PerElement* sc = Field(*w, " SC ");
  ASSERT_NE(sc, nullptr);
  const std::string texts = PER_ChangeField(*sc, false, 2);
  EXPECT_EQ(texts,
            "PER.S D:0x9008 %L (d.l(D:0x9008)&~0x100)|0x100\n"
            "PER.S D:0x9008 %L (d.l(D:0x9008)&~0x2)|0x2")
      << texts;
  // A port group: PER.S.O and the group's address without the offset.
  const PerElement* fifo = Field(*w, " F ");
  ASSERT_NE(fifo, nullptr);
  EXPECT_EQ(PER_ChangeField(*fifo, false, 1).substr(0, 24), "PER.S.O D:0x9020 %L (d.l");
  // The prepared texts of a register value.
  const PerElement* cr = Field(*w, "CR");
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(PER_PrepareSetText(*cr, false), "PER.S D:0x9000 %LONG ");
}

TEST_F(PerWindowTest, AnIndexRegisterPrecedesTheReadAndTheChange) {
  const std::string text =
      "BASE D:0x9100\n"
      "GROUP.BYTE 0x4--0x4\n"
      "SAVEOUT 0x0 0x02 0x03\n"
      "LINE.BYTE 0x0 \"DATA\"\n"
      "BITFLD.BYTE 0x0 0--3 \" LOW \" \"\"\n";
  Poke(AddressValue{0x9100, kData}, {0x77, 0, 0, 0, 0x5A});
  ASSERT_TRUE(Run("PER.ReProgram " + File("idx.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 8), "DATA  5A");
  // SAVEOUT restored the index register after the read.
  EXPECT_EQ(Peek(AddressValue{0x9100, kData}, 1)[0], 0x77);
  const std::string change = PER_ChangeField(*Field(*w, " LOW "), false, 3);
  EXPECT_EQ(change, "PER.S.SI D:0x9100 0x2 0x3 D:0x9104 (d.b(D:0x9104)&~0x0F)|0x3") << change;
  EXPECT_EQ(Peek(AddressValue{0x9104, kData}, 1)[0], 0x53);
  EXPECT_EQ(Peek(AddressValue{0x9100, kData}, 1)[0], 0x77);
}

TEST_F(PerWindowTest, TreesOpenAndCloseAndMoveTheRowsBelow) {
  const std::string text =
      "BASE D:0x9000\n"
      "TREE.CLOSE \"UART\"\n"
      "TREE.OPEN \"Control\"\n"
      "GROUP.BYTE 0--1\n"
      "LINE.BYTE 0 \"A\"\n"
      "LINE.BYTE 1 \"B\"\n"
      "TREE.END\n"
      "TREE.END\n"
      "GROUP.BYTE 2--2\n"
      "LINE.BYTE 0 \"C\"\n";
  ASSERT_TRUE(Run("PER.ReProgram " + File("tree.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "+ UART");
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 1), "C");
  ASSERT_EQ(PER_FindNode(*w, "UART,Control"), 1);
  EXPECT_EQ(w->geometry.scrollLine, 3);
  w->geometry.scrollLine = 0;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "- UART");
  EXPECT_EQ(BodyLine(*w, 3), "  - Control");
  EXPECT_EQ(BodyLine(*w, 4).substr(0, 5), "    A");
  EXPECT_EQ(BodyLine(*w, 6).substr(0, 1), "C");
  PER_HideAll(*w);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "+ UART");
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 1), "C");
  PER_OpenAll(*w);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 6).substr(0, 1), "C");
}

TEST_F(PerWindowTest, TheBranchOfATrueConditionIsDrawn) {
  const std::string text =
      "BASE D:0x9000\n"
      "IF Data.Byte(D:0x9010)==1\n"
      "GROUP.BYTE 0--0\n"
      "LINE.BYTE 0 \"ONE\"\n"
      "ELSE\n"
      "GROUP.BYTE 1--1\n"
      "LINE.BYTE 0 \"OTHER\"\n"
      "ENDIF\n";
  Poke(AddressValue{0x9010, kData}, {1});
  ASSERT_TRUE(Run("PER.ReProgram " + File("if.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 3), "ONE");
  Poke(AddressValue{0x9010, kData}, {0});
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 5), "OTHER");
}

TEST_F(PerWindowTest, CommandsAndScriptFunctions) {
  // The default file name comes from the processor name.
  const std::string name = Eval("PER.FILENAME()");
  EXPECT_EQ(name.substr(0, 3), "per") << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".per") << name;
  // A file that does not compile leaves its key; the default stays.
  ASSERT_TRUE(Run("PER.ReProgram " + File("dev.per", kDevice))) << Key();
  PerDefinition* before = PER_Default();
  EXPECT_FALSE(Run("PER.TestProgram " + File("broken.per", "BASE D:0\nGROUP 0--3\nLINE.LONG 2 \"A\"\n")) &&
               Key() != "##per_overflow");
  EXPECT_EQ(Key(), "##per_overflow");
  EXPECT_EQ(PER_Default(), before);
  // The number of PER.view is PER.ARG() while the window is drawn: here in a base.
  Poke(AddressValue{0x9050, kData}, {0xAB});
  ASSERT_TRUE(Run("PER.view " + File("arg.per", "BASE D:0x9000+PER.ARG()*0x10\nGROUP.BYTE 0--0\nLINE.BYTE 0 \"V\"\n") +
                  " 5. /SpotLight"))
      << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 8), "V     AB");
  // The version report of a default loaded by the default name.
  COM_ClearListLines();
  PER_ListDefault();
  EXPECT_TRUE(COM_ListLines().empty());
}

TEST_F(PerWindowTest, EncipheredFilesNeedTheirKey) {
  const std::string plain = File("plain.per", kDevice);
  ASSERT_TRUE(Run("ENCRYPTPER \"per-file-key\" " + plain + " " + tempDir_ + "/c.per")) << Key();
  ASSERT_TRUE(Run("PER.ReProgramDECRYPT \"per-file-key\" " + tempDir_ + "/c.per")) << Key();
  ASSERT_NE(PER_Default(), nullptr);
  PerDefinition* good = PER_Default();
  // A wrong key fails like a bad file and keeps the default.
  EXPECT_FALSE(Run("PER.ReProgramDECRYPT \"other\" " + tempDir_ + "/c.per"));
  EXPECT_EQ(PER_Default(), good);
  // The plain file is no enciphered file.
  EXPECT_FALSE(Run("PER.ReProgramDECRYPT \"per-file-key\" " + plain));
  EXPECT_EQ(Key(), "#crypt_invmagic");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, ASequenceGroupReadsAndWritesThroughItsSteps) {
  // An indirect register: the index goes to 0x9200, the data is at 0x9204.
  const std::string text =
      "SGROUP \"SEQ\"\n"
      "SET D:0x9200 %Long 0x5\n"
      "GETX D:0x9204 %Long 0x0\n"
      "WRITEBACK\n"
      "SET D:0x9200 %Long 0x5\n"
      "SETX D:0x9204 %Long 0x0\n"
      "LINE.LONG 0x0 \"IDR\"\n"
      "BITFLD.LONG 0x0 0--3 \" LOW \" \"\"\n";
  Poke(AddressValue{0x9204, kData}, {0x21, 0x43, 0x65, 0x87});
  ASSERT_TRUE(Run("PER.ReProgram " + File("seq.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 14), "IDR   87654321");
  EXPECT_EQ(Long(0x9200), 5u);
  Poke(AddressValue{0x9200, kData}, {0, 0, 0, 0});
  EXPECT_EQ(PER_ChangeField(*Field(*w, " LOW "), false, 0xA), "");
  EXPECT_EQ(Long(0x9204), 0x8765432Au);
  EXPECT_EQ(Long(0x9200), 5u);
}

}  // namespace

namespace {

TEST_F(PerWindowTest, DefaultNamesOfTheProcessorFitTheirBuffer) {
  struct Case {
    std::string cpu;
    std::size_t capacity;
    std::string names;
  };
  const std::vector<Case> cases = {
      {"NIOS2", 256, "perNIOS2.per"},
      {"A\nB", 256, "perA.per\nperB.per"},
      {"A\nB", 14, "perA.per\n"},  // the second name does not fit: left out
      {std::string(300, 'X'), 256, "perxxxxx.per"},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.capacity, '\0');
    std::strcpy(buffer.data(), "perxxxxx.per");
    PER_BuildDefaultNames(c.cpu, buffer.data(), buffer.size());
    std::string got(buffer.data());
    while (!got.empty() && got.back() == '\n') got.pop_back();
    std::string want = c.names;
    while (!want.empty() && want.back() == '\n') want.pop_back();
    EXPECT_EQ(got, want) << c.cpu.substr(0, 10);
  }
}

TEST_F(PerWindowTest, WithoutADefaultPerViewLoadsTheDefaultFileByName) {
  FILE_Init();  // the system directory of the fixture
  char name[256];
  PER_DefaultFileName(name, sizeof name);
  WriteFile(systemDir_ + "/" + name,
            "; @(#) Release 3\nBASE D:0x9000\nGROUP.BYTE 0--0 \"DEFAULT\"\nLINE.BYTE 0 \"B\"\n");
  ASSERT_EQ(PER_Default(), nullptr);
  ASSERT_TRUE(Run("PER.view")) << Key() << " " << name << " " << systemDir_;
  ASSERT_NE(PER_Default(), nullptr);
  EXPECT_TRUE(PER_DefaultByName());
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "DEFAULT");
  COM_ClearListLines();
  PER_ListDefault();
  ASSERT_EQ(COM_ListLines().size(), 2u);
  EXPECT_NE(COM_ListLines()[0].find(name), std::string::npos);
  EXPECT_EQ(COM_ListLines()[1], "   Release 3   Default Per File");
  // A window that follows the default switches when the default changes.
  ASSERT_TRUE(Run("PER.ReProgram " + File("other.per", "BASE D:0x9000\nGROUP.BYTE 0--0 \"OTHER\"\nLINE.BYTE 0 \"B\"\n")))
      << Key();
  EXPECT_FALSE(PER_DefaultByName());
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "OTHER");
}

}  // namespace

namespace {

// Points at a content cell of the window.
void PointAt(int column, int line) {
  WinPointer& p = WIN_Pointer();
  p.contentColumn = column;
  p.contentLine = line;
}

TEST_F(PerWindowTest, ClicksMenusAndDoubleClicks) {
  const std::string text =
      "BASE D:0x9000\n"
      "TREE.OPEN \"Node\"\n"
      "GROUP.LONG 0x0--0x3 \"REGS\"\n"
      "LINE.LONG 0x0 \"CR\"\n"
      "BITFLD.LONG 0x0 4--5 \" MODE \" \"a,[b,c&d,\"\n"
      "TREE.END\n";
  Poke(AddressValue{0x9000, kData}, {0x10, 0, 0, 0});
  ASSERT_TRUE(Run("PER.ReProgram " + File("ev.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  // Row 1 the node, row 3 the headline, row 4 the register.
  ASSERT_EQ(BodyLine(*w, 4).substr(0, 16), "  CR    00000010");
  const std::size_t mode = BodyLine(*w, 4).find(" MODE ") + 6;
  // A double click on the field steps it: 1 to 2.
  PointAt(static_cast<int>(mode), 4);
  ASSERT_EQ(PER_WindowEvent(*w, 2), 1);
  EXPECT_EQ(PER_StatusText(*w, *PER_ElementAt(*w, static_cast<int>(mode), 4)), "D:0x9000  4--5  ");
  ASSERT_EQ(PER_WindowEvent(*w, 4), 1);
  EXPECT_EQ(Long(0x9000), 0x20u);
  DrawAll();
  // The context menu of the field: its value texts, blank ones left out,
  // "[" and "&" doubled, the current value checked.
  PointAt(static_cast<int>(mode), 4);
  ASSERT_EQ(PER_WindowEvent(*w, 1), 1);
  const CommandEntry* menu = w->localTables[0];
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> labels;
  int checked = -1;
  for (const CommandEntry* r = menu + 1; r->flags; ++r) {
    if (r->flags & 0x20) checked = static_cast<int>(labels.size());
    labels.emplace_back(r->label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "[[b", "c&&d"}));
  EXPECT_EQ(checked, 2);
  ASSERT_NE(menu[3].handler, nullptr);
  menu[3].handler(menu[3].value);  // "c&d", value 2: already set
  EXPECT_EQ(Long(0x9000), 0x20u);
  menu[1].handler(menu[1].value);  // "a", value 0
  EXPECT_EQ(Long(0x9000), 0x00u);
  DrawAll();
  // The menu of a register value: the address menu with Set... and Modify...
  PointAt(9, 4);
  ASSERT_EQ(PER_WindowEvent(*w, 1), 1);
  ASSERT_NE(w->localTables[1], nullptr);
  EXPECT_STREQ(w->localTables[1][2].label, "Modify...");
  w->localTables[1][2].handler(w->localTables[1][2].value);
  EXPECT_EQ(CBF_TypedText(), "PER.S D:0x9000 %LONG 0x0");
  // A double click on the value prepares the PER.Set line.
  ASSERT_EQ(PER_WindowEvent(*w, 2), 1);
  ASSERT_EQ(PER_WindowEvent(*w, 4), 1);
  EXPECT_EQ(CBF_TypedText(), "PER.S D:0x9000 %LONG ");
  // A headline without a help reference: nothing happens.
  PointAt(2, 3);
  ASSERT_EQ(PER_WindowEvent(*w, 2), 1);
  EXPECT_EQ(PER_WindowEvent(*w, 4), 1);
  // The node's menu closes every node; a double click opens it again.
  PointAt(0, 1);
  ASSERT_EQ(PER_WindowEvent(*w, 1), 1);
  ASSERT_NE(w->localTables[0], nullptr);
  EXPECT_STREQ(w->localTables[0][0].label, "Hide all");
  WIN_SetLastEventWindow(w);
  w->localTables[0][0].handler(w->localTables[0][0].value);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "+ Node");
  EXPECT_EQ(BodyLine(*w, 3), "");
  PointAt(0, 1);
  ASSERT_EQ(PER_WindowEvent(*w, 2), 1);
  ASSERT_EQ(PER_WindowEvent(*w, 4), 1);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "- Node");
  EXPECT_EQ(BodyLine(*w, 3), "  REGS");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, ReadErrorsUnmappedWriteOnlyGroupsAndMarks) {
  const std::string text =
      "BASE D:0x9000\n"
      "GROUP.LONG 0x0--0x3\n"
      "LINE.LONG 0x0 \"CR\"\n"
      "HEXMASK.LONG.BYTE 0x0 4--11 2 1 \" HM \"\n"
      "BITFLD.LONG 0x0 0--3 \" NT \" \"zero\"\n"
      "WGROUP.LONG 0x10--0x13\n"
      "LINE.LONG 0x0 \"WO\"\n"
      "GROUP.LONG 0x10--0x13\n"
      "LINE.LONG 0x0 \"RD\"\n";
  Poke(AddressValue{0x9000, kData}, {0x35, 0x01, 0, 0});
  Poke(AddressValue{0x9010, kData}, {0x11, 0x22, 0x33, 0x44});
  ASSERT_TRUE(Run("PER.ReProgram " + File("err.per", text))) << Key();
  ASSERT_TRUE(Run("Break.Set D:0x9000 /Write")) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  const std::string row = BodyLine(*w, 0);
  // HEXMASK: bits 4-11 (0x13) times 2 plus 1, the two rightmost digits.
  EXPECT_NE(row.find(" HM 27"), std::string::npos) << row;
  // A value without a text shows in hexadecimal.
  EXPECT_NE(row.find(" NT 5"), std::string::npos) << row;
  // The breakpoint on the register is marked before its value.
  EXPECT_NE(BodyCells(*w, 0)[5] & 0xFF, static_cast<std::uint32_t>(' ')) << row;
  EXPECT_EQ(BodyCells(*w, 0)[5] & 0xFFFF00u, 0x5600u);
  // A write-only group outside memory mapped for reading shows X digits.
  EXPECT_EQ(BodyLine(*w, 1).substr(0, 14), "WO    XXXXXXXX");
  // ... and the groups after it are still read.
  EXPECT_EQ(BodyLine(*w, 2).substr(0, 14), "RD    44332211");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, EditorLineChecksEvalAndTreePaths) {
  // The program editor's line checks find a scratch group and line.
  EXPECT_EQ(PER_CheckLine("LINE.BYTE 0 \"A\""), 1);
  EXPECT_EQ(PER_CheckLine("BIT 0 \"B\" \"off,on\""), 1);
  EXPECT_EQ(PER_CheckLine("; a comment"), 1);
  EXPECT_EQ(PER_CheckEditedLine(""), 1);
  EXPECT_EQ(PER_CheckLine("LINE.BYTE 0 \"ABCDEFGH\""), 0);
  EXPECT_EQ(PER_CheckEditedLine("CONFIG 99."), 0);
  const std::string file = File("ed.per", "BASE D:0x9000\nGROUP.BYTE 0--0\nLINE.BYTE 0 \"A\"\n");
  ASSERT_TRUE(Run("PER.Program " + file)) << Key();
  EXPECT_GE(EDIT_FindSlot(file.c_str()), 0);
  // PER.EVAL: the expression records of the current window, after a redraw.
  const std::string tree =
      "BASE D:0x9000\nTREE.CLOSE \"UART\"\nTREE.CLOSE \"Control\"\nGROUP.BYTE 0--0\nLINE.BYTE 0 \"A\"\n"
      "TREE.END\nTREE.END\n";
  ASSERT_TRUE(Run("PER.view " + File("t.per", tree) + " \"UART,Control\"")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  WIN_SetCurrent(w);
  EXPECT_EQ(Eval("ADDRESS.OFFSET(PER.EVAL(0))"), "9000");
  EXPECT_EQ(Eval("ADDRESS.OFFSET(PER.EVAL(1))"), "0");
  // In a file: a base after the first one, evaluated while the window is drawn.
  Poke(AddressValue{0x9010, kData}, {0x5C});
  ASSERT_TRUE(Run("PER.view " + File("b.per", "BASE D:0x9000\nBASE PER.EVAL(0)+0x10\nGROUP.BYTE 0--0\nLINE.BYTE 0 \"B\"\n")))
      << Key();
  DrawAll();
  EXPECT_EQ(BodyLine(*Top(), 0).substr(0, 8), "B     5C");
  // The path opened both nodes and scrolled to the inner one.
  EXPECT_EQ(w->geometry.scrollLine, 3);
  w->geometry.scrollLine = 0;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "- UART");
  EXPECT_EQ(BodyLine(*w, 3), "  - Control");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, AFieldOfFourWholeQuadRangesStaysWithinSixtyFourBits) {
  const std::string text =
      "BASE D:0x9000\nGROUP.QUAD 0x0--0x7\nBITFLD.QUAD 0x0 0--63. 0--63. 0--63. 32.--63. \" W \" \"x\"\n";
  Poke(AddressValue{0x9000, kData}, {1, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Run("PER.ReProgram " + File("wide.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_NE(BodyLine(*w, 0).find(" W "), std::string::npos) << BodyLine(*w, 0);
  const std::string change = PER_ChangeField(*Field(*w, " W "), false, 2);
  EXPECT_NE(change.find("|0x2"), std::string::npos) << change;
}

}  // namespace

namespace {

TEST_F(PerWindowTest, SpotLightMarksChangedValues) {
  const std::string text = "BASE D:0x9000\nGROUP.BYTE 0x0--0x1\nLINE.BYTE 0x0 \"A\"\nLINE.BYTE 0x1 \"B\"\n";
  Poke(AddressValue{0x9000, kData}, {0x11, 0x22});
  ASSERT_TRUE(Run("PER.view " + File("spot.per", text) + " /SpotLight")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyCells(*w, 0)[6] & 0xFFFFFF00u, 0x2000000u);
  Poke(AddressValue{0x9000, kData}, {0x12});
  w->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 8), "A     12");
  EXPECT_EQ(BodyCells(*w, 0)[6] & 0xFFFFFF00u, 0x2005E00u);  // age 4
  EXPECT_EQ(BodyCells(*w, 1)[6] & 0xFFFFFF00u, 0x2000000u);  // unchanged
}

}  // namespace

namespace {

TEST_F(PerWindowTest, AFileThatDoesNotCompileLeavesTheWindowEmpty) {
  ASSERT_TRUE(Run("PER.ReProgram " + File("dev.per", kDevice))) << Key();
  Run("PER.view " + File("bad.per", "BASE D:0\nGROUP 0--3\nLINE.LONG 2 \"A\"\n"));
  EXPECT_EQ(Key(), "##per_overflow");
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(PER_WindowDefinition(*w), nullptr);
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "");
  EXPECT_EQ(BodyLine(*w, 2), "");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, ButtonsInAndPreparedTexts) {
  const std::string text =
      "BASE D:0x9000\n"
      "GROUP.LONG 0x30--0x37\n"
      "LINE.LONG 0x0 \"CR\"\n"
      "IN\n"
      "HEXMASK.LONG 0x0 4--11. 4 0x10 \" H \"\n"
      "BUTTON \"Go\" \"Data.Set D:0x9300 0x55\" \"Data.Set D:0x9301 0x66\"\n";
  ASSERT_TRUE(Run("PER.ReProgram " + File("btn.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  const PerElement* in = nullptr;
  const PerElement* button = nullptr;
  const PerElement* mask = Field(*w, " H ");
  for (PerElement* e = PER_WindowElements(*w); e->kind; ++e)
    if (e->role == PerRole::Group)
      for (const PerElement* f = e->fields; f->kind; ++f) {
        if (f->role == PerRole::In) in = f;
        if (f->role == PerRole::Button) button = f;
      }
  ASSERT_NE(in, nullptr);
  ASSERT_NE(button, nullptr);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(PER_InText(*in), "PER.I D:0x9030 /L");
  EXPECT_EQ(PER_PrepareHexMaskText(*mask), "PER.S.F D:0x9030 %L 0xFF0 0x4 0x10 ");
  // A double click on the button runs its commands in order.
  const std::string row = BodyLine(*w, 0);
  const std::size_t at = row.find("[Go]");
  ASSERT_NE(at, std::string::npos) << row;
  PointAt(static_cast<int>(at) + 1, 0);
  ASSERT_EQ(PER_WindowEvent(*w, 2), 1);
  ASSERT_EQ(PER_WindowEvent(*w, 4), 1);
  EXPECT_EQ(Peek(AddressValue{0x9300, kData}, 2), (Bytes{0x55, 0x66}));
}

TEST_F(PerWindowTest, ViewDecryptReadsTheEncipheredFile) {
  const std::string plain = File("plain.per", "BASE D:0x9000\nGROUP.BYTE 0--0 \"SECRET\"\nLINE.BYTE 0 \"A\"\n");
  ASSERT_TRUE(Run("ENCRYPTPER \"per-file-key\" " + plain + " " + tempDir_ + "/s.per")) << Key();
  ASSERT_TRUE(Run("PER.viewDECRYPT \"per-file-key\" " + tempDir_ + "/s.per")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  EXPECT_EQ(BodyLine(*w, 1), "SECRET");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, ReProgramTakesTheTextOfAnOpenEditor) {
  const std::string file = File("edited.per", "BASE D:0x9000\nGROUP.BYTE 0--0 \"FILE\"\nLINE.BYTE 0 \"A\"\n");
  ASSERT_TRUE(Run("PER.Program " + file)) << Key();
  WindowRecord* editor = Top();
  ASSERT_NE(editor, nullptr);
  EDIT_SetText(*editor, "BASE D:0x9000\nGROUP.BYTE 0--0 \"EDITED\"\nLINE.BYTE 0 \"A\"\n");
  ASSERT_TRUE(Run("PER.ReProgram " + file)) << Key();
  ASSERT_NE(PER_Default(), nullptr);
  EXPECT_STREQ(PER_Default()->Header().groups[0].Text(), "EDITED");
}

}  // namespace

namespace {

TEST_F(PerWindowTest, AShadowGroupShowsItsCopyAndWritesBoth) {
  const std::string text =
      "BASE D:0x9000\n"
      "WSGROUP.LONG 0x40--0x43 0x50\n"
      "LINE.LONG 0x0 \"S\"\n"
      "BITFLD.LONG 0x0 0--3 \" SF \" \"\"\n";
  Poke(AddressValue{0x9040, kData}, {0x00, 0, 0, 0});
  Poke(AddressValue{0x9050, kData}, {0xA0, 0, 0, 0});
  ASSERT_TRUE(Run("PER.ReProgram " + File("shadow.per", text))) << Key();
  ASSERT_TRUE(Run("PER.view")) << Key();
  WindowRecord* w = Top();
  DrawAll();
  // The value comes from the shadow copy.
  EXPECT_EQ(BodyLine(*w, 0).substr(0, 14), "S     000000A0");
  const std::string change = PER_ChangeField(*Field(*w, " SF "), false, 3);
  EXPECT_EQ(change, "PER.S.SHADOW D:0x9050 D:0x9040 %L (d.l(D:0x9050)&~0x0F)|0x3") << change;
  EXPECT_EQ(Long(0x9040), 0xA3u);
  EXPECT_EQ(Long(0x9050), 0xA3u);
}

}  // namespace
