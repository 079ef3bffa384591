// ORTI descriptions evaluated against the round-robin kernel of
// programs/rr.elf in target memory: task names, the current task, contexts,
// stacks, the kind windows, and expressions that would change the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/zevfunc.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/ortitask.h"
#include "rtos/task.h"
#include "tests/rtos/rr_memory.h"
#include "trace/core/traceobj.h"
#include "window/win.h"

namespace {

using OrtiEvalTest = RrMemoryTest;

TEST_F(OrtiEvalTest, NamesTheTasksOfTheKernelAndItsCurrentTask) {
  LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  ASSERT_TRUE(ORTI_IsActive());
  std::vector<std::uint32_t> magics;
  ASSERT_TRUE(ORTI_ListTasks(&magics));
  EXPECT_EQ(magics, (std::vector<std::uint32_t>{tcbs_, tcbs_ + kTcbSize, tcbs_ + 2 * kTcbSize}));
  EXPECT_EQ(ORTI_FormatTaskName(tcbs_ + kTcbSize), "producer");
  EXPECT_EQ(ORTI_FindTaskByName("consumer"), tcbs_ + 2 * kTcbSize);
  EXPECT_EQ(ORTI_FindTaskByName("nobody"), kOrtiOtherMagic);
  // What the task core answers from them.
  EXPECT_EQ(TASK_State().otherMagic, 0x80000000u);
  EXPECT_EQ(TASK_FormatName(tcbs_ + 2 * kTcbSize), "consumer");
  std::uint32_t running = 0;
  ASSERT_TRUE(TASK_ReadCurrentTask(running));
  EXPECT_EQ(running, tcbs_ + kTcbSize);
  // The current-task variable is current_task: 4 bytes.
  AddressValue at;
  EXPECT_EQ(ORTI_CurrentTaskVariable(&at), 4);
  EXPECT_EQ(at.offset, Symbol("current_task"));
  EXPECT_EQ(ORTI_ConfigValue("magic"), Symbol("current_task"));
  EXPECT_EQ(ORTI_ConfigValue("magicsize"), 4);
  EXPECT_EQ(ORTI_ConfigValue("magic_service"), 0);
  // The source the task core asks.
  const TaskSource& source = TASK_Source(TaskSourceKind::Orti);
  ASSERT_NE(source.taskName, nullptr);
  TaskNameAnswer name;
  int status = 0;
  ASSERT_TRUE(source.taskName(tcbs_, name, status));
  EXPECT_EQ(name.name, "idle");
  EXPECT_TRUE(name.quoted);
  ASSERT_TRUE(source.taskName(0x1234, name, status));
  EXPECT_EQ(name.name, "00001234");
  EXPECT_FALSE(name.quoted);
  std::uint64_t result = 0;
  ASSERT_TRUE(source.callFunction("TASK.CONFIG", "magicsize", result));
  EXPECT_EQ(result, 4u);
  // The first user function answers as TASK.CONFIG("magic") ... until a reset.
  ScriptFunctionEntry* row = TASK_UserFunctionRow(0);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "TASK.CONFIG");
  EXPECT_EQ(row->resultType, 3u);
  EXPECT_EQ(row->argumentCount, 1u);
  EXPECT_EQ(row->argumentTypes[0], 7u);
  ASSERT_TRUE(Run("TASK.RESET")) << Key();
  EXPECT_STREQ(TASK_UserFunctionRow(0)->name, "TASK.F1");
  EXPECT_FALSE(ORTI_IsActive());
  EXPECT_EQ(TASK_State().otherMagic, 0u);
}

TEST_F(OrtiEvalTest, GivesTheSavedContextOfATask) {
  LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  ASSERT_TRUE(ORTI_HasContexts());
  const std::uint32_t consumer = tcbs_ + 2 * kTcbSize;
  const std::vector<std::uint8_t> tcb = Peek({consumer, kData}, kTcbSize);
  const auto word = [&](int offset) {
    return static_cast<std::uint32_t>(tcb[offset] | tcb[offset + 1] << 8 | tcb[offset + 2] << 16 |
                                      tcb[offset + 3] << 24);
  };
  std::vector<TaskRegisterValue> regs;
  ASSERT_TRUE(TASK_Source(TaskSourceKind::Orti).taskContext(consumer, regs));
  ASSERT_EQ(regs.size(), 3u);
  EXPECT_EQ(regs[0].name, "PC");
  EXPECT_EQ(regs[0].value, word(76));
  EXPECT_EQ(regs[1].name, "SP");
  EXPECT_EQ(regs[1].value, word(72));
  EXPECT_EQ(regs[2].name, "FP");
  EXPECT_EQ(regs[2].value, word(68));
  std::vector<OrtiContextEntry> entries;
  EXPECT_EQ(ORTI_GetTaskContext(0x1234, &entries), 0);
}

