// Breakpoints of the debugger: the table, its change operations and the
// planning that decides how every entry is realised.
//
// Every breakpoint lives in the main table.  A change (set, delete, enable,
// disable, suspend, drop of temporaries) ends with a planning run
// (EMU_PlanBreakpoints) that classifies each entry as a software breakpoint,
// an on-chip comparator, a hardware comparator / flag memory entry or an
// analyzer event only, builds the on-chip plan for the processor layer,
// checks that software breakpoints can be placed and rebuilds the breakpoint
// map (emu/emubpmap.h), then with a commit (EMU_CommitBreakpointChange) that
// carries the change into a running target or undoes it.
//
// The entries own their data condition, condition text, command block and
// counter (value members instead of shared side stores); plan tables keep their
// own store of interned data conditions, addressed by dataIndex.
//
// Software breakpoints are in target memory only from the go
// (EMU_UpdateBreakpointsInTarget) to the stop (EMU_RemoveSoftwareBreakpoints).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"

// ---- Type bits ---------------------------------------------------------------------------
inline constexpr std::uint32_t kBpProgram = 0x1;
inline constexpr std::uint32_t kBpH = 0x2;
inline constexpr std::uint32_t kBpSpotType = 0x4;
inline constexpr std::uint32_t kBpRead = 0x8;
inline constexpr std::uint32_t kBpWrite = 0x10;
inline constexpr std::uint32_t kBpAlpha = 0x20;
inline constexpr std::uint32_t kBpBeta = 0x40;
inline constexpr std::uint32_t kBpCharly = 0x80;
inline constexpr std::uint32_t kBpDelta = 0x100;
inline constexpr std::uint32_t kBpEcho = 0x200;
inline constexpr std::uint32_t kBpNamedKinds = 0x3E0;
inline constexpr std::uint32_t kBpProgramPass = 0x4000;
inline constexpr std::uint32_t kBpProgramFail = 0x8000;
inline constexpr std::uint32_t kBpProgramKinds = 0xC001;
inline constexpr std::uint32_t kBpQualifierKinds = 0xC019;
inline constexpr std::uint32_t kBpValueKinds = 0x3C00;
inline constexpr std::uint32_t kBpDataKinds = 0x3018;      // the kinds the stop evaluation tests
inline constexpr std::uint32_t kBpAllDataKinds = 0x3C18;
inline constexpr std::uint32_t kBpStopKinds = 0xFC19;
// ---- Option bits --------------------------------------------------------------------------
inline constexpr std::uint32_t kBpOptDisableHit = 0x2;
inline constexpr std::uint32_t kBpOptNoMark = 0x4;
inline constexpr std::uint32_t kBpOptExclude = 0x20;
inline constexpr std::uint32_t kBpOptTask = 0x40;
inline constexpr std::uint32_t kBpOptCount = 0x80;
// Set through Var.Break: listed and stored by the variable of its range.
inline constexpr std::uint32_t kBpOptVariable = 0x100;
// The access object of the entry is a variable (VarRead, VarWrite).
inline constexpr std::uint32_t kBpOptVariableAccess = 0x200;
inline constexpr std::uint32_t kBpOptOnchip = 0x400;
inline constexpr std::uint32_t kBpOptSoft = 0x800;
inline constexpr std::uint32_t kBpOptHard = 0x1000;
inline constexpr std::uint32_t kBpOptCommand = 0x2000;
inline constexpr std::uint32_t kBpOptBusTrigger = 0x4000;
inline constexpr std::uint32_t kBpOptBusCount = 0x8000;
inline constexpr std::uint32_t kBpOptTemporary = 0x10000;
inline constexpr std::uint32_t kBpOptStep = 0x20000;
inline constexpr std::uint32_t kBpOptSuspended = 0x40000;
inline constexpr std::uint32_t kBpOptDisable = 0x80000;
inline constexpr std::uint32_t kBpOptHardwareFlag = 0x100000;
inline constexpr std::uint32_t kBpOptData = 0x400000;
inline constexpr std::uint32_t kBpOptCondition = 0x800000;
inline constexpr std::uint32_t kBpOptSpot = 0x1000000;
inline constexpr std::uint32_t kBpOptWatch = 0x2000000;
inline constexpr std::uint32_t kBpOptTraceEnable = 0x4000000;
inline constexpr std::uint32_t kBpOptTraceData = 0x8000000;
inline constexpr std::uint32_t kBpOptTraceOn = 0x10000000;
inline constexpr std::uint32_t kBpOptTraceOff = 0x20000000;
inline constexpr std::uint32_t kBpOptTraceTrigger = 0x40000000;
inline constexpr std::uint32_t kBpActions = 0x7F00C000;
inline constexpr std::uint32_t kBpNoSoftActions = 0x7E00C000;
// Arguments of EMU_SetBreakpoint beside the options (not stored).
inline constexpr std::uint32_t kBpArgNoPlan = 0x1;
inline constexpr std::uint32_t kBpArgUndoOnFailure = 0x8;
// ---- State bits ----------------------------------------------------------------------------
inline constexpr std::uint16_t kBpStateSoft = 0x1;
inline constexpr std::uint16_t kBpStateOnchip = 0x2;
inline constexpr std::uint16_t kBpStateHard = 0x4;
inline constexpr std::uint16_t kBpStateEvent = 0x8;
inline constexpr std::uint16_t kBpStateImplMask = 0xF;
inline constexpr std::uint16_t kBpStateInTarget = 0x10;
inline constexpr std::uint16_t kBpStateChanged = 0x20;
inline constexpr std::uint16_t kBpStateCreated = 0x80;
inline constexpr std::uint16_t kBpStateNew = 0xA0;
inline constexpr std::uint16_t kBpStateNoTranslation = 0x100;
inline constexpr std::uint16_t kBpStateInvalid = 0x200;
inline constexpr std::uint16_t kBpStateAuto = 0x400;
inline constexpr std::uint16_t kBpStateFallback = 0x800;

