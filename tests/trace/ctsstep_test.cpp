// The instruction step of the context tracking: the stop rules of the engine
// modes on replays of the QEMU reference recordings (driven as the final
// phase of the processing drives them: the mode pending at the target), and
// on single hand-made instructions the GoTill ranges, the bus data of an
// instruction, the register images, the interval items and task switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpu/mmu.h"
#include "cpu/cputarget.h"
#include "cpu/niossim.h"
#include "symbols/symlookup.h"
#include "tests/trace/cts_fixture.h"
#include "tests/trace/cts_replay_fixture.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsstep.h"
#include "trace/cts/ctsstore.h"
#include "trace/cts/ctsview.h"
#include "trace/flow/flowtypes.h"

namespace {

constexpr std::uint32_t kRecordsPerInterval = 16;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// call and callr of NIOS II.
bool IsCall(std::uint32_t word) {
  const std::uint32_t op = word & 0x3F;
  return op == 0x00 || (op == 0x3A && ((word >> 11) & 0x3F) == 0x1D);
}

bool LineStartsAt(std::uint32_t pc) { return SYM_FindExactLineRecord(AddressValue{pc, kAccessProgram}) != nullptr; }

std::uint32_t ModelPc() { return CTS_CurrentContext().modelInterface.registers[kCtsPcWord]; }

}  // namespace

// A recording replayed with 16 records per interval, searched as the
// processing does it: each search goes on from the state the previous one
// reached.
class CtsStepReplayTest : public CtsReplayTest {
 protected:
  void Open(const std::string& recording) {
    Load(recording);
    elf_ = ReadFile(statrecording::Path(recording + ".elf"));
    pcs_ = statrecording::Pcs(recording);
    trace_.reset();  // the held records are global: the old trace lets go of them first
    trace_ = std::make_unique<ctsreplay::FlowTrace>(pcs_);
    CTS_TraceObject() = &trace_->object;
    CTS_ForcedShift() = 4;
    Restart();
  }
  // Back at the start of the recording with the registers at reset.
  void Restart() {
    CTS_ReleaseAll();
    CTS_PrepareAnalysis(false);
    a_ = CTS_AnalysisCell().get();
    CTS_CurrentPool() = &a_->replayPool;
    CTS_ContextNumber = -1;
    ctsreplay::LoadResetRegisters(pcs_.front());
    at_ = ctsreplay::StartOf(0);
    CTS_ResetStepState();
    CTS_StopTable = {};
    CTS_Engine() = CtsEngine{};
  }
  std::int64_t End() const { return std::int64_t{trace_->object.recordCount} << 16; }
  static std::int64_t IntervalAfter(std::int64_t target) {
    return ((target >> 16) + kRecordsPerInterval) << 16;
  }

  // The search state as a processing resets it, then one replay from the
  // state reached to the target with the mode pending there.
  void Replay(CtsMode mode, std::int64_t target, std::int64_t limit, std::int32_t value) {
    CtsEngine& e = CTS_Engine();
    e.lastMatch = e.callSite = kCtsNoMatch;
    e.lastFlags = 0;
    e.position = kCtsNoPosition;
    e.time = kCtsNoTime;
    e.stopFlag = 0;
    e.startValue = value;
    CTS_ContextNumber = -1;
    const std::int64_t chunk = mode == CtsMode::GoTill ? limit : target;
    CTS_ReplayInterval(CTS_TraceObject(), at_, target, chunk, CtsMode::Goto, limit, mode, true);
    at_ = a_->replay;
  }
  // A forward search from the CTS position (the start of the trace when
  // none), continued interval by interval while it only reaches its limit;
  // the number of replays it took.
  int Forward(CtsMode mode, bool perInterval = true) {
    const std::int64_t from = CTS_Engine().position == kCtsNoPosition ? 0 : CTS_Engine().position;
    std::int64_t target = from;
    const std::int32_t value = static_cast<std::int32_t>(ModelPc());
    int replays = 0;
    for (;;) {
      const std::int64_t limit = perInterval ? std::min(IntervalAfter(target), End()) : End() - 1;
      Replay(mode, target, limit, value);
      ++replays;
      if (CTS_Engine().mode != CtsMode::LimitReached || limit >= End() - 1 || !perInterval) return replays;
      target = CTS_Engine().position;
    }
  }
  // A backward search: a replay from the start to the target in the mode itself.
  void Backward(CtsMode mode, std::int64_t target, std::int32_t value) {
    Restart();
    CTS_Engine().startValue = value;
    CTS_Engine().lastMatch = CTS_Engine().callSite = kCtsNoMatch;
    CTS_Engine().lastFlags = 0;
    CTS_ReplayInterval(CTS_TraceObject(), at_, target, target, mode, target, CtsMode::None, true);
  }
  // Goes to the first execution of an address.
  void GoTo(std::uint32_t pc) {
    CTS_StopTable[0] = CtsStopEntry{};
    CTS_StopTable[0].start = CTS_StopTable[0].end = AddressValue{pc, kAccessProgram};
    CTS_StopTable[0].accessKind = kCtsCheckExecute;
    CTS_Engine().stopCondition = 1;
    Forward(CtsMode::GoTill, false);
    CTS_Engine().stopCondition = 0;
  }
  std::uint32_t Code(std::uint32_t pc) const { return statrecording::CodeAt(elf_, pc); }

