// The nesting analysis driver over the flow traces of the QEMU reference
// recordings: Func and TREE give per function the calls, gross and net
// times that a reference walk over the executed addresses computes (an
// entry is the arrival at a function start by a change of flow, an exit
// the return to the address after the call), the recursive function's
// internal time, and the trap handler counted as an interrupt, so that
// IncludeINTR and IncludeOwn differ by exactly its time.  The engine
// serves one context at a time; calls open at the end of the range are
// closed there and counted once; a task switch record ends the task
// switches from data writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/host/os.h"
#include "cpu/discache.h"
#include "tests/trace_flow/cache_test.h"
#include "tests/trace_stat/held_trace.h"
#include "tests/trace_stat/recording.h"
#include "tests/trace_stat/slice_clock.h"
#include "trace/core/traceobj.h"
#include "trace/flow/flowtypes.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statnest.h"
#include "trace/stat/statnestrun.h"
#include "trace/stat/statprogram.h"

namespace {

using statrecording::kTick;

using heldtrace::FlowTrace;

// The flow trace of the executed addresses, closed by a flow record without
// instructions one tick after the last one.
constexpr std::uint32_t kFuncKind = 0x000;
constexpr std::uint32_t kTreeKind = 0x007;
// The exception entry and its eret in both programs.
constexpr std::uint32_t kExceptionEntry = 0x10000020;
constexpr std::uint32_t kExceptionReturn = 0x100000ac;

// The record flag of an interrupt marker.
constexpr std::uint32_t kInterruptMarker = 0x20000;

std::vector<TraceRecord> FlowTraceOf(const std::vector<std::uint32_t>& pcs, AccessWord access,
                                     std::uint32_t exceptionEntry, std::size_t padding = 0) {
  // Records without flow before the first one make the walk take several
  // blocks of records.
  std::vector<TraceRecord> records(padding);
  for (TraceRecord& r : records) {
    TRACE_ClearRecord(r);
    r.timestamp = 0;
  }
  for (TraceRecord& r : statrecording::FlowRecords(pcs)) {
    const AddressValue a{FLOW_Address(r).offset, access};
    FLOW_SetAddress(r, a);
    r.logicalAddress = a;
    if (a.offset == exceptionEntry) {
      // The exception the trap raised, as the trace records it.
      TraceRecord marker;
      TRACE_ClearRecord(marker);
      marker.flags = kInterruptMarker;
      marker.timestamp = r.timestamp;
      records.push_back(marker);
    }
    records.push_back(r);
  }
  TraceRecord end = flowref::Record({pcs.back(), 0, 0}, static_cast<std::int64_t>(pcs.size()) * kTick);
  const AddressValue a{pcs.back(), access};
  FLOW_SetAddress(end, a);
  end.logicalAddress = a;
  records.push_back(end);
  return records;
}

struct Range {
  std::uint32_t low = 0, size = 0;
  std::string name;
};
std::vector<Range> Functions(const std::string& recording) {
  std::vector<Range> out;
  std::ifstream in(statrecording::Path(recording + ".syms"));
  std::string address, size, type, name;
  while (in >> address >> size >> type >> name)
    out.push_back({static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)),
                   static_cast<std::uint32_t>(std::stoul(size, nullptr, 16)), name});
  return out;
}

// The call sites (call, callr, trap) or return instructions (ret, eret) of
// a recording's program: fixtures/RECORDING.calls and .returns.
std::vector<std::uint32_t> Sites(const std::string& recording, const std::string& kind) {
  std::vector<std::uint32_t> out;
  std::ifstream in(statrecording::Path(recording + "." + kind));
  std::string address;
  while (in >> address) out.push_back(static_cast<std::uint32_t>(std::stoul(address, nullptr, 16)));
  return out;
}

