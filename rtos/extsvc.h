// The services an RTOS extension reaches through its trap instructions, and
// the state they share with the host side of its routines: the routines it
// registered, the kind of the run in progress, the output state of the
// window services and the function error of script functions.
//
// A trap hands the running context to EXT_ServiceTrap with the service
// number in r2, the arguments in r3..r7 and the result in r3 (a second one
// in r4).  Numbers 257..280 register the extension's routines; from 513 on
// they are the host's services.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"
#include "rtos/ppcsim.h"
#include "rtos/tasktrace.h"

// ---- Kinds of runs --------------------------------------------------------------------------------
// Every caller that starts an extension routine sets the kind first; the
// services read it.
namespace ext_run {
inline constexpr std::uint8_t kInit = 1;
inline constexpr std::uint8_t kCommandFirst = 2;
inline constexpr std::uint8_t kCommandDescription = 3;
inline constexpr std::uint8_t kCommandPrint = 4;
inline constexpr std::uint8_t kWindowRedraw = 5;
inline constexpr std::uint8_t kAnalyzerListInfo = 6;
inline constexpr std::uint8_t kAnalyzerListFirst = 7;
inline constexpr std::uint8_t kAnalyzerListSecond = 8;
inline constexpr std::uint8_t kAnalyzerStatInfo = 9;
inline constexpr std::uint8_t kAnalyzerStatRecord = 10;
inline constexpr std::uint8_t kStateInfo = 11;
inline constexpr std::uint8_t kStateRecord = 12;
inline constexpr std::uint8_t kTaskQuery = 13;
inline constexpr std::uint8_t kTaskName = 14;
inline constexpr std::uint8_t kScriptFunction = 15;
inline constexpr std::uint8_t kLists = 16;
inline constexpr std::uint8_t kTaskStack = 17;
inline constexpr std::uint8_t kLocations = 18;
inline constexpr std::uint8_t kWindowUpdate = 19;
inline constexpr std::uint8_t kWindowClose = 20;
inline constexpr std::uint8_t kWindowMenu = 21;
inline constexpr std::uint8_t kModules = 22;
inline constexpr std::uint8_t kHardwareThread = 23;
}  // namespace ext_run
std::uint8_t& EXT_RunKind();

// ---- Registered routines ------------------------------------------------------------------------
// Extension addresses of the routines the initialization registered (0: not
// registered) and the values derived from the descriptors.  Registering a
// routine twice keeps the later one.  The unload clears them all.
struct ExtServiceEntries {
  std::uint32_t analyzerListInfo = 0;   // 259, descriptor word 1
  std::uint32_t analyzerStatInfo = 0;   // 260, descriptor word 1
  std::uint32_t taskStateInfo = 0;      // 261, descriptor word 1
  std::uint32_t taskId = 0;             // 262
  std::uint32_t taskName = 0;           // 263
  std::uint32_t taskList = 0;           // 264
  std::uint32_t taskStack = 0;          // 265
  std::uint32_t stackExInfo = 0;        // 266, descriptor word 0
  std::uint32_t stackExList = 0;        // 266, descriptor word 3
  std::uint32_t currentTask = 0;        // 267 (kept, never run)
  std::uint32_t taskContext = 0;        // 268
  std::uint32_t translationList = 0;    // 269
  std::uint32_t magicInfo = 0;          // 270
  std::uint32_t spacePageList = 0;      // 271 (kept, never run)
  std::uint32_t spaceIdInfo = 0;        // 272
  std::uint32_t taskSpaceId = 0;        // 273
  std::uint32_t modules = 0;            // 274
  std::uint32_t taskTraceId = 0;        // 275
  std::uint32_t taskHasStack = 0;       // 277
  std::uint32_t memModStatus = 0;       // 278, descriptor word 0
  std::uint32_t memModRead = 0;         // 278, descriptor word 1
  std::uint32_t memModWrite = 0;        // 278, descriptor word 2
  std::uint32_t memModBuffer = 0;       // 278, descriptor word 3: an extension address, checked on every copy
  std::uint32_t memModSlots = 0;        // 278, descriptor word 4
  std::uint32_t hardwareThread = 0;     // 279
  std::uint32_t taskTtb = 0;            // 280
};
ExtServiceEntries& EXT_Services();

// ---- The service dispatcher -------------------------------------------------------------------------
// Dispatches the trap of the running context on r2; the simulator goes on
// with the next instruction, or ends the run when a service set the PC to 0.
void EXT_ServiceTrap(ExtSimContext& context);
// The address of a target access of a service: the context's access class
// when one was chosen (services 801..803), else the task core's class,
// completed for a data access.
void EXT_ServiceAddress(const ExtSimContext& context, AddressValue& address);