  // A call executed once whose callee runs at least `span` instructions:
  // the index of the call and of the instruction it returns to.
  std::optional<std::pair<std::size_t, std::size_t>> LongCall(std::size_t span) const {
    for (std::size_t i = 1; i + 1 < pcs_.size(); ++i) {
      if (!IsCall(Code(pcs_[i])) || std::find(pcs_.begin(), pcs_.begin() + static_cast<std::ptrdiff_t>(i), pcs_[i]) !=
                                        pcs_.begin() + static_cast<std::ptrdiff_t>(i))
        continue;
      const auto back = std::find(pcs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, pcs_.end(), pcs_[i] + 4);
      const auto again = std::find(pcs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, back, pcs_[i]);
      if (back == pcs_.end() || again != back) continue;
      const auto j = static_cast<std::size_t>(back - pcs_.begin());
      if (j - i >= span) return std::make_pair(i, j);
    }
    return std::nullopt;
  }

  std::string elf_;
  std::vector<std::uint32_t> pcs_;
  std::unique_ptr<ctsreplay::FlowTrace> trace_;
  CtsAnalysis* a_ = nullptr;
  CtsReplayState at_;
};

// Step after step the replay stops at the next instruction of the recording,
// and a backward step to any of those positions finds the one before it.
TEST_F(CtsStepReplayTest, StepStopsAtTheNextInstructionAndBackStepFindsThePrevious) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Open(recording);
    std::vector<std::int64_t> positions;
    for (std::size_t i = 1; i <= 40; ++i) {
      Forward(CtsMode::Step, false);
      ASSERT_EQ(CTS_Engine().mode, CtsMode::LimitReached) << i;
      ASSERT_EQ(ModelPc(), pcs_[i]) << i;
      if (!positions.empty()) {
        EXPECT_GT(CTS_Engine().position, positions.back());
      }
      positions.push_back(CTS_Engine().position);
    }
    for (std::size_t k : {std::size_t{1}, std::size_t{17}, std::size_t{39}}) {
      Backward(CtsMode::BackStep, positions[k], static_cast<std::int32_t>(pcs_[k + 1]));
      EXPECT_EQ(CTS_Engine().lastMatch, positions[k - 1]) << k;
    }
  }
}

// Step.Over from a call stops at the instruction after the call, although the
// callee runs through several intervals; the backward form at that
// instruction finds the call as its call site after a return.
TEST_F(CtsStepReplayTest, StepOverFromACallStopsAfterItAcrossIntervals) {
  Open("stat_O0");
  const auto call = LongCall(600);
  ASSERT_TRUE(call) << "the recording makes a long call";
  const auto [i, j] = *call;
  GoTo(pcs_[i]);
  ASSERT_EQ(CTS_Engine().mode, CtsMode::Hit);
  ASSERT_EQ(ModelPc(), pcs_[i]);
  const std::int64_t callPosition = CTS_Engine().position;

  const int replays = Forward(CtsMode::StepOver);
  EXPECT_EQ(CTS_Engine().mode, CtsMode::Hit);
  EXPECT_EQ(ModelPc(), pcs_[i] + 4);
  EXPECT_GT(replays, 2) << "the search went on over intervals";
  const std::int64_t after = CTS_Engine().position;
  EXPECT_GT(after >> 16, (callPosition >> 16) + 2 * kRecordsPerInterval);

  Backward(CtsMode::BackStepOver, after, static_cast<std::int32_t>(pcs_[j]));
  EXPECT_EQ(CTS_Engine().callSite, callPosition);
  EXPECT_NE(CTS_Engine().lastFlags & kCtsStepReturn, 0u) << "the instruction before is the return";
  EXPECT_LT(CTS_Engine().lastMatch, after);
  EXPECT_GT(CTS_Engine().lastMatch, callPosition);

  // Step.Over from an instruction that is no call is one step.
  Restart();
  Forward(CtsMode::StepOver);
  EXPECT_EQ(CTS_Engine().mode, CtsMode::Hit);
  EXPECT_EQ(ModelPc(), pcs_[1]);
}

