// The task awareness core without a target program: the reserved magics,
// the current-task variable and its cache, the answer order of the sources,
// names and aliases, the TASK commands' checks and STOre.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/zevfunc.h"
#include "emu/emurun.h"
#include "rtos/task.h"
#include "views/register.h"
#include "tests/rtos/buffer_line.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// A source whose answers the case sets; counts how often it is asked where
// the current task lives.
struct Fake {
  static inline int locationQuestions = 0;
  static inline std::uint32_t location = 0;
  static inline std::string name;
  static inline std::int32_t id = -1;
  static TaskSource Make(bool withName) {
    TaskSource s;
    s.active = [] { return true; };
    s.callFunction = [](const char* function, const char* argument, std::uint64_t& result) {
      if (std::string(function) != "TASK.CONFIG") return false;
      if (std::string(argument) == "magic") {
        ++locationQuestions;
        result = location;
      } else {
        result = 4;
      }
      return true;
    };
    s.listMagics = [](std::vector<std::uint32_t>& out) {
      out = {0x500, 0x600};
      return 2;
    };
    s.taskId = [](std::uint32_t, std::int32_t& out, int& status) {
      status = 0;
      out = id;
      return id >= 0;
    };
    if (withName)
      s.taskName = [](std::uint32_t, TaskNameAnswer& out, int& status) {
        status = 0;
        out.found = !name.empty();
        out.name = name;
        return out.found;
      };
    return s;
  }
};

class TaskTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    Fake::locationQuestions = 0;
    Fake::location = 0;
    Fake::name.clear();
    Fake::id = -1;
    Write("rr.tsk", rr::MinimalDefinition());
  }
  void TearDown() override {
    for (TaskSourceKind k : {TaskSourceKind::Definition, TaskSourceKind::Orti})
      TASK_RegisterSource(k, TaskSource{});
    LoadTest::TearDown();
  }
};

TEST_F(TaskTest, TheReservedMagicsMoveWithOrtiAndComeBackWithReset) {
  EXPECT_EQ(TASK_FormatName(0), "(other)");
  EXPECT_EQ(TASK_FormatName(1), "(kernel)");
  Write("rr.orti", "IMPLEMENTATION x {};\n");
  ASSERT_EQ(Cmd("TASK.ORTI " + Path("rr.orti")), "") << Message();
  EXPECT_EQ(TASK_State().otherMagic, 0x80000000u);
  EXPECT_EQ(TASK_State().kernelMagic, 0x80000001u);
  EXPECT_EQ(TASK_FormatName(0x80000000u), "(other)");
  // A task whose magic is 0 is an ordinary task now.
  EXPECT_EQ(TASK_FormatName(0), "00000000");
  ASSERT_EQ(Run("TASK.RESET"), "") << Message();
  EXPECT_EQ(TASK_State().otherMagic, 0u);
  EXPECT_EQ(TASK_FormatName(0), "(other)");
}

TEST_F(TaskTest, TheCurrentTaskVariableComesFromTheFirstConfigValue) {
  AddressValue at;
  EXPECT_EQ(TASK_GetCurrentMagic(at), 0);
  ASSERT_EQ(Cmd("TASK.CONFIG " + Path("rr.tsk") + " 0x10000100 7"), "") << Message();
  EXPECT_EQ(TASK_GetCurrentMagic(at), 4);
  EXPECT_EQ(at.offset, 0x10000100u);
  EXPECT_EQ(at.access, 0x21000000u);
  EXPECT_EQ(TASK_State().configValues[1], 7);
  // The variable's content is the current task.
  Fill(0x10000100, {0x44, 0x33, 0x22, 0x11});
  std::uint32_t magic = 0;
  EXPECT_TRUE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(magic, 0x11223344u);
  // The places 0 and 0xFFFFFFFF are never read: the task stays "(other)".
  ASSERT_EQ(Cmd("TASK.CONFIG " + Path("rr.tsk") + " 0xFFFFFFFF"), "") << Message();
  EXPECT_FALSE(TASK_ReadCurrentTask(magic));
  EXPECT_EQ(magic, 0u);
  ASSERT_EQ(Run("TASK.RESET"), "") << Message();
  EXPECT_EQ(TASK_GetCurrentMagic(at), 0);
}

