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

// ---- Token posts of the editor's pass ----
//
// Every word the pass reads gets a level of the parse stack of its own: the
// table expected where it stands, from its first character, with the row
// of the word accepted and the level ending behind it (on the last
// character of an operator, event, user name or predefined name).  The
// command line replaces a word through its level and gives the help of
// its row.

// What FANA_EntryPost takes besides tokens: a value of a declaration kind
// is fana::kValueAddress ... kValueCount (1 to 4).
inline constexpr int kFanaConditionPosition = 5;  // the blank after IF
inline constexpr int kFanaLabelPosition = 30;     // the colon of a label

// Records the row of the token (at the scanner's current token) with
// CBF_Accept; 0 does nothing.
void FANA_EntryPost(int token);
// Pushes the table at the parse cursor, which becomes the token start.
void FANA_PostTable(CommandEntry* table);
// The current level ends at the parse cursor.
void FANA_MarkArgEnd();
// In the editor's pass: the current token on a level of its own with the
// table expected where it stands.
void FANA_PostToken(int token);
// In the editor's pass: the "/" of options or a comment start at the
// character, and what may follow it.
void FANA_PostCharacter(const char* at, FanaKeys next);
