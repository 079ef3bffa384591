// The services of context tracking that connect it to the rest of the
// debugger: dropping the results (the register set, the cache and MMU views
// come back once), the reset of the memory tree from the simulator's
// re-base and the completion of the start state after the last pass, the
// TLB view entries filled from a TLB model block, the steps
// without simulation, the start registers of the recording and the symbol
// settings of the background processing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/niossim.h"
#include "emu/emucore.h"
#include "emu/emurun.h"
#include "emu/emustatus.h"
#include "emu/emusystem.h"
#include "emu/emuvm.h"
#include "emu/mmuwalk.h"
#include "symbols/symdisplay.h"
#include "tests/support/core_fixture.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsservice.h"
#include "views/register.h"

namespace {

int LoadedState(TraceObject*, const void*) { return 1; }
int ReadCleared(TraceObject*, std::int32_t, TraceRecord* out, std::uint32_t) {
  TRACE_ClearRecord(*out);
  return 0;
}

// An analysis over a small loaded trace object, the replay pool current.
class CtsServiceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    CTS_TraceObject() = &object_;
    ANA_InitObject(&object_);
    object_.readFn = &ReadCleared;
    object_.stateFn = &LoadedState;
    object_.recordCount = 1024;
    *object_.firstCell = 0;
    *object_.lastCell = 1023;
    CTS_OpenAnalysis(false);
    CtsAnalysis& a = *CTS_AnalysisCell();
    if (!a.replayPool) a.replayPool = MEM_PoolCreateOrDie(0, 0, false);
    CTS_CurrentPool() = &a.replayPool;
    CTS_ContextNumber = -1;
  }
  void TearDown() override {
    CTS_State().active = false;
    CTS_ReleaseAll();
    CTS_TraceObject() = nullptr;
    CoreTest::TearDown();
  }
  // The current register set as the target's: read, with a marker value.
  static void TargetRegisters(std::uint32_t marker) {
    std::uint32_t* set = EMU_RegisterContext(kRegCurrent);
    for (int i = 0; i < kRegImageWords; ++i) set[i] = marker + static_cast<std::uint32_t>(i);
    set[kRegWordValid] = 1;
    EMU_SetRunState(0);
  }

  TraceObject object_;
};

TEST_F(CtsServiceTest, DroppingTheResultsTwiceGivesTheViewsBackOnce) {
  TargetRegisters(0x1000);
  CtsModelInterface& m = CTS_CurrentContext().modelInterface;
  m.registers.fill(0xC0DE);
  CTS_PublishState();
  ASSERT_TRUE(CTS_State().active);
  std::uint32_t* set = EMU_RegisterContext(kRegCurrent);
  ASSERT_EQ(set[5], 0xC0DEu);
  TlbView& itlb = MMU_View(0);
  itlb.valid = true;
  itlb.fromCts = true;
  const std::uint32_t drops = CTS_DropCount();

  CTS_DropResults();
  EXPECT_FALSE(CTS_State().active);
  EXPECT_EQ(CTS_DropCount(), drops + 1);
  // The target's set again, and the model keeps its own registers.
  EXPECT_EQ(set[5], 0x1005u);
  EXPECT_EQ(set[kRegWordPc], 0x1000u + kRegWordPc);
  EXPECT_TRUE(EMU_ContextValid(set));
  EXPECT_EQ(m.registers[5], 0xC0DEu);
  EXPECT_FALSE(itlb.valid);
  EXPECT_FALSE(itlb.fromCts);

  // The second call finds nothing to drop: the set and the views stay.
  set[5] = 0x5555;
  itlb.valid = true;
  CTS_DropResults();
  EXPECT_EQ(CTS_DropCount(), drops + 1);
  EXPECT_EQ(set[5], 0x5555u);
  EXPECT_TRUE(itlb.valid);
}

TEST_F(CtsServiceTest, ResultsNotPublishedLetTheRegistersBeReadAgain) {
  TargetRegisters(0x2000);
  CTS_State().active = true;
  CTS_DropResults();
  EXPECT_FALSE(EMU_ContextValid(EMU_RegisterContext(kRegCurrent)));
}