TEST_F(TaskTest, TheDescriptionIsAskedOnceUntilTheCacheIsInvalidated) {
  Fake::location = 0x10000200;
  TASK_RegisterSource(TaskSourceKind::Definition, Fake::Make(false));
  AddressValue at;
  EXPECT_EQ(TASK_GetCurrentMagic(at), 4);
  EXPECT_EQ(TASK_GetCurrentMagic(at), 4);
  EXPECT_EQ(at.offset, 0x10000200u);
  EXPECT_EQ(Fake::locationQuestions, 1);
  TASK_InvalidateCurrent();
  TASK_GetCurrentMagic(at);
  EXPECT_EQ(Fake::locationQuestions, 2);
  // A reset advances the awareness generation, which keys the cache.
  const std::uint32_t generation = TASK_State().awarenessGeneration;
  ASSERT_EQ(Run("TASK.RESET"), "");
  EXPECT_GT(TASK_State().awarenessGeneration, generation);
  TASK_GetCurrentMagic(at);
  EXPECT_EQ(Fake::locationQuestions, 3);
}

TEST_F(TaskTest, NamesFollowTheAnswerOrder) {
  struct Case {
    const char* what;
    std::string definitionName;
    std::int32_t id;
    bool orti;
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"definition name", "alpha", 12, true, "alpha", "\"alpha\""},
      {"id fallback", "", 12, true, "12.", "12."},
      {"ORTI name", "", -1, true, "fromorti", "\"fromorti\""},
      {"magic", "", -1, false, "00000500", "00000500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake::name = c.definitionName;
    Fake::id = c.id;
    TASK_RegisterSource(TaskSourceKind::Definition, Fake::Make(true));
    TaskSource orti;
    orti.active = [] { return true; };
    orti.taskName = [](std::uint32_t, TaskNameAnswer& out, int& status) {
      status = 0;
      out.found = true;
      out.name = "fromorti";
      return true;
    };
    TASK_RegisterSource(TaskSourceKind::Orti, c.orti ? orti : TaskSource{});
    TASK_DropAliases();
    EXPECT_EQ(TASK_FormatName(0x500), c.name);
    EXPECT_EQ(TASK_FormatNameQuoted(0x500), c.quoted);
  }
  EXPECT_EQ(TASK_FormatNameQuoted(0), "\"(other)\"");
}

TEST_F(TaskTest, AliasesOverrideNamesAndTooLongOnesAreRefused) {
  Fake::name = "alpha";
  TASK_RegisterSource(TaskSourceKind::Definition, Fake::Make(true));
  ASSERT_EQ(Run("TASK.NAME.Set 0x500 \"one\""), "") << Message();
  ASSERT_EQ(Run("TASK.NAME.Set 0x500 \"two\""), "") << Message();
  EXPECT_EQ(TASK_FormatName(0x500), "two");
  EXPECT_EQ(TASK_FormatNameQuoted(0x500), "\"two\"");
  ASSERT_EQ(Run("TASK.NAME.Set 0x600 \"" + std::string(32, 'x') + "\""), "") << Message();
  EXPECT_EQ(Message(), "too long task name");
  EXPECT_EQ(TASK_FormatName(0x600), "alpha");
  ASSERT_EQ(Run("TASK.NAME.DELete 0x500"), "");
  EXPECT_EQ(TASK_FormatName(0x500), "alpha");
  ASSERT_EQ(Run("TASK.NAME.Set 0x500 \"three\""), "");
  ASSERT_EQ(Run("TASK.NAME.RESet"), "");
  EXPECT_EQ(TASK_FormatName(0x500), "alpha");
  // Ids name tasks only of a monitor or agent.
  EXPECT_EQ(Run("TASK.NAME.Set 12. \"x\""), "##task_nstask");
  // A task named by a string that no task has is refused.
  EXPECT_EQ(Run("TASK.NAME.Set \"nobody\" \"x\""), "##task_nstask");
  EXPECT_EQ(Run("TASK.NAME.Set \"alpha\" \"x\""), "");
}

