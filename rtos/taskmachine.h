// The task definition machine: the byte-coded accumulator machine that runs
// the programs of a task definition file.
//
// A program reads target memory, walks the operating system's lists,
// formats window lines, reads command arguments and trace records, and
// leaves its results in a data area that its caller owns.  The machine
// works in place on the loaded image: the program counter is an offset into
// it, every instruction is checked to lie inside it before it is decoded,
// and every data-area access is checked against the caller's area.  A run
// that would step outside either, runs longer than its step budget or
// nests GOSUBs too deeply ends with no result.
//
//   TaskMachine m;
//   m.image = image;                       // the loaded file image
//   m.startAccess = TASK_GetMemoryAccess();
//   std::vector<std::uint8_t> data(1024);
//   if (auto next = TASK_RunProgram(m, entry, data)) ...   // behind RETURN
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "trace/core/traceobj.h"

// Opcodes of the machine.
enum class TaskOp : std::uint8_t {
  End = 0,
  SetPc = 6,
  Branch = 16,
  Gosub = 17,
  Argument = 18,
  EndOfArgs = 19,
  Read = 32,
  Write = 33,
  TraceRecord = 34,
  Breakpoint = 35,
  AccessClass = 36,
  LoadImmediate = 48,
  LoadConfig = 49,
  Load = 50,
  Save = 51,
  Arithmetic = 52,
  Field = 62,
  Return = 63,
  Print = 64,
  Skip = 65,
  NewLine = 66,
  Text = 67,
  Attribute = 68,
  Error = 69,
  Evaluation = 70,
  Symbol = 71,
  FieldWithTexts = 72,
  TaskName = 73,
};

// Branch conditions (byte 1 of a branch).
enum class TaskBranch : std::uint8_t {
  Always = 0,
  Equal = 1,
  Outer = 2,
  NotEqual = 3,
  Less = 4,
  GreaterEqual = 5,
  Greater = 6,
  LessEqual = 7,
  Inside = 8,
  Outside = 9,
};

// A clickable field of a window line: its value, access class (0: the
// default class of task data) and optional command text and menu name.
struct TaskField {
  AddressValue value;
  std::string command;
  std::string menu;
};

// Fields of one window: numbered in the cells from 512 on.
inline constexpr std::size_t kTaskFieldCapacity = 1024;
inline constexpr std::uint32_t kTaskFieldTagBase = 0x2000000;
inline constexpr std::uint32_t kTaskFieldTagStep = 0x10000;
// Texts of a field longer than this are not kept.
inline constexpr std::size_t kTaskFieldTextMax = 80;

// The ring of executed instructions that TASK.MTXTRC shows: the first 8
// bytes of each END, branch, GOSUB, LOAD, SAVE and RETURN with the
// accumulator after it (only a LOAD changes it); the oldest entry is
// overwritten when it is full.
struct TaskTraceEntry {
  std::array<std::uint8_t, 8> instruction{};
  std::uint32_t accumulator = 0;
};
struct TaskTraceRing {
  static constexpr std::size_t kEntries = 5000;
  std::vector<TaskTraceEntry> entries = std::vector<TaskTraceEntry>(kEntries);
  std::uint16_t count = 0;
  std::uint16_t start = 0;
  bool recording = false;

  void Clear() {
    count = 0;
    start = 0;
  }
  void Append(const std::uint8_t* instruction, std::size_t available, std::uint32_t accumulator);
  // Entry i (0 the oldest).
  const TaskTraceEntry& At(std::size_t i) const { return entries[(start + i) % kEntries]; }
};
// The text of one ring entry (without its number and accumulator).
std::string TASK_TraceEntryText(const TaskTraceEntry& entry);

// Services of the awareness that the machine asks; the task core fills them
// in (the machine itself needs none of them to run).
struct TaskMachineServices {
  // The display name of a task.
  std::string (*formatName)(std::uint32_t magic) = nullptr;
  // A task argument of a command (the magic).
  std::uint32_t (*parseTaskArg)() = nullptr;
};

// The state of runs over one image, shared with the caller.
struct TaskMachine {
  std::span<const std::uint8_t> image;
  // The start value of the access class C.
  AccessWord startAccess = 0x21000000u;
  // The 20 numbers of TASK.CONFIG (null: all 0).
  const std::int32_t* configValues = nullptr;
  TaskMachineServices services;

  // Trace cursor of the hook programs: the reader and the record the caller
  // wants; the machine keeps the last record read.
  TraceObject* traceObject = nullptr;
  // A record reader of the analysis that asks (used instead of the trace
  // object's own when set): 0 when the record was read.
  int (*recordReader)(std::int32_t record, TraceRecord* destination) = nullptr;
  std::int32_t currentRecord = TRACE_UNSET;
  std::int32_t lastRecord = TRACE_UNSET;
  TraceRecord record{};
  bool recordValid = false;

  // Results shared with the caller: the last memory status (0 at the start
  // of every run, 1 success), the error of user functions.
  int memoryStatus = 0;
  bool errorFlag = false;
  std::string errorText;

  // Window output: off (the print instructions write nothing) unless the
  // caller draws into the current output cursor.
  bool output = false;
  // The clickable fields, only while a window draws (null: off).
  std::vector<TaskField>* fields = nullptr;
  std::uint32_t fieldTag = kTaskFieldTagBase;

  // The program may read command arguments (instructions 18 and 19): only
  // while it runs as a command; elsewhere they end the run.
  bool arguments = false;

  // The program may change the target (instructions 6, 33 and 35); off
  // while a command line is only parsed (softkeys, completion), where those
  // instructions end the run.
  bool targetChanges = true;

  // The MTXTRC ring (null: none).
  TaskTraceRing* trace = nullptr;

  // Limits of one run: executed instructions (GOSUBs included; a list of
  // 1024 tasks drawn at 40 instructions a line stays well inside) and nesting.
  std::uint64_t stepBudget = 200000;
  int gosubDepthLimit = 64;
  // Instructions executed by the last run.
  std::uint64_t steps = 0;
};

// Runs the program at image offset entry over data; the image offset just
// behind the RETURN that ended the run, or none when it ended any other way.
std::optional<std::size_t> TASK_RunProgram(TaskMachine& machine, std::size_t entry, std::span<std::uint8_t> data);

// The date text of print 13 ("1980 jan 01  00:00:00") of seconds since 1980.
std::string TASK_FormatDate(std::uint32_t seconds);
