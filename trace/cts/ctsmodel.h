// Context tracking: the state model that the replay of the trace changes
// (the current CtsContext with its memory tree of CtsPageTables and
// CtsPages, one state byte per modelled target byte, the counter blocks of
// the pages and the model blocks), the copy-on-write rule that lets
// checkpoints share all of it, the engine fields that the memory accessors
// read and write, and the accessors with their access checks.  The analysis
// with its pools and checkpoints is trace/cts/ctsanalysis.h.
//
// The model blocks are set up from the cache configuration by
// CTS_SetUpModelBlock and CTS_ShareModelTables (trace/cts/ctsservice.h); the
// recorded bus cycles, the counter columns and the read cache of target
// memory are trace/cts/ctsmem.h.
//
// The cache access model is trace/cts/ctscachemodel.h.
//
// Still missing, for the context-tracking engine to add:
//   - CTS_FlushModelTable;
//   - the export of memory accesses (CTS_ExportMemoryAccess writes nothing:
//     there is no export file yet) and the MMU model (the memory map is
//     always asked with 0x3F100000).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/host/address.h"
#include "core/host/mem.h"

struct CtsCacheConfig;

// ---- Byte states ------------------------------------------------------------------------------
using CtsByteState = std::uint8_t;
inline constexpr CtsByteState kCtsUndefined = 0x01;  // the last write stored a value not fully known
inline constexpr CtsByteState kCtsReadOnly = 0x02;   // volatile: writes change neither data nor state
inline constexpr CtsByteState kCtsConst = 0x04;
inline constexpr CtsByteState kCtsRead = 0x08;       // read, or initialised
inline constexpr CtsByteState kCtsWritten = 0x10;
inline constexpr CtsByteState kCtsNoRead = 0x20;
inline constexpr CtsByteState kCtsNoWrite = 0x40;
inline constexpr CtsByteState kCtsValid = 0x80;      // the data byte holds a known value
inline constexpr CtsByteState kCtsNoAccess = kCtsNoRead | kCtsNoWrite;
// A byte with any of these needs no fill from the memory sources.
inline constexpr CtsByteState kCtsFilled = kCtsValid | kCtsReadOnly | kCtsUndefined;

// The access word with which the memory map is asked for the classes of new
// pages (no MMU translation), and which the stop address carries.
inline constexpr AccessWord kCtsAccessClass = 0x3F100000;

// ---- Memory tree ------------------------------------------------------------------------------
inline constexpr int kCtsPageBytes = 32;     // address bits 4-0
inline constexpr int kCtsTableEntries = 32;  // 5 address bits per table level
inline constexpr int kCtsRootTables = 128;   // address bits 31-25
inline constexpr int kCtsCounterSlots = 4;   // instruction, data, second and third level

// One granule of a counter block: what the cache model counted for it.
struct CtsCounterEntry {
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  std::uint32_t victims = 0;
  bool operator==(const CtsCounterEntry&) const = default;
};

// The counters of one slot of a page, one entry per granule: 8 entries for
// 4-byte granules, 16 for halfwords, 32 for bytes.  Only the first
// 32 >> granule shift entries are allocated.
struct CtsCounterBlock {
  std::array<CtsCounterEntry, 32> entries;
};
inline constexpr std::size_t CTS_CounterBlockBytes(std::uint32_t granuleShift) {
  return (std::size_t{32} >> granuleShift) * sizeof(CtsCounterEntry);
}

// The head of a cache, TLB or branch-prediction model: the first two words
// of the unit's configuration descriptor serve as owner and size; the rest
// of the descriptor and the unit's tables follow inside blockSize bytes.
struct CtsModelBlock {
  std::int32_t owner = 0;
  std::uint32_t blockSize = 0;  // the whole block, head included
};