TEST_F(CtsServiceTest, ResetMemoryTreeClearsRootsBlocksAndTheReplayPool) {
  CtsAnalysis& a = *CTS_AnalysisCell();
  const std::size_t freeBefore = a.replayPool.FreeInCurrent();
  CtsContext& c = CTS_CurrentContext();
  ASSERT_NE(CTS_GetPage(0x1000, 0x1000, true), nullptr);
  ASSERT_NE(CTS_GetPage(0x80000000, 0x80000000, true), nullptr);
  ASSERT_LT(a.replayPool.FreeInCurrent(), freeBefore);
  static CtsModelBlock block;
  c.model.blocks[static_cast<std::size_t>(CtsModelUnit::DC)] = &block;
  c.model.blocks[static_cast<std::size_t>(CtsModelUnit::TLB1)] = &block;
  c.model.word = 7;
  c.interval.itemCount = 3;
  c.interval.taskSwitch = 1;
  c.interval.start.time = 99;
  c.counters.instrs = 12;
  c.modelInterface.registers[1] = 0x42;

  // The simulator's re-base of the start registers resets the tree.
  CTS_RegisterServices();
  NiosSimState sim;
  NIOSSIM_InitState(sim, nullptr, nullptr);
  ASSERT_EQ(NIOSSIM_SnapshotRegisters(sim, 1, 0), 2);

  for (const CtsPageTable* root : c.roots) EXPECT_EQ(root, nullptr);
  for (const CtsModelBlock* b : c.model.blocks) EXPECT_EQ(b, nullptr);
  EXPECT_EQ(c.model.word, 0u);
  EXPECT_EQ(c.interval.itemCount, 0u);
  EXPECT_EQ(c.interval.taskSwitch, 0);
  EXPECT_EQ(c.counters.instrs, 0u);
  EXPECT_EQ(CTS_GetPage(0x1000, 0x1000, false), nullptr);
  EXPECT_EQ(a.replayPool.FreeInCurrent(), freeBefore);
  // What the replay starts from and the registers stay.
  EXPECT_EQ(c.interval.start.time, 99);
  EXPECT_EQ(c.modelInterface.registers[1], 0x42u);
}

// After the last preparation pass (the simulator's compare) the start
// state is completed: what the passes wrote is undefined, what they only
// read keeps its value, and the VM: image makes its bytes valid.
TEST_F(CtsServiceTest, TheLastPreparationPassCompletesTheStartState) {
  CtsAnalysis& a = *CTS_AnalysisCell();
  CtsContext& c = CTS_CurrentContext();
  // 0x1000 outside the image: a byte written, one written with an unknown
  // value, one only read (valid), one read while undefined.
  CTS_WriteCheck(0x200000, 1, 0x11, -1, 0xFFFFFFFFu);
  CTS_WriteCheck(0x200001, 1, 0x22, -1, 0);
  CtsPage* page = CTS_GetPage(0x200000, 0x200000, true);
  page->state[2] = kCtsValid | kCtsRead;
  page->data[2] = 0x33;
  page->state[3] = kCtsUndefined | kCtsRead;
  // A page of the image, written by the passes.
  std::uint8_t* vm = VM_GetPageBuffer(0x10000, 0, kCtsPageBytes, nullptr, true);
  ASSERT_NE(vm, nullptr);
  for (int i = 0; i < kCtsPageBytes; ++i) vm[i] = static_cast<std::uint8_t>(0x40 + i);
  CTS_WriteCheck(0x10004, 4, 0xDEADBEEF, -1, 0xFFFFFFFFu);
  c.counters.instrs = 12;
  a.useVm = 1;

  CTS_RegisterServices();
  NiosSimState sim;
  NIOSSIM_InitState(sim, nullptr, nullptr);
  ASSERT_EQ(NIOSSIM_SnapshotRegisters(sim, 2, 1), 0);

  page = CTS_GetPage(0x200000, 0x200000, false);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->state[0], kCtsUndefined);
  EXPECT_EQ(page->state[1], kCtsUndefined);
  EXPECT_EQ(page->state[2], kCtsValid);
  EXPECT_EQ(page->data[2], 0x33);
  EXPECT_EQ(page->state[3], kCtsUndefined);
  EXPECT_EQ(page->state[4], 0);
  const CtsPage* image = CTS_GetPage(0x10000, 0x10000, false);
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < kCtsPageBytes; ++i) {
    EXPECT_EQ(image->state[i], kCtsValid) << i;
    EXPECT_EQ(image->data[i], 0x40 + i) << i;
  }
  EXPECT_EQ(c.counters.instrs, 0u);
}

