// The task-aware trace hooks: task switches, task states, service records
// and the task-switch lines of the trace list, answered from the hook
// programs of a task definition, from an ORTI description of the
// round-robin kernel, and from operating-system trace records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/host/file.h"
#include "core/dev.h"
#include "tests/support/sim_debugger.h"

#include "rtos/extcall.h"
#include "rtos/orti.h"
#include "rtos/ortieval.h"
#include "rtos/task.h"
#include "rtos/taskdef.h"
#include "rtos/tasklisthook.h"
#include "rtos/tasktrace.h"
#include "window/win.h"
#include "tests/rtos/rr_kernel.h"
#include "tests/rtos/rr_memory.h"
#include "tools/taskdef/taskasm.h"
#include "tests/trace_core/trace_writer.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/flow/flowtask.h"

namespace {

// The records of a test recording, read by number.
std::vector<TraceRecord>& Records() {
  static std::vector<TraceRecord> records;
  return records;
}
int ReadRecord(std::int32_t number, TraceRecord* out) {
  if (number < 0 || number >= static_cast<std::int32_t>(Records().size())) return -1;
  *out = Records()[static_cast<std::size_t>(number)];
  return 0;
}
const TraceRecord* AccessRecord(std::int32_t number, TraceRecord* scratch) {
  return ReadRecord(number, scratch) == 0 ? scratch : nullptr;
}

// A 32-bit write of value at address (little-endian lanes).
TraceRecord Write(std::uint32_t address, std::uint32_t value) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = kTaskRecordData | kTaskRecordWrite;
  r.address = address;
  r.width = 4;
  r.laneMask = 0xF;
  for (int i = 0; i < 4; ++i) r.data[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return r;
}
// A record of an operating-system trace message of a kind with its value.
TraceRecord OsRecord(std::uint8_t kind, std::uint32_t value, std::uint32_t address = 0) {
  TraceRecord r = Write(address, value);
  r.flags = 0;
  r.control[0] = static_cast<std::uint8_t>(kind << 4);
  return r;
}
TraceRecord Fetch(std::uint32_t address) {
  TraceRecord r;
  TRACE_ClearRecord(r);
  r.flags = 0x2;
  r.address = address;
  r.laneMask = kTaskRecordNoData;
  return r;
}

class TaskTraceTest : public RrMemoryTest {
 protected:
  void SetUp() override {
    RrMemoryTest::SetUp();
    TASK_RegisterTraceAnalysis();
    Records().clear();
  }
  void TearDown() override {
    TASK_FreeDefinition();
    Records().clear();
    RrMemoryTest::TearDown();
  }
};

// ---- Operating-system trace records ---------------------------------------------------------------

TEST_F(TaskTraceTest, OperatingSystemRecordKindsSwitchAndReturnToTheSavedTask) {
  ASSERT_FALSE(TASK_IsAwarenessActive());
  const std::uint32_t other = TASK_State().otherMagic;
  const std::uint32_t kernel = TASK_State().kernelMagic;
  struct Step {
    std::uint8_t kind;
    std::uint32_t value;
    int consumed;
    std::uint32_t magic;  // when consumed
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a return before any kernel entry is no switch",
       {{6, 0x100, 0, 0}, {7, 0x200, 1, 0x200}, {6, 0x300, 0, 0}}},
      {"after a kernel entry a return gives the saved task once",
       {{4, 0, 1, kernel}, {7, 0x200, 1, other}, {6, 0, 1, 0x200}, {6, 0, 0, 0}, {7, 0x400, 1, 0x400}}},
      {"a return right after the kernel entry gives the saved magic, none yet",
       {{4, 0, 1, kernel}, {6, 0, 1, 0}, {6, 0, 0, 0}}},
      {"records of other kinds are no switch", {{0, 0x10, 0, 0}, {1, 0x10, 0, 0}, {5, 0x10, 0, 0}, {3, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    Records().clear();
    for (const Step& s : c.steps) Records().push_back(OsRecord(s.kind, s.value));
    TaskExtCallData context;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      std::uint32_t magic = 0xDEAD;
      const int n = TASK_DetectTaskSwitch(static_cast<std::int32_t>(i), &ReadRecord, context, magic);
      EXPECT_EQ(n, c.steps[i].consumed) << c.what << " step " << i;
      if (n > 0) {
        EXPECT_EQ(magic, c.steps[i].magic) << c.what << " step " << i;
      }
    }
  }
}

TEST_F(TaskTraceTest, OperatingSystemRecordsGiveTheListLinesAndTaskStates) {
  Records() = {OsRecord(4, 0), OsRecord(7, 0x1234ABCD), OsRecord(6, 0x55), OsRecord(0, 0x66, 0x100),
               OsRecord(3, 0, 0x20000400)};
  struct Case {
    int list;               // lines of the trace list
    std::uint32_t magic;    // of the list lines
    const char* line;       // the first line text
    int states;             // records of a state change
    std::uint32_t task, state;
  } cases[] = {
      {1, TASK_State().kernelMagic, "--- TASK = 00000001 ---", 1, 0, 4},
      {1, 0x1234ABCD, "--- TASK = 1234ABCD ---", 1, 0, 7},
      {0, 0, "", 1, 0, 6},
      {0, 0, "", 0, 0, 0},
      {0, 0, "", 1, 0x20000400, 3},
  };
  TaskExtCallData context;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    std::uint32_t magic = 0, printer = 7;
    const int count = TASK_GetSwitchInfo(i, &ReadRecord, context, magic, printer);
    EXPECT_EQ(count, c.list) << i;
    EXPECT_EQ(printer, 0u) << i;
    const std::vector<std::string> lines = TASK_SwitchLineTexts(printer, i, &ReadRecord, context, count, magic);
    if (c.list > 0) {
      EXPECT_EQ(magic, c.magic) << i;
      ASSERT_EQ(lines.size(), 1u) << i;
      EXPECT_EQ(lines[0], c.line) << i;
    } else {
      EXPECT_TRUE(lines.empty()) << i;
    }
    std::uint32_t task = 0, state = 0;
    EXPECT_EQ(TASK_GetTaskState(i, &ReadRecord, context, task, state), c.states) << i;
    if (c.states > 0) {
      EXPECT_EQ(task, c.task) << i;
      EXPECT_EQ(state, c.state) << i;
    }
  }
  // The trace list reaches them through its table.
  std::uint32_t magic = 0, extra = 0;
  TASK_ResetListContext(nullptr);
  EXPECT_EQ(TASK_ListTaskSwitch(1, &AccessRecord, nullptr, &magic, &extra), 1);
  EXPECT_EQ(magic, 0x1234ABCDu);
  std::vector<std::string> texts;
  EXPECT_EQ(TASK_ListSwitchLines(Records()[1], nullptr, 1, magic, extra, texts), 1);
  EXPECT_EQ(texts, std::vector<std::string>{"--- TASK = 1234ABCD ---"});
}

// ---- The hook programs of a task definition ------------------------------------------------------------

// A definition whose hook 1 gives the stack limits (size, start 0x20000000,
// switch addresses 0x30000000 and 0x30000010) and takes every data record
// as a switch to the task in its data value.
std::vector<std::uint8_t> SwitchDefinition(std::uint32_t size) {
  return taskasm::AssembleFile(".header 0\n"
                               ".record hook1\n"
                               "        li " + std::to_string(size) + "\n"
                               "        save 0,0\n"
                               "        li 0x20000000\n"
                               "        save 0,4\n"
                               "        li 0x30000000\n"
                               "        save 0,8\n"
                               "        li 0x30000010\n"
                               "        save 0,12\n"
                               "        ret\n"
                               "        trace 0\n"
                               "        bne 2,none\n"
                               "        trace 3\n"
                               "        save 0,0\n"
                               "        tracenext\n"
                               "none:   ret\n"
                               ".record end\n");
}

TEST_F(TaskTraceTest, HookProgramsSeeEveryRecordUnlessTheStackLimitsAreKnown) {
  TraceRecord skipped = Write(0x20000008, 0x77);
  skipped.flags |= kTaskRecordSkip;
  Records() = {Write(0x30000000, 0x1234), Write(0x20000004, 5), Write(0x40000000, 6), Fetch(0x20000004), skipped,
               Write(0x30000010, 0x99)};
  const std::uint32_t other = TASK_State().otherMagic;
  struct Result {
    int consumed;
    std::uint32_t magic;
  };
  struct Case {
    std::uint32_t size;
    std::vector<Result> results;
  } cases[] = {
      // Size 0: every record goes to the program.
      {0, {{1, 0x1234}, {1, 5}, {1, 6}, {0, 0}, {1, 0x77}, {1, 0x99}}},
      // Inside the range and not at a switch address: the other task;
      // outside, without data or marked to be skipped: no switch.
      {0x100, {{1, 0x1234}, {1, other}, {0, 0}, {0, 0}, {0, 0}, {1, 0x99}}},
  };
  for (const Case& c : cases) {
    TASK_LoadDefinition(SwitchDefinition(c.size));
    ASSERT_TRUE(TASK_IsAwarenessActive());
    TaskTraceData limits;
    TaskExtCallData context;
    TASK_GetStackLimits(limits, &context);
    EXPECT_EQ(limits.stackSize, c.size);
    EXPECT_EQ(limits.stackBase, 0x20000000u);
    EXPECT_EQ(limits.switchAddress[0], 0x30000000u);
    EXPECT_EQ(limits.switchAddress[1], 0x30000010u);
    EXPECT_EQ(context.limits.stackSize, c.size);
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      std::uint32_t magic = 0;
      const int n = TASK_UnwindHook(static_cast<std::int32_t>(i), &ReadRecord, &context, &magic);
      EXPECT_EQ(n, c.results[i].consumed) << c.size << " record " << i;
      if (n > 0) {
        EXPECT_EQ(magic, c.results[i].magic) << c.size << " record " << i;
      }
    }
    // The flow engine asks the same through its table.
    std::uint32_t magic = 0;
    EXPECT_EQ(TASK_DetectSwitchHook(0, &AccessRecord, nullptr, &magic), 1) << c.size;
    EXPECT_EQ(magic, 0x1234u) << c.size;
    EXPECT_EQ(TASK_DetectSwitchHook(2, &AccessRecord, nullptr, &magic), c.size == 0 ? 1 : 0) << c.size;
    TASK_FreeDefinition();
  }
}

