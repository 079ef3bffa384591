// The parse stack, the parse errors and the argument fetchers.
//
// Every fetcher pushes a parse level that names what is expected at the
// cursor, then reads the text there and records the row it accepted.  In
// preview mode a fetcher that reaches the end of the text abandons the parse
// quietly (CBF_Abort), so the stack ends at the level where the user types.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/cbfstate.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/trap.h"
#include "core/toolsvc.h"
#include "core/zev.h"
#include "window/scr.h"
#include "window/windef.h"

namespace {

constexpr int kBeepError = 261;
constexpr std::size_t kParseTextMax = 4200;

bool Previewing() { return g_cbf.executionMode == kCbfPreview; }

bool EndAt(std::size_t c) {
  const std::string& t = g_cbf.parseText;
  return c >= t.size() || t[c] == '\0' || t[c] == '\n';
}

char At(std::size_t c) { return c < g_cbf.parseText.size() ? g_cbf.parseText[c] : '\0'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The argument tables.  Each begins with the accept row; fetchers put their
// prompt label into the value item before they push the table.
constexpr std::uint32_t kAccept = kCmdAccept;
#define CBF_OK_ROW {kAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"}
#define CBF_END_ROW {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}

CommandEntry g_endTable[] = {CBF_OK_ROW, CBF_END_ROW};
CommandEntry g_wordTable[] = {CBF_OK_ROW,
                              {kCmdValueItem, nullptr, nullptr, " <word>  ", 0, nullptr, nullptr},
                              CBF_END_ROW};
CommandEntry g_onOffTable[] = {CBF_OK_ROW,
                               {kCmdKeyword, "OFF", nullptr, "   OFF   ", 2, nullptr, nullptr},
                               {kCmdKeyword, "ON", nullptr, "   ON    ", 1, nullptr, nullptr},
                               CBF_END_ROW};
CommandEntry g_highLowTable[] = {CBF_OK_ROW,
                                 {kCmdKeyword, "L", "LOW", "   LOW   ", 2, nullptr, nullptr},
                                 {kCmdKeyword, "H", "HIGH", "  HIGH   ", 1, nullptr, nullptr},
                                 CBF_END_ROW};
CommandEntry g_optionsLevel[] = {{kCmdOptionsItem, "/", nullptr, " options ", 0, nullptr, nullptr},
                                 CBF_END_ROW};

#undef CBF_OK_ROW
#undef CBF_END_ROW

// True while the message line shows this key through the parse-error painter
// and nothing changed since it was painted.
bool AlreadyShown(const char* key) {
  return WIN_MessagePainter() == &CBF_PaintParseError && WIN_MessageHelpKey() == key &&
         g_cbf.paintedKey == key && g_cbf.paintedCounter == g_cbf.changeCounter;
}

// Reads a keyword token of up to `limit` characters for the long lookups
// (the delimiters and codes of CBF_ScanKeyword; a longer word is cut).
void ScanLong(std::size_t limit) {
  std::size_t c = g_cbf.cursor;
  std::string word;
  g_cbf.lockedMet = false;
  g_cbf.lockedRow = nullptr;
  g_cbf.tokenStart = c;
  while (!EndAt(c) && !CbfIsBlank(At(c)) && At(c) != '.' && At(c) != ':' && word.size() < limit) {
    word += Upper(At(c));
    ++c;
  }
  if (EndAt(c) && Previewing()) {
    g_cbf.cursor = c;
    CBF_Abort();
  }
  g_cbf.delimiter = kCbfDelimBlank;
  if (At(c) == '.') {
    ++c;
    if (CbfIsBlank(At(c))) {
      ++c;
    } else if (!EndAt(c) || Previewing()) {
      g_cbf.delimiter = kCbfDelimDot;
    }
  } else if (At(c) == ':') {
    g_cbf.delimiter = kCbfDelimColon;
    ++c;
    if (At(c) == ':') ++c;
  } else if (CbfIsBlank(At(c))) {
    ++c;
  }
  g_cbf.cursor = c;
  g_cbf.longToken = word;
}

// Reads a word up to a blank or tab (or the end) of at most `limit` upper-case
// characters into the long token; the delimiter code is 9.
bool ReadUpperWord(std::size_t limit) {
  std::size_t c = g_cbf.cursor;
  std::string word;
  g_cbf.lockedMet = false;
  g_cbf.lockedRow = nullptr;
  g_cbf.tokenStart = c;
  while (!EndAt(c) && !CbfIsBlank(At(c))) {
    if (word.size() >= limit) return false;
    word += Upper(At(c));
    ++c;
  }
  if (EndAt(c) && Previewing()) {
    g_cbf.cursor = c;
    CBF_Abort();
  }
  if (CbfIsBlank(At(c))) ++c;
  g_cbf.cursor = c;
  g_cbf.delimiter = kCbfDelimBlank;
  g_cbf.longToken = word;
  return true;
}

CommandEntry* FindLong(CommandEntry* table) {
  g_cbf.foundIndex = -1;
  return CbfFindToken(table, g_cbf.longToken.c_str(), g_cbf.delimiter);
}

// Calls the accepted row: its handler with its value, or for a group without
// handler a sub-keyword of its table.
// A command reached below a group: a window it defines takes the command's
// help key rather than the group's.
void TakeCommandHelpKey(const CommandEntry* row) {
  const std::uint32_t kind = CBF_Kind(*row);
  if (g_cbf.executionMode == kCbfPreview || !row->helpKey || !*row->helpKey) return;
  if (kind == kCmdCommand || kind == kCmdSubCommand || kind == kCmdGroup) WIN_SetDefiningHelpKey(row->helpKey);
}

int CallRow(CommandEntry* row) {
  TakeCommandHelpKey(row);
  if (row->handler) return row->handler(row->value);
  if (CBF_Kind(*row) == kCmdGroup) CBF_SubKeyword(CBF_ValueTable(row->value));
  return 1;
}

// Scans a keyword and looks it up; unknown or locked words are errors.
CommandEntry* ScanAndFind(CommandEntry* table) {
  CBF_ScanKeyword();
  if (g_cbf.token[0] == '\0' && g_cbf.delimiter != kCbfDelimColon) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_ErrNeedKeyword();
  }
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_ErrInvalidCommand();
  }
  return row;
}