// The counter blocks of a page, by slot: 0 instruction fetches, 1 data
// accesses, 2 second-level and 3 third-level cache accesses.  Most pages are
// never counted, so the page holds only a reference to an array of the four
// slots, made (in the current pool) when the first block is stored; until
// then every slot reads null.  A page copy gets an array of its own.
class CtsCounterSlots {
 public:
  using Array = std::array<CtsCounterBlock*, kCtsCounterSlots>;
  // Assignable view of one slot of a page owned by the current context.
  class Slot {
   public:
    Slot(CtsCounterSlots& slots, std::size_t index) : slots_(slots), index_(index) {}
    operator CtsCounterBlock*() const { return slots_.Get(index_); }
    CtsCounterBlock* operator->() const { return slots_.Get(index_); }
    Slot& operator=(CtsCounterBlock* block) {
      slots_.Set(index_, block);
      return *this;
    }
    Slot& operator=(const Slot& other) { return *this = static_cast<CtsCounterBlock*>(other); }

   private:
    CtsCounterSlots& slots_;
    std::size_t index_;
  };

  static constexpr std::size_t size() { return kCtsCounterSlots; }
  CtsCounterBlock* operator[](std::size_t slot) const { return Get(slot); }
  Slot operator[](std::size_t slot) { return Slot(*this, slot); }
  CtsCounterBlock* Get(std::size_t slot) const { return array_ ? (*array_)[slot] : nullptr; }
  // Storing a block makes the array when the page has none; storing null
  // into a page without one changes nothing.
  void Set(std::size_t slot, CtsCounterBlock* block);
  // Lets go of the array without touching it and returns it: the copy of a
  // page then stores blocks of its own.
  const Array* Release() { return std::exchange(array_, nullptr); }

 private:
  Array* array_ = nullptr;
};

// 32 target bytes: their known contents and their states.
struct CtsPage {
  std::int32_t owner = 0;  // the context number that made or last copied it
  std::uint32_t granuleMask = 3;
  std::uint32_t granuleShift = 2;
  std::uint32_t base = 0;  // the address with bits 4-0 cleared
  CtsCounterSlots counters;
  std::array<std::uint8_t, kCtsPageBytes> data{};
  std::array<CtsByteState, kCtsPageBytes> state{};
};
static_assert(sizeof(CtsPage) == 88, "a page is 88 bytes: the checkpoints hold millions of them");

// One level of the memory tree below the root: address bits 24-20, 19-15,
// 14-10 select further tables, bits 9-5 the CtsPage.
struct CtsPageTable {
  std::array<void*, kCtsTableEntries> entries{};  // CtsPageTable*, at the last level CtsPage*
  std::int32_t owner = 0;
  std::uint32_t reserved = 0;
};

// ---- Contexts ---------------------------------------------------------------------------------
using CtsReadFn = void (*)(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                           std::uint32_t* known);
using CtsWriteFn = void (*)(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::int32_t access,
                            std::uint32_t defined);

void CTS_ReadCheck(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                   std::uint32_t* known);
void CTS_WriteCheck(std::uint32_t address, std::uint32_t size, std::uint32_t value, std::int32_t access,
                    std::uint32_t defined);
// The read hook with the cache model: CTS_ReadCheck, then the data access
// of the cache model (CTS_CachedRead) for sizes 1 to 8, which give 0; other
// sizes give size - 1.
int CTS_ReadCheckCached(std::uint32_t address, std::uint32_t size, std::uint32_t* value, std::int32_t access,
                        std::uint32_t* known);
// The findings of the replay: a warning with an expected value, a warning
// with one value, and a bus data mismatch of the instruction step (direction
// -1 read, -2 write).  Each counts a warning of the current context; during
// Go.TillWarning (active stop count -2, context number -1 or above) the
// warning "at <record>: <message> 0x<value> (expected:0x<expected>)" is
// shown and stops the search at the next instruction.  Nothing happens
// without an analysis.
void CTS_ReportMismatch(const char* message, std::uint32_t value, std::uint32_t expected);
void CTS_ReportWarning(const char* message, std::uint32_t value);
// The instruction step's form: the bytes of the access from its compare
// state.
void CTS_ReportBusMismatch(int direction);
// The report of a bus data mismatch from its bytes: the recorded bytes of
// the access and the model's previous bytes, length bytes each, composed in
// the target's byte order ("bus read word not as expected" ...; a length
// other than 1, 2 or 4 has no size word).
void CTS_ReportBusMismatch(int direction, const std::uint8_t* recorded, const std::uint8_t* previous,
                           std::uint32_t length);
