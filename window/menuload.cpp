// The menu language: reading a menu file in two passes into one block,
// installing it as the base file or merging it into the base file's lists,
// removing loaded files, and the line checks of the editor.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/host/file.h"
#include "core/host/mem.h"
#include "core/message.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "tools/edit.h"
#include "tools/filearg.h"
#include "window/langtext.h"
#include "window/menu.h"
#include "window/menuint.h"
#include "window/scrproto.h"

void MenuBlockMemory::operator()(void* block) const { MEM_Free(block); }

namespace {

using langtext::At;
using langtext::FirstNonBlank;
using langtext::IsComment;
using langtext::LineEnd;
using langtext::LineEndOf;

MenuState g_menu;
void MenuReset() { g_menu = MenuState{}; }
KvnResetRegistration g_menuReset(MenuReset);

// ---- Statements ---------------------------------------------------------------------------

enum Statement : int {
  kStMenu, kStMenuItem, kStPopup, kStSeparator, kStToolbar, kStToolItem, kStButtons, kStReplace, kStAddHere,
  kStDelete, kStBefore, kStAfter, kStAdd, kStDefault, kStTearoff, kStHelp, kStTranslate, kStEnable, kStIf,
  kStElse, kStOpen, kStClose,
};

int MenuStatement(std::uintptr_t value);

#define ROW(name, label, value, help) {kCmdCommand, name, nullptr, label, value, &MenuStatement, help}
CommandEntry g_keywords[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    ROW("MENU", "  MENU   ", kStMenu, "_MENU_MENU"),
    ROW("MENUITEM", "MENUITEM ", kStMenuItem, "_MENU_MENUITEM"),
    ROW("POPUP", "  POPUP  ", kStPopup, "_MENU_POPUP"),
    ROW("SEPARATOR", "SEPARATOR", kStSeparator, "_MENU_SEPARATOR"),
    ROW("TOOLBAR", " TOOLBAR ", kStToolbar, "_MENU_TOOLBAR"),
    ROW("TOOLITEM", "TOOLITEM ", kStToolItem, "_MENU_TOOLITEM"),
    ROW("BUTTONS", "BUTTONS ", kStButtons, "_MENU_BUTTONS"),
    ROW("REPLACE", " REPLACE ", kStReplace, "_MENU_REPLACE"),
    ROW("ADDHERE", " ADDHERE ", kStAddHere, "_MENU_ADDHERE"),
    ROW("DELETE", " DELETE  ", kStDelete, "_MENU_DELETE"),
    ROW("BEFORE", " BEFORE  ", kStBefore, "_MENU_BEFORE"),
    ROW("AFTER", "  AFTER  ", kStAfter, "_MENU_AFTER"),
    ROW("ADD", "   ADD   ", kStAdd, "_MENU_ADD"),
    ROW("DEFAULT", " DEFAULT ", kStDefault, "_MENU_DEFAULT"),
    ROW("TEAROFF", " TEAROFF ", kStTearoff, "_MENU_TEAROFF"),
    ROW("HELP", "  HELP   ", kStHelp, "_MENU_HELP"),
    ROW("TRANSLATE", "TRANSLATE", kStTranslate, "_MENU_TRANSLATE"),
    ROW("ENABLE", " ENABLE  ", kStEnable, "_MENU_ENABLE"),
    ROW("IF", "   IF    ", kStIf, "_MENU_IF"),
    ROW("ELSE", "  ELSE   ", kStElse, "_MENU_ELSE"),
    ROW("(", "    (    ", kStOpen, nullptr),
    ROW(")", "    )    ", kStClose, nullptr),
    {kCmdOptionsItem, "//", nullptr, "   //    ", 0, nullptr, nullptr},
    {kCmdOptionsItem, ";", nullptr, "", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef ROW

// ---- The reader ---------------------------------------------------------------------------------

enum class Pass { Count, Fill, Check };

struct Level {
  MenuEntry* parent = nullptr;   // null for IF and ELSE blocks
  const char* help = nullptr;
  bool conditional = false;
};

struct Reader {
  Pass pass = Pass::Count;
  std::string_view text;       // the whole file
  std::size_t lineStart = 0;   // the line being read
  std::size_t nextLine = 0;    // where reading goes on
  int line = 0;
  std::string lineText;        // the parse text of the line being read
  // Sizes: what the counting pass found, and the room of the filling pass.
  int entries = 0;
  std::size_t strings = 0;
  int entryRoom = 0;
  std::size_t stringRoom = 0;
  MenuEntry* entryArea = nullptr;
  char* stringArea = nullptr;
  MenuEntry scratch;
  // Reading state.
  bool disableNext = false;
  bool defaultNext = false;
  bool tearoffNext = false;
  bool add = false;
  bool openerSeen = false;   // a MENU, POPUP, TOOLBAR or BUTTONS since the last "("
  const char* help = nullptr;
  Level stack[kMenuNestMax];
  int depth = 0;
  MenuEntry* parent = nullptr;
  MenuEntry* pendingParent = nullptr;
  MenuEntry* last = nullptr;
  MenuEntry* top = nullptr;
};

Reader* g_reader = nullptr;  // the reader of the statement being parsed

Reader& R() { return *g_reader; }

// Sets the reader for a scope (loads may nest through the window service).
class ReaderScope {
 public:
  explicit ReaderScope(Reader& r) : saved_(g_reader) { g_reader = &r; }
  ~ReaderScope() { g_reader = saved_; }
  ReaderScope(const ReaderScope&) = delete;
  ReaderScope& operator=(const ReaderScope&) = delete;

 private:
  Reader* saved_;
};

[[noreturn]] void Overrun() {
  // The file read differently in the filling pass than in the counting pass
  // (an expression changed its value): the block has no room for it.
  CBF_Error("##cbf_valtoolarge");
}

const char* Store(std::string_view s) {
  Reader& r = R();
  if (r.pass != Pass::Fill) {
    r.strings += s.size() + 1;
    return "";
  }
  if (r.strings + s.size() + 1 > r.stringRoom) Overrun();
  char* out = r.stringArea + r.strings;
  if (!s.empty()) std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  r.strings += s.size() + 1;
  return out;
}

// Stores raw bytes (a command block) and a terminating zero.
const char* StoreBytes(const std::string& bytes) { return Store(std::string_view(bytes.data(), bytes.size())); }

MenuEntry* NewEntry(std::uint32_t kind) {
  Reader& r = R();
  MenuEntry* e;
  if (r.pass == Pass::Fill) {
    if (r.entries >= r.entryRoom) Overrun();
    e = &r.entryArea[1 + r.entries];
  } else {
    e = &r.scratch;
  }
  ++r.entries;
  *e = MenuEntry{};
  e->kind = kind;
  e->identifier = -1;  // not sent yet
  e->helpKey = r.help;
  // Linking.
  if (r.pass == Pass::Fill) {
    if (r.pendingParent) {
      r.pendingParent->child = e;
      r.pendingParent = nullptr;
    } else if (r.last) {
      r.last->next = e;
    } else if (!r.top) {
      r.top = e;
    }
  } else {
    r.pendingParent = nullptr;
  }
  r.last = e;
  return e;
}

// ---- Text arguments ---------------------------------------------------------------------------------

void SkipBlanks() {
  std::size_t c = CBF_ParseCursor();
  while (At(c) == ' ' || At(c) == '\t') ++c;
  CBF_SetParseCursor(c);
}

bool AtLineEnd() {
  SkipBlanks();
  return LineEnd(At(CBF_ParseCursor()));
}

// Only blanks and tabs may follow the last argument.
void EndLine() {
  if (!AtLineEnd()) CBF_Error("##cbf_nomorearg");
}

// A double-quoted text ("" stands for one quote); false when the line ends
// first (an optional text that is left out).
bool QuotedText(std::string& out) {
  out.clear();
  if (AtLineEnd()) return false;
  std::size_t c = CBF_ParseCursor();
  if (At(c) != '"') CBF_Error("##cbf_serror");
  ++c;
  for (;;) {
    char ch = At(c);
    if (LineEnd(ch)) {
      CBF_SetParseCursor(c);
      CBF_Error("##cbf_serror");
    }
    if (ch == '"') {
      if (At(c + 1) == '"') {
        out.push_back('"');
        c += 2;
        continue;
      }
      ++c;
      break;
    }
    out.push_back(ch);
    ++c;
  }
  CBF_SetParseCursor(c);
  return true;
}

std::string RequiredText() {
  std::string s;
  if (!QuotedText(s)) CBF_Error("##cbf_morearg");
  return s;
}

// An expression of IF and ENABLE: true when not zero.  Only checked in the
// line checks.
bool Condition() {
  SkipBlanks();
  if (AtLineEnd()) CBF_Error("##cbf_morearg");
  if (R().pass == Pass::Check) {
    PAR_ParseStandardArgument(kParBoolean | kParIntKinds, kStdSwCheckOnly);
    return true;
  }
  std::uint32_t type = PAR_ParseStandardArgument(kParBoolean | kParIntKinds, kStdSwNoCheck);
  return type != kParError && PAR_Result().I() != 0;
}

// ---- Lines and blocks ----------------------------------------------------------------------------

// A block that follows the statement line: the next line must begin with an
// opener ('(' or, when allowed, '['); the block runs to the line whose first
// character closes the outermost opener.  Returns the opener met; the block
// text (first block line to the end of the closing line) goes to out.
char ReadBlock(bool parenAllowed, bool bracketAllowed, std::string* out) {
  Reader& r = R();
  // The rest of the statement line is blank (EndLine ran); move to the next line.
  std::size_t at = r.nextLine;
  if (at >= r.text.size()) CBF_Error("#openmissing");
  at = FirstNonBlank(r.text, at);
  const char opener = at < r.text.size() ? r.text[at] : '\0';
  if (!((opener == '(' && parenAllowed) || (opener == '[' && bracketAllowed))) CBF_Error("#openmissing");
  const char closer = opener == '(' ? ')' : ']';
  std::size_t blockStart = LineEndOf(r.text, at) + 1;
  ++r.line;
  g_menu.lastLine = r.line;
  int depth = 1;
  std::size_t lineAt = blockStart;
  for (;;) {
    if (lineAt >= r.text.size()) CBF_Error("#closemissing");
    ++r.line;
    g_menu.lastLine = r.line;
    std::size_t first = FirstNonBlank(r.text, lineAt);
    std::size_t end = LineEndOf(r.text, lineAt);
    if (first < end) {
      if (r.text[first] == opener) ++depth;
      if (r.text[first] == closer) --depth;
    }
    if (depth == 0) {
      if (out) out->assign(r.text.substr(blockStart, end - blockStart));
      r.nextLine = end + 1;
      return opener;
    }
    lineAt = end + 1;
  }
}

// The stored form of a command block.
std::string BlockCommand(const std::string& block) {
  std::string text = block;
  const int lines = MENU_CountBlockLines(text.data(), text.size());
  std::string out;
  out.push_back('\x01');
  out.push_back(static_cast<char>(lines & 0xFF));
  out.push_back(static_cast<char>((lines >> 8) & 0xFF));
  const std::uint32_t length = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  out += text;
  return out;
}

const char* StoreCommand(const std::string& command) {
  if (!command.empty() && command[0] == '\x01') return StoreBytes(command);
  return Store(command);
}

bool IsStop(const std::string& command) {
  if (command.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(command[i])) != "STOP"[i]) return false;
  return true;
}

// ---- Nesting ---------------------------------------------------------------------------------------

void Push(MenuEntry* parent, const char* help, bool conditional) {
  Reader& r = R();
  if (r.depth >= kMenuNestMax) CBF_Error("##menu_nestov");
  r.stack[r.depth++] = Level{parent, help, conditional};
}

// The current parent: the innermost non-empty parent on the stack.
void UpdateParent() {
  Reader& r = R();
  r.parent = nullptr;
  for (int i = r.depth - 1; i >= 0; --i) {
    if (r.stack[i].parent) {
      r.parent = r.stack[i].parent;
      break;
    }
  }
}

void Place(bool ok) {
  if (!ok) CBF_Error("##menu_nesterr");
}

// Placement: the presence of a parent in both passes, its kind when filling.
void NeedParent(std::initializer_list<std::uint32_t> kinds, bool submenu) {
  Reader& r = R();
  if (r.pass == Pass::Check) return;
  Place(r.parent != nullptr);
  if (r.pass != Pass::Fill) return;
  bool ok = submenu && MENU_IsSubmenu(*r.parent);
  for (std::uint32_t k : kinds) ok = ok || r.parent->kind == k;
  Place(ok);
}

void NeedTopLevel() {
  Reader& r = R();
  if (r.pass != Pass::Check) Place(r.parent == nullptr);
}

std::string BlockName() {
  std::string name;
  if (!QuotedText(name) && R().pass != Pass::Check) return {};
  SystemDevice* d = DEV_CommandLineDevice();
  if (name.find(':') == std::string::npos) name = std::string(d && d->helpPrefix ? d->helpPrefix : "") + name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// ---- Statement handlers ------------------------------------------------------------------------------

void StMenu(bool buttons) {
  Reader& r = R();
  const bool given = !AtLineEnd();
  std::string name = given ? BlockName() : std::string();
  if (buttons && !given) CBF_Error("##cbf_morearg");
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedTopLevel();
  std::uint32_t kind = buttons ? kMenuButtons : kMenuBar;
  if (!buttons && r.disableNext) kind |= kMenuDisabled;
  if (!buttons) r.disableNext = false;
  MenuEntry* e = NewEntry(kind);
  e->text = Store(name);
  r.openerSeen = true;
}

void StToolbar() {
  Reader& r = R();
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedTopLevel();
  MenuEntry* e = NewEntry(kMenuToolbar);
  e->text = Store("");
  r.openerSeen = true;
}

void StPopup() {
  Reader& r = R();
  std::string text = RequiredText();
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedParent({kMenuBar}, true);
  std::uint32_t kind = kMenuPopup + (r.defaultNext ? 1 : 0) + (r.tearoffNext ? 2 : 0);
  if (r.disableNext) kind |= kMenuDisabled;
  r.defaultNext = r.tearoffNext = r.disableNext = false;
  MenuEntry* e = NewEntry(kind);
  e->text = Store(text);
  r.openerSeen = true;
}

void StMenuItem() {
  Reader& r = R();
  std::string text = RequiredText();
  std::string command;
  QuotedText(command);
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedParent({kMenuBar, kMenuButtons}, true);
  std::uint32_t kind = r.defaultNext ? kMenuDefaultItem : kMenuItem;
  if (r.disableNext) kind |= kMenuDisabled;
  r.defaultNext = r.disableNext = false;
  if (command.empty()) {
    std::string block;
    ReadBlock(true, false, &block);
    command = BlockCommand(block);
  }
  MenuEntry* e = NewEntry(kind);
  e->text = Store(text);
  e->command = StoreCommand(command);
  if (IsStop(command)) e->identifier = kMenuStopId;
}

void StToolItem() {
  Reader& r = R();
  std::string tooltip = RequiredText();
  std::string first, second;
  QuotedText(first);
  QuotedText(second);
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedParent({kMenuToolbar}, false);
  r.disableNext = false;
  std::string icon, command;
  if (!first.empty() && !second.empty()) {
    icon = first;
    command = second;
  } else {
    const std::string alone = first.empty() ? second : first;
    std::string block;
    if (!alone.empty()) {
      if (ReadBlock(true, true, &block) == '[') {
        icon = "\n" + block;
        command = alone;
      } else {
        command = BlockCommand(block);
        icon = alone;
      }
    } else {
      // Two blocks, one of each kind, in either order.
      char kind = ReadBlock(true, true, &block);
      std::string other;
      ReadBlock(kind == '[', kind == '(', &other);
      if (kind == '[') {
        icon = "\n" + block;
        command = BlockCommand(other);
      } else {
        command = BlockCommand(block);
        icon = "\n" + other;
      }
    }
  }
  if (!icon.empty() && icon[0] == ':' && SCR_DriverLevel() <= 47) icon.erase(0, 1);
  MenuEntry* e = NewEntry(kMenuItem);
  e->text = Store(tooltip);
  e->icon = Store(icon);
  e->command = StoreCommand(command);
  if (IsStop(command)) e->identifier = kMenuStopId;
}

void StSeparator() {
  Reader& r = R();
  EndLine();
  if (r.pass == Pass::Check) return;
  NeedParent({kMenuBar, kMenuToolbar}, true);
  NewEntry(kMenuSeparator);
}

void StMarker(int operation, bool takesText) {
  Reader& r = R();
  std::string text;
  if (takesText) QuotedText(text);
  EndLine();
  if (r.pass == Pass::Check) return;
  if (r.pass != Pass::Check) Place(r.parent != nullptr);
  const char* help = r.help;
  r.help = nullptr;
  MenuEntry* e = NewEntry(kMenuEditMarker);
  r.help = help;
  e->identifier = operation;
  e->text = text.empty() ? nullptr : Store(text);
}

void StTranslate() {
  Reader& r = R();
  std::string from = RequiredText();
  std::string to = RequiredText();
  EndLine();
  if (r.pass == Pass::Check) return;
  Place(r.depth == 1 && r.parent != nullptr);
  if (r.pass == Pass::Fill) {
    const std::uint32_t k = r.parent->kind;
    Place(k == kMenuBar || k == kMenuToolbar || k == kMenuButtons);
  }
  const char* help = r.help;
  r.help = nullptr;
  MenuEntry* e = NewEntry(kMenuEditMarker);
  r.help = help;
  e->identifier = kMarkTranslate;
  std::string pair = from;
  pair.push_back('\0');
  pair += to;
  e->text = StoreBytes(pair);
}

void StHelp() {
  Reader& r = R();
  std::string key;
  QuotedText(key);
  EndLine();
  if (r.pass == Pass::Check) return;
  r.help = key.empty() ? nullptr : Store(key);
}

void StOpen() {
  Reader& r = R();
  EndLine();
  if (r.pass == Pass::Check) return;
  if (!r.openerSeen) CBF_Error("##menu_nobegr");
  r.openerSeen = false;
  Push(r.last, r.help, false);
  r.pendingParent = r.last;
  r.parent = r.last;
  r.help = nullptr;
  r.last = nullptr;
}

void StClose() {
  Reader& r = R();
  EndLine();
  if (r.pass == Pass::Check) return;
  if (r.depth == 0) CBF_Error("##menu_noendr");
  const Level level = r.stack[--r.depth];
  r.pendingParent = nullptr;
  if (level.conditional) {
    r.help = nullptr;
  } else {
    r.last = level.parent;
    r.help = level.help;
  }
  UpdateParent();
}

// Opens the block of a taken IF or ELSE branch: its statements are read as usual.
void TakeBlock() {
  Reader& r = R();
  std::size_t at = r.nextLine;
  if (at >= r.text.size()) CBF_Error("#openmissing");
  at = FirstNonBlank(r.text, at);
  if (at >= r.text.size() || r.text[at] != '(') CBF_Error("#openmissing");
  r.nextLine = LineEndOf(r.text, at) + 1;
  ++r.line;
  g_menu.lastLine = r.line;
  Push(nullptr, nullptr, true);
}

// The line directly behind a skipped block: "ELSE" followed by "IF" and an
// expression (1), "ELSE" alone (2), anything else (0).
int ElseKind(std::size_t at, std::size_t* expression) {
  const std::string_view t = R().text;
  std::size_t c = FirstNonBlank(t, at);
  const std::size_t end = LineEndOf(t, at);
  auto word = [&](const char* w) {
    std::size_t n = std::strlen(w);
    if (c + n > end) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(t[c + i])) != w[i]) return false;
    if (c + n < end && t[c + n] != ' ' && t[c + n] != '\t') return false;
    c = FirstNonBlank(t, c + n);
    return true;
  };
  if (!word("ELSE")) return 0;
  if (c >= end) return 2;
  if (word("IF")) {
    *expression = c;
    return 1;
  }
  return 0;
}

void StIf() {
  Reader& r = R();
  bool holds = Condition();
  EndLine();
  if (r.pass == Pass::Check) return;
  for (;;) {
    if (holds) {
      TakeBlock();
      return;
    }
    ReadBlock(true, false, nullptr);
    std::size_t expression = 0;
    int kind = ElseKind(r.nextLine, &expression);
    if (kind == 0) return;
    // Read the ELSE line: its expression is parsed as a line of its own.
    const std::size_t start = r.nextLine;
    const std::size_t end = LineEndOf(r.text, start);
    ++r.line;
    g_menu.lastLine = r.line;
    r.nextLine = end + 1;
    if (kind == 2) {
      TakeBlock();
      return;
    }
    r.lineStart = start;
    r.lineText.assign(r.text.substr(start, end - start));
    r.lineText.push_back('\n');
    CBF_SetParseText(r.lineText.c_str());
    CBF_SetParseCursor(expression - start);
    holds = Condition();
    EndLine();
  }
}

void StElse() {
  Reader& r = R();
  // The branch before was taken: the block is skipped, an IF is not evaluated.
  if (r.pass == Pass::Check) {
    SkipBlanks();
    std::size_t c = CBF_ParseCursor();
    if (!LineEnd(At(c))) {
      std::string word;
      while (!LineEnd(At(c)) && At(c) != ' ' && At(c) != '\t') word.push_back(static_cast<char>(std::toupper(At(c++))));
      CBF_SetParseCursor(c);
      if (word != "IF") CBF_Error("##cbf_nomorearg");
      Condition();
      EndLine();
    }
    return;
  }
  ReadBlock(true, false, nullptr);
}

int MenuStatement(std::uintptr_t value) {
  Reader& r = R();
  switch (static_cast<Statement>(value)) {
    case kStMenu: StMenu(false); break;
    case kStButtons: StMenu(true); break;
    case kStToolbar: StToolbar(); break;
    case kStPopup: StPopup(); break;
    case kStMenuItem: StMenuItem(); break;
    case kStToolItem: StToolItem(); break;
    case kStSeparator: StSeparator(); break;
    case kStReplace: StMarker(kMarkReplace, true); break;
    case kStAddHere: StMarker(kMarkAddHere, false); break;
    case kStDelete: StMarker(kMarkDelete, true); break;
    case kStBefore: StMarker(kMarkBefore, true); break;
    case kStAfter: StMarker(kMarkAfter, true); break;
    case kStTranslate: StTranslate(); break;
    case kStAdd:
      EndLine();
      r.add = true;
      break;
    case kStDefault:
      EndLine();
      r.defaultNext = true;
      break;
    case kStTearoff:
      EndLine();
      r.tearoffNext = true;
      break;
    case kStHelp: StHelp(); break;
    case kStEnable: {
      bool holds = Condition();
      EndLine();
      if (r.pass != Pass::Check && !holds) r.disableNext = true;
      break;
    }
    case kStIf: StIf(); break;
    case kStElse: StElse(); break;
    case kStOpen: StOpen(); break;
    case kStClose: StClose(); break;
  }
  return 1;
}

// Parses the statement of the line that starts at r.lineStart.
void ReadStatement() {
  Reader& r = R();
  const std::size_t end = LineEndOf(r.text, r.lineStart);
  r.lineText.assign(r.text.substr(r.lineStart, end - r.lineStart));
  r.lineText.push_back('\n');
  r.nextLine = end + 1;
  CBF_SetParseText(r.lineText.c_str());
  CBF_ResetParseStack();
  CBF_SetExecutionMode(kCbfExecute);
  SkipBlanks();
  CBF_TryKeyword(g_keywords);
}

// One pass over the whole text.
void ReadPass(Reader& r) {
  r.lineStart = 0;
  r.line = 0;
  r.entries = 0;
  r.strings = 0;
  r.disableNext = r.defaultNext = r.tearoffNext = r.add = r.openerSeen = false;
  r.help = nullptr;
  r.depth = 0;
  r.parent = r.pendingParent = r.last = r.top = nullptr;
  if (r.pass == Pass::Fill) {
    // The file name heads the strings.
    r.strings = 0;
  }
  while (r.lineStart < r.text.size()) {
    ++r.line;
    g_menu.lastLine = r.line;
    std::string_view line = r.text.substr(r.lineStart, LineEndOf(r.text, r.lineStart) - r.lineStart);
    std::size_t first = FirstNonBlank(line, 0);
    if (first >= line.size() || IsComment(line)) {
      r.lineStart += line.size() + 1;
      continue;
    }
    ReadStatement();
    r.lineStart = r.nextLine;
    WIN_Service();
  }
  g_menu.lastLine = r.line;
}

// ---- Compiling ---------------------------------------------------------------------------------------

struct CompileJob {
  const char* name;
  std::string text;
  std::unique_ptr<MenuBlock> block;
  bool add = false;
};

void Compile(void* argument) {
  auto& job = *static_cast<CompileJob*>(argument);
  WIN_MarkBusy();
  Reader r;
  ReaderScope scope(r);
  r.text = job.text;
  r.pass = Pass::Count;
  ReadPass(r);
  const int count = r.entries;
  const std::size_t nameBytes = std::strlen(job.name) + 1;
  const std::size_t strings = r.strings + nameBytes;
  const std::size_t size = sizeof(MenuEntry) * (static_cast<std::size_t>(count) + 2) + strings;
  void* memory = MEM_Alloc(size);
  if (!memory) {
    MEM_ReportOutOfMemory();
    return;
  }
  auto block = std::make_unique<MenuBlock>();
  block->memory.reset(memory);
  auto* entries = static_cast<MenuEntry*>(memory);
  for (int i = 0; i < count + 2; ++i) std::construct_at(entries + i);
  block->entries = entries;
  block->count = count;
  char* stringArea = reinterpret_cast<char*>(entries + count + 2);
  std::memcpy(stringArea, job.name, nameBytes);
  entries[0].text = stringArea;
  entries[0].next = &entries[count + 1];
  // The filling pass.
  r.pass = Pass::Fill;
  r.entryArea = entries;
  r.entryRoom = count;
  r.stringArea = stringArea + nameBytes;
  r.stringRoom = strings - nameBytes;
  ReadPass(r);
  if (r.entries != count) Overrun();
  block->top = r.top;
  job.add = r.add;
  job.block = std::move(block);
}

// Unlinks every entry of the block from a list and, recursively, from the
// child lists; at top level also from the translation lists.
MenuEntry* Unlink(const MenuBlock& block, MenuEntry* list, bool topLevel) {
  MenuEntry* head = nullptr;
  MenuEntry** link = &head;
  for (MenuEntry* e = list; e;) {
    MenuEntry* next = e->next;
    if (block.Holds(e)) {
      e = next;
      continue;
    }
    e->child = Unlink(block, e->child, false);
    if (topLevel) {
      MenuEntry* t = nullptr;
      MenuEntry** tl = &t;
      for (MenuEntry* x = e->translation; x;) {
        MenuEntry* xn = x->translation;
        if (!block.Holds(x)) {
          *tl = x;
          tl = &x->translation;
        }
        x = xn;
      }
      *tl = nullptr;
      e->translation = t;
    }
    *link = e;
    link = &e->next;
    e = next;
  }
  *link = nullptr;
  return head;
}

void FreeAllSlots() {
  MenuForgetContext();
  for (auto& slot : g_menu.slots) slot.reset();
  g_menu.top = nullptr;
}

bool Install(std::unique_ptr<MenuBlock> block, bool add, const char* name) {
  MenuForgetContext();
  if (add && g_menu.slots[0]) {
    const bool wasBase = g_menu.slots[0] && FILE_CompareNames(g_menu.slots[0]->Name(), name) == 0;
    MENU_RemoveFile(name);
    if (!wasBase) {
      int free = -1;
      for (int i = 1; i < kMenuSlots && free < 0; ++i)
        if (!g_menu.slots[static_cast<std::size_t>(i)]) free = i;
      if (free < 0) {
        WIN_ErrorStopScript("#menu_tmmenus");
        return false;
      }
      if (block->count > 0) g_menu.top = MENU_Merge(nullptr, g_menu.top, block->top);
      g_menu.slots[static_cast<std::size_t>(free)] = std::move(block);
      return true;
    }
  }
  FreeAllSlots();
  g_menu.device = DEV_CommandLineDevice();
  g_menu.top = block->top;
  g_menu.slots[0] = std::move(block);
  return true;
}

// The reader of the line checks (no entries, no blocks, no placement).
int CheckLine(const std::string& line) {
  if (IsComment(line) || FirstNonBlank(line, 0) >= line.size() || line[FirstNonBlank(line, 0)] == '\n') return 1;
  Reader r;
  r.pass = Pass::Check;
  ReaderScope scope(r);
  std::string text = line;
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  r.text = text;
  struct Job {
    Reader* r;
  } job{&r};
  const std::string savedText = CBF_ParseText();
  const std::size_t savedCursor = CBF_ParseCursor();
  const int mode = CBF_ExecutionMode();
  CBF_BeginNestedParse();
  int ok = CBF_TryCall(
      [](void*) {
        Reader& rr = R();
        rr.lineStart = 0;
        ReadStatement();
      },
      &job);
  CBF_EndNestedParse();
  CBF_SetExecutionMode(mode);
  CBF_SetParseText(savedText.c_str());
  CBF_SetParseCursor(savedCursor);
  return ok;
}

// The editor's Compile: the edited text of the current editor window, else
// the parse text in place.
int CompileEdited(const char* name) {
  std::string text, file;
  if (EDIT_GetWindowText(nullptr, text, file)) return FILE_LoadText(file.c_str(), text, &MENU_LoadAndSend);
  return MENU_LoadAndSend(name);
}

FileKind g_menuKind{"MENU", 0x513, g_keywords, &MENU_CheckLine, &MENU_CheckLineAppend, &CompileEdited,
                    nullptr, nullptr};

}  // namespace