int KeywordAt(CommandEntry* table, bool push) {
  CBF_SkipBlanks();
  if (push) CBF_Push(table);
  if (CBF_AtEnd()) CBF_ErrNeedKeyword();
  CommandEntry* row = ScanAndFind(table);
  if (push) CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

// ON/OFF and LOW/HIGH: the row of the current level's table that the word
// names; 0 (cursor unchanged) for another word or none.
int PairArg(std::uint8_t* flag, bool apply) {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    if (Previewing()) CBF_Abort();
    return 0;
  }
  std::size_t start = g_cbf.cursor;
  if (!ReadUpperWord(kCbfTokenMax) || !FindLong(CbfTop().table)) {
    g_cbf.cursor = start;
    return 0;
  }
  CommandEntry* row = CBF_FoundEntry();
  CBF_Accept(row);
  CBF_SkipBlanks();
  int result = static_cast<int>(row->value);
  if (apply && flag && !Previewing()) *flag = result == 1 ? 1 : 0;
  return result;
}

// ON, OFF or nothing.  The action is returned for the caller to apply:
// 1 set, 2 clear, 3 toggle, 0 none.
int ToggleArg(std::uint8_t* flag, CommandEntry* table, const char* onlyKey,
              const char* onlyInScriptKey, int* action) {
  CBF_SkipBlanks();
  CBF_Push(table);
  int r = PairArg(flag, false);
  if (r) {
    *action = r == 1 ? 1 : 2;
    return 1;
  }
  if (!CBF_AtEnd()) CBF_ErrorAtArg(onlyKey);
  *action = 0;
  if (!Previewing()) {
    if (g_cbf.executionMode == kCbfScript || ZEV_IsRunning()) CBF_Error(onlyInScriptKey);
    *action = 3;
  }
  return 0;
}

void Apply(std::uint8_t* flag, int action) {
  if (!flag || Previewing()) return;
  if (action == 1) *flag = 1;
  if (action == 2) *flag = 0;
  if (action == 3) *flag = *flag ? 0 : 1;
}

