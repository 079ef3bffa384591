// The script engine's module state, shared by its source files
// (core/zevload.cpp, core/zevrun.cpp, core/zevmacro.cpp, core/zevcmd.cpp,
// core/zevprint.cpp).  Nothing outside the script engine includes this
// header; other subsystems use core/zev.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/zev.h"

struct BufferedFile;
struct SystemDevice;

// ---- Compiled statements ---------------------------------------------------------

enum ScriptStatementKind : std::uint32_t {
  STMT_END = 0,         // end of the script text
  STMT_COMMAND = 1,     // a command line for the command processor
  STMT_EMPTY = 2,       // empty line, comment line, or a line with only a label
  STMT_GOTO = 3,        // a GOTO whose label is resolved
  STMT_GOSUB_ARGS = 4,  // a GOSUB with arguments whose label is resolved
  STMT_GOSUB = 5,       // a GOSUB without arguments whose label is resolved
  STMT_RETURN = 6,      // a RETURN without arguments
  STMT_OPEN = 7,        // "(" opens a block
  STMT_CLOSE = 8,       // ")" closes a block
  STMT_ELSE = 9,        // an ELSE line without further text
};

struct ScriptFrame;
struct ZevPlan;

// One record per physical line; an array of them ends with STMT_END.
struct ScriptStatement {
  std::uint32_t kind = STMT_END;
  std::int16_t labelLength = 0;     // characters of the label with its colon
  std::int16_t commentOffset = -1;  // where the comment begins; -1 none
  std::int16_t length = 0;          // of the whole physical line
  std::uint8_t hasMacro = 0;        // "&" outside a comment: expand before running
  std::uint8_t continued = 0;       // ends with a backslash
  // Block nesting: 1 outside all blocks.  Blocks nest up to 299 deep, so the
  // level needs more than 8 bits.
  std::uint16_t level = 1;
  ScriptStatement* target = nullptr;         // STMT_OPEN: its ")"; resolved jumps: the label
  ScriptStatement* openStatement = nullptr;  // STMT_CLOSE: its "("
  int targetFrame = 0;                       // resolved jumps: frame of the label
  char* text = nullptr;                      // the line; null in the end record
  // A command statement that runs again keeps its plan (below), made at its
  // second run in the pool of the script level that holds the statements.
  ZevPlan* plan = nullptr;
  std::uint8_t runs = 0;  // runs without a plan, up to 2
};

// ---- Macros and events ---------------------------------------------------------------
inline constexpr std::size_t kZevMacroNameMax = 63;   // with the "&"
inline constexpr std::size_t kZevMacroValueMax = 4199;
inline constexpr std::size_t kZevEventNameMax = 31;
inline constexpr std::size_t kZevEventCommandMax = 511;

struct ScriptMacro;
using ScriptMacroListFn = void (*)(const ScriptMacro& macro, std::string& out);
using ScriptMacroDeleteFn = void (*)(ScriptMacro& macro);

// One declared macro, allocated from the pool of the level that declares it.
// Records of other subsystems (ZEV_NewMacroRecord) begin with this one.
struct ScriptMacro {
  ScriptMacro* next = nullptr;
  ScriptMacroListFn list = nullptr;
  ScriptMacroDeleteFn remove = nullptr;
  std::uint8_t isPrivate = 0;
  char name[kZevMacroNameMax + 1] = {};
  char* value = nullptr;       // zero-terminated, in the level's pool
  std::uint16_t capacity = 0;  // bytes at value
};

enum ScriptEventAction : int {
  kZevActionNothing = 0,
  kZevActionGoto = 1,
  kZevActionJumpTo = 2,
  kZevActionGosub = 3,
  kZevActionDo = 4,
};

// One ON or GLOBALON registration, allocated from the pool of its level.
struct ScriptEvent {
  ScriptEvent* next = nullptr;
  int action = kZevActionNothing;
  char name[kZevEventNameMax + 1] = {};
  char command[kZevEventCommandMax + 1] = {};  // DO: the script file
  int labelFrame = 0;
  std::uint32_t labelSerial = 0;  // the serial of labelFrame when registered
  ScriptStatement* labelStatement = nullptr;
  int commandRow = -1;  // CMD events: the row of the dynamic command table
};

// ---- Statement plans ---------------------------------------------------------------------
//
// What stays the same from one run of a command statement to the next: its
// command text before expansion (its lines joined, the comment cut) and the
// macro references in it.  Which text a run executes still depends on the
// macros' values; a reference keeps the macro that its name found as long as
// no macro was declared or removed and no level that changes which macros are
// visible came or went since (the macro generation).

// One macro reference of the command text, as one expansion pass finds it.
struct ZevMacroRef {
  std::uint16_t at = 0;   // the "&"
  std::uint16_t end = 0;  // behind the name, or behind the ")" of "&(name)"
  bool quoted = false;    // inside double quotes: quotes of the value are doubled
  char name[kZevMacroNameMax + 1] = {};  // with its "&"
  ScriptMacro* macro = nullptr;          // what the name found at `generation`
  std::uint32_t generation = 0;          // 0: not looked up yet
};

