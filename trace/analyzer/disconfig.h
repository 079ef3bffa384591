// Bus-cycle decoding of state analyzers: the DisConfig set-up (named cycle
// definitions with strobe conditions, the channels of address, address
// space and data and where each is sampled, the merging of narrow cycles
// into wide ones, or a protocol decoder loaded for bus cycles) and the
// decoder that the record readers of the analyzers call to turn a record's
// raw samples into a bus cycle.
//
// A channel number n is bit n modulo 8 of sample byte (n / 8) modulo 64 of
// a record's 64 sample bytes (the record's bytes from 64 on, as the raw
// reader delivers them).
//
// Everything here runs in the program's single thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "trace/core/traceobj.h"

struct CommandEntry;
struct ProtoAnalysisState;

inline constexpr int kDisconfigMaxChannels = 64;
inline constexpr int kDisconfigMaxMerge = 8;
inline constexpr int kDisconfigSampleBytes = 64;
inline constexpr std::size_t kDisconfigSampleOffset = 64;

// Levels of a channel condition.
inline constexpr std::int8_t kDisconfigLow = 0;
inline constexpr std::int8_t kDisconfigHigh = 1;
inline constexpr std::int8_t kDisconfigFalling = 2;
inline constexpr std::int8_t kDisconfigRising = 3;
inline constexpr std::int8_t kDisconfigDontCare = -1;

// Cycle kinds.
inline constexpr std::int32_t kCycleRead = 0;
inline constexpr std::int32_t kCycleWrite = 1;
inline constexpr std::int32_t kCycleReadOrFetch = 2;
inline constexpr std::int32_t kCycleReadSpecial = 4;
inline constexpr std::int32_t kCycleWriteSpecial = 5;
inline constexpr std::int32_t kCycleFetch = 0x10;
inline constexpr std::int32_t kCycleFlow = 0x11;
inline constexpr std::int32_t kCycleFetch1 = 0x12;
inline constexpr std::int32_t kCycleMerge = -1;

// Sample modes of a sample specification.
inline constexpr std::int32_t kSampleSearch = 0;
inline constexpr std::int32_t kSampleAtTime = 0x10000;

// Results of DISCONFIG_DecodeRecord.
inline constexpr int kDisconfigDecodeFailed = 0x600;
inline constexpr int kDisconfigTimeBudget = 0x200;

// Cycle flags and access classes written into the records.
inline constexpr std::uint32_t kCycleNotDecoded = 0x40000;
inline constexpr std::uint32_t kCycleNoAccess = 0x08;
inline constexpr std::uint32_t kCycleAccess = 0x01;
inline constexpr std::uint32_t kCycleWriteFlag = 0x40;
inline constexpr std::uint32_t kCycleProgram = 0x02;
inline constexpr std::uint32_t kCycleFirstFetch = 0x80;
inline constexpr std::uint32_t kCycleSpecial = 0x100;
inline constexpr std::uint32_t kCycleReadOrFetchFlag = 0x2000;
inline constexpr std::uint32_t kCycleFlowInfo = 0x1000000;
inline constexpr std::uint32_t kCycleKeptFlag = 0x20000000;
inline constexpr AccessWord kClassData = 0x21100000;
inline constexpr AccessWord kClassProgram = 0x11100000;
inline constexpr AccessWord kClassSpecial = 0x3F100000;
inline constexpr AccessWord kClassTranslated = 0x40000000;

// The event that a protocol decoder loaded for bus cycles gives per cycle:
// its time, cycle flags, byte lanes, address, access class and data.
struct DisconfigBusEvent {
  std::int64_t time;
  std::uint32_t flags;
  std::uint8_t lanes;
  std::uint8_t unused13;
  std::uint8_t byte14;
  std::uint8_t unused15;
  std::uint32_t address;
  std::uint32_t access;
  std::uint32_t data[2];
};
static_assert(sizeof(DisconfigBusEvent) == 32);

// A channel condition: every channel must meet its level (falling: 0 now
// and 1 in the previous record, rising the opposite; don't care always
// passes); an empty condition holds.
struct DisconfigCondition {
  std::int32_t count = 0;
  bool hasEdge = false;
  std::array<std::int32_t, kDisconfigMaxChannels> channel{};
  std::array<std::int8_t, kDisconfigMaxChannels> level{};
  bool operator==(const DisconfigCondition& other) const;
};

// Where a value is sampled, relative to the record being decoded; with its
// cached sample record.
struct DisconfigSample {
  std::int32_t cachedRecord = TRACE_UNSET;
  std::int32_t direction = 0;  // +1 Next, -1 Last
  std::int32_t mode = kSampleSearch;
  std::int64_t timeOffset = 0;
  DisconfigCondition condition;
  TraceRecord cached{};
  // No condition and mode 0: the record itself.
  bool IsRecordItself() const { return mode == kSampleSearch && condition.count == 0; }
  bool SameAs(const DisconfigSample& other) const;
};