TEST_F(OrtiEvalTest, StackObjectsGiveTheirBounds) {
  LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  std::vector<std::uint32_t> stacks;
  ASSERT_EQ(ORTI_ListStacks(&stacks), 3);
  ASSERT_EQ(stacks.size(), 4u);
  EXPECT_EQ(stacks.back(), kOrtiOtherMagic);
  const std::uint32_t base = Symbol("stacks");
  for (int i = 0; i < 3; ++i) {
    OrtiStackBounds b;
    ORTI_StackBounds(static_cast<std::int32_t>(stacks[static_cast<std::size_t>(i)]), &b);
    EXPECT_EQ(b.magic, stacks[static_cast<std::size_t>(i)]);
    EXPECT_EQ(b.low, base + 256u * static_cast<std::uint32_t>(i)) << i;
    EXPECT_EQ(b.high, base + 256u * static_cast<std::uint32_t>(i) + 255) << i;
  }
  OrtiStackBounds none;
  ORTI_StackBounds(12, &none);  // the OS kind, not an object
  EXPECT_EQ(none.magic, kOrtiOtherMagic);
}

TEST_F(OrtiEvalTest, BoundsAndPatternOfAStackObjectAndEdgeValues) {
  LoadOrti(
      "IMPLEMENTATION x { STACK { ADDRESS BASEADDRESS; UINT32 SIZE; UINT32 FILLPATTERN; }; }\n"
      "STACK s { BASEADDRESS = \"0x1000\"; SIZE = \"0x200\"; FILLPATTERN = \"0xA5A5\"; }\n"
      "STACK top { BASEADDRESS = \"0xFFFFFF00\"; SIZE = \"0x100\"; }\n");
  // Without an OS object that names the variables ORTI stays inactive.
  EXPECT_FALSE(ORTI_IsActive());
  EXPECT_NE(TASK_OtherCommands(), nullptr);
  OrtiStackBounds b;
  ORTI_StackBounds(ORTI_FindObject("s", "STACK"), &b);
  EXPECT_EQ(b.low, 0x1000u);
  EXPECT_EQ(b.high, 0x11FFu);
  // The stack at the top of the address space ends at 0xFFFFFFFF, not at a wrapped 0.
  ORTI_StackBounds(ORTI_FindObject("top", "STACK"), &b);
  EXPECT_EQ(b.high, 0xFFFFFFFFu);
}

TEST_F(OrtiEvalTest, AnOsVariableThatTheEvaluatorRefusesEndsTheLoad) {
  const std::string bad[] = {"\"no_such_variable\"", "\"current_task = 0\""};
  for (const std::string& value : bad) {
    WriteFile(dir_ / "bad.orti", "IMPLEMENTATION x { OS { UINT32 RUNNINGTASK; }; }\nOS os { RUNNINGTASK = " +
                                     value + "; }\n");
    EXPECT_FALSE(Run("TASK.ORTI " + (dir_ / "bad.orti"))) << value;
    EXPECT_EQ(Key(), "#emu_ortiesynt") << value;
    EXPECT_EQ(ORTI_ItemCount(), 0) << value;
    EXPECT_FALSE(ORTI_IsActive());
  }
  // The file was closed: it can be replaced and read again.
  WriteFile(dir_ / "bad.orti", "IMPLEMENTATION x { OS { UINT32 RUNNINGTASK; }; }\nOS os { RUNNINGTASK = \"current_task\"; }\n");
  EXPECT_TRUE(Run("TASK.ORTI " + (dir_ / "bad.orti"))) << Key();
  EXPECT_TRUE(ORTI_IsActive());
}