// Plan flags of EMU_PlanBreakpoints.
inline constexpr int kBpPlanQuiet = 0x1;
inline constexpr int kBpPlanNoTrigger = 0x2;
inline constexpr int kBpPlanKeepDuplicates = 0x4;

// One term of a data condition: a range [a, b] (kind non-zero) or the value
// a with the don't-care mask b.
struct BreakpointDataTerm {
  std::uint32_t kind = 0;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};
inline constexpr std::size_t kBpMaxDataTerms = 10;
inline constexpr std::uint8_t kBpDataNegated = 0x40;

struct BreakpointDataCondition {
  std::uint32_t width = 0;  // access width in bytes, 0: from the range
  std::uint8_t flags = 0;   // 0x40: negated (true outside the terms)
  std::vector<BreakpointDataTerm> terms;
  bool used = false;
  bool placed = false;      // the condition went to a comparator (or its entry is disabled)
};
bool EMU_SameDataCondition(const BreakpointDataCondition& a, const BreakpointDataCondition& b);

inline constexpr std::size_t kBpConditionTextMax = 252;
inline constexpr std::size_t kBpCommandBlockMax = 4000;
inline constexpr std::size_t kBpCodeMax = 16;

struct BreakpointEntry {
  AddressValue start;
  AddressValue end;
  std::uint32_t types = 0;
  std::uint32_t options = 0;
  std::uint32_t qualifiers = 0;      // Program/Read/Write/Pass/Fail bits of a named kind
  std::uint16_t state = 0;           // 0: a free slot
  BreakpointDataCondition data;      // valid with option 0x400000
  int dataIndex = -1;                // plan tables: index into the table's condition store
  std::string condition;             // CONDition text (option 0x800000)
  std::uint8_t conditionKind = 0;    // 1: VarCONDition (HLL), 0: CONDition
  std::string commands;              // CMD lines joined by "\n" (option 0x2000)
  bool commandResume = false;
  int commandIndex = -1;
  std::uint32_t task = 0;            // valid with option 0x40
  std::uint32_t count = 0;           // COUNT (option 0x80): hits so far
  std::uint32_t countLimit = 0;
  bool countFlag = false;
  std::string countExpression;
  std::uint64_t dataValue = 0;       // data-value kinds
  std::uint64_t dataValue2 = 0;
  std::uint8_t valueRange = 0;
  std::uint8_t codeLength = 0;       // bytes of the breakpoint instruction (0 until loaded)
  std::uint16_t flagCode = 0;        // the flag word in the flag-memory plan
  std::uint8_t range = 0;            // 1 when an end address was given
  std::uint8_t comparator = 0;       // written by the on-chip allocation
  std::uint32_t comparatorCode = 0;  // the two comparator words (0, 0: none assigned)
  std::uint32_t comparatorMask = 0;
  std::uint32_t identifier = 0;      // planning generation when set
  std::uint8_t savedCode[kBpCodeMax] = {};
  std::uint8_t breakCode[kBpCodeMax] = {};
  int source = -1;                   // plan tables: the main-table slot the copy stands for
  // Set on a function: the function's name.  Its entries (its own code and
  // each inlined copy) are listed, stored and deleted as one breakpoint.
  std::string function;
  // Set by a symbol or a line (not by a plain address): the address text it
  // was set with, evaluated again when another program is loaded.
  std::string addressText;
};