enum class ZevExpansion : std::uint8_t {
  None,  // never expanded (ENTRY, LOCAL ...)
  Refs,  // one pass over the references below
  Full,  // ZEV_ExpandMacros at each run (READ, "&&" lines, a repeated assignment)
};

struct ZevPlan {
  std::ptrdiff_t from = 0;           // where the command text begins in the first line
  ScriptStatement* last = nullptr;   // the statement's last line
  const char* text = nullptr;        // the command text before expansion
  std::size_t length = 0;
  ZevExpansion expansion = ZevExpansion::None;
  int refCount = 0;
  ZevMacroRef* refs = nullptr;
  CbfLinePlan* line = nullptr;  // what the command processor keeps of the line
};

// Makes the expansion part of a plan whose text is set, from the frame's pool.
void ZevPlanExpansion(ZevPlan& plan, ScriptFrame& frame);
// Expands the plan's text into out as ZEV_ExpandMacros would expand it;
// "#cbf_linetoolong" when it would not fit.
void ZevExpandRefs(ZevPlan& plan, std::string& out);
// Advances the macro generation: macros were declared or removed, or which
// of them a reference sees changed.
void ZevNoteMacroChange();

// ---- Frames -------------------------------------------------------------------------------

enum ScriptFrameKind : std::uint32_t {
  FRAME_TOP = 0,
  FRAME_SCRIPT = 1,
  FRAME_GOSUB = 2,
  FRAME_BLOCK = 3,
  FRAME_WHILE = 5,
  FRAME_REPEAT = 7,
  FRAME_REPEAT_WHILE = 8,
};

using ScriptEndFn = void (*)(void* argument);

struct ScriptFrame {
  std::uint32_t kind = FRAME_TOP;
  const char* fileName = "";
  const char* directory = "";
  char* argumentBuffer = nullptr;  // kZevArgumentMax + 1 bytes
  const char* argumentCopy = nullptr;
  ScriptStatement* statements = nullptr;
  ScriptStatement* current = nullptr;
  MemoryPool pool;  // created on first use
  ScriptMacro* macros = nullptr;
  ScriptEvent* events = nullptr;
  std::uint32_t eventLetters = 0;
  std::int32_t statementCount = 0;
  std::int32_t repeatCount = 0;
  std::int32_t macroLock = 0;
  std::uint8_t running = 0;
  std::uint8_t fromOutside = 1;
  std::uint8_t encrypted = 0;
  ScriptEndFn onEnd = nullptr;
  void* onEndArgument = nullptr;
  SystemDevice* blockDevice = nullptr;
  // The statement that pushed this frame ("(", WHILE, RePeaT, the GOSUB
  // line); the frame below stands at it.  Null for script levels.
  ScriptStatement* origin = nullptr;
  // The line number of the statement that started this level (DO, GOSUB,
  // an event action) in the level below; 0 when started from outside.
  int callLine = 0;
  // A number that no other frame pushed since the start has: a registration
  // that names a frame checks that the frame is still the same level.
  std::uint32_t serial = 0;
};

inline constexpr int kZevFrames = 300;
inline constexpr int kZevChannels = 20;
inline constexpr int kZevDynamicCommands = 64;

struct ZevChannel {
  BufferedFile* file = nullptr;
  bool atEof = false;
};

// The dynamic command table that ON CMD fills.
struct ZevDynamicCommands {
  std::array<CommandEntry, kZevDynamicCommands + 1> rows{};
  std::array<std::array<char, 12>, kZevDynamicCommands> names{};
  std::array<std::array<char, 12>, kZevDynamicCommands> labels{};
  int used = 0;  // rows in use (valid or invalidated)
};

struct ZevState {
  std::array<ScriptFrame, kZevFrames> frames;
  int top = 0;  // index of the current frame
  std::uint32_t serial = 0;

  // The interpreter.
  bool running = false;
  int stepMode = 0;  // 0 run, 1 single step, 2 pass the breakpoint once
  bool singleStepMode = false;
  int breakLine = 0;
  std::string breakFile;
  ScriptStatement* breakStatement = nullptr;
  bool breakOnce = false;
  bool controlStatement = false;
  int elseIfOffset = 0;
  bool eventGuard = false;
  std::uint32_t waitDeadline = 0;
  // The WAIT statement the deadline belongs to, and its frame.
  const ScriptStatement* waitStatement = nullptr;
  int waitFrame = -1;
  std::uint16_t inkeyKey = 0;
  bool inkeyWaiting = false;
  std::uint32_t timeEventDeadline = 0;
  int screenMode = 1;
  std::array<ZevChannel, kZevChannels> channels{};
  bool lastReadEof = false;  // the last READ met the end of its file

  // The statement being executed (its first line) and its frame.
  ScriptStatement* executing = nullptr;
  int executingFrame = -1;
  bool inStatement = false;
  std::string lastCommand;  // the command text of the statement executed last

