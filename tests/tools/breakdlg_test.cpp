// The breakpoint dialog window (its elements, field rules and buttons) and
// the events of the breakpoint list window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "emu/emuaddr.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emubreakdlg.h"
#include "emu/emubreaklist.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/emusym.h"
#include "symbols/symbuild.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/sympath.h"
#include "tests/support/run_fixture.h"
#include "tests/support/element_layout.h"
#include "tools/hist.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winsel.h"
#include "window/winout.h"

namespace {

class BreakDialogTest : public RunTest {
 protected:
  // The nth element (from 0) whose label is the text; for a frame or a
  // titled line, the field that follows it.
  static const ElementEntry* Element(const char* label, int nth = 0) {
    for (const ElementEntry* e = EMU_BreakpointDialogElements(); e->enable; ++e) {
      const char* l = WIN_ElementLabel(*e);
      if (l && std::strcmp(l, label) == 0 && nth-- == 0) return e->value ? e : e + 1;
    }
    return nullptr;
  }
  // The element that shows the list items (pull-downs without a label).
  static const ElementEntry* ListElement(const char* items) {
    for (const ElementEntry* e = EMU_BreakpointDialogElements(); e->enable; ++e)
      if (e->text && std::strcmp(e->text, items) == 0) return e;
    return nullptr;
  }
  // Works an element as the display reports it (text: what a field returned).
  static void Use(const ElementEntry* e, const char* text = "") {
    ASSERT_NE(e, nullptr);
    ElementValueArgs args;
    args.call = ElementCall::Command;
    args.text = text;
    e->value(*e, args);
  }
  static int State(const ElementEntry* e) {
    ElementValueArgs args;
    args.call = ElementCall::State;
    return e->value(*e, args);
  }
  static std::string Shown(const ElementEntry* e, int* state = nullptr) {
    char buffer[256] = {};
    ElementValueArgs args;
    args.call = ElementCall::Text;
    args.buffer = buffer;
    args.capacity = sizeof buffer;
    const int n = e->value(*e, args);
    if (state) *state = args.state;
    return std::string(buffer, static_cast<std::size_t>(n));
  }
};

TEST_F(BreakDialogTest, BreakSetWithoutAnAddressOrWithDialogOpensTheWindow) {
  ASSERT_EQ(Run("Break.Set"), "");
  ASSERT_NE(EMU_BreakpointDialogWindow(), nullptr);
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgram);
  EXPECT_EQ(EMU_BreakpointDialogWindow()->requestedHeight, 11);
  EMU_CloseBreakpointDialog();
  ASSERT_EQ(Run("Break.Set P:0x100 /DIALOGADVANCED"), "");
  ASSERT_NE(EMU_BreakpointDialogWindow(), nullptr);
  EXPECT_EQ(EMU_BreakpointDialog().address, "P:0x100");
  EXPECT_TRUE(EMU_BreakpointDialog().advanced);
  EXPECT_EQ(EMU_BreakpointDialogWindow()->requestedHeight, 22);
  // The dialog only fills in: nothing is set until a button is used.
  EXPECT_TRUE(EMU_MainBreakpointTable().sorted.empty());
  ASSERT_EQ(Run("Break.Set P:0x200 /Write /DIALOG"), "");
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpWrite);
  // The window shows the chosen type, and only that one, as selected.
  for (const char* label : {"Program", "ReadWrite", "Read", "Write", "default"})
    EXPECT_EQ(WIN_ElementState(*Element(label)) & 1, std::strcmp(label, "Write") == 0 ? 1 : 0) << label;
}

TEST_F(BreakDialogTest, AnAddressThatStartsAnEntryEditsIt) {
  ASSERT_EQ(Run("Break P:0x100 /COUNT 5."), "");
  ASSERT_EQ(Run("Break.Set P:0x100 /DIALOG"), "");
  EXPECT_TRUE(EMU_BreakpointDialog().editing);
  EXPECT_TRUE(EMU_BreakpointDialog().temporary);
  EXPECT_EQ(EMU_BreakpointDialog().count, 5u);
  EXPECT_EQ(std::string(EMU_BreakpointDialogWindow()->title), "Change Breakpoint");
  EXPECT_EQ(Shown(Element("COUNT")), "5.");
}