using BreakpointComparator = int (*)(const BreakpointEntry& a, const BreakpointEntry& b);

// A table of entries with the sorted list of its used slots.
struct BreakpointTable {
  std::vector<BreakpointEntry> entries;   // slots; state 0 is free
  std::vector<std::uint32_t> sorted;      // slot indexes of the used entries in table order
  std::size_t freeCursor = 0;             // lowest slot that may be free
  std::size_t listCursor = 0;             // position in sorted of the last search
  std::vector<BreakpointDataCondition> conditions;  // interned conditions (plan tables)

  BreakpointEntry& Listed(std::size_t position) { return entries[sorted[position]]; }
  const BreakpointEntry& Listed(std::size_t position) const { return entries[sorted[position]]; }
};

// ---- Tables --------------------------------------------------------------------------------
BreakpointTable& EMU_MainBreakpointTable();
// The slots of the main table (free slots have state 0 and no types).
std::vector<BreakpointEntry>& EMU_Breakpoints();
BreakpointTable& EMU_OnchipPlan();
BreakpointTable& EMU_ComparatorPlan();
// Copies of the entries deleted or changed by the last operation while the target runs.
BreakpointTable& EMU_BreakpointChangeLog();

// ---- Table primitives ------------------------------------------------------------------------
// A free slot (reused from the free cursor, else appended); returns its index.
std::size_t EMU_AllocBreakpointEntry(BreakpointTable& table);
std::size_t EMU_AppendBreakpointEntry(BreakpointTable& table, const BreakpointEntry& entry);
void EMU_FreeBreakpointEntry(BreakpointTable& table, std::size_t slot);
void EMU_SortBreakpointTable(BreakpointTable& table, BreakpointComparator compare);
void EMU_ClearBreakpointTable(BreakpointTable& table);
int EMU_StoreDataCondition(BreakpointTable& table, const BreakpointDataCondition& condition);
int EMU_InternDataCondition(BreakpointTable& table, const BreakpointDataCondition& condition);
void EMU_NormalizeBreakpointRange(AddressValue* start, AddressValue* end, std::uint32_t types);
bool EMU_SpaceIdsInUse();
std::uint32_t EMU_SpaceId(const AddressValue& address);

int EMU_CompareBreakpoints(const BreakpointEntry& a, const BreakpointEntry& b);
int EMU_CompareByAddress(const BreakpointEntry& a, const BreakpointEntry& b);
int EMU_CompareByTypes(const BreakpointEntry& a, const BreakpointEntry& b);
// Entries whose types meet the merge mask first (EMU_SetMergeMask), then space and start.
int EMU_CompareMaskedFirst(const BreakpointEntry& a, const BreakpointEntry& b);
void EMU_SetMergeMask(std::uint32_t mask);