// Reads a word into the buffer: at most `limit` characters, ended by a blank
// or tab (and a line feed); `quote` groups blanks and is dropped (0: none).
int ReadWordInto(char* buffer, std::size_t capacity, std::size_t limit, char quote,
                 bool commaIsEmpty) {
  limit = std::min(limit, capacity ? capacity - 1 : 0);
  std::size_t c = g_cbf.cursor;
  std::size_t n = 0;
  bool quoted = false;
  if (commaIsEmpty && At(c) == ',' && (EndAt(c + 1) || CbfIsBlank(At(c + 1)))) {
    g_cbf.cursor = c + 1;
    CBF_SkipBlanks();
    if (capacity) buffer[0] = '\0';
    return 0;
  }
  while (!EndAt(c) && (quoted || !CbfIsBlank(At(c)))) {
    char ch = At(c);
    ++c;
    if (quote && ch == quote) {
      quoted = !quoted;
      continue;
    }
    if (n >= limit) {
      g_cbf.cursor = c - 1;
      CBF_ErrorAtArg("##cbf_toolongspec");
    }
    buffer[n++] = ch;
  }
  if (capacity) buffer[n] = '\0';
  if (EndAt(c) && Previewing()) {
    g_cbf.cursor = c;
    CBF_Abort();
  }
  g_cbf.cursor = c;
  CBF_SkipBlanks();
  return n ? static_cast<unsigned char>(buffer[0]) : 0;
}

CommandEntry* WordTable(const char* label, const char* longName, bool required) {
  g_wordTable[1].label = label ? label : " <word>  ";
  g_wordTable[1].longName = longName;
  return required ? &g_wordTable[1] : g_wordTable;
}

}  // namespace

void CbfPushLevel(CommandEntry* table, CbfCompletionFn callback, bool mayAbort) {
  if (!table) return;
  ParseStack& s = CbfStack();
  if (s.top >= kCbfStackLevels) CBF_Error("#cbf_stackov");
  ParseLevel& top = s.levels[static_cast<std::size_t>(s.top)];
  if (top.end < 0) top.end = static_cast<std::int16_t>(g_cbf.cursor);
  ++s.top;
  s.levels[static_cast<std::size_t>(s.top)] =
      ParseLevel{table, nullptr, callback, static_cast<std::uint16_t>(g_cbf.cursor), -1};
  if (mayAbort && Previewing() && CBF_AtEnd()) CBF_Abort();
}

ParseStack& CbfStack() { return *g_cbf.current; }
ParseLevel& CbfTop() { return g_cbf.current->levels[static_cast<std::size_t>(g_cbf.current->top)]; }

CommandEntry* CBF_EndTable() { return g_endTable; }
CommandEntry* CBF_OnOffTable() { return g_onOffTable; }
CommandEntry* CBF_HighLowTable() { return g_highLowTable; }

// ---- Parse text --------------------------------------------------------------------------

void CBF_SetParseText(const char* text) {
  g_cbf.parseText = text ? text : "";
  g_cbf.cursor = 0;
}
const char* CBF_ParseText() { return g_cbf.parseText.c_str(); }
std::size_t CBF_ParseCursor() { return g_cbf.cursor; }
void CBF_SetParseCursor(std::size_t offset) {
  g_cbf.cursor = std::min(offset, g_cbf.parseText.size());
}
bool CBF_AtEnd() { return EndAt(g_cbf.cursor); }

void CBF_SkipBlanks() {
  while (CbfIsBlank(At(g_cbf.cursor))) ++g_cbf.cursor;
}

// ---- Parse stack ------------------------------------------------------------------------

void CBF_Push(CommandEntry* table) { CbfPushLevel(table, nullptr, true); }

void CBF_PushWithCallback(CommandEntry* table, CbfCompletionFn callback) {
  CbfPushLevel(table, callback, true);
}

void CBF_PushAtEnd(CommandEntry* table, CbfCompletionFn callback) {
  if (!table) return;
  ParseStack& s = CbfStack();
  if (s.top >= kCbfStackLevels) WIN_Error("#cbf_stackov");
  ParseLevel& top = s.levels[static_cast<std::size_t>(s.top)];
  if (top.end < 0) top.end = static_cast<std::int16_t>(top.start);
  std::uint16_t start = static_cast<std::uint16_t>(top.end);
  ++s.top;
  s.levels[static_cast<std::size_t>(s.top)] = ParseLevel{table, nullptr, callback, start, -1};
}

