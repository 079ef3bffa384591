// The instruction statistic.  Hand-made instructions show the rules of the
// collection (counts and flags of an instruction and the bytes around it, a
// branch taken and not taken, times up to the next instruction, pages
// crossed, Set and Delete keeping the counts) and the figures of a range
// (coverage, the cells of the column sets, the cpi cells).  ISTATistic.ADD
// over the flow trace of each QEMU reference recording counts every
// instruction as often as the log lists it, with the outcomes of its
// conditional branches as fixtures/istat.py classifies them from the next
// logged address, and the sums over each function's nm -S range; over the
// program-record file every instruction gets the time up to the next one.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/discache.h"
#include "emu/marks.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "trace/core/tracefile.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowclient.h"
#include "trace/stat/istat.h"
#include "trace/stat/istatview.h"
#include "tests/trace_stat/window_text.h"
#include "core/cbf.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

constexpr AccessWord kCode = kAccessProgram;

FlowInstruction Insn(std::int64_t position, std::uint32_t address, std::int64_t time, std::uint32_t cls = 0,
                     bool jumped = false, std::uint32_t length = 4, std::uint32_t core = 0) {
  static const std::uint8_t code[8] = {};
  FlowInstruction i;
  i.core = core;
  i.address = AddressValue{address, kCode};
  i.length = length;
  i.code = code;
  i.position = position;
  i.time = time;
  i.discontinuity = jumped ? 0x2000 : 0;
  i.cls = cls;
  return i;
}

IstatEntry At(const IstatTable& t, std::uint32_t address) { return t.Entry(address, kCode); }

TEST(IstatCollection, AnInstructionExecutedTwiceCountsOnItsFirstByteAndMarksItsBytes) {
  IstatTable t;
  IstatCollector c(t);
  c.Instruction(Insn(1, 0x1000, 100));
  c.Instruction(Insn(2, 0x1000, 150, 0, true));
  c.Instruction(Insn(3, 0x1000, 170, 0, true));
  const IstatEntry e = At(t, 0x1000);
  EXPECT_EQ(e.flags, 0x03);
  EXPECT_EQ(e.execCount, 3u);
  EXPECT_EQ(e.notExecCount, 0u);
  // The times up to the next instruction; the last one gets none.
  EXPECT_EQ(e.timeSum, 70u);
  for (std::uint32_t a : {0x1001u, 0x1002u, 0x1003u}) EXPECT_EQ(At(t, a).flags, 0x01) << a;
  EXPECT_EQ(At(t, 0x1004).flags, 0x02);
  EXPECT_EQ(At(t, 0x1004).execCount, 0u);
  EXPECT_EQ(c.RunTime(), 70);
}

TEST(IstatCollection, ABranchTakenOnceAndNotTakenOnceKeepsNoPendingBit) {
  constexpr std::uint32_t kBranch = 0x2;
  struct Case {
    std::vector<bool> jumps;  // the outcome of each run: the next instruction was jumped to
    std::uint8_t flags;
    std::uint64_t exec, notExec;
  };
  const Case cases[] = {
      {{true}, 0x0F, 1, 0},          // only taken: not yet seen not taken
      {{false}, 0x17, 0, 1},         // only not taken
      {{true, false}, 0x07, 1, 1},   // both
      {{false, false}, 0x17, 0, 2},
  };
  for (const Case& k : cases) {
    IstatTable t;
    IstatCollector c(t);
    std::int64_t p = 0;
    for (const bool jump : k.jumps) {
      ++p;
      c.Instruction(Insn(p, 0x2000, p * 10, kBranch, true));
      ++p;
      c.Instruction(Insn(p, jump ? 0x3000 : 0x2004, p * 10, 0, jump));
    }
    const IstatEntry e = At(t, 0x2000);
    EXPECT_EQ(e.flags, k.flags);
    EXPECT_EQ(e.execCount, k.exec);
    EXPECT_EQ(e.notExecCount, k.notExec);
  }
}