// ---- ORTI -------------------------------------------------------------------------------------------------

constexpr char kStateOrti[] =
    "IMPLEMENTATION t {\n"
    "  OS {\n"
    "    ENUM \"struct tcb *\" [ \"idle\" : idle = \"&tcbs[0]\", \"producer\" : producer = \"&tcbs[1]\",\n"
    "                          \"consumer\" : consumer = \"&tcbs[2]\" ] RUNNINGTASK;\n"
    "    ENUM [ \"ActivateTask\" = \"0x2A\", \"Schedule\" = \"0x100\" ] SERVICETRACE;\n"
    "    UINT32 CURRENTSERVICE;\n"
    "  };\n"
    "  TASK { ENUM [ \"RUNNING\" = 1, \"READY\" = 2, \"WAITING\" = 3, \"SUSPENDED\" = 4, \"DORMANT\" = 5 ] STATE; };\n"
    "}\n"
    "OS os { RUNNINGTASK = \"current_task\"; SERVICETRACE = \"shared_value\"; CURRENTSERVICE = \"task_count\"; };\n"
    "TASK idle { STATE = \"tcbs[0].count\"; };\n"
    "TASK producer { STATE = \"tcbs[1].count\"; };\n"
    "TASK consumer { STATE = \"tcbs[2].count\"; };\n";

