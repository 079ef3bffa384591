// The instruction statistic: per target byte the flags of the coverage
// (trace/stat/coverage.h kCov*), how often the instruction there was
// executed, how often its condition failed or its branch went the other way,
// and the time (trace source) or the samples (PERF source) that fell on it.
//
// The table is sparse: pages of 256 entries, one per byte, made where
// something was counted or set.  A page keeps every flag byte, but counts
// only where an instruction starts: NIOS II instructions are word aligned,
// so the page holds the counts of its 64 word addresses directly and those of
// the other bytes in a block made when one of them gets a count (a loaded
// file may count anywhere).  An IstatEntry is the value of one byte.
//
// Two sources share the table: the ISTATistic group of a trace method
// collects from the reconstructed program flow (ADD), and PERF in its ISTAT
// mode adds program-counter samples (ISTAT_AddSample).  The owner says which
// filled it; the list windows show a notice when the group that draws them is
// not the owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/host/address.h"
#include "trace/stat/coverage.h"

// ---- Entries and pages ---------------------------------------------------------------------------
struct IstatEntry {
  std::uint8_t flags = 0;
  std::uint8_t reserved[7] = {};
  std::uint64_t execCount = 0;     // executions; a failing condition or untaken branch moves one away
  std::uint64_t notExecCount = 0;  // executions in which the condition failed or the branch was not taken
  std::uint64_t timeSum = 0;       // time spent on the instruction, or samples taken at it
};
static_assert(sizeof(IstatEntry) == 32);

struct IstatCounts {
  std::uint64_t execCount;
  std::uint64_t notExecCount;
  std::uint64_t timeSum;
  bool Zero() const { return (execCount | notExecCount | timeSum) == 0; }
};

inline constexpr std::uint32_t kIstatPageBytes = 256;
inline constexpr std::uint32_t kIstatWordSlots = kIstatPageBytes / 4;
inline constexpr std::uint32_t kIstatOtherSlots = kIstatPageBytes - kIstatWordSlots;

struct IstatPage {
  // Not cleared: Clear() or every entry written (the file loader).
  IstatPage() {}
  IstatPage(const IstatPage&) = delete;
  IstatPage& operator=(const IstatPage&) = delete;

  std::uint8_t flags[kIstatPageBytes];
  IstatCounts word[kIstatWordSlots];     // offsets 0, 4, 8 ...
  std::unique_ptr<IstatCounts[]> other;  // the other offsets, null while all are zero

  void Clear();
  static std::uint32_t OtherIndex(std::uint32_t low) { return (low >> 2) * 3 + (low & 3) - 1; }
  // The counts of a byte, making the block of the unaligned ones when needed.
  IstatCounts& Counts(std::uint32_t low);
  // The counts of a byte, or null when they are zero and not kept.
  const IstatCounts* FindCounts(std::uint32_t low) const {
    if ((low & 3) == 0) return &word[low >> 2];
    return other ? &other[OtherIndex(low)] : nullptr;
  }
  IstatEntry Entry(std::uint32_t low) const;
  void SetEntry(std::uint32_t low, const IstatEntry& entry);
};

// ---- The table -----------------------------------------------------------------------------------------
class IstatTable {
 public:
  explicit IstatTable(bool multiSpace = false) : multiSpace_(multiSpace) {}
  IstatTable(IstatTable&& other) noexcept { *this = std::move(other); }
  IstatTable& operator=(IstatTable&& other) noexcept {
    pages_ = std::move(other.pages_);
    blocks_ = std::move(other.blocks_);
    blockUsed_ = other.blockUsed_;
    multiSpace_ = other.multiSpace_;
    lastKey_ = ~std::uint64_t{0};
    lastPage_ = nullptr;
    other.pages_.clear();
    other.blocks_.clear();
    other.blockUsed_ = kPagesPerBlock;
    other.lastKey_ = ~std::uint64_t{0};
    other.lastPage_ = nullptr;
    return *this;
  }
  IstatTable(const IstatTable&) = delete;
  IstatTable& operator=(const IstatTable&) = delete;

  // Whether the pages are kept per address space (the space id of the access
  // word is then part of their place).
  bool MultiSpace() const { return multiSpace_; }
  std::size_t PageCount() const { return pages_.size(); }

  IstatPage* FindPage(std::uint32_t address, AccessWord access) const;
  // Makes the page (cleared) when it is missing.
  IstatPage* GetPage(std::uint32_t address, AccessWord access);
  // The page at a place for a loader that writes all of it: an existing one
  // as it is (fresh = false), else a new one not cleared (fresh = true).
  IstatPage* PageForOverwrite(std::uint32_t space, std::uint32_t pageAddress, bool* fresh);

  // The entry of one byte (zero without a page).
  IstatEntry Entry(std::uint32_t address, AccessWord access) const;

  // fn(space, pageAddress, page) for every page: by space id ascending (the
  // high byte first), then by address ascending; false from fn stops the
  // walk, and the result is then false.
  template <class Fn>
  bool ForEachPage(Fn&& fn) const {
    for (const auto& [key, page] : pages_)
      if (!fn(static_cast<std::uint32_t>(key >> 24), static_cast<std::uint32_t>(key << 8), *page)) return false;
    return true;
  }

  std::uint32_t SpaceOf(AccessWord access) const { return multiSpace_ ? (access & kAccessSpaceMask) : 0; }