TEST_F(TaskTest, TheNameWindowShowsEachAliasWithItsKind) {
  Fake::name = "alpha";
  TASK_RegisterSource(TaskSourceKind::Definition, Fake::Make(true));
  ASSERT_EQ(Run("TASK.NAME.Set 0x600 \"mine\""), "") << Message();
  TASK_FormatName(0x500);  // remembered as an automatic name
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  ASSERT_EQ(Run("TASK.NAME"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  // Line 0 is the title line; the header is the line the window shows on top.
  EXPECT_EQ(BufferLine(*w, 1), "   magic  name                             flag");
  EXPECT_EQ(BufferLine(*w, 2), "00000600  mine                             m");
  EXPECT_EQ(BufferLine(*w, 3), "00000500  alpha                            a");
}

TEST_F(TaskTest, ConfigRefusesFilesOfAnotherKind) {
  Write("junk.tsk", "not a task definition at all, not at all....");
  EXPECT_EQ(Cmd("TASK.CONFIG " + Path("junk.tsk")), "#task_invmagic");
  Write("ext.tsk", std::string("KVNM\0xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 45));
  EXPECT_EQ(Cmd("TASK.CONFIG " + Path("ext.tsk")), "#task_invmagic");
  EXPECT_NE(Cmd("TASK.CONFIG " + Path("missing.tsk")), "");
}

TEST_F(TaskTest, ResetHidesTheOtherRowAndNamesTheUserFunctionsAgain) {
  static CommandEntry added[] = {{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
  TASK_SetOtherCommands(added);
  ScriptFunctionEntry* row = TASK_UserFunctionRow(0);
  ASSERT_NE(row, nullptr);
  std::strcpy(row->name, "MY.FUNC");
  REG_SetTaskBack(-1);
  ASSERT_EQ(Run("TASK.RESET"), "");
  EXPECT_EQ(rr::Eval("TASK.BACK()").I(), 1u);
  EXPECT_EQ(TASK_OtherCommands(), nullptr);
  EXPECT_STREQ(TASK_UserFunctionRow(0)->name, "TASK.F1");
  EXPECT_STREQ(TASK_UserFunctionRow(3)->name, "TASK.F4");
}

TEST_F(TaskTest, AccessWithoutAnArgumentRestoresTheDefaultClass) {
  EXPECT_EQ(TASK_GetMemoryAccess(), 0x21000000u);
  ASSERT_EQ(Run("TASK.ACCESS D:0x100"), "") << Message();
  EXPECT_NE(TASK_State().accessClass, 0u);
  EXPECT_EQ(TASK_GetMemoryAccess(), TASK_State().accessClass);
  ASSERT_EQ(Run("TASK.ACCESS"), "");
  EXPECT_EQ(TASK_GetMemoryAccess(), 0x21000000u);
}

TEST_F(TaskTest, StoreWritesTaskReset) {
  ASSERT_EQ(Cmd("STOre " + Path("s.cmm") + " TASK"), "") << Message();
  EXPECT_NE(Read("s.cmm").find(" TASK.RESET\n \n"), std::string::npos) << Read("s.cmm");
}

TEST_F(TaskTest, NoExtensionServiceIsRegistered) {
  EXPECT_FALSE(TASK_ExtHasSpacePageList() || TASK_ExtHasTaskHasStack() || TASK_ExtHasGetSpaceIdInfo() ||
               TASK_ExtHasTaskSpaceId() || TASK_ExtHasTaskTraceId() || TASK_ExtHasHardwareThread() ||
               TASK_ExtHasTaskTtb() || TASK_ExtHasMemModRequest());
  EXPECT_FALSE(TASK_IsAwarenessActive());
  EXPECT_FALSE(TASK_HasContextService());
}

// The current space id while the MMU has task tables (its space-id list):
// without an extension the MMU code names it, the space of the table at base
// 0 (0 when no record has that base).  It is published and stored in the
// register set when the registers are read and when translation is switched.
class TaskSpaceTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    ASSERT_EQ(Run("SYStem.Option MMUSPACES ON"), "");
    Up();
    Write("rr.tsk", rr::MinimalDefinition());
    ASSERT_EQ(Cmd("TASK.CONFIG " + Path("rr.tsk") + " 0x10000100"), "") << Message();
    Fill(0x10000100, {0x00, 0x05, 0x00, 0x00});
  }
  static std::uint32_t* Regs() { return EMU_RegisterContext(kRegCurrent); }
};

TEST_F(TaskSpaceTest, TheMmuTaskTablesNameTheCurrentSpace) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::int32_t space;
  };
  const std::vector<Case> cases = {
      {"no space-id list", {}, -1},
      {"a table at base 0", {"MMU.CreateID D:0x5:0x0 A:0x0"}, 5},
      {"tables elsewhere only", {"MMU.CreateID D:0x7:0x0 A:0x20000"}, 0},
      {"the base-0 table among others",
       {"MMU.CreateID D:0x7:0x0 A:0x20000", "MMU.CreateID D:0x9:0x0 A:0x0"},
       9},
      {"the base-0 table deleted again",
       {"MMU.CreateID D:0x9:0x0 A:0x0", "MMU.CreateID D:0x7:0x0 A:0x20000", "MMU.DeleteID D:0x9:0x0"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run("MMU.RESet"), "");
    for (const std::string& line : c.lines) ASSERT_EQ(Run(line), "") << line;
    const std::uint32_t before = 0xABCDu;
    Regs()[kRegWordSpace] = before;
    // Registers read after a stop: the set gets the task and its space.
    ASSERT_EQ(EMU_FetchRegisterBlock(kRegCurrent, Regs(), 1), 1);
    EXPECT_EQ(TASK_CurrentSpaceId(), c.space);
    EXPECT_EQ(Regs()[kRegWordOwner], 0x500u);
    EXPECT_EQ(Regs()[kRegWordSpace], c.space < 0 ? before : static_cast<std::uint32_t>(c.space));
    std::uint32_t magic = 0;
    EXPECT_TRUE(TASK_ReadCurrentTask(magic));
    EXPECT_EQ(magic, 0x500u);
    EXPECT_EQ(TASK_CurrentSpaceId(), c.space);
  }
}

TEST_F(TaskSpaceTest, SwitchingTranslationReadsTheSpaceAgain) {
  ASSERT_EQ(EMU_FetchRegisterBlock(kRegCurrent, Regs(), 1), 1);
  EXPECT_EQ(TASK_CurrentSpaceId(), -1);
  // A table appears; the next switch of translation (and the table walk's
  // switch) reads the current task and space again.
  ASSERT_EQ(Run("MMU.CreateID D:0x5:0x0 A:0x0"), "");
  Fill(0x10000100, {0x00, 0x06, 0x00, 0x00});
  ASSERT_EQ(Run("MMU.ON"), "");
  EXPECT_EQ(TASK_CurrentSpaceId(), 5);
  EXPECT_EQ(Regs()[kRegWordSpace], 5u);
  EXPECT_EQ(Regs()[kRegWordOwner], 0x600u);
  ASSERT_EQ(Run("MMU.DeleteID D:0x5:0x0"), "");
  ASSERT_EQ(Run("MMU.CreateID D:0x3:0x0 A:0x0"), "");
  ASSERT_EQ(Run("MMU.TableWalk ON"), "");
  EXPECT_EQ(TASK_CurrentSpaceId(), 3);
  EXPECT_EQ(Regs()[kRegWordSpace], 3u);
  // Not while the register set is not current.
  ASSERT_EQ(Run("MMU.DeleteID D:0x3:0x0"), "");
  EMU_InvalidateContext(Regs(), 6);
  ASSERT_EQ(Run("MMU.OFF"), "");
  EXPECT_EQ(TASK_CurrentSpaceId(), 3);
}

}  // namespace
