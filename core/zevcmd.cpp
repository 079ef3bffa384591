// The script commands: starting and stopping scripts, moving execution,
// blocks and loops, macros and events, waiting, and the command table.
//
// Most control commands act only while they run as script statements
// (execution mode 2); typed at the command line they only check their
// arguments or act on the halted script.  Handlers read every argument
// first and act after CBF_EndOfArgs, as all command handlers do.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/host/crypt.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/message.h"
#include "core/par.h"
#include "core/sys.h"
#include "core/winstatus.h"
#include "core/zevint.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/win.h"

// Handlers of core/zevprint.cpp.
int ZevCmdPrint(std::uintptr_t);
int ZevCmdStop(std::uintptr_t);
int ZevCmdTitle(std::uintptr_t);
int ZevCmdWrite(std::uintptr_t);
int ZevCmdAppend(std::uintptr_t);
int ZevCmdOpen(std::uintptr_t);
int ZevCmdClose(std::uintptr_t);
int ZevCmdRead(std::uintptr_t);
int ZevCmdEntry(std::uintptr_t);
int ZevCmdEnter(std::uintptr_t);
int ZevCmdInkey(std::uintptr_t);
// Handlers of core/zevwin.cpp.
int ZevCmdPlist(std::uintptr_t);
int ZevCmdPedit(std::uintptr_t);
int ZevCmdPmacroList();

namespace {

constexpr int kFileKindScript = 4;
constexpr std::int64_t kUnitsPerMs = 12800000;
constexpr std::uint32_t kWaitMaxMs = 100000000;
constexpr std::uint32_t kWaitDefaultMs = 268439552;
constexpr std::uint32_t kWaitSleepMs = 100;
constexpr int kBreakLineMax = 100000;
constexpr std::size_t kKeyMax = 255;

enum DoFamily { kDo = 0, kRun = 1, kDoDecrypt = 2, kPstep = 3 };

bool Executing() { return CBF_ExecutionMode() != kCbfPreview; }
// The command runs as a script statement.
bool AsStatement() { return CBF_ExecutionMode() == kCbfScript; }
bool InScript() { return AsStatement() && g_zev.top > 0; }

void MarkControl() {
  CBF_SetCommandKind(1);
  g_zev.controlStatement = true;
}

CommandEntry g_argsTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, " <args>  ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The rest of the line as one text (ZEV_GetArgumentText); expanded once more
// when the command is executed.
std::string RestOfLine() {
  CBF_SkipBlanks();
  CBF_Push(g_argsTable);
  const char* from = CBF_ParseText() + CBF_ParseCursor();
  std::string text = from;
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos) text.resize(nl);
  CBF_Accept(&g_argsTable[text.empty() ? 0 : 1]);
  CBF_SetParseCursor(CBF_ParseCursor() + text.size());
  while (!text.empty() && ZevIsBlank(text.back())) text.pop_back();
  if (Executing()) ZEV_ExpandMacros(text);
  return text;
}

// Whether the statement being executed may be rewritten to a resolved kind:
// a whole single line without macro references.
ScriptStatement* Rewritable() {
  if (!AsStatement() || !g_zev.inStatement || !g_zev.executing || g_zev.executingFrame != g_zev.top) return nullptr;
  ScriptStatement* s = g_zev.executing;
  if (s->kind != STMT_COMMAND || s->continued || s->hasMacro || g_zev.elseIfOffset != 0) return nullptr;
  return s;
}

// The origin of a frame that the statement being executed pushes.
ScriptStatement* Origin() {
  return g_zev.inStatement && g_zev.executingFrame == g_zev.top ? g_zev.executing : nullptr;
}

// A condition argument: true or false.
bool ConditionArg() {
  CBF_TypedArg(kParBoolean, " <cond>  ");
  return CBF_ArgResult().value != 0;
}

// A time in ms, rounded up, so that a time above 0 never becomes 0; a time
// of 0 or below gives 0 or below.
std::int64_t UnitsToMs(std::uint64_t units) {
  const auto t = static_cast<std::int64_t>(units);
  return t > 0 ? (t + kUnitsPerMs - 1) / kUnitsPerMs : t / kUnitsPerMs - (t < 0 ? 1 : 0);
}

// A time argument: a time value or an integer number of seconds; in ms.
std::int64_t TimeArgMs(const char* label) {
  const int type = CBF_TypedArg(kParTime | kParBinary | kParHex | kParInteger, label);
  const std::uint64_t v = CBF_ArgResult().value;
  if (type == static_cast<int>(kParTime)) return UnitsToMs(v);
  return static_cast<std::int64_t>(v) * 1000;
}

bool NextWordIs(const char* const* words) {
  const char* t = CBF_ParseText() + CBF_ParseCursor();
  for (const char* const* w = words; *w; ++w) {
    if (ZEV_MatchKeyword(t, *w)) return true;
  }
  return false;
}