// ---- Setting and deleting ------------------------------------------------------------------------
struct BreakpointSetArgs {
  AddressValue start;
  AddressValue end;
  bool hasEnd = false;
  std::uint32_t types = 0;
  std::uint32_t options = 0;         // may carry kBpArgNoPlan / kBpArgUndoOnFailure
  const BreakpointDataCondition* data = nullptr;
  const char* condition = nullptr;
  std::uint8_t conditionKind = 0;
  const char* commands = nullptr;
  bool commandResume = false;
  const std::uint64_t* dataValue = nullptr;
  const std::uint64_t* dataValue2 = nullptr;
  std::uint32_t task = 0;
  // COUNT (option 0x80): the hit count at which the stop stands, and the text
  // it was given as (kept for the views).
  std::uint32_t count = 0;
  const char* countExpression = nullptr;
  const char* function = nullptr;    // the function whose code location this is
  const char* addressText = nullptr; // the symbolic address text it was set with
};
void EMU_SetBreakpoint(const BreakpointSetArgs& args);
void EMU_SetBreakpointSimple(const AddressValue& start, const AddressValue* end, std::uint32_t types);
// Returns all bits set when the plan result is negative afterwards, else 0.
std::uint32_t EMU_SetTemporaryBreakpoint(const AddressValue& address);
void EMU_SetTemporaryBreakpointOfType(std::uint32_t types, const AddressValue& address);
void EMU_RunToAddress(const AddressValue& address);
// Sets (or deletes) the types on a symbol record: kind 512 (a range symbol)
// over its start and end, any other kind at its start address.
struct SymbolRecord;
inline constexpr int kBpEntryRange = 512;
void EMU_SetBreakpointEntry(std::uint32_t types, int kind, const SymbolRecord& record);
void EMU_DeleteBreakpointEntry(std::uint32_t types, int kind, const SymbolRecord& record);

// Flags of the delete and enable operations.
inline constexpr std::uint32_t kBpDelNoPlan = 0x1;
inline constexpr std::uint32_t kBpDelSameSpace = 0x10;
void EMU_DeleteBreakpoint(const AddressValue& start, const AddressValue* end, std::uint32_t types,
                          std::uint32_t flags);
void EMU_DeleteBreakpointTypes(const AddressValue& start, const AddressValue& end, std::uint32_t types);
void EMU_DeleteBreakpointNow(BreakpointEntry& entry);
int EMU_DeleteBreakpointById(std::uint32_t identifier);
void EMU_DeleteBreakpointsWithOptions(std::uint32_t bits);
void EMU_EnableBreakpoints(const AddressValue& start, const AddressValue* end, std::uint32_t types,
                           std::uint32_t flags, bool disable);
void EMU_SetBreakpointDisabled(BreakpointEntry& entry, bool disable);
void EMU_DisableBreakpointNow(BreakpointEntry& entry);
void EMU_DisableStopBreakpoints();
void EMU_DisableBreakpointsOfSpace(AccessWord access);
void EMU_SuspendSpotBreakpoints();
// Suspends for the next run of a byte-code step the temporary breakpoints and
// a program breakpoint at the step's start address (no planning: the step
// plans when it has set its own).
void EMU_SuspendForByteCodeRun(const AddressValue& start);
void EMU_SuspendAllBreakpoints();
int EMU_DropTemporaryBreakpoints(int value);
void EMU_ReplanAll();
// While the target runs and breakpoints exist: error 6; else empties everything.
void EMU_ResetBreakpoints();
void EMU_ResetBreakpointsAndFlagMemory();

// ---- Queries ------------------------------------------------------------------------------------
BreakpointEntry* EMU_FindEnabledBreakpoint(const AddressValue& address, std::uint32_t types);
int EMU_EventOfNamedType(std::uint32_t types);
int EMU_EventOfDataType(std::uint32_t types, int* event, int* second);
std::uint32_t EMU_LastBreakpointId();

