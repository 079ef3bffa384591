// The ZEVORANT script engine: script files and text blocks, the interpreter
// that runs them inside the main loop, macros, events and the script
// commands.
//
// A script is compiled into one statement record per physical line when it
// is loaded; statements are parsed by the command processor only when they
// run.  Every running script level is a frame on the script stack (frame 0
// is the command level) with its own memory pool, macros and events.  The
// main loop calls ZEV_RunStep while the interpreter runs; ZEV_RunStep keeps
// control until the script halts, ends or is broken and serves the display
// every 200 ms meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CommandEntry;
struct ScriptMacro;
struct ScriptStatement;

// ---- Loading and compiling ---------------------------------------------------------
// Opens, loads and starts a script file (the path as the file argument gave
// it; the script search path is tried when it does not open).  keyText: null
// for a plain DO (an encrypted file then uses the built-in key), else the
// user's key already scrambled with XOR row 1 (DODECRYPT).
void ZEV_LoadScript(const char* path, const char* argumentText, int fromOutside, const char* keyText);
// Compiles lineCount zero-terminated lines that follow each other in text
// (three zero bytes after the last) into the current frame, pushed by the
// caller.
void ZEV_Compile(char* text, int lineCount, int fromOutside, int encrypted);
// Runs length bytes of text (lines ended by LF or zero bytes) as a script
// level named "()"; onEnd(onEndArgument) is called when the level ends.
// lineCount 0: counted from the text.
using ZevEndFn = void (*)(void* argument);
void ZEV_PushTextBlock(const char* text, std::size_t length, int lineCount, ZevEndFn onEnd,
                       void* onEndArgument);
// Runs the level just pushed by ZEV_PushTextBlock to its end at once
// (plain command lines only: blocks and jumps are not interpreted).
void ZEV_RunTextNow();
// A command that expects a file and is given none, run as a script
// statement that a "(" line follows, takes the block up to its ")" as the
// file's text: each line ends with LF; after "(" the mark "&+" or "&"
// expands the macros of each line, "&-" copies them unchanged, a plain "("
// does what expandByDefault says.  The name is "(" + script file + ")".
// Execution goes on after the ")".  False (nothing taken) without a block.
bool ZEV_ReadInlineBlock(std::string& name, std::string& text, bool expandByDefault);
// Runs an editor's text as a script named fileName.
void ZEV_CompileText(const char* text, std::size_t length, const char* fileName);

// ---- Interpreter ------------------------------------------------------------------------
void ZEV_Init();
bool ZEV_IsRunning();
// True while a running script's WAIT has passed its time limit and is about
// to end: a back end that waits for an answer takes only what has arrived,
// so that the limit holds however slow the target's connection is.
bool ZEV_WaitTimeOver();
bool ZEV_HasScriptLevel();
// Makes the statement being executed run again on the script's next step
// (a command that waits without blocking).
void ZEV_RepeatStatement();
void ZEV_Run();
void ZEV_Halt();
void ZEV_Continue();
void ZEV_SingleStep();
void ZEV_RunStep();
void ZEV_EndLevel(const char* returnText);
void ZEV_EndAll();
void ZEV_Return(const char* returnText);
void ZEV_SetReturnText(const char* text);
void ZEV_SetBreakStatement();
void ZEV_PopFrame();
// Skips blanks and tabs, then compares the first word (ended by a blank, a
// tab or the end) with the upper-case keyword; the word's start or null.
const char* ZEV_MatchKeyword(const char* text, const char* keyword);

// The current script level: its file name and directory (OS.PPF(), OS.PPD(),
// empty at the command level) and the line number of the statement that is
// running (0 outside a script).
const std::string& ZEV_ScriptFileName();
const std::string& ZEV_ScriptDirectory();
int ZEV_CurrentLineNumber();
// Where the statement that runs now stands, for its messages: the script
// file's name (without its directory) and ", line " with its line number
// ("bad.cmm, line 3"); empty while no statement of a script file runs.
std::string ZEV_StatementPlace();
// Single-step mode (PSTEP without a script): the next script stops before
// its first statement.
bool ZEV_SingleStepMode();
// The script breakpoint: its line (0 none) and file (empty: every file).
int ZEV_BreakLine();
const std::string& ZEV_BreakFile();