  // OS.PPF() and OS.PPD(): the current level's file and directory.
  std::string scriptFile;
  std::string scriptDirectory;
  // The names whose texts these are (see ZevNoteCurrentScript).
  const char* notedFile = nullptr;
  const char* notedDirectory = nullptr;

  ZevDynamicCommands dynamic;

  // See ZevNoteMacroChange; never 0, and never the same again after a reset.
  std::uint32_t macroGeneration = 1;
};

extern ZevState g_zev;

inline constexpr std::size_t kZevArgumentMax = 4199;    // characters of an argument buffer
inline constexpr std::size_t kZevLineMax = 4199;        // characters of an expanded command
inline constexpr std::size_t kZevContinuedMax = 4189;   // characters of a continued statement
inline constexpr std::size_t kZevFileLineMax = 4195;    // characters of a script file line

// ---- Shared helpers of the engine's files -----------------------------------------------
inline ScriptFrame& ZevTop() { return g_zev.frames[static_cast<std::size_t>(g_zev.top)]; }
inline ScriptFrame& ZevFrame(int index) { return g_zev.frames[static_cast<std::size_t>(index)]; }
inline bool ZevIsLoop(std::uint32_t kind) {
  return kind == FRAME_WHILE || kind == FRAME_REPEAT || kind == FRAME_REPEAT_WHILE;
}
inline bool ZevIsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool ZevIsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@';
}

// The pool allocator of a level: size rounded up to a multiple of 8 bytes;
// exhaustion abandons the command with the out-of-memory error.
void* ZEV_FrameAlloc(ScriptFrame& frame, std::size_t size);
// Pushes a copy of the current frame (its pool, macros, events, lock,
// outside flag, end function and block device cleared; the running mark from
// the interpreter) with the kind; "#zev_stackov" when the stack is full.
ScriptFrame& ZEV_PushFrame(std::uint32_t kind);
// ZEV_Compile with the end of the text buffer: lines that the buffer does
// not hold are empty, nothing is read beyond it.
void ZevCompileBounded(char* text, const char* textEnd, int lineCount, int fromOutside, int encrypted);
// Executes the command statement at current from text (a position in its
// first line) on: current moves past the statement's lines, the command
// text is built (continued lines joined, comments cut, macros expanded) and
// run by the command processor as a script line.
void ZEV_ExecuteStatement(ScriptStatement*& current, const char* text, int encrypted);
// Labels: reads the label or line argument of GOTO, GOSUB, JUMPTO, PLIST
// and ON; 0 when none was given, else 1 with the frame in which the label
// was found and its statement (in preview only the argument is read).
int ZEV_FindLabel(int* labelFrame, ScriptStatement** labelStatement);
void ZEV_GotoLabel(ScriptStatement* target);
void ZEV_JumpToLabel(int frame, ScriptStatement* target);
// Events: the registration of the name visible from the current frame, a
// new (or reused) registration in a frame.
ScriptEvent* ZEV_FindEvent(const char* name);
ScriptEvent* ZEV_AddEvent(int frame, const char* name);
// Removes the registration of that name from a frame.
void ZevRemoveEventIn(int frame, const char* name);
// A new macro in a frame (empty value).
ScriptMacro* ZEV_NewMacro(int frame, const char* name);
// Copies text into the frame's pool (zero-terminated).
char* ZevFrameString(ScriptFrame& frame, const char* text, std::size_t length);
// The command text of a statement: behind its label and leading blanks.
const char* ZevCommandText(const ScriptStatement& statement);
// The next statement to run from `from` on that is not an empty line.
ScriptStatement* ZevSkipEmpty(ScriptStatement* from);
// The statement after `statement` taken as a whole: the lines of a continued
// statement, or a "(" with its block up to and including its ")".
ScriptStatement* ZevAfterStatement(ScriptStatement* statement);
// Whether the statement is an ELSE line (resolved, or its command is ELSE).
bool ZevIsElseLine(const ScriptStatement& statement);
// Whether the command of the statement begins with the keyword.
bool ZevStatementIs(const ScriptStatement& statement, const char* keyword);
// Makes the statement being executed run again (WAIT, INKEY).
void ZevRepeatStatement();
// Pushes a subroutine frame at the label (GOSUB and event actions).
void ZevPushGosub(int labelFrame, ScriptStatement* label, const char* argumentText, int fromOutside,
                  ScriptStatement* origin);
// The line number (from 1) of a statement in its frame's script, or 0.
int ZevLineNumber(const ScriptFrame& frame, const ScriptStatement* statement);
// Whether the frame holds a live script level of that serial.
bool ZevFrameAlive(int index, std::uint32_t serial);
// Resets the OS.PPF()/OS.PPD() texts and the script directory of the
// file layer to the current level.
void ZevNoteCurrentScript();
// Closes every file channel.
void ZevCloseChannels();
// Checks and formats a value of the argument result for a macro (the
// assignment "&name=expression"); false for an empty result.
bool ZevFormatMacroValue(std::string& out, std::uint32_t type);
// Frees the dynamic command table's row of an ending CMD event.
void ZevDropCommandRow(int row);