// ---- Services of the hit handling ------------------------------------------------------------------
// The main-table entry that a (plan) entry stands for, or null.
BreakpointEntry* EMU_ResolveHitEntry(BreakpointEntry* entry);
// 1 when the entry's condition text evaluates to 0.
int EMU_ConditionIsFalse(const BreakpointEntry& entry);
// Runs the lines of a command block; 0 at the first failing line, else value.
int EMU_RunCommandBlock(const char* text, int value);
// Records the data-breakpoint level; 1 when several data breakpoints exist.
int EMU_NoteDataBreakpoints();
int EMU_DataBreakpointLevel();
// Drops the references into the main table that the hit handling keeps
// (planning may free or move entries).
void EMU_ForgetBreakpointReferences();
bool EMU_BreakpointCleanupPending();

// The implementation masks of Break.SELect: the types forced to Onchip, HARD
// or SOFT (a type is in at most one of them).
struct BreakSelectMasks {
  std::uint32_t onchip = 0;
  std::uint32_t hard = 0;
  std::uint32_t soft = 0;
};
BreakSelectMasks& EMU_BreakSelectMasks();
void EMU_ResetBreakSelectMasks();

// Collectors handed to the code-range analysis of the steppers: the first
// pair ever given also becomes the fallback address while that is unset
// (offset -1); pairs go to the exit list unless one with the same offset is
// there or it holds 1024 pairs.
struct StepExit {
  std::uint32_t offset = 0;
  AccessWord access = 0;
};
inline constexpr std::size_t kStepExitMax = 1024;
void EMU_CollectStepExit(std::uint32_t offset, AccessWord access);
void EMU_IgnoreStepExit(std::uint32_t offset, AccessWord access);
std::vector<StepExit>& EMU_StepExitList();
StepExit& EMU_StepFallbackAddress();

// The CMD line limit of a command block (the line buffer holds 280 bytes).
inline constexpr std::size_t kBpCommandLineMax = 279;

// ---- Planning (emu/emubpplan.cpp) --------------------------------------------------------------------
// Hooks of the processor layer: (list of plan entries, phase, mode word).
using BreakpointHook = int (*)(BreakpointTable& list, int phase, int* mode);
struct BreakpointHooks {
  BreakpointHook onchip = nullptr;     // OnchipAllocatorHook
  BreakpointHook software = nullptr;   // SoftwareBreakpointHook (on the main table)
  BreakpointHook hardware = nullptr;   // HardComparatorHook
};
// The hooks that the back-end of the current mode flags installs.
BreakpointHooks& EMU_BreakpointHooks();
// Chooses the hooks for the mode flags (the CPU setup does this at attach).
void EMU_InstallBreakpointHooks(std::uint32_t modeFlags);
// The on-chip capability word of the processor layer.
std::uint32_t& EMU_OnchipCapabilities();

void EMU_PlanBreakpoints(int flags);
void EMU_CheckBreakpoints();
void EMU_PlanBreakpointsQuiet();
int EMU_PlanResult();
void EMU_SetPlanResult(int result);
int EMU_StopBreakpointsInNonstop();
int EMU_CheckAdvancedBreakpoint(const BreakpointEntry& entry);
bool EMU_MergeAdjacentOnchip(BreakpointTable& plan, bool mergeAll);
void EMU_AppendPerType(const BreakpointEntry& entry, BreakpointTable& table);
int EMU_AppendPhysical(const BreakpointEntry& entry, BreakpointTable& table);
void EMU_AppendPhysicalPerType(const BreakpointEntry& entry, BreakpointTable& table);
// The types realised as software breakpoints and as analyzer events by the last run.
std::uint32_t EMU_SoftwareBreakpointTypes();
std::uint32_t EMU_AnalyzerBreakpointTypes();
bool EMU_BreakpointsExist();
// Set when breakpoints that mark function entries and exits are set by
// symbol (Break.SetFunc); the planning clears it once no breakpoint of the
// mark kinds remains.
void EMU_NoteFunctionMarks();
bool EMU_FunctionMarksPlanned();
std::uint32_t EMU_PlanningGeneration();
// Builds a plan of copies of the main entries with the state bit, split per
// type bit, conditions interned into the plan's store, exclusion groups
// replaced by their complements; false when more than ten exclusion groups
// exist.
bool EMU_BuildBreakpointPlan(BreakpointTable& plan, std::uint16_t stateBit, bool physical, bool singleExclusionOk,
                             bool perType = true);