TEST_F(TaskTraceTest, OrtiServiceRecordsGiveTheServiceAndItsDirection) {
  LoadOrti(kStateOrti);
  ASSERT_TRUE(ORTI_IsActive());
  const std::uint32_t trace = Symbol("shared_value");
  const std::uint32_t current = Symbol("task_count");
  struct Case {
    TraceRecord record;
    bool service;
    std::uint32_t id, kind;
    const char* line;
  } cases[] = {
      {Write(trace, 0x101), true, 0x100, 16, "--- SERVICE = Schedule entry ---"},
      {Write(trace, 0x100), true, 0x100, 32, "--- SERVICE = Schedule exit ---"},
      {Write(trace, 0x2B), true, 0x2A, 16, "--- SERVICE = ActivateTask entry ---"},
      {Write(current, 0x2A), true, 0x2A, 0, "--- SERVICE = ActivateTask ---"},
      {OsRecord(4, 0x101, trace), false, 0, 0, nullptr},  // a record that is no data write
      {Write(0x7FFFFF00, 0x101), false, 0, 0, nullptr},  // no ORTI variable
  };
  for (const Case& c : cases) Records().push_back(c.record);
  TaskExtCallData context;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    std::uint32_t id = 0, kind = 99;
    EXPECT_EQ(TASK_ClassifyServiceRecord(context, i, &ReadRecord, id, kind), c.service) << i;
    std::uint32_t magic = 0, printer = 0;
    const int count = TASK_GetSwitchInfo(i, &ReadRecord, context, magic, printer);
    if (!c.service) {
      EXPECT_EQ(count, 0) << i;
      continue;
    }
    EXPECT_EQ(id, c.id) << i;
    EXPECT_EQ(kind, c.kind) << i;
    ASSERT_EQ(count, 1) << i;
    const std::vector<std::string> lines = TASK_SwitchLineTexts(printer, i, &ReadRecord, context, count, magic);
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << i;
  }
  char name[40];
  EXPECT_EQ(TASK_FormatServiceName(name, sizeof name, 0x2A), 12);
  EXPECT_STREQ(name, "ActivateTask");
}

