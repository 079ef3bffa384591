// Context tracking: small services (see trace/cts/ctsservice.h).
#include "trace/cts/ctsservice.h"

#include <algorithm>
#include <array>

#include "core/host/state.h"
#include "cpu/niossim.h"
#include "emu/emubpmap.h"
#include "emu/emustatus.h"
#include "emu/emuvm.h"
#include "emu/marks.h"
#include "emu/mmuwalk.h"
#include "symbols/symdisplay.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscmd.h"
#include "trace/cts/ctsdriver.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsstart.h"
#include "views/cacheview.h"
#include "views/register.h"
#include "window/winout.h"

namespace {

// Connects the tracking engine to the simulator, the memory windows, the trace lists and the MMU
// views. The registration installs hooks through which the simulator restarts the memory tree or
// has the start state completed. Model blocks are laid out here as one descriptor with its tables
// behind it, and the TLB view code reads such blocks from the current context. Dropping results
// hands the register, cache and MMU views back to the target. The drop count and the symbol
// settings for background work are kept here and return to their defaults on a reset.
struct ServiceState {
  std::uint32_t drops = 0;
  SymDisplaySettings backgroundSymbols;
};
ServiceState g_service;
void ServiceReset() { g_service = ServiceState{}; }
KvnResetRegistration g_serviceReset(ServiceReset);

// The policy record starts right behind the descriptor, while the tag words start at the fixed
// head size. A descriptor grown beyond this limit would let the random state run into the tags.
static_assert(sizeof(CtsCacheConfig) + sizeof(std::uint64_t) <= kCtsCacheBlockHead,
              "the descriptor and the random state fit the block head");
// The descriptor and its five TLB counters (hits, misses, unknown, flushes,
// victims) lie before the entries.
static_assert(sizeof(CtsTlbConfig) + 5 * sizeof(std::uint32_t) <= kCtsTlbBlockHead,
              "the TLB descriptor and its counters fit the block head");

// Rounds up to a multiple of 8, so that each table starts aligned relative to the block: 12
// becomes 16, and 16 stays 16.
std::uint32_t Round8(std::uint64_t v) { return static_cast<std::uint32_t>((v + 7) & ~std::uint64_t{7}); }

// Adds to running totals, so a second call for the same block would count it twice.
void Count(CtsCacheConfig& block) {
  block.owner = CTS_ContextNumber;
  ++CTS_MemoryUsage().modelBlocks;
  CTS_MemoryUsage().modelBytes += block.blockSize;
}

}  // namespace

std::uint32_t CTS_NextRandom(std::uint64_t& state) {
  // The low 16 bits stay zero if they start as zero, because the addend is a multiple of 0x10000.
  // From state 0 the first call returns 0 and the second 4232237.
  state = state * 0x5DEECE66Dull + 0xB0000ull;
  return static_cast<std::uint32_t>(state >> 32);
}

// Sets, ways, replacement and blockSize must be filled in before the call, and blockSize must
// cover the tables. With 128 sets of 2 ways the tags lie at offset 176, the set words at 1200, the
// line states at 1456 and the LRU stamps at 1712. The pointers are absolute, so they do not follow
// a block that is moved. The table contents are not initialized here.
void CTS_SetUpModelBlock(CtsCacheConfig& block) {
  auto* base = reinterpret_cast<std::uint8_t*>(&block);
  const std::uint64_t lines = std::uint64_t{block.sets} * block.ways;
  std::uint8_t* at = base + kCtsCacheBlockHead;
  block.policyRecord = reinterpret_cast<std::uint32_t*>(base + sizeof(CtsCacheConfig));
  block.tagWords = reinterpret_cast<std::uint32_t*>(at);
  at += Round8(4 * lines);
  block.setWords = reinterpret_cast<std::uint16_t*>(at);
  at += Round8(2 * std::uint64_t{block.sets});
  block.lineStates = at;
  at += Round8(lines);
  // Null tells the users of the block that it has no stamps; CTS_LoadCacheFromView tests for this.
  block.lruStamps = block.replacement == kCtsReplacementLru ? reinterpret_cast<std::uint32_t*>(at) : nullptr;
  Count(block);
}

// The instruction block must have been set up first. Afterwards both blocks work on the same
// tables, so a change through one is seen through the other.
void CTS_ShareModelTables(CtsCacheConfig& dataBlock, const CtsCacheConfig& instructionBlock) {
  dataBlock.tagWords = instructionBlock.tagWords;
  dataBlock.lineStates = instructionBlock.lineStates;
  dataBlock.lruStamps = instructionBlock.lruStamps;
  dataBlock.setWords = instructionBlock.setWords;
  dataBlock.policyRecord = instructionBlock.policyRecord;
  Count(dataBlock);
}


