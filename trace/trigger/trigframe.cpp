// The parser frame of the trigger compilers: token sets, value reading,
// the error and warning routines and the position of errors.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/message.h"
#include "core/par.h"
#include "core/winstatus.h"
#include "trace/trigger/trigskel.h"

namespace {

// Whether a position lies in the parse text (texts of predefined names do not).
bool InText(const TriggerCompiler& c, const char* position) {
  if (!c.base || !position) return false;
  return position >= c.base && position <= c.baseEnd;
}

// Line and column of a position in the program text, counted from the
// source start.
void LineAndColumn(const TriggerCompiler& c, const char* position, int* line, int* column) {
  // For a text of A, newline, BC with the position on C, one newline is passed: the line is 2, and
  // start on B makes the column 2.
  int l = c.sourceLine;
  const char* start = c.sourceStart;
  for (const char* q = c.sourceStart; q < position && *q; ++q) {
    if (*q == '\n') {
      ++l;
      start = q + 1;
    }
  }
  *line = l;
  *column = static_cast<int>(position - start) + 1;
}

// The position of an error: the explicit one, else the token start; a
// name of an expansion text is reported at the predefined name.
const char* ErrorPosition(const TriggerCompiler& c, const char* position) {
  // Inside an expansion the scanner's pointers lead into the predefined name's own text, which has
  // no line or column in the program.
  if (c.depth > 0 && c.expansionAt) return c.expansionAt;
  if (!InText(c, position)) return c.p && InText(c, c.p) ? c.p : c.base;
  return position;
}

void MoveCursorTo(TriggerCompiler& c, const char* position) {
  // The offset is meaningful only while the command processor still holds the buffer this
  // compilation began with; with another parse text the cursor stays untouched.
  if (!c.base || c.base != CBF_ParseText() || !InText(c, position)) return;
  CBF_SetParseCursor(static_cast<std::size_t>(position - c.base));
}

void RecordAt(TriggerCompiler& c, const char* position) {
  if (!c.sourceStart || !InText(c, position)) {
    c.errorLine = 0;
    c.errorColumn = 0;
    return;
  }
  LineAndColumn(c, position, &c.errorLine, &c.errorColumn);
}

}  // namespace

const char* TRIG_Key(TriggerCompiler& c, const char* hashes, const char* rest) {
  // The returned pointer leads into c.key and is good only until the next call, which overwrites
  // the string.
  c.key = std::string(hashes) + c.lang->prefix + "_" + rest;
  return c.key.c_str();
}

bool TRIG_IsInRange(TriggerCompiler& c, unsigned set, int token) {
  // Sets are numbered from 1, so set 1 is sets[0]; 0 or a number past the table raises the
  // internal error and never reaches the lookup.
  if (set == 0 || set > c.lang->sets.size()) {
    TRIG_InternError(c, (std::string(c.lang->prefix) + "_IsInRange.int").c_str());
  }
  for (const TriggerTokenRange& r : c.lang->sets[set - 1].ranges)
    if (token >= r.first && token <= r.last) return true;
  return false;
}

void TRIG_BeginText(TriggerCompiler& c) {
  const char* text = CBF_ParseText();
  c.base = text ? text : "";
  c.baseEnd = c.base + std::strlen(c.base);
  // The cursor is limited to the text length, so the scan starts at the NUL at the latest.
  c.p = c.base + std::min(CBF_ParseCursor(), static_cast<std::size_t>(c.baseEnd - c.base));
  // Lines and columns count from here, while parse cursor offsets count from base; the two differ
  // when the program starts in the middle of the parse text.
  c.sourceStart = c.p;
  c.sourceLine = 1;
  c.line = 1;
  c.lineStart = c.prevLineStart = c.p;
  c.token = c.previous = 0;
  c.tokenStart = c.tokenEnd = c.p;
  c.errorPos = nullptr;
  c.nameLength = -1;
  c.name[0] = '\0';
  c.formula = false;
  c.depth = 0;
  c.expansionAt = nullptr;
  c.radix = CBF_RadixMode();
  c.errorLine = c.errorColumn = 0;
  c.warnings.clear();
  TRIG_ResetNames(c);
}

