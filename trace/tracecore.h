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

#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/stat/statgroup.h"

struct BufferedFile;
struct CommandEntry;
struct UnpackBound;

// Unpacks a packed trace file into a temporary file, positioned at its
// start; null after "#com_unpackf" or a file error was shown.  With a bound,
// content that goes on past (or ends short of) the length it declares is
// refused; `checked` tells whether the container carried a check block.
BufferedFile* ANA_UnpackToTemp(BufferedFile* packed, const UnpackBound* bound = nullptr, bool* checked = nullptr);

// ---- Methods ----------------------------------------------------------------------------
// The selected method's index, -1 when none.
int TRACE_CurrentMethod();
void TRACE_ResetAll();
// The debug system came up: every method clears its trace.
void TRACE_ClearAll();
void TRACE_OffCurrent();
void TRACE_InitArmCurrent();
// Start hook of the trace objects: notes that a run started; every
// method's start hook decides whether it arms for the run.
void TRACE_NotifyStart();
// The number of runs noted since the reset.
int TRACE_StartsNoted();
void TRACE_NotifyStop();
void TRACE_PeriodicCheck();
// A trace display begins or ends to read the current method's trace.
void TRACE_DisplayBegin();
void TRACE_DisplayEnd();
// The same for the method whose recording the object shows (the method
// whose source it is, or the source of the views it is made from); the
// current method when no method names the object's source.  Begin returns
// the method that End is given.
int TRACE_DisplayBeginFor(const TraceObject* object);
void TRACE_DisplayEndFor(int method);
// The method whose source the object is or is made from, or -1.
int TRACE_MethodReading(const TraceObject* object);
int TRACE_DisplaysReading();
// A display's reading of an object for as long as it lives: a draw routine
// holds one while it reads records (none without an object).
class TraceDisplayReading {
 public:
  explicit TraceDisplayReading(const TraceObject* object)
      : reading_(object != nullptr), method_(reading_ ? TRACE_DisplayBeginFor(object) : -1) {}
  ~TraceDisplayReading() {
    if (reading_) TRACE_DisplayEndFor(method_);
  }
  TraceDisplayReading(const TraceDisplayReading&) = delete;
  TraceDisplayReading& operator=(const TraceDisplayReading&) = delete;

 private:
  bool reading_;
  int method_;
};
// A self-arming method stopped its recording because a display began to
// read it: the bit stays until the last display reading ends.
inline constexpr std::uint32_t kTraceSelfArmStopped = 0x20;
void TRACE_NoteSelfArmStopped();
bool TRACE_SelfArmStopped();
// A method's state query ended with work left (a read-out that used up its
// time): the window that asked draws again in the next pass without
// waiting.  Taking the flag clears it.
void TRACE_NoteMoreWork();
bool TRACE_TakeMoreWork();

// The time zero of the trace display, in trace time units (TRACE_ZeroTime).
std::int64_t& TRACE_TimeZero();

// The generic trace command rows: their handlers belong to the trace
// displays; rows without them refuse as locked commands.
extern CommandEntry TRACE_GenericCommands[];
// The STATistic group of every trace method: sets the analysis source and
// runs a row of TRACE_StatisticTable (trace/stat/statgroup.h).
int TRACE_StatisticCommands(std::uintptr_t value);
int TRACE_CoverageCommands(std::uintptr_t value);