void CTS_DropResults() {
  CtsState& cts = CTS_State();
  if (!cts.active) return;
  // Cleared before the views are restored; a further call then returns at once and is not counted
  // as a drop.
  cts.active = false;
  ++g_service.drops;
  // The register views show and compare against the target's set again.
  REG_RestoreSnapshot();
  // The cache views and the MMU table views show the target again.
  std::array<CacheGeometry, kCacheViews> geometry{};
  for (int i = 0; i < kCacheViews; ++i) {
    const CacheView& v = CACHE_View(i);
    geometry[static_cast<std::size_t>(i)] = CacheGeometry{v.sets, v.ways, v.lineSize, v.physical};
  }
  // The views are set up again with the dimensions they already had, collected above because the
  // call takes all of them together.
  CACHE_SetupViews(geometry);
  MMU_InitViews();
}

// Drops the pointers without releasing the blocks, and leaves the memory roots alone. A caller
// that wants to keep model blocks has to save their pointers first, as CTS_CompleteStartState
// does.
void CTS_InitContextState(CtsContext& context) {
  context.model = CtsModelBlocks{};
  CtsIntervalLists& lists = context.interval;
  lists.items = nullptr;
  lists.samples = nullptr;
  lists.itemCount = lists.sampleCount = 0;
  lists.taskSwitch = lists.groupChange = lists.event = 0;
  CTS_ClearContextCounters(&context);
}

void CTS_ResetMemoryTree() {
  if (CtsAnalysis* analysis = CTS_AnalysisCell().get(); analysis && analysis->replayPool)
    MEM_PoolReset(analysis->replayPool);
  CtsContext& context = CTS_CurrentContext();
  // The roots are cleared together with the pool reset, so that none keeps pointing to memory that
  // was given back.
  context.roots.fill(nullptr);
  CTS_InitContextState(context);
}

std::uint32_t CTS_DropCount() { return g_service.drops; }

int CTS_OptFile(std::uintptr_t) {
  CTS_Options().fileFlag = 1;
  return 1;
}

int CTS_OptExportKind(std::uintptr_t value) {
  // The kinds add up over several options: CORE and BUS together give 5.
  CTS_Options().exportSelection |= static_cast<std::uint32_t>(value);
  return 1;
}

// ---- The access column of memory windows ----------------------------------------------------------

int CTS_GetBreakpointFlags(const AddressValue* address, std::uint32_t* buffer, std::uint32_t count, int flags) {
  return EMU_GetBreakpointFlagArray(buffer, address, count, flags);
}

namespace {

int FetchAccessFlags(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  return CTS_GetBreakpointFlags(&start, flags, count, mode);
}

// The fetched flags are not needed for the text, which comes from the address range alone.
void PrintAccess(const AddressValue& start, const std::uint32_t*, std::uint32_t count) {
  WIN_PutText(CTS_DescribeAccess(&start, count), 10);
}

// Lives as long as the program, since its address is handed out to the memory windows.
const MarksColumn kAccessColumn{&FetchAccessFlags, &PrintAccess, "    access", 1, nullptr, nullptr, "CTS"};

}  // namespace

const MarksColumn* CTS_AccessColumn() { return &kAccessColumn; }

int CTS_OptDataCtsColumn(std::uintptr_t) {
  DATA_SetPendingMarks(&kAccessColumn);
  return 1;
}

void CTS_PrintCacheAccess(std::string& out, const char* prefix, int access, int unknown, int first, int second,
                          int third, int single) {
  if (access == 254) {
    out += "        ";
    return;
  }
  out += prefix;
  if (access == 255) {
    out += "?       ";
    return;
  }
  // Bit 0 stands for cached and bit 1 for write-through; bit 1 alone prints NB and neither bit NC.
  const bool cached = (access & 1) != 0, through = (access & 2) != 0;
  out += cached && through ? "WT " : cached ? "WB " : through ? "NB " : "NC ";
  auto number = [&out](int n) { out += n ? std::to_string(n) : std::string("-"); };
  // One unknown count makes the split meaningless, so only the sum is shown: unknown 1 with counts
  // 2, 1 and 0 gives "4?".
  if (unknown != 0) {
    out += std::to_string(unknown + first + second + third);
    out += "?   ";
    return;
  }
  // The single count appears only when the three others are zero. Otherwise counts 2, 1, 0 print
  // as "2/1" and 0, 3, 0 as "-/3".
  if (first == 0 && second == 0 && third == 0) {
    number(single);
    out += "    ";
    return;
  }
  number(first);
  out += '/';
  number(second);
  if (third != 0) {
    out += '/';
    out += std::to_string(third);
  } else {
    out += "  ";
  }
}

// Each side takes six bytes in the order access, unknown, first, second, third, single, so figures
// must hold twelve.
void CTS_PrintCacheColumns(std::string& out, const std::uint8_t* figures) {
  auto side = [&out, figures](const char* prefix, int at) {
    CTS_PrintCacheAccess(out, prefix, figures[at], figures[at + 1], figures[at + 2], figures[at + 3], figures[at + 4],
                         figures[at + 5]);
  };
  side("I:", 0);
  out += ' ';
  side("D:", 6);
}

// ---- TLB views ----------------------------------------------------------------------------------