// ---- Extension memory seen by the services ---------------------------------------------------------
// Buffers that a service writes lie whole in the data segment; texts and
// bytes that it only reads lie whole in one segment, text or data, a text
// with its zero byte.  A bad address gets the simulator's report ("PPCSIM:
// data address exceeded: ") and null; nothing is read or written through a
// substitute.
std::uint8_t* EXT_DataRange(ExtSimContext& context, std::uint32_t address, std::uint64_t size);
// The bytes from address up to the end of the data segment (a buffer
// without a size).
std::uint8_t* EXT_DataTail(ExtSimContext& context, std::uint32_t address, std::uint32_t& room);
const std::uint8_t* EXT_ReadRange(ExtSimContext& context, std::uint32_t address, std::uint64_t size);
// The bytes from address up to the end of its segment, without a report.
const std::uint8_t* EXT_SegmentTail(const ExtSimContext& context, std::uint32_t address, std::size_t& room);
std::optional<std::string_view> EXT_String(ExtSimContext& context, std::uint32_t address);

// ---- Window output ----------------------------------------------------------------------------------
// What the output services share with the extension windows.  Outside a
// window redraw the tag is 0.
struct ExtOutputState {
  std::uint32_t tag = 0;        // the tag word of the current field during a redraw
  std::uint32_t attribute = 0;  // of the following output (service 1106), reset by the print services
  bool fieldOpen = false;       // service 1794 opened a field that the next formatted output ends
  int column = 0;               // the table-column cursor (display type 3 windows)
  std::vector<int> columnWidths;  // the widths of the columns of the window being drawn
};
ExtOutputState& EXT_Output();
// The window output services (1024..1107 and 1089): true when number is one
// of them and it has been done.
bool EXT_OutputService(std::uint32_t number, ExtSimContext& context);
// The buffer format language: the text of the format at the extension
// address `format` with the arguments from register firstArg on.
std::string EXT_FormatBuffer(ExtSimContext& context, std::uint32_t format, int firstArg);

// ---- Commands, functions and windows -------------------------------------------------------------
// Services 257 and 258 of the initialization run.
void EXT_DefineCommand(ExtSimContext& context, std::uint32_t descriptor);
void EXT_DefineFunction(ExtSimContext& context, std::uint32_t descriptor);
// The field services of a window redraw (1793..1812): true when number is
// one of them.
bool EXT_FieldService(std::uint32_t number, ExtSimContext& context);
// The function error of service 1313: the routine's message and the flag
// that its script function failed.
struct ExtFunctionError {
  std::string text;
  bool failed = false;
};
ExtFunctionError& EXT_FunctionError();
// An extension script function called by name (the task core asks
// "TASK.CONFIG" with "magic" and "magicsize"): true and its value when the
// extension defines it and it did not fail.
bool EXT_InvokeNamedFunction(const char* name, const char* argument, std::uint64_t& result);

// ---- What the services take from the host side of the routines ------------------------------
// Service 2049: the query of the current trace record; 2050: on to the
// record after the one read last; 2819: the state-field tracking of the
// task-state analysis.
std::uint32_t EXT_TraceQuery(std::uint32_t query);
void EXT_TraceAdvance();
void EXT_TraceStateField(ExtSimContext& context);
// The trace cursor the analyzer runs set before they start a routine.
void EXT_SetTraceCursor(std::int32_t record, TaskRecordReader reader);
// Service 2818: the magic is in the task snapshot.
bool TASK_ExtInSnapshot(std::uint32_t magic);
// The name of a task through the name cache (services 1089 and 2817); its
// length, -1 when it could not be found out.
int TASK_ExtTaskName(std::string& out, std::uint32_t magic);

// The analyzer services of the trace analyses.  Each record-by-record call
// sets the trace cursor to the record and the reader and runs on the
// caller's record (its own data copy); "consumed" results are the records
// the routine read past the given one.
std::uint32_t TASK_ExtAnalyzerListInfo(ExtMemoryRecord& caller);
std::uint32_t TASK_ExtAnalyzerListRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                                         std::uint32_t& output);
std::uint32_t TASK_ExtAnalyzerListEntry(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                                        std::uint32_t c, std::uint32_t d);
bool TASK_ExtAnalyzerStatInfo(ExtMemoryRecord& caller, std::array<std::uint32_t, 4>& words);
int TASK_ExtAnalyzerStatRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                               std::uint32_t& output);
std::uint32_t TASK_ExtTaskStateInfo(ExtMemoryRecord& caller);
int TASK_ExtTaskStateRecord(std::int32_t record, TaskRecordReader reader, ExtMemoryRecord& caller,
                            std::uint32_t& task, std::uint32_t& state);
std::uint32_t TASK_ExtStackExInfo(ExtMemoryRecord& caller);
// The routines those services returned are known (0: none yet).
struct ExtAnalyzerRoutines {
  std::uint32_t listFirst = 0;
  std::uint32_t listSecond = 0;
  std::uint32_t statRecord = 0;
  std::uint32_t stateRecord = 0;
  std::uint32_t stackEx = 0;
};
const ExtAnalyzerRoutines& EXT_AnalyzerRoutines();

// ---- The unload -----------------------------------------------------------------------------------------
// The parts of the unload that belong to the services, the host side of the
// routines and the commands; EXT_Reset calls them in this order.
void EXT_ClearServices();
void EXT_ClearCalls();
void EXT_ClearCommands();

// ---- Cells of the window fields ------------------------------------------------------------------
// The character of the cell that service 1794 puts before a highlighted
// field (with the field's attribute and tag); the next formatted output
// closes it with the display's field-end glyph.
inline constexpr std::uint32_t kExtFieldStartCell = '[';