MenuState& MenuStateRef() { return g_menu; }

// ---- Merging -------------------------------------------------------------------------------------------

namespace {

bool Matches(const MenuEntry& existing, std::uint32_t kind, const char* text) {
  if (existing.kind & kMenuSubmenuBit) {
    if (!(kind & kMenuSubmenuBit)) return false;
  } else if (existing.kind & kMenuItemBit) {
    if (!(kind & kMenuItemBit) || (kind & kMenuSubmenuBit)) return false;
  } else if (existing.kind != kind) {
    return false;
  }
  return MENU_TextMatches(existing.text, text);
}

MenuEntry** FindLink(MenuEntry** head, std::uint32_t kind, const char* text) {
  for (MenuEntry** link = head; *link; link = &(*link)->next)
    if (!MENU_IsMarker(**link) && Matches(**link, kind, text)) return link;
  return nullptr;
}

// Steps 6 and 7: merged into a matching block, or inserted before the
// first ADDHERE marker (or at the end).
void Put(MenuEntry* top, MenuEntry** head, MenuEntry* x) {
  if ((x->kind & 1) || (x->kind & kMenuSubmenuBit)) {
    if (MenuEntry** link = FindLink(head, x->kind, x->text)) {
      MenuEntry* e = *link;
      e->child = MENU_Merge(top ? top : e, e->child, x->child);
      return;
    }
  }
  MenuEntry** link = head;
  while (*link && !(MENU_IsMarker(**link) && (*link)->identifier == kMarkAddHere)) link = &(*link)->next;
  x->next = *link;
  *link = x;
  if (!top) {
    // A new top-level block keeps its translations on its own list.
    MenuEntry** c = &x->child;
    while (*c) {
      MenuEntry* e = *c;
      if (MENU_IsMarker(*e) && e->identifier == kMarkTranslate) {
        *c = e->next;
        e->next = nullptr;
        e->translation = x->translation;
        x->translation = e;
      } else {
        c = &e->next;
      }
    }
  }
}

}  // namespace

