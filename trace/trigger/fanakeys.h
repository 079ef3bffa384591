// The program editor's assistance for trigger programs of the trace
// analyzer: the softkey tables of what may come next at each place of the
// language, their locks by context, and the table the editor's pass leaves
// on the parse stack where the typed text ends (so that the command line
// shows its softkeys and completes the word there).
//
// The grammar tells at each place what may follow (FANA_Expect); when the
// text being typed ends, the table expected there is pushed at the place
// where the next word begins (or where the unfinished word began) and the
// preview ends.
#pragma once

struct CommandEntry;

// What may follow.
enum class FanaKeys : int {
  Top,            // a line: declaration, command list or label
  Levels,         // a label or a command list
  Labels,         // a label (GOTO)
  Declarations,
  Widths,         // after "DATA."
  Events,         // the event of an ADDRESS declaration
  Commands,       // the start of a command list
  AfterCommand,   // IF, the line end or a further command
  AfterComma,     // after the comma between commands: only a command
  BusOptions, BreakOptions, MarkOptions, OutOptions, SampleOptions, CounterOptions, TriggerOptions,
  CounterName,    // a counter of COUNTER
  AfterCounter,   // after a counter name: a further one, IF, the line end or a command
  Condition,      // an operand
  AfterOperand,   // an operator, ")" or the line end
  Comment,
  Time, TimeOptional, Count, CountOptional, Address, Data,
  Name,           // the name of a declaration
};

// The top table of the program editor.
CommandEntry* FANA_TopSoftkeys();
// A softkey table (for tests and the grammar).
CommandEntry* FANA_SoftkeyTable(FanaKeys keys);

// The editor's pass: the tables are made ready (locks, generated tables)
// and the top table is expected.
void FANA_BeginSoftkeyPass();
// What may follow at the parse pointer.
void FANA_Expect(FanaKeys keys);
FanaKeys FANA_Expected();
