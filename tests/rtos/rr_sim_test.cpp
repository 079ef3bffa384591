// The task awareness over the round-robin kernel rr.elf running on the
// built-in simulator: names, ids, magics and the current task as gdb printed
// them for the same stop, the saved registers of another task, task-selective
// breakpoints, and repeated questions that stay on the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "emu/emubreak.h"
#include "emu/emucores.h"
#include "emu/emudev.h"
#include "emu/emumsg.h"
#include "emu/emupoll.h"
#include "emu/emurun.h"
#include "rtos/task.h"
#include "tests/rtos/buffer_line.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/support/load_fixture.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// Counts the messages that reach the simulator.
struct Counter {
  static inline EmuMessageExecutor next = nullptr;
  static inline int messages = 0;
  static int Execute(EmuMessage& message, std::uint32_t lengthWord, std::int32_t headerParameter) {
    ++messages;
    return next(message, lengthWord, headerParameter);
  }
};

class RrSimTest : public LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Up();
    symbols_ = rr::Symbols();
    gdb_ = rr::Gdb();
    ASSERT_EQ(gdb_.tcbs.size(), 3u);
    ASSERT_EQ(Run("Data.LOAD.Elf " + rr::kPrograms + "rr.elf"), "") << Message();
    rr::Source::Register(symbols_["task_list"]);
    Write("rr.tsk", rr::MinimalDefinition());
    char config[64];
    std::snprintf(config, sizeof config, " 0x%X", symbols_["current_task"]);
    ASSERT_EQ(Cmd("TASK.CONFIG " + Path("rr.tsk") + config), "") << Message();
  }
  void TearDown() override {
    rr::Source::Unregister();
    EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Counter::next ? Counter::next : nullptr);
    LoadTest::TearDown();
  }
  static bool WaitStopped() {
    for (int i = 0; i < 400 && EMU_RunState() != 0; ++i) EMU_WaitForStop(50);
    return EMU_RunState() == 0;
  }
  // Runs to the n-th stop at a breakpoint in work(), as gdb's "continue".
  void StopInWorkTimes(int n) {
    char line[48];
    std::snprintf(line, sizeof line, "Break.Set 0x%X", symbols_["work"]);
    ASSERT_EQ(Run(line), "") << Message();
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(Run("Go"), "") << Message();
      ASSERT_TRUE(WaitStopped());
    }
    ASSERT_EQ(Run("Break.Delete /ALL"), "") << Message();
  }
  static std::uint32_t CurrentTask() {
    std::uint32_t magic = 0;
    EXPECT_TRUE(TASK_ReadCurrentTask(magic));
    return magic;
  }
  static ParserResult Eval(const std::string& text) { return rr::Eval(text); }

  std::map<std::string, std::uint32_t> symbols_;
  rr::GdbView gdb_;
};

TEST_F(RrSimTest, NamesIdsMagicsAndTheCurrentTaskAreThoseGdbPrinted) {
  StopInWorkTimes(8);
  EXPECT_EQ(CurrentTask(), gdb_.current);
  for (const rr::Tcb& t : gdb_.tcbs) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(TASK_FormatName(t.address), t.name);
    EXPECT_EQ(TASK_FormatNameQuoted(t.address), "\"" + t.name + "\"");
    EXPECT_EQ(TASK_GetTaskId(t.address), t.id);
    EXPECT_EQ(TASK_FindMagicByName(t.name.c_str()), t.address);
    EXPECT_EQ(Eval("TASK.MAGIC(\"" + t.name + "\")").I(), t.address);
    EXPECT_EQ(Eval("TASK.ID(\"" + t.name + "\")").I(), static_cast<std::uint64_t>(t.id));
    char name[48];
    std::snprintf(name, sizeof name, "TASK.NAME(0x%X)", t.address);
    EXPECT_EQ(std::string(Eval(name).S()), t.name);
  }
  // The list holds the three tasks in the order of their ids; the current
  // one is marked.
  TASK_RefreshTaskList();
  const std::vector<TaskListEntry>& list = TASK_TaskList();
  ASSERT_EQ(list.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].magic, gdb_.tcbs[i].address);
    EXPECT_EQ(list[i].sel, list[i].magic == gdb_.current ? 1u : 0u);
  }
  EXPECT_EQ(std::string(Eval("TASK()").S()), "producer");
  // An unknown name is "(other)".
  EXPECT_EQ(Eval("TASK.MAGIC(\"nobody\")").I(), 0u);
  EXPECT_EQ(TASK_FormatName(0), "(other)");
}