TEST(IstatCollection, InstructionsAcrossAPageRepeatedPositionsAndBreakpointsAndGaps) {
  IstatTable t;
  IstatCollector c(t);
  c.Instruction(Insn(1, 0x10FE, 0));
  EXPECT_EQ(At(t, 0x10FE).flags, 0x03);
  EXPECT_EQ(At(t, 0x10FF).flags, 0x01);
  EXPECT_EQ(At(t, 0x1100).flags, 0x01);
  EXPECT_EQ(At(t, 0x1101).flags, 0x01);
  EXPECT_EQ(At(t, 0x1102).flags, 0x02);
  EXPECT_EQ(At(t, 0x10FE).execCount, 1u);  // an unaligned start is counted too
  // A position at or before the last one is not counted again.
  c.Instruction(Insn(1, 0x10FE, 5));
  EXPECT_EQ(At(t, 0x10FE).execCount, 1u);
  // A software breakpoint counts nothing but ends the time of the one before.
  c.Instruction(Insn(2, 0x4000, 40, 0x100));
  EXPECT_EQ(At(t, 0x4000).flags, 0);
  EXPECT_EQ(At(t, 0x10FE).timeSum, 40u);
  // After a gap nothing waits for its time.
  c.Instruction(Insn(3, 0x5000, 50));
  c.Gap(0);
  c.Instruction(Insn(4, 0x6000, 90));
  EXPECT_EQ(At(t, 0x5000).timeSum, 0u);
  // The cores keep their own times.
  c.Instruction(Insn(5, 0x7000, 100, 0, true, 4, 1));
  c.Instruction(Insn(6, 0x6000, 130, 0, true, 4, 0));
  c.Instruction(Insn(7, 0x7004, 160, 0, false, 4, 1));
  EXPECT_EQ(At(t, 0x6000).timeSum, 40u);
  EXPECT_EQ(At(t, 0x7000).timeSum, 60u);
}

// The program's table through the commands of the group.
class IstatCommandTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ISTAT_Close();
  }
  void TearDown() override {
    ISTAT_Close();
    CacheTest::TearDown();
  }
};

TEST_F(IstatCommandTest, SetAndDeleteChangeOnlyTheFlagsAndInitReleasesTheTable) {
  ISTAT_Open();
  IstatCollector c(*ISTAT_Table());
  c.Instruction(Insn(1, 0x10000004, 0));
  c.Instruction(Insn(2, 0x10000008, 16));
  const std::uint32_t changes = ISTAT_ChangeCount();
  ASSERT_EQ(Run("Analyzer.ISTATistic.Set P:0x10000000--0x1000000F"), "") << Message();
  EXPECT_NE(ISTAT_ChangeCount(), changes);
  const IstatTable& t = *ISTAT_Table();
  for (std::uint32_t a = 0x10000000; a < 0x10000010; ++a) EXPECT_EQ(t.Entry(a, kCode).flags, 0x01) << a;
  EXPECT_EQ(t.Entry(0x10000010, kCode).flags, 0x00);
  EXPECT_EQ(t.Entry(0x10000004, kCode).execCount, 1u);
  EXPECT_EQ(t.Entry(0x10000004, kCode).timeSum, 16u);
  ASSERT_EQ(Run("Analyzer.ISTAT.D P:0x10000004"), "") << Message();
  EXPECT_EQ(t.Entry(0x10000004, kCode).flags, 0x00);
  EXPECT_EQ(t.Entry(0x10000005, kCode).flags, 0x01);
  EXPECT_EQ(t.Entry(0x10000004, kCode).execCount, 1u);
  // Without an argument nothing happens.
  ASSERT_EQ(Run("Analyzer.ISTAT.Set"), "") << Message();
  ASSERT_EQ(Run("Analyzer.ISTAT.Init"), "") << Message();
  EXPECT_EQ(ISTAT_Table(), nullptr);
  ASSERT_EQ(Run("Analyzer.ISTAT.RESet"), "") << Message();
  EXPECT_EQ(ISTAT_Table(), nullptr);
}