void TRIG_RestartText(TriggerCompiler& c) {
  // Names, warnings and the radix mode stay as pass 1 left them, and so does c.token: the caller
  // has to read the first token again.
  c.p = c.sourceStart;
  c.line = c.sourceLine;
  c.lineStart = c.prevLineStart = c.sourceStart;
  c.tokenStart = c.tokenEnd = c.p;
  c.errorPos = nullptr;
  c.depth = 0;
  c.expansionAt = nullptr;
  c.formula = false;
}

void TRIG_ReadValue(TriggerCompiler& c, int kind, int widthToken, TriggerDeclTypeFn typeOf) {
  const char* start = c.p;
  c.tokenStart = start;
  MoveCursorTo(c, start);
  int mode = 2;
  // While the text is typed, a value still to come ends the preview.
  if (c.editor && *start == '\0') TRIG_EditorEnd(c, start);
  if (c.editor) {
    PAR_CheckSyntax(start, 0);
    mode = 1;
  } else {
    PAR_Evaluate(start, kParSwQuiet345);
  }
  const ParserResult& r = PAR_Result();
  // The parser's end lies in the text behind the value (an error result
  // names its position instead).
  const char* end = r.p_ib;
  // Without an end at or behind the start and inside the text, the pointer stays at the start and
  // the token is empty.
  if (!end || end < start || !InText(c, end)) end = start;
  const int type = typeOf(mode, kind, widthToken);
  c.p = end;
  c.tokenEnd = end;
  c.previous = c.token;
  c.token = type;
}

void TRIG_ErrorAt(TriggerCompiler& c, const char* position, const char* key) {
  const char* at = ErrorPosition(c, position);
  RecordAt(c, at);
  MoveCursorTo(c, at);
  // The key may be the compiler's own key buffer: raised from a copy.
  const std::string raised = key ? key : "";
  CBF_Error(raised.c_str());
}

void TRIG_Error(TriggerCompiler& c, const char* key) { TRIG_ErrorAt(c, c.errorPos ? c.errorPos : c.tokenStart, key); }

void TRIG_ErrorAtLineEnd(TriggerCompiler& c, bool condition, const char* key) {
  if (condition) return;
  // Reading the end of line has already advanced the counter and lineStart; both go back by one
  // line, which is as far as prevLineStart reaches.
  --c.line;
  c.lineStart = c.prevLineStart;
  TRIG_Error(c, key);
}

void TRIG_Check(TriggerCompiler& c, bool condition, const char* key) {
  if (!condition) TRIG_Error(c, key);
}

void TRIG_Warning(TriggerCompiler& c, const char* key) {
  TriggerWarning w;
  w.key = key ? key : "";
  w.argument = std::string(WIN_MessageArg(0));
  const char* at = ErrorPosition(c, c.tokenStart);
  if (c.sourceStart && InText(c, at)) LineAndColumn(c, at, &w.line, &w.column);
  c.warnings.push_back(w);
  if (c.quiet || c.editor) return;
  // Compilation goes on after a warning, so the cursor, moved only to show the place, is put back.
  const std::size_t saved = CBF_ParseCursor();
  MoveCursorTo(c, at);
  WIN_Warning(w.key.c_str());
  CBF_SetParseCursor(saved);
}

void TRIG_SetMessageArg(TriggerCompiler&, int slot, std::string_view text) {
  WIN_SetMessageArg(slot, text.substr(0, std::min(text.size(), kMessageArgMax)));
}

void TRIG_InternError(TriggerCompiler& c, const char* key) {
  // The argument is set before TRIG_Key builds the outer key, because key may point into c.key,
  // which that call overwrites.
  TRIG_SetMessageArg(c, 0, key ? key : "");
  TRIG_Error(c, TRIG_Key(c, "##", c.lang->internErrorName ? c.lang->internErrorName : "Intern_Error"));
}

void TRIG_InternCheck(TriggerCompiler& c, bool condition, const char* key) {
  if (!condition) TRIG_InternError(c, key);
}

