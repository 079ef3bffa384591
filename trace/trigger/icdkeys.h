// The program editor's assistance for ICD trigger programs: the softkey
// tables of what may come next at each place of the language, their locks
// by context, the generated table of the macro names, and the entries the
// softkey pass posts for the elements it accepts.
//
// The grammar tells at each place what may follow (ANAICD_Expect) and
// posts each element it accepts (ANAICD_EntryPost); when the text being
// typed ends, the table expected there is pushed where the next word
// begins and the pass ends.
#pragma once

#include <cstdint>

struct CommandEntry;

enum class IcdKeys : int {
  Start,            // the start of the program
  Instructions,     // the start of an instruction
  Name,             // a name (declarations, FLAG and COUNTER operands)
  TimeValue,        // after a TIMECOUNTER name
  CountValue,       // after an EVENTCOUNTER name
  AfterValue,       // after a counter's value
  FlagNames,        // after a FLAGS name
  Breaks,           // after ADDRESS
  Address,          // after the break name
  MoreAddresses,    // after an address
  AfterCommand,     // IF, the line end, a further command or name
  TriggerOperands, OutOperands, MarkOperands, BusOperands, BreakOperands, SampleOperands,
  FlagOperations, CounterOperations,
  AfterName,        // after a FLAG or COUNTER name
  Labels,           // after GOTO
  AfterLabel,
  Condition,        // after IF
  Operand,          // where an operand is expected
  AfterOperand,
  Comment,
  Slash,
};

// The top table of the program editor.
CommandEntry* ANAICD_TopSoftkeys();
CommandEntry* ANAICD_SoftkeyTable(IcdKeys keys);
// The generated macro-name table (null until the first softkey pass).
const CommandEntry* ANAICD_MacroSoftkeys();

// The softkey pass: the tables are made ready (locks by radix mode, the
// generated table) and the start table is expected.
void ANAICD_BeginSoftkeyPass();
void ANAICD_Expect(IcdKeys keys);
IcdKeys ANAICD_Expected();
// Posts the entry of an accepted token (values: -1000 - their kind).
void ANAICD_EntryPost(int token);
// Locks of the after-command table.
void ANAICD_BeginCommandList();
void ANAICD_AfterComma();
void ANAICD_AfterNameBlank();