// The text of such a report.
const char* CTS_BusMismatchText(int direction, std::uint32_t length);

inline constexpr int kCtsModelBlocks = 11;
enum class CtsModelUnit : int { IC, DC, L2, L3, ITLB, DTLB, TLB0, TLB1, BTAC, STATIC, RSTACK };
inline constexpr int kCtsRegisterWords = 112;
inline constexpr int kCtsPcWord = 64;  // the program counter, kRegWordPc of the register image
inline constexpr int kCtsBuses = 4;
inline constexpr int kCtsBusTransferKinds = 8;  // unknown, read, readseq, readline, write, writeseq, writeline, writehalf

// The model blocks: the cache, TLB and branch-prediction models (null:
// made from its configuration on first use) and the word cleared with them.
struct CtsModelBlocks {
  std::array<CtsModelBlock*, kCtsModelBlocks> blocks{};
  std::uint32_t word = 0;
  std::uint32_t reserved = 0;
};

// Position, time and task of the context.
struct CtsEngineWords {
  std::int64_t position = 0;  // TracePosition of the last executed instruction
  std::int64_t time = 0;
  std::uint32_t task = 0;
  std::uint32_t groupIndex = 0;  // the current address group of the instruction model
};

// The start of a replay: the three search positions of the flow
// reconstruction (the first is the start position) and the time of the
// start position.
struct CtsReplayState {
  std::array<std::int64_t, 3> positions{};
  std::int64_t time = 0;
};

struct CtsIntervalItem;
struct CtsSample;

// Per interval: where its replay starts, and the lists and flags stored
// with its checkpoint at its end.
struct CtsIntervalLists {
  CtsReplayState start;
  CtsIntervalItem* items = nullptr;
  CtsSample* samples = nullptr;
  std::uint32_t itemCount = 0;
  std::uint32_t sampleCount = 0;
  std::uint8_t taskSwitch = 0;
  std::uint8_t groupChange = 0;
  std::uint8_t event = 0;
  std::uint8_t reserved = 0;
  std::uint32_t reserved2 = 0;
};

// What a run counts: the two counts of the state windows, the further event
// counts and flags of the run, and the timing statistics of the cycle model.
struct CtsContextCounters {
  std::uint32_t warnings = 0;
  std::uint32_t fifoFull = 0;
  std::array<std::uint32_t, 4> events{};
  std::uint32_t flags = 0;
  std::uint32_t work = 0;
  std::uint32_t workNext = 0;  // the counter after work that the views do not show
  std::uint32_t stalls = 0;
  std::uint32_t istalls = 0;
  std::uint32_t fstalls = 0;
  std::uint64_t idles = 0;   // the booked gaps
  std::uint64_t cycles = 0;  // the cycle value of the last instruction
  std::uint32_t gaps = 0;
  std::uint32_t instrs = 0;
  std::uint32_t taken = 0;
  std::uint32_t nottaken = 0;
};

// What the instruction models are given: the memory hooks, a further
// routine, the register image with one known-mask per word, and further
// words of the instruction execution.
struct CtsModelInterface {
  CtsReadFn readMemory = &CTS_ReadCheck;
  CtsWriteFn writeMemory = &CTS_WriteCheck;
  void (*further)() = nullptr;
  std::array<std::uint32_t, kCtsRegisterWords> registers{};
  std::array<std::uint32_t, kCtsRegisterWords> registerKnown{};
  std::array<std::uint32_t, 2> simulator{};
  std::array<std::uint32_t, 4> execution{};
};

// The instruction-fetch model.
struct CtsFetchState {
  std::uint32_t flags = 0;
  std::uint32_t count = 0;  // bytes fetched
  std::uint32_t lastAddress = 0;
  std::uint32_t nextAddress = 0;
  std::array<std::uint32_t, 4> words{};
};

