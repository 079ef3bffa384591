// The context menus of the selections, the commands built from them and
// the events of the Var windows.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emubpmap.h"
#include "emu/emubreak.h"
#include "emu/emubreakcmd.h"
#include "emu/emumsg.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "hll/hllexpr.h"
#include "hll/hllvalue.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/cts.h"
#include "views/varformat.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "views/vartree.h"
#include "views/varwin.h"
#include "core/host/fmt.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winelem.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Row kinds of the popup menus.
constexpr std::uint32_t kTitle = kPopupTitle, kItem = kPopupItem, kSub = kPopupSub, kSeparator = kPopupSeparator;

// Compared with the kind of a TypeRecord and with typeKind and elementKind of the selection, so
// the numbers have to agree with those stored there.
constexpr std::uint8_t kStructKind = 6, kUnionKind = 7, kArrayKind = 4, kExtractKind = 21, kPackedKind = 27,
                       kPointerKind = 1;

// Modula-2, Pascal, PL/M, Ada and CHILL.
constexpr std::uint32_t kPascalLike = 0xbc;

// Event codes.
constexpr int kEvMenu = 1, kEvClick = 2, kEvRest = 3, kEvDouble = 4, kEvRemove = 16, kEvPaste = 17, kEvRemove2 = 18,
              kEvFormat = 20, kEvTakeOver = 100, kEvToggle = 102, kEvDrop = 106, kEvDragStart = 107;

// The number becomes the argument of VAR_MenuCommand and selects the case in VAR_BuildMenuCommand.
// NumberRow finds rows by this handler and number together, so a row that uses another handler
// cannot be found that way.
#define VAR_ROW(label, number) {kItem, nullptr, nullptr, label, number, &VAR_MenuCommand, nullptr}
// The sub-menu's table travels as an integer in the value field; CBF_ValueTable turns it back into
// a table when the menu is searched or its states are cleared.
#define VAR_SUB(label, table) {kSub, nullptr, nullptr, label, reinterpret_cast<std::uintptr_t>(table), nullptr, nullptr}
#define VAR_VALUE(label, value) {kItem, nullptr, nullptr, label, value, nullptr, nullptr}
#define VAR_SEPARATOR {kSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr}
// A row with flags of 0 ends a table. The loops over the rows have no other limit, so each table
// needs this row last.
#define VAR_END {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr}

#define VAR_TYPE(label, value) {kItem, nullptr, nullptr, label, value, &VAR_BreakTypeMenuCommand, nullptr}
#define VAR_EMU(label, value) {kItem, nullptr, nullptr, label, value, &EMU_PopupBreakpointEntry, nullptr}
CommandEntry g_goBackTillRows[] = {VAR_TYPE("ReadWrite", 0x30f), VAR_TYPE("&Read", 0x303), VAR_TYPE("&Write", 0x304),
                                   VAR_END};
CommandEntry g_goTillRows[] = {VAR_TYPE("ReadWrite", 0x10f), VAR_TYPE("&Read", 0x103), VAR_TYPE("&Write", 0x104),
                               VAR_END};
// The row numbers are looked up again in VAR_PrepareVariableMenu, which greys them one by one.
// Rows 53 to 56 also need the line address given to VAR_SetClickedLineAddress; without it
// VAR_BuildMenuCommand returns no command for them.
CommandEntry g_advancedRows[] = {VAR_ROW("Here with Condition...", 55), VAR_ROW("Next with Condition...", 56),
                                 VAR_SEPARATOR, VAR_ROW("Read with Condition...", 57),
                                 VAR_ROW("Write with Condition...", 58), VAR_SEPARATOR, VAR_ROW("VarRead...", 53),
                                 VAR_ROW("VarWrite...", 54), VAR_END};
// Values below 0x100 are toggles: the command sets the breakpoint kind, or deletes it when the
// selection already carries it.
CommandEntry g_breakpointRows[] = {
    VAR_TYPE("ReadWrite", 0xf),    VAR_TYPE("&Read", 3),          VAR_TYPE("&Write", 4),
    VAR_TYPE("&Spot", 2),          VAR_TYPE("&Alpha", 5),         VAR_TYPE("&Beta", 6),
    VAR_TYPE("&Charly", 7),        VAR_TYPE("&Delta", 8),         VAR_TYPE("&Echo", 9),
    VAR_TYPE("WATCH", 0x10),       VAR_TYPE("TraceEnable", 0x11), VAR_TYPE("TraceData", 0x12),
    VAR_TYPE("TraceON", 0x13),     VAR_TYPE("TraceOFF", 0x14),    VAR_TYPE("TraceTrigger", 0x15),
    VAR_TYPE("BusTrigger", 0x16),  VAR_TYPE("BusCount", 0x17),    VAR_END};
// The first three rows show the memory of the selection itself, the last three the memory its
// value points to. They are greyed separately, because a pointer may have a target to show while
// it has no address of its own.
CommandEntry g_memoryRows[] = {VAR_ROW("[:list]&List", 32),         VAR_ROW("[:view]&View Detailed", 31),
                               VAR_ROW("[:dump]&Dump", 30),         VAR_SEPARATOR,
                               VAR_ROW("[:ilist]Indirect List", 35), VAR_ROW("[:iview]Indirect View", 34),
                               VAR_ROW("[:idump]&Indirect Dump", 33), VAR_END};
CommandEntry g_otherRows[] = {VAR_ROW("[:var]View &Detailed", 40),       VAR_ROW("[:var]View &Base", 51),
                              VAR_ROW("[:var]View Constant", 59),        VAR_ROW("[:vartab]View &Table", 43),
                              VAR_ROW("[:vartab]View Fixed Table", 49),  VAR_ROW("[:varchain]View &Chain", 44),
                              VAR_ROW("[:varchain]View Fixed Chain", 52), VAR_ROW("[:vdraw]View &Graphical", 45),
                              VAR_ROW("[:vardump]View Dump", 47),        VAR_ROW("[:view]View &Bytes", 4),
                              VAR_ROW("[:symbols]View &Info", 42),       VAR_SEPARATOR,
                              VAR_ROW("[:area]Log to AREA", 46),         VAR_SEPARATOR,
                              VAR_ROW("[:step]Step Till Change", 9),     VAR_END};
// The Function and Symbol menus act on the selected address through the
// run-control rows (breakpoint kinds: 0 Program, 2 Spot, 15 ReadWrite, 3
// Read, 4 Write, 5-9 Alpha-Echo; 0x100 Go Till, 0x200 backwards).
CommandEntry g_functionBreakRows[] = {VAR_EMU("&Program", 0), VAR_EMU("&Spot", 2),  VAR_EMU("ReadWrite", 0xf),
                                      VAR_EMU("&Read", 3),    VAR_EMU("&Write", 4), VAR_EMU("&Alpha", 5),
                                      VAR_EMU("&Beta", 6),    VAR_EMU("&Charly", 7), VAR_EMU("&Delta", 8),
                                      VAR_EMU("&Echo", 9),    VAR_END};
// Program is kind 0, so its value 0x100 carries the go bit alone, and 0x300 in the table below
// adds the backwards bit.
CommandEntry g_symbolGoRows[] = {VAR_EMU("&Program", 0x100), VAR_EMU("ReadWrite", 0x10f), VAR_EMU("&Read", 0x103),
                                 VAR_EMU("&Write", 0x104), VAR_END};
CommandEntry g_symbolGoBackRows[] = {VAR_EMU("&Program", 0x300), VAR_EMU("ReadWrite", 0x30f),
                                     VAR_EMU("&Read", 0x303), VAR_EMU("&Write", 0x304), VAR_END};

// Rows of the Function and Symbol menus that run a command for the selected
// address.
int AddressCommand(const char* command, const char* suffix) {
  // The input focus is given up before the test, so it is released even when no address is
  // selected and no command runs.
  WIN_ClearInputFocus();
  if (EMU_Selection().state == kSelNone) return 0;
  return EMU_ExecSelectionCommand(command, suffix);
}
// The Function menu's rows pass 0x200 for the backwards go and 0 for the plain one; no other bit
// of the value is looked at.
int GoTillAddress(std::uintptr_t value) { return AddressCommand(value & 0x200 ? "G.B " : "G ", ""); }
int BreakpointDialog(std::uintptr_t) { return AddressCommand("Break.Set ", " /DIALOG"); }
int DisplayAddress(std::uintptr_t value) {
  // The value is the index into this table: 0 lists, 1 views, 2 dumps. The dump gets the "/DIALOG"
  // option as well.
  static constexpr const char* kCommands[3] = {"Data.List ", "Data.View ", "Data.dump "};
  return AddressCommand(kCommands[value % 3], value % 3 == 2 ? " /DIALOG" : "");
}
// The source line that holds the selected address, or null.
const LineRecord* SelectedLine() {
  // A line record without a source does not count. PrepareAddressMenu greys the Edit Source row by
  // this same function, so the row and the command agree on when there is something to edit.
  const SelectedAddress& a = EMU_Selection();
  if (a.state == kSelNone) return nullptr;
  const LineRecord* r = SYM_FindLineRecord(a.address);
  return r && r->source ? r : nullptr;
}
int EditSource(std::uintptr_t) {
  WIN_ClearInputFocus();
  const LineRecord* r = SelectedLine();
  if (!r) return 0;
  // The name comes with a length, so it is copied into a string first; c_str() then supplies the
  // terminator that the call below depends on.
  const std::string file(r->source->name, r->source->nameLength);
  std::string command;
  if (!EMU_BuildEditCommand(command, file.c_str(), r->firstLine)) return 0;
  return WIN_ExecWindowCommand(command.c_str());
}
CommandEntry g_symbolMemoryRows[] = {{kItem, nullptr, nullptr, "[:list]&List", 0, &DisplayAddress, nullptr},
                                     {kItem, nullptr, nullptr, "[:view]&View Detailed", 1, &DisplayAddress, nullptr},
                                     {kItem, nullptr, nullptr, "[:dump]&Dump", 2, &DisplayAddress, nullptr},
                                     VAR_END};

// Holds the selection's text from the start of a drag, for callers of VAR_DragBuffer. A later drag
// replaces it.
std::string g_dragBuffer;
bool g_lineAddressValid = false;
AddressValue g_lineAddress{};
// The address itself may stay as it is: LineText and the commands for breakpoints at the clicked
// line look at it only while the flag is set.
void MenuReset() {
  g_dragBuffer.clear();
  g_lineAddressValid = false;
}
KvnResetRegistration g_menuReset(MenuReset);

bool PascalLike() { return (HLL_LanguageFlags() & kPascalLike) != 0; }