TEST_F(TaskTraceTest, OrtiTaskSwitchesAndStatesFromTheWritesOfItsVariables) {
  LoadOrti(kStateOrti);
  ASSERT_TRUE(ORTI_IsActive());
  const std::uint32_t producer = tcbs_ + kTcbSize;
  const std::uint32_t consumer = tcbs_ + 2 * kTcbSize;
  const std::uint32_t running = Symbol("current_task");
  TraceRecord skipped = Write(running, consumer);
  skipped.flags |= kTaskRecordSkip;
  struct Case {
    TraceRecord record;
    int switches;             // records of a task switch
    std::uint32_t switchedTo;
    int states;               // records of a state change
    std::uint32_t task, state;
  } cases[] = {
      {Write(running, producer), 1, producer, 1, producer, 1},
      {skipped, 0, 0, 0, 0, 0},
      {Write(producer + 32, 1), 0, 0, 1, producer, 1},
      {Write(producer + 32, 2), 0, 0, 1, producer, 2},
      {Write(consumer + 32, 3), 0, 0, 1, consumer, 3},
      {Write(consumer + 32, 4), 0, 0, 1, consumer, 4},
      // An enumeration text other than the four states, and a value the
      // enumeration does not name.
      {Write(tcbs_ + 32, 5), 0, 0, 1, tcbs_, 0},
      {Write(tcbs_ + 32, 9), 0, 0, 1, tcbs_, 0},
      {OsRecord(7, producer), 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) Records().push_back(c.record);
  TaskExtCallData context;
  TASK_PrepareTaskState(context);
  ASSERT_EQ(context.stateWatches.size(), 3u);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    std::uint32_t magic = 0;
    EXPECT_EQ(TASK_DetectTaskSwitch(i, &ReadRecord, context, magic), c.switches) << i;
    if (c.switches > 0) {
      EXPECT_EQ(magic, c.switchedTo) << i;
    }
    std::uint32_t task = 0, state = 99;
    EXPECT_EQ(TASK_GetTaskState(i, &ReadRecord, context, task, state), c.states) << i;
    if (c.states > 0) {
      EXPECT_EQ(task, c.task) << i;
      EXPECT_EQ(state, c.state) << i;
    }
  }
  std::uint32_t magic = 0, printer = 0;
  ASSERT_EQ(TASK_GetSwitchInfo(0, &ReadRecord, context, magic, printer), 1);
  EXPECT_EQ(TASK_SwitchLineTexts(printer, 0, &ReadRecord, context, 1, magic),
            std::vector<std::string>{"--- TASK = producer ---"});
}