// Tests install their own hooks once; the mode flags no longer choose them.
void EMU_FixBreakpointHooks(const BreakpointHooks& hooks);
int& EMU_HookRetryCounter();
// Set while a planning run holds a target that it stopped for a change.
bool& EMU_PlannerStopMark();
// Stops a running target once for a change of its breakpoints; false when
// that is not permitted or fails (error 6 is then pending).
bool EMU_StopTargetForPlanning();
// The message key of a negative on-chip hook result.
const char* EMU_OnchipHookKey(int result);

// ---- Breakpoints in the target (emu/emubptarget.cpp) -----------------------------------------------------
int EMU_UpdateBreakpointsInTarget(std::uint32_t goWord);
void EMU_RemoveSoftwareBreakpoints(int drop);
// Whether a software breakpoint of this breakpoint word was planted at the
// address by a run since start-up; its four saved program bytes (in memory
// order) go to saved.  A recorded fetch of the word there is the
// breakpoint's, not the program's.
bool EMU_PlantedBreakpointCode(std::uint32_t address, std::uint32_t breakWord, std::uint8_t* saved);
void EMU_CommitBreakpointChange();
// Fills a 28-byte batch entry (or none); the code length when batch messages
// can be used, 0 when not, -1 no translation, -2 an invalid translation.
int EMU_PrepareBatchEntry(const AddressValue& address, std::uint8_t* entry, int codeLength, int hardwareBit);
int EMU_LoadBreakpointCode(BreakpointEntry& entry);
// Software breakpoints sent as message 64 of the kind (1 check, 2 insert,
// 3 remove): at most this many entries per message, fewer when the link's
// payload limit is smaller.
inline constexpr std::size_t kBpBatchEntries = 255;
inline constexpr std::size_t kBpBatchEntrySize = 28;
std::size_t EMU_BatchEntryLimit();
// One entry of a batch: the breakpoint's slot and its record, which the
// reply overwrites.
struct BpBatchItem {
  std::uint32_t slot;
  std::uint8_t record[kBpBatchEntrySize];
};
// Runs one message 64 of the kind with the items; on success the replies are
// copied back into the records.  The message's status.
int EMU_RunBreakpointBatch(int kind, std::vector<BpBatchItem>& items);
// The software breakpoints of a target whose program is paged in and out,
// kept in a table in target memory that the pager reads: at most the slot
// count of the pager header of 20-byte records and four zero bytes.  Pager
// mode: minimal for now, a switch until the MMU commands set it.
void EMU_SetPagerMode(bool on);
bool EMU_PagerMode();
bool EMU_PagerTableWritten();
void EMU_SetPagerTableWritten(bool written);
int EMU_WritePagerTable();
// Forgets the table written last (the pager header changed): the next
// EMU_WritePagerTable writes the table even when its bytes are the same.
void EMU_ForgetPagerTable();
// Reads the pager table back into the host's shadow after the pager header
// changed: the pager may have replaced the code under a breakpoint, so each
// software breakpoint in target memory takes the saved code of its record.
// 1, or the status of the read.
int EMU_ReadBackPagerTable();
int EMU_WritePendingBreakpoints();
void EMU_ApplyOnchipPlan();
int EMU_RefreshOnchipPlan(int value);
void EMU_ReleaseOnchipComparators();
void EMU_AllocateOnchipPlan();
bool EMU_BreakpointChangesPending();
int EMU_WriteBreakpointChanges();
