// The script interpreter: the run loop inside the main loop, the script
// stack, statement execution, labels and jumps, and the ERROR and STOP
// events.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/area.h"
#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/sys.h"
#include "core/zevint.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/setup.h"
#include "window/wininput.h"

ZevState g_zev;

namespace {

constexpr std::uint64_t kServiceUs = 200000;
// The clock is looked at before every statement while statements take
// their time.  Statements that together took less than kQuickSpanUs since
// the last look double the number run before the next one, up to
// kClockGapMax: a loop of plain computation reads the clock seldom, and a
// slow statement or a waiting one brings the looks back to every statement.
constexpr std::uint64_t kQuickSpanUs = 500;
constexpr int kClockGapMax = 16;
constexpr std::size_t kLabelMax = 255;

void ZevReset() {
  const std::uint32_t generation = g_zev.macroGeneration;
  g_zev = ZevState{};
  g_zev.macroGeneration = generation + 1;
  ZEV_CommandTable[0].flags |= kCmdLocked;  // the dynamic command table is empty
}
KvnResetRegistration g_zevReset(ZevReset);

// Keeps the statement being executed for the handlers it calls, and gives
// the outer one back when a statement runs inside another.
class ExecutingScope {
 public:
  ExecutingScope(ScriptStatement* statement, int frame)
      : statement_(g_zev.executing), frame_(g_zev.executingFrame), inStatement_(g_zev.inStatement) {
    g_zev.executing = statement;
    g_zev.executingFrame = frame;
    g_zev.inStatement = true;
  }
  ~ExecutingScope() {
    g_zev.executing = statement_;
    g_zev.executingFrame = frame_;
    g_zev.inStatement = inStatement_;
  }
  ExecutingScope(const ExecutingScope&) = delete;
  ExecutingScope& operator=(const ExecutingScope&) = delete;

 private:
  ScriptStatement* statement_;
  int frame_;
  bool inStatement_;
};

// The level of the statement at which the frame below `index` stands.
int LevelBelow(int index) {
  const ScriptStatement* origin = ZevFrame(index).origin;
  return origin ? origin->level : 1;
}

// The level of the statement that a jump of the current frame leaves.
int CurrentLevel() {
  if (g_zev.inStatement && g_zev.executingFrame == g_zev.top && g_zev.executing) return g_zev.executing->level;
  const ScriptStatement* s = ZevTop().current;
  return s ? s->level : 1;
}

bool InStatements(const ScriptFrame& frame, const ScriptStatement* s) {
  return frame.statements && s >= frame.statements && s <= frame.statements + frame.statementCount;
}

// Searches one statement array for "name:"; the match or null,
// "#zev_labdbl" for a second one.
ScriptStatement* SearchLabel(ScriptStatement* statements, int count, const std::string& name) {
  ScriptStatement* found = nullptr;
  for (int i = 0; statements && i < count; ++i) {
    ScriptStatement& s = statements[i];
    if (s.labelLength <= 1 || static_cast<std::size_t>(s.labelLength) != name.size() + 1) continue;
    if (std::strncmp(s.text, name.c_str(), name.size()) != 0) continue;
    if (found) {
      WIN_SetSearchItem(name);
      WIN_Error("#zev_labdbl");
    }
    found = &s;
  }
  return found;
}

CommandEntry g_labelTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kCmdValueItem, nullptr, nullptr, " <label> ", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// The command texts of the statements being executed, one per nesting of
// statements, kept with their room from one statement to the next (each on
// its own: a deeper nesting leaves the outer texts where they are).
std::vector<std::unique_ptr<std::string>> g_commandTexts;
int g_commandDepth = 0;

class CommandText {
 public:
  CommandText() : text(Take()) {}
  ~CommandText() { --g_commandDepth; }
  CommandText(const CommandText&) = delete;
  CommandText& operator=(const CommandText&) = delete;
  std::string& text;