// ---- The task switches of the round-robin kernel under QEMU -------------------------------------

// The replay of fixtures/rr_switch.txt (programs/make_rr_trace.sh): the
// instructions that rr.elf executed and the writes of current_task after
// its stores, as a trace file of 20-byte bus records.  The writes also carry
// the operating-system record kind 7 with the task in their data.
struct Replay {
  tracewriter::Spec spec;
  std::vector<std::pair<std::int32_t, std::uint32_t>> switches;  // record, task
  std::vector<std::uint32_t> pcs;                                 // of each record (0: a write)
};

Replay ReadReplay(const std::string& path) {
  constexpr unsigned kSize = 20;
  Replay out;
  out.spec.recordSize = kSize;
  out.spec.header.timestamps = 1;
  out.spec.header.recordFormat = 0;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    std::uint32_t address = 0, value = 0;
    words >> kind >> std::hex >> address >> value;
    const auto record = static_cast<std::int32_t>(out.pcs.size());
    std::uint8_t r[kSize] = {};
    StoreU64LE(r, static_cast<std::uint64_t>(128 * (record + 1)));
    StoreU32LE(r + 8, address);
    if (kind == "W") {
      StoreU32LE(r + 12, value);
      r[16] = 0x70;  // kind 7: a task switch
      r[18] = 1;     // a write of all four byte lanes
      out.switches.emplace_back(record, value);
      out.pcs.push_back(0);
    } else {
      r[18] = 2;  // a program fetch
      out.pcs.push_back(address);
    }
    out.spec.records.insert(out.spec.records.end(), r, r + kSize);
  }
  out.spec.header.last = static_cast<std::int32_t>(out.pcs.size()) - 1;
  return out;
}

TraceObject* gReplayObject = nullptr;
int ReadReplayRecord(std::int32_t number, TraceRecord* out) {
  TRACE_ClearRecord(*out);
  if (!gReplayObject || !gReplayObject->readFn || number < gReplayObject->First() || number > gReplayObject->Last())
    return -1;
  return gReplayObject->readFn(gReplayObject, number, out, kTraceReadAll);
}

// The three descriptions of the kernel's task switches: none (the
// operating-system record kinds of the trace alone), the hook programs of
// the task definition, ORTI.  Their switch lines name the task, except the
// first (the magic in hex).
struct Awareness {
  const char* what;
  const char* command;
  const char* file;
  bool named;
};
constexpr Awareness kAwarenesses[] = {
    {"operating-system record kinds", nullptr, nullptr, false},
    {"hook programs of the task definition", "TASK.CONFIG", "tests/rtos/fixtures/rr_trace.tsk", true},
    {"ORTI", "TASK.ORTI", "tests/rtos/fixtures/rr.orti", true},
    {"analyzer services of an extension", "EXTension.CONFIG", "tests/rtos/extrr/rrtrace.kvn", true},
};
constexpr const Awareness& kExtension = kAwarenesses[3];

