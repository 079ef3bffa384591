// The register window (its layouts, the STATUS fields, the stack view and
// SpotLight), the value tooltip, Register.LOG and the register names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "core/area.h"
#include "core/cbf.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emuvalue.h"
#include "tests/views/views_fixture.h"
#include "views/register.h"
#include "window/menu.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr std::uint32_t kSp = 0x8000;

class RegisterWindowTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    // The memory image answers the register block with zeros; the values
    // of the test go into the fetched cache.
    std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
    ASSERT_EQ(EMU_FetchRegisterBlock(0, regs, 1), 1);
    for (int r = 0; r < 32; ++r) regs[r] = 0x100u * static_cast<std::uint32_t>(r);
    regs[kRegIndexSp] = kSp;
    regs[kRegWordStatus] = 0x1;        // PIE set, U clear
    regs[kRegWordEstatus] = 0x2;       // EU set
    regs[kRegWordPc] = 0x10000124;
    Poke(AddressValue{kSp, kData}, {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE});
  }
  WindowRecord* Open(const std::string& command = "Register", int width = -1, int height = -1) {
    if (width > 0) WIN_PendingDefinition().width = width;
    if (height > 0) WIN_PendingDefinition().height = height;
    EXPECT_TRUE(Run(command)) << Key();
    WindowRecord* w = Top();
    if (w) DrawAll();
    return w;
  }
};

TEST_F(RegisterWindowTest, TheWideLayoutShowsTheRegistersAndTheStack) {
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  const std::string line0 = BodyLine(*w, 0);
  // Values right-aligned as 1, 2, 4 or 8 digits by magnitude.
  EXPECT_EQ(line0.substr(0, 32), "R0           0  R8        0800  ") << line0;
  EXPECT_NE(line0.find("R24       1800"), std::string::npos) << line0;
  EXPECT_NE(line0.find("SP>"), std::string::npos) << line0;
  EXPECT_NE(line0.find("12345678"), std::string::npos) << line0;
  EXPECT_NE(BodyLine(*w, 1).find("DEADBEEF"), std::string::npos) << BodyLine(*w, 1);
  EXPECT_NE(BodyLine(*w, 1).find("+04"), std::string::npos) << BodyLine(*w, 1);
  const std::string status = BodyLine(*w, 9);
  EXPECT_EQ(status.substr(0, 16), "STATUS       1  ") << status;
  EXPECT_NE(status.find("ESTAT        2"), std::string::npos) << status;
  const std::string fields = BodyLine(*w, 10);
  EXPECT_EQ(fields.substr(0, 9), "U _ PIE P") << fields;
  EXPECT_NE(fields.find("EU E"), std::string::npos) << fields;
  EXPECT_NE(fields.find("EPIE _"), std::string::npos) << fields;
  EXPECT_NE(fields.find("PC    10000124"), std::string::npos) << fields;
  // Without the MMU setting no MMU line is drawn.
  EXPECT_EQ(BodyLine(*w, 12).find("PTEA"), std::string::npos);
}

TEST_F(RegisterWindowTest, AWindowTakesTheHelpKeyOfItsCommandAndKeepsItsGroupsForItsMenus) {
  struct Case {
    const char* command;
    const char* key;
    const char* second;  // the group's key, which names the window's menus
  };
  const Case cases[] = {
      {"Register", "emu:r", "emu:r."},  // the group's default command
      {"Register.view", "emu:r", "emu:r."},
      {"Var.Watch", "emu:v.w", "emu:v."},
      {"Data.dump 0x100", "emu:d.", ""},  // the same key as its group
      {"Data.List", "EMU:D.L?", "emu:d."},  // a window with a key of its own
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.command)) << c.command << ": " << Key();
    WindowRecord* w = Top();
    ASSERT_NE(w, nullptr) << c.command;
    EXPECT_EQ(w->helpKey, c.key) << c.command;
    EXPECT_EQ(w->secondKey, c.second) << c.command;
    WIN_Close(*w);
  }
}