TEST_F(IstatCommandTest, TheFiguresOfARangeGiveTheCellsOfEachColumnSet) {
  ISTAT_Open();
  IstatCollector c(*ISTAT_Table());
  // 0x100: executed 300 times, each 128 units; 0x104 a branch not taken
  // once; 0x10C never executed.
  std::int64_t p = 1;
  for (int i = 0; i < 300; ++i, ++p) c.Instruction(Insn(p, 0x100, p * 128, 0, true));
  c.Instruction(Insn(p, 0x104, p * 128, 0x2, false));
  ++p;
  c.Instruction(Insn(p, 0x108, p * 128));
  ISTAT_State().runTime = 128 * 400;
  const AddressValue at{0x100, kCode};
  const IstatRangeFigures f = ISTAT_RangeFigures(at, 16);
  EXPECT_EQ(f.exec, 301u);  // 0x108 ran once, the branch's run moved to notExec
  EXPECT_EQ(f.notExec, 1u);
  EXPECT_EQ(f.first, 300u);
  EXPECT_EQ(f.time, 301u * 128);  // the last instruction gets no time
  EXPECT_EQ(f.covered, 8u);  // 0x100 and 0x108; the branch keeps a pending bit
  EXPECT_FALSE(f.fullyCovered);
  EXPECT_TRUE(ISTAT_RangeFigures(at, 4).fullyCovered);
  // One fully covered instruction of four: 25 %.
  EXPECT_EQ(ISTAT_RangeCells(AddressValue{0x108, kCode}, 16, IstatColumns::Coverage),
            "        1          0   25.000% ");
  EXPECT_EQ(ISTAT_RangeCells(at, 16, IstatColumns::Coverage), "      301          1   50.000% ");
  for (const IstatColumns set : {IstatColumns::Samples, IstatColumns::TraceClocks, IstatColumns::Clocks,
                                 IstatColumns::Coverage}) {
    EXPECT_EQ(static_cast<int>(ISTAT_RangeCells(at, 16, set).size()), ISTAT_ColumnsWidth(set));
    EXPECT_EQ(ISTAT_MarksColumn(set)->width, ISTAT_ColumnsWidth(set));
  }
  EXPECT_EQ(ISTAT_ColumnsWidth(IstatColumns::Samples), 31);
  EXPECT_EQ(ISTAT_ColumnsWidth(IstatColumns::Clocks), 28);
  // Without a clock factor no clocks: the cpi is 0; a range whose first byte
  // never ran shows "  -  ".
  EXPECT_EQ(ISTAT_RangeCells(at, 16, IstatColumns::Clocks), "      300          0   0.00 ");
  EXPECT_EQ(ISTAT_RangeCells(AddressValue{0x10C, kCode}, 4, IstatColumns::Clocks), "        0          0    -   ");
  // The trace list: a module line shows no count.
  const std::string line = ISTAT_RangeCells(at, 16, IstatColumns::TraceList, ' ', false);
  EXPECT_EQ(line.substr(9, 11), "         - ");
}