MenuEntry* MENU_Merge(MenuEntry* top, MenuEntry* list, MenuEntry* added) {
  MenuEntry* head = list;
  for (MenuEntry* x = added; x;) {
    MenuEntry* next = x->next;
    if (!MENU_IsMarker(*x) || x->identifier == kMarkAddHere) {
      x->next = nullptr;
      Put(top, &head, x);
      x = next;
      continue;
    }
    const int op = x->identifier;
    const char* text = x->text && *x->text ? x->text : nullptr;
    switch (op) {
      case kMarkReplace: {
        MenuEntry* y = next;
        if (!y) break;
        next = y->next;
        y->next = nullptr;
        MenuEntry** link = MENU_IsItem(*y) ? FindLink(&head, kMenuItem, text ? text : y->text) : nullptr;
        if (link) {
          y->next = (*link)->next;
          *link = y;
        } else {
          Put(top, &head, y);
        }
        break;
      }
      case kMarkDelete:
        if (text) {
          if (MenuEntry** link = FindLink(&head, kMenuItem, text)) *link = (*link)->next;
        } else {
          head = nullptr;
        }
        break;
      case kMarkBefore:
      case kMarkAfter: {
        MenuEntry* y = next;
        if (!y) break;
        next = y->next;
        y->next = nullptr;
        MenuEntry** link = nullptr;
        if (!text) {
          link = &head;
          if (op == kMarkAfter)
            while (*link) link = &(*link)->next;
        } else if (MenuEntry** found = FindLink(&head, kMenuItem, text)) {
          link = op == kMarkBefore ? found : &(*found)->next;
        }
        if (link) {
          y->next = *link;
          *link = y;
        } else {
          Put(top, &head, y);
        }
        break;
      }
      case kMarkTranslate:
        if (top) {
          x->next = nullptr;
          x->translation = top->translation;
          top->translation = x;
        }
        break;
      default:
        break;
    }
    x = next;
  }
  return head;
}