// What the reference walk gives per function (Func) or per call path
// (TREE, the names from the outermost call joined by "/").
struct Figures {
  std::uint64_t count = 0;
  std::int64_t sum = 0;       // gross time of all calls
  std::int64_t total = 0;     // gross time of the calls not inside a call of the same function
  std::int64_t external = 0;  // time in callees (of a recursion: in callees of other functions)
  std::int64_t interrupt = 0; // interrupt time of the calls counted in total
  std::uint64_t openAtEnd = 0;
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "{count " << f.count << " sum " << f.sum << " total " << f.total << " external " << f.external
             << " interrupt " << f.interrupt << " open " << f.openAtEnd << "}";
}

// The reference walk over the executed addresses.  An entry is the arrival
// at a function start from a call site (call, callr, trap) or by a jump
// from outside the function; the trap's arrival at the exception entry is
// an interrupt.  An exit is a change of flow to the address after the
// call of an open call: that call and the calls inside it close, at the
// time of the return instruction (an instruction's time is its start).
// Calls open at the end close at the end time.  The gross time of a call
// leaves out the interrupts inside it unless withInterrupts; an interrupt
// passes its whole time up as interrupt time, a call its own, and a
// callee of the same function passes its callee time instead of its gross
// time.
struct Reference {
  std::map<std::string, Figures> functions;
  std::map<std::string, Figures> paths;

  Reference(const std::vector<std::uint32_t>& pcs, const std::vector<Range>& ranges,
            const std::vector<std::uint32_t>& calls, const std::vector<std::uint32_t>& returns,
            const std::string& interruptEntry, bool withInterrupts) {
    struct Frame {
      std::string name, path;
      std::int64_t entry = 0;
      std::uint32_t returnTo = 0;
      std::int64_t callee = 0, interrupt = 0;
      std::int64_t pathCallee = 0;  // every call path is an entry of its own: no recursion
      bool isInterrupt = false;
    };
    const auto rangeOf = [&](std::uint32_t pc) -> const Range* {
      for (const Range& f : ranges)
        if (pc >= f.low && pc - f.low < f.size) return &f;
      return nullptr;
    };
    const auto isCall = [&](std::uint32_t pc) { return std::find(calls.begin(), calls.end(), pc) != calls.end(); };
    std::vector<Frame> stack;
    const auto close = [&](std::int64_t at, bool open) {
      Frame f = stack.back();
      stack.pop_back();
      std::int64_t measured = at - f.entry;
      if (!withInterrupts) measured -= f.interrupt;
      bool outermost = true;
      for (const Frame& g : stack) outermost = outermost && g.name != f.name;
      for (Figures* n : {&functions[f.name], &paths[f.path]}) {
        ++n->count;
        n->sum += measured;
        if (open) ++n->openAtEnd;
      }
      functions[f.name].external += f.callee;
      paths[f.path].external += f.pathCallee;
      if (outermost) {
        functions[f.name].total += measured;
        functions[f.name].interrupt += f.interrupt;
      }
      Figures& p = paths[f.path];
      p.total += measured;
      p.interrupt += f.interrupt;
      if (stack.empty()) return;
      Frame& caller = stack.back();
      if (f.isInterrupt) {
        caller.interrupt += at - f.entry;
      } else {
        caller.interrupt += f.interrupt;
      }
      if (!f.isInterrupt || withInterrupts) {
        caller.callee += caller.name == f.name ? f.callee : measured;
        caller.pathCallee += measured;
      }
    };
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      const std::uint32_t pc = pcs[i];
      const std::int64_t now = static_cast<std::int64_t>(i) * kTick;
      if (i > 0 && pc == pcs[i - 1] + 4) continue;
      if (i > 0) {
        std::size_t j = stack.size();
        while (j > 0 && stack[j - 1].returnTo != pc) --j;
        if (j > 0) {
          while (stack.size() >= j) close(now - kTick, false);
          continue;
        }
      }
      const Range* f = rangeOf(pc);
      if (!f || f->low != pc) continue;
      const Range* from = i > 0 ? rangeOf(pcs[i - 1]) : nullptr;
      if (i > 0 && !isCall(pcs[i - 1]) && from == f) continue;
      Frame frame;
      frame.name = f->name;
      frame.isInterrupt = f->name == interruptEntry;
      // Without IncludeINTR an interrupt is a call path of its own.
      const bool ownPath = stack.empty() || (frame.isInterrupt && !withInterrupts);
      frame.path = ownPath ? f->name : stack.back().path + "/" + f->name;
      frame.entry = now;
      frame.returnTo = i > 0 ? pcs[i - 1] + 4 : 0;
      stack.push_back(frame);
    }
    // A return instruction at the end closes its call although the return
    // is not seen.
    if (!stack.empty() && std::find(returns.begin(), returns.end(), pcs.back()) != returns.end())
      close(static_cast<std::int64_t>(pcs.size() - 1) * kTick, false);
    const std::int64_t end = static_cast<std::int64_t>(pcs.size()) * kTick;
    while (!stack.empty()) close(end, true);
  }
};

}  // namespace

