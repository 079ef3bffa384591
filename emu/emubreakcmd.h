// The command language of breakpoints: the option parser that Break, Go and
// the variable breakpoints share, the Break command group and its STOre
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emu/emubreak.h"

struct CommandEntry;

// Mode bits of EMU_ParseBreakpointOptions.
inline constexpr int kBpParseSet = 0x1;       // a breakpoint is being set
inline constexpr int kBpParseData = 0x2;      // data by default (Var.Break)
inline constexpr int kBpParseTrigger = 0x4;   // trigger-program compiler
inline constexpr int kBpParseVariable = 0x8;  // variable syntax

inline constexpr std::size_t kBpConditionLimit = 253;

struct BreakpointOptionState {
  std::uint32_t types = 0;
  std::uint32_t options = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  AddressValue memStart;
  AddressValue memEnd;
  bool memGiven = false;
  bool wholeMemory = false;
  BreakpointDataCondition data;
  std::string condition;
  std::uint8_t conditionKind = 0;
  std::string commands;
  bool resume = false;
  std::uint32_t task = 0;
  std::uint32_t count = 0;
  int mode = 0;
  int dialog = 0;  // 1 DIALOG, 2 DIALOGADVANCED
  bool typesGiven = false;  // a type option was read (types is not only the default)
};
BreakpointOptionState& EMU_BreakpointOptionState();

// The services of HLL expressions that the breakpoints use; the variable
// views register them at start-up.  Without them variable options read an
// address range and conditions in HLL form are not evaluated.
struct BreakpointHllServices {
  // The lvalue at the argument cursor in the scope of an address: its
  // length; register -2 with the register number in start for a register.
  int (*lvalueRange)(const AddressValue* scope, int* outRegister, AddressValue* outStart,
                     AddressValue* outEnd) = nullptr;
  // Checks the condition at the argument cursor at once; its length.
  int (*checkCondition)(const AddressValue* scope, char** outText) = nullptr;
  // The value of an expression text: 1 with out set, 0 on any error.
  int (*evalInt32)(const char* text, std::int32_t* out) = nullptr;
  // Whether a dropped text is an HLL expression (1) rather than a symbol
  // or an address (0).
  int (*isExpression)(const char* text) = nullptr;
  // The HLL expression of the variable at an address (written into out
  // without a terminator, cut to size): its length, 0 when there is none;
  // *exact tells whether the variable's size is the length.
  int (*rangeExpression)(char* out, std::size_t size, const AddressValue& address, std::uint32_t length,
                         bool* exact) = nullptr;
  // The name of the local variable that lives in the register (its number
  // as the register set counts) at the scope, written as rangeExpression
  // writes: its length, 0 when none lives there.
  int (*registerVariable)(char* out, std::size_t size, const AddressValue& scope, std::uint32_t reg) = nullptr;
  // The name of a register by its number; null for a number without one.
  const char* (*registerName)(std::uint32_t reg) = nullptr;
};
void EMU_SetBreakpointHllServices(const BreakpointHllServices& services);
const BreakpointHllServices& EMU_BreakpointHllServices();

// Parses the options behind an address argument (start..end, both 0 when
// there is none); returns the type bits, the rest is in the option state.
std::uint32_t EMU_ParseBreakpointOptions(std::uint32_t start, std::uint32_t end, int mode);

// The address argument of a Break or Go command as ranges (an address is a
// range of one byte; range is false then).
struct BreakpointRange {
  AddressValue start;
  AddressValue end;
  bool range;
};
std::vector<BreakpointRange> EMU_BreakpointRanges(int kind);
struct EmuFunctionCode;
// An address argument that is the name of a function: the function's code
// (its own and its inlined copies), the parse cursor behind the name; false,
// the cursor unmoved, for any other argument.
bool EMU_TakeFunctionArgument(EmuFunctionCode* code);
// Enters one breakpoint over the range with the parsed options of the
// option state, plus extraOptions; function names the function whose code
// location the range is (or null).
void EMU_SetBreakpointFromOptions(const BreakpointRange& r, std::uint32_t types, std::uint32_t extraOptions,
                                  const char* function = nullptr, const char* addressText = nullptr);
// The same with the options another parse kept, and their whole option word.
void EMU_SetBreakpointWithOptions(const BreakpointOptionState& o, const BreakpointRange& r, std::uint32_t types,
                                  std::uint32_t options, const char* function = nullptr,
                                  const char* addressText = nullptr);
// Whether an address argument names a symbol or a line (a name, a line
// path, a function of the command language), not only numbers.
bool EMU_SymbolicAddressText(std::string_view text);

// The capability word of the processor and SYStem layer.
std::uint32_t& EMU_BreakpointCapabilities();
// The second capability word: ProgramPass and ProgramFail are available
// while it is non-zero.
std::uint32_t& EMU_BreakpointPassFailCapability();

// The data condition as text ("BYTE " etc. first with the prefix flag).
std::string EMU_FormatDataCondition(const BreakpointDataCondition& data, bool prefix);
// The address of the entry as text (symbols come with the symbol database).
// An entry set through Var.Break is written, with the symbolic flag, as
// the variable whose size is the entry's range (*variable set then).
std::string EMU_FormatBreakpointAddress(const BreakpointEntry& entry, bool symbolic, bool* variable = nullptr);
// The same for an address or a range of its own: with the symbolic flag
// and variableName the variable whose size is the range's (*variable set
// then), else by the symbols of its ends, else in hexadecimal.
std::string EMU_FormatBreakpointRange(const AddressValue& start, const AddressValue& end, bool range, bool symbolic,
                                      bool variableName, bool* variable);
// The source line of a range entry that covers exactly one line record
// ("\file\first--last"); of a single address at which the breakpoint of a
// source line goes, that line as it is set by line ("\module\line"); else "".
std::string EMU_FormatBreakpointLine(const BreakpointEntry& entry);

// The rows of Break.SetSec, Break.SetHll, Break.SetLine and Break.SetFunc,
// which set breakpoints by symbol: the symbol layer registers them at
// start-up (null: none again).
void EMU_RegisterSymbolBreakRows(CommandEntry* rows);

// The STOre writer of the Break component.
int EMU_StoreBreakSettings(std::uintptr_t value);
// One line per entry of the main table.
void EMU_StoreBreakpoints();