// A list of channels with the shift of its value and where it is sampled
// (sampleRef -1: the record itself); a strobe also has its condition.
struct DisconfigChannels {
  std::int32_t count = 0;
  std::array<std::int32_t, kDisconfigMaxChannels> channel{};
  std::int32_t shift = 0;  // Data and Data2: a byte offset
  DisconfigCondition condition;
  std::int32_t sampleRef = -1;
  DisconfigSample sample;
};

struct DisconfigMergePart {
  std::string name;  // 16 characters as the definitions' names
  std::int32_t index = -1;
  std::uint32_t offset = 0;
  std::int32_t shift = 0;
};

// One cycle definition.
struct DisconfigCycle {
  std::string name;  // 16 characters: the name padded to 7, then the text after a comma
  std::int32_t kind = kCycleRead;
  bool merged = false;
  DisconfigCondition strobe;
  std::int32_t transientCount = 0;
  std::array<std::int32_t, kDisconfigMaxChannels> transient{};
  std::int64_t transientWindow = 0;
  DisconfigChannels strobe2, strobe3;
  DisconfigChannels address, address2;
  std::uint32_t addressBase = 0;
  DisconfigChannels spaceId;
  DisconfigChannels data;
  bool dataWidthUnknown = false;
  DisconfigChannels data2;
  bool spaceIdGiven = false;
  std::int32_t mergeCount = 0;
  std::uint32_t mergeMask = 0;
  std::array<DisconfigMergePart, kDisconfigMaxMerge> merge{};
};

// ---- The set-up ------------------------------------------------------------------------------------
struct DisconfigSetup {
  std::vector<DisconfigCycle> cycles;   // in the order of their creation
  std::vector<DisconfigSample> samples; // the sample table (shared specifications)
  bool protocolMode = false;
  std::int32_t flowMode = 0;
  std::int32_t parseMode = 17;          // channel names: 33 for the probe module's trace
  std::uint32_t formatFlags = 0;        // 0x02 read-or-fetch, 0x08/0x10/0x18 data width
  std::int32_t dataWidth = 0;
  std::int32_t cursor = -1;             // of PROTO_FindRecordEvent
};
DisconfigSetup& DISCONFIG_Setup();
// The decoder set-up of the protocol mode.
ProtoAnalysisState& DISCONFIG_Protocol();

// Enters a definition (replacing one of the same name) and prepares the
// set-up; a definition of kind -1 without merge parts (no kind given) deletes
// the one of that name.  The name: up to 7 characters, optionally ","
// and up to 8 more ("##cbf_serror" else).
void DISCONFIG_SetCycle(DisconfigCycle cycle);
void DISCONFIG_DeleteCycle(const std::string& name);
// The 16-character name of a definition from the text given ("RD" or
// "RD,text"); raises "##cbf_serror" for a part too long.
std::string DISCONFIG_CycleName(const std::string& text);
// The preparation after every change: format flags, merge indexes and
// shifts, the sample table; then the cycle table invalidated.
void DISCONFIG_Prepare();
// Protocol mode off, the decoder unloaded, every definition freed.
void DISCONFIG_Reset();
// Forgets every cached sample record: called after every preparation and by
// the back-ends whenever their recorded data change.
void DISCONFIG_InvalidateCycles();

// 1 for trace kinds 0, 4, 12 and 13, and for any kind while the protocol
// mode is on or a cycle definition exists.
int TRACE_IsDirectRecordAccess(const TraceObject* traceObject);

// The list column of decoded cycles: seven characters for byte 2 of the
// record (0 blanks, result 0; a definition's name, or "undef  ", result 1).
int DISCONFIG_CycleLabel(char out[8], const TraceRecord& record);

// ---- The decoder ----------------------------------------------------------------------------------
// Fills the bus cycle of a record whose raw samples and time the reader has
// filled.  0, kDisconfigDecodeFailed, kDisconfigTimeBudget (call again) or
// the raw reader's error.
int DISCONFIG_DecodeRecord(TraceObject* traceObject, std::int32_t record, TraceRecord* out, TraceReadFn rawReader,
                           std::uint32_t readMask);
// The index of the definition that matched (0 also when none did: the
// decode number tells them apart).
std::int32_t DISCONFIG_MatchCycle(TraceObject* traceObject, TraceRecord* out, std::int32_t record,
                                  TraceReadFn rawReader);
// The sample record of a sample-table entry for this record, or null.
const TraceRecord* DISCONFIG_FindSampleRecord(TraceObject* traceObject, std::int32_t record, std::int32_t sampleIndex,
                                              TraceReadFn rawReader);
// 1 when the condition holds on the record (with the previous record for
// edges; null: edges do not hold).
int DISCONFIG_TestCondition(const DisconfigCondition& condition, const TraceRecord& record,
                            const TraceRecord* previousRecord);

// ---- Commands -------------------------------------------------------------------------------------
// The rows of the DisConfig group (CYcle, FlowMode, LOAD, RESet) and the
// group row for the integrator's and the probe module's groups.  The group
// hangs its load behind the PROtocol front end's LOAD row.
extern CommandEntry DISCONFIG_Table[];
int DISCONFIG_Command(std::uintptr_t value);
extern CommandEntry DISCONFIG_IntegratorRows[];
extern CommandEntry DISCONFIG_ProbeRows[];