// The cast is needed because isalnum is undefined for negative values, which a plain char above
// 0x7F can be.
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The selection copied for a command line: a path holding "\" and a digit,
// or a blank after a "\", in backquotes; one that starts with a backquote
// or "(" as it is.
std::string Name(const std::string& sel) {
  // A leading backquote is taken as a sign that the text is quoted already, so quoting it again
  // would double its backquotes.
  if (!sel.empty() && (sel[0] == '`' || sel[0] == '(')) return sel;
  bool quote = false;
  // The scan stops one short of the end since each test reads the following character. A path like
  // \prog\12\x is quoted because of "\1", while \prog\main\x stays as it is.
  for (std::size_t i = 0; i + 1 < sel.size(); ++i)
    if (sel[i] == '\\' && (std::isdigit(static_cast<unsigned char>(sel[i + 1])) || sel[i + 1] == ' ')) quote = true;
  if (!quote) return sel;
  std::string out = "`";
  for (char c : sel) {
    // A backquote inside the quoted text is written twice, so that it does not end the quotation:
    // a\1`b becomes `a\1``b`.
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// The selection backquoted whenever it holds anything but letters, digits,
// "_", "$" and "::".
std::string Quoted(const std::string& sel) {
  // Stricter than Name: "Shape::area" stays plain, but "a.b", "p->x" and a single ":" are all put
  // in backquotes. An empty text counts as not plain and would come out as two backquotes.
  bool plain = !sel.empty();
  for (std::size_t i = 0; i < sel.size() && plain; ++i) {
    if (IsNameChar(sel[i])) continue;
    // A pair of colons is taken in one step, the inner increment skipping the second one.
    // Otherwise that second colon would be tested on its own and force the quotes.
    if (sel[i] == ':' && i + 1 < sel.size() && sel[i + 1] == ':') {
      ++i;
      continue;
    }
    plain = false;
  }
  if (plain) return sel;
  std::string out = "`";
  for (char c : sel) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// The format options that go between a command and its expression. Without a format the result is
// empty, so the builders can insert it unconditionally.
std::string Fmt(const Selection& s) {
  std::string out;
  if (s.format) VAR_FormatSpecString(out, &*s.format, s.expression.c_str());
  return out;
}
std::string E(const Selection& s) { return s.format && s.format->e ? "e:" : ""; }
// For a selection p this gives "*p", or "p^" in the Pascal-like languages.
std::string DerefText(const std::string& sel) { return PascalLike() ? sel + "^" : "*" + sel; }
std::string Assign() { return PascalLike() ? " := " : " = "; }
// A selection that was located as a method or a tree marker is no value to view or to break on, so
// most commands are withheld for it. A selection without a format, such as one taken by symbol
// name, is never refused.
bool Refused(const Selection& s) {
  return s.format && (s.locateState == kLocateMethod || s.locateState == kLocateMarker);
}
bool IsArray(const Selection& s) {
  return s.typeKind == kArrayKind || s.typeKind == kExtractKind || s.typeKind == kPackedKind;
}
// The clicked line as text for a breakpoint command: its line form where there is one, else the
// plain address. A negative length from the formatter becomes an empty text.
std::string LineText() {
  if (!g_lineAddressValid) return {};
  char buffer[512];
  const int n = SYM_FormatLineAddress(buffer, sizeof buffer, g_lineAddress);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  const int m = EMU_FormatAddress(buffer, &g_lineAddress);
  return std::string(buffer, static_cast<std::size_t>(std::max(m, 0)));
}

// The containing expression: outer parentheses and blanks removed, then
// the last index group, else the last member access, else a leading "*".
std::string Containing(std::string t) {
  auto trim = [](std::string& x) {
    const std::size_t a = x.find_first_not_of(' ');
    const std::size_t b = x.find_last_not_of(' ');
    x = a == std::string::npos ? std::string() : x.substr(a, b - a + 1);
  };
  trim(t);
  // A dereference binds loosest: its containing expression is the pointer.
  if (!t.empty() && t[0] == '*') return t.substr(1);
  // Parentheses are removed only when the first one is closed by the last one. In "(a)+(b)" the
  // depth falls to 0 before the end, so the pair does not enclose the whole and stays. The last
  // character is left out of the scan, which keeps the depth above 0 for a true pair. "((a.b))"
  // loses both pairs, one per pass.
  while (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    int depth = 0;
    bool whole = true;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      if (t[i] == '(') ++depth;
      else if (t[i] == ')' && --depth == 0) whole = false;
    }
    if (!whole) break;
    t = t.substr(1, t.size() - 2);
    trim(t);
  }
  // Searching from the right with a depth count removes just the last index group: "m[1][2]" gives
  // "m[1]", and "m[i[0]]" gives "m" because the inner brackets are balanced first.
  if (!t.empty() && t.back() == ']') {
    int depth = 0;
    for (std::size_t i = t.size(); i-- > 0;) {
      if (t[i] == ']') ++depth;
      else if (t[i] == '[' && --depth == 0) return i > 0 ? t.substr(0, i) : std::string();
    }
    return {};
  }
  // Only member accesses outside brackets split the expression, so the dot in "s.f(x.y)" that
  // counts is the first one, and the result is "s". "a.b->c" gives "a.b". A name without any
  // access gives an empty text, for which command 51 is not built.
  int depth = 0;
  for (std::size_t i = t.size(); i-- > 0;) {
    const char c = t[i];
    if (c == ')' || c == ']') ++depth;
    else if (c == '(' || c == '[') --depth;
    else if (depth == 0 && c == '.') return t.substr(0, i);
    else if (depth == 0 && c == '>' && i > 0 && t[i - 1] == '-') return t.substr(0, i - 1);
  }
  if (!t.empty() && t[0] == '*') return t.substr(1);
  return {};
}

// "Var.CHAIN " / "Var.FCHAIN ": the selection up to its last member access
// as the first expression, " ;" and the selection.
std::optional<VarMenuCommand> Chain(const Selection& s, const char* command) {
  const std::string& sel = s.expression;
  const std::size_t dot = sel.rfind('.');
  const std::size_t arrow = sel.rfind("->");
  if (dot == std::string::npos && arrow == std::string::npos) return std::nullopt;
  std::string first;
  // Whichever access comes last decides the form. "a->b.next" is split at the dot into "a->b",
  // while "a.b->next" is split at the arrow into "*(a.b)", as the left side of an arrow is a
  // pointer and the first element is what it points to. For "p->next" the command ends in "*(p)
  // ;p->next".
  if (arrow != std::string::npos && (dot == std::string::npos || arrow > dot)) {
    first = "*(" + sel.substr(0, arrow) + ")";
  } else {
    first = sel.substr(0, dot);
  }
  return VarMenuCommand{{}, std::string(command) + Fmt(s) + first + " ;" + sel};
}

// Wraps a command that runs at once. With message set, VAR_ExecuteMenuCommand shows the command's
// text when running it returns a nonzero result.
std::optional<VarMenuCommand> Exec(std::string text, bool message = false) {
  VarMenuCommand c;
  c.text = std::move(text);
  c.messageOnResult = message;
  return c;
}

// An array brings its own bounds, so nothing is added. A pointer gets an explicit range: p becomes
// "p[0..10000]". With arrayNeedsTwo an array of a single element is treated like a pointer, which
// the table commands ask for and the graph command does not.
std::string TableRange(const Selection& s, bool arrayNeedsTwo) {
  const bool array = IsArray(s) && (!arrayNeedsTwo || s.elementCount >= 2);
  return array ? std::string() : std::string("[0..10000]");
}

}  // namespace

// The preparation finds several of these rows by their exact label, including the icon part in
// brackets and the "&". A label changed here has to be changed there too, or the row keeps its
// default state. The two Go Till rows share one sub-menu; ShowGoTillRows hides one of them.
CommandEntry VAR_VariableMenu[] = {
    {kTitle, nullptr, nullptr, "Variable", 0, nullptr, nullptr},
    VAR_ROW("[:varwatch]&Add to Watch Window", 10),
    VAR_ROW("[:var]&View in Window", 3),
    VAR_ROW("[:varsetex]Set Value...", 2),
    VAR_ROW("[:varmodifyex]Modify Value...", 50),
    VAR_SUB("[:gobacktillc]Go Back Till", g_goBackTillRows),
    VAR_SUB("[:gotillc]Go &Till", g_goTillRows),
    VAR_SUB("[:gotill]Go &Till", g_goTillRows),
    VAR_ROW("[:breaknew]Breakpoint...", 48),
    VAR_SUB("[:breaknewadv]Advanced Breakpoint", g_advancedRows),
    VAR_SUB("[:break]&Breakpoints", g_breakpointRows),
    VAR_SUB("[:listordump]Display &Memory", g_memoryRows),
    VAR_ROW("[:find]Grep in Sourcefiles", 41),
    VAR_SUB("other", g_otherRows),
    VAR_END};

// Used for a selection that is neither an expression, a function nor a symbol.
// VAR_InstallSelectionMenu runs no preparation for it, so its rows keep the states written here.
CommandEntry VAR_SelectionMenu[] = {{kTitle, nullptr, nullptr, "Selection", 0, nullptr, nullptr},
                                    VAR_ROW("[:varwatch]&Add to Watch Window", 10),
                                    VAR_ROW("[:var]&View in Window", 3),
                                    VAR_ROW("[:find]Grep in Sourcefiles", 41),
                                    VAR_END};

// The Go Till rows run directly here instead of opening sub-menus, which is why
// VAR_PrepareFunctionMenu passes no go tables. The breakpoint sub-menu is shared with the Symbol
// menu, so its row states belong to whichever of the two was prepared last.
CommandEntry VAR_FunctionMenu[] = {{kTitle, nullptr, nullptr, "Function", 0, nullptr, nullptr},
                                   {kItem, nullptr, nullptr, "[:gobacktillc]Go Back Till", 0x200, &GoTillAddress, nullptr},
                                   {kItem, nullptr, nullptr, "[:gotillc]Go &Till", 0, &GoTillAddress, nullptr},
                                   {kItem, nullptr, nullptr, "[:gotill]Go &Till", 0, &GoTillAddress, nullptr},
                                   {kItem, nullptr, nullptr, "[:breaknew]Breakpoint...", 0, &BreakpointDialog, nullptr},
                                   VAR_SUB("[:break]&Breakpoints", g_functionBreakRows),
                                   {kItem, nullptr, nullptr, "[:edit]&Edit Source", 0, &EditSource, nullptr},
                                   VAR_ROW("[:list]&List", 11),
                                   VAR_ROW("[:symbols]View &Info", 42),
                                   VAR_ROW("[:find]Grep in Sourcefiles", 41),
                                   VAR_END};

CommandEntry VAR_SymbolMenu[] = {{kTitle, nullptr, nullptr, "Symbol", 0, nullptr, nullptr},
                                 VAR_SUB("[:gobacktillc]Go Back Till", g_symbolGoBackRows),
                                 VAR_SUB("[:gotillc]Go &Till", g_symbolGoRows),
                                 VAR_SUB("[:gotill]Go &Till", g_symbolGoRows),
                                 {kItem, nullptr, nullptr, "[:breaknew]Breakpoint...", 0, &BreakpointDialog, nullptr},
                                 VAR_SUB("[:break]&Breakpoints", g_functionBreakRows),
                                 VAR_SUB("[:listordump]Display &Memory", g_symbolMemoryRows),
                                 {kItem, nullptr, nullptr, "[:view]View Byte", 0, &VAR_MenuViewByte, nullptr},
                                 {kItem, nullptr, nullptr, "[:view]View Word", 0, &VAR_MenuViewWord, nullptr},
                                 {kItem, nullptr, nullptr, "[:view]View Long", 0, &VAR_MenuViewLong, nullptr},
                                 VAR_ROW("[:list]&List", 11),
                                 {kItem, nullptr, nullptr, "[:edit]&Edit Source", 0, &EditSource, nullptr},
                                 VAR_ROW("[:symbols]View &Info", 42),
                                 VAR_ROW("[:find]Grep in Sourcefiles", 41),
                                 VAR_END};

// These tables go into the window's second local table beside the selection's menu. Their rows use
// VAR_SoftkeyCommand, which leaves the input focus alone until the entry has been handled.
CommandEntry VAR_ViewFormatMenu[] = {{kItem, nullptr, nullptr, "[:wconfig]Format...", 21, &VAR_SoftkeyCommand, nullptr},
                                     VAR_END};
CommandEntry VAR_WatchFormatMenu[] = {{kItem, nullptr, nullptr, "[:wconfig]Format...", 21, &VAR_SoftkeyCommand, nullptr},
                                      VAR_SEPARATOR,
                                      {kItem, nullptr, nullptr, "[:remove]Remove", 20, &VAR_SoftkeyCommand, nullptr},
                                      VAR_END};

// Code 1 is no mode of its own: in VAR_SetLineState it takes the default branch, which opens or
// closes the node. The returned change of the line count is not needed here.
static int LineStateRow(std::uintptr_t code) {
  WIN_ClearInputFocus();
  VAR_SetLineState(static_cast<int>(code));
  return 1;
}
// The values are passed to VAR_SetLineState as they stand, and VAR_PrepareLineMenu finds the rows
// through the kVarLine constants. These literals and those constants therefore have to stay equal.
CommandEntry VAR_LineMenu[] = {{kItem, nullptr, nullptr, "Content", 1, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "Content Line", 10, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "Derived", 13, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "String", 4, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "First 5", 12, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "First 100", 14, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "Dump", 8, &LineStateRow, nullptr},
                               VAR_SEPARATOR,
                               {kItem, nullptr, nullptr, "Decimal", 0x40, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "Hex", 0x80, &LineStateRow, nullptr},
                               {kItem, nullptr, nullptr, "Ascii", 0xC0, &LineStateRow, nullptr},
                               VAR_END};

// The handler ignores its argument and finds the format through the current window, since pattern
// windows have no entry for command 21 to work on.
CommandEntry VAR_PatternFormatMenu[] = {
    {kItem, nullptr, nullptr, "[:wconfig]Format...", 21, &VAR_FormatMenuEntry, nullptr}, VAR_END};
CommandEntry VAR_FormatSoftkeys[] = {
    {kCmdCommand, nullptr, nullptr, "[:wconfig]Format...", 0, &VAR_FormatMenuEntry, nullptr}, VAR_END};

#undef VAR_ROW
#undef VAR_SUB
#undef VAR_VALUE
#undef VAR_SEPARATOR
#undef VAR_END
#undef VAR_TYPE
#undef VAR_EMU

// Null withdraws the address, after which the commands that need a clicked line are not built. The
// old value is left in place but is no longer read.
void VAR_SetClickedLineAddress(const AddressValue* address) {
  g_lineAddressValid = address != nullptr;
  if (address) g_lineAddress = *address;
}

// Turns a row number into command text from the current selection without running it. No value
// means that the command does not apply: the selection is empty, of a refused kind, or lacks
// something that the case needs. The caller then does nothing.
std::optional<VarMenuCommand> VAR_BuildMenuCommand(int number) {
  const Selection& s = VAR_Selection();
  const std::string& sel = s.expression;
  const std::string dq = "\"";
  const bool refused = Refused(s);
  if (sel.empty()) return std::nullopt;
  switch (number) {
    case 1: return Exec("V " + Fmt(s) + Name(sel));
    case 2:
      // With a format but not located as an element, the selection is treated as something to list
      // and not as a value to set. Otherwise the text is prepared for the command line, ending in
      // " = " or " := " so that the user can add the value.
      if (s.format && s.locateState != kLocateElement) return Exec("Data.List " + Quoted(sel));
      return VarMenuCommand{"V ", Fmt(s) + Name(sel) + Assign(), VarCommandMode::CommandLine};
    case 3:
      if (refused) return std::nullopt;
      return Exec("Var.View " + Fmt(s) + "%open " + Name(sel));
    case 4:
      if (refused) return std::nullopt;
      return Exec("Data.View %VAR " + E(s) + "V.ADDRESS(" + dq + sel + dq + ")");
    case 5:
      if (refused) return std::nullopt;
      // The "; " closes the expression before the options, as an expression may itself contain
      // blanks and slashes. The message flag is set because this command opens no window that
      // would show its outcome.
      return Exec("V.B.S " + Fmt(s) + sel + "; /R", true);
    case 6:
      if (refused) return std::nullopt;
      return Exec("V.B.S " + Fmt(s) + sel + "; /W", true);
    case 7:
      if (refused) return std::nullopt;
      return Exec("V.G " + Fmt(s) + sel);
    case 8:
      if (refused) return std::nullopt;
      return Exec("V.B.D " + Fmt(s) + sel, true);
    case 9:
      if (refused) return std::nullopt;
      return Exec("V.S.C " + Fmt(s) + sel);
    case 10: {
      if (refused) return std::nullopt;
      auto c = Exec("V.AW " + Fmt(s) + Name(sel));
      // Only records that no Watch window exists yet; VAR_ExecuteMenuCommand opens one before it
      // runs the command.
      c->openWatch = VAR_FindWatchWindow() == nullptr;
      return c;
    }
    case 11: return Exec("Data.List " + E(s) + sel);
    case 22:
      if (refused) return std::nullopt;
      return Exec("Y.INFO " + Name(sel));
    case 30: return Exec("Data.dump " + E(s) + "v.address(" + dq + sel + dq + ") /DIALOG");
    case 31: return Exec("Data.View %var " + E(s) + "v.address(" + dq + sel + dq + ")");
    case 32: return Exec("Data.List " + E(s) + "v.address(" + dq + sel + dq + ")");
    // The dereference is written into the quoted text, so for a pointer p the address asked for is
    // that of "*p" or "p^", not that of p.
    case 33: return Exec("Data.dump " + E(s) + "v.address(" + dq + DerefText(sel) + dq + ") /DIALOG");
    case 34: return Exec("Data.View %var " + E(s) + "v.address(" + dq + DerefText(sel) + dq + ")");
    case 35: return Exec("Data.List " + E(s) + "v.address(" + dq + DerefText(sel) + dq + ")");
    case 40:
      if (refused) return std::nullopt;
      return Exec("Var.View " + Fmt(s) + "%open %y %i %t %l %me %hi %in " + sel);
    case 41: return Exec("Data.GREP " + dq + sel + dq + " " + dq + dq + " /Word /Case");
    case 42:
      if (refused) return std::nullopt;
      return Exec("Var.INFO " + Name(sel));
    case 43:
      if (refused) return std::nullopt;
      return Exec("Var.TAB " + Fmt(s) + sel + TableRange(s, true));
    case 44:
      if (refused) return std::nullopt;
      return Chain(s, "Var.CHAIN ");
    case 45:
      if (refused) return std::nullopt;
      return Exec("V.DRAW " + Fmt(s) + sel + TableRange(s, false));
    case 46:
      if (refused) return std::nullopt;
      return Exec("Var.LOG " + Fmt(s) + sel);
    case 47: {
      if (refused) return std::nullopt;
      std::string t = "Var.DUMP " + Fmt(s) + sel + "; /DIALOG";
      // Elements of 1, 2 or 4 bytes are dumped in units of their own size. Structures and unions
      // are left out even when their size fits, since their size says nothing about the width of
      // their members; other sizes get no width option.
      if (s.elementKind != kStructKind && s.elementKind != kUnionKind) {
        if (s.elementSize == 1) t += " /Byte";
        else if (s.elementSize == 2) t += " /Word";
        else if (s.elementSize == 4) t += " /Long";
      }
      return Exec(t);
    }
    case 48:
      if (refused) return std::nullopt;
      return Exec("Var.Break.Set " + Fmt(s) + sel + "; /DIALOG");
    case 49:
      if (refused) return std::nullopt;
      // A table whose elements are pointers gets "%r " in front of the expression, in addition to
      // the selection's own format.
      return Exec("Var.FTAB " + Fmt(s) + (s.elementKind == kPointerKind ? "%r " : "") + sel + TableRange(s, true));
    case 50: {
      std::string text = Name(sel);
      if (s.typeKind == kArrayKind || s.typeKind == kPackedKind) {
        // At most 100 elements are offered for editing. With a low index of 0 and 500 elements the
        // range is [0..99]; with a low index of 1 and 5 elements it is [1..5].
        const std::int64_t last = s.lowIndex + std::min<std::int64_t>(s.elementCount, 100) - 1;
        text += "[" + std::to_string(s.lowIndex) + ".." + std::to_string(last) + "]";
      }
      VarMenuCommand c{"V ", Fmt(s) + text + Assign(), VarCommandMode::CommandLine};
      // The present value is put behind the assignment with the cursor at its end, ready to be
      // changed. When the text cannot be evaluated, the line ends after the assignment and the
      // cursor keeps its default.
      if (const auto value = VAR_EvaluateToText(text)) {
        c.text += *value;
        c.cursor = static_cast<int>(c.text.size());
      }
      return c;
    }
    case 51: {
      if (refused) return std::nullopt;
      const std::string outer = Containing(sel);
      if (outer.empty()) return std::nullopt;
      return Exec("Var.View " + Fmt(s) + "%open " + outer);
    }
    case 52:
      if (refused) return std::nullopt;
      return Chain(s, "Var.FCHAIN ");
    case 53:
    case 54: {
      if (refused || !g_lineAddressValid) return std::nullopt;
      // The breakpoint is set on the clicked line, and the selection becomes the variable whose
      // access is watched. Both commands differ only in the option for reading or writing.
      return Exec("Var.Break.Set " + LineText() + (number == 53 ? "; /VarRead " : "; /VarWrite ") + sel + "; /DIALOG");
    }
    case 55:
      if (refused || !g_lineAddressValid) return std::nullopt;
      return Exec("Break.Set " + LineText() + " /VCOND " + sel + "; /DIALOG");
    case 56: {
      if (refused || !g_lineAddressValid) return std::nullopt;
      // The breakpoint goes to the start of the line record after the clicked one. That record
      // supplies only an offset, so the access is taken over from the clicked address. On the last
      // line there is no following record and no command.
      const LineRecord* r = SYM_FindLineRecord(g_lineAddress);
      if (!r || !SYM_NextLine(r)) return std::nullopt;
      const AddressValue next{SYM_NextLine(r)->start, g_lineAddress.access};
      char buffer[512];
      int n = SYM_FormatLineAddress(buffer, sizeof buffer, next);
      if (n <= 0) n = EMU_FormatAddress(buffer, &next);
      return Exec("Break.Set " + std::string(buffer, static_cast<std::size_t>(std::max(n, 0))) + " /VCOND " + sel +
                  "; /DIALOG");
    }
    case 57:
      if (refused) return std::nullopt;
      return Exec("Var.Break.Set " + Fmt(s) + sel + "; /R /VCOND " + sel + "; /DIALOG");
    case 58:
      if (refused) return std::nullopt;
      return Exec("Var.Break.Set " + Fmt(s) + sel + "; /W /VCOND " + sel + "; /DIALOG");
    case 59: {
      if (refused || !s.pointerValid || s.pointerTypeName.empty()) return std::nullopt;
      char hex[40];
      // The formatter takes a 64-bit number as its low and high 32-bit halves, in this order. The
      // result is a cast of the constant, for example "(node *)" followed by the prefixed
      // hexadecimal value, so the view stays at this address when the pointer changes.
      const int n = FMT_Hex64Prefixed(hex, static_cast<std::uint32_t>(s.pointerValue),
                                      static_cast<std::uint32_t>(s.pointerValue >> 32));
      return Exec("Var.View " + Fmt(s) + "%open (" + s.pointerTypeName + " *)" +
                  std::string(hex, static_cast<std::size_t>(std::max(n, 0))));
    }
    default: return std::nullopt;
  }
}

// Returns 1 on every path, also when nothing could be done, so event handlers that pass this
// result on report the event as handled. Commands 20 and 21 act on an entry of the current window
// and need no selection text; the others go through VAR_BuildMenuCommand.
int VAR_ExecuteMenuCommand(int number) {
  Selection& s = VAR_Selection();
  if (number == 20 || number == 21) {
    WindowRecord* w = WIN_Current();
    VarWindow* v = w ? VAR_WindowOf(w) : nullptr;
    if (!v || s.entryIndex < 0 || s.entryIndex >= v->exprCount) return 1;
    if (number == 20) {
      // The entry moves to the end of the slots; the count drops by one.
      VAR_RemoveExprFromOrder(*v, s.entryIndex);
      // The index would now name another entry or none. With -1 a second removal stops at the
      // range test above until a new entry is selected.
      s.entryIndex = -1;
      w->redraw |= kRedrawFull;
    } else {
      VAR_OpenFormatDialog(v->exprs[static_cast<std::size_t>(s.entryIndex)]->format, w);
    }
    WIN_ClearInputFocus();
    return 1;
  }
  const std::optional<VarMenuCommand> c = VAR_BuildMenuCommand(number);
  if (!c) return 1;
  if (c->mode == VarCommandMode::CommandLine) {
    // Goes to the command line with prefix, text and cursor position, and not through
    // WIN_ExecWindowCommand like the commands below.
    CBF_ExecuteIn(c->prefix.c_str(), c->text.c_str(), c->cursor);
    return 1;
  }
  if (c->openWatch) {
    // Opening the Watch window may make it the current one. The window from before is made current
    // again, so that the command itself runs in the place where the user selected it.
    WindowRecord* current = WIN_Current();
    WIN_ExecWindowCommand("Var.Watch");
    if (current) WIN_SetCurrent(current);
  }
  const int result = WIN_ExecWindowCommand(c->text.c_str());
  if (c->messageOnResult && result != 0) WIN_Message(c->text);
  return 1;
}

// Gives up the input focus before the command runs; VAR_SoftkeyCommand enters at the same point
// without doing so.
int VAR_MenuCommand(std::uintptr_t number) {
  WIN_ClearInputFocus();
  return VAR_ExecuteMenuCommand(static_cast<int>(number));
}

int VAR_SoftkeyCommand(std::uintptr_t number) { return VAR_ExecuteMenuCommand(static_cast<int>(number)); }

// Classifies the selection, selects its address for the address commands and puts the fitting menu
// into the window's first local table. The kind is returned, and callers use kSelNothing to take
// the menu away again.
int VAR_InstallSelectionMenu(WindowRecord& window) {
  const int kind = VAR_ParseSelection(SelectionOutput::Classify);
  const Selection& s = VAR_Selection();
  // The rows of the Function and Symbol menus act on the selected address.
  if ((kind == kSelFunction || kind == kSelSymbol) && s.addressValid) {
    // A symbol that spans more than one address is selected as a range up to its end. A function
    // is selected by its start alone, so that breakpoints and Go Till refer to its entry.
    if (s.end > s.address.offset && kind == kSelSymbol)
      EMU_SelectRange(s.address, AddressValue{s.end, s.address.access}, window.number);
    else
      EMU_SelectAddress(s.address, window.number);
  }
  switch (kind) {
    case kSelExpression:
      // The tables are global and shared by all windows, with row states left from the last
      // selection. Each one is therefore prepared anew whenever it is installed.
      window.localTables[0] = VAR_VariableMenu;
      VAR_PrepareVariableMenu();
      break;
    case kSelFunction:
      window.localTables[0] = VAR_FunctionMenu;
      VAR_PrepareFunctionMenu();
      break;
    case kSelSymbol:
      window.localTables[0] = VAR_SymbolMenu;
      VAR_PrepareSymbolMenu();
      break;
    default: window.localTables[0] = VAR_SelectionMenu; break;
  }
  return kind;
}

int VAR_SelectionMenuAction(WindowRecord& window) { return VAR_InstallSelectionMenu(window); }

// ---- Menu preparation ---------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kGrey = kPopupDisabled, kHide = kPopupHidden, kCheck = kPopupChecked;
// The states a preparation may change. The remaining bits hold the row's kind and must survive,
// because a row whose flags fall to 0 would end the table early.
constexpr std::uint32_t kRowStates = kGrey | kHide | kCheck;

void SetRowFlag(CommandEntry* row, std::uint32_t flag, bool on) {
  // A null row is accepted, so the results of FindRow and NumberRow can be passed on without a
  // test.
  if (!row) return;
  if (on) row->flags |= flag;
  else row->flags &= ~flag;
}

// Clears the states of a menu's rows and of its sub-menus' rows.
void ClearRowStates(CommandEntry* table, int depth = 0) {
  for (CommandEntry* r = table; r && r->flags != 0; ++r) {
    r->flags &= ~kRowStates;
    // Sub-menu tables are shared between menus, so their old states are cleared as well. The depth
    // limit ends the recursion if tables should refer to each other.
    if (CBF_Kind(*r) == kPopupSub && depth < 4) ClearRowStates(CBF_ValueTable(r->value), depth + 1);
  }
}

// The row with the label in the table or in one of its sub-menus.
CommandEntry* FindRow(CommandEntry* table, std::string_view label, int depth = 0) {
  // The label has to match in full, and the first match counts. A sub-menu is searched when its
  // row is reached, before the rows below it.
  for (CommandEntry* r = table; r && r->flags != 0; ++r) {
    if (r->label && label == r->label) return r;
    if (CBF_Kind(*r) == kPopupSub && depth < 4)
      if (CommandEntry* found = FindRow(CBF_ValueTable(r->value), label, depth + 1)) return found;
  }
  return nullptr;
}
// A row of the table (not of its sub-menus) by its command number.
CommandEntry* NumberRow(CommandEntry* table, std::uintptr_t number) {
  // The handler is compared too because the same number means something else elsewhere: 4 is View
  // Bytes under VAR_MenuCommand but the Write kind under VAR_BreakTypeMenuCommand.
  for (CommandEntry* r = table; r && r->flags != 0; ++r)
    if (r->handler == &VAR_MenuCommand && r->value == number) return r;
  return nullptr;
}

bool AnyEnabled(const CommandEntry* table) {
  // Separators and sub-menu rows do not count, so the answer is whether the user could choose
  // something in this very table.
  for (const CommandEntry* r = table; r && r->flags != 0; ++r)
    if (CBF_Kind(*r) == kPopupItem && !(r->flags & kGrey)) return true;
  return false;
}

// Data breakpoint types can be set: the system says so, or a breakpoint
// hook is installed.
bool DataBreakpointsPossible() {
  if (EMU_ModeFlags() & 0x440) return true;
  const BreakpointHooks& h = EMU_BreakpointHooks();
  return h.onchip || h.hardware;
}

// Run control by the trace engine: Go Back Till and its Go Till are shown,
// the plain Go Till hidden; otherwise the other way round.
void ShowGoTillRows(CommandEntry* back, CommandEntry* ctsTill, CommandEntry* plainTill) {
  // Sets both directions each time and depends on no earlier state, so it may run after the other
  // steps of a preparation. Hiding and greying are separate flags; a shown row can still be
  // greyed.
  const bool cts = CtsRunControl();
  SetRowFlag(back, kHide, !cts);
  SetRowFlag(ctsTill, kHide, !cts);
  SetRowFlag(plainTill, kHide, cts);
}

// The Function and Symbol menus: the breakpoint and Go Till rows follow the
// state of the selected address.
void PrepareAddressMenu(CommandEntry* m, CommandEntry* kinds, CommandEntry* goRows, CommandEntry* goBackRows) {
  // The order matters from here on: old states are cleared, then the breakpoint marks set the
  // rows, then a missing address greys more of them, and run control by the trace engine has the
  // last word.
  ClearRowStates(m);
  CommandEntry* back = FindRow(m, "[:gobacktillc]Go Back Till");
  CommandEntry* ctsTill = FindRow(m, "[:gotillc]Go &Till");
  CommandEntry* plainTill = FindRow(m, "[:gotill]Go &Till");
  CommandEntry* dialog = FindRow(m, "[:breaknew]Breakpoint...");
  CommandEntry* breakpoints = FindRow(m, "[:break]&Breakpoints");
  const std::uint32_t marks = EMU_BuildAddressPopupMenu();
  EMU_SetupPopupEntries(marks, kinds, goRows, breakpoints, plainTill);
  // The two Go Till rows open the same sub-menu, but only the plain one was passed to the setup
  // above. Its grey state is copied, so this has to follow that call.
  if (goRows) SetRowFlag(ctsTill, kGrey, plainTill && (plainTill->flags & kGrey));
  if (goBackRows) EMU_SetupPopupEntries(marks, kinds, goBackRows, breakpoints, back);
  const bool selected = EMU_Selection().state != kSelNone;
  if (!selected)
    for (CommandEntry* r : {back, ctsTill, plainTill}) SetRowFlag(r, kGrey, true);
  SetRowFlag(dialog, kGrey, !selected);
  SetRowFlag(FindRow(m, "[:edit]&Edit Source"), kGrey, SelectedLine() == nullptr);
  for (const char* label : {"[:view]View Byte", "[:view]View Word", "[:view]View Long", "[:listordump]Display &Memory"})
    SetRowFlag(FindRow(m, label), kGrey, !selected);
  ShowGoTillRows(back, ctsTill, plainTill);
  // Placed last, since the steps above release the grey state of the dialog row whenever an
  // address is selected.
  if (CtsRunControl()) {
    SetRowFlag(dialog, kGrey, true);
    SetRowFlag(breakpoints, kGrey, true);
  }
}

}  // namespace