// A high-level step stops at the next instruction at which a source line
// starts, never at the one it starts from.
TEST_F(CtsStepReplayTest, StepLineStopsAtTheNextLineStart) {
  for (const char* recording : {"stat_O0", "stat_O2"}) {
    SCOPED_TRACE(recording);
    Open(recording);
    std::size_t at = 0;
    for (int n = 0; n < 12; ++n) {
      std::size_t next = at + 1;
      while (next < pcs_.size() && !LineStartsAt(pcs_[next])) ++next;
      ASSERT_LT(next, pcs_.size());
      Forward(CtsMode::StepLine);
      ASSERT_EQ(CTS_Engine().mode, CtsMode::Hit) << n;
      ASSERT_EQ(ModelPc(), pcs_[next]) << n;
      at = next;
    }
  }
}

// ---- Single instructions ------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kCodeAddress = 0x1000;

// An instruction word in the byte order of the target.
std::array<std::uint8_t, 4> Encode(std::uint32_t word) {
  std::array<std::uint8_t, 4> b{};
  const bool little = CPU_IsLittleEndian() != 0;
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * (little ? i : 3 - i)));
  return b;
}
// ori r0, r0, 0 (a nop), stw r2, 0(r3), and an opcode without an instruction.
const std::array<std::uint8_t, 4> kNop = Encode(0x14);
const std::array<std::uint8_t, 4> kStwBytes = Encode((3u << 27) | (2u << 22) | 0x15);
const std::array<std::uint8_t, 4> kUndefined = Encode(0x3F);

std::array<std::uint32_t, kCtsRegisterWords> g_image{};
const std::uint32_t* TestImage(TraceObject*, std::int32_t) { return g_image.data(); }

}  // namespace

class CtsStepTest : public CtsModelTest {
 protected:
  void SetUp() override {
    CtsModelTest::SetUp();
    a_ = CTS_AnalysisCell().get();
    a_->simulate = 0;
    a_->useReadCycle = a_->useWriteCycle = 1;
    CTS_CurrentPool() = &a_->replayPool;
    CTS_ContextNumber = -1;
    CTS_ResetStepState();
    CTS_StopTable = {};
    CtsEngine& e = CTS_Engine();
    e = CtsEngine{};
    e.mode = CtsMode::Goto;
    e.lastProcessedPosition = -1;
    e.stopPosition = e.limitPosition = std::int64_t{1} << 40;
    savedMmu_ = MMU_State();
  }
  void TearDown() override {
    CTS_Engine().itemCollection = false;
    MMU_State().translationOn = savedMmu_.translationOn;
    MMU_State().protection = savedMmu_.protection;
    CTS_RegisterImageSource() = savedImages_;
    CTS_Engine() = CtsEngine{};
    CtsModelTest::TearDown();
  }
  // One instruction at the next position.
  int Step(std::uint32_t address, const std::uint8_t* code = kNop.data(), const std::vector<FlowSlot>& data = {},
           std::uint32_t flags = 0) {
    position_ += 1;
    const AddressValue at{address, kAccessProgram};
    return CTS_InstructionStep(&at, 4, code, position_, position_ * 10, data.empty() ? nullptr : data.data(),
                               static_cast<std::int32_t>(data.size()), 0, flags, 0);
  }
  // The data entries of one access of four bytes.
  static std::vector<FlowSlot> Access(std::uint32_t address, std::array<std::uint8_t, 4> bytes, bool write) {
    std::vector<FlowSlot> slots(4);
    for (std::uint32_t i = 0; i < 4; ++i) {
      FlowSlot& s = slots[i];
      s.flags = kFlowData | (write ? kFlowWrite : 0);
      s.start = i == 0 ? kSlotFirst : 0;
      s.data = bytes[i];
      s.address = AddressValue{address + i, kAccessData};
    }
    return slots;
  }
  static CtsPage* Page(std::uint32_t address) { return CTS_GetPage(address, address, true); }
  static std::uint32_t Warnings() { return CTS_CurrentContext().counters.warnings; }