// ---- Operations -------------------------------------------------------------------------------------

int MENU_LoadFile(const char* name) {
  CompileJob job;
  job.name = name ? name : "";
  job.text = CBF_ParseText();
  if (!CBF_TryCall(&Compile, &job) || !job.block) return 0;
  return Install(std::move(job.block), job.add, job.name) ? 1 : 0;
}

int MENU_LoadAndSend(const char* name) {
  if (!MENU_LoadFile(name)) return 0;
  MENU_SendAll();
  return 1;
}

int MENU_LoadText(const char* name, const std::string& text) { return FILE_LoadText(name, text, &MENU_LoadFile); }

int MENU_RemoveFile(const char* name) {
  for (int i = 0; i < kMenuSlots; ++i) {
    auto& slot = g_menu.slots[static_cast<std::size_t>(i)];
    if (!slot || FILE_CompareNames(slot->Name(), name ? name : "") != 0) continue;
    MenuForgetContext();
    g_menu.top = Unlink(*slot, g_menu.top, true);
    slot.reset();
    return 1;
  }
  return 0;
}

void MENU_Reset() {
  g_menu.added.clear();
  int result = FILE_GetFileArgument(2, "kvn.men", g_menuKind, &MENU_LoadFile, false);
  if (result == kFileArgDefault || result == kFileArgNamed) MENU_SendAll();
}

