// Trace objects and records.
//
// Every trace display, statistic, export and analysis reads recorded trace
// data through a TraceObject: a source of numbered records with a state
// callback (TraceStateFn: refresh, -1 when nothing can be read) and a read
// callback (TraceReadFn: unpacks record n into one wide TraceRecord).  Each
// trace method owns one static TraceSource; loading a file makes a FILE or
// LOAD object of the same kind; derived views wrap a parent and share its
// cells.  Generic code never looks at stored formats.
//
// Cells: most state of an object is held through pointers to cells.  A
// source's cells point at variables of its method; a FILE or LOAD object's
// cells point into the object's own storage; a view copies its parent's cell
// pointers, so writing through a view's cell changes the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/host/address.h"

struct BufferedFile;

// A record number that is not set; as the high word, a time that is not set.
inline constexpr std::int32_t TRACE_UNSET = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int64_t kTraceTimeUnset = static_cast<std::int64_t>(0x8000000000000000ull);
inline bool TRACE_TimeIsUnset(std::int64_t time) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(time) >> 32) == 0x80000000u;
}

// The kind code of a trace object.
enum class TraceKind : std::uint32_t {
  Analyzer = 0,
  Port = 1,
  Snooper = 2,
  Logger = 3,
  Onchip = 4,
  Integrator = 5,
  Probe = 6,
  Fdx = 7,
  Art = 8,
  La = 9,
  Pattern = 10,
  Jaxtel = 11,
  Wexlantor = 12,
};

// Roles of an object.
inline constexpr std::int32_t kTraceRoleFile = 0;
inline constexpr std::int32_t kTraceRoleSource = 1;
inline constexpr std::int32_t kTraceRoleLoad = 2;

// viewFlags bits.
inline constexpr std::int32_t kTraceViewDerived = 0x4;
inline constexpr std::int32_t kTraceViewFileFlow = 0x8;
inline constexpr std::int32_t kTraceViewFlowMask = 0x1c;

// The unpacked record that every read callback fills.  Byte positions are
// fixed: the list items address record bytes by position, and displays keep
// records in contiguous slots of kTraceRecordSlot bytes.  The 64-bit fields
// after byte 140 sit on 4-byte boundaries, hence the packing.
#pragma pack(push, 4)
struct TraceRecord {
  std::uint8_t control[8];        // 0: cycle and control bytes
  std::uint8_t data[8];           // 8: data byte lanes
  std::uint32_t address;          // 16: raw address of the cycle
  std::uint32_t pad20;            // 20
  std::int64_t timestamp;         // 24: 1/12.8 ns units; high word 0x80000000 = none
  std::uint32_t context[8];       // 32: flow context words / channel bits
  std::uint32_t formatWord64;     // 64: per-format words
  std::uint32_t formatWord68;     // 68
  std::uint32_t formatWord72;     // 72
  std::uint16_t formatHalf76;     // 76
  std::uint8_t formatByte78;      // 78
  std::uint8_t pad79;             // 79
  std::uint32_t formatWord80;     // 80
  std::uint32_t formatWord84;     // 84
  std::uint32_t formatWord88;     // 88
  std::uint32_t flowRestLength;   // 92: bytes of the stored flow at flowRest
  std::uint8_t formatBytes96[4];  // 96: per-format bytes (integrator clock bytes)
  std::uint32_t flags;            // 100: bit 0 data access, bit 6 write, bit 1 program fetch
  std::uint32_t laneMask;         // 104: byte enables in the low bits
  std::uint8_t width;             // 108: bytes accessed
  std::uint8_t size2;             // 109: a second size of some formats
  std::uint8_t addressOffset;     // 110
  std::uint8_t objectFlags;       // 111: copy of the object's recordFlags
  std::uint8_t pad112[2];         // 112
  std::uint8_t flowByte;          // 114: byte 3 of the flow record
  std::uint8_t formatDigits[5];   // 115: per-format digit and word
  std::uint8_t formatBytes[2];    // 120: trigger bytes
  std::uint16_t flowField;        // 122: fields of the flow record
  std::int16_t flowFields[4];     // 124
  AddressValue addressValue;      // 132: address with access word
  AddressValue logicalAddress;    // 140: address after translation
  std::int64_t extraWord;         // 148: high word -1 = none
  std::uint8_t pad156[8];         // 156
  std::uint32_t dataCopy[2];      // 164: data words of wide formats
  std::uint32_t flowAddress[2];   // 172: address and access word of a flow target
  const std::uint8_t* flowRest;   // 180: the unread rest of the flow record
};
#pragma pack(pop)
static_assert(offsetof(TraceRecord, address) == 16);
static_assert(offsetof(TraceRecord, timestamp) == 24);
static_assert(offsetof(TraceRecord, context) == 32);
static_assert(offsetof(TraceRecord, formatWord80) == 80);
static_assert(offsetof(TraceRecord, flags) == 100);
static_assert(offsetof(TraceRecord, width) == 108);
static_assert(offsetof(TraceRecord, objectFlags) == 111);
static_assert(offsetof(TraceRecord, flowByte) == 114);
static_assert(offsetof(TraceRecord, formatBytes) == 120);
static_assert(offsetof(TraceRecord, flowField) == 122);
static_assert(offsetof(TraceRecord, addressValue) == 132);
static_assert(offsetof(TraceRecord, logicalAddress) == 140);
static_assert(offsetof(TraceRecord, extraWord) == 148);
static_assert(offsetof(TraceRecord, dataCopy) == 164);
static_assert(offsetof(TraceRecord, flowAddress) == 172);
static_assert(offsetof(TraceRecord, flowRest) == 180);
static_assert(offsetof(TraceRecord, flowRestLength) == 92);
// Displays keep records in slots of this size.
inline constexpr std::size_t kTraceRecordSlot = 196;
static_assert(sizeof(TraceRecord) <= kTraceRecordSlot);