  CtsAnalysis* a_ = nullptr;
  std::int64_t position_ = 0;
  MmuState savedMmu_;
  CtsRegisterImageFn savedImages_ = CTS_RegisterImageSource();
};

// GoTill on an execute range: a hit in the range unless it holds the start
// instruction, which is not checked; a range compared with translated
// addresses never holds an address that does not translate.
TEST_F(CtsStepTest, GoTillStopsInItsRanges) {
  struct Case {
    const char* name;
    std::uint32_t begin, end;
    AccessWord access;
    bool translationFails;
    std::int32_t startValue;
    bool hit;
  };
  const Case cases[] = {
      {"in the range", 0x1000, 0x1003, kAccessProgram, false, 0x800, true},
      {"outside", 0x1004, 0x1010, kAccessProgram, false, 0x800, false},
      {"at the start instruction", 0x1000, 0x1003, kAccessProgram, false, 0x1000, false},
      {"translated", 0x1000, 0x1003, kAccessProgram | kAccessA, false, 0x800, true},
      {"translation fails", 0x1000, 0x1003, kAccessProgram | kAccessA, true, 0x800, false},
      {"untranslated while translation fails", 0x1000, 0x1003, kAccessProgram, true, 0x800, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CtsEngine& e = CTS_Engine();
    e.mode = CtsMode::GoTill;
    e.stopPosition = e.limitPosition;
    e.startValue = c.startValue;
    e.activeStopCount = 2;
    CTS_StopTable[0].start = AddressValue{c.begin, c.access};
    CTS_StopTable[0].end = AddressValue{c.end, c.access};
    CTS_StopTable[0].accessKind = kCtsCheckExecute;
    CTS_StopTable[1].start = AddressValue{0x1000, kAccessProgram};
    CTS_StopTable[1].end = AddressValue{0x1000, kAccessProgram};
    CTS_StopTable[1].accessKind = kCtsCheckRead;  // no execute range
    MMU_State().translationOn = MMU_State().protection = c.translationFails;
    EXPECT_EQ(Step(kCodeAddress), c.hit ? 0 : 1);
    EXPECT_EQ(e.mode, c.hit ? CtsMode::Hit : CtsMode::GoTill);
    if (c.hit) {
      EXPECT_EQ(e.position, position_);
      EXPECT_EQ(ModelPc(), kCodeAddress) << "the state stands before the instruction";
    }
    if (c.startValue == static_cast<std::int32_t>(kCodeAddress)) {
      EXPECT_EQ(e.startValue, -1);
      EXPECT_EQ(Step(kCodeAddress), 0) << "the start instruction was left";
    }
  }
  // A warning or violation at the previous instruction stops at this one.
  CTS_Engine().mode = CtsMode::GoTill;
  CTS_Engine().stopPosition = CTS_Engine().limitPosition;
  CTS_Engine().activeStopCount = 0;
  CTS_Engine().stopFlag = 1;
  EXPECT_EQ(Step(0x2000), 0);
  EXPECT_EQ(CTS_Engine().mode, CtsMode::Hit);
}

// The pending mode becomes the engine mode at the target; without one the
// replay ends there with the CTS position at the target.
TEST_F(CtsStepTest, TheTargetActivatesThePendingMode) {
  CtsEngine& e = CTS_Engine();
  e.stopPosition = 3;
  e.limitPosition = 100;
  e.pendingMode = CtsMode::Step;
  EXPECT_EQ(Step(0x1000), 1);
  EXPECT_EQ(Step(0x1004), 1);
  EXPECT_EQ(e.position, kCtsNoPosition);
  EXPECT_EQ(Step(0x1008), 1) << "the target activates Step and executes";
  EXPECT_EQ(e.mode, CtsMode::Step);
  EXPECT_EQ(e.pendingMode, CtsMode::None);
  EXPECT_EQ(e.stopPosition, 4);
  EXPECT_EQ(Step(0x100C), 0);
  EXPECT_EQ(e.mode, CtsMode::LimitReached);
  EXPECT_EQ(e.position, 4);
  EXPECT_EQ(ModelPc(), 0x100Cu);
  EXPECT_EQ(Step(0x1010), 0) << "a stopped replay stays stopped";
  EXPECT_EQ(e.lastProcessedPosition, 5);
}

// The recorded read data go into the memory model, except into read-only
// bytes; a valid byte that held another value is a bus mismatch.
TEST_F(CtsStepTest, ReadDataEnterTheModelAndAreCompared) {
  struct Case {
    const char* name;
    CtsByteState state;
    std::uint8_t old;
    std::uint8_t data;
    std::uint32_t warnings;
  };
  const Case cases[] = {
      {"unknown byte", 0, 0, 0x22, 0},
      {"same value", kCtsValid, 0x22, 0x22, 0},
      {"other value", kCtsValid, 0x11, 0x22, 1},
      {"read-only", kCtsReadOnly | kCtsValid, 0x11, 0x11, 0},
  };
  std::uint32_t address = 0x4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    address += 0x20;
    for (std::uint32_t i = 0; i < 4; ++i) {
      Page(address + i)->state[(address + i) & 31] = c.state;
      Page(address + i)->data[(address + i) & 31] = c.old;
    }
    const std::uint32_t before = Warnings();
    Step(kCodeAddress, kNop.data(), Access(address, {0x22, 0x22, 0x22, 0x22}, false));
    EXPECT_EQ(Warnings() - before, c.warnings);
    for (std::uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(Page(address + i)->data[(address + i) & 31], c.data);
      EXPECT_NE(Page(address + i)->state[(address + i) & 31] & kCtsValid, 0);
    }
    EXPECT_EQ(CTS_StepState().bus.firstRead, address);
    EXPECT_EQ(CTS_StepState().bus.readCount, 4u);
  }
  // Without UseReadCycle nothing is applied.
  a_->useReadCycle = 0;
  Step(kCodeAddress, kNop.data(), Access(0x5000, {1, 2, 3, 4}, false));
  EXPECT_EQ(Page(0x5000)->state[0] & kCtsValid, 0);
}

