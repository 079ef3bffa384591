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
  Levels,           // a label or instructions, at the start of a level's line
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
// ---- Entry posts of the softkey pass ----
//
// Every word the pass reads gets a level of the parse stack of its own: the
// table expected where it stands, from its first character, with the
// word's entry row accepted and the level ending behind it (on the last
// character of an operator, ".", "/", a blank, a break name, a program
// name or a macro name).  The command line replaces a word through its
// level and gives the help of its row.

// What ANAICD_EntryPost takes besides tokens: a value is -1000 - its kind;
// the blank after IF, where the condition begins; a label named by the
// program (its definition or a GOTO's target), which posts the START entry.
inline constexpr int kIcdConditionPosition = -2000;
inline constexpr int kIcdLabel = -2001;

// Records the entry row of the token (at the scanner's current token) with
// CBF_Accept on the current level.
void ANAICD_EntryPost(int token);
// In the softkey pass, outside a macro expansion: the current token on a
// level of its own with the table expected where it stands; the level
// begins at start when one is given (a label with its colon), else at the
// token.
void ANAICD_PostToken(int token, const char* start = nullptr);
// In the softkey pass: a comment start at the character (the "/" entry,
// ending on it), and what may follow it.
void ANAICD_PostCharacter(const char* at, IcdKeys next);
// Locks of the after-command table.
void ANAICD_BeginCommandList();
void ANAICD_AfterComma();
void ANAICD_AfterNameBlank();