TEST_F(BreakDialogTest, AMemoryAccessEntryOpensWithItsRangeAndTheAdvancedPart) {
  EMU_BreakpointCapabilities() = 0xFFFFFFFFu;
  ASSERT_EQ(Run("Break.Set P:0x100 /MemoryRead D:0x10--0x1f"), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EMU_OpenBreakpointDialog(false, "", nullptr, 0, &EMU_MainBreakpointTable().Listed(0), false);
  EXPECT_TRUE(EMU_BreakpointDialog().advanced);
  EXPECT_EQ(EMU_BreakpointDialog().type, 0x1000u);
  const std::string line = EMU_BreakpointDialogLine(2);
  EXPECT_NE(line.find(" /MemoryRead SD:0x10--0x1F"), std::string::npos) << line;
  Use(Element("Ok"));
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).types & 0x3C00, 0x1000u);
}

TEST_F(BreakDialogTest, ElementsBuildTheBreakLine) {
  EMU_BreakpointCapabilities() = 0xFFFFFFFFu;
  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("address / expression"), "P:0x100");
  Use(Element("Write"));
  EXPECT_EQ(State(Element("Write")) & 1, 1);
  EXPECT_EQ(State(Element("Program")) & 1, 0);
  Use(Element("DISable"));
  Use(Element("NOMARK"));
  Use(Element("implementation"), "HARD");
  Use(Element("action"), "Spot");
  Use(Element("DATA"), "  0x12");
  Use(ListElement(" ,Byte,Word,Long,Quad,TByte,TWord"), "Word");
  EXPECT_EQ(Shown(Element("implementation")), "HARD");
  EXPECT_EQ(Shown(Element("action")), "Spot");
  EXPECT_EQ(EMU_BreakpointDialogLine(2), "Break.Set P:0x100 /W /Spot /HARD /DISable /NOMARK /DATA.Word 0x12");
  EXPECT_EQ(EMU_BreakpointDialogLine(1), "Break.Delete P:0x100 /W");
}

TEST_F(BreakDialogTest, AdvancedFieldsAndAccessKinds) {
  EMU_BreakpointCapabilities() = 0xFFFFFFFFu;
  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("address / expression"), "P:0x100");
  // The lower part is hidden until the advanced toggle is used.
  EXPECT_EQ(EMU_BreakpointDialogWindow()->geometry.elementMask, 1u);
  EXPECT_EQ(State(Element("CONDition")) & 2, 2);
  Use(Element("[:advdown]advanced"));
  EXPECT_EQ(EMU_BreakpointDialogWindow()->geometry.elementMask, 3u);
  EXPECT_EQ(EMU_BreakpointDialogWindow()->requestedHeight, 22);
  EXPECT_EQ(State(Element("CONDition")) & 2, 0);
  Use(Element("COUNT"), "0x10");
  EXPECT_EQ(Shown(Element("COUNT")), "0x10");
  Use(Element("CONDition"), "r1==2");
  Use(Element("HLL", 2));  // the condition's HLL box: plain CONDition
  Use(Element("CMD"), "PRINT \"hit\"\nPRINT 2");
  EXPECT_EQ(EMU_BreakpointDialogLine(2),
            "Break.Set P:0x100 /P /COUNT 0x10 /COND r1==2 /CMD \"PRINT \"\"hit\"\"\" /CMD \"PRINT 2\" /RESUME");
  // Another action than stop greys out the condition and the commands.
  Use(Element("action"), "TraceData");
  int state = 0;
  Shown(Element("CONDition"), &state);
  EXPECT_EQ(state, 3);
  Use(Element("CONDition"), "changed");
  EXPECT_EQ(EMU_BreakpointDialog().condition, "r1==2");
  // Access kinds: memory by range, variables as HLL expressions.
  Use(Element("MemoryRead"));
  Use(Element("memory / register / var"), "D:0x10--0x1f");
  Use(Element("action"), "stop");
  Use(Element("CONDition"), " ");
  Use(Element("CMD"), "");
  Use(Element("COUNT"), "1.");
  EXPECT_EQ(EMU_BreakpointDialogLine(2), "Break.Set P:0x100 /VarRead (D:0x10--0x1f);");
  Use(Element("HLL", 1));
  EXPECT_EQ(EMU_BreakpointDialogLine(2), "Break.Set P:0x100 /MemoryRead D:0x10--0x1f");
}

