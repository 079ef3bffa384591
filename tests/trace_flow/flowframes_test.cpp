// The program-flow frame decoder over NIOS II code in the simulator's
// memory: every frame type, the branch codes, pending runs, data groups,
// exceptions, the walk bound, faults with their resynchronisation, and
// decoding that resumes at block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "emu/emurun.h"
#include "emu/emusys.h"
#include "emu/emucore.h"
#include "emu/emudev.h"
#include "tests/support/flow_source.h"
#include "tests/trace_flow/cache_test.h"
#include "trace/flow/flowcache.h"
#include "trace/flow/flowview.h"

namespace {

constexpr std::uint32_t A = 0x10000000;      // the main program
constexpr std::uint32_t kHandler = A + 0x80;  // the exception address
constexpr std::uint32_t kLoop = A + 0x200;    // the loop of the long streams
constexpr std::uint32_t kLong = A + 0x1000;   // a long straight run of nops
constexpr std::uint32_t kData = 0x10010000;

// NIOS II instruction words.
constexpr std::uint32_t IType(std::uint32_t op, std::uint32_t a, std::uint32_t b, std::int32_t imm) {
  return a << 27 | b << 22 | (static_cast<std::uint32_t>(imm) & 0xffff) << 6 | op;
}
constexpr std::uint32_t RType(std::uint32_t opx, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return a << 27 | b << 22 | c << 17 | opx << 11 | 0x3a;
}
constexpr std::uint32_t kNop = 0x0001883a;
constexpr std::uint32_t kRet = RType(0x05, 31, 0, 0);
constexpr std::uint32_t kTrap = RType(0x2d, 0, 0, 29);
constexpr std::uint32_t kLdw = IType(0x17, 4, 2, 8);
constexpr std::uint32_t kStw = IType(0x15, 4, 2, 12);
constexpr std::uint32_t Br(std::uint32_t at, std::uint32_t to) { return IType(0x06, 0, 0, static_cast<std::int32_t>(to - at - 4)); }
constexpr std::uint32_t Beq(std::uint32_t at, std::uint32_t to) { return IType(0x26, 2, 3, static_cast<std::int32_t>(to - at - 4)); }
constexpr std::uint32_t Call(std::uint32_t to) { return ((to >> 2) & 0x3ffffff) << 6; }

using Frames = std::vector<std::pair<std::uint8_t, std::uint32_t>>;

// The main program: words at A + 4 * index.
const std::map<std::uint32_t, std::uint32_t>& MainProgram() {
  static const std::map<std::uint32_t, std::uint32_t> words = {
      {A + 0x00, kNop},          {A + 0x04, Br(A + 0x04, A + 0x10)}, {A + 0x08, kNop},
      {A + 0x0c, kNop},          {A + 0x10, Call(A + 0x40)},         {A + 0x14, Beq(A + 0x14, A + 0x20)},
      {A + 0x18, kNop},          {A + 0x1c, kNop},                   {A + 0x20, kLdw},
      {A + 0x24, kStw},          {A + 0x28, kTrap},                  {A + 0x2c, kNop},
      {A + 0x40, kNop},          {A + 0x44, kRet},                   {A + 0x48, kNop},
      {kHandler, kNop},          {kHandler + 4, kNop},
  };
  return words;
}

// The loop: load, store, a conditional branch over a call, back to the top.
//   L+0x00 ldw; L+0x04 stw; L+0x08 beq L+0x14; L+0x0c call L+0x40;
//   L+0x10 br L; L+0x14 br L; L+0x40 nop; L+0x44 ret
const std::map<std::uint32_t, std::uint32_t>& LoopProgram() {
  static const std::map<std::uint32_t, std::uint32_t> words = {
      {kLoop + 0x00, kLdw},
      {kLoop + 0x04, kStw},
      {kLoop + 0x08, Beq(kLoop + 0x08, kLoop + 0x14)},
      {kLoop + 0x0c, Call(kLoop + 0x40)},
      {kLoop + 0x10, Br(kLoop + 0x10, kLoop)},
      {kLoop + 0x14, Br(kLoop + 0x14, kLoop)},
      {kLoop + 0x40, kNop},
      {kLoop + 0x44, kRet},
  };
  return words;
}

// A run as the cells give it.
struct FlowRun {
  std::int32_t record;
  std::uint32_t start;
  std::uint32_t bytes;
  std::uint32_t taken;
  bool operator==(const FlowRun&) const = default;
};

std::ostream& operator<<(std::ostream& o, const FlowRun& r) {
  return o << "{rec " << r.record << " 0x" << std::hex << r.start << std::dec << " bytes " << r.bytes << " mask "
           << r.taken << "}";
}

class FlowFramesTest : public flowref::CacheTest {
 protected:
  void SetUp() override {
    CacheTest::SetUp();
    ANA_FlowStartAddress() = AddressValue{0xffffffffu, 0};
    Code(MainProgram());
    Code(LoopProgram());
    SetRegisters(A + 0x2c, kHandler);
  }
  void TearDown() override {
    ANA_FlowStartAddress() = AddressValue{0xffffffffu, 0};
    CacheTest::TearDown();
  }
  void Code(const std::map<std::uint32_t, std::uint32_t>& words) {
    for (const auto& [at, w] : words) Fill(at, {std::uint8_t(w), std::uint8_t(w >> 8), std::uint8_t(w >> 16), std::uint8_t(w >> 24)});
    ANA_ResetCodeLines();
  }
  // The program counter (where the end-of-recording walk goes) and the
  // exception address.
  static void SetRegisters(std::uint32_t pc, std::uint32_t exception) {
    std::uint32_t* context = EMU_RegisterContext(kRegCurrent);
    context[kRegWordPc] = pc;
    context[66] = exception;
    context[kRegWordValid] = 1;
  }
  TraceObject& View(const Frames& frames) {
    src_.SetFrames(frames);
    TraceObject& v = src_.MakeView(&ANA_FlowViewState, &ANA_ReadFlowFramesView);
    EXPECT_NE(v.stateFn(&v, nullptr), -1);
    // Direct decoder calls fill blocks as the generator would.
    ANA_FlowCacheOf(&v)->fill = &ANA_FillCellsFromSource;
    return v;
  }
  static FlowDecoderState Initial(TraceObject& v, std::int32_t start) {
    FlowDecoderState s{};
    ANA_InitFlowFramesState(&v, &s, start);
    return s;
  }
  // One decoder call from the initial state of record 0 up to the limit
  // (the whole view by default); its result.
  std::int32_t DecodeOnce(TraceObject& v, std::int32_t limit = -1) {
    state_ = Initial(v, 0);
    return ANA_DecodeFlowFrames(&v, &state_, limit < 0 ? ANA_FlowCacheOf(&v)->recordCount : limit);
  }
  static FlowCell CellOf(TraceObject& v, std::int32_t r) {
    std::int32_t count = 0;
    FlowCell* cells = ANA_GetFlowBlock(&v, r, &count);
    return cells ? cells[r & ANA_FlowCacheOf(&v)->blockMask] : FlowCell{};
  }
  static std::vector<FlowCell> Cells(TraceObject& v) {
    std::vector<FlowCell> out;
    for (std::int32_t r = 0; r < ANA_FlowCacheOf(&v)->recordCount; ++r) out.push_back(CellOf(v, r));
    return out;
  }
  static std::vector<FlowRun> Runs(const std::vector<FlowCell>& cells) {
    std::vector<FlowRun> out;
    for (std::size_t r = 0; r < cells.size(); ++r)
      if (cells[r].flags & kCellRun)
        out.push_back({static_cast<std::int32_t>(r), cells[r].runAddress, cells[r].runBytes, cells[r].taken});
    return out;
  }
  FlowTestSource src_;
  FlowDecoderState state_{};
};

// The instruction addresses that the valid runs of the cells give, walking
// the program words with each run's taken mask.
std::vector<std::uint32_t> Executed(const std::vector<FlowRun>& runs, const std::map<std::uint32_t, std::uint32_t>& code) {
  std::vector<std::uint32_t> out;
  for (const FlowRun& run : runs) {
    std::uint32_t at = run.start;
    std::uint32_t bit = 1;
    for (std::uint32_t n = 0; n < run.bytes; n += 4) {
      out.push_back(at);
      const auto w = code.find(at);
      const std::uint32_t word = w == code.end() ? kNop : w->second;
      const std::uint32_t op = word & 0x3f;
      const bool direct = op == 0x06 || op == 0x26 || op == 0x00;
      if (direct || word == kRet) {
        if (run.taken & bit) {
          if (op == 0x00)
            at = (at & 0xf0000000u) | ((word >> 6) << 2);
          else if (direct)
            at = at + 4 + static_cast<std::uint32_t>(static_cast<std::int16_t>((word >> 6) & 0xffff));
          else
            at = 0;  // an indirect target is not in the run
        } else {
          at += 4;
        }
        bit <<= 1;
      } else {
        at += 4;
      }
    }
  }
  return out;
}

// Each frame type alone and in the combinations the decoder ties together:
// the valid runs, the marks of chosen cells, the result and the errors.
TEST_F(FlowFramesTest, FrameTypesGiveTheirRunsAndMarks) {
  struct Mark {
    std::int32_t record;
    std::uint32_t set;    // marks that must be set
    std::uint32_t clear;  // marks that must be clear
  };
  struct Case {
    const char* what;
    Frames frames;
    std::uint32_t pc;
    std::vector<FlowRun> runs;
    std::vector<Mark> marks;
    std::int32_t result;
  };
  const Case cases[] = {
      {"two unconditional branches taken (codes 0b0101)", {{10, A}, {1, 0b0101}}, A + 0x40,
       {{0, A, 12, 0b11}}, {{0, kCellDecoded | kCellRun, kCellError}, {1, kCellDecoded, kCellRun}}, 0},
      {"a conditional branch not taken", {{10, A + 0x14}, {1, 0b10}}, A + 0x18, {{0, A + 0x14, 4, 0}}, {}, 0},
      {"a conditional branch taken", {{10, A + 0x14}, {1, 0b11}}, A + 0x20, {{0, A + 0x14, 4, 1}}, {}, 0},
      {"an unconditional branch not taken (code 00 above a code)", {{10, A}, {1, 0b11'00'01}}, A + 0x20,
       {{0, A, 16, 0b101}}, {}, 0},
      {"a pending run goes on into the next branch frame", {{10, A}, {1, 0}, {8, A + 0x10}}, A + 0x10,
       {{0, A, 8, 1}}, {{1, kCellDecoded, kCellRun}, {2, kCellDecoded, kCellRun}}, 0},
      {"a pending run with codes after the zero codes", {{10, A}, {1, 0b01'00}, {8, A + 0x40}}, A + 0x40,
       {{0, A, 12, 0b11}}, {{1, 0, kCellRun}}, 0},
      {"a direct branch to its payload", {{10, A}, {8, A + 0x10}}, A + 0x10, {{0, A, 8, 1}}, {}, 0},
      {"a direct branch to another target", {{10, A}, {8, A + 0x0c}}, A + 0x0c, {},
       {{0, kCellError, kCellRun}}, 1},
      {"an indirect branch", {{10, A + 0x40}, {9, A + 0x14}}, A + 0x14, {{0, A + 0x40, 8, 1}}, {}, 0},
      {"an indirect frame on a direct branch", {{10, A}, {9, A + 0x10}}, A + 0x10, {},
       {{0, kCellError, kCellRun}}, 1},
      {"an exception after a trap includes the trap", {{10, A + 0x20}, {2, A + 0x2c}}, kHandler,
       {{0, A + 0x20, 12, 1}}, {{1, kCellException | kCellTrap | kCellDecoded, kCellError}}, 0},
      {"an interrupt ends the run before the interrupted instruction", {{10, A + 0x18}, {2, A + 0x20}}, kHandler,
       {{0, A + 0x18, 4, 0}}, {{1, kCellException, kCellTrap}}, 0},
      {"an exception at the current address is an empty run with an error", {{10, A + 0x20}, {2, A + 0x20}},
       kHandler, {}, {{0, kCellError, kCellRun}, {1, kCellException, 0}}, 1},
      {"an exception below the current address is an empty run with an error", {{10, A + 0x20}, {2, A + 0x10}},
       kHandler, {}, {{0, kCellError, kCellRun}}, 1},
      {"a branch before the end of an exception run", {{10, A}, {2, A + 0x10}}, kHandler, {},
       {{0, kCellError, kCellRun}}, 1},
      {"decoding goes on at the exception address", {{10, A + 0x18}, {2, A + 0x20}, {10, kHandler + 8}},
       kHandler + 8, {{0, A + 0x18, 4, 0}, {1, kHandler, 8, 0}}, {}, 0},
      {"an exception while not synchronised synchronises at the exception address",
       {{2, A + 0x20}, {10, kHandler + 4}}, kHandler + 4, {{0, kHandler, 4, 0}},
       {{0, kCellException | kCellDecoded, kCellTrap}}, 0},
      {"a synchronisation walks to its address", {{10, A + 0x18}, {10, A + 0x20}}, A + 0x20,
       {{0, A + 0x18, 8, 0}}, {{0, kCellSync, 0}, {1, kCellSync, 0}}, 0},
      {"a synchronisation walk ends at an unconditional branch, taken", {{10, A}, {10, A + 0x10}}, A + 0x10,
       {{0, A, 8, 1}}, {}, 0},
      {"a synchronisation walk ends before a conditional branch", {{10, A + 0x14}, {10, A + 0x20}}, A + 0x20,
       {}, {{0, 0, kCellRun}}, 0},
      {"a synchronisation at the current address closes nothing", {{10, A}, {10, A}}, A, {},
       {{0, 0, kCellRun | kCellError}}, 0},
      {"a trace gap in the middle of a run", {{10, A}, {3, 0}, {1, 0b01}}, A,
       {}, {{0, 0, kCellRun}, {1, kCellError | kCellDecoded, 0}}, 1 | 0x40000000},
      {"the second gap frame", {{10, A}, {11, 0}}, A, {}, {{1, kCellError, 0}}, 1 | 0x40000000},
      {"type 0 frames carry nothing", {{10, A}, {0, 0}, {0, 7}, {8, A + 0x10}}, A + 0x10, {{0, A, 8, 1}},
       {{1, kCellDecoded, kCellRun}}, 0},
      {"the end of the recording walks to the program counter", {{10, A}, {8, A + 0x10}}, A + 0x14,
       {{0, A, 8, 1}, {1, A + 0x10, 4, 1}}, {}, 0},
      {"the end walk stops before a conditional branch", {{10, kLoop}}, kLoop + 0x14, {{0, kLoop, 8, 0}}, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetRegisters(k.pc, kHandler);
    TraceObject& v = View(k.frames);
    EXPECT_EQ(DecodeOnce(v), k.result);
    const std::vector<FlowCell> cells = Cells(v);
    EXPECT_EQ(Runs(cells), k.runs);
    for (const Mark& m : k.marks) {
      SCOPED_TRACE(m.record);
      EXPECT_EQ(cells[m.record].flags & m.set, m.set) << std::hex << cells[m.record].flags;
      EXPECT_EQ(cells[m.record].flags & m.clear, 0u) << std::hex << cells[m.record].flags;
    }
    for (const FlowCell& c : cells) EXPECT_NE(c.flags & kCellDecoded, 0u);
  }
}

// The state words that a call leaves: a pending owner after a type-1 frame
// with payload 0, context wanted by branch codes met without synchronisation,
// the trap flag of the snapshot at the limit.
TEST_F(FlowFramesTest, StateAfterACallKeepsWhatTheNextBlockNeeds) {
  {
    SCOPED_TRACE("payload 0");
    SetRegisters(A, kHandler);
    TraceObject& v = View({{10, A}, {1, 0}, {0, 0}});
    EXPECT_EQ(DecodeOnce(v, 2), 0);
    EXPECT_EQ(state_.word[2], 2u);
    EXPECT_EQ(state_.word[3], 1u);   // the type-1 cell owns the run now
    EXPECT_EQ(state_.word[11], 0u);  // the pending owner
    EXPECT_EQ(state_.word[6], A);
    EXPECT_EQ(state_.word[0] & 0xf, 1u);
    const FlowCell c0 = CellOf(v, 0);
    EXPECT_NE(c0.flags & kCellRun, 0u);
    EXPECT_EQ(c0.runBytes, 0u);
  }
  {
    SCOPED_TRACE("codes before a synchronisation");
    TraceObject& v = View({{1, 1}, {10, A}});
    EXPECT_EQ(DecodeOnce(v, 1), 0);
    EXPECT_EQ(state_.word[1], 0xfu);
    EXPECT_EQ(state_.word[0] & 0xf, 0u);
    EXPECT_EQ(state_.word[2], 1u);
  }
  {
    SCOPED_TRACE("trap at the limit");
    SetRegisters(kHandler, kHandler);
    TraceObject& v = View({{10, A + 0x20}, {2, A + 0x2c}});
    EXPECT_EQ(DecodeOnce(v, 1), 0);
    EXPECT_EQ(state_.word[2], 1u);  // the snapshot points at the exception frame
    EXPECT_EQ(state_.word[15] & 4, 4u);
    // The run before it is closed already; the frame is the next block's.
    EXPECT_EQ(Runs(Cells(v)), (std::vector<FlowRun>{{0, A + 0x20, 12, 1}}));
    EXPECT_EQ(CellOf(v, 1).flags & kCellException, 0u);
  }
}

// Past the limit a call only finishes the open run: it stores the state at
// the limit and returns after the first frame that closes a run while
// synchronised, after a gap, and after a type-0 or data frame met while not
// synchronised; other frames met while not synchronised go on.
TEST_F(FlowFramesTest, PastTheLimitACallOnlyFinishesTheOpenRun) {
  struct Case {
    const char* what;
    Frames frames;
    std::int32_t lastDecoded;
  };
  const Case cases[] = {
      {"branch codes close the run", {{10, A}, {0, 0}, {1, 0b01}, {0, 0}}, 2},
      {"a pending run goes on to the branch frame", {{10, A}, {0, 0}, {1, 0}, {8, A + 0x10}, {0, 0}}, 3},
      {"type 0 while synchronised goes on", {{10, A}, {0, 0}, {0, 0}, {0, 0}}, 3},
      {"a data frame while synchronised goes on", {{10, A}, {0, 0}, {4, kData}, {8, A + 0x10}, {0, 0}}, 3},
      {"a trace gap ends the call", {{10, A}, {0, 0}, {3, 0}, {0, 0}}, 2},
      {"type 0 while not synchronised ends the call", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 2},
      {"a data frame while not synchronised ends the call", {{0, 0}, {0, 0}, {4, kData}, {0, 0}}, 1},
      {"frames that synchronise go on to the next closing frame",
       {{0, 0}, {0, 0}, {1, 1}, {8, A}, {0, 0}, {8, A + 0x10}, {0, 0}}, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetRegisters(A, kHandler);
    TraceObject& v = View(k.frames);
    DecodeOnce(v, 2);
    EXPECT_EQ(state_.word[2], 2u);
    const std::vector<FlowCell> cells = Cells(v);
    std::int32_t last = -1;
    for (std::size_t r = 0; r < cells.size(); ++r)
      if (cells[r].flags & kCellDecoded) last = static_cast<std::int32_t>(r);
    EXPECT_EQ(last, k.lastDecoded);
    for (const FlowCell& c : cells)
      if (!(c.flags & kCellDecoded)) {
        EXPECT_EQ(c.flags & ~0xffu, 0u);
      }
  }
}

// Data frames: a pair gives one cell with address and value, the data go to
// the load or store of the run, late frames and frames without
// synchronisation keep width 4 and are not assigned.
TEST_F(FlowFramesTest, DataFramesPairAndGoToTheirInstructions) {
  struct Case {
    const char* what;
    Frames frames;
    std::int32_t cell;
    std::uint32_t set, clear;
    std::uint32_t address, value;
    std::uint8_t width;
  };
  const Case cases[] = {
      {"a read pair", {{10, A + 0x20}, {4, kData}, {6, 0x55}, {10, A + 0x24}}, 1,
       kCellDataAddress | kCellDataValue | kCellAssigned, kCellWrite, kData, 0x55, 4},
      {"a write pair", {{10, A + 0x24}, {5, kData + 4}, {7, 0x66}, {10, A + 0x28}}, 1,
       kCellDataAddress | kCellDataValue | kCellWrite | kCellAssigned, 0, kData + 4, 0x66, 4},
      {"the value of a pair is no second data cell", {{10, A + 0x20}, {4, kData}, {6, 0x55}, {10, A + 0x24}}, 2,
       kCellDecoded, kCellDataAddress | kCellDataValue | kCellAssigned, 0, 0, 0},
      {"a value without its address", {{10, A + 0x20}, {6, 0x77}, {10, A + 0x24}}, 1, kCellDataValue,
       kCellDataAddress, 0, 0x77, 4},
      {"a late address frame", {{10, A + 0x20}, {4, kData}, {6, 1}, {12, kData + 8}, {14, 2}, {10, A + 0x24}}, 3,
       kCellDataAddress | kCellDataValue, kCellAssigned, kData + 8, 2, 4},
      {"a read before any synchronisation", {{4, kData}, {6, 3}, {10, A + 0x20}}, 0,
       kCellDataAddress | kCellDataValue, kCellAssigned, kData, 3, 4},
      {"a write frame does not pair with a read value", {{10, A + 0x24}, {5, kData}, {6, 9}, {10, A + 0x28}}, 2,
       kCellDataValue, kCellDataAddress | kCellAssigned, 0, 9, 0},
      {"an early address does not pair with a late value", {{10, A + 0x20}, {4, kData}, {14, 9}, {10, A + 0x24}},
       1, kCellDataAddress, kCellDataValue, kData, 0, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetRegisters(k.frames.back().second, kHandler);
    TraceObject& v = View(k.frames);
    EXPECT_EQ(DecodeOnce(v), 0);
    const FlowCell c = CellOf(v, k.cell);
    EXPECT_EQ(c.flags & k.set, k.set) << std::hex << c.flags;
    EXPECT_EQ(c.flags & k.clear, 0u) << std::hex << c.flags;
    if (k.set & kCellDataAddress) {
      EXPECT_EQ(c.dataAddress, k.address);
      EXPECT_EQ(c.dataAccess, 0x21100000u);
    }
    if (k.set & kCellDataValue) {
      EXPECT_EQ(c.dataValue, k.value);
    }
    EXPECT_EQ(c.width, k.width);
  }
}

// A value frame at the first record of a block is skipped when the record
// before it is its address frame, and taken as data otherwise.
TEST_F(FlowFramesTest, ValueFrameAtABlockStartLooksAtTheRecordBefore) {
  for (std::uint8_t before : {std::uint8_t{4}, std::uint8_t{0}}) {
    SCOPED_TRACE(int{before});
    Frames f(600, {0, 0});
    f[0] = {10, A};
    f[511] = {before, kData};
    f[512] = {6, 0x42};
    f[513] = {10, A + 0x20};
    TraceObject& v = View(f);
    FlowDecoderState s = Initial(v, 512);
    EXPECT_EQ(ANA_DecodeFlowFrames(&v, &s, 600), 0);
    const FlowCell c = CellOf(v, 512);
    EXPECT_NE(c.flags & kCellDecoded, 0u);
    EXPECT_EQ((c.flags & kCellDataValue) != 0, before != 4);
  }
}

// An address frame in the last record has nothing to pair with: it is
// counted once, and a later call from the state left goes past it.
TEST_F(FlowFramesTest, AddressFrameInTheLastRecordIsCountedOnce) {
  TraceObject& v = View({{0, 0}, {4, kData}});
  EXPECT_EQ(DecodeOnce(v), 0);
  EXPECT_EQ(state_.word[2], 2u);
  EXPECT_EQ(state_.word[13], 1u);
  const FlowCell c = CellOf(v, 1);
  EXPECT_NE(c.flags & kCellDataAddress, 0u);
  EXPECT_EQ(c.flags & kCellDataValue, 0u);
  FlowDecoderState again = state_;
  EXPECT_EQ(ANA_DecodeFlowFrames(&v, &again, 2), 0);
  EXPECT_EQ(again.word[2], 2u);
  EXPECT_EQ(again.word[13], 1u);
}

// Faults mark the cells they name, count as errors, and decoding
// synchronises again at the next frame of type 2, 8, 9 or 10; what follows
// decodes as without the fault.
TEST_F(FlowFramesTest, FaultsAreMarkedCountedAndDecodingResynchronises) {
  struct Case {
    const char* what;
    Frames frames;
    std::int32_t errorCell;
    std::int32_t result;
  };
  // After the fault: a branch frame resynchronises at A+0x40 and the next
  // indirect branch closes a run there.
  const Frames tail = {{9, A + 0x40}, {9, A + 0x14}, {1, 0b11}, {10, A + 0x24}};
  const Case cases[] = {
      {"a code that contradicts an unconditional branch", {{10, A}, {1, 0b10}, {1, 0b01}}, 0, 1},
      {"a code that contradicts a conditional branch", {{10, A + 0x14}, {1, 0b01}, {1, 0b01}}, 0, 1},
      {"codes that meet an indirect branch", {{10, A + 0x40}, {1, 0b01}}, 0, 1},
      {"codes that meet a trap", {{10, A + 0x20}, {1, 0b01}}, 0, 1},
      {"a trace gap", {{10, A}, {8, A + 0x10}, {3, 0}, {1, 0b01}}, 2, 1 | 0x40000000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Frames f = k.frames;
    const std::int32_t resync = static_cast<std::int32_t>(f.size());
    f.insert(f.end(), tail.begin(), tail.end());
    SetRegisters(A + 0x24, kHandler);
    TraceObject& v = View(f);
    EXPECT_EQ(DecodeOnce(v), k.result);
    const std::vector<FlowCell> cells = Cells(v);
    EXPECT_NE(cells[k.errorCell].flags & kCellError, 0u);
    EXPECT_EQ(cells[k.errorCell].flags & kCellRun, 0u);
    std::int32_t marked = 0;
    for (const FlowCell& c : cells) marked += (c.flags & kCellError) ? 1 : 0;
    EXPECT_EQ(marked, k.result & 0xffff);
    // The frames after the fault give the runs they give on their own.
    const std::vector<FlowRun> runs = Runs(cells);
    std::vector<FlowRun> after;
    for (const FlowRun& r : runs)
      if (r.record >= resync) after.push_back({r.record - resync, r.start, r.bytes, r.taken});
    EXPECT_EQ(after, (std::vector<FlowRun>{{0, A + 0x40, 8, 1}, {1, A + 0x14, 4, 1}, {2, A + 0x20, 4, 0}}));
  }
}

// Every walk is bounded: codes over a run that would pass the 16-bit length
// lose synchronisation with an error at the run owner; a branch frame whose
// branch lies beyond the bound ends without an error; the longest run that
// fits is decoded.
TEST_F(FlowFramesTest, WalksStopAtTheBound) {
  struct Case {
    const char* what;
    std::uint32_t nops;  // instructions before the branch
    std::uint8_t type;
    std::int32_t result;
    bool valid;
  };
  const Case cases[] = {
      {"codes: the longest run", 16382, 1, 0, true},
      {"codes: one instruction more", 16383, 1, 1, false},
      {"branch frame: the longest run", 16382, 8, 0, true},
      {"branch frame: one instruction more", 16383, 8, 0, false},
      {"exception: beyond the bound", 16383, 2, 1, false},
      {"synchronisation: beyond the bound", 16383, 10, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t i = 0; i < k.nops; ++i) bytes.insert(bytes.end(), {0x3a, 0x88, 0x01, 0x00});
    const std::uint32_t branchAt = kLong + 4 * k.nops;
    const std::uint32_t br = Call(kLong);
    bytes.insert(bytes.end(), {std::uint8_t(br), std::uint8_t(br >> 8), std::uint8_t(br >> 16), std::uint8_t(br >> 24)});
    Fill(kLong, bytes);
    ANA_ResetCodeLines();
    const std::uint32_t payload = k.type == 1 ? 0b01 : k.type == 8 ? kLong : branchAt + 8;
    SetRegisters(kLong, kHandler);
    TraceObject& v = View({{10, kLong}, {k.type, payload}});
    EXPECT_EQ(DecodeOnce(v), k.result);
    const FlowCell c = CellOf(v, 0);
    EXPECT_EQ((c.flags & kCellRun) != 0, k.valid) << std::hex << c.flags;
    if (k.valid) {
      EXPECT_EQ(c.runBytes, 4 * (k.nops + 1));
    }
    if (k.result && k.type != 10) {
      EXPECT_NE(c.flags & kCellError, 0u);
    }
    if (k.type == 10) {
      EXPECT_NE(CellOf(v, 1).flags & kCellError, 0u);
    }
  }
}

// Code that cannot be read: the unreadable instruction is a flow error at
// the run owner and decoding goes on, unless the code cannot be read now
// (the system mode is 4 or lower, and the code is not taken from the "VM:"
// image): then the call answers -1.  Without a loaded image every "VM:"
// read fails, each one a flow error.
TEST_F(FlowFramesTest, UnreadableCodeIsAnErrorOrDefersTheCall) {
  constexpr std::uint32_t kNowhere = 0xf0000000u;
  struct Case {
    const char* what;
    std::uint8_t systemState;  // 0: as it is
    std::int32_t access;       // the trace's ACCESS class, 0: as it is
    std::int32_t result;
    std::vector<FlowRun> runs;
  };
  const std::uint8_t up = EMU_System().systemState;
  const std::int32_t access = ANA_AccessClass();
  const Case cases[] = {
      {"system up", 0, 0, 1, {{1, A, 8, 1}}},
      {"system mode 4 or lower", 2, 0, -1, {}},
      {"system mode 4 or lower, code from the image", 2, static_cast<std::int32_t>(kAccessVM), 2, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ANA_ResetCodeLines();
    SetRegisters(A + 0x10, kHandler);
    TraceObject& v = View({{10, kNowhere}, {8, A}, {8, A + 0x10}});
    if (k.systemState) EMU_System().systemState = k.systemState;
    if (k.access) ANA_AccessClass() = k.access;
    const std::int32_t result = DecodeOnce(v);
    EMU_System().systemState = up;
    ANA_AccessClass() = access;
    EXPECT_EQ(result, k.result);
    if (k.result > 0) {
      const std::vector<FlowCell> cells = Cells(v);
      EXPECT_NE(cells[0].flags & kCellError, 0u);
      EXPECT_EQ(Runs(cells), k.runs);
    }
  }
}

// The exception address is register 66 of the register set, which the
// simulator keeps at the SYStem.Option EXCADDR setting.
TEST_F(FlowFramesTest, ExceptionFramesContinueAtTheExcaddrSetting) {
  ASSERT_EQ(Run("SYStem.Down"), "");
  ASSERT_EQ(Run("SYStem.Option EXCADDR 0x10000040"), "");
  ASSERT_EQ(Run("SYStem.Up"), "");
  Code(MainProgram());
  EMU_ReadRegisters();
  ASSERT_EQ(EMU_RegisterContext(kRegCurrent)[66], A + 0x40);
  EMU_RegisterContext(kRegCurrent)[kRegWordPc] = A + 0x48;
  TraceObject& v = View({{10, A + 0x18}, {2, A + 0x20}, {9, A + 0x14}});
  EXPECT_EQ(DecodeOnce(v), 0);
  EXPECT_EQ(Runs(Cells(v)), (std::vector<FlowRun>{{0, A + 0x18, 4, 0}, {1, A + 0x40, 8, 1}}));
}

// Decoding that starts at the FLOWSTART address without a synchronisation
// frame gives the instructions and the data assignments of the same stream
// with the frame in front, whatever frame comes first.
TEST_F(FlowFramesTest, FlowStartGivesTheInstructionsOfASynchronisedStream) {
  struct Case {
    std::uint32_t start;
    Frames frames;
  };
  const Case cases[] = {
      {A, {{1, 0b0101}, {9, A + 0x14}, {1, 0b11}, {10, A + 0x24}}},
      {A, {{8, A + 0x10}, {8, A + 0x40}, {9, A + 0x14}}},
      {A, {{0, 0}, {1, 0b0101}, {9, A + 0x14}}},
      {A, {{1, 0}, {8, A + 0x10}, {8, A + 0x40}, {9, A + 0x14}}},
      {A + 0x14, {{1, 0b11}, {4, kData}, {6, 5}, {5, kData + 4}, {7, 6}, {2, A + 0x2c}}},
      {A + 0x14, {{1, 0b11}, {1, 0}, {4, kData}, {6, 5}, {5, kData + 4}, {7, 6}, {2, A + 0x2c}}},
      {A, {{1, 0b01}, {1, 0b01'00}, {9, A + 0x14}}},
      {A, {{8, A + 0x10}, {1, 0b01}, {9, A + 0x14}}},
      {A + 0x40, {{9, A + 0x14}, {1, 0b11}, {4, kData}, {6, 5}, {10, A + 0x24}}},
      {A + 0x18, {{2, A + 0x20}, {10, kHandler + 4}, {1, 0}}},
  };
  auto assigned = [](const std::vector<FlowCell>& cells) {
    std::int32_t n = 0;
    for (const FlowCell& c : cells) n += (c.flags & kCellAssigned) ? 1 : 0;
    return n;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.frames));
    SetRegisters(A + 0x24, kHandler);
    Frames synced = k.frames;
    synced.insert(synced.begin(), {10, k.start});
    TraceObject& v = View(synced);
    ASSERT_EQ(DecodeOnce(v), 0);
    const std::vector<FlowCell> syncedCells = Cells(v);
    const std::vector<std::uint32_t> expected = Executed(Runs(syncedCells), MainProgram());
    ASSERT_FALSE(expected.empty());
    TraceObject& w = View(k.frames);
    ANA_FlowStartAddress() = AddressValue{k.start, 0x11100000u};  // the view's new cache cleared it
    EXPECT_EQ(DecodeOnce(w), 0);
    const std::vector<FlowCell> cells = Cells(w);
    EXPECT_EQ(Executed(Runs(cells), MainProgram()), expected);
    EXPECT_EQ(assigned(cells), assigned(syncedCells));
    ANA_FlowStartAddress() = AddressValue{0xffffffffu, 0};
  }
}

// A long stream over the loop, encoded from its instructions: branch codes
// collected into type-1 frames (some left pending with zero codes below),
// indirect branches as type 9, synchronisations now and then, a load and a
// store with their data per pass.
struct LoopStream {
  Frames frames;
  std::vector<std::uint32_t> executed;
  std::uint32_t end = 0;
};

LoopStream EncodeLoop(std::int32_t passes, std::uint32_t seed) {
  LoopStream s;
  std::mt19937 random(seed);
  std::uint32_t codes = 0, shift = 0;
  auto flushCodes = [&](bool pendingForm) {
    if (!shift) return;
    s.frames.push_back({1, pendingForm ? codes << 2 : codes});
    codes = 0;
    shift = 0;
  };
  auto code = [&](std::uint32_t c) {
    codes |= c << shift;
    shift += 2;
    if (shift == 30) flushCodes(false);
  };
  s.frames.push_back({10, kLoop});
  std::uint32_t value = 0;
  for (std::int32_t p = 0; p < passes; ++p) {
    s.executed.insert(s.executed.end(), {kLoop, kLoop + 4, kLoop + 8});
    s.frames.push_back({4, kData + 8});
    s.frames.push_back({6, ++value});
    s.frames.push_back({5, kData + 12});
    s.frames.push_back({7, value});
    if (random() % 2) {
      code(0b11);  // beq taken
      s.executed.push_back(kLoop + 0x14);
      code(0b01);  // br
    } else {
      code(0b10);  // beq not taken
      s.executed.insert(s.executed.end(), {kLoop + 0x0c, kLoop + 0x40, kLoop + 0x44});
      code(0b01);  // call
      flushCodes(random() % 4 == 0);
      s.frames.push_back({9, kLoop + 0x10});
      s.executed.push_back(kLoop + 0x10);
      code(0b01);  // br
    }
    if (random() % 16 == 0) {
      flushCodes(false);
      s.frames.push_back({10, kLoop});
    }
    if (random() % 8 == 0) s.frames.push_back({0, 0});
  }
  flushCodes(false);
  s.end = kLoop;
  return s;
}

// Cells of one call over the whole view equal those of calls block by
// block, each from the state the one before left, and those of reads in a
// random order through the flow cache; the runs give the encoded
// instructions.
TEST_F(FlowFramesTest, DecodingResumesAtEveryBlockBoundary) {
  const LoopStream s = EncodeLoop(400, 7);
  ASSERT_GT(s.frames.size(), 3 * 512u);
  SetRegisters(s.end, kHandler);
  TraceObject& whole = View(s.frames);
  ASSERT_EQ(DecodeOnce(whole), 0);
  const std::vector<FlowCell> expected = Cells(whole);
  const std::vector<FlowRun> runs = Runs(expected);
  std::vector<std::uint32_t> executed = Executed(runs, LoopProgram());
  EXPECT_EQ(executed, s.executed);
  std::int32_t assigned = 0;
  for (const FlowCell& c : expected) assigned += (c.flags & kCellAssigned) ? 1 : 0;
  EXPECT_EQ(assigned, 2 * 400);

  auto same = [&](const std::vector<FlowCell>& cells) {
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t r = 0; r < cells.size(); ++r)
      ASSERT_EQ(std::memcmp(&cells[r], &expected[r], sizeof(FlowCell)), 0) << r;
  };
  {
    SCOPED_TRACE("block by block");
    TraceObject& v = View(s.frames);
    const std::int32_t n = ANA_FlowCacheOf(&v)->recordCount;
    FlowDecoderState st = Initial(v, 0);
    for (std::int32_t limit = 512; limit < n + 512; limit += 512) {
      ASSERT_EQ(ANA_DecodeFlowFrames(&v, &st, std::min(limit, n)), 0);
      ASSERT_GE(static_cast<std::int32_t>(st.word[2]), std::min(limit, n));
    }
    same(Cells(v));
  }
  {
    SCOPED_TRACE("random reads through the cache");
    TraceObject& v = View(s.frames);
    const std::int32_t n = ANA_FlowCacheOf(&v)->recordCount;
    std::vector<std::int32_t> order;
    for (std::int32_t b = 0; b < n; b += 512) order.push_back(b + 100);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (std::int32_t r : order)
      ASSERT_EQ(ANA_GenerateFlow(&v, std::min(r, n - 1), 0, &ANA_InitFlowFramesState, &ANA_DecodeFlowFrames,
                                 &ANA_FillCellsFromSource),
                0);
    same(Cells(v));
  }
}

// A pending run across a block boundary whose first block was refilled from
// the source in between: the next call gives the pending owner its run back.
TEST_F(FlowFramesTest, PendingRunSurvivesARefilledBlock) {
  Frames f(520, {0, 0});
  f[0] = {10, A};
  f[510] = {1, 0};             // the run of record 0 is left pending
  f[514] = {8, A + 0x10};      // and closed in the next block
  f[515] = {8, A + 0x40};
  SetRegisters(A + 0x40, kHandler);
  TraceObject& whole = View(f);
  ASSERT_EQ(DecodeOnce(whole), 0);
  const std::vector<FlowRun> expected = Runs(Cells(whole));
  ASSERT_EQ(expected, (std::vector<FlowRun>{{0, A, 8, 1}, {514, A + 0x10, 4, 1}}));

  TraceObject& v = View(f);
  FlowDecoderState st = Initial(v, 0);
  ASSERT_EQ(ANA_DecodeFlowFrames(&v, &st, 512), 0);
  EXPECT_EQ(st.word[11], 0u);
  // Block 0 as a fresh fill from the source: its decoded words are gone.
  std::int32_t count = 0;
  FlowCell* block = ANA_GetFlowBlock(&v, 0, &count);
  ASSERT_NE(block, nullptr);
  std::fill_n(block, count, FlowCell{});
  ANA_FillCellsFromSource(v.parent, block, 0, count);
  ASSERT_EQ(ANA_DecodeFlowFrames(&v, &st, 520), 0);
  EXPECT_EQ(Runs(Cells(v)), expected);
}

// A value frame at the first record of a block that the block before took
// with its address frame keeps its decoded mark when its block was filled
// again before its own call.
TEST_F(FlowFramesTest, TakenValueFrameOfABlockStartStaysDecoded) {
  Frames f(520, {0, 0});
  f[0] = {10, A + 0x20};
  f[511] = {4, kData};
  f[512] = {6, 0x42};
  f[513] = {10, A + 0x24};
  SetRegisters(A + 0x24, kHandler);
  TraceObject& v = View(f);
  FlowDecoderState st = Initial(v, 0);
  ASSERT_EQ(ANA_DecodeFlowFrames(&v, &st, 512), 0);
  EXPECT_EQ(st.word[2], 513u);
  std::int32_t count = 0;
  FlowCell* block = ANA_GetFlowBlock(&v, 512, &count);
  ASSERT_NE(block, nullptr);
  std::fill_n(block, count, FlowCell{});
  ANA_FillCellsFromSource(v.parent, block, 512, 512 + count);
  ASSERT_EQ(ANA_DecodeFlowFrames(&v, &st, 520), 0);
  EXPECT_NE(CellOf(v, 512).flags & kCellDecoded, 0u);
  EXPECT_EQ(CellOf(v, 512).flags & kCellDataValue, 0u);
  EXPECT_EQ(CellOf(v, 511).dataValue, 0x42u);
}

}  // namespace
