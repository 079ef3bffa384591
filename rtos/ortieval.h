// Evaluation of the items of a loaded ORTI description, the kind windows
// TASK.D<kind>, and the answers that the task core and TASK.STacK take from
// ORTI.
//
// Attribute expressions run in the evaluator's no-side-effect mode: an
// expression that assigns, increments or calls a target function is refused
// (its cell stays empty), so no redraw ever writes target memory or runs
// target code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/address.h"

struct TypeRecord;

// Under ORTI "(other)" and "(kernel)".
inline constexpr std::uint32_t kOrtiOtherMagic = 0x80000000u;
inline constexpr std::uint32_t kOrtiKernelMagic = 0x80000001u;

// 1 done with value (and the value's type, null for a number or a constant);
// an EmuStatusCode above 1 after a target access error; -1 after any other
// error (a refused expression among them).
int ORTI_EvaluateItem(std::int32_t index, std::uint64_t* value, const TypeRecord** type);
// Compiles the text (an expression with its opening quote, or without) as
// an lvalue: its address and its size in bytes.  Results as above.
int ORTI_ResolveLvalue(std::string_view text, AddressValue* address, std::int32_t* size);
// Frees the compiled expressions of the table (before it goes).
void ORTI_ForgetEvaluations();

// The value in the form of its type code.
std::string ORTI_FormatValue(std::int32_t type, const TypeRecord* valueType, std::uint64_t value);
std::int32_t ORTI_FindElementByValue(std::int32_t first, std::uint64_t value);
std::int32_t ORTI_FindObject(std::string_view name, std::string_view kindName);
std::int32_t ORTI_ReferencedObject(std::int32_t element);
std::string ORTI_ObjectName(std::int32_t index);

// TASK.D<kind>; value: the kind's item index.
int ORTI_CmdShowKind(std::uintptr_t value);
// The window itself (the command after its end of arguments).
int ORTI_ShowKind(std::int32_t kind);

// ---- Answers for the task core --------------------------------------------------------
bool ORTI_IsActive();
// The current-task variable: its size (0 when ORTI does not know it) and
// its address in class 0x21000000.
std::int32_t ORTI_CurrentTaskVariable(AddressValue* address);
// The magics of the RUNNINGTASK enumeration in file order; false when that
// type is not an enumeration.
bool ORTI_ListTasks(std::vector<std::uint32_t>* magics);
std::uint32_t ORTI_FindTaskByName(std::string_view name);
std::string ORTI_FormatTaskName(std::uint32_t magic);
std::string ORTI_FormatServiceName(std::uint32_t value);
// TASK.CONFIG("magic"), ("magicsize"), ("magic_service"); 0 for any other.
std::int64_t ORTI_ConfigValue(std::string_view name);

struct OrtiContextEntry {
  char name[16] = {};  // ORTI gives no register names
  std::uint32_t value = 0;
  std::uint32_t zero = 0;
};
bool ORTI_HasContexts();
int ORTI_GetTaskContext(std::uint32_t magic, std::vector<OrtiContextEntry>* entries);
// The same with the name of each entry's attribute declaration ("PC", "SP"),
// which the task core takes as the register's name.
int ORTI_GetTaskContextNamed(std::uint32_t magic, std::vector<OrtiContextEntry>* entries,
                             std::vector<std::string>* names);

// ---- Trace ------------------------------------------------------------------------------
// The value written to the current-task variable, assembled from the data
// of consecutive trace records from the first one on (the reader gives
// record first + 1, first + 2 ... and false past the last): the number of
// records used, 0 (value 0) when the records end before the variable's size
// is reached.  The byte order is the target's.
struct TraceRecord;
using OrtiRecordReader = std::function<bool(std::int32_t record, TraceRecord* out)>;
int ORTI_AssembleTraceValue(std::int32_t firstRecord, const TraceRecord& first, const OrtiRecordReader& reader,
                            bool littleEndian, std::uint64_t* value);

// ---- Stacks ----------------------------------------------------------------------------
struct OrtiStackBounds {
  std::uint32_t magic = kOrtiOtherMagic;  // the STACK object's index
  std::uint64_t high = 0;                 // 64 bits: low + size never wraps
  std::uint64_t low = 0;
  std::uint32_t zero = 0;
};
// The STACK objects in table order, then kOrtiOtherMagic.
int ORTI_ListStacks(std::vector<std::uint32_t>* indexes);
// The bounds of a STACK object; a FILLPATTERN replaces the stack pattern
// of TASK.STacK (through the setter registered below).
void ORTI_StackBounds(std::int32_t object, OrtiStackBounds* out);
using OrtiPatternSetter = void (*)(const std::uint8_t* bytes, int length);
void ORTI_SetPatternSetter(OrtiPatternSetter setter);

// ---- Task states -------------------------------------------------------------------------
struct OrtiTaskState {
  std::uint32_t address = 0;
  std::int32_t size = 0;
  std::int32_t object = 0;
  std::uint32_t magic = 0;
};
struct OrtiTaskStateTable {
  bool hasEntries = false;
  std::int32_t declaration = 0;
  std::vector<OrtiTaskState> entries;
};
void ORTI_BuildTaskStateTable(OrtiTaskStateTable* table);

// The load counter that kind windows compare with (the task core's
// definition generation); a window opened under another value draws
// nothing.  The task core registers its counter; without one, every
// TASK.ORTI counts.
using OrtiGenerationSource = std::uint32_t (*)();
void ORTI_SetGenerationSource(OrtiGenerationSource source);
void ORTI_AdvanceOwnGeneration();
