// The commands, script functions and windows of an RTOS extension: the
// extension of fixtures/extcmd (compiled PowerPC code, rebuilt by its
// make.sh) loaded with EXTension.CONFIG and run in the simulator, with the
// services of tests/rtos/ext_services.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "emu/emuvalue.h"
#include "rtos/extcmd.h"
#include "rtos/extsvc.h"
#include "rtos/ppcsim.h"
#include "rtos/task.h"
#include "rtos/taskext.h"
#include "tests/rtos/ext_services.h"
#include "tests/views/views_fixture.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kFirstTag = 0x2000000;

class ExtCmdTest : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    PPCSIM_SetServiceHandler(&exttest::Services);
    exttest::g_printed.clear();
    ASSERT_TRUE(Run("WinPOS 0. 0. 60. 12."));
    ASSERT_TRUE(Run("EXTension.CONFIG " + std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/extcmd.kvn"))
        << Key() << " " << MessageText();
    ASSERT_TRUE(EXT_IsLoaded());
  }
  void TearDown() override {
    Run("EXTension.RESet");
    PPCSIM_SetServiceHandler(&EXT_ServiceTrap);  // what the program registers at start-up
    ViewsTest::TearDown();
  }

  static ParserResult Eval(const std::string& text, std::string& key) {
    WIN_ClearMessageLine();
    CBF_TryCall([](void* t) { PAR_Evaluate(static_cast<const std::string*>(t)->c_str(), 0); },
                const_cast<std::string*>(&text));
    key = WIN_MessageHelpKey();
    return PAR_Result();
  }

  // Points at a body cell of the window as a click there does.
  static void Point(WindowRecord& w, int line, int column) {
    WinPointer& p = WIN_Pointer();
    p = WinPointer{};
    p.inside = true;
    p.line = line;
    p.column = column;
    p.contentLine = line + w.geometry.scrollLine;
    p.contentColumn = column + w.geometry.scrollColumn;
    p.cell = BodyCells(w, line)[static_cast<std::size_t>(column)];
    p.cellUpper = p.cell >> 16;
  }

  // A body line without the cells past the text, and the header line
  // without the cells past the window's content.
  static std::string Body(WindowRecord& w, int line) { return CleanRow(BodyLine(w, line)); }
  static std::string Header(WindowRecord& w) {
    std::string s = HeaderLine(w);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\x1A')) s.pop_back();
    return s;
  }

  // Opens the tree window of the extension and draws it.
  WindowRecord* OpenTree() {
    const int before = WIN_Count();
    EXPECT_TRUE(Run("EXTension.TREE")) << Key();
    EXPECT_EQ(WIN_Count(), before + 1);
    WindowRecord* w = Top();
    if (w) DrawAll();
    return w;
  }
};

TEST_F(ExtCmdTest, CommandsJoinBothGroupsAndLeaveWithTheUnload) {
  const CommandEntry* rows = EXT_Commands();
  ASSERT_NE(rows, nullptr);
  EXPECT_STREQ(rows[1].shortName, "MSG");
  EXPECT_STREQ(rows[1].longName, "MESSAGE");
  EXPECT_STREQ(rows[1].label, "  MSG   ");
  EXPECT_STREQ(rows[1].helpKey, "ext_msg");
  for (const char* line : {"EXTension.MSG", "TASK.MSG", "EXTension.MESSAGE"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(Run(line)) << Key();
    EXPECT_EQ(MessageText(), "ready: 3 tasks");
  }
  std::string key;
  EXPECT_EQ(Eval("EXT.TWICE(3,4)", key).I(), 10u) << key;

  ASSERT_TRUE(Run("EXTension.RESet")) << Key();
  EXPECT_EQ(EXT_Commands(), nullptr);
  EXPECT_FALSE(Run("EXTension.MSG"));
  EXPECT_FALSE(Run("TASK.MSG"));
  Eval("EXT.TWICE(3,4)", key);
  EXPECT_NE(key, "");
  EXPECT_EQ(EXT_Functions(), nullptr);
}

TEST_F(ExtCmdTest, DisplayDescriptionsOfMessagesAndFaults) {
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"EXTension.NONE", "Warning: missing initialization routine."},
      {"EXTension.MSG", "ready: 3 tasks"},
      {"EXTension.QUIET", ""},
      {"EXTension.PRINT", "printed by routine"},
      {"EXTension.BAD", "PPCSIM: Unknown display type 00000009"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const int windows = WIN_Count();
    ASSERT_TRUE(Run(c.command)) << Key();
    EXPECT_EQ(MessageText(), c.message);
    EXPECT_EQ(WIN_Count(), windows);
  }
}