TEST_F(IstatCommandTest, PerfSamplesCountOnlyInTheTimeAndTheCountCellsShowNone) {
  ISTAT_Open();
  for (int i = 0; i < 25; ++i) ISTAT_AddSample(AddressValue{0x200, kCode});
  ISTAT_AddSample(AddressValue{0x2FF, kCode});
  const IstatTable& t = *ISTAT_Table();
  EXPECT_EQ(t.Entry(0x200, kCode).flags, 0x03);
  EXPECT_EQ(t.Entry(0x200, kCode).timeSum, 25u);
  EXPECT_EQ(t.Entry(0x200, kCode).execCount, 0u);
  EXPECT_EQ(t.Entry(0x201, kCode).flags, 0x02);
  EXPECT_EQ(t.Entry(0x300, kCode).flags, 0x02);  // the next byte across the page
  ISTAT_State().owner = kIstatSourcePerf;
  ISTAT_State().timeBase = kIstatTimeBaseSamples;
  // S is 0: the cpi cell shows "  -  ".
  EXPECT_EQ(ISTAT_RangeCells(AddressValue{0x200, kCode}, 4, IstatColumns::Clocks), "        0          0    -   ");
  EXPECT_EQ(ISTAT_RangeCells(AddressValue{0x200, kCode}, 4, IstatColumns::Samples).substr(0, 10), "        25");
  // DEFault of /ISTAT: the samples of a PERF table, else the clocks.
  ASSERT_EQ(Run("Data.List P:0x10000000 /ISTAT"), "") << Message();
  EXPECT_EQ(DATA_PendingMarks(), ISTAT_MarksColumn(IstatColumns::Samples));
  ISTAT_State().owner = kIstatSourceTrace;
  ASSERT_EQ(Run("Data.List P:0x10000000 /ISTAT"), "") << Message();
  EXPECT_EQ(DATA_PendingMarks(), ISTAT_MarksColumn(IstatColumns::Clocks));
  ASSERT_EQ(Run("Data.List P:0x10000000 /ISTAT COVerage /Track"), "") << Message();
  EXPECT_EQ(DATA_PendingMarks(), ISTAT_MarksColumn(IstatColumns::Coverage));
  EXPECT_NE(Run("Data.List P:0x10000000 /ISTAT NOSUCH"), "");
}

// ---- The reference recordings ---------------------------------------------------------------------

// fixtures/stat_LEVEL.istat (fixtures/istat.py).
struct Expected {
  struct Pc {
    std::uint64_t count = 0, notTaken = 0, taken = 0;
  };
  struct Function {
    std::uint32_t low = 0, size = 0;
    std::uint64_t exec = 0, notExec = 0, first = 0;
    std::string name;
  };
  std::map<std::uint32_t, Pc> pcs;
  std::vector<Function> functions;
};
Expected ReadExpected(const std::string& recording) {
  Expected e;
  std::ifstream in(statrecording::Path(recording + ".istat"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, address;
    s >> kind >> address;
    const auto a = static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
    if (kind == "I") {
      Expected::Pc& p = e.pcs[a];
      s >> p.count >> p.notTaken >> p.taken;
    } else if (kind == "F") {
      Expected::Function f;
      f.low = a;
      s >> f.size >> f.exec >> f.notExec >> f.first >> f.name;
      e.functions.push_back(f);
    }
  }
  return e;
}

class IstatRecordingTest : public IstatCommandTest {
 protected:
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

TEST_F(IstatRecordingTest, AddOverTheFlowTraceCountsEveryInstructionAsTheLogListsIt) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    ISTAT_Close();
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
    for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
    records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
    heldtrace::FlowTrace trace(std::move(records));
    ASSERT_TRUE(ISTAT_AddFromTrace(trace.cell, false));
    EXPECT_EQ(ISTAT_State().owner, kIstatSourceTrace);
    const IstatTable& t = *ISTAT_Table();
    const Expected want = ReadExpected(recording);
    ASSERT_GT(want.pcs.size(), 100u);
    std::uint64_t executed = 0;
    t.ForEachPage([&](std::uint32_t, std::uint32_t page, const IstatPage& p) {
      for (std::uint32_t low = 0; low < 256; ++low) {
        const IstatEntry e = p.Entry(low);
        const std::uint32_t a = page + low;
        const auto it = want.pcs.find(a);
        if (it == want.pcs.end()) {
          EXPECT_EQ(e.execCount + e.notExecCount, 0u) << std::hex << a;
          continue;
        }
        ++executed;
        const Expected::Pc& w = it->second;
        EXPECT_EQ(e.execCount, w.count - w.notTaken) << std::hex << a;
        EXPECT_EQ(e.notExecCount, w.notTaken) << std::hex << a;
        EXPECT_TRUE(e.flags & 0x03) << std::hex << a;
        if (w.taken || w.notTaken) {
          EXPECT_EQ(e.flags & 0x1C, 0x04 | (w.notTaken ? 0 : 0x08) | (w.taken ? 0 : 0x10)) << std::hex << a;
        }
        for (std::uint32_t k = 1; k < 4; ++k) EXPECT_TRUE(t.Entry(a + k, kCode).flags & 0x01) << std::hex << a + k;
      }
      return true;
    });
    EXPECT_EQ(executed, want.pcs.size());
    // The sums over each function's range, and the count of its first address.
    for (const Expected::Function& f : want.functions) {
      SCOPED_TRACE(f.name);
      const IstatRangeFigures r = ISTAT_RangeFigures(AddressValue{f.low, kCode}, f.size);
      EXPECT_EQ(r.exec, f.exec);
      EXPECT_EQ(r.notExec, f.notExec);
      EXPECT_EQ(r.first, f.first);
    }
    EXPECT_GT(ISTAT_State().runTime, 0);
  }
}