TEST_F(RegisterWindowTest, LayoutsFollowTheWindowWidth) {
  EXPECT_EQ(REG_LayoutForWidth(31), 0);
  EXPECT_EQ(REG_LayoutForWidth(32), 1);
  EXPECT_EQ(REG_LayoutForWidth(60), 1);
  EXPECT_EQ(REG_LayoutForWidth(61), 2);
  EXPECT_EQ(REG_LayoutHeight(0, false), 39);
  EXPECT_EQ(REG_LayoutHeight(1, false), 23);
  EXPECT_EQ(REG_LayoutHeight(2, false), 12);
  EXPECT_EQ(REG_LayoutHeight(2, true), 13);
  EXPECT_EQ(REG_LayoutStackColumn(0), 18);
  EXPECT_EQ(REG_LayoutStackColumn(1), 32);
  EXPECT_EQ(REG_LayoutStackColumn(2), 64);
  WindowRecord* w = Open("Register", 45, 24);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BodyLine(*w, 0), "R0           0  R8        0800  SP> 12345678") << BodyLine(*w, 0);
  EXPECT_EQ(BodyLine(*w, 9).substr(0, 30), "R16       1000  R24       1800") << BodyLine(*w, 9);
  EXPECT_EQ(BodyLine(*w, 19).substr(0, 9), "U _ PIE P") << BodyLine(*w, 19);
  WIN_Close(*w);
  w = Open("Register", 31, 40);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(BodyLine(*w, 1), "R1        0100    +04 DEADBEEF") << BodyLine(*w, 1);
  EXPECT_EQ(BodyLine(*w, 31).substr(0, 14), "R31       1F00") << BodyLine(*w, 31);
  EXPECT_EQ(BodyLine(*w, 37).substr(0, 14), "PC    10000124") << BodyLine(*w, 37);
}

TEST_F(RegisterWindowTest, TheMmuLineIsDrawnWithTheMmuSetting) {
  EMU_RegisterContext(kRegCurrent)[kRegWordMmu] = 0x80000000u;
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(BodyLine(*w, 12).find("PTEA"), std::string::npos) << BodyLine(*w, 12);
  EXPECT_TRUE(Run("Register.Set PTEADDR 0x10")) << Key();
}

TEST_F(RegisterWindowTest, RegistersThatCannotBeReadShowTheirStatus) {
  EMU_InvalidateContext(EMU_RegisterContext(kRegCurrent), 6);
  EMU_SetRunState(1);
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_NE(BodyLine(*w, 0), "");
  EXPECT_EQ(BodyLine(*w, 0).find("R0"), std::string::npos);
  EMU_SetRunState(0);
}

TEST_F(RegisterWindowTest, SpotLightMarksChangedValues) {
  WindowRecord* w = Open("Register /SpotLight");
  ASSERT_NE(w, nullptr);
  const std::uint32_t before = BodyCells(*w, 1)[13];
  EMU_RegisterContext(kRegCurrent)[1] = 0x4242;
  REG_RefreshWindows();
  w->redraw |= kRedrawFull;
  DrawAll();
  const std::uint32_t after = BodyCells(*w, 1)[13];
  EXPECT_NE(after & 0xFFFFFF00u, before & 0xFFFFFF00u);  // the attribute of age 4
  EXPECT_EQ(BodyLine(*w, 1).substr(0, 14), "R1        4242") << BodyLine(*w, 1);
  // Unchanged values lose their mark one level per refresh.
  for (int i = 0; i < 4; ++i) {
    REG_RefreshWindows();
    w->redraw |= kRedrawFull;
    DrawAll();
  }
  EXPECT_EQ(BodyCells(*w, 1)[13] & 0xFFFFFF00u, before & 0xFFFFFF00u);
}