TEST_F(OrtiEvalTest, FormatsValuesByTheirTypes) {
  LoadOrti(
      "IMPLEMENTATION x { OS { ENUM [ \"T1\" = \"1\", \"T2\" = \"2\" ] RUNNINGTASK;\n"
      " ENUM UINT16 [ \"ActivateTask\" = \"0x2A\" ] SERVICETRACE; }; }\n"
      "OS os { RUNNINGTASK = \"current_task\"; SERVICETRACE = \"shared_value\"; }\n");
  EXPECT_EQ(ORTI_FormatTaskName(2), "T2");
  EXPECT_EQ(ORTI_FormatTaskName(3), "00000003");
  EXPECT_EQ(ORTI_FormatServiceName(0x2A), "ActivateTask");
  EXPECT_EQ(ORTI_FormatServiceName(0x2C), "0x002C");
  struct Case {
    std::int32_t type;
    std::uint64_t value;
    const char* text;
  } cases[] = {
      {kOrtiUint8, 0x1FF, "0xFF"},          {kOrtiInt16, 0x12345, "0x2345"},
      {kOrtiUint32, 0x123456789, "0x23456789"}, {kOrtiAddress, 0x10, "0x00000010"},
      {kOrtiInt64, 0x1122334455667788, "0x1122334455667788"},
      {kOrtiString, 5, "cannot display"},   {kOrtiCType, 0x1234, "00001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(ORTI_FormatValue(c.type, nullptr, c.value), c.text) << c.type;
  EXPECT_EQ(ORTI_ConfigValue("magic_service"), Symbol("shared_value"));
}

TEST_F(OrtiEvalTest, ConstantsAreCachedAndVariablesReadAgain) {
  LoadOrti(
      "IMPLEMENTATION x { OS { UINT32 RUNNINGTASK; UINT32 TICKS; UINT32 SUM; }; }\n"
      "OS os { RUNNINGTASK = \"current_task\"; TICKS = \"shared_value\"; SUM = \"3 + 4\"; }\n");
  const std::int32_t os = ORTI_FindObject("os", "OS");
  ASSERT_NE(os, 0);
  std::uint64_t v = 0;
  ASSERT_EQ(ORTI_EvaluateItem(os + 3, &v, nullptr), 1);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(ORTI_Item(os + 3)->flags, kOrtiConstant);
  ASSERT_EQ(ORTI_EvaluateItem(os + 2, &v, nullptr), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(ORTI_Item(os + 2)->flags, kOrtiCompiled);
  Poke({Symbol("shared_value"), kData}, {0x78, 0x56, 0x34, 0x12});
  ASSERT_EQ(ORTI_EvaluateItem(os + 2, &v, nullptr), 1);
  EXPECT_EQ(v, 0x12345678u);
}

TEST_F(OrtiEvalTest, ExpressionsThatWouldChangeTheTargetAreRefused) {
  LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  const std::vector<std::uint8_t> before = Peek({tcbs_, kData}, 3 * kTcbSize);
  const std::int32_t idle = ORTI_FindObject("idle", "TASK");
  ASSERT_NE(idle, 0);
  const std::int32_t task = ORTI_FindKind("TASK");
  for (const char* name : {"POKE", "CALL", "BUMP"}) {
    const std::int32_t decl = ORTI_FindDeclaration(task, name);
    std::int32_t value = 0;
    for (std::int32_t i = idle + 1; i < ORTI_ItemCount() && ORTI_Item(i)->kind == OrtiKind::AttributeValue; ++i)
      if (ORTI_Item(i)->link == decl) value = i;
    ASSERT_NE(value, 0) << name;
    std::uint64_t v = 0;
    EXPECT_EQ(ORTI_EvaluateItem(value, &v, nullptr), -1) << name;
  }
  EXPECT_EQ(Peek({tcbs_, kData}, 3 * kTcbSize), before);
}

TEST_F(OrtiEvalTest, TheTaskWindowShowsOneRowPerTaskWithRefusedCellsEmpty) {
  LoadOrtiFile(Source("tests/rtos/fixtures/rr.orti"));
  const std::vector<std::uint8_t> before = Peek({tcbs_, kData}, 3 * kTcbSize);
  ASSERT_TRUE(Run("TASK.DTASK")) << Key();
  WindowRecord* w = Top();
  ASSERT_NE(w, nullptr);
  DrawAll();
  // Header: the kind and the descriptions in lower case at their columns.
  const std::vector<std::string> header = {HeaderLine(*w)};
  EXPECT_EQ(header[0].rfind("task", 0), 0u) << header[0];
  for (const char* title : {"id", "count", "saved pc", "poke", "call", "bump", "context", "stack"})
    EXPECT_NE(header[0].find(title), std::string::npos) << title << ": " << header[0];
  const std::vector<std::string> rows = {BodyLine(*w, 0), BodyLine(*w, 1), BodyLine(*w, 2)};
  EXPECT_EQ(CleanRow(BodyLine(*w, 3)), "");
  const char* names[] = {"idle", "producer", "consumer"};
  for (int i = 0; i < 3; ++i) {
    const std::string& row = rows[static_cast<std::size_t>(i)];
    EXPECT_EQ(row.rfind(names[i], 0), 0u) << row;
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", i + 1);
    EXPECT_NE(row.find(id), std::string::npos) << row;
    // The context enumeration shows its element's name.
    EXPECT_NE(row.find(std::string(names[i]) + "_ctx"), std::string::npos) << row;
  }
  // The cells of POKE, CALL and BUMP are empty.
  const std::size_t poke = header[0].find("poke");
  const std::size_t context = header[0].find("context");
  for (int i = 0; i < 3; ++i) {
    const std::string cells = rows[static_cast<std::size_t>(i)].substr(poke, context - poke);
    EXPECT_EQ(cells.find_first_not_of(" ."), std::string::npos) << "[" << cells << "]";
  }
  EXPECT_EQ(Peek({tcbs_, kData}, 3 * kTcbSize), before);
}

TEST_F(OrtiEvalTest, InvalidObjectsAndServiceTraceMarks) {
  Poke({Symbol("shared_value"), kData}, {0x2B, 0, 0, 0});
  LoadOrti(
      "IMPLEMENTATION x {\n"
      "  OS { ENUM [ \"ActivateTask\" = \"0x2A\" ] SERVICETRACE, \"service\"; };\n"
      "  RES { UINT32 VALID; UINT32 LEVEL, \"level\"; };\n"
      "}\n"
      "OS os { SERVICETRACE = \"shared_value\"; }\n"
      "RES r0 { VALID = \"0\"; LEVEL = \"5\"; }\n"
      "RES r1 { VALID = \"1\"; LEVEL = \"6\"; }\n");
  ORTI_ShowKind(ORTI_FindKind("OS"));
  WindowRecord* os = Top();
  ASSERT_NE(os, nullptr);
  DrawAll();
  EXPECT_NE(BodyLine(*os, 0).find("ActivateTask (entered)"), std::string::npos) << BodyLine(*os, 0);
  Poke({Symbol("shared_value"), kData}, {0x2A, 0, 0, 0});
  os->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_NE(BodyLine(*os, 0).find("ActivateTask (exited)"), std::string::npos) << BodyLine(*os, 0);

  ORTI_ShowKind(ORTI_FindKind("RES"));
  WindowRecord* res = Top();
  ASSERT_NE(res, nullptr);
  DrawAll();
  const std::vector<std::string> rows = {BodyLine(*res, 0), BodyLine(*res, 1)};
  EXPECT_NE(rows[0].find("(invalid)"), std::string::npos) << rows[0];
  EXPECT_EQ(rows[0].find("0x00000005"), std::string::npos) << rows[0];
  EXPECT_NE(rows[1].find("0x00000006"), std::string::npos) << rows[1];

  // A new load leaves the old windows empty.
  TASK_State().definitionGeneration += 1;
  res->redraw |= kRedrawFull;
  DrawAll();
  EXPECT_EQ(BodyLine(*res, 1).find("0x00000006"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(OrtiEvalTest, TraceWritesOfTheCurrentTaskVariableAssembleInTheTargetsByteOrder) {
  LoadOrti(
      "IMPLEMENTATION x { OS { UINT16 RUNNINGTASK; }; }\n"
      "OS os { RUNNINGTASK = \"*(unsigned short *)0x10001000\"; }\n");
  AddressValue at;
  ASSERT_EQ(ORTI_CurrentTaskVariable(&at), 2);
  // Two byte writes: 0x12, then 0x34.
  std::vector<TraceRecord> records(2, TraceRecord{});
  for (int i = 0; i < 2; ++i) {
    records[static_cast<std::size_t>(i)].data[0] = i == 0 ? 0x12 : 0x34;
    records[static_cast<std::size_t>(i)].laneMask = 1;
    records[static_cast<std::size_t>(i)].width = 1;
  }
  const OrtiRecordReader reader = [&](std::int32_t n, TraceRecord* out) {
    if (n < 0 || n >= static_cast<std::int32_t>(records.size())) return false;
    *out = records[static_cast<std::size_t>(n)];
    return true;
  };
  std::uint64_t value = 0;
  EXPECT_EQ(ORTI_AssembleTraceValue(0, records[0], reader, false, &value), 2);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(ORTI_AssembleTraceValue(0, records[0], reader, true, &value), 2);
  EXPECT_EQ(value, 0x3412u);
  // The records end before the variable is complete.
  EXPECT_EQ(ORTI_AssembleTraceValue(1, records[1], reader, true, &value), 0);
  EXPECT_EQ(value, 0u);
}

}  // namespace