// A recorded write that differs from what the simulated store wrote is
// reported only while instructions are simulated; the trace's bytes win.
TEST_F(CtsStepTest, ARecordedWriteIsComparedOnlyWithSimulation) {
  for (const std::uint8_t simulate : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(simulate));
    a_->simulate = simulate;
    CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    m.registers[2] = 0x12345678;
    m.registers[3] = 0x6000;
    m.registerKnown[2] = m.registerKnown[3] = ~0u;
    for (std::uint32_t i = 0; i < 4; ++i) {
      Page(0x6000 + i)->state[i] = kCtsValid;
      Page(0x6000 + i)->data[i] = 0x55;
    }
    const std::uint32_t before = Warnings();
    Step(kCodeAddress, kStwBytes.data(), Access(0x6000, {0xAA, 0xBB, 0xCC, 0xDD}, true));
    EXPECT_EQ(Warnings() - before, simulate ? 1u : 0u);
    EXPECT_EQ(CTS_StepState().bus.firstWrite, 0x6000u);
    EXPECT_EQ(CTS_StepState().bus.writeCount, 4u);
    const std::array<std::uint8_t, 4> expected = {0xAA, 0xBB, 0xCC, 0xDD};
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Page(0x6000)->data[i], expected[i]);
  }
  // The same write recorded as the simulator makes it is no finding.
  const std::uint32_t before = Warnings();
  Step(kCodeAddress, kStwBytes.data(), Access(0x6000, Encode(0x12345678), true));
  EXPECT_EQ(Warnings(), before);
}

// An opcode the simulator cannot execute is a warning; the replay goes on.
TEST_F(CtsStepTest, AnUnknownOpcodeIsAWarning) {
  a_->simulate = 1;
  const std::uint32_t before = Warnings();
  EXPECT_EQ(Step(kCodeAddress, kUndefined.data()), 1);
  EXPECT_EQ(Warnings() - before, 1u);
  EXPECT_EQ(Step(kCodeAddress + 4), 1);
  EXPECT_EQ(Warnings() - before, 1u);
}