class NestRunRecordingTest : public flowref::CacheTest {
 protected:
  void Load(const std::string& recording) {
    ASSERT_EQ(Run("Data.LOAD.Elf " + statrecording::Path(recording + ".elf")), "") << Message();
    ANA_ResetCodeLines();
    DIS_ResetCache();
  }
};

// The figures of an analysis run to its end, by function name or call path;
// *slices counts the calls after the first.
std::map<std::string, Figures> Analyse(TraceObject** cell, std::uint32_t kind, std::uint32_t options,
                                       const std::vector<Range>& ranges, int* slices) {
  auto c = std::make_unique<StatContext>();
  STAT_InitContext(*c, cell, kind, nullptr, 0, -1, -1, 0);
  EXPECT_EQ(STAT_ResetAnalysis(*c, 1), 0);
  c->nestOptions = options;
  int r = 0;
  *slices = 0;
  do r = NEST_RunAnalysis(*cell, *c, *slices == 0);
  while (r != 0 && ++*slices < 100000);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c->state, kStatStateRunning);
  EXPECT_EQ(NEST_EngineOwner(), 0) << "the engine is released at the end";
  const auto nameOf = [&](std::uint32_t address) {
    for (const Range& f : ranges)
      if (f.low == address) return f.name;
    return std::string("?");
  };
  std::map<std::string, Figures> out;
  for (std::int32_t i = 0; i < c->entryCount; ++i) {
    const StatEntry* e = c->entries[static_cast<std::size_t>(i)];
    if (e->isRoot || e->count == 0) continue;
    std::string key = nameOf(e->address);
    if (kind == kTreeKind)
      for (const StatEntry* p = e->parent; p && !p->isRoot; p = p->parent) key = nameOf(p->address) + "/" + key;
    Figures& f = out[key];
    f.count += e->count;
    f.sum += e->sumTime;
    f.total += e->totalTime;
    f.external += e->externalSum;
    f.interrupt += e->interruptTime;
    f.openAtEnd += static_cast<std::uint64_t>(e->openEndCount);
  }
  return out;
}