void CBF_PushFolder(CommandEntry* table) {
  const int before = CbfStack().top;
  CBF_PushAtEnd(table, nullptr);
  ParseStack& s = CbfStack();
  if (s.top > before) s.levels[static_cast<std::size_t>(s.top)].folder = true;
}

void CBF_Accept(const CommandEntry* row) {
  ParseLevel& top = CbfTop();
  top.accepted = row;
  if (row) {
    std::uint32_t kind = CBF_Kind(*row);
    if ((kind == kCmdCommand || kind == kCmdSubCommand || kind == kCmdDevice || kind == kCmdGroup) &&
        row->helpKey)
      g_cbf.commandHelpKey = row->helpKey;
    if ((kind == kCmdCommand || kind == kCmdGroup) && g_cbf.commandStart < 0) {
      g_cbf.commandStart = static_cast<int>(g_cbf.tokenStart);
      SystemDevice* d = DEV_Current();
      g_cbf.commandPrompt = d ? d->prompt : "";
    }
  }
  if (top.end < 0) top.end = static_cast<std::int16_t>(g_cbf.cursor);
}

void CBF_ResetParseStack() {
  ParseStack& s = CbfStack();
  s.levels[0] = ParseLevel{g_endTable, nullptr, nullptr, 0, -1};
  s.top = 0;
}

void CBF_ResetParse() {
  g_cbf.cursor = 0;
  g_cbf.errorPosition = -1;
  g_cbf.errorOffset = -1;
  WIN_SetParseErrorFlag(0);
  g_cbf.commandStart = -1;
  g_cbf.commandHelpKey = nullptr;
  g_cbf.historyRow = nullptr;
  g_cbf.historyAge = 0;
}

void CBF_BeginNestedParse() {
  CBF_RestoreParseStack();
  if (g_cbf.current != &g_cbf.nestedStack) {
    g_cbf.beforeNested = g_cbf.current;
    g_cbf.ownerBeforeNested = g_cbf.owner;
  }
  g_cbf.current = &g_cbf.nestedStack;
  CBF_ResetParseStack();
  g_cbf.owner = 0;
}

void CBF_EndNestedParse() {
  if (g_cbf.current == &g_cbf.nestedStack && g_cbf.beforeNested) {
    g_cbf.current = g_cbf.beforeNested;
    g_cbf.beforeNested = nullptr;
    // A text parsed on the side (a loaded program, a menu file) leaves the
    // command line to whoever had it.
    g_cbf.owner = g_cbf.ownerBeforeNested;
  }
}

void CBF_RestoreParseStack() {
  if (g_cbf.savedOuter) {
    g_cbf.current = g_cbf.savedOuter;
    g_cbf.savedOuter = nullptr;
  }
}

void CBF_SaveParseState() {
  if (g_cbf.owner == 1 && g_cbf.current == &g_cbf.mainStack) {
    g_cbf.savedTop = g_cbf.mainStack.top;
    g_cbf.savedReady = true;
  }
}

int CBF_GetCursorColumn() { return g_cbf.cursorColumn; }
void CBF_SetCursor(int column) { CBF_SetCursorColumn(column); }

int CBF_ParseDepth() { return CbfStack().top; }

const ParseLevel& CBF_ParseLevelAt(int index) {
  const ParseStack& s = CbfStack();
  index = std::clamp(index, 0, s.top);
  return s.levels[static_cast<std::size_t>(index)];
}

const ParseLevel& CBF_TopLevel() { return CbfTop(); }

// ---- Errors ------------------------------------------------------------------------------

void CBF_PaintParseError() {
  // The command line is drawn with the error position by the redraw pass
  // (CBF_ErrorPosition); the painter marks the message as a parse error.
}

void CBF_NoteStateChange() { ++g_cbf.changeCounter; }

namespace {

// The position of an error at the cursor: its column in the command line
// (only typed lines have one) and its offset in the parse text.
void RecordPosition() {
  int position = g_cbf.cursor < kParseTextMax ? static_cast<int>(g_cbf.cursor) : -1;
  if (g_cbf.source != kCbfSourceTyped) position = -1;
  g_cbf.errorPosition = position;
  g_cbf.errorOffset = static_cast<int>(g_cbf.cursor);
}

}  // namespace