// The bus statistics of the cycle model: per bus the eight transfer counts,
// then the clocks and the bytes of the four buses (40 counters).
struct CtsBusStatistics {
  std::array<std::array<std::uint32_t, kCtsBusTransferKinds>, kCtsBuses> transfers{};
  std::array<std::uint32_t, kCtsBuses> clocks{};
  std::array<std::uint32_t, kCtsBuses> bytes{};
};

struct CtsContext {
  CtsModelBlocks model;             // kept by CTS_ClearContextCounters
  CtsEngineWords engine;            // kept
  CtsIntervalLists interval;        // kept
  CtsContextCounters counters;      // cleared
  CtsModelInterface modelInterface;  // kept
  std::array<CtsPageTable*, kCtsRootTables> roots{};  // kept
  CtsFetchState fetch;              // cleared
  CtsBusStatistics statistics;      // cleared
};
static_assert(sizeof(CtsBusStatistics) == 40 * sizeof(std::uint32_t));
static_assert(std::is_trivially_copyable_v<CtsContext> && std::has_unique_object_representations_v<CtsContext>,
              "a context is copied as a whole and has no padding");

// The context that the engine changes, and the pool its tables and pages
// come from while no analysis has selected one of its pools.
struct CtsArena {
  MemoryPool pool;  // created on first use
  CtsContext current;
};
CtsArena& CTS_Arena();
CtsContext& CTS_CurrentContext();
CtsModelInterface* CTS_GetModelInterface();

// The current pool cell: the pool CTS_Alloc takes from (the checkpoint pool
// while checkpoints are built, the replay pool while replaying to a
// position); null selects the arena's own pool.
MemoryPool*& CTS_CurrentPool();

// A block of size bytes rounded up to a multiple of 8, bumped from the
// current pool; "memory overflow" abandons the command when the pool cannot
// grow (the pool is then as before).
void* CTS_Alloc(std::size_t size);

// What was made or copied since the counters were last cleared, for the
// memory-usage report.
struct CtsMemoryUsage {
  std::uint64_t tables = 0;
  std::uint64_t pages = 0;
  std::uint64_t counterBlocks = 0;
  std::uint64_t counterBytes = 0;
  std::uint64_t modelBlocks = 0;
  std::uint64_t modelBytes = 0;
  // Interval items and model statistics entries stored in checkpoints.
  std::uint64_t storedItems = 0;
  std::uint64_t storedSamples = 0;
};
CtsMemoryUsage& CTS_MemoryUsage();

// The page of an address, or null (always without create).  With create a
// missing page is made with the byte states of the memory-map classes, and
// a page or table owned by another context is copied first (copy on
// write); reading never copies.
CtsPage* CTS_GetPage(std::uint32_t address, std::uint32_t base, bool create);

// The model block of a unit, ready to be changed: a block owned by another
// context is copied (blockSize bytes) into the current pool first.  Null
// when the block does not exist yet.
CtsModelBlock* CTS_WritableModelBlock(CtsModelUnit unit);

// The first-level data cache block of the current context, ready to be
// changed.  A block of another context is copied (blockSize bytes) and its
// table pointers set up again; a missing one is made zeroed from the data
// cache configuration.  With the L1 architecture UnifiedSplit the data block
// uses the tables of the instruction block, which is brought into the
// current context first (copied or made); a new data block then takes the
// instruction block's descriptor with its counters cleared.
CtsCacheConfig* CTS_GetDataCacheBlock();

// The block of a cache (IC, DC, L2 or L3) of the current context, ready to
// be changed; a missing block is made zeroed from the cache's configuration
// (the data side as CTS_GetDataCacheBlock makes it).  Null for other units.
CtsCacheConfig* CTS_WritableCacheBlock(CtsModelUnit unit);

