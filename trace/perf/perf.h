// The sampling performance analyser: its settings, the state with the entry
// table, the switch between modes and methods, sampling and the evaluation of
// a gate, the filling of the entry table.  One analyser exists; its data are
// process-wide and all of it runs in the main loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "symbols/symlist.h"

struct CommandEntry;

// ---- Methods, modes and sorts -----------------------------------------------------------

enum class PerfMethod : std::uint8_t { Hardware = 0, BusSnoop = 1, StopAndGo = 2, Trace = 3, Snoop = 4, Dcc = 5 };

// Bit 0x10 marks the symbolic modes, bit 0x20 the value modes.
enum class PerfMode : std::uint8_t {
  Off = 0x00,
  Program = 0x01,
  Level = 0x02,
  Flags = 0x03,
  Module = 0x11,
  Function = 0x12,
  Line = 0x13,
  Label = 0x14,
  FuncMod = 0x15,
  S10 = 0x16,
  S100 = 0x17,
  S1000 = 0x18,
  S10000 = 0x19,
  Tree = 0x1c,
  Range = 0x1d,
  Distribution = 0x29,
  Task = 0x2a,
  VarState = 0x2b,
  Istat = 0x40,
};

enum class PerfSortOrder : std::uint8_t { Off = 0, Symbol = 1, Address = 2, Ratio = 4 };

inline constexpr bool PERF_IsSymbolic(PerfMode m) { return (static_cast<std::uint8_t>(m) & 0x10) != 0; }
inline constexpr bool PERF_IsValueMode(PerfMode m) { return (static_cast<std::uint8_t>(m) & 0x20) != 0; }
inline constexpr bool PERF_IsSegmentMode(PerfMode m) { return m >= PerfMode::S10 && m <= PerfMode::S10000; }

// ---- Limits and codes ----------------------------------------------------------------

inline constexpr int kPerfInitialSlots = 64;
inline constexpr int kPerfMaxSlots = 0x20000;         // 131072
inline constexpr int kPerfMaxSnooperSlots = 0x4000;   // 16384 with the bus snooper
inline constexpr std::uint32_t kPerfNotProgrammed = 0xffffffffu;
inline constexpr std::uint32_t kPerfDefaultAccess = 0x3f100000u;
inline constexpr std::int32_t kPerfDefaultInterval = 40000;  // µs
inline constexpr std::uint32_t kPerfBurstMs = 100;
inline constexpr std::uint32_t kPerfMaxGateMs = 100000;
inline constexpr int kPerfMaxTasks = 1024;

// Entry states.
inline constexpr std::int32_t kPerfMeasured = 0;
inline constexpr std::int32_t kPerfNew = 1;
inline constexpr std::int32_t kPerfShownOnly = 2;

// Debug-interface feature bits that the analyser asks for.
inline constexpr std::uint32_t kPerfFeaturePollStatus = 0x10;  // waits poll the status
inline constexpr std::uint32_t kPerfFeatureBusSnooper = 0x40;   // a bus snooper counts ranges
inline constexpr std::uint32_t kPerfFeatureSnoopTrace = 0x400;  // bus snooping through the analyzer

// The bus-snooper messages: command code and sub-codes.
inline constexpr std::uint8_t kPerfSnoopCommand = 85;
inline constexpr std::uint8_t kPerfSnoopOff = 0;
inline constexpr std::uint8_t kPerfSnoopEndLoad = 1;
inline constexpr std::uint8_t kPerfSnoopRanges = 2;
inline constexpr std::uint8_t kPerfSnoopRead = 3;
inline constexpr std::uint8_t kPerfSnoopBeginLoad = 16;
inline constexpr std::uint8_t kPerfSnoopLastRanges = 18;
inline constexpr std::uint8_t kPerfSnoopLastRead = 19;
inline constexpr int kPerfRangeBlock = 1024;
inline constexpr int kPerfCounterBlock = 2048;
inline constexpr std::size_t kPerfRangePayload = 144;  // offset of the ranges in a message

// ---- Settings -----------------------------------------------------------------------------

