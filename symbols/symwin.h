// Windows of the symbol database: the sYmbol.List windows, the symbol
// information window (sYmbol.INFO, sYmbol.VIEW), the state window
// (sYmbol.STATE) and the texts they share with other views (address
// columns, variable locations, line ranges, frame descriptions and frame
// rules).
//
// Every window reads the database indexes afresh in each redraw and keeps
// no copies of records; its update handler asks for a full redraw when the
// database stamp (SYM_SymbolGeneration) moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/host/address.h"
#include "symbols/framerule.h"
#include "symbols/symrec.h"

struct WindowRecord;

// Adds the rows of the sYmbol group (List, INFO, VIEW, STATE); called by
// SYM_RegisterCommands.
void SYM_RegisterWindowCommands();

// ---- Shared texts --------------------------------------------------------------------------
// Asked by the function-nesting analysis before it looks up a call target;
// always 1.
int SYM_LookupEnabled();
// The name of a location register (0-83), "?" beyond.
const char* SYM_LocationRegisterName(std::uint32_t number);
// The text of a variable location word: "none" for -1, a packed location
// descriptor as its register pieces (last first, joined by ":"; "locdesc"
// when it cannot be decoded), "JAVA-LP" above 0x3FFF, else the register of
// the low byte and, above 255, "." and the decimal (word >> 8) - 1.  Writes
// at most size characters (no terminator); the length.
int SYM_FormatLocation(char* buffer, std::size_t size, std::uint32_t word);
void SYM_PrintLocation(std::uint32_t word);
// The width of the address-range column of the current space mode.
int SYM_AddressColumnWidthOfRange();
// The address column of a record at the output cursor (register and stack
// variables by their location, "none" for records without addresses).
void SYM_PrintAddressColumn(const SymbolRecord* symbol);
// "multiple" for a module that is part of a module group, else as above.
void SYM_PrintModuleAddressColumn(const SymbolRecord* module);
// "\source\first--last" (with "\column" for long records).
void SYM_PrintLineRange(const LineRecord* line);
// The access word of a line record's addresses: its own while line
// records carry one, else its source file's, else the default.
AccessWord SYM_LineAccess(const LineRecord* line);

// A function's frame description: flag byte (0x40 verified), size word
// (low half and high half), the pushed and the used register sets.
struct FrameDescription {
  std::uint8_t flags = 0;
  std::uint32_t size = 0;
  std::uint64_t pushed = 0;
  std::uint64_t used = 0;
};
void SYM_PrintFrameDescription(const FrameDescription& description);
void SYM_PrintRegisterSet(std::uint64_t set);
// The same as text.
std::string SYM_FrameDescriptionText(const FrameDescription& description);
std::string SYM_RegisterSetText(std::uint64_t set);

// The frames of functions are known to the owner of the stack views, which
// gives these at start-up: the analysis of a function's prologue into its
// frame description (false when it has none), and the search of its return
// points, which keeps them in the function's information record.  Without
// them the information record is shown as it is.
struct SymFrameServices {
  bool (*describeFrame)(const SymbolRecord* function, FrameDescription* description) = nullptr;
  void (*findReturnPoints)(const SymbolRecord* function) = nullptr;
};
void SYM_SetFrameServices(const SymFrameServices& services);
const SymFrameServices& SYM_FrameServices();

// ---- Value tips ------------------------------------------------------------------------------
// The owner of the variable views gives the value tip of a selection text
// (empty when the text is no variable expression).
using SymValueTipper = std::string (*)(std::string_view selection);
void SYM_SetValueTipper(SymValueTipper tipper);
// Shows the value tip of a variable's selection text as the pending text
// at the pointer; false when there is none.
bool SYM_ShowValueTip(WindowRecord& window, const SymbolRecord* current, const std::string& selection);

// ---- Type descriptions ---------------------------------------------------------------------
// The describer of types is given at start-up by the owner of the variable
// views: it writes the description of the type at the output cursor with the
// default display format of the variable windows, on one line unless
// breakLines, stopping before an item once the cursor passed columnLimit;
// it returns the widest column the description reached.
using SymTypeDescriber = int (*)(const TypeRecord* type, int columnLimit, bool breakLines);
void SYM_SetTypeDescriber(SymTypeDescriber describer);
// Describes the type through the registered describer (nothing and 0
// without one or without a type).
int SYM_DescribeType(const TypeRecord* type, int columnLimit, bool breakLines);
// The column limit of type descriptions in the symbol windows.
inline constexpr int kSymTypeDescriptionLimit = 20000;

// ---- Frame rules ---------------------------------------------------------------------------
// The call-frame rules of a code address are the rule set of the frame-rule
// index (symbols/framerule.h): CFA register and offset, SP offset (the
// extra word), return-address register and one rule per register.
using FrameRules = FrameRuleSet;
// The rules of the entry at a position of the frame-rule index; 0 when the
// position is not in the index or its program is empty.
int SYM_ComputeFrameRules(long position, FrameRules* out);
// Prints the rules of the entry at the position (nothing for an empty
// program).
void SYM_PrintFrameRules(long position);
// The text of one rule word for the register (for the tests and printers).
void SYM_PrintFrameRuleWord(std::uint32_t rule);
// The draw handler of the sYmbol.List.FRAME window.
int SYM_DrawFrameList(WindowRecord& window);

// ---- Information window ---------------------------------------------------------------------
// One address, or a range with "--" (the end one below the start: the
// start alone).
void SYM_PrintAddressRange(const AddressValue& start, const AddressValue& end);
// Writes what the database knows about the arguments into the current
// output area from the cursor: 1 when the content ended before the last
// line of the area, else 2.  All but the text may be null / absent
// (framePosition < 0, address null).
int SYM_WriteInfo(const char* text, const SymbolRecord* symbol, const LineRecord* line, const TypeRecord* type,
                  const AttributeEntry* attribute, const StackEntry* stack, long framePosition,
                  const AddressValue* address, int* drawWidth, int* drawLines, int* sizeWidth, int* sizeLines);

// ---- Program list and state -----------------------------------------------------------------
int SYM_DrawProgramList(WindowRecord& window);
int SYM_DrawState(WindowRecord& window);