// A cleared record: all zero, timestamp and extra word "none".
void TRACE_ClearRecord(TraceRecord& record);

struct TraceObject;

// Read mask bits.
inline constexpr std::uint32_t kTraceReadAddress = 0x01;
inline constexpr std::uint32_t kTraceReadTime = 0x02;
inline constexpr std::uint32_t kTraceReadAll = 0xff;
inline constexpr std::uint32_t kTraceReadTimeRef = 0x100;
inline constexpr std::uint32_t kTraceReadSequential = 0x2000;
inline constexpr std::uint32_t kTraceReadNoFlow = 0x4000;
inline constexpr std::uint32_t kTraceReadFlowPass = 0x10000;

// Unpacks record n into *out; 0 done, non-zero an error code.
using TraceReadFn = int (*)(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
// Refreshes the object: -1 nothing readable (nothing recorded, recording in
// progress, no file), 0 unchanged, 1 records changed.
using TraceStateFn = int (*)(TraceObject* object, const void* argument);

// The error figures of an object's data (kept on the root): its error
// states (any of kTraceErrorStates: the object reports errors), the count of
// flow errors (bit 30: hard errors, a gap in the decoded stream) and the
// count of FIFO overflows its method's stream flagged.
struct TraceErrorFigures {
  std::uint32_t states = 0;
  std::uint32_t errorCount = 0;
  std::uint32_t fifoFullCount = 0;
};
inline constexpr std::uint32_t kTraceErrorStates = 0x1C;
inline constexpr std::uint32_t kTraceErrorFlow = 0x04;      // the flow reconstruction met flow errors
inline constexpr std::uint32_t kTraceErrorFifoFull = 0x08;  // the stream flagged FIFO overflows
inline constexpr std::uint32_t kTraceErrorDecoder = 0x10;   // the flow decoder of a view met errors
inline constexpr std::uint32_t kTraceHardErrors = 0x40000000u;

// Timestamp kinds: none, times in 1/12.8 ns, clock cycles.
inline constexpr std::uint8_t kTraceStampNone = 0;
inline constexpr std::uint8_t kTraceStampTime = 1;
inline constexpr std::uint8_t kTraceStampClocks = 2;

// The state of a file-backed object's reader (block cache, flow cache);
// defined by the file reader.
struct TraceFileCache;
// The flow cache of a derived view that decodes a compressed stream;
// defined by the flow decoding.
struct FlowViewCache;

struct TraceObject {
  std::int32_t role = kTraceRoleSource;
  TraceKind kind = TraceKind::Analyzer;
  std::int32_t viewFlags = 0;
  std::int32_t* firstCell = nullptr;
  std::int32_t* lastCell = nullptr;
  std::int32_t* refCell = nullptr;
  TraceObject* parent = nullptr;
  TraceStateFn stateFn = nullptr;
  TraceReadFn readFn = nullptr;
  std::uint8_t listBytes[3] = {};
  const char* name = "";
  BufferedFile** fileCell = nullptr;  // backing file, null = none
  std::int32_t* wantedCell = nullptr;
  std::int32_t* seekCell = nullptr;
  std::int64_t* zeroTime = nullptr;
  std::int64_t* refTime = nullptr;
  std::int64_t* firstTime = nullptr;
  std::int64_t* lastTime = nullptr;
  std::vector<std::uint8_t>* markMapCell = nullptr;
  std::uint8_t* markValidCell = nullptr;
  std::int32_t* markUsersCell = nullptr;
  std::int32_t* depthCell = nullptr;
  std::uint32_t options = 0;
  std::int32_t* savedCountCell = nullptr;
  std::int32_t generation = 0;
  std::int32_t recordCount = 0;
  // File-backed reader state (block cache, flow cache, unpack buffers).
  std::shared_ptr<TraceFileCache> fileCache;
  std::vector<std::uint64_t> flowIndex;   // file offsets of the flow blocks
  std::vector<std::uint64_t> blockIndex;  // file offsets of the packed record blocks
  std::uint64_t flowOffset = 0;
  std::uint32_t dataOffset = 0;
  std::int32_t recordSize = 0;
  std::int32_t backEndWord = 0;
  std::uint8_t packing = 0;
  std::uint8_t hasFlow = 0;
  std::uint8_t flowSampled = 0;
  std::uint8_t viewStale = 0;
  std::uint8_t recordFlags = 0x80;
  std::uint8_t hasTimestamps = 0;
  std::uint8_t hasExtraWord = 0;
  std::uint8_t backEndBytes[5] = {};
  const void* channelMap = nullptr;
  std::int32_t* statFirstCell = nullptr;
  std::int32_t* statLastCell = nullptr;
  std::int64_t* statFirstTime = nullptr;
  std::int64_t* statLastTime = nullptr;
  const char* timeFormatShort = "   0.000us";
  const char* timeFormatLong = "        0.000000000s";
  // Own cells (ANA_InitObject points null cell pointers here).
  struct OwnCells {
    std::int32_t first = 0;
    std::int32_t last = -1;
    std::int32_t ref = TRACE_UNSET;
    std::int32_t statFirst = TRACE_UNSET;
    std::int32_t statLast = TRACE_UNSET;
    std::int64_t zeroTime = kTraceTimeUnset;
    std::int64_t refTime = kTraceTimeUnset;
    std::int64_t firstTime = kTraceTimeUnset;
    std::int64_t lastTime = kTraceTimeUnset;
    std::int64_t statFirstTime = kTraceTimeUnset;
    std::int64_t statLastTime = kTraceTimeUnset;
    std::vector<std::uint8_t> markMap;
    std::uint8_t markValid = 0;
    std::int32_t markUsers = 0;
    std::int32_t depth = 0;
    std::int32_t savedCount = 0;
    BufferedFile* file = nullptr;
    std::int32_t wanted = TRACE_UNSET;
    std::int32_t seek = 0;
  } own;
  std::uint8_t recordFormat = 0;
  std::uint8_t hardwareVariant = 0;  // bit 0x10: the records come from several cores
  std::uint8_t flowVariant = 0;
  void* backEndPointers[2] = {};
  std::uint32_t viewPercent = 0;
  std::int32_t flowEntrySize = 0;  // entry size of the flow cache
  // The decoded blocks of a view over a compressed stream (not copied:
  // a copy starts without cells).
  std::shared_ptr<FlowViewCache> flowCells;
  // Root only: the start snapshot.
  std::int32_t snapshotId = 0;  // -1 not tied to a known state, 0 not yet taken
  AddressValue startAddress{0xffffffffu, 0};
  AddressValue stopAddress{0xffffffffu, 0};
  // Root only: the error figures of the data (the flow errors are
  // forgotten when the records change, everything when the object is
  // emptied).
  TraceErrorFigures errors;
  // How the timestamps count (kTraceStamp...), and whether clock counting
  // is switched on: with both, the times of the records are clock cycles.
  std::uint8_t timestampKind = kTraceStampNone;
  std::uint8_t clockCounting = 0;
  // With clock timestamps: one clock in time units, 16.16 fixed point (0
  // when not known).
  std::uint32_t clockFactor = 0;

  TraceObject() = default;
  // Copies re-point the cells that pointed at the other object's own cells
  // at their own.
  TraceObject(const TraceObject& other);
  TraceObject& operator=(const TraceObject& other);

  // Convenience readers of the cells (the object must be initialised).
  std::int32_t First() const { return *firstCell; }
  std::int32_t Last() const { return *lastCell; }
  std::int32_t Ref() const { return *refCell; }
  BufferedFile* File() const { return fileCell ? *fileCell : nullptr; }
  // The root: parent walked to its end.
  TraceObject* Root();
};

// The static trace object of a method (role 1).
struct TraceSource : TraceObject {
  TraceSource() { role = kTraceRoleSource; }
};

// Zero points of trace times: sources and LOAD objects; FILE objects.
extern std::int64_t TRACE_ZeroTime;
extern std::int64_t TRACE_FileZeroTime;
// The zero point of the displays for an object: that of the files opened
// with FILE for a loaded file, else that of the live data.
std::int64_t TRACE_DisplayZeroTime(const TraceObject* object);
// A time of the object in the time base of live data (times of a loaded
// file are moved from the file's zero point to the live one).
std::int64_t TRACE_LiveTime(const TraceObject* object, std::int64_t time);
// The other way: a time of live data in the object's own time base.
std::int64_t TRACE_ObjectTime(const TraceObject* object, std::int64_t live);
// The reference value set by ANA_SetReference.
extern std::int64_t TRACE_Reference;

// ---- Initialisation --------------------------------------------------------------------
// Points every null cell pointer at the object's own cell; sets the time
// formats to their defaults.
void ANA_InitObject(TraceObject* object);
// Makes a FILE (loadFlag 0) or LOAD (loadFlag 1) object of a source: reader
// and state callback of the file reader, name, kind, viewFlags, wanted and
// seek cells, options and time formats from the source.
void ANA_InitFromDescriptor(TraceObject* object, const TraceObject* source, int loadFlag);
// The callbacks the file reader installs into FILE and LOAD objects (until
// one is registered: nothing readable).
void ANA_SetFileCallbacks(TraceStateFn stateFn, TraceReadFn readFn);
// Builds a derived view over parent (a null callback keeps the previous one).
void ANA_InitView(TraceObject* view, TraceObject* parent, TraceStateFn stateFn, TraceReadFn readFn);
// Builds the derived views of the methods' sources.
void ANA_InitDerivedObjects();
// The parent's state for a view's state callback; -1 (no parent or no data)
// also marks the view's data generation invalid.
int ANA_ParentState(TraceObject* view, const void* argument);
// The view state callback: parent's state, generation follow-up, bit 2 of options.
int ANA_ViewStateFn(TraceObject* view, const void* argument);
// View read callbacks: forward to the parent's reader; leave the record unchanged.
int ANA_ViewForwardRead(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);
int ANA_ViewKeepRead(TraceObject* view, std::int32_t record, TraceRecord* out, std::uint32_t mask);

// ---- Data and ranges -------------------------------------------------------------------
// Empties the object (range, REF, marks; on the root the snapshot).
void ANA_ClearObject(TraceObject* object);
// Closes the backing file and drops the file reader's buffers, then clears.
void ANA_FreeObjectBuffers(TraceObject* object);
// Called by every state callback that took new data.
void ANA_RecordsChanged(TraceObject* object);
// Listeners told by ANA_RecordsChanged that the root's data changed
// (bookmark and group windows); registered at start-up.
using TraceChangedHook = void (*)(TraceObject* root);
void ANA_AddRecordsChangedHook(TraceChangedHook hook);
// Tells those listeners that the object's records changed; ANA_RecordsChanged
// and ANA_ClearObject do it, and so do the loads of trace files.
void ANA_NotifyRecordsChanged(TraceObject* object);
// Replaces an unset end by the object's first or last record.
void ANA_DefaultRange(TraceObject* object, std::int32_t* first, std::int32_t* last);
// Parses one range argument into record numbers.
void ANA_GetRangeArg(TraceObject* object, std::uint32_t parseFlags, std::int32_t* first, std::int32_t* last);
// The range of the commands that write a trace out (SAVE, EXPORT): a range
// in any of its forms, or two single records (the second is the last).
void ANA_GetSaveRangeArgs(TraceObject* object, std::int32_t* first, std::int32_t* last);
// The first record at or after a time (times grow with the record number);
// TRACE_UNSET when there are no records or no times.
std::int32_t ANA_RecordAtTime(TraceObject* object, std::int64_t time);
// The last record whose time is not later than `time` into *out: first - 1
// when the first record is later, last + 1 when the last is earlier or there
// are no records.  0, or the reader's error (then *out is not written).
int ANA_FindRecordByTime(TraceObject* object, std::int64_t time, std::int32_t* out, std::uint32_t mask);
// Limits a range to the records present; a range outside ends up empty.
void ANA_ClipRange(TraceObject* object, std::int32_t* first, std::int32_t* last);
// stateFn + 1, or "#ana_notload" (FILE object) / "#ana_isarmed" thrown.
int ANA_CheckLoaded(TraceObject* object);

// ---- Error figures -----------------------------------------------------------------------
// The root's figures.
const TraceErrorFigures& TRACE_ErrorFigures(const TraceObject* object);
// The flow reconstruction found `count` flow errors in a walk over the
// object (the whole of its records when `whole`): a walk over the whole
// data sets the count, a partial one only raises it.
void TRACE_NoteFlowErrors(TraceObject* object, std::uint32_t count, bool whole);
// The method's stream flagged `count` more FIFO overflows.
void TRACE_AddFifoFulls(TraceObject* object, std::uint32_t count);
// Forgets the figures (the records changed).
void TRACE_ClearErrorFigures(TraceObject* object);
// Whether the times of the records count clock cycles (the root's
// timestamp kind 2 with clock counting on).
bool TRACE_TimesCountClocks(const TraceObject* object);

// ---- Time references -------------------------------------------------------------------
void ANA_ResetTimeRefs(TraceObject* object);
int ANA_UpdateEdgeTimes(TraceObject* object, std::uint32_t mask);
int ANA_UpdateZeroTime(TraceObject* object, std::uint32_t mask);
std::int64_t ANA_UpdateRefTime(TraceObject* object, std::uint32_t mask);
int ANA_UpdateTimeRefs(TraceObject* object, std::uint32_t mask);
void ANA_SetReference(std::int64_t value);
// Told when ANA_SetReference changes the reference (the time tracking with
// a peer instance registers it).
using TraceReferenceHook = void (*)(std::int64_t reference);
void ANA_SetReferenceHook(TraceReferenceHook hook);

// ---- Start snapshot --------------------------------------------------------------------
void ANA_InvalidateStartSnapshot(TraceObject* object);
void ANA_TakeStartSnapshot(TraceObject* object, int withContext);
int ANA_SetStopAddress(TraceObject* object);
int ANA_HasStartSnapshot(TraceObject* object);
// The register set (112 words) kept with the valid start snapshot of the
// object's root, or null.
const std::uint32_t* ANA_StartSnapshotRegisters(TraceObject* object);
// The global current snapshot number.
std::int32_t ANA_CurrentSnapshot();

// ---- Address class ---------------------------------------------------------------------
// The Analyzer.ACCESS setting: an access class, 0, or negative (absolute).
std::int32_t& ANA_AccessClass();
std::uint32_t ANA_MakeAddress(std::uint32_t access);
void ANA_FixRecordAddressClass(AddressValue* address);

// ---- Fixed-result hooks ------------------------------------------------------------------
int ANA_NoRecordCallback();
const TraceRecord* ANA_NoRecordAt(TraceObject* object, std::int32_t record);
int ANA_ZeroHook();
void ANA_NoOpHook1();
void ANA_NoOpHook2();
void ANA_NoOpHook3();
void ANA_SetIdleState();
void ANA_SimulatorTraceHook();
int ANA_NoFillLevel(std::int32_t* written, std::int64_t* total);
int ANA_NoRead(TraceObject* object, std::int32_t record, TraceRecord* out, std::uint32_t mask);