 private:
  static std::string& Take() {
    const auto depth = static_cast<std::size_t>(g_commandDepth++);
    if (depth >= g_commandTexts.size()) g_commandTexts.push_back(std::make_unique<std::string>());
    return *g_commandTexts[depth];
  }
};

// The script level whose pool holds the statement (the level it was compiled
// into), or null.
ScriptFrame* OwnerOf(const ScriptStatement* statement) {
  for (int i = g_zev.top; i > 0; --i) {
    ScriptFrame& f = ZevFrame(i);
    if (f.kind == FRAME_SCRIPT && InStatements(f, statement)) return &f;
  }
  return nullptr;
}

// The plan of a statement from its first line to `last` whose command text
// (before expansion) begins at `from` and is `command`: made at its second
// run; null before, and for statements of no script level.
ZevPlan* MakePlan(ScriptStatement* first, ScriptStatement* last, const char* from, const std::string& command) {
  if (first->runs < 1) {
    ++first->runs;
    return nullptr;
  }
  ScriptFrame* owner = first->plan ? nullptr : OwnerOf(first);
  if (!owner) return nullptr;
  auto* plan = new (ZEV_FrameAlloc(*owner, sizeof(ZevPlan))) ZevPlan();
  plan->from = from - first->text;
  plan->last = last;
  plan->text = ZevFrameString(*owner, command.data(), command.size());
  plan->length = command.size();
  ZevPlanExpansion(*plan, *owner);
  plan->line = new (ZEV_FrameAlloc(*owner, sizeof(CbfLinePlan))) CbfLinePlan();
  first->plan = plan;
  return plan;
}

// Runs the command text of a statement (its blanks at the end cut), with the
// command processor's plan of the line when the statement has one.
void RunCommandText(std::string& command, int encrypted, CbfLinePlan* line = nullptr) {
  std::size_t length = command.size();
  while (length > 0 && (command[length - 1] == ' ' || command[length - 1] == '\t')) --length;
  if (length == 0) return;
  command.resize(length);
  // The text of an encrypted script is shown nowhere, also not when its
  // line fails.
  if (encrypted) {
    g_zev.lastCommand.clear();
    CBF_ExecuteScriptLine(command, encrypted, line);
    return;
  }
  // The text becomes the last command without a copy: the buffer takes the
  // room of the one before (the statement's next run fills it anew), and
  // the line is read from the last command only before anything else runs.
  g_zev.lastCommand.swap(command);
  // Made of zero-terminated texts, the command holds no zero byte.
  CBF_ExecuteScriptLine(g_zev.lastCommand, encrypted, line);
}

// Removes the frames above the index.
void PopAbove(int index) {
  while (g_zev.top > index) ZEV_PopFrame();
}

// The display and memory work after each statement (step g).
void AfterStatement() {
  if (g_zev.screenMode == 2) {
    SYS_UpdateWindows(1);
  } else if (!g_zev.controlStatement) {
    SYS_LightUpdate();
  }
  MEM_FreeTemp();
  FILE_CloseDeferred();
}

// The loop levels of the current frame (step f).
void LoopLevels() {
  for (;;) {
    if (g_zev.top == 0) return;
    ScriptFrame& f = ZevTop();
    ScriptFrame& below = ZevFrame(g_zev.top - 1);
    if (f.kind == FRAME_WHILE) {
      if (f.current == below.current) return;
      ScriptStatement* again = f.origin;
      ZEV_PopFrame();
      ZevTop().current = again ? again : ZevTop().current;
      continue;
    }
    if (f.kind != FRAME_REPEAT || f.current == below.current) return;
    if (f.repeatCount != -1) --f.repeatCount;
    ScriptStatement* after = ZevSkipEmpty(f.current);
    const bool thenWhile = after->kind == STMT_COMMAND && ZevStatementIs(*after, "WHILE");
    if (f.repeatCount == -1 || f.repeatCount > 0) {
      if (thenWhile) {
        f.kind = FRAME_REPEAT_WHILE;
        f.current = after;
      } else {
        f.current = below.current;
      }
      return;
    }
    // The count is used up: execution goes on after the body (and after the
    // WHILE that would have ended the loop).
    ScriptStatement* next = thenWhile ? ZevAfterStatement(after) : f.current;
    ZEV_PopFrame();
    ZevTop().current = next;
  }
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------------

const char* ZevCommandText(const ScriptStatement& statement) {
  const char* p = statement.text ? statement.text + statement.labelLength : "";
  while (ZevIsBlank(*p)) ++p;
  return p;
}

ScriptStatement* ZevSkipEmpty(ScriptStatement* from) {
  while (from && from->kind == STMT_EMPTY) ++from;
  return from;
}

ScriptStatement* ZevAfterStatement(ScriptStatement* statement) {
  if (!statement || statement->kind == STMT_END) return statement;
  if (statement->kind == STMT_OPEN && statement->target) return statement->target + 1;
  while (statement->continued && (statement + 1)->kind != STMT_END) ++statement;
  return statement + 1;
}

bool ZevStatementIs(const ScriptStatement& statement, const char* keyword) {
  return statement.text && ZEV_MatchKeyword(ZevCommandText(statement), keyword) != nullptr;
}

bool ZevIsElseLine(const ScriptStatement& statement) {
  if (statement.kind == STMT_ELSE) return true;
  return statement.kind == STMT_COMMAND && ZevStatementIs(statement, "ELSE");
}

void ZevRepeatStatement() {
  if (g_zev.executing && g_zev.executingFrame == g_zev.top) ZevTop().current = g_zev.executing;
}

int ZevLineNumber(const ScriptFrame& frame, const ScriptStatement* statement) {
  if (!InStatements(frame, statement)) return 0;
  return static_cast<int>(statement - frame.statements) + 1;
}

bool ZevFrameAlive(int index, std::uint32_t serial) {
  return index >= 0 && index <= g_zev.top && ZevFrame(index).serial == serial;
}

void ZevNoteCurrentScript() {
  const ScriptFrame& f = ZevTop();
  const char* file = g_zev.top > 0 && f.fileName ? f.fileName : "";
  const char* directory = g_zev.top > 0 && f.directory ? f.directory : "";
  // Blocks and loops of one script come and go with the same names: the
  // texts are compared only when they are others than the ones noted last
  // (which stay where they are until a script level ends).
  if (file != g_zev.notedFile) {
    if (g_zev.scriptFile != file) g_zev.scriptFile = file;
    g_zev.notedFile = file;
  }
  if (directory != g_zev.notedDirectory) {
    if (g_zev.scriptDirectory != directory) g_zev.scriptDirectory = directory;
    g_zev.notedDirectory = directory;
  }
  if (FILE_ScriptDir() != g_zev.scriptDirectory) FILE_SetScriptDir(g_zev.scriptDirectory);
}

void ZevPushGosub(int labelFrame, ScriptStatement* label, const char* argumentText, int fromOutside,
                  ScriptStatement* origin) {
  // The label's own script: the current one when it holds the label.
  const ScriptFrame& source =
      InStatements(ZevTop(), label) ? ZevTop() : ZevFrame(std::clamp(labelFrame, 0, g_zev.top));
  ScriptFrame& f = ZEV_PushFrame(FRAME_GOSUB);
  f.fileName = source.fileName;
  f.directory = source.directory;
  f.statements = source.statements;
  f.statementCount = source.statementCount;
  f.encrypted = source.encrypted;
  f.current = label;
  f.fromOutside = static_cast<std::uint8_t>(fromOutside ? 1 : 0);
  f.origin = origin;
  const std::size_t n = std::min(std::strlen(argumentText ? argumentText : ""), kZevArgumentMax);
  f.argumentBuffer = static_cast<char*>(ZEV_FrameAlloc(f, kZevArgumentMax + 1));
  std::memcpy(f.argumentBuffer, argumentText ? argumentText : "", n);
  f.argumentBuffer[n] = '\0';
  f.argumentCopy = ZevFrameString(f, f.argumentBuffer, n);
  ZEV_SetBreakStatement();
}

// ---- State --------------------------------------------------------------------------------

void ZEV_Init() {
  ZevCloseChannels();
  while (g_zev.top > 0) ZEV_PopFrame();
  ZevReset();
}

bool ZEV_IsRunning() { return g_zev.running; }
bool ZEV_HasScriptLevel() { return g_zev.top > 0; }
const std::string& ZEV_ScriptFileName() { return g_zev.scriptFile; }
const std::string& ZEV_ScriptDirectory() { return g_zev.scriptDirectory; }
bool ZEV_SingleStepMode() { return g_zev.singleStepMode; }
int ZEV_BreakLine() { return g_zev.breakLine; }
const std::string& ZEV_BreakFile() { return g_zev.breakFile; }

int ZEV_CurrentLineNumber() {
  if (g_zev.top == 0) return 0;
  const ScriptFrame& f = ZevTop();
  if (g_zev.inStatement && g_zev.executingFrame == g_zev.top) return ZevLineNumber(f, g_zev.executing);
  return ZevLineNumber(f, f.current);
}

std::string ZEV_StatementPlace() {
  if (!g_zev.inStatement || !g_zev.executing) return {};
  for (int index = std::min(g_zev.executingFrame, g_zev.top); index > 0; --index) {
    const ScriptFrame& f = ZevFrame(index);
    if (f.kind != FRAME_SCRIPT || !InStatements(f, g_zev.executing)) continue;
    const std::string_view file = f.fileName ? f.fileName : "";
    // A text run as a script level ("()", "(file)") names no file of its own.
    if (file.empty() || file.front() == '(') return {};
    const std::size_t slash = file.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return std::string(name) + ", line " + std::to_string(ZevLineNumber(f, g_zev.executing));
  }
  return {};
}

void ZEV_Run() {
  g_zev.running = true;
  ZevTop().running = 1;
  SCR_SetBusy(1);
}

void ZEV_Halt() {
  const bool was = g_zev.running;
  g_zev.running = false;
  ZevTop().running = 0;
  if (was) SCR_MarkSync();
}

void ZEV_Continue() {
  if (g_zev.top == 0) WIN_Error("#zev_notrun");
  g_zev.singleStepMode = false;
  if (!g_zev.running) ZEV_Run();
}

void ZEV_SingleStep() {
  if (g_zev.top == 0) WIN_Error("#zev_notrun");
  g_zev.stepMode = 1;
  ZEV_Run();
}

const char* ZEV_MatchKeyword(const char* text, const char* keyword) {
  if (!text || !keyword) return nullptr;
  while (ZevIsBlank(*text)) ++text;
  const char* p = text;
  for (; *keyword; ++p, ++keyword) {
    char c = *p;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *keyword) return nullptr;
  }
  return (*p == '\0' || ZevIsBlank(*p)) ? text : nullptr;
}

// ---- The stack ------------------------------------------------------------------------------

void ZEV_PopFrame() {
  if (g_zev.top == 0) return;
  ScriptFrame& f = ZevTop();
  for (ScriptEvent* e = f.events; e; e = e->next) {
    if (e->commandRow >= 0) ZevDropCommandRow(e->commandRow);
    if (std::strcmp(e->name, "TIME") == 0) g_zev.timeEventDeadline = 0;
  }
  for (ScriptMacro* m = f.macros; m; m = m->next) {
    if (m->remove) m->remove(*m);
  }
  const std::uint32_t kind = f.kind;
  if (f.macros || f.macroLock || kind == FRAME_SCRIPT || kind == FRAME_GOSUB) ZevNoteMacroChange();
  if (kind == FRAME_SCRIPT) g_zev.notedFile = g_zev.notedDirectory = nullptr;
  const ScriptEndFn onEnd = f.onEnd;
  void* onEndArgument = f.onEndArgument;
  if (f.pool) f.pool = MemoryPool();
  f.macros = nullptr;
  f.events = nullptr;
  f.statements = f.current = nullptr;
  f.argumentBuffer = nullptr;
  f.onEnd = nullptr;
  f.origin = nullptr;
  f.serial = 0;
  --g_zev.top;
  ZevNoteCurrentScript();
  if (!ZevTop().running) {
    g_zev.stepMode = 0;
    g_zev.running = false;
  }
  if (kind == FRAME_SCRIPT) ZEV_SetBreakStatement();
  if (onEnd) onEnd(onEndArgument);
}

void ZEV_SetReturnText(const char* text) {
  ScriptFrame& f = ZevTop();
  if (g_zev.top == 0 || !f.argumentBuffer) return;
  const std::size_t n = std::min(std::strlen(text ? text : ""), kZevArgumentMax);
  std::memmove(f.argumentBuffer, text ? text : "", n);
  f.argumentBuffer[n] = '\0';
}

void ZEV_EndLevel(const char* returnText) {
  const std::string text = returnText ? returnText : "";
  int fromOutside = 1;
  while (g_zev.top > 0) {
    const bool script = ZevTop().kind == FRAME_SCRIPT;
    fromOutside = ZevTop().fromOutside;
    ZEV_PopFrame();
    if (script) break;
  }
  if (g_zev.top == 0) {
    ZEV_EndAll();
  } else if (!fromOutside) {
    ZEV_SetReturnText(text.c_str());
  }
  ZEV_SetBreakStatement();
}

void ZEV_EndAll() {
  while (g_zev.top > 0) ZEV_PopFrame();
  ZEV_Halt();
  ZevCloseChannels();
  // No script is left to take a line that ENTER waits for.
  AREA_CancelInput();
}

void ZEV_Return(const char* returnText) {
  const std::string text = returnText ? returnText : "";
  int i = g_zev.top;
  while (i > 0 && ZevFrame(i).kind > FRAME_GOSUB) --i;
  if (ZevFrame(i).kind != FRAME_GOSUB) WIN_Error("#zev_stackun");
  const bool ranFromOutside = ZevTop().fromOutside != 0;
  PopAbove(i - 1);
  if (!ranFromOutside) ZEV_SetReturnText(text.c_str());
  ZEV_SetBreakStatement();
}

void ZEV_SetBreakStatement() {
  g_zev.breakStatement = nullptr;
  const ScriptFrame& f = ZevTop();
  if (g_zev.breakLine <= 0 || g_zev.top == 0 || !f.statements) return;
  if (!g_zev.breakFile.empty() && FILE_CompareNames(g_zev.breakFile.c_str(), f.fileName) != 0) return;
  if (g_zev.breakLine > f.statementCount) return;
  g_zev.breakStatement = f.statements + (g_zev.breakLine - 1);
}

// ---- Labels and jumps ---------------------------------------------------------------------------

int ZEV_FindLabel(int* labelFrame, ScriptStatement** labelStatement) {
  *labelFrame = 0;
  *labelStatement = nullptr;
  CBF_SkipBlanks();
  CBF_Push(g_labelTable);
  if (CBF_AtEnd()) return 0;
  const char first = CBF_ParseText()[CBF_ParseCursor()];
  if (first >= '0' && first <= '9') {
    CBF_TypedArg(kParBinary | kParHex | kParInteger, " <line>  ");
    if (CBF_ExecutionMode() == kCbfPreview) return 1;
    const std::int64_t line = static_cast<std::int64_t>(CBF_ArgResult().value);
    const ScriptFrame& f = ZevTop();
    if (g_zev.top == 0 || line < 1 || line >= f.statementCount) CBF_ErrorAtArg("##zev_nosline");
    *labelFrame = g_zev.top;
    *labelStatement = f.statements + (line - 1);
    return 1;
  }
  CBF_Accept(&g_labelTable[1]);
  char name[kLabelMax + 1];
  CBF_WordArgToBuffer(" <label> ", name, sizeof name, static_cast<int>(kLabelMax) | kCbfWordRequired, nullptr);
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  if (g_zev.top == 0) CBF_ErrorAtArg("##zev_nosline");
  const std::string label = name;
  ScriptFrame& current = ZevTop();
  if (ScriptStatement* s = SearchLabel(current.statements, current.statementCount, label)) {
    *labelFrame = g_zev.top;
    *labelStatement = s;
    return 1;
  }
  const ScriptStatement* searched = current.statements;
  for (int i = g_zev.top; i > 0; --i) {
    ScriptFrame& f = ZevFrame(i);
    if (f.kind != FRAME_SCRIPT || f.statements == searched) continue;
    if (ScriptStatement* s = SearchLabel(f.statements, f.statementCount, label)) {
      *labelFrame = i;
      *labelStatement = s;
      return 1;
    }
    searched = f.statements;
  }
  WIN_SetSearchItem(label);
  WIN_Error("#zev_labnotfnd");
}

void ZEV_GotoLabel(ScriptStatement* target) {
  if (g_zev.top == 0 || !target || !InStatements(ZevTop(), target)) WIN_Error("#zev_nest");
  int index = g_zev.top;
  int level = CurrentLevel();
  for (;;) {
    const ScriptFrame& f = ZevFrame(index);
    if (!ZevIsLoop(f.kind) && target->level >= level) break;
    if (f.kind == FRAME_SCRIPT || f.kind == FRAME_GOSUB || index <= 1) WIN_Error("#zev_nest");
    level = LevelBelow(index);
    --index;
  }
  const ScriptFrame& stay = ZevFrame(index);
  if (target->level != level) WIN_Error("#zev_nest");
  if (stay.kind == FRAME_BLOCK) {
    const ScriptStatement* open = stay.origin;
    if (!open || !open->target || target <= open || target >= open->target) WIN_Error("#zev_nest");
  }
  PopAbove(index);
  ZevTop().current = target;
}

void ZEV_JumpToLabel(int frame, ScriptStatement* target) {
  if (!target || target->level != 1) WIN_Error("#zev_nest");
  int index = std::min(frame, g_zev.top);
  while (index > 0 && ZevFrame(index).kind != FRAME_SCRIPT) --index;
  if (index == 0 || !InStatements(ZevFrame(index), target)) WIN_Error("#zev_nest");
  PopAbove(index);
  ZevTop().current = target;
}

// ---- Running statements -----------------------------------------------------------------------

void ZEV_ExecuteStatement(ScriptStatement*& current, const char* text, int encrypted) {
  ScriptStatement* first = current;
  ExecutingScope scope(first, g_zev.top);
  CommandText buffer;
  std::string& command = buffer.text;
  const char* from = text ? text : ZevCommandText(*first);
  while (ZevIsBlank(*from)) ++from;
  ZevPlan* plan = first->plan;
  if (!plan || plan->from != from - first->text) {
    // The command text from the statement's lines.
    const char* const start = from;
    command.clear();
    ScriptStatement* s = first;
    for (;;) {
      const char* line = s->text ? s->text : "";
      const char* end = line + std::strlen(line);
      const bool cut = s->commentOffset >= 0;
      if (cut) end = std::min(end, line + s->commentOffset);
      if (s->continued && !cut && end > line && end[-1] == '\\') --end;
      if (from < end) command.append(from, end);
      if (!s->continued || (s + 1)->kind == STMT_END) break;
      ++s;
      from = s->text ? s->text : "";
    }
    plan = MakePlan(first, s, start, command);
    if (!plan) {
      current = s + 1;
      bool macro = false;
      for (const ScriptStatement* line = first; line <= s; ++line) macro = macro || line->hasMacro;
      if (macro && ZEV_ExpandMacros(command) == 0 && !first->continued) first->hasMacro = 0;
      RunCommandText(command, encrypted);
      return;
    }
  }
  current = plan->last + 1;
  bool macro = false;
  for (const ScriptStatement* line = first; line <= plan->last; ++line) macro = macro || line->hasMacro;
  if (!macro) {
    command.assign(plan->text, plan->length);
  } else {
    switch (plan->expansion) {
      case ZevExpansion::None:
        command.assign(plan->text, plan->length);
        if (!first->continued) first->hasMacro = 0;
        break;
      case ZevExpansion::Refs:
        ZevExpandRefs(*plan, command);
        break;
      case ZevExpansion::Full:
        command.assign(plan->text, plan->length);
        if (ZEV_ExpandMacros(command) == 0 && !first->continued) first->hasMacro = 0;
        break;
    }
  }
  RunCommandText(command, encrypted, plan->line);
}

void ZEV_RunStep() {
  g_zev.eventGuard = false;
  WIN_ClearErrorShown();
  WIN_SetBusyMode();
  std::uint64_t t0 = OS_GetMicros64();
  if (g_zev.top > 0 && !ZevTop().statements) {
    ZEV_EndLevel("");
    LoopLevels();
    AfterStatement();
  }
  std::uint64_t lastLook = t0;
  int gap = 1;        // statements between two looks at the clock
  int sinceLook = 0;  // statements run since the last look
  while (g_zev.running) {
    if (g_zev.top == 0) break;
    // a. The display, idle handlers and remote requests every 200 ms; the
    // idle handlers also whenever one of them is due (a sampler's next
    // sample).
    bool serve = false;
    if (++sinceLook >= gap) {
      const std::uint64_t now = OS_GetMicros64();
      gap = now - lastLook < kQuickSpanUs ? std::min(gap * 2, kClockGapMax) : 1;
      lastLook = now;
      sinceLook = 0;
      serve = now - t0 > kServiceUs;
      if (!serve && now >= SYS_NextIdleDue()) {
        SYS_RunIdle();
        if (!g_zev.running || g_zev.top == 0) break;
      }
    }
    if (serve) {
      SCR_PollInput();
      t0 = lastLook = OS_GetMicros64();
      gap = 1;
      if (WIN_BreakFlag()) {
        SCR_DropCommandLineEvents();
        const int stop = ZEV_OnStop();
        WIN_SetBreakFlag(false);
        if (stop) break;
      } else {
        SYS_RunIdle();
        SYS_ServeRemoteFirst();
        SCR_PruneQueue();
      }
      if (!g_zev.running || g_zev.top == 0) break;
    }
    // b. A warning or error stops the script when SETUP.WARNSTOP is on.
    if (WIN_ErrorShown() && SETUP_WarnStop()) {
      WIN_ClearErrorShown();
      if (ZEV_OnStop()) break;
    }
    ScriptFrame& f = ZevTop();
    ScriptStatement* s = f.current;
    if (!s) {
      ZEV_EndLevel("");
      continue;
    }
    // c. The breakpoint.
    if (s == g_zev.breakStatement) {
      if (g_zev.stepMode == 2) {
        g_zev.stepMode = 0;
      } else if (g_zev.stepMode != 1) {
        g_zev.stepMode = 0;
        if (g_zev.breakOnce) {
          g_zev.breakLine = 0;
          g_zev.breakFile.clear();
          g_zev.breakOnce = false;
          g_zev.breakStatement = nullptr;
        }
        break;
      }
    }
    // d. The statement.
    g_zev.controlStatement = true;
    g_zev.elseIfOffset = 0;
    bool empty = false;
    switch (s->kind) {
      case STMT_END:
        ZEV_EndLevel("");
        break;
      case STMT_EMPTY:
        ++f.current;
        empty = true;
        break;
      case STMT_GOTO: {
        ++f.current;
        ExecutingScope scope(s, g_zev.top);
        ZEV_GotoLabel(s->target);
        break;
      }
      case STMT_GOSUB:
        ++f.current;
        ZevPushGosub(s->targetFrame, s->target, "", 0, s);
        break;
      case STMT_RETURN:
        ++f.current;
        ZEV_Return("");
        break;
      case STMT_OPEN: {
        ++f.current;
        ScriptFrame& block = ZEV_PushFrame(FRAME_BLOCK);
        block.blockDevice = DEV_Current();
        block.origin = s;
        break;
      }
      case STMT_CLOSE: {
        ++f.current;
        if (f.kind != FRAME_BLOCK) WIN_Error("#zev_nest");
        SystemDevice* device = f.blockDevice;
        ScriptStatement* next = f.current;
        ZEV_PopFrame();
        ZevTop().current = next;
        if (device && device != DEV_Current()) {
          DEV_SetCurrent(device);
          DEV_SetCommandLineDevice(device);
          CBF_ResetCommandLine();
          CBF_UpdateCursor();
        }
        break;
      }
      case STMT_ELSE:
        ++f.current;
        f.current = ZevAfterStatement(ZevSkipEmpty(f.current));
        break;
      default:
        g_zev.controlStatement = false;
        ZEV_ExecuteStatement(f.current, ZevCommandText(*s), f.encrypted);
        // A statement that runs again (WAIT) waits: the clock is looked at
        // before each of its runs.
        if (g_zev.top > 0 && ZevTop().current == s) gap = 1;
        break;
    }
    if (!empty) {
      // e. An ELSE IF that the IF found continues on its line.
      while (g_zev.elseIfOffset != 0 && g_zev.top > 0) {
        const int offset = g_zev.elseIfOffset;
        g_zev.elseIfOffset = 0;
        ScriptFrame& top = ZevTop();
        ScriptStatement* line = top.current;
        if (!line || !line->text || offset >= line->length) break;
        ZEV_ExecuteStatement(top.current, line->text + offset, top.encrypted);
      }
      if (g_zev.stepMode == 1 && g_zev.running) {
        if (g_zev.top > 0) ZevTop().current = ZevSkipEmpty(ZevTop().current);
        g_zev.stepMode = 0;
        ZEV_Halt();
      }
    }
    // f. Loops; g. the display.
    LoopLevels();
    AfterStatement();
  }
  ZEV_Halt();
}

// ---- Errors and breaks --------------------------------------------------------------------------

int ZEV_OnError() {
  if (!g_zev.running) return 0;
  if (ZEV_RunEventAction("ERROR")) return 1;
  ZEV_Halt();
  // The failing line goes into the command line, to be corrected and run.
  if (g_zev.inStatement && !g_zev.lastCommand.empty()) CBF_SetTypedText(g_zev.lastCommand, -1);
  return 0;
}

int ZEV_OnStop() {
  if (ZEV_RunEventAction("STOP")) return 0;
  CBF_SetRepeatCount(0);
  ZEV_Halt();
  if (ScriptEvent* always = ZEV_FindEvent("ALWAYS"); always && always->action != kZevActionNothing) {
    ScriptEvent* hide = ZEV_AddEvent(g_zev.top, "ALWAYS");
    hide->action = kZevActionNothing;
  }
  return 1;
}