class RrTraceTest : public TaskTraceTest {
 protected:
  void SetUp() override {
    TaskTraceTest::SetUp();
    replay_ = ReadReplay(Source("tests/rtos/fixtures/rr_switch.txt"));
    ASSERT_EQ(replay_.switches.size(), 10u);
    const std::string path = dir_ / "rr.ad";
    tracewriter::WriteFile(path, tracewriter::Build(replay_.spec));
    // The trace methods of the simulator's debugger, the kernel loaded into
    // it with the names of its tasks.
    simtest::SelectSimulator();
    DEV_InitAll();
    DEV_SetCurrent(DEV_Debugger());
    ASSERT_TRUE(Run("SYStem.Up")) << Key();
    ASSERT_TRUE(Run("Data.LOAD.Elf " + Source("tests/rtos/programs/rr.elf"))) << Key();
    const char* names[] = {"idle", "producer", "consumer"};
    for (std::uint32_t i = 0; i < 3; ++i) {
      std::vector<std::uint8_t> name(16, 0);
      std::copy(names[i], names[i] + std::strlen(names[i]), name.begin());
      Poke({tcbs_ + i * kTcbSize + 8, kData}, name);
    }
    ASSERT_TRUE(Run("Trace.LOAD " + path)) << Key();
    gReplayObject = TRACE_Current();
    ASSERT_NE(gReplayObject, nullptr);
    ASSERT_EQ(gReplayObject->Last(), replay_.spec.header.last);
  }
  void TearDown() override {
    gReplayObject = nullptr;
    Run("EXTension.RESet");
    TaskTraceTest::TearDown();
    simtest::ReleaseSimulator();
  }

  // The task switches that the loaded awareness finds in the whole trace.
  static std::vector<std::pair<std::int32_t, std::uint32_t>> Switches() {
    std::vector<std::pair<std::int32_t, std::uint32_t>> found;
    TaskTraceData limits;
    TaskExtCallData context;
    TASK_GetStackLimits(limits, &context);
    for (std::int32_t k = gReplayObject->First(); k <= gReplayObject->Last(); ++k) {
      std::uint32_t magic = 0;
      const int n = TASK_DetectTaskSwitch(k, &ReadReplayRecord, context, magic);
      if (n > 0) found.emplace_back(k, magic);
      if (n > 1) k += n - 1;
    }
    return found;
  }

  // The lines of the printed trace list (WinPrint into kvn.lst).
  std::vector<std::string> PrintedList(const std::string& line) {
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    FILE_UpdateCurrentDir();
    EXPECT_TRUE(Run(line)) << Key();
    std::vector<std::string> lines;
    std::ifstream in(dir_ / "kvn.lst");
    for (std::string text; std::getline(in, text);) lines.push_back(text);
    EXPECT_EQ(chdir(here), 0);
    FILE_UpdateCurrentDir();
    return lines;
  }

  // Unloads what was loaded and loads the description.
  static void Load(const Awareness& a) {
    ASSERT_TRUE(Run("TASK.RESET")) << Key();
    if (a.command) {
      ASSERT_TRUE(Run(std::string(a.command) + " " + Source(a.file))) << a.what << ": " << Key();
    }
  }

  Replay replay_;
};

// "--- TASK = producer    ---" and "--- TASK = producer ---" are one text.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST_F(RrTraceTest, EveryAwarenessFindsTheSwitchesOfTheKernel) {
  for (const Awareness& a : kAwarenesses) {
    ASSERT_NO_FATAL_FAILURE(Load(a));
    EXPECT_EQ(Switches(), replay_.switches) << a.what;
  }
}