struct PerfSettings {
  PerfMethod method = PerfMethod::StopAndGo;
  PerfMode mode = PerfMode::Off;
  PerfMode previousMode = PerfMode::Off;
  std::uint8_t modeClass = 0;  // the mode for non-symbolic modes; 1 for PROGRAM and symbolic modes
  std::uint32_t gate = 1000;   // ms
  AddressValue rangeStart{0, kPerfDefaultAccess};
  AddressValue rangeEnd{0xffffffffu, kPerfDefaultAccess};
  std::uint8_t rangeHasSpace = 0;
  AddressValue snoopAddress{};
  std::uint8_t snoopSize = 1;
  PerfSortOrder sort = PerfSortOrder::Off;
  std::uint8_t scan = 0;
  std::uint8_t preFetch = 1;
  std::uint8_t anyAccess = 0;
  std::uint8_t entry = 0;
  std::uint32_t entrySize = 12;
  std::uint8_t mmuSpaces = 0;
  std::uint8_t diag = 0;
  std::int32_t sampleInterval = kPerfDefaultInterval;  // µs
  AddressValue valueAddress{};
  std::uint32_t valueSize = 0;
  const void* valueType = nullptr;  // VARSTATE: the type of the variable
  // Time bases (PERF_StartTimeBases).
  std::uint64_t lastEvaluationMs = 0;
  std::int64_t lastRunTime = 0;
  std::uint64_t lastHostTicks = 0;
  std::int64_t runTime = 0;   // time units, StopAndGo and ISTAT
  std::int64_t hostTime = 0;  // time units
  std::uint64_t samples = 0;  // ISTAT samples
  std::uint32_t fails = 0;    // Trace samples without a usable record
  // Derived from the mode.
  std::uint32_t segmentSize = 1;
  std::uint64_t segmentCount = 0;
  std::uint8_t sortAddressLocked = 0;  // LEVEL and FLAGS
  std::uint32_t updateFlags = 0;       // 0x400: LEVEL and FLAGS redraw in full
  std::uint8_t istatRegistered = 0;
};

// ---- Entries and state --------------------------------------------------------------------

struct PerfEntry {
  char displayName[257] = {};
  char fullName[256] = {};
  std::int32_t nameLength = 0;
  std::int32_t markCode = 0;
  std::int32_t entryMarkCode = 0;
  std::int32_t entrySize = 0;
  std::uint32_t start = 0;
  std::uint32_t startAccess = 0;  // 0: no range, 1: value entry
  std::uint32_t end = 0;
  std::uint32_t endAccess = 0;
  std::uint32_t shownRange[4] = {};  // start, start access, end, end access (state 2)
  std::uint32_t programmedStart = kPerfNotProgrammed;
  std::uint32_t programmedStartAccess = 0;  // low 16 bits: space id
  std::uint32_t programmedEnd = 0;
  std::uint32_t programmedEndAccess = 0;
  // Values, from the gate credit to WATCHTIME (PERF_ResetEntryValues clears them).
  std::int32_t gateCredit = 0;  // µs credited in the current gate
  std::int64_t accumulatedTime = 0;
  std::int64_t time = 0;  // TIME
  std::int32_t daverage = 0;  // µs
  std::int64_t average = 0;
  std::int32_t gateSamples = 0;
  std::int64_t hits = 0;
  std::int32_t gateEntries = 0;
  std::int64_t entrys = 0;
  std::int32_t dratio = 0;  // 1/1000 %
  std::int32_t ratio = 0;   // 1/1000 %
  std::int32_t state = kPerfNew;
  std::int64_t watchTime = 0;

  bool HasRange() const { return startAccess != 0; }
  bool IsProgrammed() const { return !(programmedStart == kPerfNotProgrammed && programmedEnd == 0); }
};

struct PerfState {
  std::uint32_t nextDeadline = 0;  // ms clock; 0 closes the gate at the next evaluation
  std::int32_t readoutError = 0;   // -1 low, -2 high counter RAM
  std::uint32_t errorAddress = 0;
  std::string programFile;         // empty when none
  std::int32_t scanTotal = 0;
  std::int32_t windowFirst = 0;
  std::int32_t scanFirst = 0;
  std::int32_t scanNext = 0;
  std::int32_t scansDone = 0;
  std::int64_t totalTime = 0;
  std::int32_t gateMicros = 0;
  std::int64_t totalSamples = 0;
  std::int32_t gateSamples = 0;
  std::int32_t capacity = 0;
  std::int32_t limit = 0;
  std::int32_t count = 0;
  std::int32_t programmed = 0;  // address-order positions in use, slot 0 included
  // One block sized for the capacity (PERF_GrowEntries).
  std::vector<PerfEntry> entries;
  std::vector<std::int32_t> displayOrder;
  std::vector<std::int32_t> addressOrder;
  std::vector<std::int32_t> counters;
  std::vector<std::int32_t> secondCounters;
  ListModel treeModel;
  std::int32_t treeFilled = 0;
  std::int32_t symbolGeneration = 0;
  // Search keys of the address order (PERF_CommitRanges): positions 1 ..
  // programmed - 1, (space id << 32 | start) with MMUSPACES, else start.
  std::vector<std::uint64_t> searchKeys;
  std::uint32_t searchSpan = 0;  // power of two at least the key count
  // Every 64th key, searched first: it fits the first-level cache.
  std::vector<std::uint64_t> searchTop;
  // Per key the programmed end and the entry index, so that a lookup does
  // not touch the entries.
  std::vector<std::uint32_t> searchEnds;
  std::vector<std::int32_t> searchIndex;
};