std::string BreakState() {
  if (g_zev.breakLine <= 0) return "no breakpoint";
  std::string text = "breakpoint at line " + std::to_string(g_zev.breakLine);
  text += g_zev.breakFile.empty() ? ". in all files" : ". in file " + g_zev.breakFile;
  return text;
}

// ---- DO family --------------------------------------------------------------------------------

bool LevelRunsFile(const char* path) {
  for (int i = 1; i <= g_zev.top; ++i) {
    const ScriptFrame& f = ZevFrame(i);
    if (f.kind == FRAME_SCRIPT && f.fileName && FILE_CompareNames(f.fileName, path) == 0) return true;
  }
  return false;
}

// Wipes a key text however the command ends.
struct KeyBuffer {
  char text[kKeyMax + 1] = {};
  ~KeyBuffer() { CRYPT_Wipe(text, sizeof text); }
};

int CmdDoFamily(std::uintptr_t value) {
  const int family = static_cast<int>(value);
  MarkControl();
  KeyBuffer key;
  if (family == kDoDecrypt) {
    // The key goes to no log, no history and not into the command line.
    CBF_SetCommandKind(2);
    CRYPT_Wipe(g_zev.lastCommand.data(), g_zev.lastCommand.size());
    g_zev.lastCommand.clear();
    CBF_TypedArg(kParString, " <key>   ");
    ParserResult& r = PAR_Result();
    const std::size_t n = std::min(strnlen(r.S(), kParValueSize), kKeyMax);
    std::memcpy(key.text, r.S(), n);
    key.text[n] = '\0';
    CRYPT_Wipe(r.value, sizeof r.value);
  }
  const bool inScript = g_zev.top > 0;
  char path[kPathBuffer];
  const int flags = kFileKindScript | (family == kPstep || (inScript && AsStatement()) ? kCbfFileOptional : kCbfFileRequired);
  const int given = CBF_FileArg(path, flags);
  const std::string args = RestOfLine();
  CBF_EndOfArgs();
  const bool asStatement = AsStatement();

  if (family == kPstep && !given) {
    if (g_zev.top > 0) {
      ZEV_SingleStep();
    } else {
      g_zev.singleStepMode = !g_zev.singleStepMode;
      WIN_StateMessage(g_zev.singleStepMode ? "single step mode" : "run mode");
    }
    return 1;
  }
  std::string file = given ? path : (g_zev.top > 0 && ZevTop().fileName ? ZevTop().fileName : "");
  if (file.empty()) CBF_Error("##cbf_morearg");
  if (family == kDo && !given && args.empty() && InScript()) ZEV_EndLevel("");
  if (family == kRun) ZEV_EndAll();
  if (family != kRun && !asStatement && !g_zev.running) {
    while (LevelRunsFile(file.c_str())) ZEV_EndLevel("");
  }
  g_zev.waitDeadline = 0;
  CBF_FinishLine(1);
  if (family == kPstep) g_zev.singleStepMode = true;
  if (family == kDoDecrypt) CRYPT_XorText(key.text, 1);
  ZEV_LoadScript(file.c_str(), args.c_str(), asStatement ? 0 : 1, family == kDoDecrypt ? key.text : nullptr);
  return 1;
}

// ---- PBREAK, CONTinue ----------------------------------------------------------------------------

// Reads [line] [file]; false when neither was given.
bool BreakArgs(int* line, std::string* file, int lowest) {
  *line = -1;
  file->clear();
  CBF_SkipBlanks();
  const char c = CBF_ParseText()[CBF_ParseCursor()];
  if (c >= '0' && c <= '9') {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <line>  ");
    const std::int64_t v = static_cast<std::int64_t>(CBF_ArgResult().value);
    if (v < lowest) CBF_ErrorAtArg("##cbf_valtoosmall");
    if (v > kBreakLineMax) CBF_ErrorAtArg("##cbf_valtoolarge");
    *line = static_cast<int>(v);
  }
  char path[kPathBuffer];
  if (CBF_FileArg(path, kFileKindScript | kCbfFileOptional)) *file = path;
  CBF_EndOfArgs();
  return *line >= 0 || !file->empty();
}

void SetBreakpoint(int line, const std::string& file) {
  if (!file.empty()) {
    g_zev.breakFile = file;
    g_zev.breakLine = line >= 0 ? line : 1;
  } else {
    g_zev.breakFile = g_zev.top > 0 && ZevTop().fileName ? ZevTop().fileName : "";
    g_zev.breakLine = line;
  }
  if (g_zev.breakLine == 0) g_zev.breakFile.clear();
  g_zev.breakOnce = false;
  ZEV_SetBreakStatement();
}

int CmdPbreak(std::uintptr_t) {
  MarkControl();
  int line = -1;
  std::string file;
  const bool given = BreakArgs(&line, &file, 0);
  WIN_StateMessage(BreakState());
  if (!given) line = 0;
  SetBreakpoint(line, file);
  WIN_StateMessage(BreakState());
  return 1;
}