void VAR_PrepareFunctionMenu() { PrepareAddressMenu(VAR_FunctionMenu, g_functionBreakRows, nullptr, nullptr); }

void VAR_PrepareSymbolMenu() {
  // Unlike the Function menu it has go sub-menus, so their tables are passed along and prepared
  // from the same breakpoint marks.
  PrepareAddressMenu(VAR_SymbolMenu, g_functionBreakRows, g_symbolGoRows, g_symbolGoBackRows);
}

void VAR_PrepareSourceMenu() {
  CommandEntry* m = EMU_AddressPopupMenu;
  CommandEntry* dialog = FindRow(m, "[:breaknew]Breakpoint...");
  CommandEntry* breakpoints = FindRow(m, "[:break]&Breakpoints");
  // Both rows are released first, because the last preparation may have greyed them for run
  // control by the trace engine, and this menu's other states are not cleared here.
  SetRowFlag(dialog, kGrey, false);
  SetRowFlag(breakpoints, kGrey, false);
  // The breakpoint-type and Go Till sub-menus follow the state of the
  // selected address; without one they are greyed.
  EMU_BuildAddressPopupMenu();
  SetRowFlag(dialog, kGrey, EMU_Selection().state == kSelNone);
  ShowGoTillRows(FindRow(m, "[:gobacktillc]Go Back Till"), FindRow(m, "[:gotillc]Go &Till"),
                 FindRow(m, "[:gotill]Go &Till"));
  if (CtsRunControl()) {
    SetRowFlag(dialog, kGrey, true);
    SetRowFlag(breakpoints, kGrey, true);
  }
}