TEST_F(RrTraceTest, ThePrintedListShowsTheSwitchesWhereQemuRanThem) {
  const std::string names[] = {"idle", "producer", "consumer"};
  const auto name = [&](std::uint32_t tcb) { return names[(tcb - tcbs_) / kTcbSize]; };
  const auto hex = [](std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return std::string(text);
  };
  for (const Awareness& a : kAwarenesses) {
    SCOPED_TRACE(a.what);
    ASSERT_NO_FATAL_FAILURE(Load(a));
    const std::vector<std::string> lines = PrintedList("WinPrint.Trace.List Address List.TASK");
    // Each switch line with the record rows around it: the store that QEMU
    // executed above, the write of current_task below.
    const auto row = [&](std::size_t i) {
      std::string text = i < lines.size() ? lines[i] : "";
      std::erase(text, '*');
      return Squeezed(text);
    };
    std::vector<std::string> shown, expected;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::size_t at = lines[i].find("--- TASK = ");
      if (at == std::string::npos) continue;
      shown.push_back(row(i - 1) + " | " + Squeezed(lines[i].substr(at)) + " | " + row(i + 1));
    }
    const auto record = [&](std::int32_t k, const std::string& address) {
      char text[40];
      std::snprintf(text, sizeof text, "%+06d %s", k, address.c_str());
      return std::string(text);
    };
    for (const auto& [k, task] : replay_.switches)
      expected.push_back(record(k - 1, "P:" + hex(replay_.pcs[static_cast<std::size_t>(k - 1)])) + " | --- TASK = " +
                         (a.named ? name(task) : hex(task)) + " --- | " + record(k, "D:100012E0"));
    EXPECT_EQ(shown, expected);
  }
}

// A write of width bytes at address as the extension sees it.
TraceRecord TargetWrite(std::uint32_t address, std::uint32_t value, std::uint8_t width) {
  TraceRecord r = Write(address, value);
  r.logicalAddress.offset = address;
  r.width = width;
  r.laneMask = (1u << width) - 1;
  return r;
}

TEST_F(RrTraceTest, TheExtensionGivesItsStatisticsWordsAndTheTaskStatesOfTheKernel) {
  ASSERT_NO_FATAL_FAILURE(Load(kExtension));
  ASSERT_TRUE(TASK_IsAwarenessActive());
  const std::uint32_t current = Symbol("current_task");
  TaskTraceData limits;
  TaskExtCallData context;
  TASK_GetStackLimits(limits, &context);
  EXPECT_EQ(limits.stackSize, 4u);
  EXPECT_EQ(limits.stackBase, current);
  EXPECT_EQ(limits.switchAddress[0], current);
  EXPECT_EQ(limits.switchAddress[1], current);
  // The range of the words: a write inside it that is not at a switch
  // address belongs to no task; outside it nothing reaches the extension.
  {
    const std::uint32_t producer = tcbs_ + kTcbSize;
    struct Case {
      const char* what;
      TraceRecord record;
      int consumed;
      std::uint32_t magic;
    } cases[] = {
        {"the switch address", TargetWrite(current, producer, 4), 1, producer},
        {"inside the range", TargetWrite(current + 2, 0x1000, 2), 1, TASK_State().otherMagic},
        {"beside the range", TargetWrite(current + 4, producer, 4), 0, 0},
        {"a fetch at the switch address", Fetch(current), 0, 0},
    };
    Records().clear();
    for (const Case& c : cases) Records().push_back(c.record);
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
      std::uint32_t magic = 0xDEAD;
      EXPECT_EQ(TASK_DetectTaskSwitch(i, &ReadRecord, context, magic), cases[i].consumed) << cases[i].what;
      if (cases[i].consumed > 0) {
        EXPECT_EQ(magic, cases[i].magic) << cases[i].what;
      }
    }
  }

  // Over the recording every switch makes its task the running one (1).
  TaskExtCallData states;
  TASK_PrepareTaskState(states);
  const std::vector<std::uint32_t> tasks = {tcbs_, tcbs_ + kTcbSize, tcbs_ + 2 * kTcbSize};
  EXPECT_EQ(TASK_ExtSnapshot(), tasks);
  std::vector<std::pair<std::int32_t, std::uint32_t>> running;
  for (std::int32_t k = gReplayObject->First(); k <= gReplayObject->Last(); ++k) {
    std::uint32_t task = 0, state = 0;
    const int n = TASK_GetTaskState(k, &ReadReplayRecord, states, task, state);
    if (n <= 0) continue;
    EXPECT_EQ(n, 1) << k;
    EXPECT_EQ(state, 1u) << k;
    running.emplace_back(k, task);
  }
  EXPECT_EQ(running, replay_.switches);

  // The count field of each TCB is tracked through the writes of its bytes,
  // starting from all ones.
  const std::uint32_t idle = tasks[0], producer = tasks[1], consumer = tasks[2];
  struct Case {
    const char* what;
    TraceRecord record;
    int consumed;
    std::uint32_t task, state;
  } cases[] = {
      {"a word", TargetWrite(producer + 32, 7, 4), 1, producer, 7},
      {"the low byte", TargetWrite(consumer + 32, 5, 1), 1, consumer, 0xFFFFFF05},
      {"then the high half", TargetWrite(consumer + 34, 0, 2), 1, consumer, 0x0000FF05},
      {"the other task's field is its own", TargetWrite(producer + 33, 1, 1), 1, producer, 0x107},
      {"beside the field", TargetWrite(idle + 36, 9, 4), 0, 0, 0},
      {"no TCB", TargetWrite(current + 4, 9, 4), 0, 0, 0},
      {"the running task", TargetWrite(current, producer, 4), 1, producer, 1},
  };
  Records().clear();
  for (const Case& c : cases) Records().push_back(c.record);
  TASK_PrepareTaskState(states);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    std::uint32_t task = 0, state = 0;
    EXPECT_EQ(TASK_GetTaskState(i, &ReadRecord, states, task, state), c.consumed) << c.what;
    if (c.consumed > 0) {
      EXPECT_EQ(task, c.task) << c.what;
      EXPECT_EQ(state, c.state) << c.what;
    }
  }
}