TEST_F(ExtCmdTest, ScriptFunctionsRunTheirRoutines) {
  struct Case {
    const char* expression;
    std::uint64_t value;
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      {"EXT.TWICE(3,4)", 10, nullptr, ""},
      {"EXT.TWICE(0x100,1)", 0x201, nullptr, ""},
      // Each call runs the routine of its own row.
      {"EXT.TWICE(EXT.AFTER(1),3)", 7, nullptr, ""},
      {"EXT.AFTER(EXT.TWICE(1,2))", 5, nullptr, ""},
      {"EXT.NAME()", 0, "rr-kernel", ""},
      {"EXT.FAIL()", 0, nullptr, "#task_usrferr"},
      // After a descriptor without a name.
      {"EXT.AFTER(21.)", 22, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    std::string key;
    const ParserResult r = Eval(c.expression, key);
    EXPECT_EQ(key, c.key);
    if (*c.key) continue;
    if (c.text)
      EXPECT_STREQ(r.S(), c.text);
    else
      EXPECT_EQ(r.I(), c.value);
  }
  // The routine's message goes with the failure.
  std::string key;
  Eval("EXT.FAIL()", key);
  EXPECT_EQ(std::string(PAR_MessageArgument(0)), "no task list");
  // The task core asks the extension's TASK.CONFIG for the magic's place.
  std::uint64_t value = 0;
  ASSERT_TRUE(EXT_InvokeNamedFunction("TASK.CONFIG", "magic", value));
  EXPECT_EQ(value, 0x1234u);
  ASSERT_TRUE(EXT_InvokeNamedFunction("TASK.CONFIG", "magicsize", value));
  EXPECT_EQ(value, 8u);
  EXPECT_FALSE(EXT_InvokeNamedFunction("EXT.NONE", "magic", value));
  AddressValue at;
  EXPECT_EQ(TASK_ResolveMagicLocation(at), 8);
  EXPECT_EQ(at.offset, 0x1234u);
}

TEST_F(ExtCmdTest, AToggleOpensAndClosesItsLines) {
  WindowRecord* w = OpenTree();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(Header(*w), "name     value");
  EXPECT_EQ(Body(*w, 0), "kernel");
  EXPECT_EQ(Body(*w, 1), "+ closed");
  EXPECT_EQ(Body(*w, 2), "stack [0x2000]");
  // The box and the text after it carry the toggle's tag.
  EXPECT_EQ(BodyCells(*w, 1)[0] & 0xFFFF0000u, kFirstTag + 0x10000);
  EXPECT_EQ(BodyCells(*w, 1)[2] & 0xFFFF0000u, kFirstTag + 0x10000);
  // The highlighted field is the second, between its start and end cells.
  for (int column = 6; column <= 13; ++column)
    EXPECT_EQ(BodyCells(*w, 2)[static_cast<std::size_t>(column)] & 0xFFFFFF00u, kFirstTag + 0x20000 + 0x6800)
        << column;
  EXPECT_EQ(BodyCells(*w, 2)[5] & 0xFFFF0000u, 0u);
  const char* expected[][3] = {{"- queue", "  head 0x1000", "stack [0x2000]"},
                               {"+ closed", "stack [0x2000]", ""}};
  for (const auto& lines : expected) {
    Point(*w, 1, 0);
    ASSERT_EQ(w->elementCommand(*w, 2), 1);
    ASSERT_EQ(w->elementCommand(*w, 102), 1);
    DrawAll();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Body(*w, i + 1), lines[i]) << i;
  }
}