// Works from the general to the special: all states are cleared, the rows that need an address are
// set, then those that depend on the selection's type, and at the end run control by the trace
// engine, which overrides what came before. Rows of sub-menus are changed in their own shared
// tables.
void VAR_PrepareVariableMenu() {
  const Selection& s = VAR_Selection();
  CommandEntry* m = VAR_VariableMenu;
  ClearRowStates(m);
  CommandEntry* set = NumberRow(m, 2);
  CommandEntry* modify = NumberRow(m, 50);
  CommandEntry* back = FindRow(m, "[:gobacktillc]Go Back Till");
  CommandEntry* ctsTill = FindRow(m, "[:gotillc]Go &Till");
  CommandEntry* plainTill = FindRow(m, "[:gotill]Go &Till");
  CommandEntry* dialog = NumberRow(m, 48);
  CommandEntry* advanced = FindRow(m, "[:breaknewadv]Advanced Breakpoint");
  CommandEntry* breakpoints = FindRow(m, "[:break]&Breakpoints");
  CommandEntry* memory = FindRow(m, "[:listordump]Display &Memory");
  CommandEntry* viewBytes = NumberRow(g_otherRows, 4);
  CommandEntry* list = NumberRow(g_memoryRows, 32);
  CommandEntry* view = NumberRow(g_memoryRows, 31);
  CommandEntry* dump = NumberRow(g_memoryRows, 30);
  CommandEntry* readCondition = NumberRow(g_advancedRows, 57);
  CommandEntry* writeCondition = NumberRow(g_advancedRows, 58);

  // Rows that need the selection's address.
  if (!s.addressValid) {
    // Without an address, for instance for a computed expression, there is nothing to break on and
    // no memory to show. The pointer rows are handled further down, since they need only the
    // value.
    for (CommandEntry* r : {back, ctsTill, plainTill, dialog, breakpoints, memory, viewBytes, list, view, dump,
                            readCondition, writeCondition})
      SetRowFlag(r, kGrey, true);
  } else {
    const bool data = DataBreakpointsPossible();
    SetRowFlag(readCondition, kGrey, !data);
    SetRowFlag(writeCondition, kGrey, !data);
    std::uint32_t marks = VAR_SelectionBreakMarks(true);
    if (EMU_ModeFlags() & 0x400) {
      // In this mode just the mark bits 0, 2 to 7 and 16 to 23 are kept. The reduced marks are
      // then used for the sub-menus and for the check mark below.
      marks &= 0xFF00FDu;
      SetRowFlag(advanced, kGrey, true);
    }
    // The breakpoint table is passed in both calls with the same marks; what differs is the go
    // table and the row that opens it.
    EMU_SetupPopupEntries(marks, g_breakpointRows, g_goBackTillRows, nullptr, back);
    EMU_SetupPopupEntries(marks, g_breakpointRows, g_goTillRows, nullptr, plainTill);
    SetRowFlag(ctsTill, kGrey, plainTill && (plainTill->flags & kGrey));
    // A sub-menu in which nothing can be chosen is greyed at its parent row. The check mark shows
    // that at least one breakpoint kind is set somewhere on the selection.
    SetRowFlag(breakpoints, kGrey, !AnyEnabled(g_breakpointRows));
    SetRowFlag(breakpoints, kCheck, marks != 0);
  }
  // Pointers: memory at the pointer's target.
  const bool pointer = s.typeKind == kPointerKind;
  // A pointer without an address of its own still gets the memory sub-menu, because its target can
  // be shown. The three direct rows stay greyed from the address test above, and the indirect ones
  // are enabled in the next step.
  if (pointer) SetRowFlag(memory, kGrey, false);
  for (std::uintptr_t n : {35u, 34u, 33u}) SetRowFlag(NumberRow(g_memoryRows, n), kGrey, !pointer);
  // Tables, graphs and dumps of pointers and arrays; chains of link members.
  const bool table = pointer || IsArray(s);
  for (std::uintptr_t n : {43u, 49u, 45u, 47u}) SetRowFlag(NumberRow(g_otherRows, n), kGrey, !table);
  // A chain needs a link: a pointer to a structure or union that was reached through a member
  // access, such as "p->next". A pointer variable on its own does not name the member to follow.
  const bool chain = table && s.memberAccess && pointer && (s.elementKind == kStructKind || s.elementKind == kUnionKind);
  for (std::uintptr_t n : {44u, 52u}) SetRowFlag(NumberRow(g_otherRows, n), kGrey, !chain);
  // The containing expression; the pointer as a constant of its type.
  std::string parent;
  SetRowFlag(NumberRow(g_otherRows, 51), kGrey, VAR_ParentExpression(&parent, s.expression) == 0 || parent.empty());
  // The same condition that command 59 tests, so the row is greyed when no constant could be
  // built.
  SetRowFlag(NumberRow(g_otherRows, 59), kGrey, !(s.pointerValid && !s.pointerTypeName.empty()));
  // Breakpoints with HLL conditions need an HLL expression.
  const bool hll = s.parseKind == kSelExpression;
  SetRowFlag(NumberRow(g_advancedRows, 55), kGrey, !hll);
  SetRowFlag(NumberRow(g_advancedRows, 56), kGrey, !hll);
  const std::uint32_t capability = EMU_BreakpointCapabilities();
  // Which capability bit decides depends on the selection: 0x10 when the expression has an
  // address, 0x20 when it has none.
  const bool varAccess = hll && (s.addressValid ? (capability & 0x10) != 0 : (capability & 0x20) != 0);
  SetRowFlag(NumberRow(g_advancedRows, 53), kGrey, !varAccess);
  SetRowFlag(NumberRow(g_advancedRows, 54), kGrey, !varAccess);
  // Run control by the trace engine.
  ShowGoTillRows(back, ctsTill, plainTill);
  // These rows are greyed last, whatever the steps above decided, and the Go Till rows are left to
  // ShowGoTillRows.
  if (CtsRunControl())
    for (CommandEntry* r : {set, modify, dialog, advanced, breakpoints}) SetRowFlag(r, kGrey, true);
}