TEST_F(RegisterWindowTest, TheValueTooltip) {
  EXPECT_EQ(REG_ShowValueTooltip(0x41, 0, 4, -1, 1), "Hex: 0x41\nDec: 65\nBin: 01000001\nAscii: 'A'");
  EXPECT_EQ(REG_ShowValueTooltip(0xFFFFFFFFu, 0, 4, -1, 1),
            "Hex: 0xFFFFFFFF\nDec: 4294967295/-1\nBin: 11111111.11111111.11111111.11111111");
  EXPECT_EQ(REG_ShowValueTooltip(0x1234, 0, 2, -1, 1), "Hex: 0x1234\nDec: 4660\nBin: 00010010.00110100");
  EXPECT_EQ(REG_ShowValueTooltip(0, 1, 8, -1, 1).substr(0, 21), "Hex: 0x100000000\nDec:");
  EXPECT_NE(REG_ShowValueTooltip(0x3F800000, 0, 4, 0, 1).find("\nFloat: "), std::string::npos);
  EXPECT_EQ(REG_ShowValueTooltip(0, 0, 4, -1, 6).find("Hex:"), std::string::npos);
}

TEST_F(RegisterWindowTest, RegisterLogWritesALineIntoTheArea) {
  ASSERT_TRUE(Run("Register.LOG ALL"));
  const int area = 0;
  ASSERT_GT(AREA_LineCount(area), 0u);
  const std::string line = AREA_LineText(area, AREA_LineCount(area) - 1);
  EXPECT_NE(line.find("STATUS=00000001 "), std::string::npos) << line;
  EXPECT_NE(line.find("AT=00000100 "), std::string::npos) << line;
  EXPECT_EQ(line.find("R1="), std::string::npos) << line;
  EXPECT_NE(line.find("PC=10000124 "), std::string::npos) << line;
  EXPECT_EQ(line.find("PTEADDR"), std::string::npos) << line;
}

TEST_F(RegisterWindowTest, RegisterNames) {
  EXPECT_EQ(REG_ParseRegisterName("sp"), 27);
  EXPECT_EQ(REG_ParseRegisterName("CTL4"), 0x24);
  // The control registers after CPUID are words 32 + their control number.
  const std::pair<const char*, int> control[] = {
      {"EXCEPTION", 0x27}, {"CTL7", 0x27},  {"BADADDR", 0x2C}, {"CTL12", 0x2C}, {"CONFIG", 0x2D},
      {"CTL13", 0x2D},     {"MPUBASE", 0x2E}, {"CTL14", 0x2E}, {"mpuacc", 0x2F}, {"CTL15", 0x2F},
  };
  for (const auto& [name, number] : control) EXPECT_EQ(REG_ParseRegisterName(name), number) << name;
  EXPECT_EQ(REG_ParseRegisterName("PP"), 0x50);
  std::uint64_t v = 0;
  EXPECT_EQ(REG_GetRegister(EMU_RegisterContext(kRegCurrent), 64, &v), 4);
  EXPECT_EQ(v, 0x10000124u);
  EXPECT_EQ(REG_GetRegister(EMU_RegisterContext(kRegCurrent), 0x50, &v), 0);
  EXPECT_EQ(REG_FindName("PTEADDR"), nullptr);  // refused without the MMU
}

}  // namespace