 private:
  static std::uint64_t Key(std::uint32_t space, std::uint32_t address) {
    return (std::uint64_t{space} << 24) | (address >> 8);
  }
  // A page from the current block of pages (not cleared); blocks are freed
  // only with the table.
  IstatPage* NewPage();
  static constexpr std::size_t kPagesPerBlock = 256;
  std::map<std::uint64_t, IstatPage*> pages_;
  std::vector<std::unique_ptr<IstatPage[]>> blocks_;
  std::size_t blockUsed_ = kPagesPerBlock;
  bool multiSpace_ = false;
  mutable std::uint64_t lastKey_ = ~std::uint64_t{0};
  mutable IstatPage* lastPage_ = nullptr;
};

// ---- The program's table and its state ------------------------------------------------------------------
// Sources (owner and command source).
inline constexpr int kIstatSourceNone = 0;
inline constexpr int kIstatSourceTrace = 1;
inline constexpr int kIstatSourcePerf = 3;
// How timeSum is shown.
inline constexpr int kIstatTimeBaseTimes = 0;
inline constexpr int kIstatTimeBaseClocks = 1;
inline constexpr int kIstatTimeBaseSamples = 2;
inline constexpr int kIstatCores = 9;

struct IstatState {
  std::unique_ptr<IstatTable> table;  // none until opened
  std::uint32_t changeCount = 0;
  int owner = kIstatSourceNone;          // the source of the last ADD or list-window command
  int commandSource = kIstatSourceNone;  // the group the current command came through
  int timeBase = kIstatTimeBaseTimes;
  std::int64_t runTime = 0;              // longest first-to-last instruction time over the cores
};
IstatState& ISTAT_State();
// Whether the target has several address spaces (the table then keeps its
// pages per space id).
bool ISTAT_TargetHasSpaces();
// The table, or null while it is not open.
IstatTable* ISTAT_Table();
std::uint32_t ISTAT_ChangeCount();
void ISTAT_CountChange();

// Makes the table when absent (with the space levels when the target has
// several address spaces); counts a change.
void ISTAT_Open();
// Releases the table; counts a change.
void ISTAT_Close();
// Replaces the table by a complete one (LOAD); counts a change.
void ISTAT_Replace(IstatTable&& table);
IstatPage* ISTAT_FindPage(const AddressValue& address);
// Opens the table when needed and makes the page; "memory overflow" when
// memory is exhausted.
IstatPage* ISTAT_GetPage(const AddressValue& address);

// Set (flags 0x01) and Delete (flags 0): every byte of [from, to] gets the
// flags, the counts stay; a user break ends the walk ("interrupted", false).
bool ISTAT_SetRange(const AddressValue& from, const AddressValue& to, std::uint8_t flags);

// The clock period of the current trace in time units as a 16.16 value
// (0 when unknown): trace times become clocks with it.
std::uint64_t ISTAT_ClockFactor();

// ---- The PERF source --------------------------------------------------------------------------------------
// One program-counter sample at an address (PERF's ISTAT sampler): its byte
// gets 0x01 and 0x02 and one sample more, the next byte 0x02; the table is
// opened when needed.
void ISTAT_AddSample(const AddressValue& pc, std::uint64_t samples = 1);
// The sample rates of PERF's ISTAT mode, which the PERF side registers at
// start-up: writes the flag (0), the time per sample, the clocks per sample
// and the run time (all 0 without samples) and returns the clocks per sample.
using PerfIstatRatesFn = std::int64_t (*)(std::int32_t* flag, std::int64_t* timePerSample,
                                          std::int64_t* clocksPerSample, std::int64_t* runTime);
void ISTAT_RegisterPerfRates(PerfIstatRatesFn fn);
struct PerfIstatRates {
  std::int64_t timePerSample = 0;
  std::int64_t clocksPerSample = 0;
  std::int64_t runTime = 0;
};
// The registered figures (zeros without the PERF side).
PerfIstatRates PERF_IstatCounters();

// ---- Collection from the program flow ---------------------------------------------------------------------
struct FlowInstruction;
struct TraceObject;

// Counts the instructions of a flow walk into a table (ADD's callback).
class IstatCollector {
 public:
  explicit IstatCollector(IstatTable& table) : table_(table) {}
  // The instruction callback of the walk.
  void Instruction(const FlowInstruction& insn);
  // A gap of the trace on a core: nothing waits any more.
  void Gap(std::uint32_t core);
  // The longest first-to-last instruction time over the cores.
  std::int64_t RunTime() const;

 private:
  struct Place {
    IstatPage* page = nullptr;
    std::uint32_t low = 0;
  };
  struct Core {
    bool haveTime = false;
    std::int64_t firstTime = 0;
    std::int64_t lastTime = 0;
    Place waitingTime;
    Place waitingBranch;
  };
  IstatPage* Page(std::uint32_t address, AccessWord access);
  IstatTable& table_;
  Core cores_[kIstatCores];
  bool havePosition_ = false;
  std::int64_t lastPosition_ = 0;
  std::uint64_t pageKey_ = ~std::uint64_t{0};
  IstatPage* page_ = nullptr;
};

// ADD over the records of a trace object: counts into the program's table;
// false after a user break ("interrupted" shown).  diagnostics: the count
// of reconstruction diagnostics is shown at the end.
bool ISTAT_AddFromTrace(TraceObject* object, bool diagnostics);

// ---- Commands ------------------------------------------------------------------------------------------------
struct CommandEntry;
extern CommandEntry ISTAT_CommandTable[];      // ISTATistic of a trace method
extern CommandEntry ISTAT_PerfCommandTable[];  // PERF.ISTAT
extern CommandEntry ISTAT_AddOptions[];
// The group handlers: record the command source, then dispatch.
int ISTAT_TraceGroup(std::uintptr_t value);
int ISTAT_PerfGroup(std::uintptr_t value);
int ISTAT_CmdAdd(std::uintptr_t value);
int ISTAT_CmdSetDelete(std::uintptr_t value);
int ISTAT_CmdInit(std::uintptr_t value);
