// Trace method selection: the method table, the selected method, the five
// trace slots through which every trace command finds its object, the
// dispatch of "Trace" into the selected method's group, the trace state
// window and the save dialog.
//
// A trace method registers its row of hooks once (TRACE_RegisterMethod) at
// its method index; the table below gives the keywords of the METHOD command.
#pragma once

#include <cstdint>
#include <string>

#include "trace/core/traceobj.h"

struct CommandEntry;

// Method indices.
inline constexpr int kTraceMethodAnalyzer = 0;
inline constexpr int kTraceMethodLogger = 1;
inline constexpr int kTraceMethodSnooper = 2;
inline constexpr int kTraceMethodOnchip = 3;
inline constexpr int kTraceMethodIntegrator = 4;
inline constexpr int kTraceMethodProbe = 5;
inline constexpr int kTraceMethodFdx = 6;
inline constexpr int kTraceMethodArt = 7;
inline constexpr int kTraceMethodLa = 8;
inline constexpr int kTraceMethodMergedAnalyzer = 9;
inline constexpr int kTraceMethodAnalyzerFunnel = 10;
inline constexpr int kTraceMethodOnchipFunnel = 11;
inline constexpr int kTraceMethodWexlantor = 12;
inline constexpr int kTraceMethodMergedOnchip = 13;
inline constexpr int kTraceMethodCount = 14;
inline constexpr int kTraceMethodNone = 255;

// A row of the method table: an option of METHOD whose value is the index.
using TraceMethod = CommandEntry;
extern CommandEntry TRACE_MethodTable[];

// The selected method; 255 = none.
extern std::uint8_t TRACE_MethodIndex;

// A slot: a pointer to a cell holding the object pointer.
using TraceSlot = TraceObject**;
extern TraceSlot TRACE_BusSlot;
extern TraceSlot TRACE_HtSlot;
extern TraceSlot TRACE_FlowSlot;
extern TraceSlot TRACE_CtsSlot;
extern TraceSlot TRACE_CurrentSlot;
// The objects of the slots after a selection.
extern TraceObject* TRACE_BusObject;
extern TraceObject* TRACE_HtObject;
extern TraceObject* TRACE_FlowObject;
extern TraceObject* TRACE_CtsObject;
extern TraceObject* TRACE_CurrentObject;
// The object the next trace command uses (null when the slot is empty).
inline TraceObject* TRACE_Current() { return TRACE_CurrentSlot ? *TRACE_CurrentSlot : nullptr; }

// A method's fill gauge for the status line of a trace window: the fill in
// half-percent steps (0 to 200), the trigger mark (0 none) and the records.
struct TraceFillGauge {
  int bar = 0;
  int triggerMark = 0;
  std::int32_t records = 0;
};

// What a method brings to the table (every member may be null).
struct TraceMethodHooks {
  const char* name = "";
  int index = -1;                // method index; -1: the registry gives one past the table
  void (*select)() = nullptr;    // points the five slots at the method's cells
  void (*reset)() = nullptr;     // the general reset
  void (*clear)() = nullptr;     // the system came up: the trace is cleared
  void (*off)() = nullptr;
  void (*init)() = nullptr;
  void (*arm)() = nullptr;
  void (*autoInit)() = nullptr;  // the target is initialised for a start (before every start hook)
  void (*start)() = nullptr;     // the target started
  void (*stop)() = nullptr;      // the target stopped
  void (*periodic)() = nullptr;  // once per state update pass
  int (*state)() = nullptr;      // the state byte
  // Before and after a trace display reads one of the method's objects.
  void (*displayBegin)() = nullptr;
  void (*displayEnd)() = nullptr;
  // The method's static source: a display that reads it, or a view made
  // from it, reads the method's recording.
  const TraceObject* (*source)() = nullptr;
  // "Trace" dispatch: either the method's own group handler, or its command
  // table (with the flag telling that the group was reached through "Trace").
  int (*groupHandler)(std::uintptr_t) = nullptr;
  CommandEntry* groupTable = nullptr;
  bool* viaTrace = nullptr;
  // The trace state window: element-group mask and refresh of the values.
  std::uint32_t stateGroups = 0;
  void (*refresh)() = nullptr;
  // The fill gauge of one of the method's objects; false when the object
  // is not the method's or its state shows none.
  bool (*fillGauge)(const TraceObject* object, TraceFillGauge* gauge) = nullptr;
  // The live input state of the method's object into the first of two
  // record slots (the second takes what the record's format reads after
  // it); 0 when it cannot be read.
  int (*liveSample)(const TraceObject* object, TraceRecord* slots) = nullptr;
};
// Registers a method (again by the same name: the row is replaced); its index.
int TRACE_RegisterMethod(const TraceMethodHooks& hooks);
// The registered hooks at an index, or null.
const TraceMethodHooks* TRACE_MethodHooks(int index);
// The fill gauge and the live input state that the method serving an
// object gives for it (false and 0 when none does).
bool TRACE_MethodFillGauge(const TraceObject* object, TraceFillGauge* gauge);
int TRACE_MethodLiveSample(const TraceObject* object, TraceRecord* slots);
// One past the highest index a method can be registered at.
int TRACE_MethodRowCount();