namespace {

// STOre REGSET writes the current set as commands that set it again.
TEST_F(RegisterWindowTest, StoreRegsetWritesTheRegistersAsCommands) {
  const std::string path = dir_ / "regs.cmm";
  ASSERT_TRUE(Run("STOre " + path + " RegSet")) << Key();
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("REGISTER.SET STATUS 0x1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("REGISTER.SET PC 0x10000124\n"), std::string::npos) << text;
  EXPECT_NE(text.find("REGISTER.SET SP 0x8000\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("REGISTER.SET R1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("REGISTER.SET PTEADDR"), std::string::npos) << text;
}

}  // namespace

namespace {

// A double click on a register puts the command that changes it, with the
// value it has, into the command line; on a
// STATUS field it names the field and its value.  The register menu's Set
// Value... does the same.
TEST_F(RegisterWindowTest, ADoubleClickEditsTheRegisterInTheCommandLine) {
  ASSERT_TRUE(Run("Register.Set R3 0x1234")) << Key();
  ASSERT_TRUE(Run("Register.Set R9 5")) << Key();
  ASSERT_TRUE(Run("Register.Set PIE 1")) << Key();
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  char pc[16], status[16];
  std::snprintf(pc, sizeof pc, "0x%X", regs[kRegWordPc]);
  std::snprintf(status, sizeof status, "0x%X", regs[kRegWordStatus]);
  struct Case {
    int column, line;
    std::string text;
  };
  for (const Case& c : {Case{2, 3, "R.S R3 0x1234"}, Case{20, 1, "R.S R9 0x5"},
                        Case{1, 9, std::string("R.S STATUS ") + status}, Case{5, 10, "R.S PIE 0x1"},
                        Case{34, 10, std::string("R.S PC ") + pc}}) {
    WIN_Pointer().contentColumn = c.column;
    WIN_Pointer().contentLine = c.line;
    CBF_SetTypedText("", -1);
    EXPECT_EQ(REG_WindowEvent(*w, 4), 1) << c.text;
    EXPECT_EQ(CBF_TypedText(), c.text);
    // The register menu's first entry edits the same.
    if (c.line == 10 && c.column == 5) continue;  // a field's menu is its value list
    ASSERT_EQ(REG_WindowEvent(*w, 1), 1);
    const CommandEntry* menu = w->localTables[0];
    ASSERT_NE(menu, nullptr);
    CBF_SetTypedText("", -1);
    ASSERT_STREQ(menu[1].label, "Set &Value...");
    menu[1].handler(menu[1].value);
    EXPECT_EQ(CBF_TypedText(), c.text);
  }
  // On a stack word the command that sets it, with the stack word width.
  WIN_Pointer().contentColumn = REG_LayoutStackColumn(2) + 2;
  WIN_Pointer().contentLine = 1;
  CBF_SetTypedText("", -1);
  EXPECT_EQ(REG_WindowEvent(*w, 4), 1);
  const std::string set = CBF_TypedText();
  EXPECT_EQ(set.rfind("D.S ", 0), 0u) << set;
  EXPECT_NE(set.find("8004"), std::string::npos) << set;
  EXPECT_NE(set.find("%LONG"), std::string::npos) << set;
  // Between the fields nothing is edited.
  WIN_Pointer().contentColumn = 14;
  WIN_Pointer().contentLine = 0;
  CBF_SetTypedText("", -1);
  EXPECT_EQ(REG_WindowEvent(*w, 4), 0);
  EXPECT_EQ(CBF_TypedText(), "");
}

}  // namespace

namespace {

// The stack view marks a word that has a breakpoint.
TEST_F(RegisterWindowTest, TheStackViewMarksWordsWithBreakpoints) {
  ASSERT_TRUE(Run("Break.Set D:0x8004 /Write")) << Key();
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  const std::string line1 = BodyLine(*w, 1);
  const std::size_t at = line1.find("+04");
  ASSERT_NE(at, std::string::npos) << line1;
  const std::vector<std::uint32_t> cells1 = BodyCells(*w, 1);
  const std::vector<std::uint32_t> cells0 = BodyCells(*w, 0);
  EXPECT_NE(cells1[at + 3] & 0xFFFFu, 0x7E20u);  // the marker cell after "+04"
  EXPECT_EQ(cells0[at + 3] & 0xFFFFu, 0x7E20u);
}

}  // namespace

namespace {

std::string TitleLine(WindowRecord& w) {
  std::string text;
  for (int c = 0; c < w.bufferWidth && static_cast<std::size_t>(c) < w.cells.size(); ++c) {
    const auto ch = static_cast<char>(w.cells[static_cast<std::size_t>(c)] & 0xFF);
    text += (ch >= 32 && ch < 127) ? ch : '.';
  }
  return text;
}

// The context menu depends on what is under the pointer: a STATUS field
// offers its values with the current one checked, and picking one sets it.
TEST_F(RegisterWindowTest, TheContextMenuOfAStatusFieldListsItsValues) {
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  WIN_Pointer().contentColumn = 5;  // PIE (set)
  WIN_Pointer().contentLine = 10;
  ASSERT_EQ(REG_WindowEvent(*w, 1), 1);
  ASSERT_NE(w->localMenus[0], nullptr);
  MenuEntry zero = *w->localMenus[0];
  ASSERT_NE(zero.next, nullptr);
  MenuEntry* one = zero.next;
  EXPECT_EQ(one->next, nullptr);
  EXPECT_STREQ(zero.text, "0x0");
  EXPECT_STREQ(one->command, "R.S PIE 0x1");
  EXPECT_EQ(zero.kind & kMenuChecked, 0u);
  EXPECT_NE(one->kind & kMenuChecked, 0u);
  MENU_RunEntry(zero);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordStatus] & 1u, 0u) << Key();

  // A register brings the register menu and becomes the selection; a
  // stack word the address menu with its address selected.
  WIN_Pointer().contentColumn = 2;
  WIN_Pointer().contentLine = 3;
  ASSERT_EQ(REG_WindowEvent(*w, 1), 1);
  // The register menu: its title, Set Value..., a separator, then the rows
  // of the register menu of every view.
  const CommandEntry* menu = w->localTables[0];
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu[0].label, EMU_RegisterPopupMenu[0].label);
  EXPECT_STREQ(menu[1].label, "Set &Value...");
  for (int i = 1; EMU_RegisterPopupMenu[i].flags != 0; ++i) EXPECT_STREQ(menu[i + 2].label, EMU_RegisterPopupMenu[i].label);
  EXPECT_EQ(w->localMenus[0], nullptr);
  EXPECT_EQ(EMU_Selection().registerName, "R3");
  WIN_Pointer().contentColumn = REG_LayoutStackColumn(2) + 2;
  WIN_Pointer().contentLine = 1;
  ASSERT_EQ(REG_WindowEvent(*w, 1), 1);
  EXPECT_EQ(w->localTables[0], EMU_AddressPopupMenu);
  EXPECT_EQ(EMU_Selection().state, kSelSingle);
  EXPECT_EQ(EMU_Selection().address.offset, kSp + 4);
  EXPECT_TRUE(EMU_Selection().registerName.empty());
}