// The program-record file: record i at i x kTick, so every instruction gets
// kTick per run but the last one of the trace.
TEST_F(IstatRecordingTest, AddOverTheProgramRecordsGivesEveryInstructionItsTime) {
  const char* recording = "stat_O2";
  Load(recording);
  statrecording::WriteProgramRecords(Path("program.ad"), recording);
  TraceSource source;
  TraceObject file;
  ANA_InitObject(&source);
  ANA_InitFromDescriptor(&file, &source, 0);
  ASSERT_EQ(ANA_LoadTraceFileInto(&file, Path("program.ad").c_str(), kTraceAnalyzerMagic), 1);
  ASSERT_EQ(file.stateFn(&file, nullptr), 1);
  ASSERT_TRUE(ISTAT_AddFromTrace(&file, false));
  ANA_FreeObjectBuffers(&file);
  const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  const Expected want = ReadExpected(recording);
  const IstatTable& t = *ISTAT_Table();
  for (const auto& [a, w] : want.pcs) {
    const IstatEntry e = t.Entry(a, kCode);
    const std::uint64_t runs = w.count - (a == pcs.back() ? 1 : 0);
    EXPECT_EQ(e.timeSum, runs * statrecording::kTick) << std::hex << a;
    EXPECT_EQ(e.execCount + e.notExecCount, w.count) << std::hex << a;
  }
  EXPECT_EQ(ISTAT_State().runTime, static_cast<std::int64_t>(pcs.size() - 1) * statrecording::kTick);
}

// The list window: the functions with their figures, the notice when the
// table belongs to the other source, and the unit of PERF samples.
std::int64_t FakeRates(std::int32_t* flag, std::int64_t* timePerSample, std::int64_t* clocksPerSample,
                       std::int64_t* runTime) {
  *flag = 0;
  *timePerSample = 1280;  // 100 ns a sample
  *clocksPerSample = 20;
  *runTime = 1280 * 100;
  return 20;
}