int CmdContinue(std::uintptr_t) {
  MarkControl();
  int line = -1;
  std::string file;
  const bool given = BreakArgs(&line, &file, 1);
  if (g_zev.top == 0) WIN_Error("#zev_notrun");
  if (given) {
    SetBreakpoint(line, file);
    g_zev.breakOnce = true;
    WIN_StateMessage(BreakState());
  }
  CBF_FinishLine(1);
  if (g_zev.running && g_zev.top >= 2) ZevFrame(g_zev.top - 1).running = 1;
  g_zev.running = true;
  ZevTop().running = 1;
  if (ZevTop().current && ZevTop().current == g_zev.breakStatement) g_zev.stepMode = 2;
  ZEV_Continue();
  SCR_SetBusy(1);
  return 1;
}

// ---- END, ENDDO, RETURN ---------------------------------------------------------------------------

int CmdEnd(std::uintptr_t) {
  MarkControl();
  CBF_EndOfArgs();
  ZEV_EndAll();
  return 1;
}

int CmdEndDo(std::uintptr_t) {
  MarkControl();
  const std::string text = RestOfLine();
  CBF_EndOfArgs();
  ZEV_EndLevel(text.c_str());
  return 1;
}

int CmdReturn(std::uintptr_t) {
  MarkControl();
  const std::string text = RestOfLine();
  CBF_EndOfArgs();
  ScriptStatement* rewrite = Rewritable();
  ZEV_Return(text.c_str());
  if (rewrite && text.empty()) rewrite->kind = STMT_RETURN;
  return 1;
}

// ---- Jumps ----------------------------------------------------------------------------------------

// GOTO 0, GOTONE 1, JUMPTO 2, JUMPTONE 3.
int CmdJump(std::uintptr_t value) {
  MarkControl();
  int frame = 0;
  ScriptStatement* label = nullptr;
  const int given = ZEV_FindLabel(&frame, &label);
  CBF_EndOfArgs();
  if (!given) CBF_Error("##cbf_morearg");
  const bool jumpTo = value >= 2;
  if (!jumpTo) {
    if (ZevFrame(frame).statements != ZevTop().statements) WIN_Error("#zev_labnloc");
    ScriptStatement* rewrite = Rewritable();
    ZEV_GotoLabel(label);
    if (rewrite) {
      rewrite->kind = STMT_GOTO;
      rewrite->target = label;
      rewrite->targetFrame = g_zev.top;
    }
  } else {
    ZEV_JumpToLabel(frame, label);
  }
  // Typed while a script is halted, GOTO and JUMPTO go on running from there.
  if (!AsStatement() && (value == 0 || value == 2)) ZEV_Continue();
  return 1;
}

int CmdGosub(std::uintptr_t) {
  MarkControl();
  int frame = 0;
  ScriptStatement* label = nullptr;
  const int given = ZEV_FindLabel(&frame, &label);
  const std::string args = given ? RestOfLine() : std::string();
  CBF_EndOfArgs();
  if (!given) CBF_Error("##cbf_morearg");
  ScriptStatement* rewrite = Rewritable();
  ZevPushGosub(frame, label, args.c_str(), AsStatement() ? 0 : 1, Origin());
  if (rewrite && ZevFrame(frame).statements == ZevFrame(g_zev.top - 1).statements) {
    rewrite->kind = args.empty() ? STMT_GOSUB : STMT_GOSUB_ARGS;
    rewrite->target = label;
    rewrite->targetFrame = frame;
  }
  if (!AsStatement()) ZEV_Run();
  return 1;
}

// ---- IF, ELSE, WHILE, RePeaT ----------------------------------------------------------------------

// Reads the condition of IF or WHILE.  Outside a script the value is only
// shown (false is returned); in a script the caller acts on it.
bool ControlCondition(bool& value) {
  MarkControl();
  value = ConditionArg();
  CBF_EndOfArgs();
  if (InScript()) return true;
  WIN_Message(value ? "TRUE" : "FALSE");
  return false;
}

// The IF step with the condition's value: a false condition skips the
// block (or goes to its ELSE, or on with an ELSE IF chain).
void IfStep(bool value) {
  if (value) return;
  ScriptFrame& f = ZevTop();
  ScriptStatement* after = ZevAfterStatement(ZevSkipEmpty(f.current));
  ScriptStatement* line = ZevSkipEmpty(after);
  if (!line || !ZevIsElseLine(*line)) {
    f.current = after;
    return;
  }
  if (line->kind == STMT_COMMAND) {
    const char* command = ZevCommandText(*line);
    const char* rest = command + 4;  // behind "ELSE"
    while (ZevIsBlank(*rest)) ++rest;
    if (ZEV_MatchKeyword(rest, "IF") || ZEV_MatchKeyword(rest, "V.IF") || ZEV_MatchKeyword(rest, "VAR.IF")) {
      // The chain goes on with the condition on the ELSE line.
      f.current = line;
      g_zev.elseIfOffset = static_cast<int>(rest - line->text);
      return;
    }
    const bool plain = *rest == '\0' || (line->commentOffset >= 0 && rest >= line->text + line->commentOffset);
    if (plain && !line->hasMacro && !line->continued) line->kind = STMT_ELSE;
  }
  f.current = ZevAfterStatement(line);
}