void CBF_ShowErrorAt(const char* key, int warning) {
  const bool typed = g_cbf.source == kCbfSourceTyped;
  RecordPosition();
  if (!key) return;
  // An unknown command or option is named: the word at the error position.
  if (std::strcmp(key, "##cbf_invcomm") == 0) {
    const std::string& text = g_cbf.parseText;
    const std::size_t from = std::min(g_cbf.cursor, text.size());
    std::size_t end = from;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '/' && text[end] != ',' &&
           text[end] != ';')
      ++end;
    WIN_SetSearchItem(std::string_view(text).substr(from, end - from));
  }
  if (typed && AlreadyShown(key)) return;
  // The preview of a typed line meets its error again at every keystroke,
  // and the line's run once more: the message area takes it once per line.
  const bool again = typed && g_cbf.loggedKey == key && g_cbf.loggedCounter == g_cbf.changeCounter;
  const std::uint32_t kind = typed ? kMsgParseError : kMsgError;
  if (WIN_BeginMessage(&CBF_PaintParseError, kind, key)) {
    TOOL_Services().helpShowErrorForKey(warning ? 1 : 0);
    WIN_FinishErrorText();
    if (!again) WIN_LogMessageLine();
    // What a typed line met while it ran (not in its preview) stays on the
    // message line after it, also when the line went on and succeeded.
    if (typed && g_cbf.executionMode != kCbfPreview) WIN_PinMessage();
  }
  if (typed) {
    // After the line's run the next line's errors are new ones.
    g_cbf.loggedKey = g_cbf.executing > 0 ? std::string() : std::string(key);
    g_cbf.loggedCounter = g_cbf.changeCounter;
  }
  g_cbf.paintedKey = key;
  g_cbf.paintedCounter = g_cbf.changeCounter;
}

void CBF_Error(const char* key) {
  WIN_SetParseErrorFlag(1);
  RecordPosition();
  if (g_cbf.source != kCbfSourceTest) {
    // A typed line is previewed at every keystroke: the same error is not
    // repeated while it is still shown and nothing changed meanwhile.
    if (!(g_cbf.source == kCbfSourceTyped && key && AlreadyShown(key))) {
      WIN_Beep(kBeepError);
      CBF_ShowErrorAt(key, 0);
    }
  }
  CBF_Abort();
}

void CBF_ErrorAtArg(const char* key) {
  g_cbf.cursor = CbfTop().start;
  CBF_Error(key);
}

void CBF_ErrValueTooLarge() { CBF_ErrorAtArg("##cbf_valtoolarge"); }
void CBF_ErrLocked() { CBF_ErrorAtArg("##cbf_lockcomm"); }
void CBF_ErrValueTooSmall() { CBF_ErrorAtArg("##cbf_valtoosmall"); }
void CBF_ErrInvalidValue() { CBF_ErrorAtArg("##cbf_invval"); }
void CBF_ErrSyntax() { CBF_ErrorAtArg("##cbf_serror"); }
void CBF_ErrNeedKeyword() { CBF_Error("##cbf_needkeyword"); }
void CBF_ErrValueTooLargeHere() { CBF_Error("##cbf_valtoolarge"); }
void CBF_ErrValueTooSmallHere() { CBF_Error("##cbf_valtoosmall"); }
namespace {

struct LockReason {
  const CommandEntry* table;
  CbfLockReason reason;
};
std::vector<LockReason> g_lockReasons;

// The key that a locked row is refused with: its table owner's, else the
// generic one.
const char* LockedKey(const CommandEntry* row) {
  if (row) {
    for (const LockReason& r : g_lockReasons) {
      for (const CommandEntry* e = r.table; e->flags != 0; ++e) {
        if (e != row) continue;
        if (const char* key = r.reason(*row)) return key;
        return "##cbf_lockcomm";
      }
    }
  }
  return "##cbf_lockcomm";
}

// An unknown word of a root table that names a device with a dot after it
// ("ZOV.state"): the device's commands follow its prompt.  A tool device
// whose hardware is missing has no version text.
const char* DeviceKey() {
  if (g_cbf.delimiter != kCbfDelimDot || g_cbf.token[0] == '\0') return nullptr;
  bool root = false;
  for (std::size_t i = 0; i < DEV_Count(); ++i)
    if (const SystemDevice* d = DEV_At(i); d && d->rootTable == CbfTop().table) root = true;
  if (!root) return nullptr;
  const char* token = g_cbf.token.data();
  for (std::size_t i = 0; i < DEV_Count(); ++i) {
    const SystemDevice* d = DEV_At(i);
    if (!d || d->toolKind == 0) continue;
    if (std::strcmp(token, d->shortName) != 0 && std::strcmp(token, d->longName) != 0) continue;
    return d->version && d->version[0] ? "##cbf_devcomm" : "##cbf_devboxcomm";
  }
  return nullptr;
}

}  // namespace