// A TLB model block of four entries in 8-byte aligned memory.
struct TlbBlock {
  static constexpr std::uint32_t kEntries = 4;
  std::vector<std::uint64_t> memory = std::vector<std::uint64_t>((kCtsTlbBlockHead + kEntries * 16) / 8);
  TlbBlock() {
    auto* config = reinterpret_cast<CtsTlbConfig*>(memory.data());
    config->ways = config->entries = kEntries;
    config->blockSize = kCtsTlbBlockHead + kEntries * 16;
  }
  CtsModelBlock* Block() { return reinterpret_cast<CtsModelBlock*>(memory.data()); }
  CtsTlbModelEntry& Entry(int i) { return CTS_TlbModelEntries(Block())[i]; }
};

TEST_F(CtsServiceTest, TlbViewEntriesFromTheModelByTheirState) {
  struct Case {
    std::uint8_t state;
    bool valid;
    std::array<std::uint8_t, 3> bits;
  };
  const Case cases[] = {
      {0x00, false, {0, 0, 0}},  // unknown
      {0x07, false, {0, 0, 0}},  // bits without bit 7 are not known either
      {0x80, true, {0, 0, 0}},   // known invalid
      {0x81, true, {1, 0, 0}},   // valid
      {0x83, true, {1, 1, 0}},   // valid and global
      {0x85, true, {1, 0, 1}},
  };
  TlbBlock tlb;
  CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::DTLB)] = tlb.Block();
  TlbView view;
  view.kind = 1;  // DTLB
  view.count = TlbBlock::kEntries;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    tlb.Entry(2) = CtsTlbModelEntry{0x12345A07, 0x00ABC123, 0xFFFFF000, c.state, {}};
    view.entries.assign(4, TlbEntry{});
    view.entries[2].ctl8 = 0xDEAD;  // cleared by the fill
    EXPECT_EQ(CTS_FillTlbViewEntry(view, 2), 1);
    EXPECT_TRUE(view.fromCts);
    const TlbEntry& e = view.entries[2];
    EXPECT_TRUE(e.read);
    EXPECT_EQ(e.ctl8, 0u);
    EXPECT_EQ(e.valid, c.valid);
    EXPECT_EQ(e.stateBits, c.bits);
    if (!c.valid) continue;
    EXPECT_EQ(e.global, c.bits[1] != 0);
    EXPECT_EQ(e.space, 0x07u);
    EXPECT_EQ(e.logicalStart.offset, 0x12345000u);
    EXPECT_EQ(e.logicalEnd.offset, 0x12345FFFu);
    EXPECT_EQ(e.physicalStart.offset, 0x00ABC000u);
    EXPECT_EQ(e.physicalEnd.offset, 0x00ABCFFFu);
    EXPECT_EQ(e.logicalStart.access, 0x3F100000u);
    EXPECT_EQ(e.logicalEnd.access, 0x3F100000u);
    EXPECT_EQ(e.physicalStart.access, 0x7F100000u);
    EXPECT_EQ(e.physicalEnd.access, 0x7F100000u);
  }
  // Another view without a model block: the entry stays invalid.
  TlbView tlb0;
  tlb0.kind = 2;
  tlb0.count = 2;
  EXPECT_EQ(CTS_FillTlbViewEntry(tlb0, 1), 1);
  ASSERT_EQ(tlb0.entries.size(), 2u);
  EXPECT_FALSE(tlb0.entries[1].valid);
}