int CmdIf(std::uintptr_t) {
  bool value = false;
  if (ControlCondition(value)) IfStep(value);
  return 1;
}

int CmdElse(std::uintptr_t) {
  MarkControl();
  // Text after ELSE (an ELSE IF whose chain is done) is not executed.
  CBF_SkipBlanks();
  const bool plain = CBF_AtEnd();
  CBF_SetParseCursor(std::strlen(CBF_ParseText()));
  CBF_EndOfArgs();
  if (!InScript()) return 1;
  ScriptStatement* rewrite = Rewritable();
  ScriptFrame& f = ZevTop();
  f.current = ZevAfterStatement(ZevSkipEmpty(f.current));
  if (rewrite && plain) rewrite->kind = STMT_ELSE;
  return 1;
}

// The WHILE step with the condition's value: the end of a RePeaT block, or
// the start of a loop over the block that follows.
void WhileStep(bool value) {
  ScriptFrame& f = ZevTop();
  if (f.kind == FRAME_REPEAT_WHILE) {
    if (value) {
      f.kind = FRAME_REPEAT;
      f.current = ZevFrame(g_zev.top - 1).current;
    } else {
      ScriptStatement* next = f.current;
      ZEV_PopFrame();
      ZevTop().current = next;
    }
    return;
  }
  if (!value) {
    f.current = ZevAfterStatement(ZevSkipEmpty(f.current));
    return;
  }
  f.current = ZevSkipEmpty(f.current);
  ScriptStatement* origin = Origin();
  ScriptFrame& loop = ZEV_PushFrame(FRAME_WHILE);
  loop.origin = origin;
}

int CmdWhile(std::uintptr_t) {
  bool value = false;
  if (ControlCondition(value)) WhileStep(value);
  return 1;
}

// A count is given when the word after RePeaT starts like a number or an
// expression.
bool CountFollows() {
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  while (*text == ' ' || *text == '\t') ++text;
  return (*text >= '0' && *text <= '9') || *text == '.' || *text == '(';
}

// ---- ON and GLOBALON ----------------------------------------------------------------------------

enum EventKind { kEvError, kEvStop, kEvAlways, kEvKey, kEvCmd, kEvTime };

int Nothing(std::uintptr_t) { return 1; }