// The record column of a list row: "+00347.".
std::string RecordText(std::int32_t record) {
  char text[16];
  std::snprintf(text, sizeof text, "%+06d.", record);
  return text;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

TEST_F(RrTraceTest, TheListWindowShowsEachSwitchBetweenItsRecords) {
  const std::uint32_t current = Symbol("current_task");
  const std::string names[] = {"idle", "producer", "consumer"};
  for (const Awareness& a : kAwarenesses) {
    SCOPED_TRACE(a.what);
    ASSERT_NO_FATAL_FAILURE(Load(a));
    // The hook programs and the extension print the line themselves, in the
    // attributes they choose; the built-in lines are notices.
    const bool builtIn = a.command == nullptr || std::string(a.command) == "TASK.ORTI";
    for (const auto& [k, task] : replay_.switches) {
      ASSERT_TRUE(Run("Trace.List (" + std::to_string(k - 1) + ".)--(" + std::to_string(k) + ".) Address List.TASK"))
          << Key();
      WindowRecord* w = Top();
      ASSERT_NE(w, nullptr);
      DrawAll();
      const std::string line = "--- TASK = " + (a.named ? names[(task - tcbs_) / kTcbSize] : Hex(task)) + " ---";
      // The body row of the line, between the rows of its records.
      int row = 1;
      while (row + 2 < w->geometry.height && Squeezed(LeftLine(*w, row - 1)) != RecordText(k - 1)) ++row;
      EXPECT_EQ(Squeezed(LeftLine(*w, row - 1)), RecordText(k - 1)) << k;
      EXPECT_EQ(Squeezed(BodyLine(*w, row)), line) << k;
      EXPECT_EQ(Squeezed(LeftLine(*w, row + 1)), RecordText(k)) << k;
      if (builtIn) {
        const std::vector<std::uint32_t> cells = BodyCells(*w, row);
        for (std::size_t c = 0; c < line.size(); ++c) EXPECT_EQ(cells[c] & 0xFFFF00u, kAttrNotice) << k << " " << c;
      }
      // The record below the line is the write the line stands for, as the
      // trace functions give it.
      ASSERT_TRUE(Run("PRINT A.RECORD.OFFSET(" + std::to_string(k) + ".)")) << Key();
      EXPECT_EQ(MessageText(), Hex(current)) << k;
      ASSERT_TRUE(Run("PRINT A.RECORD.DATA(" + std::to_string(k) + ".)")) << Key();
      EXPECT_EQ(MessageText(), Hex(task)) << k;
      ASSERT_TRUE(Run("WinCLEAR")) << Key();
    }
  }
}

}  // namespace