// ---- Process-wide data --------------------------------------------------------------------

PerfSettings& PERF_Settings();
// The state, or null while the mode is OFF.
PerfState* PERF_GetState();
// PERF_UsesTrace (trace/stat/statstatus.h): 1 while the analyser samples
// from the trace (the trace list and the statistic windows show it).

// Hooks of the command and window side, registered at start-up.
struct PerfHooks {
  void (*reloadProgram)() = nullptr;    // PROGRAM mode: compile the kept program text again
  void (*freeProgramText)() = nullptr;  // forget the kept program text
};
void PERF_SetHooks(const PerfHooks& hooks);

// The keyword tables that the command locks act on (any may be null).
struct PerfCommandTables {
  CommandEntry* perf = nullptr;       // the PERF group
  CommandEntry* mode = nullptr;       // Mode keywords
  CommandEntry* method = nullptr;     // METHOD keywords
  CommandEntry* sort = nullptr;       // Sort keywords
  CommandEntry* listItems = nullptr;  // PERF.List items
};
void PERF_SetCommandTables(const PerfCommandTables& tables);

// What the current mode and method allow; the command locks are made of it.
struct PerfLocks {
  bool method[6] = {};  // by PerfMethod
  bool modeFlags = true;
  bool modeLevel = false;
  bool sortAddress = false;
  bool sortSymbol = false;
  bool sortRatio = false;
  bool toProgram = false;  // TP
  bool anyAccess = false;  // AA
  bool preFetch = false;   // PF
  bool entry = true;
  bool scan = false;
};
PerfLocks PERF_ComputeLocks();

// ---- Debug hardware that the analyser asks about ------------------------------------------

// The feature bits of the debug interface (kPerfFeature...).
std::uint32_t PERF_FeatureFlags();
bool PERF_AnalyzerFitted();
bool PERF_AnalyzerReportsLevels();
bool PERF_CanSnoopPc();

// ---- Settings, state and table ------------------------------------------------------------

void PERF_SetModeAndMethod(PerfMode mode, PerfMethod method);
int PERF_Rebuild();
void PERF_UpdateCommandLocks();
void PERF_LockListItems();
void PERF_Reset();
void PERF_SystemReset();
void PERF_CreateState();
int PERF_GrowEntries(int n);
void PERF_ClearEntries();
void PERF_AssignCodes();
void PERF_ClearMeasurement();
void PERF_ResetValues();
void PERF_ResetEntryValues(int index);
void PERF_StartTimeBases();

// ---- Sampling and evaluation --------------------------------------------------------------

int PERF_Evaluate();
int PERF_Update();
int PERF_EvaluateForWindow();
int PERF_FindEntry(AddressValue value, bool bySpace);
void PERF_CommitRanges();
void PERF_StopSnooper();
int PERF_IstatSampler(int input);
// The ISTAT window's figures: flag 0, time per sample, clocks per sample
// and run time (0 without samples); returns the clocks per sample.
std::int64_t PERF_GetIstatRates(std::int32_t* flag, std::int64_t* timePerSample, std::int64_t* clocksPerSample,
                                std::int64_t* runTime);
// Decodes a bus-snooper counter reply into out (at most out.size()
// counters); returns the number of counters produced.
std::size_t PERF_DecodeCounterReply(std::span<const std::uint8_t> payload, std::span<std::uint32_t> out);
// The conversion at the end of a gate over the counters (elapsed ms of the gate).
void PERF_ConvertGate(std::uint32_t elapsedMs, bool fixedPoint);
// The accumulation after the conversion.
void PERF_Accumulate();
// Pacing: the due time of the next sample (µs) after one that started at
// start, and the interval after a paced burst of samples that took totalUs.
std::uint32_t PERF_NextSampleDue(std::uint32_t start, std::int32_t interval);
void PERF_AdaptInterval(std::uint64_t totalUs, std::uint32_t samples);
// Attributes one sample to its entry (value modes add value entries).
void PERF_CountSample(AddressValue value);

// ---- Entries -----------------------------------------------------------------------------

void PERF_BuildEntries();
void PERF_SetupEntry(int index, AddressValue start, AddressValue end, const char* name, const char* fullName);
void PERF_AddValueEntry(std::uint32_t value);
void PERF_ScrollEntries(int delta);
void PERF_ScanStep();
void PERF_ProgramShownRows();
int PERF_EntryPosition(AddressValue address);
// LEVEL: the entries of the named trigger levels (run by the list window).
void PERF_FillLevels();
// TREE: the entries of the filled tree model (run by the list window).
void PERF_FillFromTree();