// Func and TREE over the flow traces of both recordings, with interrupts
// left out (IncludeOwn) and included (IncludeINTR), against the reference
// walk over the same addresses.
TEST_F(NestRunRecordingTest, FuncAndTreeGiveTheCallsAndTimesOfTheReferenceWalk) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Load(recording);
    const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
    const std::vector<Range> ranges = Functions(recording);
    const std::vector<std::uint32_t> calls = Sites(recording, "calls");
    const std::vector<std::uint32_t> returns = Sites(recording, "returns");
    ASSERT_FALSE(calls.empty());
    ASSERT_FALSE(returns.empty());
    FlowTrace trace(FlowTraceOf(pcs, kAccessProgram, kExceptionEntry));
    std::map<std::string, std::int64_t> mainSum;
    for (const bool withInterrupts : {false, true}) {
      SCOPED_TRACE(withInterrupts ? "IncludeINTR" : "IncludeOwn");
      const Reference want(pcs, ranges, calls, returns, "exception_entry", withInterrupts);
      const std::uint32_t options = kNestIntrRoot | (withInterrupts ? kNestIncludeIntr : 0);
      int slices = 0;
      const auto byFunction = Analyse(&trace.cell, kFuncKind, options, ranges, &slices);
      EXPECT_EQ(byFunction, want.functions);
      const auto byPath = Analyse(&trace.cell, kTreeKind, options, ranges, &slices);
      EXPECT_EQ(byPath, want.paths);
      mainSum[withInterrupts ? "intr" : "own"] = byFunction.count("main") ? byFunction.at("main").sum : -1;
      // The recursion: every call of fib counts, its time once.
      ASSERT_TRUE(byFunction.count("fib"));
      const Figures& fib = byFunction.at("fib");
      EXPECT_GT(fib.count, 1u);
      EXPECT_LT(fib.total, fib.sum);
      if (!withInterrupts) {
        // The trap handler is an interrupt: it is no callee of main.
        ASSERT_TRUE(byFunction.count("exception_entry"));
        EXPECT_EQ(byFunction.at("main").interrupt, byFunction.at("exception_entry").total);
      }
    }
    // The handler's instructions from its entry up to its return (their
    // ticks) are what IncludeINTR adds to main.
    std::int64_t handlerTicks = 0;
    for (std::size_t i = 0; i < pcs.size(); ++i)
      if (pcs[i] == kExceptionEntry)
        for (std::size_t j = i; j < pcs.size() && pcs[j] != kExceptionReturn; ++j) handlerTicks += kTick;
    EXPECT_GT(handlerTicks, 0);
    EXPECT_EQ(mainSum["intr"] - mainSum["own"], handlerTicks);
  }
}

using statclock::ClockGuard;
using statclock::kTicking;

// A range that ends inside calls closes them at its end, each counted once
// and as open at the end, as the reference walk over the same addresses
// does; cut into slices by the clock, the walk gives the same figures.
TEST_F(NestRunRecordingTest, ARangeEndingInsideCallsClosesThemOnce) {
  const std::string recording = "stat_O0";
  Load(recording);
  const std::vector<Range> ranges = Functions(recording);
  std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  // Inside fib, three calls deep below main.
  std::size_t cut = 0;
  int fibs = 0;
  for (std::size_t i = 1; i < pcs.size() && !cut; ++i)
    if (pcs[i] == 0x10000198 && ++fibs == 3) cut = i + 5;
  ASSERT_NE(cut, 0u);
  pcs.resize(cut);
  const Reference want(pcs, ranges, Sites(recording, "calls"), Sites(recording, "returns"), "exception_entry", false);
  ASSERT_EQ(want.functions.at("fib").openAtEnd, 3u);
  FlowTrace trace(FlowTraceOf(pcs, kAccessProgram, kExceptionEntry, 8000));
  int slices = 0;
  EXPECT_EQ(Analyse(&trace.cell, kFuncKind, kNestIntrRoot, ranges, &slices), want.functions);
  {
    ClockGuard clock(&kTicking);
    EXPECT_EQ(Analyse(&trace.cell, kFuncKind, kNestIntrRoot, ranges, &slices), want.functions);
    EXPECT_GT(slices, 0) << "the walk takes more than one slice";
  }
}

