// Trace core: trace sources and the objects made from them, the trace
// methods that own sources, the method hooks called by run control, the
// time zero of the trace display and the rows of the generic trace commands.
//
// A trace method registers its hooks once (TRACE_RegisterMethod); the core
// calls them at the general reset, at target starts and stops, once per
// state update pass, and for the operations on the current method.  The
// generic command rows (List, Chart, STATistic, COVerage ...) read records
// only through a source's state and read operations.
#pragma once

#include <cstdint>
#include <string>

struct BufferedFile;
struct CommandEntry;

inline constexpr std::int32_t TRACE_UNSET = static_cast<std::int32_t>(0x80000000u);

// The unpacked record filled by a read operation.
struct TraceRecord {
  std::uint8_t cycle[8] = {};
  std::uint32_t address = 0;
  std::uint32_t access = 0;
  std::uint8_t byteLaneMask = 0;
  std::uint8_t accessSize = 0;
  std::uint8_t format = 0;
  std::uint8_t data[8] = {};
  std::int64_t timestamp = 0;
  std::uint32_t flags = 0;
  std::uint32_t flagsCopy = 0;
  std::uint32_t cycleKind = 0;
  std::int32_t extra = TRACE_UNSET;
};

struct TraceObject;

// A trace source: record range, state value, state operation (1 records
// changed, 0 nothing changed, -1 records not readable) and record reader
// (1 filled, 0 none).
struct TraceSource {
  int kind = 0;
  const char* name = "";
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::uint32_t state = 0;
  int (*stateOp)() = nullptr;
  int (*read)(std::int32_t record, TraceRecord& out) = nullptr;
  const char* zeroTimeLong = "";
  const char* zeroTimeShort = "";
  bool changed = false;  // set by ANA_RecordsChanged
};

// A trace object made from a source: the source itself, or a FILE or LOAD
// object that reads records from a file.
struct TraceObject {
  TraceSource* source = nullptr;
  bool fromFile = false;
  bool load = false;
  BufferedFile* file = nullptr;
  std::int32_t first = 0;
  std::int32_t last = -1;
  std::int32_t ref = TRACE_UNSET;
  std::uint32_t dataOffset = 0;
  std::uint32_t recordSize = 0;
  std::uint32_t recordFormat = 0;
  bool timestamps = false;
  std::int64_t timeZero = 0;
  int (*readFile)(TraceObject& object, std::int32_t record, TraceRecord& out) = nullptr;
};

// Makes a FILE or LOAD object from a source.
void ANA_InitFromDescriptor(TraceObject& object, TraceSource& source, bool load);
// Closes the object's file and empties its range.
void ANA_FreeObjectBuffers(TraceObject& object);
// Empties a source.
void ANA_ClearObject(TraceSource& source);
// The records-changed processing of a source.
void ANA_RecordsChanged(TraceSource& source);
void ANA_ResetTimeRefs(TraceObject& object);
// Limits [first, last] to the records present; false when none is left.
bool ANA_ClipRange(std::int32_t present1, std::int32_t presentLast, std::int32_t& first, std::int32_t& last);
// Unpacks a packed trace file into a temporary file, positioned at its
// start; null after "#com_unpackf" or a file error was shown.
BufferedFile* ANA_UnpackToTemp(BufferedFile* packed);
// Reads one record of an object (source or file).
int ANA_ReadRecord(TraceObject& object, std::int32_t record, TraceRecord& out);

// ---- Methods ----------------------------------------------------------------------------
struct TraceMethodHooks {
  const char* name = "";
  void (*reset)() = nullptr;    // the general reset
  void (*clear)() = nullptr;    // the system came up: the trace is cleared
  void (*off)() = nullptr;
  void (*init)() = nullptr;
  void (*arm)() = nullptr;
  void (*start)() = nullptr;    // the target started
  void (*stop)() = nullptr;     // the target stopped
  void (*periodic)() = nullptr; // once per state update pass
  int (*state)() = nullptr;     // the state byte
  void (*displayBegin)() = nullptr;
  void (*displayEnd)() = nullptr;
};
// Registers a method (again: nothing changes); its index.
int TRACE_RegisterMethod(const TraceMethodHooks& hooks);
// Selects the current method by index; -1 re-derives the current objects.
void TRACE_SelectMethod(int method);
int TRACE_CurrentMethod();
int TRACE_GetMethodState();
void TRACE_ResetAll();
// The debug system came up: every method clears its trace.
void TRACE_ClearAll();
void TRACE_OffCurrent();
void TRACE_InitArmCurrent();
void TRACE_NotifyStart();
void TRACE_NotifyStop();
void TRACE_PeriodicCheck();
// A trace display begins or ends to read the current method's trace.
void TRACE_DisplayBegin();
void TRACE_DisplayEnd();
int TRACE_DisplaysReading();

// The time zero of the trace display, in trace time units.
std::int64_t& TRACE_TimeZero();

// The generic trace command rows: their handlers belong to the trace
// displays; rows without them refuse as locked commands.
extern CommandEntry TRACE_GenericCommands[];
int TRACE_StatisticCommands(std::uintptr_t value);
int TRACE_CoverageCommands(std::uintptr_t value);