// Hardware presence that decides the default method; filled by the
// hardware inventory (all absent on the built-in simulator).
struct TraceHardware {
  bool probe = false;
  bool integrator = false;
  int onchip = 0;  // 0 none, 1 or 2 present
  bool wexlantor = false;
  bool analyzer = false;
  bool analyzerVariantFlag = false;  // the analyzer set-up's variant flag 0x100000
  int core = 0;                      // core served by this instance
};
TraceHardware& TRACE_Hardware();

void TRACE_SelectMethod(int index);
int TRACE_MethodOption(std::uintptr_t value);
int TRACE_MethodCommand(std::uintptr_t value);
void TRACE_SelectDefaultObjects();
int TRACE_GetMethodState();
void TRACE_UpdateMethods();
// The same, under the name run control calls it.
void TRACE_UpdateMethodList();
void TRACE_ResetMethod();
int TRACE_ResetAllMethods(std::uintptr_t value);
void TRACE_InitMethod();
void TRACE_OffMethod();
int TRACE_Dispatch(std::uintptr_t value);
int TRACE_OpenStateWindow(std::uintptr_t value);
std::uint32_t TRACE_StateWindowGroups();
void TRACE_CoreChanged();
void ANA_UpdateCommandFlags(CommandEntry* table, int objectOptions);
void ANA_ParseTraceSelectOption(int objectOptions);
// The options of ANA_ParseTraceSelectOption ("FILE" is set by the file reader).
extern CommandEntry TRACE_SelectOptions[];
void TRACE_OpenSaveDialog(int exportFlag);
// The command prefix of an object ("Analyzer", "FDX" ...).
const char* TRACE_GetMethodName(const TraceObject* object);

// Script functions "T.METHOD.<name>": true while the method is selected.
void TRACE_FnMethodAnalyzer(void* result, const void* const* arguments);
void TRACE_FnMethodWexlantor(void* result, const void* const* arguments);
void TRACE_FnMethodOnchip(void* result, const void* const* arguments);
void TRACE_FnMethodLogger(void* result, const void* const* arguments);
void TRACE_FnMethodSnooper(void* result, const void* const* arguments);
void TRACE_FnMethodIntegrator(void* result, const void* const* arguments);
void TRACE_FnMethodProbe(void* result, const void* const* arguments);
void TRACE_FnMethodFdx(void* result, const void* const* arguments);
void TRACE_FnMethodArt(void* result, const void* const* arguments);
void TRACE_FnMethodLa(void* result, const void* const* arguments);

// The generic command list shown for "Trace" (softkeys and help keys only:
// the commands run in the selected method's group).  The "Trace" row of the
// command tree has this list as its table and TRACE_Dispatch as handler.
extern CommandEntry TRACE_TraceList[];
// The command the save dialog's "Ok" runs: "<method>.SAVE <file or *> <range>"
// with /FlowTrace or /BusTrace when offered and /ZIP when checked.
// The save dialog's "browse...": opens the file selector for trace files;
// the picked name becomes the dialog's file name.
void TRACE_BrowseSaveFile();
std::string TRACE_SaveDialogCommand();
// The save dialog's range list (entries separated by the byte 0x01).
const std::string& TRACE_SaveDialogRanges();