// The state line's task field shows the current task; its Tasks menu lists
// every task with the current one marked.  Without an awareness there is no
// task field.
TEST_F(RrSimTest, StateLineShowsTheCurrentTaskAndItsMenuListsTheTasks) {
  StopInWorkTimes(8);
  std::vector<EmuStateField> fields;
  EMU_StateLineFields(fields);
  ASSERT_FALSE(fields.empty());
  EXPECT_EQ(fields[0].width, 32);
  EXPECT_EQ(fields[0].text, "producer" + std::string(24, ' '));
  ASSERT_NE(fields[0].callback, nullptr);
  EmuPopupList menu;
  ASSERT_EQ(TASK_TasksPopup(1, &menu), 1);
  EXPECT_EQ(menu.title, "Tasks");
  ASSERT_EQ(menu.entries.size(), gdb_.tcbs.size() + 1);
  for (std::size_t i = 0; i < gdb_.tcbs.size(); ++i) {
    EXPECT_EQ(menu.entries[i].label, gdb_.tcbs[i].name);
    EXPECT_EQ(menu.entries[i].flags, gdb_.tcbs[i].address == gdb_.current ? 44u : 12u) << i;
  }
  EXPECT_EQ(menu.entries.back().flags, 0u);

  ASSERT_EQ(Cmd("TASK.RESet"), "") << Message();
  EMU_StateLineFields(fields);
  ASSERT_FALSE(fields.empty());
  EXPECT_NE(fields[0].width, 32);
}

TEST_F(RrSimTest, RegisterTaskShowsTheSavedPcAndSpOfTheTask) {
  StopInWorkTimes(8);
  const rr::Tcb& idle = gdb_.tcbs[0];
  ASSERT_EQ(Run("Register.TASK \"idle\""), "") << Message();
  const std::uint32_t* regs = EMU_RegisterContext(kRegCurrent);
  EXPECT_EQ(regs[kRegWordPc], idle.pc);
  EXPECT_EQ(regs[kRegIndexSp], idle.sp);
  // Without a source of saved contexts the task has no registers.
  rr::Source::Unregister();
  EXPECT_NE(Run("Register.TASK 0x10"), "");
}

TEST_F(RrSimTest, BreakSetTaskStopsOnlyWhenThatTaskIsResumed) {
  const rr::Tcb& consumer = gdb_.tcbs[2];
  StopInWorkTimes(1);
  ASSERT_EQ(Run("Break.SetTask \"consumer\""), "") << Message();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Run("Go"), "") << Message();
    ASSERT_TRUE(WaitStopped());
    // The switch has just read the saved PC of the consumer.
    EXPECT_EQ(CurrentTask(), consumer.address);
  }
}

TEST_F(RrSimTest, RepeatedTaskQuestionsSendNoMessage) {
  StopInWorkTimes(2);
  const auto ask = [&] {
    TASK_FindMagicByName("idle");
    TASK_FormatNameCached(gdb_.tcbs[1].address);
    TASK_GetTaskId(gdb_.tcbs[2].address);
    AddressValue at;
    TASK_GetCurrentMagic(at);
    TASK_FindIdByName("consumer");
  };
  ask();
  Counter::next = EMU_RegisteredBackEnd(EmuBackEnd::InstructionSimulator);
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Counter::Execute);
  Counter::messages = 0;
  rr::Source::Reads() = 0;
  for (int i = 0; i < 5; ++i) ask();
  EXPECT_EQ(Counter::messages, 0);
  EXPECT_EQ(rr::Source::Reads(), 0);
  // A run makes the task list and the current task be read again.
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, Counter::next);
  StopInWorkTimes(1);
  EMU_RegisterBackEnd(EmuBackEnd::InstructionSimulator, &Counter::Execute);
  Counter::messages = 0;
  ask();
  EXPECT_GT(Counter::messages, 0);
}

}  // namespace

namespace {

TEST_F(RrSimTest, TaskListShowsOneLinePerTcbWithTheCurrentTaskMarked) {
  StopInWorkTimes(8);
  WIN_SetDisplayMaximum(160, 60, 8, 16);
  WIN_SetScreenSize(160, 60);
  ASSERT_EQ(Run("TASK.List"), "") << Message();
  WindowRecord* w = WIN_At(0);
  ASSERT_NE(w, nullptr);
  WIN_DrawAll(1);
  // Line 0 is the title line; the header is the line the window shows on top.
  EXPECT_EQ(BufferLine(*w, 1).substr(0, 14), "   magic  name");
  for (std::size_t i = 0; i < gdb_.tcbs.size(); ++i) {
    const rr::Tcb& t = gdb_.tcbs[i];
    SCOPED_TRACE(t.name);
    char head[64];
    std::snprintf(head, sizeof head, "%08X  %-33s%d.", t.address, t.name.c_str(), t.id);
    const int r = static_cast<int>(i) + 2;
    EXPECT_EQ(BufferLine(*w, r).substr(0, std::strlen(head)), head);
    // The current task's line is marked.
    const std::uint32_t cell = w->BufferStart()[static_cast<std::ptrdiff_t>(r) * w->bufferWidth];
    EXPECT_EQ((cell & 0xFF00) == (kAttrBodyMarked & 0xFF00), t.address == gdb_.current);
  }
  // Nothing below the last task.
  EXPECT_EQ(BufferLine(*w, 5), "");
  // A double click on the idle task shows its saved registers.
  WIN_Pointer().contentLine = 1;
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegWordPc], gdb_.tcbs[0].pc);
  EXPECT_EQ(EMU_RegisterContext(kRegCurrent)[kRegIndexSp], gdb_.tcbs[0].sp);
}

}  // namespace