int TRIG_RunTrapped(TriggerCompiler& c, void (*fn)(void*), void* argument) {
  c.errorLine = c.errorColumn = 0;
  const int flag = WIN_ParseErrorFlag();
  // Clearing the flag shows whether fn itself raised an error; afterwards the old value is merged
  // back, so with 1 before and no error in fn the result is 1 | 0 = 1.
  WIN_SetParseErrorFlag(0);
  const int ok = CBF_TryCall(fn, argument);
  const bool raised = WIN_ParseErrorFlag() != 0;
  WIN_SetParseErrorFlag(flag | (raised ? 1 : 0));
  if (!ok && raised && c.errorLine == 0 && c.base && c.base == CBF_ParseText()) {
    // An error that another parser raised (values, options): at the
    // command processor's error offset.
    const int offset = CBF_ErrorOffset();
    if (offset >= 0 && offset <= c.baseEnd - c.base) RecordAt(c, c.base + offset);
  }
  return ok;
}

void TRIG_EditorEnd(TriggerCompiler& c, const char* at) {
  if (c.editorEnd) c.editorEnd(c, at);
  CBF_Abort();
}

void TRIG_CursorAt(const TriggerCompiler& c, const char* at) {
  if (!c.base || c.base != CBF_ParseText() || !at || at < c.base || at > c.baseEnd) return;
  CBF_SetParseCursor(static_cast<std::size_t>(at - c.base));
}

void TRIG_PostTable(CommandEntry* table) {
  if (CBF_ParseDepth() >= kCbfStackLevels - 1) CBF_ResetParseStack();
  CBF_MarkTokenStart();
  CBF_Push(table);
}

void TRIG_AcceptToken(const TriggerCompiler& c, const CommandEntry* row, bool onLastCharacter) {
  const char* end = c.tokenEnd;
  // A token from offset 5 to 8 is accepted at 7 instead of 8; an empty token is not shortened, as
  // the end would fall before its start.
  if (onLastCharacter && end && c.tokenStart && end > c.tokenStart) --end;
  TRIG_CursorAt(c, end);
  CBF_Accept(row);
}

void TRIG_EditorTableAt(const TriggerCompiler& c, const char* at, CommandEntry* table) {
  if (!c.base || c.base != CBF_ParseText() || at < c.base || at > c.baseEnd) return;
  CBF_SetParseCursor(static_cast<std::size_t>(at - c.base));
  CBF_Push(table);
}

int TRIG_ErrorLine(const TriggerCompiler& c) { return c.errorLine; }
int TRIG_ErrorColumn(const TriggerCompiler& c) { return c.errorColumn; }

void TRIG_Compile(TriggerCompiler& c, const TriggerPasses& passes) {
  TRIG_BeginText(c);
  c.editor = false;
  if (passes.begin) passes.begin();
  // Pass 1: declarations, names, levels and resources.
  c.pass2 = false;
  c.pass1 = true;
  if (passes.initPass1) passes.initPass1();
  TRIG_GetSymbol(c);
  WIN_Service();
  if (passes.program) passes.program();
  WIN_Service();
  // Pass 2 over the same text.
  TRIG_RestartText(c);
  // An error in pass 1 does not return here, so pass 2 starts only after a pass without errors and
  // finds the names in the table, those used before their declaration included.
  c.pass1 = false;
  c.pass2 = true;
  if (passes.initPass2) passes.initPass2();
  TRIG_GetSymbol(c);
  if (passes.program) passes.program();
  WIN_Service();
  if (passes.backEnd) passes.backEnd();
}

void TRIG_EditorPass(TriggerCompiler& c, const TriggerPasses& passes) {
  TRIG_BeginText(c);
  // With the flag set, reaching the end of the typed text outside an expansion leaves through
  // TRIG_EditorEnd and does not come back here; warnings are recorded but not shown.
  c.editor = true;
  c.pass1 = c.pass2 = false;
  if (passes.prepareEditor) passes.prepareEditor();
  TRIG_GetSymbol(c);
  if (passes.program) passes.program();
}