// A register image of the trace: a known register with another value is a
// warning, and every register takes the image's value and becomes known.
TEST_F(CtsStepTest, ARegisterImageMismatchCountsAWarning) {
  CTS_RegisterImageSource() = &TestImage;
  g_image.fill(0);
  g_image[5] = 7;
  g_image[6] = 9;
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers[5] = 3;
  m.registerKnown[5] = ~0u;
  m.registerKnown[6] = 0;
  const std::uint32_t before = Warnings();
  Step(kCodeAddress, kNop.data(), Access(0x7000, {1, 2, 3, 4}, false));
  EXPECT_EQ(Warnings() - before, 1u);
  EXPECT_EQ(m.registers[5], 7u);
  EXPECT_EQ(m.registers[6], 9u);
  EXPECT_EQ(m.registerKnown[6], ~0u);
  // Without data entries the image is not read.
  m.registers[5] = 3;
  Step(kCodeAddress);
  EXPECT_EQ(m.registers[5], 3u);
  EXPECT_EQ(Warnings() - before, 1u);
}

// Interval items: interrupt markers of both kinds and task switches (a
// repeated one, and after the first recorded switch only recorded ones).
TEST_F(CtsStepTest, InterruptMarkersAndTaskSwitchesAreItems) {
  CTS_Engine().itemCollection = true;
  CtsIntervalBuffers& b = CTS_IntervalBuffers();
  b.itemCount = 0;
  STAT_TrackerReset(a_->tracker);
  Step(kCodeAddress, nullptr, {}, kCtsStepCall);
  Step(kCodeAddress, nullptr, {}, 0);
  position_ += 1;
  EXPECT_EQ(CTS_RecordTaskSwitch(0x11, 0, 0, position_, 5), 1);
  EXPECT_EQ(CTS_RecordTaskSwitch(0x11, 0x11, 0, position_ + 1, 6), 1) << "the same task";
  EXPECT_EQ(CTS_RecordTaskSwitch(0x22, 0, 1, position_ + 2, 7), 1) << "a recorded switch";
  EXPECT_EQ(CTS_RecordTaskSwitch(0x33, 0, 0, position_ + 3, 8), 1) << "not recorded as a switch: ignored";
  EXPECT_EQ(CTS_RecordTaskSwitch(0x44, 0, 0, position_ - 1, 8), 1) << "already processed";
  struct Expected {
    std::uint32_t address;
    std::uint32_t kind;
  };
  const Expected expected[] = {{kCodeAddress, kCtsItemInterrupt2}, {kCodeAddress, kCtsItemInterrupt},
                               {0x11, kCtsItemTaskSwitch}, {0x22, kCtsItemTaskSwitch}};
  ASSERT_EQ(b.itemCount, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b.items[i].address, expected[i].address);
    EXPECT_EQ(b.items[i].kind, expected[i].kind);
  }
  EXPECT_EQ(b.items[2].position, position_);
  EXPECT_EQ(a_->lastTask[0], 0x22u);
  b.itemCount = 0;
}

// In mode Collect a task switch gets a view node with its task words and
// marks its interval's checkpoint; interrupt markers mark nodes with their
// event kind, and every instruction gets a node.
TEST_F(CtsStepTest, CollectMarksViewNodes) {
  CTS_CurrentPool() = &a_->checkpointPool;
  CtsContext* checkpoint = CTS_CreateCheckpoint(0);
  ASSERT_NE(checkpoint, nullptr);
  CTS_CurrentPool() = &a_->replayPool;
  CTS_ContextNumber = -1;
  CtsEngine& e = CTS_Engine();
  e.mode = CtsMode::Collect;
  Step(kCodeAddress);
  Step(kCodeAddress + 4, nullptr, {}, kCtsStepCall);
  Step(kCodeAddress + 4, nullptr, {}, 0);
  CTS_RecordTaskSwitch(0x5, 0x6, 0, position_ + 1, 40);
  const CtsViewNode* instruction = CTS_FindNode(1, 0);
  ASSERT_NE(instruction, nullptr);
  EXPECT_NE(instruction->eventBits & kCtsNodeInstruction, 0);
  EXPECT_EQ(instruction->address, kCodeAddress);
  ASSERT_NE(CTS_FindNode(2, 0), nullptr);
  EXPECT_EQ(CTS_FindNode(2, 0)->eventBits & kCtsNodeKindMask, 160);
  ASSERT_NE(CTS_FindNode(3, 0), nullptr);
  EXPECT_EQ(CTS_FindNode(3, 0)->eventBits & kCtsNodeKindMask, 64);
  const CtsViewNode* task = CTS_FindNode(4, 0);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(task->eventBits & kCtsNodeTaskSwitch, 0);
  EXPECT_EQ(task->eventWords[0], 0x5u);
  EXPECT_EQ(task->eventWords[1], 0x6u);
  EXPECT_EQ(checkpoint->interval.taskSwitch, 1);
  EXPECT_EQ(checkpoint->interval.event, 1);
  EXPECT_EQ(CTS_FindNode(5, 0), nullptr);
  EXPECT_EQ(CTS_FindNode(5, 1), task);
  // Outside mode Collect no node is made.
  e.mode = CtsMode::Goto;
  position_ += 10;
  Step(kCodeAddress + 8);
  EXPECT_EQ(CTS_FindNode(position_, 0), nullptr);
}