void VAR_PrepareLineMenu() {
  CommandEntry* m = VAR_LineMenu;
  // Old states are removed before the marked line is looked up. If none is found, the menu is left
  // with all rows enabled and unchecked.
  for (CommandEntry* r = m; r->flags != 0; ++r) r->flags &= ~(kGrey | kCheck);
  VarLineKinds k;
  if (!VAR_SelectedLineKinds(k)) return;
  const auto row = [&](std::uintptr_t code) -> CommandEntry* {
    // Rows are found by the code they pass on, so their order and labels may change freely. The
    // kind test keeps the separator out.
    for (CommandEntry* r = m; r->flags != 0; ++r)
      if (CBF_Kind(*r) == kPopupItem && r->value == code) return r;
    return nullptr;
  };
  SetRowFlag(row(1), kGrey, !k.content);
  SetRowFlag(row(kVarLineContent), kGrey, !k.contentLine);
  SetRowFlag(row(kVarLineDerived), kGrey, !k.derived);
  SetRowFlag(row(kVarLineString), kGrey, !k.string);
  SetRowFlag(row(kVarLineFirst5), kGrey, !k.first);
  SetRowFlag(row(kVarLineFirst100), kGrey, !k.first);
  SetRowFlag(row(kVarLineDump), kGrey, !k.dump);
  // Content is checked while the node is open, whatever its mode, so it can be checked together
  // with one of the mode rows.
  SetRowFlag(row(1), kCheck, k.open);
  const std::uint8_t mode = k.state & kVarLineKindMask;
  for (std::uint8_t kind : {kVarLineString, kVarLineDump, kVarLineContent, kVarLineFirst5, kVarLineDerived,
                            kVarLineFirst100})
    if (mode == kind) SetRowFlag(row(kind), kCheck, true);
  // The masked bits are one number and not a set of flags, so at most one radix row is checked.
  // Comparing the whole value keeps Ascii, which the menu gives as 0xC0, from also matching 0x40
  // and 0x80.
  switch (k.state & kVarLineRadixMask) {
    case kVarLineDecimal: SetRowFlag(row(kVarLineDecimal), kCheck, true); break;
    case kVarLineHex: SetRowFlag(row(kVarLineHex), kCheck, true); break;
    case kVarLineAscii: SetRowFlag(row(kVarLineAscii), kCheck, true); break;
    default: break;
  }
}