// ---- Events -------------------------------------------------------------------------------
// Runs the action registered for the event name ("ERROR", "STOP", "ALWAYS",
// "TIME", "KEY xxxx", "CMD name" ...); 1 when one ran.
int ZEV_RunEventAction(const char* name);
int ZEV_RunEventActionWithText(const char* name, const char* text);
void ZEV_RemoveEvent(const char* name);
// The deadline of the ON TIME event (0: none).
std::uint32_t ZEV_TimeEventDeadline();
// The script stop on a user break: runs the ON STOP action (0, the script
// goes on there) or halts the script (nonzero).
int ZEV_OnStop();
// The error event of a running script: runs the ON ERROR action (1) or
// halts the script (0).
int ZEV_OnError();
// A key code for a waiting INKEY (window event 0x620F).
void ZEV_DeliverKey(std::uint16_t code);
// The handler of the commands that ON CMD creates.
int ZEV_DynamicCommandHandler(std::uintptr_t row);

// ---- Macros -------------------------------------------------------------------------------
// Scopes of ZEV_FindMacro: 0 visible from the current level, 1 GLOBAL, 2 the
// current level only.  Names carry their "&".
ScriptMacro* ZEV_FindMacro(const char* name, int scope);
// LOCAL 0, GLOBAL 1, PRIVATE 2: reads up to 19 macro names from the command.
void ZEV_DeclareMacros(int kind);
void ZEV_AssignMacro(const char* name, const char* value);
// Expands the macro references of a command text in place (at most 4199
// characters, "#cbf_linetoolong" beyond); 0 when the line is never expanded.
int ZEV_ExpandMacros(std::string& line);
bool ZEV_IsMacroName(const char* name);
// A record of another subsystem in a macro list (scope 1 frame 0, else the
// current frame); size is at least sizeof(ScriptMacro).
ScriptMacro* ZEV_NewMacroRecord(const char* name, std::size_t size, int scope);
// The value of a macro visible from the current level (null when none).
const char* ZEV_MacroValue(const char* name);
// A command line "&name=expression": assigns the value of the expression to
// the script macro, formatted by its type.
void ZEV_AssignMacroLine(std::string_view name, const char* expression);
// Writes the GLOBAL macros as the command lines that restore them.
void ZEV_StoreGlobals(std::string& out);

// ---- File channels ---------------------------------------------------------------------
// 1 when the channel's last READ met the end of its file, 0 when not, -1
// when the channel is not open (EOF() of the script functions).
int ZEV_ChannelAtEof(int channel);
// The path of an open channel, or null.
const char* ZEV_ChannelPath(int channel);
// The channel argument "#n" at the argument cursor (0 to 19; "##cbf_serror"
// for anything else).
int ZEV_ChannelArg();
// Writes text to an open channel, with a line end unless continued is set;
// "#zev_filenopen" for a channel that is not open, the file error when the
// write fails.  Channel 0 is the printer output (below).
void ZEV_WriteChannel(int channel, std::string_view text, bool continued);
// Channel 0 is the printer output: its text goes to the print code above
// the core, which registers this at start-up (continued: no line end).
using ZevPrinterOutputFn = void (*)(std::string_view text, bool continued);
void ZEV_SetPrinterOutput(ZevPrinterOutputFn output);

// ---- Script commands ---------------------------------------------------------------------
// The IF and WHILE steps of commands that evaluate their condition
// themselves (after their end of arguments): in a script they act as IF and
// WHILE do with that condition (an ELSE IF chain included); outside one the
// condition is shown as "TRUE" or "FALSE".
void ZEV_IfCondition(bool value);
void ZEV_WhileCondition(bool value);
// The script commands, included in the host device's root table.
extern CommandEntry ZEV_CommandTable[];
int ZEV_CmdRepeat(std::uintptr_t value);
// Formats PRINT items up to the end of the command into text (the options
// that the first item carried in *firstOptions: HOME 1, CONTinue 4, ERROR 8).
void ZEV_PrintItems(std::string& text, int* firstOptions);
// The macros of ENTRY, READ and ENTER, each perhaps with %LINE before it,
// read up to the end of the command; and a text split over them as those
// commands do.
struct ZevEntrySpec {
  bool line = false;
  std::string name;
};
std::vector<ZevEntrySpec> ZEV_ReadEntrySpecs();
void ZEV_AssignEntries(const std::string& text, const std::vector<ZevEntrySpec>& specs);
// Whether a command line (behind its prompt) is one that carries a secret
// and must go to no history or log (DODECRYPT).
bool ZEV_IsSecretLine(const char* text);