TEST_F(BreakDialogTest, CapabilitiesGreyOutTypesAndActions) {
  EMU_BreakpointCapabilities() = 0;
  ASSERT_EQ(Run("Break.Set"), "");
  EXPECT_EQ(State(Element("RegisterWrite")) & 2, 2);
  Use(Element("RegisterWrite"));
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgram);
  // A hardware action the back-end lacks is listed disabled and not taken.
  EXPECT_NE(EMU_BreakpointDialog().actionList.find("\x02WATCH"), std::string::npos);
  Use(Element("action"), "WATCH");
  EXPECT_EQ(EMU_BreakpointDialog().action, 0);
}

TEST_F(BreakDialogTest, AddressHllBoxSwitchesTheTypeOfAnEmptyAddress) {
  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("HLL", 0));
  EXPECT_TRUE(EMU_BreakpointDialog().addressHll);
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpRead | kBpWrite);
  Use(Element("HLL", 0));
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgram);
  // With an address typed the type stays.
  Use(Element("address / expression"), "x");
  Use(Element("HLL", 0));
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgram);
}

TEST_F(BreakDialogTest, OkSetsAndClosesCancelClosesAndAddKeepsTheDialog) {
  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("address / expression"), "P:0x100");
  Use(Element("Add"));
  EXPECT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  ASSERT_NE(EMU_BreakpointDialogWindow(), nullptr);
  Use(Element("address / expression"), "P:0x200");
  Use(Element("Ok"));
  EXPECT_EQ(EMU_MainBreakpointTable().sorted.size(), 2u);
  EXPECT_EQ(EMU_BreakpointDialogWindow(), nullptr);
  // A failing line keeps the dialog open.
  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("address / expression"), "P:0x300");
  Use(Element("[:advdown]advanced"));
  Use(Element("CONDition"), std::string(254, '1').c_str());
  Use(Element("Ok"));
  EXPECT_NE(EMU_BreakpointDialogWindow(), nullptr);
  EXPECT_EQ(EMU_MainBreakpointTable().sorted.size(), 2u);
  Use(Element("Cancel"));
  EXPECT_EQ(EMU_BreakpointDialogWindow(), nullptr);
  EXPECT_EQ(EMU_MainBreakpointTable().sorted.size(), 2u);
}

TEST_F(BreakDialogTest, ProgramPassAndFailFollowTheSecondCapabilityWord) {
  ASSERT_EQ(Run("Break.Set"), "");
  EXPECT_EQ(State(Element("ProgramPass")) & 2, 2);
  Use(Element("ProgramFail"));
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgram);
  EXPECT_EQ(Run("Break.Set P:0x100 /ProgramPass"), "##cbf_lockcomm");
  EMU_BreakpointPassFailCapability() = 1;
  ASSERT_EQ(Run("Break.Set"), "");
  EXPECT_EQ(State(Element("ProgramPass")) & 2, 0);
  Use(Element("ProgramFail"));
  EXPECT_EQ(EMU_BreakpointDialog().type, kBpProgramFail);
  ASSERT_EQ(Run("Break.Set P:0x100 /ProgramPass"), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).types, kBpProgramPass);
}

TEST_F(BreakDialogTest, TheAddressGoesToTheHistoryListOfItsForm) {
  struct Case {
    const char* address;
    bool hll;
    int list;
  };
  const Case cases[] = {{"P:0x100", false, kHistListAddress},
                        {"P:0x100--0x1FF", false, kHistListRange},
                        {"P:0x100++0xFF", false, kHistListRange},
                        {"counter", true, kHistListHll}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run("Break.Set"), "");
    Use(Element("address / expression"), c.address);
    if (c.hll) Use(Element("HLL", 0));
    Use(Element("Add"));
    std::string list;
    ASSERT_EQ(HIST_GetListText(c.list, list), 1) << c.address;
    EXPECT_EQ(list.substr(0, list.find('\x01')), c.address);
  }
  // The address field offers addresses and ranges, newest first.
  ASSERT_EQ(Run("Break.Set"), "");
  EXPECT_EQ(EMU_BreakpointDialogHistory(false), std::string("P:0x100\x01P:0x100++0xFF\x01P:0x100--0x1FF"));
}