// Finer counter granules for an access that does not fit the page's
// granules: flag bit 0 byte granules, else bit 1 halfword granules (from
// word granules).  Every counter block of the page is then converted.
void CTS_SetGranularity(CtsPage* page, std::uint32_t flags);
// Replaces the block of a slot by one of 32 >> newShift entries, each old
// entry copied into every new entry it covers.  Only finer granules can be
// made: other pairs show "!!fatal cts error #1250" and leave the new block
// zeroed.
void CTS_SplitCounterBlock(CtsCounterBlock** slot, std::uint32_t newShift, std::uint32_t oldShift);
// A zeroed counter block for the page's granules, counted.
CtsCounterBlock* CTS_NewCounterBlock(std::uint32_t granuleShift);

// Clears the counters, the fetch state and the bus statistics of the
// context; every other field keeps its value.  Returns the context.
CtsContext* CTS_ClearContextCounters(CtsContext* context);
// The instruction model restarts from nothing on the current context: the
// pool is reset, the page-table roots and the model blocks are cleared.
void CTS_ClearCurrentContext();
// The instruction model restarts on the current context and keeps its
// pages: bytes written or undefined become undefined, the others keep only
// their value, the memory-map classes are applied again; the model blocks
// are cleared (no cache model yet).
void CTS_RenewCurrentContext();

// Fills the unknown bytes of a page from the memory sources of the
// analysis: the VM: image (UseVM), target memory (UseMemory), or target
// memory of the constant ranges of the memory map (UseConst).  Every byte
// without any of 0x80, 0x02 and 0x01 that no source fills becomes undefined,
// so that the page is filled at most once; a failed target read is a
// warning and leaves the bytes undefined.
void CTS_FillPage(CtsPage* page, std::uint32_t address);

// Every page of a context's memory tree, in address order.
void CTS_ForEachPage(const CtsContext& context, const std::function<void(const CtsPage&)>& fn);
void CTS_ForEachPage(CtsContext& context, const std::function<void(CtsPage&)>& fn);
// ORs the memory-map class of each byte into the states of a page, as a new
// page gets them.
void CTS_ApplyMapClasses(CtsPage& page);

// ---- Engine fields of the checks ----------------------------------------------------------------
inline constexpr int kCtsMaxDataConditions = 10;
inline constexpr int kCtsStopEntries = 32;

// One condition on the value of an access: kind 0 a value with don't-care
// bits (a set mask bit is not compared), else a range low..high.  64-bit
// fields, low word first; only the low words are compared.
struct CtsDataCondition {
  std::uint32_t kind = 0;
  std::uint32_t value = 0;  // or the low bound
  std::uint32_t valueHigh = 0;
  std::uint32_t mask = 0;   // or the high bound
  std::uint32_t maskHigh = 0;
};

// The data condition of a check entry; count 0: none.  The two words after
// the count are the access width and the flags of the command's condition;
// the width is not tested, and of the flags only the range mode reads the
// negation (0x40).
struct CtsDataConditionList {
  std::int32_t count = 0;
  std::uint32_t width = 0;
  std::uint32_t flags = 0;
  std::array<CtsDataCondition, kCtsMaxDataConditions> conditions{};
};

// Access kinds of a check entry (the breakpoint types).
inline constexpr std::uint32_t kCtsCheckExecute = 0x01;  // matched by the engine against instruction addresses
inline constexpr std::uint32_t kCtsCheckRead = 0x08;
inline constexpr std::uint32_t kCtsCheckWrite = 0x10;

struct CtsStopEntry {
  AddressValue start;
  AddressValue end;
  CtsDataConditionList data;
  std::uint32_t accessKind = 0;
};

// The stop condition word and the active stop count: n > 0 the first n
// entries of CTS_StopTable, -1 violations, -2 warnings (no access checks).
inline constexpr std::int32_t kCtsCheckViolation = -1;
inline constexpr std::int32_t kCtsCheckWarning = -2;
extern std::array<CtsStopEntry, kCtsStopEntries> CTS_StopTable;
// The context the engine changes: k while the checkpoint of interval k is
// built, -1 in the run itself, -2 and below in temporary contexts.  The
// access checks run only from -1 up.
extern std::int32_t CTS_ContextNumber;