std::uint32_t VAR_SelectionBreakMarks(bool rangeWanted) {
  const Selection& s = VAR_Selection();
  if (!s.addressValid) return 0;
  std::uint32_t marks = 0;
  // The end is inclusive, so 0x1000 to 0x1003 has a length of 4. The sum is made in 64 bits; for a
  // range over the whole 32-bit space it would otherwise wrap to 0.
  const std::uint64_t length = std::uint64_t{s.end} - s.address.offset + 1;
  // One word per address is fetched and all are combined, so a mark anywhere in the range counts.
  // A single address, a reversed range or one longer than 4097 falls through to the marks at the
  // first address alone.
  if (rangeWanted && s.end >= s.address.offset && length >= 2 && length <= 4097) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(length), 0u);
    EMU_GetBreakpointMap(words.data(), &s.address, static_cast<std::uint32_t>(length), 0);
    for (std::uint32_t w : words) marks |= w;
    return marks;
  }
  EMU_GetBreakpointMarksAt(&s.address, &marks, nullptr);
  return marks;
}

std::optional<std::string> VAR_BuildBreakTypeCommand(std::uintptr_t value) {
  const Selection& s = VAR_Selection();
  if (!s.addressValid || s.expression.empty() || s.expression.size() > 246) return std::nullopt;
  const int type = static_cast<int>(value & 0xFF);
  std::string options;
  std::string verb;
  if (value & 0x100) {
    // For a go only the options of the kind are wanted. The marks are passed as 0 and the result
    // is ignored, since a go does not depend on the breakpoints that are set.
    EMU_HasBreakpointKind(type, 0, &options, false);
    verb = (value & 0x200) ? "V.G.B " : "V.G ";
  } else {
    // The kind is looked up in the present marks, which makes the row a toggle. Value 4 gives
    // "V.B.S " when the selection has no such breakpoint and "V.B.D " when it has one, followed by
    // the options that belong to the kind.
    const bool set = EMU_HasBreakpointKind(type, VAR_SelectionBreakMarks(true), &options, false);
    verb = set ? "V.B.D " : "V.B.S ";
  }
  return verb + Fmt(s) + s.expression + ";" + options;
}

int VAR_BreakTypeMenuCommand(std::uintptr_t value) {
  WIN_ClearInputFocus();
  const std::optional<std::string> command = VAR_BuildBreakTypeCommand(value);
  if (!command) return 0;
  return WIN_ExecWindowCommand(command->c_str());
}

int VAR_MenuViewByte(std::uintptr_t) { return AddressCommand("Data.View ", ""); }
int VAR_MenuViewWord(std::uintptr_t) { return AddressCommand("Data.View %Word ", ""); }
int VAR_MenuViewLong(std::uintptr_t) { return AddressCommand("Data.View %Long ", ""); }

namespace {
std::vector<VarWindowFormatFn> g_windowFormats;
}  // namespace

// Null and a function that is already listed are ignored, so registering twice does no harm. The
// order of registration is the order in which VAR_FormatMenuEntry asks.
void VAR_RegisterWindowFormat(VarWindowFormatFn fn) {
  if (fn && std::find(g_windowFormats.begin(), g_windowFormats.end(), fn) == g_windowFormats.end())
    g_windowFormats.push_back(fn);
}

void VAR_WindowChangeHook(WindowRecord& w) {
  // The values are evaluated again when they may have changed while the
  // target runs, and after every change of memory, registers or run state
  // (a write by a command, a stop).
  if (EMU_UpdateFlags() & (kUpdRunning2 | kUpdMemory | kUpdRan | kUpdRegisters)) w.redraw |= kRedrawFull;
  // A new symbol database: the symbols a PATtern window found are gone; its
  // next drawing searches again.
  if (VarPatternWindow* p = VAR_PatternWindowOf(&w); p && p->generation != SYM_SymbolGeneration()) p->matches.clear();
  w.redraw |= kRedrawKeep;
}

// Looks for the format to edit in pattern windows, then tree windows, then through the registered
// functions, and stops at the first one found. The argument is not used. With no window or no
// format it returns 0 and leaves the input focus as it is.
int VAR_FormatMenuEntry(std::uintptr_t) {
  WindowRecord* w = WIN_Current();
  if (!w) return 0;
  VarFormat* format = nullptr;
  if (VarPatternWindow* p = VAR_PatternWindowOf(w)) format = &p->format;
  else if (VarTreeWindow* t = VAR_TreeWindowOf(w)) format = &t->format;
  for (std::size_t i = 0; !format && i < g_windowFormats.size(); ++i) format = g_windowFormats[i](*w);
  if (!format) return 0;
  VAR_OpenFormatDialog(*format, w);
  WIN_ClearInputFocus();
  return 1;
}

std::string VAR_SelectionStatusText() {
  const Selection& s = VAR_Selection();
  if (!s.addressValid || s.address.access == 0) return {};
  char field[64];
  const int n = EMU_FormatAddressField(field, s.address);
  // The length is clamped to the buffer before it is used, which covers a negative result as well
  // as one larger than the field. The symbol text below is treated the same way.
  std::string text(field, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof field) - 1)));
  char symbol[512];
  const int m = SYM_FormatNearestSymbol(symbol, sizeof symbol, s.address);
  text += "  ";
  text.append(symbol, static_cast<std::size_t>(std::clamp(m, 0, static_cast<int>(sizeof symbol) - 1)));
  return text;
}

void VAR_ShowSelectionStatus() {
  const std::string text = VAR_SelectionStatusText();
  if (!text.empty()) WIN_PutString(text.c_str());
}

const std::string& VAR_DragBuffer() { return g_dragBuffer; }

int VAR_DropText(WindowRecord& window, std::string_view text) {
  // Nothing is run for an empty text or one that starts with ":", and 0 tells the caller so.
  if (text.empty() || text[0] == ':') return 0;
  // One drop is one command: a line break or another control character
  // would smuggle a second one in.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) WIN_Error("##cbf_invcomm");
  VarWindow* v = VAR_WindowOf(&window);
  // A Watch window takes the text as a further entry; a drop on any other window opens a view of
  // its own.
  const bool watch = v && v->kind == kVarKindWatch;
  const std::string command = std::string(watch ? "Var.AddWatch " : "Var.View ") + std::string(text);
  if (command.size() >= kVarDragBufferSize) WIN_Error("##cbf_linetoolong");
  // The command is run in the window that received the text, which need not have been the current
  // one.
  WIN_SetCurrent(&window);
  WIN_ExecWindowCommand(command.c_str());
  return 1;
}