TEST_F(BreakDialogTest, TheSymbolBrowserWritesTheChosenSymbolIntoItsField) {
  // A program "prog" with the function main and the variable counter.
  ProgramRecord* p = SYMLOAD_NewProgram();
  std::snprintf(p->programName, sizeof p->programName, "%s", "prog");
  p->nameLength = 4;
  ModuleRecord m;
  m.start = 0x100;
  m.end = 0x1FF;
  m.kind = kSymKindModule;
  m.flags = kSymFlagsDefault;
  m.parent = p;
  ModuleRecord* module = SYMLOAD_AddModule(m, "m", 1);
  SymbolRecord f;
  f.start = 0x100;
  f.end = 0x10F;
  f.kind = kSymKindFunction;
  f.flags = kSymFlagsDefault;
  f.parent = module;
  SYMLOAD_AddGlobal(f, "main", 4);
  SymbolRecord v = f;
  v.start = 0x180;
  v.end = 0x183;
  v.kind = kSymKindVariable;
  SYMLOAD_AddGlobal(v, "counter", 7);
  SYMLOAD_MergeNewProgram();
  const SymbolRecord* main = SYM_ResolveSymbolPath("\\\\prog\\m\\main");
  const SymbolRecord* counter = SYM_ResolveSymbolPath("counter");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(counter, nullptr);

  ASSERT_EQ(Run("Break.Set"), "");
  Use(Element("address / expression"), "ma*");
  Use(Element("[:symbols]", 0));
  EXPECT_STREQ(SYM_LastBrowsePattern(), "ma*");
  SYM_BrowsePick("\\\\prog\\m\\main");
  EXPECT_EQ(SYM_ResolveSymbolPath(EMU_BreakpointDialog().address.c_str()), main) << EMU_BreakpointDialog().address;
  const std::string address = EMU_BreakpointDialog().address;
  Use(Element("[:advdown]advanced"));
  Use(Element("[:symbols]", 1));
  EXPECT_STREQ(SYM_LastBrowsePattern(), "");
  SYM_BrowsePick("counter");
  EXPECT_EQ(SYM_ResolveSymbolPath(EMU_BreakpointDialog().accessText.c_str()), counter);
  EXPECT_EQ(EMU_BreakpointDialog().address, address);
  SYM_Init();
}

// ---- The list window -------------------------------------------------------------------

class BreakListTest : public BreakDialogTest {
 protected:
  WindowRecord& OpenList() {
    EXPECT_EQ(Run("Break.Set P:0x100"), "");
    EXPECT_EQ(Run("Break.Set P:0x200"), "");
    EXPECT_EQ(Run("Break.List"), "");
    WindowRecord* w = WIN_Current();
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(w->draw, &EMU_DrawBreakpointList);
    return *w;
  }
  static int Event(WindowRecord& w, int line, int code) {
    WIN_Pointer().contentLine = line;
    return w.elementCommand(w, code);
  }
};

TEST_F(BreakListTest, ClickSelectsAndTheInformationLineShowsTheAddress) {
  WindowRecord& w = OpenList();
  EXPECT_EQ(Event(w, 0, 2), 0);  // the header
  EXPECT_EQ(Event(w, 5, 2), 0);  // below the table
  EXPECT_EQ(EMU_BreakListInfoLine(w), "");
  ASSERT_EQ(Event(w, 2, 2), 1);
  EXPECT_NE(EMU_BreakListInfoLine(w).find("0x200"), std::string::npos) << EMU_BreakListInfoLine(w);
  EXPECT_EQ(EMU_Selection().address.offset, 0x200u);
}