void CBF_SetLockReason(const CommandEntry* table, CbfLockReason reason) {
  for (LockReason& r : g_lockReasons) {
    if (r.table == table) {
      r.reason = reason;
      return;
    }
  }
  g_lockReasons.push_back({table, reason});
}

void CBF_ErrInvalidCommand() {
  if (g_cbf.lockedMet) CBF_Error(LockedKey(g_cbf.lockedRow));
  if (const char* key = DeviceKey()) {
    WIN_SetSearchItem(g_cbf.token.data());
    CBF_Error(key);
  }
  CBF_Error("##cbf_invcomm");
}
void CBF_ErrTooLong() { CBF_Error("##cbf_toolongspec"); }
void CBF_ErrNotImplemented() { CBF_Error("##notimp"); }
void CBF_ErrSyntaxHere() { CBF_Error("##cbf_serror"); }

void CBF_Abort() {
  CBF_SaveParseState();
  throw TrapJump{TrapJump::Kind::Parse, {}};
}

void CBF_RequireEnd() {
  CBF_SkipBlanks();
  if (CBF_AtEnd()) {
    if (Previewing()) CBF_Abort();
    return;
  }
  CBF_Error("##cbf_nomorearg");
}

std::size_t CBF_NeedArg() {
  if (Previewing() && CBF_AtEnd()) CBF_Abort();
  return g_cbf.cursor;
}

std::size_t CBF_MarkArgStart() {
  CbfTop().start = static_cast<std::uint16_t>(g_cbf.cursor);
  return CBF_NeedArg();
}

void CBF_MarkArgEnd() { CbfTop().end = static_cast<std::int16_t>(g_cbf.cursor); }

void CBF_MarkTokenStart() { g_cbf.tokenStart = g_cbf.cursor; }

void CBF_ReportError(const char* key) {
  if (g_cbf.source != kCbfSourceTest) {
    WIN_Beep(kBeepError);
    CBF_ShowErrorAt(key, 1);
  }
}

void CBF_ErrLineTooLong() { CBF_ReportError("#cbf_linetoolong"); }

int CBF_ErrorPosition() { return g_cbf.errorPosition; }
int CBF_ErrorOffset() { return g_cbf.errorOffset; }

// ---- Keyword fetchers ---------------------------------------------------------------------

void CBF_EndOfArgs() { CBF_RequireEnd(); }

int CBF_Keyword(CommandEntry* table) { return KeywordAt(table, true); }
int CBF_KeywordIn(CommandEntry* table) { return KeywordAt(table, false); }

int CBF_SubKeyword(CommandEntry* table) {
  if (g_cbf.delimiter != kCbfDelimDot) return 0;
  CBF_Keyword(table);
  return 1;
}

namespace {

int SubCommandAt(std::uintptr_t groupTable, bool push) {
  CommandEntry* table = CBF_ValueTable(groupTable);
  if (g_cbf.delimiter == kCbfDelimDot) {
    if (push) CBF_Push(table);
    CommandEntry* row = ScanAndFind(table);
    if (push) CBF_Accept(row);
    CBF_SkipBlanks();
    return CallRow(row);
  }
  if (push) CBF_Push(table);
  // The default row follows the table's accept row.
  CommandEntry* row = &table[CBF_Kind(table[0]) == kCmdAccept ? 1 : 0];
  if (row->flags == 0 || (row->flags & kCmdDisabled)) CBF_Error("##cbf_invcomm");
  if (row->flags & kCmdLocked) CBF_Error(LockedKey(row));
  if (push) CBF_Accept(row);
  TakeCommandHelpKey(row);
  return row->handler ? row->handler(row->value) : 1;
}

}  // namespace