TEST_F(CtsServiceTest, TheTlbViewReadsTheModelWhileCtsOwnsTheState) {
  EMU_SystemConfig().simMmu = 0x80000002u;  // an MMU with four TLB entries
  MMU_InitViews();
  TlbBlock tlb;
  tlb.Entry(1) = CtsTlbModelEntry{0x00401003, 0x00002000, 0xFFFFF000, 0x81, {}};
  CTS_CurrentContext().model.blocks[static_cast<std::size_t>(CtsModelUnit::ITLB)] = tlb.Block();
  CTS_State().active = true;
  ASSERT_EQ(MMU_ReadTlbEntry(0, 1), 1);
  const TlbEntry& e = MMU_View(0).entries[1];
  EXPECT_TRUE(MMU_View(0).fromCts);
  EXPECT_TRUE(e.valid);
  EXPECT_EQ(e.logicalStart.offset, 0x00401000u);
  EXPECT_EQ(e.physicalEnd.offset, 0x00002FFFu);
  // A change of the model is seen at the next read.
  tlb.Entry(1).state = 0x00;
  ASSERT_EQ(MMU_ReadTlbEntry(0, 1), 1);
  EXPECT_FALSE(MMU_View(0).entries[1].valid);
  // Once the results are dropped the views are the target's again.
  CTS_DropResults();
  EXPECT_FALSE(MMU_View(0).fromCts);
  EMU_SystemConfig().simMmu = 0;
  MMU_InitViews();
}

TEST_F(CtsServiceTest, TlbViewEntryWithoutAnAnalysisReportsError10) {
  CTS_ReleaseAll();
  TlbView view;
  view.count = 1;
  view.entries.assign(1, TlbEntry{});
  view.entries[0].read = view.entries[0].valid = true;
  EXPECT_EQ(CTS_FillTlbViewEntry(view, 0), 10);
  EXPECT_TRUE(view.fromCts);
  EXPECT_FALSE(view.entries[0].read);
  EXPECT_FALSE(view.entries[0].valid);
  EXPECT_EQ(EMU_PendingCode(), 10);
}

TEST_F(CtsServiceTest, StepWithoutSimulationMovesOnlyTheProgramCounter) {
  CtsModelInterface m;
  m.registers[3] = 0x33;
  CTS_StepWithoutSimulation(0x00801234, m);
  EXPECT_EQ(m.registers[kCtsPcWord], 0x00801234u);
  EXPECT_EQ(m.registerKnown[kCtsPcWord], 0xFFFFFFFFu);
  EXPECT_EQ(m.registers[3], 0x33u);
  EXPECT_EQ(m.registerKnown[3], 0u);
}

TEST_F(CtsServiceTest, StartRegistersOfTheRecordingIntoTheRegisterImage) {
  CtsModelInterface m;
  m.registers.fill(0xEE);
  // No snapshot yet: nothing changes.
  EXPECT_FALSE(CTS_LoadRegisterSnapshot(m));
  EXPECT_EQ(m.registers[0], 0xEEu);

  TargetRegisters(0x100);
  EMU_RegisterContext(kRegCurrent)[100] = 0x77;
  ANA_TakeStartSnapshot(&object_, 1);
  ASSERT_EQ(ANA_HasStartSnapshot(&object_), 1);
  // The registers change after the recording started.
  TargetRegisters(0x900);
  ASSERT_TRUE(CTS_LoadRegisterSnapshot(m));
  EXPECT_EQ(m.registers[0], 0x100u);
  EXPECT_EQ(m.registers[kCtsPcWord], 0x100u + kCtsPcWord);
  EXPECT_EQ(m.registers[88], 0x100u + 88);
  EXPECT_EQ(m.registers[89], 0xEEu);  // only the register record
  EXPECT_EQ(m.registers[100], 0xEEu);
  EXPECT_EQ(m.registerKnown[64], 0xFFFFFFFFu);
  EXPECT_EQ(m.registerKnown[65], 0u);

  // A snapshot that no longer holds gives nothing.
  ANA_InvalidateStartSnapshot(&object_);
  EXPECT_FALSE(CTS_LoadRegisterSnapshot(m));
}

TEST_F(CtsServiceTest, BackgroundSymbolSettingsAreACopy) {
  SYM_DisplaySettings().fullPath = true;
  SYM_DisplaySettings().symbolWidth = 61;
  CTS_CopySymbolSettings();
  SYM_DisplaySettings().symbolWidth = 20;
  EXPECT_TRUE(CTS_BackgroundSymbolSettings().fullPath);
  EXPECT_EQ(CTS_BackgroundSymbolSettings().symbolWidth, 61);
}

}  // namespace