TEST_F(BreakListTest, DeleteKeyAndMenuRowsWorkOnTheSelectedEntry) {
  WindowRecord& w = OpenList();
  ASSERT_EQ(Event(w, 1, 1), 1);  // the popup selects the pointed entry
  EXPECT_TRUE(EMU_BreakpointListMenu[3].flags & kPopupChecked);
  ASSERT_EQ(EMU_BreakpointListAction(1), 1);  // "Enable" toggles: now disabled
  EXPECT_TRUE(EMU_MainBreakpointTable().Listed(0).options & kBpOptDisable);
  ASSERT_EQ(Event(w, 1, 1), 1);
  EXPECT_FALSE(EMU_BreakpointListMenu[3].flags & kPopupChecked);
  ASSERT_EQ(EMU_BreakpointListAction(2), 1);  // "Change..."
  ASSERT_NE(EMU_BreakpointDialogWindow(), nullptr);
  EXPECT_TRUE(EMU_BreakpointDialog().editing);
  EXPECT_EQ(EMU_BreakpointDialog().entry.start.offset, 0x100u);
  ASSERT_EQ(Event(w, 2, 2), 1);
  ASSERT_EQ(Event(w, 2, 16), 1);  // Delete key
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).start.offset, 0x100u);
  EXPECT_EQ(Event(w, 2, 16), 0);  // nothing selected any more
}

TEST_F(BreakListTest, ADroppedAddressOfADataWindowSetsAReadWriteBreakpoint) {
  OpenList();
  const AddressValue data{0x400, EMU_CoreState().dataAccessDefault};
  EMU_SelectAddress(data, -1);
  ASSERT_EQ(Raised([] { EMU_BreakpointListDrop(":A:"); }), "");
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 3u);
  const BreakpointEntry& e = EMU_MainBreakpointTable().Listed(2);
  EXPECT_EQ(e.start.offset, 0x400u);
  EXPECT_EQ(e.types & (kBpRead | kBpWrite), kBpRead | kBpWrite);
}

TEST_F(BreakListTest, TheRemoveEventDeletesAndPasteAsksForTheClipboard) {
  WindowRecord& w = OpenList();
  ASSERT_EQ(Event(w, 1, 2), 1);
  ASSERT_EQ(Event(w, 1, 18), 1);  // remove request
  ASSERT_EQ(EMU_MainBreakpointTable().sorted.size(), 1u);
  EXPECT_EQ(EMU_MainBreakpointTable().Listed(0).start.offset, 0x200u);
  WIN_SetLastPickedText("old");
  EXPECT_EQ(Event(w, 1, 17), 1);  // paste: the clipboard comes as input
  char text[8] = {};
  WIN_GetLastPickedText(text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST_F(BreakListTest, BreakSelectWithoutAKindShowsTheChoiceOfEveryKind) {
  ASSERT_EQ(Run("Break.SELect Read HARD"), "");
  ASSERT_EQ(Run("Break.SELect Alpha Onchip"), "");
  ASSERT_EQ(Run("Break.SELect Program SOFT"), "");
  ASSERT_EQ(Run("Break.SELect Program AUTO"), "");
  const std::vector<std::string> lines = EMU_BreakSelectLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Program  0");
  EXPECT_EQ(lines[3], "Read     2");
  EXPECT_EQ(lines[5], "Alpha    4");
  EXPECT_EQ(lines[9], "Echo     0");
  ASSERT_EQ(Run("Break.SELect"), "");
  WindowRecord* w = WIN_Current();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->contentHeight, 10);
}

}  // namespace

namespace {

TEST(BreakDialogLayout, ControlsLieApartWithinTheDialog) {
  // Both halves: the lower one is enabled by bit 2 of the mask.
  ExpectControlsApart(EMU_BreakpointDialogElements(), 3u, 52, "breakpoint dialog");
  const ElementEntry* ok = nullptr;
  const ElementEntry* cancel = nullptr;
  for (const ElementEntry* e = EMU_BreakpointDialogElements(); e->enable; ++e) {
    const char* l = WIN_ElementLabel(*e);
    if (l && std::strcmp(l, "Ok") == 0) ok = e;
    if (l && std::strcmp(l, "Cancel") == 0) cancel = e;
    EXPECT_LT(e->row, 22);
    if (e->enable == 1) {
      EXPECT_LT(e->row, 11) << l;
    }
  }
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(ok->row, cancel->row);
}

}  // namespace