TEST_F(ExtCmdTest, AnAddressFieldRunsItsCommandTemplate) {
  WindowRecord* w = OpenTree();
  ASSERT_NE(w, nullptr);
  Point(*w, 1, 0);
  w->elementCommand(*w, 2);
  w->elementCommand(*w, 102);
  DrawAll();
  ASSERT_EQ(Body(*w, 2), "  head 0x1000");
  struct Case {
    int line, column, event;
    std::uint32_t address;
    const char* title;  // of the window the command opens; null: none
  };
  const Case cases[] = {
      {2, 8, 4, 0x1000, "B::Data.dump 0x1000"},
      // A plain field takes no single click; a highlighted one does.
      {2, 8, 102, 0x1000, nullptr},
      {3, 7, 102, 0x2000, "B::Data.dump 8192"},
      {3, 8, 4, 0x2000, "B::Data.dump 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line * 1000 + c.event);
    EMU_ClearSelection();
    Point(*w, c.line, c.column);
    ASSERT_EQ(w->elementCommand(*w, 2), 1);
    EXPECT_EQ(EMU_Selection().address.offset, c.address);
    EXPECT_EQ(EMU_Selection().address.access, TASK_GetMemoryAccess());
    const int windows = WIN_Count();
    EXPECT_EQ(w->elementCommand(*w, c.event), c.title ? 1 : 0);
    if (c.title) {
      ASSERT_EQ(WIN_Count(), windows + 1) << Key();
      EXPECT_EQ(Top()->title, c.title);
      WIN_Close(*Top());
    } else {
      EXPECT_EQ(WIN_Count(), windows);
    }
  }
  // Outside the fields nothing is selected.
  Point(*w, 0, 1);
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
}

TEST_F(ExtCmdTest, AWindowRunsItsUpdateCloseAndMenuRoutines) {
  ASSERT_TRUE(Run("EXTension.MENU")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  EXPECT_EQ(Body(*w, 0), "menu window");
  // The popup menu: the window's entry, then the address menu.
  Point(*w, 0, 0);
  ASSERT_EQ(w->elementCommand(*w, 1), 1);
  const CommandEntry* menu = w->localTables[0];
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu[0].flags, 12u);
  EXPECT_STREQ(menu[0].label, "Pick");
  EXPECT_EQ(menu[1].flags, 0u);
  EXPECT_EQ(w->localTables[1], EMU_AddressPopupMenu);
  exttest::g_printed.clear();
  WIN_SetCurrent(w);
  ASSERT_EQ(menu[0].handler(menu[0].value), 1);
  w->update(*w);
  const std::vector<std::pair<int, std::string>> expected = {{ext_run::kWindowMenu, "picked"},
                                                             {ext_run::kWindowUpdate, "updated"}};
  EXPECT_EQ(exttest::g_printed, expected);
  exttest::g_printed.clear();
  WIN_Close(*w);
  EXPECT_EQ(exttest::g_printed, (std::vector<std::pair<int, std::string>>{{ext_run::kWindowClose, "closed"}}));
  // A window of an unloaded extension runs none of them.
  ASSERT_TRUE(Run("EXTension.MENU")) << Key();
  w = Top();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(Run("EXTension.RESet")) << Key();
  exttest::g_printed.clear();
  w->update(*w);
  WIN_Close(*w);
  EXPECT_TRUE(exttest::g_printed.empty()) << exttest::g_printed.size();
}

TEST_F(ExtCmdTest, ATableTakesNineteenColumnHeaders) {
  ASSERT_TRUE(Run("WinPOS 0. 0. 150. 12."));
  ASSERT_TRUE(Run("EXTension.TABLE")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  std::string expected;
  // Each header padded to its width (its length + 1) and the separator.
  for (int i = 1; i <= 19; ++i) expected += (i < 10 ? "C0" : "C") + std::to_string(i) + " \x10";
  EXPECT_EQ(Header(*w), expected);
  EXPECT_EQ(Body(*w, 0), "row");
}

TEST_F(ExtCmdTest, AWindowOfAnUnloadedExtensionStaysOpenWithoutNewContent) {
  WindowRecord* w = OpenTree();
  ASSERT_NE(w, nullptr);
  const int number = w->number;
  ASSERT_EQ(Body(*w, 0), "kernel");
  ASSERT_TRUE(Run("EXTension.RESet")) << Key();
  // The next pass draws it as every pass does (it has no update handler).
  w->redraw |= kRedrawPartial;
  DrawAll();
  ASSERT_EQ(WIN_ByNumber(number), w);
  EXPECT_TRUE(WIN_InvalidMark(*w));
  EXPECT_NE(Body(*w, 0), "kernel");
  // A draw that goes on until every window is done ends, and the old
  // fields cannot be picked.
  w->redraw |= kRedrawPartial;
  WIN_DrawAll(3);
  EXPECT_TRUE(WIN_InvalidMark(*w));
  Point(*w, 1, 0);
  EXPECT_EQ(w->elementCommand(*w, 2), 0);
  // Loaded again, the old window still shows nothing new.
  ASSERT_TRUE(Run("EXTension.CONFIG " + std::string(KVN_SOURCE_DIR) + "/tests/rtos/fixtures/extcmd.kvn"));
  w->redraw |= kRedrawPartial;
  DrawAll();
  EXPECT_TRUE(WIN_InvalidMark(*w));
  WIN_Close(*w);
  EXPECT_EQ(WIN_ByNumber(number), nullptr);
}

}  // namespace