CommandEntry g_onEvents[] = {
    {kCmdKeyword, "ERROR", nullptr, "  ERROR  ", kEvError, &Nothing, nullptr},
    {kCmdKeyword, "STOP", nullptr, "  STOP   ", kEvStop, &Nothing, nullptr},
    {kCmdKeyword, "ALWAYS", nullptr, " ALWAYS  ", kEvAlways, &Nothing, nullptr},
    {kCmdKeyword, "KEY", nullptr, "   KEY   ", kEvKey, &Nothing, nullptr},
    {kCmdKeyword, "CMD", nullptr, "   CMD   ", kEvCmd, &Nothing, nullptr},
    {kCmdKeyword, "TIME", nullptr, "  TIME   ", kEvTime, &Nothing, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_onActions[] = {
    {kCmdKeyword, "GOTO", nullptr, "  GOTO   ", kZevActionGoto, &Nothing, nullptr},
    {kCmdKeyword, "JUMPTO", nullptr, " JUMPTO  ", kZevActionJumpTo, &Nothing, nullptr},
    {kCmdKeyword, "GOSUB", nullptr, "  GOSUB  ", kZevActionGosub, &Nothing, nullptr},
    {kCmdKeyword, "DO", nullptr, "   DO    ", kZevActionDo, &Nothing, nullptr},
    {kCmdKeyword, "NOTHING", nullptr, " NOTHING ", kZevActionNothing, &Nothing, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

const char* const kActionWords[] = {"GOTO", "JUMPTO", "GOSUB", "DO", "NOTHING", nullptr};

// ON 0, GLOBALON 1.
int CmdOn(std::uintptr_t global) {
  MarkControl();
  CBF_Keyword(g_onEvents);
  const auto kind = static_cast<int>(CBF_FoundEntry() ? CBF_FoundEntry()->value : 0);
  std::string name = CBF_FoundEntry() && CBF_FoundEntry()->shortName ? CBF_FoundEntry()->shortName : "";
  std::int64_t timeMs = -1;
  CBF_SkipBlanks();
  const bool more = !CBF_AtEnd() && !NextWordIs(kActionWords);
  if (kind == kEvKey && more) {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <key>   ");
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(CBF_ArgResult().value & 0xFFFF));
    name = std::string("KEY ") + code;
  } else if (kind == kEvCmd && more) {
    char command[16];
    CBF_WordArgToBuffer(" <name>  ", command, sizeof command, 9 | kCbfWordRequired, nullptr);
    std::string upper = command;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    name = "CMD " + upper;
  } else if (kind == kEvTime && more) {
    timeMs = TimeArgMs(" <time>  ");
  }
  int action = -1;
  int labelFrame = 0;
  ScriptStatement* label = nullptr;
  bool labelGiven = false;
  std::string doFile;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    CBF_Keyword(g_onActions);
    action = static_cast<int>(CBF_FoundEntry() ? CBF_FoundEntry()->value : 0);
    if (action == kZevActionGoto || action == kZevActionJumpTo || action == kZevActionGosub) {
      labelGiven = ZEV_FindLabel(&labelFrame, &label) != 0;
    } else if (action == kZevActionDo) {
      char path[kPathBuffer];
      CBF_FileArg(path, kFileKindScript);
      doFile = path;
    }
  }
  CBF_EndOfArgs();

  const int frame = global ? 0 : g_zev.top;
  if (kind == kEvTime) g_zev.timeEventDeadline = timeMs >= 0 ? OS_GetTimeMs() + static_cast<std::uint32_t>(timeMs) : 0;
  if (action < 0) {
    ZevRemoveEventIn(frame, name.c_str());
    return 1;
  }
  const bool needsLabel = action == kZevActionGoto || action == kZevActionJumpTo || action == kZevActionGosub;
  if (needsLabel && !labelGiven) {
    // Inside a script the statement or block after the ON line is the
    // handler: it is registered and passed over now.
    if (!InScript()) CBF_Error("##cbf_morearg");
    ScriptFrame& f = ZevTop();
    label = ZevSkipEmpty(f.current);
    labelFrame = g_zev.top;
    f.current = ZevAfterStatement(label);
  }
  if (action == kZevActionGoto && ZevFrame(labelFrame).statements != ZevTop().statements) WIN_Error("#zev_labnloc");
  ScriptEvent* event = ZEV_AddEvent(frame, name.c_str());
  event->action = action;
  event->labelFrame = labelFrame;
  event->labelSerial = ZevFrame(labelFrame).serial;
  event->labelStatement = label;
  std::snprintf(event->command, sizeof event->command, "%s", doFile.c_str());
  if (global) {
    const std::uint32_t letters = ZevFrame(0).eventLetters;
    for (int i = 0; i <= g_zev.top; ++i) ZevFrame(i).eventLetters |= letters;
  }
  return 1;
}

// ---- Macros ---------------------------------------------------------------------------------------

int CmdDeclare(std::uintptr_t kind) {
  MarkControl();
  ZEV_DeclareMacros(static_cast<int>(kind));
  return 1;
}

// ---- WAIT, BEEP, SCREEN, PMACRO --------------------------------------------------------------------

// Whether the WAIT being run is the one the deadline was set for.
bool DeadlineIsThisWait() {
  return g_zev.waitDeadline != 0 && g_zev.waitStatement == g_zev.executing && g_zev.waitFrame == g_zev.executingFrame;
}

void SetWaitDeadline(std::uint32_t now, std::uint32_t limit) {
  g_zev.waitDeadline = (now + limit) | 1;
  g_zev.waitStatement = g_zev.executing;
  g_zev.waitFrame = g_zev.executingFrame;
}

// The first run of a WAIT with a condition and a time: the limit counts
// from before the condition is first looked at (a look that reads the
// target can take long on a back end that does not answer), so the time
// behind the condition is read first, the condition only checked for where
// it ends.  The parse goes on from the condition as before.
void StartWaitBeforeCondition(std::uint32_t now) {
  const std::size_t at = CBF_ParseCursor();
  const ParseStack& stack = CbfStack();
  const int depth = stack.top;
  const std::uint32_t type = PAR_ParseStandardArgument(kParBoolean | kParTime | kParBinary | kParHex | kParInteger,
                                                       kParSwScanEnd | kStdSwCheckOnly | kParSwQuiet);
  CBF_SkipBlanks();
  std::int64_t ms = 0;
  if (type != kParError && !CBF_AtEnd() && CBF_ParseCursor() > at) ms = TimeArgMs(" <time>  ");
  CBF_SetParseCursor(at);
  CbfStack().top = depth;
  if (ms > 0 && ms <= static_cast<std::int64_t>(kWaitMaxMs)) SetWaitDeadline(now, static_cast<std::uint32_t>(ms));
}

int CmdWait(std::uintptr_t) {
  constexpr std::int64_t kNoTime = INT64_MIN;
  bool hasCondition = false;
  bool condition = false;
  std::int64_t ms = kNoTime;
  const std::uint32_t start = OS_GetTimeMs();
  CBF_SkipBlanks();
  if (!CBF_AtEnd() && InScript() && g_zev.running && !DeadlineIsThisWait()) StartWaitBeforeCondition(start);
  if (!CBF_AtEnd()) {
    const int type = CBF_TypedArg(kParBoolean | kParTime | kParBinary | kParHex | kParInteger, " <cond>  ");
    const std::uint64_t v = CBF_ArgResult().value;
    if (type == static_cast<int>(kParBoolean)) {
      hasCondition = true;
      condition = v != 0;
      CBF_SkipBlanks();
      if (!CBF_AtEnd()) ms = TimeArgMs(" <time>  ");
    } else {
      ms = type == static_cast<int>(kParTime) ? UnitsToMs(v) : static_cast<std::int64_t>(v) * 1000;
    }
    if (ms != kNoTime && ms <= 0) CBF_ErrorAtArg("##cbf_valtoosmall");
    if (ms > static_cast<std::int64_t>(kWaitMaxMs)) CBF_ErrorAtArg("##cbf_valtoolarge");
  }
  CBF_EndOfArgs();
  if (!InScript() || !g_zev.running) return 1;
  const std::uint32_t limit = ms != kNoTime ? static_cast<std::uint32_t>(ms) : kWaitDefaultMs;
  const std::uint32_t now = OS_GetTimeMs();
  // A deadline left by another statement (one that ended in an error) is not
  // this one's; the limit counts from the start of this run.
  if (!DeadlineIsThisWait()) SetWaitDeadline(start, limit);
  const bool passed = static_cast<std::int32_t>(now - g_zev.waitDeadline) >= 0;
  if ((hasCondition && condition) || passed) {
    g_zev.waitDeadline = 0;
    return 1;
  }
  // A time wait sleeps up to 100 ms a run, and no longer than until an idle
  // handler is due; a condition is looked at again after a millisecond, so
  // that a waiting script does not spin.
  if (!WIN_DrawIncomplete()) {
    std::uint32_t sleep = hasCondition ? 1 : std::min<std::uint32_t>(kWaitSleepMs, g_zev.waitDeadline - now);
    const std::uint64_t due = SYS_NextIdleDue();
    if (due != kNoIdleDue) {
      // OS_SleepMs sleeps a millisecond more than it is asked for.
      const std::uint64_t us = OS_GetMicros64();
      sleep = due > us ? static_cast<std::uint32_t>(std::min<std::uint64_t>(sleep, (due - us) / 1000)) : 0;
    }
    OS_SleepMs(sleep);
  }
  ZevRepeatStatement();
  return 1;
}

int CmdBeep(std::uintptr_t) {
  int level = 0;
  CBF_SkipBlanks();
  if (!CBF_AtEnd()) {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <sound> ");
    level = static_cast<int>(CBF_ArgResult().value);
  }
  CBF_EndOfArgs();
  WIN_Beep(level);
  return 1;
}

int CmdScreen(std::uintptr_t value) {
  CBF_EndOfArgs();
  switch (value) {
    case 0:  // display
    case 1:  // WAIT
      CBF_FinishLine(1);
      SYS_UpdateWindows(value == 0 ? 1 : 2);
      break;
    case 2:
      g_zev.screenMode = 0;
      break;
    case 3:
      g_zev.screenMode = 1;
      break;
    default:
      g_zev.screenMode = 2;
      break;
  }
  return 1;
}

int CmdPmacro(std::uintptr_t value) {
  CBF_EndOfArgs();
  ScriptFrame& f = ZevTop();
  // LOCK, UNLOCK and RESet change which macros the references see.
  if (value != 0) ZevNoteMacroChange();
  switch (value) {
    case 0:
      return ZevCmdPmacroList();
    case 1:
      ++f.macroLock;
      break;
    case 2:
      if (f.macroLock > 0) --f.macroLock;
      break;
    default:
      f.macroLock = 0;
      for (ScriptMacro* m = f.macros; m; m = m->next) {
        if (m->remove) m->remove(*m);
      }
      f.macros = nullptr;
      if (g_zev.top == 0) {
        for (ScriptEvent* e = f.events; e; e = e->next) {
          if (e->commandRow >= 0) ZevDropCommandRow(e->commandRow);
        }
        f.events = nullptr;
        f.eventLetters = 0;
        f.pool = MemoryPool();
        g_zev.timeEventDeadline = 0;
      }
      break;
  }
  return 1;
}

CommandEntry g_screenTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "DISPLAY", nullptr, " display ", 0, &CmdScreen, ":screen.display"},
    {kCmdSubCommand, "WAIT", nullptr, "  WAIT   ", 1, &CmdScreen, ":screen.wait"},
    {kCmdSubCommand, "OFF", nullptr, "   OFF   ", 2, &CmdScreen, ":screen.off"},
    {kCmdSubCommand, "ON", nullptr, "   ON    ", 3, &CmdScreen, ":screen.on"},
    {kCmdSubCommand, "AL", "ALWAYS", " ALways  ", 4, &CmdScreen, ":screen.always"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_pmacroTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdSubCommand, "LIST", nullptr, "  list   ", 0, &CmdPmacro, ":pmacro.list"},
    {kCmdSubCommand, "LOCK", nullptr, "  LOCK   ", 1, &CmdPmacro, ":pmacro.lock"},
    {kCmdSubCommand, "UNLOCK", nullptr, " UNLOCK  ", 2, &CmdPmacro, ":pmacro.unlock"},
    {kCmdSubCommand, "RES", "RESET", "  RESet  ", 3, &CmdPmacro, ":pmacro.reset"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CmdSubGroup(std::uintptr_t table) { return CBF_SubCommand(table); }

// Outside a script a condition is only shown; false then.
bool ConditionInScript(bool value) {
  MarkControl();
  if (InScript()) return true;
  WIN_Message(value ? "TRUE" : "FALSE");
  return false;
}

}  // namespace

void ZEV_IfCondition(bool value) {
  if (ConditionInScript(value)) IfStep(value);
}

void ZEV_WhileCondition(bool value) {
  if (ConditionInScript(value)) WhileStep(value);
}

// ---- RePeaT -------------------------------------------------------------------------------------------

namespace {

// A repeated macro assignment ("RePeaT 3. &i=&i+1") is expanded before each
// pass, so that each pass sees the value that the pass before it assigned
// (the script statement left it unexpanded).
void ExpandRepeatedAssignment() {
  const std::size_t at = CBF_ParseCursor();
  std::string text = CBF_ParseText();
  if (at >= text.size() || text[at] != '&') return;
  const std::size_t blank = text.find_first_of(" \t\n", at);
  const std::size_t eq = text.find('=', at);
  if (eq == std::string::npos || (blank != std::string::npos && blank < eq)) return;
  std::string command = text.substr(at);
  ZEV_ExpandMacros(command);
  text.replace(at, std::string::npos, command);
  CBF_SetParseText(text.c_str());
  CBF_SetParseCursor(at);
}

}  // namespace

int ZEV_CmdRepeat(std::uintptr_t) {
  int count = -1;
  if (CountFollows()) {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <count> ");
    count = static_cast<int>(std::min<std::uint64_t>(CBF_ArgResult().value, 2147483647u));
    if (count <= 0) count = 2147483647;
  }
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    // The repeated statement or block on the next line is a script frame.
    MarkControl();
    CBF_EndOfArgs();
    if (!InScript()) return 1;
    ScriptFrame& f = ZevTop();
    f.current = ZevSkipEmpty(f.current);
    ScriptStatement* origin = Origin();
    ScriptFrame& loop = ZEV_PushFrame(FRAME_REPEAT);
    loop.repeatCount = count;
    loop.origin = origin;
    return 1;
  }
  if (count < 0) count = 1;
  if (CBF_ExecutionMode() != kCbfPreview) {
    // The first pass sets the count; the command processor runs the line again.
    if (CBF_RepeatCount() == 0) CBF_SetRepeatCount(count);
    if (WIN_ServiceCheckBreak()) {
      CBF_SetRepeatCount(0);
      WIN_ErrInterrupted();
      return 1;
    }
    ExpandRepeatedAssignment();
  }
  CBF_RunCommand(CBF_CommandTable());
  return 1;
}