// A trap the simulator executes enters the exception address: when the
// trace goes on there, the trap took an interrupt (its node is marked in mode
// Collect, and an interrupt item of the first kind makes the function
// entered an interrupt entry); when the trace goes on after the trap, as
// from an instruction the simulated core faults on but the recorded one
// executed, nothing is marked.
TEST_F(CtsStepTest, AnExceptionTheTraceEntersIsAnInterruptTaken) {
  constexpr std::uint32_t kEntry = 0x20;
  const std::array<std::uint8_t, 4> trap = Encode(0x003B683A);
  struct Case {
    std::uint32_t next;
    bool taken;
  };
  for (const Case c : {Case{kEntry, true}, Case{kCodeAddress + 4, false}}) {
    SCOPED_TRACE(c.next);
    CTS_CurrentPool() = &a_->checkpointPool;
    CtsContext* checkpoint = CTS_CreateCheckpoint(0);
    ASSERT_NE(checkpoint, nullptr);
    CTS_CurrentPool() = &a_->replayPool;
    CTS_ContextNumber = -1;
    a_->simulate = 1;
    CtsModelInterface& m = CTS_CurrentContext().modelInterface;
    m.registers[kNiosRegExceptionAddress] = kEntry;
    m.registerKnown[kNiosRegExceptionAddress] = ~0u;
    CtsEngine& e = CTS_Engine();
    e.mode = CtsMode::Collect;
    e.itemCollection = true;
    CtsIntervalBuffers& b = CTS_IntervalBuffers();
    b.itemCount = 0;
    STAT_TrackerReset(a_->tracker);
    Step(kCodeAddress, trap.data());
    const std::int64_t at = position_;
    EXPECT_EQ(ModelPc(), kEntry);
    Step(c.next);
    const CtsViewNode* node = CTS_FindNode(at, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->eventBits & kCtsNodeKindMask, c.taken ? 64 : 0);
    EXPECT_EQ(checkpoint->interval.event, c.taken ? 1 : 0);
    const bool item = std::any_of(b.items.begin(), b.items.begin() + b.itemCount, [&](const CtsIntervalItem& i) {
      return i.kind == kCtsItemInterrupt && i.position == at && i.address == kCodeAddress;
    });
    EXPECT_EQ(item, c.taken);
    b.itemCount = 0;
    e.itemCollection = false;
    position_ += 10;
  }
}

// A replayed instruction runs on the replay's own state: the built-in
// simulator's hooks (its break callbacks, its TLB behind wrctl with the MMU
// model, its exception entry and cycle count) are not called, whatever the
// replay executes; the trap still enters the exception address.
TEST_F(CtsStepTest, AReplayedInstructionReachesNoneOfTheLiveSimulatorsHooks) {
  static int calls;
  static std::uint32_t pending;
  calls = 0;
  pending = 0;
  NiosSimGlobals& g = NIOSSIM_Globals();
  const NiosSimGlobals saved = g;
  g.simMmu = 1;
  g.hooks.exceptionEntry = [](NiosSimState&) { ++calls; };
  g.hooks.badAddress = [](NiosSimState&, std::uint32_t) { ++calls; };
  g.hooks.breakCallbacks = [] { ++calls; };
  g.hooks.writeMmuControl = [](NiosSimState&, int, std::uint32_t) { ++calls; };
  g.hooks.pendingCycles = &pending;
  a_->simulate = 1;
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers[kNiosRegExceptionAddress] = 0x20;
  m.registerKnown[kNiosRegExceptionAddress] = ~0u;
  const struct {
    const char* what;
    std::uint32_t word;
  } cases[] = {
      {"wrctl tlbacc, r2", 0x1001727A},
      {"break", 0x003DA03A},
      {"trap", 0x003B683A},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<std::uint8_t, 4> code = Encode(c.word);
    Step(kCodeAddress, code.data());
  }
  EXPECT_EQ(ModelPc(), 0x20u);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(pending, 0u);
  g = saved;
}