// A saved-set window edits with the context suffix.
TEST_F(RegisterWindowTest, TheValueListOfAnotherContextCarriesItsSuffix) {
  WindowRecord* w = Open("Register /Task System");
  ASSERT_NE(w, nullptr);
  WIN_Pointer().contentColumn = 0;  // U
  WIN_Pointer().contentLine = 10;
  ASSERT_EQ(REG_WindowEvent(*w, 1), 1);
  ASSERT_NE(w->localMenus[0], nullptr);
  const MenuEntry* one = w->localMenus[0]->next;
  ASSERT_NE(one, nullptr);
  EXPECT_STREQ(one->command, "R.S U 0x1 /T S");
}

// While the simulator owns run control the register set shows its
// registers: the level "VM" in the window title and the state line, the
// views that move over frames are refused, and VM.OFF returns to level 0.
TEST_F(RegisterWindowTest, VmModeShowsTheVmFrameLevel) {
  WindowRecord* w = Open();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Run("VM.ON")) << Key();
  EXPECT_EQ(REG_FrameLevel(), kRegLevelVm);
  EXPECT_EQ(REG_FrameLevelText(), "VM");
  DrawAll();
  EXPECT_NE(TitleLine(*w).find("(VM)"), std::string::npos) << TitleLine(*w);
  EXPECT_FALSE(Run("Register.Up"));
  EXPECT_EQ(Key(), "#emu_errvmact");
  // A register change goes into the simulator and keeps the level.
  EXPECT_TRUE(Run("Register.Set R5 0x55")) << Key();
  EXPECT_EQ(REG_FrameLevel(), kRegLevelVm);
  ASSERT_TRUE(Run("VM.OFF")) << Key();
  EXPECT_EQ(REG_FrameLevel(), 0);
  EXPECT_EQ(REG_FrameLevelText(), "");
  DrawAll();
  EXPECT_EQ(TitleLine(*w).find("(VM)"), std::string::npos) << TitleLine(*w);
}

}  // namespace