void MENU_ReloadProcessorMenu() {
  CBF_FinishLine(1);
  // No processor of this system names a menu file of its own.
  MENU_SendAll();
}

MenuEntry* MENU_FindNamedMenu(const char* name) {
  MenuEntry* block = MenuFindBlock(kMenuBar, name);
  return block ? block->child : nullptr;
}

MenuEntry* MenuFindBlock(std::uint32_t kind, const char* name) {
  if (!g_menu.slots[0] || !name) return nullptr;
  for (MenuEntry* e = g_menu.top; e; e = e->next)
    if (e->kind == kind && e->text && std::strcmp(e->text, name) == 0) return e;
  return nullptr;
}

const char* MENU_SlotName(int slot) {
  if (slot < 0 || slot >= kMenuSlots || !g_menu.slots[static_cast<std::size_t>(slot)]) return nullptr;
  return g_menu.slots[static_cast<std::size_t>(slot)]->Name();
}

MenuEntry* MENU_TopList() { return g_menu.slots[0] ? g_menu.top : nullptr; }
int MENU_LastLine() { return g_menu.lastLine; }
SystemDevice* MENU_Device() { return g_menu.device ? g_menu.device : DEV_CommandLineDevice(); }
bool MENU_AutoDevice() { return g_menu.autoDevice; }

int MENU_CheckLine(const char* line) { return CheckLine(line ? line : ""); }
int MENU_CheckLineAppend(const char* line) { return CheckLine(std::string(line ? line : "") + " \n"); }

const FileKind& MENU_FileKind() { return g_menuKind; }