bool ZEV_IsSecretLine(const char* text) {
  if (!text) return false;
  const char* p = text;
  while (ZevIsBlank(*p)) ++p;
  // Behind a device prompt ("B::").
  if (const char* colons = std::strstr(p, "::"); colons && colons - p < 8) {
    bool prompt = true;
    for (const char* q = p; q < colons; ++q) prompt = prompt && std::isalnum(static_cast<unsigned char>(*q));
    if (prompt) p = colons + 2;
  }
  // The file-cipher commands of the host carry their key as well.
  for (const char* keyword : {"DODECRYPT", "ENCRYPT", "ENCRYPTDO", "ENCRYPTPER", "DECRYPT"})
    if (ZEV_MatchKeyword(p, keyword)) return true;
  return false;
}

CommandEntry ZEV_CommandTable[] = {
    // The commands that ON CMD creates; locked while there are none.
    {kCmdNested | kCmdLocked, nullptr, nullptr, " usercmd ", CBF_TableValue(g_zev.dynamic.rows.data()), nullptr,
     nullptr},
    {kCmdCommand, "DO", nullptr, "   DO    ", kDo, &CmdDoFamily, ":do"},
    {kCmdCommand, "RUN", nullptr, "   RUN   ", kRun, &CmdDoFamily, ":run"},
    {kCmdCommand, "DODECRYPT", nullptr, "DODECRYPT", kDoDecrypt, &CmdDoFamily, ":dodecrypt"},
    {kCmdCommand, "PSTEP", nullptr, "  PSTEP  ", kPstep, &CmdDoFamily, ":pstep"},
    {kCmdCommand, "PBREAK", nullptr, " PBREAK  ", 0, &CmdPbreak, ":pbreak"},
    {kCmdCommand, "CONT", "CONTINUE", "CONTinue ", 0, &CmdContinue, ":continue"},
    {kCmdCommand, "STOP", nullptr, "  STOP   ", 0, &ZevCmdStop, ":stop"},
    {kCmdCommand, "END", nullptr, "   END   ", 0, &CmdEnd, ":end"},
    {kCmdCommand, "ENDDO", nullptr, "  ENDDO  ", 0, &CmdEndDo, ":enddo"},
    {kCmdCommand, "GOTO", nullptr, "  GOTO   ", 0, &CmdJump, ":goto"},
    {kCmdCommand, "GOTONE", nullptr, " GOTONE  ", 1, &CmdJump, ":gotone"},
    {kCmdCommand, "JUMPTO", nullptr, " JUMPTO  ", 2, &CmdJump, ":jumpto"},
    {kCmdCommand, "JUMPTONE", nullptr, "JUMPTONE ", 3, &CmdJump, ":jumptone"},
    {kCmdCommand, "GOSUB", nullptr, "  GOSUB  ", 0, &CmdGosub, ":gosub"},
    {kCmdCommand, "RETURN", nullptr, " RETURN  ", 0, &CmdReturn, ":return"},
    {kCmdCommand, "IF", nullptr, "   IF    ", 0, &CmdIf, ":if"},
    {kCmdCommand, "ELSE", nullptr, "  ELSE   ", 0, &CmdElse, ":else"},
    {kCmdCommand, "WHILE", nullptr, "  WHILE  ", 0, &CmdWhile, ":while"},
    {kCmdCommand, "RPT", "REPEAT", " RePeaT  ", 0, &ZEV_CmdRepeat, ":repeat"},
    {kCmdCommand, "ON", nullptr, "   ON    ", 0, &CmdOn, ":on"},
    {kCmdCommand, "GLOBALON", nullptr, "GLOBALON ", 1, &CmdOn, ":globalon"},
    {kCmdCommand, "LOCAL", nullptr, "  LOCAL  ", 0, &CmdDeclare, ":local"},
    {kCmdCommand, "GLOBAL", nullptr, " GLOBAL  ", 1, &CmdDeclare, ":global"},
    {kCmdCommand, "PRIVATE", nullptr, " PRIVATE ", 2, &CmdDeclare, ":private"},
    {kCmdCommand, "ENTRY", nullptr, "  ENTRY  ", 0, &ZevCmdEntry, ":entry"},
    {kCmdCommand, "PRINT", nullptr, "  PRINT  ", 0, &ZevCmdPrint, ":print"},
    {kCmdCommand, "WRITE", nullptr, "  WRITE  ", 0, &ZevCmdWrite, ":write"},
    {kCmdCommand, "READ", nullptr, "  READ   ", 0, &ZevCmdRead, ":read"},
    {kCmdCommand, "APPEND", nullptr, " APPEND  ", 0, &ZevCmdAppend, ":append"},
    {kCmdCommand, "OPEN", nullptr, "  OPEN   ", 0, &ZevCmdOpen, ":open"},
    {kCmdCommand, "CLOSE", nullptr, "  CLOSE  ", 0, &ZevCmdClose, ":close"},
    {kCmdCommand, "ENTER", nullptr, "  ENTER  ", 0, &ZevCmdEnter, ":enter"},
    {kCmdCommand, "INKEY", nullptr, "  INKEY  ", 0, &ZevCmdInkey, ":inkey"},
    {kCmdCommand, "TITLE", nullptr, "  TITLE  ", 0, &ZevCmdTitle, ":title"},
    {kCmdCommand, "WAIT", nullptr, "  WAIT   ", 0, &CmdWait, ":wait"},
    {kCmdCommand, "BEEP", nullptr, "  BEEP   ", 0, &CmdBeep, ":beep"},
    {kCmdGroup, "SCREEN", nullptr, " SCREEN  ", CBF_TableValue(g_screenTable), &CmdSubGroup, ":screen"},
    {kCmdGroup, "PMACRO", nullptr, " PMACRO  ", CBF_TableValue(g_pmacroTable), &CmdSubGroup, ":pmacro"},
    {kCmdCommand, "PLIST", nullptr, "  PLIST  ", 0, &ZevCmdPlist, ":plist"},
    {kCmdCommand, "PEDIT", nullptr, "  PEDIT  ", 0, &ZevCmdPedit, ":pedit"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void ZEV_RepeatStatement() { ZevRepeatStatement(); }

bool ZEV_WaitTimeOver() {
  if (!g_zev.running || g_zev.waitDeadline == 0 || !g_zev.waitStatement) return false;
  // The WAIT is being run, or is the next statement of its frame.
  const bool waiting = (g_zev.executing == g_zev.waitStatement && g_zev.executingFrame == g_zev.waitFrame) ||
                       (g_zev.waitFrame == g_zev.top && ZevTop().current == g_zev.waitStatement);
  return waiting && static_cast<std::int32_t>(OS_GetTimeMs() - g_zev.waitDeadline) >= 0;
}