// ---- Engine -----------------------------------------------------------------------------------
// The engine modes of a processing; a replay ends with Hit (a search found
// its instruction) or LimitReached (the stop position was reached first).
enum class CtsMode : std::int32_t {
  LimitReached = -2,
  Hit = -1,
  None = 0,
  Prepare = 1,
  Goto = 2,
  Step = 3,
  BackStep = 4,
  StepLine = 5,
  BackStepLine = 6,
  StepOver = 7,
  BackStepOver = 8,
  StepOverLine = 9,
  BackStepOverLine = 10,
  GoTill = 11,
  BackGoTill = 12,
  Collect = 13,
  Background = 14,
  Export = 15,
  StepBytecode = 16,
  BackStepBytecode = 17,
};
inline constexpr bool CTS_ModeStopped(CtsMode mode) { return static_cast<std::int32_t>(mode) < 0; }

// Positions and times that are not set; the last match and the call site
// of the backward searches are "none" as the largest record.
inline constexpr std::int64_t kCtsNoPosition = std::int64_t{static_cast<std::int32_t>(0x80000000u)} * 65536;
inline constexpr std::int64_t kCtsNoTime = kCtsNoPosition * 65536;
inline constexpr std::int64_t kCtsNoMatch = 0x00007FFFFFFF0000;

// The globals of the engine: one processing runs at a time.
struct CtsEngine {
  CtsMode mode = CtsMode::None;         // negative once stopped
  CtsMode pendingMode = CtsMode::None;  // activated at the stop position
  std::int32_t startValue = 0;          // the program counter a step starts at, or the export selection
  std::int64_t position = kCtsNoPosition;  // the CTS position
  std::int64_t time = kCtsNoTime;
  std::int64_t undoPosition = kCtsNoPosition;  // the CTS position at the start of the latest processing
  std::int64_t lastProcessedPosition = kCtsNoPosition;
  std::int64_t lastProcessedTime = kCtsNoTime;
  std::int64_t stopPosition = 0;
  std::int64_t limitPosition = 0;
  std::int64_t lastMatch = kCtsNoPosition;
  std::int64_t callSite = kCtsNoMatch;
  std::uint32_t lastFlags = 0;   // of the last executed instruction
  std::int32_t stopFlag = 0;     // stop at the next instruction
  bool itemCollection = false;   // the instruction step appends interval items
  std::uint8_t exportSelection = 0;  // 0 unless the engine exports
  std::int64_t intervalStart = 0;    // the start position of the interval being replayed
  std::int32_t stopCondition = 0;    // the stop condition word of the Go forms
  std::int32_t activeStopCount = 0;  // its copy that the checks read
  // The violation record: its text (null: none) and address.
  const char* violationMessage = nullptr;
  AddressValue violationAddress{};
  bool building = false;  // checkpoints are being built
  // The options captured by the analysis.
  bool useReadCycle = true;
  bool useWriteCycle = true;
  // The cache model runs (CTS.Mode CACHE) on an open analysis: the counter
  // columns have data.
  bool cacheModel = false;
};
CtsEngine& CTS_Engine();

// The stop texts of the violation checks (each ends with a blank; the stop
// address follows).
inline constexpr const char* kCtsStopWrite = "memory write at ";
inline constexpr const char* kCtsStopWriteInvalid = "memory write invalid at ";
inline constexpr const char* kCtsStopWriteConst = "memory write to const at ";
inline constexpr const char* kCtsStopRead = "memory read at ";
inline constexpr const char* kCtsStopReadInvalid = "memory read invalid at ";
inline constexpr const char* kCtsStopReadBeforeWrite = "memory read before write at ";

// 1 when the value meets the list (an empty list, or a value not fully
// known, meets every list), else 0.  At most the first 10 conditions are
// read, whatever the count says.
int CTS_MatchDataCondition(const CtsDataConditionList* list, std::uint32_t value, std::uint32_t validity);
// Stops the run with a text and the address offset (class "C:").
void CTS_SetAccessStop(const char* text, std::uint32_t offset);