CtsTlbModelEntry* CTS_TlbModelEntries(CtsModelBlock* block) {
  return reinterpret_cast<CtsTlbModelEntry*>(reinterpret_cast<std::uint8_t*>(block) + kCtsTlbBlockHead);
}

int CTS_FillTlbViewEntry(TlbView& view, int index) {
  view.fromCts = true;
  // The index is checked against the view first, and further down against the model block, which
  // may have fewer entries.
  if (index < 0 || index >= view.count) return EMU_ReportError(10);
  if (view.entries.size() < static_cast<std::size_t>(view.count))
    view.entries.resize(static_cast<std::size_t>(view.count));
  TlbEntry& entry = view.entries[static_cast<std::size_t>(index)];
  entry = TlbEntry{};
  if (!CTS_AnalysisCell()) return EMU_ReportError(10);
  entry.read = true;
  // Relies on the four TLB units following each other in CtsModelUnit, in the order of the view
  // kinds.
  const int unit = static_cast<int>(CtsModelUnit::ITLB) + std::clamp<int>(view.kind, 0, 3);
  CtsModelBlock* block = CTS_CurrentContext().model.blocks[static_cast<std::size_t>(unit)];
  // A missing block, an index beyond the block or an unknown entry is no error: the entry counts
  // as read but stays invalid.
  if (!block) return 1;
  const auto* config = reinterpret_cast<const CtsTlbConfig*>(block);
  if (static_cast<std::uint32_t>(index) >= config->entries) return 1;
  const CtsTlbModelEntry& model = CTS_TlbModelEntries(block)[index];
  if (!(model.state & kCtsTlbKnown)) return 1;
  // Means that the model knows the entry. The valid bit of the TLB itself is stateBits[0] and may
  // be 0 here.
  entry.valid = true;
  for (int bit = 0; bit < 3; ++bit)
    entry.stateBits[static_cast<std::size_t>(bit)] = static_cast<std::uint8_t>((model.state >> bit) & 1);
  entry.global = entry.stateBits[1] != 0;
  entry.space = model.tag & 0xFF;
  // The mask selects the page number and its complement gives the last offset. Tag 0x00403005 with
  // mask 0xFFFFF000 is space 5, from 0x00403000 to 0x00403FFF.
  const std::uint32_t virtualStart = model.tag & model.mask;
  const std::uint32_t physicalStart = model.physical & model.mask;
  entry.logicalStart = AddressValue{virtualStart, kCtsTlbVirtualAccess};
  entry.logicalEnd = AddressValue{virtualStart + ~model.mask, kCtsTlbVirtualAccess};
  entry.physicalStart = AddressValue{physicalStart, kCtsTlbPhysicalAccess};
  entry.physicalEnd = AddressValue{physicalStart + ~model.mask, kCtsTlbPhysicalAccess};
  return 1;
}

// ---- Engine and display hooks ---------------------------------------------------------------------

void CTS_StepWithoutSimulation(std::uint32_t address, CtsModelInterface& registers) {
  // The other registers keep their values and their known masks.
  registers.registers[kCtsPcWord] = address;
  registers.registerKnown[kCtsPcWord] = 0xFFFFFFFFu;
}

bool CTS_LoadRegisterSnapshot(CtsModelInterface& registers) {
  TraceObject* object = CTS_TraceObject();
  const std::uint32_t* snapshot = object ? ANA_StartSnapshotRegisters(object) : nullptr;
  if (!snapshot) return false;
  // The register record and its known registers: r0-r31, ctl0-ctl31, PC.
  constexpr int kRecordWords = 89;
  // 32 + 32 + 1 registers. The 24 record words after them are copied too, but their known masks
  // stay as they were.
  constexpr int kKnownWords = 65;
  std::copy(snapshot, snapshot + kRecordWords, registers.registers.begin());
  std::fill(registers.registerKnown.begin(), registers.registerKnown.begin() + kKnownWords, 0xFFFFFFFFu);
  return true;
}

// Takes a copy, so later changes of the display settings do not reach the background work until
// the next call.
void CTS_CopySymbolSettings() { g_service.backgroundSymbols = SYM_DisplaySettings(); }

const SymDisplaySettings& CTS_BackgroundSymbolSettings() { return g_service.backgroundSymbols; }

// The two simulator hooks ignore the state passed to them, because the functions they call work on
// the current context and analysis.
void CTS_RegisterServices() {
  // A re-base restarts the replay of the preparation from the start registers.
  NIOSSIM_Globals().hooks.rebaseHook = [](NiosSimState&) { CTS_ResetMemoryTree(); };
  // After the last pass the start state is completed.
  NIOSSIM_Globals().hooks.compareHook = [](NiosSimState&) { CTS_CompleteStartState(); };
  // Analyzer diagnostic switch 0x1131 prints the memory usage.
  ANA_SetMemoryReportHook(&CTS_ReportMemoryUsage);
  // The simulator's checks against the trace are warnings of the replay:
  // the trace's value, and the model's as the expected one.
  NIOSSIM_Globals().hooks.reportMismatch = &CTS_ReportMismatch;
}