TEST_F(IstatRecordingTest, TheListWindowShowsTheFunctionsOrTheNoticeOfTheOtherSource) {
  Load("stat_O2");
  const std::vector<std::uint32_t> pcs = statrecording::Pcs("stat_O2");
  std::vector<TraceRecord> records = statrecording::FlowRecords(pcs);
  for (TraceRecord& r : records) heldtrace::ProgramAccess(r);
  records.push_back(heldtrace::ClosingRecord(pcs.back(), static_cast<std::int64_t>(pcs.size()) * statrecording::kTick));
  heldtrace::FlowTrace trace(std::move(records));
  ASSERT_TRUE(ISTAT_AddFromTrace(trace.cell, false));
  WinPendingDefinition& wide = WIN_PendingDefinition();
  wide.width = 160;
  wide.height = 30;
  ASSERT_EQ(Run("Analyzer.ISTATistic.ListFunc"), "") << Message();
  ASSERT_GT(WIN_Count(), 0);
  WindowRecord* w = WIN_At(WIN_Count() - 1);
  ASSERT_EQ(w->helpKey, "EMU:T?.ISTAT.L");
  const auto draw = [&] {
    WIN_SetCurrent(w);
    WIN_AfterDraw(*w, w->draw(*w));
    std::string all;
    for (const std::string& line : stattext::Text(*w)) all += line + "\n";
    return all;
  };
  const std::string shown = draw();
  EXPECT_NE(shown.find("fib"), std::string::npos) << shown;
  // The header says how a function's time is counted, above the headings.
  const std::size_t convention = shown.find("time: every instruction counts for the range holding it, a return included");
  EXPECT_NE(convention, std::string::npos) << shown;
  EXPECT_LT(convention, shown.find("address")) << shown;
  // _start ran five of its six instructions (the buffer holds the start of
  // the coverage cells).
  EXPECT_NE(shown.find("+'_start                                      83.33"), std::string::npos) << shown;
  // The toolbar runs the method's commands.
  ASSERT_NE(w->buttonTable, nullptr);
  std::vector<std::string> buttons;
  for (const CommandEntry* b = w->buttonTable; b->flags != 0; ++b) buttons.push_back(b->shortName);
  EXPECT_EQ(buttons.size(), 5u);
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), buttons.front() + ".ISTAT.SAVE *"), buttons.end());
  // The table filled by PERF while the window came from the trace group.
  ISTAT_State().owner = kIstatSourcePerf;
  const std::string notice = draw();
  EXPECT_NE(notice.find("ISTAT used by different method"), std::string::npos)
      << notice << ISTAT_State().commandSource << " " << ISTAT_State().owner;
  ISTAT_State().owner = kIstatSourceTrace;
  EXPECT_EQ(draw().find("ISTAT used by different method"), std::string::npos);
  // A double click on fib lists its code with the ISTAT columns.
  int fib = -1;
  const std::vector<std::string> rows = stattext::Text(*w);
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i].find("'fib") != std::string::npos) fib = static_cast<int>(i) - 1;
  ASSERT_GE(fib, 0) << shown;
  WIN_Pointer().contentLine = fib;
  WIN_Pointer().cell = 0;
  const int windows = WIN_Count();
  EXPECT_EQ(w->elementCommand(*w, 4), 1);
  ASSERT_EQ(WIN_Count(), windows + 1);
  EXPECT_EQ(DATA_PendingMarks(), ISTAT_MarksColumn(IstatColumns::Clocks));
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* other = WIN_At(i); other != w) {
      WIN_Close(*other);
      break;
    }
  ASSERT_EQ(WIN_Count(), windows);
  WIN_Close(*w);

  // PERF samples: the time and clocks of the samples by the analyser's rates.
  ISTAT_RegisterPerfRates(&FakeRates);
  ISTAT_Close();
  for (int i = 0; i < 30; ++i) ISTAT_AddSample(AddressValue{0x1000012C, kCode});
  ISTAT_State().owner = kIstatSourcePerf;
  ISTAT_State().timeBase = kIstatTimeBaseSamples;
  ISTAT_State().runTime = 1280 * 100;
  const std::string cells = ISTAT_RangeCells(AddressValue{0x1000012C, kCode}, 4, IstatColumns::PerfList);
  EXPECT_EQ(cells.substr(0, 11), "        30 ");
  EXPECT_NE(cells.find("       600 "), std::string::npos) << cells;  // 30 samples of 20 clocks
  EXPECT_NE(cells.find(" 30.000%"), std::string::npos) << cells;    // 30 of the run's 100 sample times
  ISTAT_RegisterPerfRates(nullptr);
}

}  // namespace