namespace {

// The selection of a click in a View, Watch or Ref window.
void LocatePointed(WindowRecord& w) {
  // The old selection is dropped before anything is tested, so a click that hits nothing leaves an
  // empty selection and not the previous field.
  VAR_ResetSelection();
  const WinPointer& p = WIN_Pointer();
  if (!p.inside || p.outside || !VAR_LocateClick(w, p.contentLine, p.contentColumn)) return;
  // The window takes the input focus: its context menu and double click act
  // on the located field, and the release of the button toggles a line.
  WIN_SetInputFocus(w);
  if (VAR_Selection().locateState != kLocateMarker) return;
  w.redraw |= kRedrawFull;
}

// The text of a body line as the locator reads it, marker cells as blanks.
std::string BodyText(WindowRecord& w, int bodyLine, int bodyColumn, std::size_t* at, bool* marker) {
  // Body() points at the first cell to the right of the index area. A row is bufferWidth cells
  // long including that area, so the visible text is bufferLeft cells shorter than the step from
  // row to row.
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(bodyLine) * w.bufferWidth;
  std::string text;
  const int width = w.bufferWidth - w.bufferLeft;
  for (int i = 0; i < width; ++i) {
    if (i == bodyColumn) {
      *at = text.size();
      *marker = (row[i] >> 24) == 0xFF;
    }
    // Each cell yields exactly one character, with a blank for a marker, so the offset stored in
    // at keeps fitting the clicked column. A column outside the row leaves at and marker
    // untouched; callers preset them.
    text += (row[i] >> 24) == 0xFF ? ' ' : LocatorChar(row[i]);
  }
  return text;
}

// TABle: the element index that the index area of a body line shows
// ("(899)", or the first of "(1..3000)").
std::optional<std::int64_t> TableIndex(WindowRecord& w, int bodyLine) {
  // Steps back by bufferLeft to reach the index area in front of the body's row. The low byte of a
  // cell is its character.
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(bodyLine) * w.bufferWidth - w.bufferLeft;
  std::string left;
  for (int i = 0; i < w.bufferLeft; ++i) left += static_cast<char>(row[i] & 0xFF);
  const std::size_t open = left.find('(');
  if (open == std::string::npos) return std::nullopt;
  std::size_t i = open + 1;
  bool negative = false;
  if (i < left.size() && left[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= left.size() || !std::isdigit(static_cast<unsigned char>(left[i]))) return std::nullopt;
  std::int64_t n = 0;
  // The limit is tested before each multiplication, so a long run of digits cannot overflow the
  // number. "(899)" gives 899, "(1..3000)" stops at the dot and gives 1, and "(-5)" gives -5.
  while (i < left.size() && std::isdigit(static_cast<unsigned char>(left[i])) && n < (std::int64_t{1} << 40))
    n = n * 10 + (left[i++] - '0');
  return negative ? -n : n;
}

// TABle: the element a body line belongs to: the window's line where it
// starts and its index.  Its first line shows the index; the lines above
// the first visible one belong to the first element drawn.
std::optional<std::pair<int, std::int64_t>> TableElementAt(WindowRecord& w, int bodyLine) {
  for (int b = bodyLine; b >= 0; --b)
    if (const auto index = TableIndex(w, b)) return std::pair{b + w.geometry.scrollLine, *index};
  // No index above the click means that the element starts above the visible part. The position
  // stored in the window is then used, but only if it is set and lies at or above the clicked
  // line.
  const VarWindow* v = VAR_WindowOf(&w);
  if (!v || v->firstIndex < 0 || v->firstDrawnLine < 0 || v->firstDrawnLine > w.geometry.scrollLine + bodyLine)
    return std::nullopt;
  return std::pair{static_cast<int>(v->firstDrawnLine), std::int64_t{v->firstIndex}};
}

// Whether the clicked cell of a body line is a tree marker.
bool MarkerAt(WindowRecord& w, int bodyLine, int bodyColumn) {
  // The right border is the width without the index area. A cell carries the value 0xFF in its top
  // byte when it is part of a marker.
  if (bodyColumn < 0 || bodyColumn >= w.bufferWidth - w.bufferLeft) return false;
  const std::uint32_t* row = w.Body() + static_cast<std::ptrdiff_t>(bodyLine) * w.bufferWidth;
  return (row[bodyColumn] >> 24) == 0xFF;
}

// TABle and CHAIN: a click on a tree marker selects the line of the element
// (base) that starts at the window's line firstLine; its line menu and
// toggles act on that line.
void SelectElementMarker(WindowRecord& w, const std::string& base, int bodyLine, VarMarkedValue value,
                         int firstLine) {
  Selection& s = VAR_Selection();
  VarWindow* v = VAR_WindowOf(&w);
  // Everything from an earlier selection is removed first, address and type included, so that only
  // the fields set below describe the marker.
  s = Selection{};
  if (!v || v->exprCount < 1) return;
  s.expression.assign(std::string_view(base).substr(0, kVarSelectionTextMax));
  s.entryIndex = 0;
  s.format = v->exprs[0]->format;
  s.locateState = kLocateMarker;
  // Stored as a window line, so it stays right when the window scrolls. FindMarkedLine compares it
  // with markerFirstLine to count within the element, and uses markerPart to notice that the
  // window's contents have been replaced.
  s.markerLine = bodyLine + w.geometry.scrollLine;
  s.markerWindow = w.number;
  s.markerPart = v;
  s.markerValue = value;
  s.markerFirstLine = firstLine;
  WIN_SetInputFocus(w);  // the release of the button toggles the line
  w.redraw |= kRedrawFull;
}

// TABle and CHAIN: the element on the clicked line as an expression of its
// own, then the field within the line.
void LocateElement(WindowRecord& w, const std::string& base, int bodyLine, int bodyColumn) {
  Selection& s = VAR_Selection();
  std::size_t at = 0;
  bool marker = false;
  const std::string body = BodyText(w, bodyLine, bodyColumn, &at, &marker);
  // The element's line written as an expression line of its own.
  const std::string prefix = "x = ";
  // The clicked offset moves by the four characters of the prefix along with the text: column 3 of
  // the body is offset 7 in the text that is searched.
  const auto path = VAR_LocateInText(base, prefix + body, at + prefix.size());
  VarWindow* v = VAR_WindowOf(&w);
  s = Selection{};
  // The selection is already empty here, so a line without a field under the pointer ends with
  // nothing selected.
  if (!path || !v || v->exprCount < 1) return;
  s.expression.assign(std::string_view(*path).substr(0, kVarSelectionTextMax));
  s.entryIndex = 0;
  s.format = v->exprs[0]->format;
}

// The expression of a TABle element: the array's text and the index.
std::string TableElementText(const VarWindow& v, std::int64_t index) {
  // The caller makes sure that the window has an entry. Text starting with a letter or "_" takes
  // the index directly, as in "tab[5]" or "s.tab[5]". Anything else is enclosed, since "*p[5]"
  // would index before it dereferences; it becomes "(*p)[5]".
  const std::string array = v.exprs[0]->text();
  const bool plain = !array.empty() && (std::isalpha(static_cast<unsigned char>(array[0])) || array[0] == '_');
  return (plain ? array : "(" + array + ")") + "[" + std::to_string(index) + "]";
}

// Handles the events that the Var windows share, working on the selection that an earlier click
// left behind. The window handlers deal with their own codes first and pass on the rest. Where the
// selection is a tree marker, the events act on the line's state and not on the expression.
int CommonEvent(WindowRecord& w, int code, bool watch) {
  Selection& s = VAR_Selection();
  switch (code) {
    case kEvMenu:
      if (s.expression.empty()) {
        w.localTables[0] = nullptr;
        return 0;
      }
      // A marker gets the line menu alone. The second table is emptied because it may still hold
      // the format menu of an earlier selection.
      if (s.format && s.locateState == kLocateMarker) {
        w.localTables[0] = VAR_LineMenu;
        w.localTables[1] = nullptr;
        VAR_ParseSelection(SelectionOutput::Classify);
        VAR_PrepareLineMenu();
        return 1;
      }
      w.localTables[1] = watch ? VAR_WatchFormatMenu : VAR_ViewFormatMenu;
      // The menu is installed before the result is known. When the text turns out to be nothing
      // usable, it is taken out again and the event is reported as not handled.
      if (VAR_InstallSelectionMenu(w) == kSelNothing) {
        w.localTables[0] = nullptr;
        return 0;
      }
      return 1;
    case kEvRest: {
      if (s.expression.empty()) return 0;
      if (s.format && s.locateState == kLocateMarker) {
        VAR_ParseSelection(SelectionOutput::Classify);
        return 1;
      }
      std::string tip;
      // A tip appears only for an expression that gave some text. The pointer's position is passed
      // twice, as start and end of the same cell.
      if (VAR_ParseSelection(SelectionOutput::Tip, &tip) == kSelExpression && !tip.empty()) {
        const WinPointer& p = WIN_Pointer();
        WIN_SetPending(w, tip, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
      }
      return 1;
    }
    case kEvDouble:
      if (s.expression.empty()) return 1;
      if (s.format && s.locateState == kLocateMarker) {
        WIN_ClearInputFocus();
        // Code 0 is the toggle between Derived or String and the plain display. A result of 0
        // stands for an unchanged line count as well as for a line that could not be changed, and
        // the window is then redrawn from here.
        if (VAR_SetLineState(0) == 0) w.redraw |= kRedrawFull;
        return 1;
      }
      return VAR_ExecuteMenuCommand(2);
    case kEvFormat: return VAR_ExecuteMenuCommand(21);
    case kEvTakeOver:
      if (s.addressValid) EMU_SetTrackDataAddress(&s.address);
      return 1;
    case kEvToggle:
      if (s.format && s.locateState == kLocateMarker) {
        VAR_SetLineState(1);
        w.redraw |= kRedrawFull;
      }
      return 1;
    case kEvDragStart:
      // One character less than the buffer size is kept, which leaves room for the terminator when
      // the text is fetched into a buffer of that size on a paste or drop.
      g_dragBuffer = s.expression.substr(0, kVarDragBufferSize - 1);
      WIN_SetLastPickedText(g_dragBuffer);
      return 1;
    default: return 0;
  }
}

}  // namespace

int VAR_ViewEvent(WindowRecord& w, int code) {
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  VarWindow* v = VAR_WindowOf(&w);
  const bool watch = v && v->kind == kVarKindWatch;
  switch (code) {
    case kEvMenu:
      // A right click selects the field under the pointer first.
      if (WIN_Pointer().inside && !WIN_Pointer().outside) LocatePointed(w);
      return CommonEvent(w, code, watch);
    case kEvClick:
      LocatePointed(w);
      return 1;
    case kEvRemove:
    case kEvRemove2:
      // Entries can be taken out of Watch windows only; for the other kinds 0 leaves the event to
      // the caller.
      if (!watch) return 0;
      return VAR_ExecuteMenuCommand(20);
    case kEvPaste: {
      if (!v || (v->kind != kVarKindView && !watch)) return 0;
      // The clipboard is copied into the last picked text, which is then read like a dropped one.
      // Only View and Watch windows accept it.
      SCR_PasteClipboard();
      char text[kVarDragBufferSize] = {};
      WIN_GetLastPickedText(text, sizeof text);
      return VAR_DropText(w, text);
    }
    case kEvDrop: {
      char text[kVarDragBufferSize] = {};
      WIN_GetLastPickedText(text, sizeof text);
      if (text[0] == ':') return 1;
      VAR_DropText(w, text);
      // A drop counts as handled whatever became of its text, whereas a paste returns the result
      // of VAR_DropText.
      return 1;
    }
    default: return CommonEvent(w, code, watch);
  }
}

namespace {

// A click in a TABle window: a tree marker selects its element's line,
// else the field of the element on the clicked line.
void TableClick(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  const WinPointer& p = WIN_Pointer();
  VAR_ResetSelection();
  if (!v || v->exprCount < 1 || !p.inside || p.outside) return;
  // The pointer gives positions within the window's whole contents. Subtracting the scroll
  // position gives the place in the visible buffer, and clicks outside that buffer are ignored.
  const int bodyLine = p.contentLine - w.geometry.scrollLine;
  const int bodyColumn = p.contentColumn - w.geometry.scrollColumn;
  if (bodyLine < 0 || bodyLine >= w.bufferHeight - w.bufferTop || bodyColumn < 0) return;
  // Markers are tested first, because BodyText would turn them into blanks and the click would
  // then be searched for a field.
  if (MarkerAt(w, bodyLine, bodyColumn)) {
    // A marker on any line of an element: that element's line.
    if (const auto element = TableElementAt(w, bodyLine))
      SelectElementMarker(w, TableElementText(*v, element->second), bodyLine, VarMarkedValue::TableElement,
                          element->first);
    return;
  }
  // Fields are looked up on lines that show an index themselves; a click on a further line of an
  // element selects nothing.
  const auto index = TableIndex(w, bodyLine);
  if (!index) return;
  LocateElement(w, TableElementText(*v, *index), bodyLine, bodyColumn);
}

// A click in a CHAIN window: the chain is drawn up to the element on the
// clicked line, which becomes an expression of its own at its address.
void ChainClick(WindowRecord& w) {
  VarWindow* v = VAR_WindowOf(&w);
  const WinPointer& p = WIN_Pointer();
  VAR_ResetSelection();
  if (!v || v->exprCount < 1 || !p.inside || p.outside) return;
  const int bodyLine = p.contentLine - w.geometry.scrollLine;
  const int bodyColumn = p.contentColumn - w.geometry.scrollColumn;
  if (bodyLine < 0 || bodyLine >= w.bufferHeight - w.bufferTop || bodyColumn < 0) return;
  std::int32_t firstLine = 0;
  std::uint32_t address = 0;
  // Asked with the window's line, not the body's, and fills in where the element starts and its
  // address. Without an element on this line the selection stays empty.
  if (!VAR_ChainLocate(w, p.contentLine, firstLine, address)) return;
  VarExpr& first = *v->exprs[0];
  const TypeRecord* type = first.result() ? first.result()->type : nullptr;
  if (!type) return;
  std::string typeName(type->name, type->nameLength);
  // The keyword is added only when the name does not start with it, so a cast is never written
  // with "struct struct".
  if (type->kind == kStructKind && typeName.rfind("struct ", 0) != 0) typeName = "struct " + typeName;
  if (type->kind == kUnionKind && typeName.rfind("union ", 0) != 0) typeName = "union " + typeName;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", address);
  // The element is written as a cast of its address, independent of the links that lead to it. A
  // structure node at 0x1F40 becomes "(*(struct node*)0x1F40)", and in the Pascal-like languages
  // "(^struct node(1F40H)^)".
  const std::string base = (HLL_LanguageFlags() & kPascalLike) ? "(^" + typeName + "(" + hex + "H)^)"
                                                              : "(*(" + typeName + "*)0x" + hex + ")";
  if (MarkerAt(w, bodyLine, bodyColumn)) {
    SelectElementMarker(w, base, bodyLine, VarMarkedValue::ChainElement, firstLine);
    return;
  }
  LocateElement(w, base, bodyLine, bodyColumn);
}

// TABle and CHAIN: a click locates; a right click selects what is under
// the pointer first, as in View windows.
int TableOrChainEvent(WindowRecord& w, int code, void (*click)(WindowRecord&)) {
  // The click function is the one difference between both window kinds. A right click outside the
  // contents keeps the present selection, and removing, pasting and dropping are declined, as
  // these windows show a single expression.
  if (code == kElementUsed) return WIN_ElementCommand(w, code);
  if (code == kEvClick) {
    click(w);
    return 1;
  }
  if (code == kEvMenu && WIN_Pointer().inside && !WIN_Pointer().outside) click(w);
  if (code == kEvRemove || code == kEvRemove2 || code == kEvPaste || code == kEvDrop) return 0;
  return CommonEvent(w, code, false);
}

}  // namespace

int VAR_TableEvent(WindowRecord& w, int code) { return TableOrChainEvent(w, code, &TableClick); }

int VAR_ChainEvent(WindowRecord& w, int code) { return TableOrChainEvent(w, code, &ChainClick); }

int VAR_PatternEvent(WindowRecord& w, int code) {
  VarPatternWindow* pattern = VAR_PatternWindowOf(&w);
  Selection& s = VAR_Selection();
  switch (code) {
    case kEvMenu:
    case kEvClick: {
      const WinPointer& p = WIN_Pointer();
      if (code == kEvMenu && (!p.inside || p.outside)) return CommonEvent(w, code, false);
      VAR_ResetSelection();
      const int bodyLine = p.contentLine - w.geometry.scrollLine;
      const int bodyColumn = p.contentColumn - w.geometry.scrollColumn;
      // The symbols found before the symbol database changed are gone.
      if (!pattern || pattern->generation != SYM_SymbolGeneration() || !p.inside || p.outside || p.contentLine < 0 || p.contentLine >= static_cast<int>(pattern->matches.size()) || bodyLine < 0 ||
          bodyLine >= w.bufferHeight - w.bufferTop || bodyColumn < 0 || bodyColumn >= w.bufferWidth - w.bufferLeft)
        return code == kEvClick ? 1 : 0;
      // Each content line is one match. The records belong to the symbol database, which is why
      // the generation is compared above before the pointer is used.
      const SymbolRecord* symbol = pattern->matches[static_cast<std::size_t>(p.contentLine)];
      if (symbol->flags & kSymFlagMemory) {
        // The address is set before the field is located, so that symbols without fields also have
        // one for the menu and for breakpoints.
        s.addressValid = true;
        s.address = AddressValue{symbol->start, symbol->access};
        s.end = symbol->end;
      }
      // Only variables (kind 8) have fields to locate; other symbols are
      // selected by name.
      const std::string name(symbol->name, symbol->nameLength);
      if (symbol->kind == kSymKindVariable) {
        std::size_t at = 0;
        bool marker = false;
        const std::string text = BodyText(w, bodyLine, bodyColumn, &at, &marker);
        VAR_LocateSymbolField(symbol, false, pattern->format, text, at);
      } else {
        s.expression = name;
      }
      if (code == kEvClick) return 1;
      const int result = CommonEvent(w, code, false);
      // The shared handler puts in the format menu of View windows, which works on a window entry.
      // It is replaced by the one for pattern windows, but only if a menu was installed at all.
      if (w.localTables[1]) w.localTables[1] = VAR_PatternFormatMenu;
      return result;
    }
    case kEvDouble:
      return s.expression.empty() ? 1 : VAR_ExecuteMenuCommand(2);
    case kEvFormat:
      if (pattern) VAR_OpenFormatDialog(pattern->format, &w);
      return 1;
    case kEvRemove:
    case kEvRemove2:
    case kEvPaste:
    case kEvDrop: return 0;
    default: return CommonEvent(w, code, false);
  }
}

namespace {

// What the last click in a Var.TREE window hit: 1 the expand column, 2 a
// program or module, 3 a function, 10 a variable's element; and its line.
struct TreeClick {
  int state = 0;
  int line = -1;
};
// Set by each click and read by the menu, double click and toggle events that follow, since those
// do not look at the pointer again. A click that hits nothing leaves state 0, for which they do
// nothing.
TreeClick g_treeClick;
void TreeClickReset() { g_treeClick = TreeClick{}; }
KvnResetRegistration g_treeClickReset(TreeClickReset);

constexpr std::uint32_t kTreeMarkerTag = 3;

}  // namespace

int VAR_TreeEvent(WindowRecord& w, int code) {
  VarTreeWindow* tree = VAR_TreeWindowOf(&w);
  Selection& s = VAR_Selection();
  switch (code) {
    case kEvClick: {
      g_treeClick = TreeClick{};
      VAR_ResetSelection();
      const WinPointer& p = WIN_Pointer();
      const int bodyLine = p.contentLine - w.geometry.scrollLine;
      const int bodyColumn = p.contentColumn - w.geometry.scrollColumn;
      if (!tree || !p.inside || p.outside || bodyLine < 0 || bodyLine >= w.bufferHeight - w.bufferTop ||
          bodyColumn < 0 || bodyColumn >= w.bufferWidth - w.bufferLeft)
        return 1;
      // The item is looked up by the content line, which counts scrolled lines too, while the cell
      // below is read at the position in the visible buffer.
      const ListItem* item = SYMLIST_GetItem(tree->model, p.contentLine);
      if (!item) return 1;
      g_treeClick.line = p.contentLine;
      const std::uint32_t cell = w.Body()[static_cast<std::ptrdiff_t>(bodyLine) * w.bufferWidth + bodyColumn];
      const SymbolRecord* symbol = item->Symbol();
      // The marker is tested before the symbol, so an item without a symbol can be expanded as
      // well.
      if ((cell >> 24) == kTreeMarkerTag) {
        g_treeClick.state = 1;
        return 1;
      }
      if (!symbol) return 1;
      const std::string name(symbol->name, symbol->nameLength);
      switch (item->kind) {
        case kListItemProgram:
        case kListItemModule: g_treeClick.state = 2; break;
        case kListItemFunction:
          g_treeClick.state = 3;
          s.expression = name;
          if (symbol->flags & kSymFlagMemory) {
            s.addressValid = true;
            s.address = AddressValue{symbol->start, symbol->access};
            s.end = symbol->end;
          }
          break;
        case kListItemVariable: {
          std::size_t at = 0;
          bool marker = false;
          const std::string text = BodyText(w, bodyLine, bodyColumn, &at, &marker);
          // The state becomes 10 only when a field was found under the pointer. A click beside the
          // text leaves 0, and neither menu nor double click will act on it.
          if (VAR_LocateSymbolField(symbol, false, tree->format, text, at)) g_treeClick.state = 10;
          break;
        }
        default: break;
      }
      return 1;
    }
    case kEvMenu:
      if (g_treeClick.state == 10) {
        const int result = CommonEvent(w, code, false);
        // The format menu installed by the shared handler is removed again, as it works on a
        // window entry.
        w.localTables[1] = nullptr;
        return result;
      }
      w.localTables[1] = nullptr;
      if (g_treeClick.state == 3) {
        // This call classifies the selection and selects its address. The table is then set to the
        // Function menu in any case, because the tree knows the item is a function even if its
        // bare name is classified otherwise.
        VAR_InstallSelectionMenu(w);
        w.localTables[0] = VAR_FunctionMenu;
        VAR_PrepareFunctionMenu();
        return 1;
      }
      w.localTables[0] = nullptr;
      return 0;
    case kEvDouble:
      if (g_treeClick.state == 2 && tree) {
        SYMLIST_ExpandItems(tree->model, g_treeClick.line, 0);
        w.redraw |= kRedrawFull;
        return 1;
      }
      if (g_treeClick.state == 3) {
        if (!s.addressValid) return 1;
        const SymbolRecord* symbol = tree ? SYMLIST_GetItem(tree->model, g_treeClick.line)->Symbol() : nullptr;
        if (!symbol) return 1;
        char path[1024];
        const int n = SYM_FormatSymbolPath(path, sizeof path, symbol);
        // The full symbol path is used in place of the name, so that functions of the same name in
        // different modules are told apart.
        const std::string command = "Data.List e:" + std::string(path, static_cast<std::size_t>(std::max(n, 0)));
        WIN_ExecWindowCommand(command.c_str());
        return 1;
      }
      return g_treeClick.state == 10 ? VAR_ExecuteMenuCommand(2) : 1;
    case kEvToggle:
      // Only a click on the expand marker toggles here. Programs and modules clicked on their name
      // wait for the double click, which expands them with the same call.
      if (g_treeClick.state == 1 && tree) {
        SYMLIST_ExpandItems(tree->model, g_treeClick.line, 0);
        w.redraw |= kRedrawFull;
      }
      return 1;
    case kEvFormat:
      if (tree) VAR_OpenFormatDialog(tree->format, &w);
      return 1;
    case kEvRemove:
    case kEvRemove2:
    case kEvPaste:
    case kEvDrop: return 0;
    default: return CommonEvent(w, code, false);
  }
}