int CBF_SubCommand(std::uintptr_t groupTable) { return SubCommandAt(groupTable, true); }
int CBF_SubCommandIn(std::uintptr_t groupTable) { return SubCommandAt(groupTable, false); }

int CBF_TryKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  if (CBF_AtEnd()) return 0;
  CommandEntry* row = ScanAndFind(table);
  CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

int CBF_OptionalKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  if (CBF_AtEnd() || At(g_cbf.cursor) == '/') {
    CBF_Accept(&table[0]);
    return 0;
  }
  if (At(g_cbf.cursor) == ',') {
    ++g_cbf.cursor;
    CBF_SkipBlanks();
    CBF_Accept(&table[0]);
    return 0;
  }
  CommandEntry* row = ScanAndFind(table);
  CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

int CBF_TryWordKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  if (CBF_AtEnd()) return 0;
  if (!ReadUpperWord(32)) CBF_ErrorAtArg("##cbf_toolongspec");
  CommandEntry* row = FindLong(table);
  if (!row) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_ErrInvalidCommand();
  }
  CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

int CBF_KeywordCall(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  std::size_t start = g_cbf.cursor;
  ScanLong(254);
  if (g_cbf.longToken.empty()) {
    g_cbf.cursor = start;
    CBF_ErrNeedKeyword();
  }
  CommandEntry* row = FindLong(table);
  if (!row) {
    g_cbf.cursor = start;
    return 0;
  }
  CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

int CBF_MatchKeyword(CommandEntry* table, int flags) {
  const bool quiet = (flags & 2) != 0;
  CBF_SkipBlanks();
  if (!table) table = CbfTop().table;
  if (!quiet) CBF_Push(table);
  std::size_t start = g_cbf.cursor;
  if (flags & 1) {
    ScanLong(254);
  } else if (!ReadUpperWord(255)) {
    g_cbf.cursor = start;
    return 0;
  }
  CommandEntry* row = FindLong(table);
  if (!row) {
    g_cbf.cursor = start;
    return 0;
  }
  if (!quiet) CBF_Accept(row);
  CBF_SkipBlanks();
  return 1;
}

int CBF_KeywordArg(CommandEntry* table) { return CBF_MatchKeyword(table, 0); }

int CBF_RequireKeyword(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(table);
  CBF_ScanKeyword();
  CommandEntry* row = CBF_FindEntry(table);
  if (!row) {
    g_cbf.cursor = g_cbf.tokenStart;
    CBF_Error(g_cbf.lockedMet ? "##cbf_lockkeyw" : "##cbf_invkeyw");
  }
  CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
  return 1;
}

// ---- ON/OFF and LOW/HIGH ---------------------------------------------------------------------

int CBF_OnOffArg(std::uint8_t* flag) { return PairArg(flag, true); }

int CBF_OnOffKeywordArg(std::uint8_t* flag) {
  CBF_SkipBlanks();
  CBF_Push(g_onOffTable);
  int r = PairArg(flag, true);
  if (!r && !CBF_AtEnd()) CBF_ErrorAtArg("##cbf_onlyonoff");
  return r;
}

int CBF_HighLowArg(std::uint8_t* flag) { return PairArg(flag, true); }

int CBF_OnOffToggleArg(std::uint8_t* flag) {
  int action = 0;
  int r = ToggleArg(flag, g_onOffTable, "##cbf_onlyonoff", "#cbf_onlyonoffr", &action);
  Apply(flag, action);
  return r;
}

int CBF_HighLowToggleArg(std::uint8_t* flag) {
  int action = 0;
  int r = ToggleArg(flag, g_highLowTable, "##cbf_onlyhighlow", "#cbf_onlyhighlowr", &action);
  Apply(flag, action);
  return r;
}

int CBF_LastOnOff(std::uint8_t* flag) {
  // The flag changes only when the whole line is right.
  int action = 0;
  int r = ToggleArg(flag, g_onOffTable, "##cbf_onlyonoff", "#cbf_onlyonoffr", &action);
  CBF_EndOfArgs();
  Apply(flag, action);
  return r;
}

int CBF_LastHighLow(std::uint8_t* flag) {
  int action = 0;
  int r = ToggleArg(flag, g_highLowTable, "##cbf_onlyhighlow", "#cbf_onlyhighlowr", &action);
  CBF_EndOfArgs();
  Apply(flag, action);
  return r;
}

// ---- Options ------------------------------------------------------------------------------

namespace {

bool AtOption() { return At(g_cbf.cursor) == '/' && At(g_cbf.cursor + 1) != '/'; }

// While an option is looked up, a word that names none is an unknown
// option (the text of the error names what was not known).
struct OptionLookup {
  OptionLookup() { WIN_SetMessageArg(kMessageArgUnknownWord, "option"); }
  ~OptionLookup() { WIN_SetMessageArg(kMessageArgUnknownWord, "command"); }
  OptionLookup(const OptionLookup&) = delete;
  OptionLookup& operator=(const OptionLookup&) = delete;
};

CommandEntry* FindOption(CommandEntry* table) {
  const OptionLookup lookup;
  return ScanAndFind(table);
}

void OneOption(CommandEntry* table, bool push) {
  if (push) CBF_Accept(&g_optionsLevel[0]);
  ++g_cbf.cursor;  // the "/"
  if (push) CBF_Push(table);
  CommandEntry* row = FindOption(table);
  if (push) CBF_Accept(row);
  CBF_SkipBlanks();
  CallRow(row);
}

}  // namespace

void CBF_Options(CommandEntry* table) {
  for (;;) {
    CBF_SkipBlanks();
    CBF_Push(g_optionsLevel);
    if (!AtOption()) return;
    OneOption(table, true);
  }
}

void CBF_Option(CommandEntry* table) {
  CBF_SkipBlanks();
  CBF_Push(g_optionsLevel);
  if (AtOption()) OneOption(table, true);
}

void CBF_OptionsIn(CommandEntry* table) {
  for (;;) {
    CBF_SkipBlanks();
    if (!AtOption()) return;
    OneOption(table, false);
  }
}

// ---- Words --------------------------------------------------------------------------------

int CBF_WordArg(const char* label, int flags, const char* longName, CbfCompletionFn callback) {
  CBF_SkipBlanks();
  CBF_PushWithCallback(WordTable(label, longName, (flags & kCbfWordRequired) != 0), callback);
  CBF_Accept(&g_wordTable[1]);
  return ReadWordInto(g_cbf.keywordBuffer.data(), g_cbf.keywordBuffer.size(),
                      static_cast<std::size_t>(flags & kCbfWordLengthMask), '`', false);
}

int CBF_QuotedWordArgCb(const char* label, int flags, const char* longName,
                        CbfCompletionFn callback) {
  CBF_SkipBlanks();
  if (label) {
    CBF_PushWithCallback(WordTable(label, longName, (flags & kCbfWordRequired) != 0), callback);
    CBF_Accept(&g_wordTable[1]);
  }
  return ReadWordInto(g_cbf.keywordBuffer.data(), g_cbf.keywordBuffer.size(),
                      static_cast<std::size_t>(flags & kCbfWordLengthMask), '"', false);
}

int CBF_QuotedWordArg(const char* label, int flags, const char* longName) {
  return CBF_QuotedWordArgCb(label, flags, longName, nullptr);
}

int CBF_WordArgToBuffer(const char* label, char* buffer, std::size_t capacity, int flags,
                        const char* longName) {
  CBF_SkipBlanks();
  CBF_Push(WordTable(label, longName, (flags & kCbfWordRequired) != 0));
  CBF_Accept(&g_wordTable[1]);
  return ReadWordInto(buffer, capacity, static_cast<std::size_t>(flags & kCbfWordLengthMask), 0,
                      (flags & kCbfWordRequired) == 0);
}

int CBF_NameArg(const char* label, int flags, const char* longName) {
  return CBF_WordArgToBuffer(label, g_cbf.keywordBuffer.data(), g_cbf.keywordBuffer.size(), flags,
                             longName);
}

void CBF_PushName(const char* label, const char* longName) {
  CBF_SkipBlanks();
  CBF_Push(WordTable(label, longName, false));
}

const char* CBF_KeywordBuffer() { return g_cbf.keywordBuffer.data(); }