// While one context's analysis is unfinished, another gets "busy" (8192);
// once the first completes, the engine is free for the second.
TEST_F(NestRunRecordingTest, ASecondAnalysisWaitsWhileTheEngineBelongsToAnother) {
  const std::string recording = "stat_O0";
  Load(recording);
  const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  FlowTrace trace(FlowTraceOf(pcs, kAccessProgram, kExceptionEntry, 8000));
  StatContext first, second;
  for (StatContext* c : {&first, &second}) {
    STAT_InitContext(*c, &trace.cell, kFuncKind, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(*c, 1), 0);
  }
  ClockGuard clock(&kTicking);
  ASSERT_EQ(NEST_RunAnalysis(trace.cell, first, true), kNestAgain);
  EXPECT_EQ(NEST_EngineOwner(), first.contextSerial);
  int r = 0;
  int slices = 0;
  while ((r = NEST_RunAnalysis(trace.cell, first, false)) == kNestAgain && ++slices < 100000) {
    EXPECT_EQ(NEST_RunAnalysis(trace.cell, second, false), kNestEngineBusy);
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(NEST_EngineOwner(), 0);
  while ((r = NEST_RunAnalysis(trace.cell, second, false)) == kNestAgain && ++slices < 200000) {
  }
  EXPECT_EQ(r, 0);
  EXPECT_EQ(second.entryCount, first.entryCount);
}

// A context dropped in the middle of its walk (a chart that restarts its
// analysis makes a new one) gives the engine back: the next context is not
// kept busy for ever.  Likewise one set up anew or freed.
TEST_F(NestRunRecordingTest, AContextDroppedInTheMiddleOfItsWalkGivesTheEngineBack) {
  const std::string recording = "stat_O0";
  Load(recording);
  const std::vector<std::uint32_t> pcs = statrecording::Pcs(recording);
  FlowTrace trace(FlowTraceOf(pcs, kAccessProgram, kExceptionEntry, 8000));
  ClockGuard clock(&kTicking);
  enum class Drop { destroyed, setUpAgain, freed };
  for (const Drop drop : {Drop::destroyed, Drop::setUpAgain, Drop::freed}) {
    SCOPED_TRACE(static_cast<int>(drop));
    auto first = std::make_unique<StatContext>();
    STAT_InitContext(*first, &trace.cell, kFuncKind, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(*first, 1), 0);
    ASSERT_EQ(NEST_RunAnalysis(trace.cell, *first, true), kNestAgain);
    ASSERT_EQ(NEST_EngineOwner(), first->contextSerial);
    switch (drop) {
      case Drop::destroyed: first.reset(); break;
      case Drop::setUpAgain: STAT_InitContext(*first, &trace.cell, kFuncKind, nullptr, 0, -1, -1, 0); break;
      case Drop::freed: STAT_FreeContext(*first); break;
    }
    EXPECT_EQ(NEST_EngineOwner(), 0);
    StatContext second;
    STAT_InitContext(second, &trace.cell, kFuncKind, nullptr, 0, -1, -1, 0);
    ASSERT_EQ(STAT_ResetAnalysis(second, 1), 0);
    int r = 0;
    int slices = 0;
    while ((r = NEST_RunAnalysis(trace.cell, second, false)) == kNestAgain && ++slices < 200000) {
    }
    EXPECT_EQ(r, 0) << "the second context never got the engine";
  }
}

// A task switch record (flag 0x1) ends the detection of task switches from
// data writes for the rest of the analysis: data writes before it switch,
// those after it do not.
TEST(NestRunTaskSwitch, ASwitchRecordEndsTheSwitchesFromDataWrites) {
  TraceSource object;
  TraceObject* cell = &object;
  ANA_InitObject(&object);
  object.recordCount = 100;
  *object.firstCell = 0;
  *object.lastCell = 99;
  StatContext c;
  STAT_InitContext(c, &cell, 0x100, nullptr, 0, -1, -1, 0);
  c.startTime = 0;
  ASSERT_EQ(STAT_ResetAnalysis(c, 1), 0);
  ASSERT_EQ(c.taskSwitchFromData, 1);
  ASSERT_EQ(NEST_ProcessEvent(c, 0, 0, 0, 0, 0), 0);
  constexpr std::uint32_t kDataWrite = 0x80000000u;
  struct Step {
    std::uint32_t task, flags, runningAfter;
  };
  const Step steps[] = {{0x100, kDataWrite, 0x100}, {0x200, 0x1, 0x200}, {0x300, kDataWrite, 0x200},
                        {0x100, 0x1, 0x100}};
  std::int64_t t = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.task);
    t += 128;
    EXPECT_EQ(NEST_TaskSwitchRecord(c, 0, s.task, nullptr, s.flags, static_cast<TracePosition>(t), t), 0);
    ASSERT_NE(c.currentTask[0], nullptr);
    EXPECT_EQ(c.currentTask[0]->taskId, s.runningAfter);
  }
  EXPECT_EQ(c.taskSwitchFromData, 0);
}
