// The Var.PATtern and Var.TREE windows: their records, their definition and
// their drawing.  Each pass draws the visible lines only: the variable's
// line from the value formatter, the names of other symbols in their own
// colours.
#include "views/vartree.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/cbf.h"
#include "core/host/mem.h"
#include "core/host/state.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "hll/hll.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symrec.h"
#include "views/varfmt.h"
#include "views/varsel.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Builds two kinds of window and draws them line by line. A command parses its options, and the
// matching open function makes a record with its own format and evaluation context, hands
// ownership to the global lists and leaves a pointer to it in the window's private block. The draw
// handler recognises its window by that pointer and the handler address, brings matches or tree up
// to date, then formats the visible lines with the record's context and format made current. A
// failed evaluation ends the pass early. Closing releases what the record holds before the record
// itself is destroyed.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// Attributes of the names of modules and programs, and of functions.
constexpr std::uint32_t kAttrModuleName = 0x2007E00u;
constexpr std::uint32_t kAttrFunctionName = 0x2001C00u;
// The symbol kinds of Var.PATtern's collection: variables browsed, no
// functions, no variables in registers or on the stack (and no labels).
constexpr std::uint32_t kPatternMatchFlags = 0x004 | kSymMatchNoFunctions | kSymMatchNoRegisterVariables;
// Bounds both pattern texts: the path buffer has this size, and the type pattern stops one
// character short of it.
constexpr std::size_t kPatternTextMax = 4096;

// The records of the open windows; a window's private block holds the
// pointer to its record.
struct SymbolWindows {
  // Records are held by pointer, so they keep their address when the vector grows; the private
  // blocks and the tree's callback rely on that.
  std::vector<std::unique_ptr<VarPatternWindow>> patterns;
  std::vector<std::unique_ptr<VarTreeWindow>> trees;
};
// Owns the records. After a reset the lists are empty, and a record pointer taken before it is no
// longer valid.
SymbolWindows g_windows;
void WindowsReset() { g_windows = SymbolWindows{}; }
KvnResetRegistration g_windowsReset(WindowsReset);

// Tells a window of this kind from the others: the draw handler must match, and the private block
// must exist and have room for a pointer. The handler therefore has to be set before a record can
// be found, and still be set when the close handler looks it up. After closing, the cleared slot
// gives null.
template <class T>
T* RecordOf(WindowRecord* w, WinDrawHandler draw) {
  if (!w || w->draw != draw || w->privateSize < sizeof(T*) || !w->privateBlock) return nullptr;
  return *static_cast<T**>(w->Private());
}

// Destroys the record, since the list owns it; the caller's pointer is dead afterwards. A record
// that is not in the list changes nothing.
template <class T>
void Forget(std::vector<std::unique_ptr<T>>& records, const T* record) {
  records.erase(std::remove_if(records.begin(), records.end(), [&](const auto& p) { return p.get() == record; }),
                records.end());
}

// Makes a window's context the evaluator's current one for its lifetime.
class ContextScope {
 public:
  // Saves the current context before replacing it, so scopes can nest as long as they end in
  // reverse order.
  explicit ContextScope(HllContext* context) : saved_(HLL_CurrentContext) { HLL_CurrentContext = context; }
  ~ContextScope() { HLL_CurrentContext = saved_; }
  // A copy would restore the saved context a second time, at some later moment.
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  HllContext* saved_;
};

// The context of a new window; false when there is no memory for it
// (reported).
bool InitContext(HllContext& context) {
  ContextScope scope(&context);
  if (HLL_ExprContextInit()) return true;
  MEM_ReportOutOfMemory();
  return false;
}

// HLL_ExprContextFree takes no argument and works on the current context, so the context to free
// is made current first.
void FreeContext(HllContext& context) {
  ContextScope scope(&context);
  HLL_ExprContextFree();
}

// The low byte is left to the character: callers combine this word with ' ' to make a blank cell.
std::uint32_t BaseAttribute() { return VAR_WindowAttributes.word[0]; }

// Looks at the first two characters alone: a key that starts with "#e" counts, while
// "##sym_syntax" does not because its second character is '#'. A null key is no emulator error.
bool IsEmulatorError(const char* key) { return key && key[0] == '#' && key[1] == 'e'; }

// Ends a pass that failed: an emulator error goes to the message line,
// anything else clears the area from the cursor.
int FailedPass() {
  // Undoes the draw handler's VAR_UseWindowFormat, as the successful way out does, so that the
  // formatter is not left with the format of this window.
  VAR_UseWindowFormat(nullptr);
  if (IsEmulatorError(HLL_PendingErrorKey)) {
    EMU_ShowLastMessage();
  } else {
    WIN_SetAttribute(BaseAttribute());
    WIN_ClearToEnd();
  }
  // Reports the pass as complete. FinishPass is skipped, so the content width and the scroll bars
  // keep what the last good pass gave them.
  return 1;
}

int NameLength(const SymbolRecord* s) { return s ? static_cast<int>(s->nameLength) : 0; }

void PrintName(const SymbolRecord* s, std::uint32_t attribute) {
  WIN_SetAttribute(attribute);
  SYM_PrintDisplayName(s->name, static_cast<int>(s->nameLength));
}

// The end of a pass: blanks below the last line, the extent and the bars.
void FinishPass(WindowRecord& w, int line) {
  WIN_SetAttribute(BaseAttribute());
  WIN_GoTo(0, line);
  WIN_ClearToEnd();
  // The draw handlers start maxColumnReached at 1 and the formatter raises it, so this is the
  // widest of the lines drawn in this pass, not of the whole list.
  w.contentWidth = std::max(VAR_Formatter().maxColumnReached, 1);
  WIN_SetLineScroll();
  WIN_SetColumnScroll();
}

// The order matters: format lines and context are released while the record still exists, the slot
// is cleared so that later lookups give null, and Forget destroys the record last.
void ClosePattern(WindowRecord& w) {
  VarPatternWindow* p = VAR_PatternWindowOf(&w);
  if (!p) return;
  VAR_FreeFormatLines(p->format);
  FreeContext(p->context);
  *static_cast<VarPatternWindow**>(w.Private()) = nullptr;
  Forget(g_windows.patterns, p);
}

void CloseTree(WindowRecord& w) {
  VarTreeWindow* t = VAR_TreeWindowOf(&w);
  if (!t) return;
  VAR_FreeFormatLines(t->format);
  // The items of the model are released separately, before Forget destroys the record that
  // contains the model.
  SYM_FreeAndClear(t->model.items);
  FreeContext(t->context);
  *static_cast<VarTreeWindow**>(w.Private()) = nullptr;
  Forget(g_windows.trees, t);
}

// The end row closes the table, which is handed out as a bare pointer without a count; new rows go
// before it.
CommandEntry g_rows[] = {
    {kCmdCommand, "PAT", "PATTERN", " PATtern ", 0, &VAR_PatternCommand, "emu:v.pat"},
    {kCmdCommand, "TREE", "TREE", "  TREE   ", 0, &VAR_TreeCommand, "emu:v.tree"},
    kEnd,
};

}  // namespace

VarPatternWindow* VAR_PatternWindowOf(WindowRecord* w) { return RecordOf<VarPatternWindow>(w, &VAR_PatternDraw); }
VarTreeWindow* VAR_TreeWindowOf(WindowRecord* w) { return RecordOf<VarTreeWindow>(w, &VAR_TreeDraw); }

const CommandEntry* VAR_SymbolWindowRows() { return g_rows; }

// ---- Var.PATtern ------------------------------------------------------------------------------------

void VAR_PatternRefresh(VarPatternWindow& p) {
  // The old matches may point into a database that is gone; a draw while
  // the search serves the display sees none.
  p.matches.clear();
  // Stored before the search, so that a draw during the search finds the generation current and
  // does not start a second refresh.
  p.generation = SYM_SymbolGeneration();
  std::string parts[kSymPathComponents];
  for (int k = 0; k < kVarPatternComponents; ++k) parts[k] = p.components[static_cast<std::size_t>(k)];
  // The result array is sized beforehand and its size is passed as the limit, so the search cannot
  // return more than fits.
  const std::size_t capacity = SYM_SearchListRowCount();
  std::vector<const SymbolRecord*> found(capacity);
  const std::size_t n = SYM_FindMatchingSymbols(parts, kVarPatternComponents, found.data(),
                                                p.typePattern.c_str(), kPatternMatchFlags, capacity);
  // Global and static variables only: no labels, locals or other records.
  for (std::size_t i = 0; i < n; ++i) {
    // The search result is filtered once more: a variable with the local, register or based flag
    // is dropped, as is an empty slot.
    const SymbolRecord* s = found[i];
    if (s && s->kind == kSymKindVariable && !(s->flags & (kSymFlagLocal | kSymFlagRegister | kSymFlagBased)))
      p.matches.push_back(s);
  }
}

WindowRecord* VAR_OpenPatternWindow(const VarFormat& format,
                                    const std::array<std::string, kVarPatternComponents>& components,
                                    const std::string& typePattern) {
  auto record = std::make_unique<VarPatternWindow>();
  record->format = format;
  // The per-line states belong to the window the format was copied from; the new window starts
  // without any.
  record->format.lines.reset();
  record->components = components;
  record->typePattern = typePattern;
  // Collects before the window exists, because the number of matches sets its first height.
  VAR_PatternRefresh(*record);
  if (!InitContext(record->context)) return nullptr;
  WindowRecord* w = WIN_Define(kDefTextPane | kDefReusable, 0, 1, 0, 0, sizeof(VarPatternWindow*));
  if (!w) {
    // The unique_ptr frees the record on this path, but the context needs its explicit release.
    FreeContext(record->context);
    return nullptr;
  }
  // Read here because record is null once it has been moved into the list.
  const auto lines = static_cast<std::int32_t>(record->matches.size());
  *static_cast<VarPatternWindow**>(w->Private()) = record.get();
  g_windows.patterns.push_back(std::move(record));
  w->draw = &VAR_PatternDraw;
  w->elementCommand = &VAR_PatternEvent;
  w->statusPainter = &VAR_ShowSelectionStatus;
  w->buttonTable = VAR_FormatSoftkeys;
  w->update = &VAR_WindowChangeHook;
  w->close = &ClosePattern;
  w->contentWidth = 0;
  w->contentHeight = lines;
  // Asks for at least five lines: no matches gives 5, forty matches give 40.
  w->requestedHeight = std::max(lines, 5);
  WIN_Open();
  return w;
}

int VAR_PatternDraw(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  VarPatternWindow* p = VAR_PatternWindowOf(&w);
  if (!p) {
    WIN_ClearArea();
    return 1;
  }
  // The matches point into the symbol database, so a changed generation means they must be
  // collected again before one is used.
  if (p->generation != SYM_SymbolGeneration()) VAR_PatternRefresh(*p);
  const int count = static_cast<int>(p->matches.size());
  w.contentHeight = count;
  WIN_FillArea(BaseAttribute() | ' ');
  const OutputCursor& c = WIN_Cursor();
  const int first = std::max(c.firstLine, 0);
  const int last = std::min(c.lastLine, count - 1);
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  fs.maxColumnReached = 1;
  // Written into the window's own format on each draw, so tree and open values copied from the
  // command have no effect on these lines.
  p->format.tree = 0;
  p->format.open = 0;
  // Lives until the handler returns, so the previous context comes back after a failed pass as
  // well.
  ContextScope scope(&p->context);
  VAR_UseWindowFormat(&p->format);
  fs.exprFirstLine = 0;
  CbfExecutingScope executing;
  // Declared outside the lambda because FinishPass needs the line after the last one drawn.
  int line = first;
  const bool ok = HLL_Try([&] {
    int nameWidth = 0;
    // With the fixed option the names share one width, taken from the visible lines: names of 3
    // and 9 characters give 9 to both. Scrolling can therefore move the value column.
    if (p->format.fixed)
      for (int i = first; i <= last; ++i)
        nameWidth = std::max(nameWidth, NameLength(p->matches[static_cast<std::size_t>(i)]));
    for (; line <= last; ++line) {
      const SymbolRecord* s = p->matches[static_cast<std::size_t>(line)];
      WIN_GoTo(0, line);
      WIN_SetAttribute(BaseAttribute());
      fs.attributeIndex = 0;
      if (s->kind == kSymKindVariable) {
        HLL_ExprReset();
        VAR_FormatSymbolLine(s, nullptr, nullptr, nameWidth);
      } else {
        PrintName(s, kAttrModuleName);
      }
      WIN_SetAttribute(BaseAttribute());
      WIN_ClearToEol(BaseAttribute() | ' ');
    }
  });
  if (!ok) return FailedPass();
  VAR_UseWindowFormat(nullptr);
  FinishPass(w, std::max(line, first));
  return last >= count - 1 ? 1 : 2;
}

// Parses in the order of the syntax: format options, path pattern, type pattern. In preview mode
// it stops after the syntax check, before a window is made.
int VAR_PatternCommand(std::uintptr_t) {
  VAR_UseDefaultFormat();
  VAR_ParseFormatOptions(kVarParseNoVariable);
  std::array<std::string, kVarPatternComponents> components;
  std::string typePattern;
  CBF_SkipBlanks();
  // Kept for error reports. A path that cannot be split puts the cursor at this position plus the
  // splitter's offset, for example 14 + 3 = 17; one with too many components puts it on the start
  // of the path.
  const std::size_t pathStart = CBF_ParseCursor();
  char path[kPatternTextMax] = {};
  CBF_WordArgToBuffer(" <name>  ", path, sizeof path, static_cast<int>(sizeof path - 1), nullptr);
  if (path[0]) {
    std::string parts[kSymPathComponents];
    const int n = SYM_SplitSymbolPath(path, parts);
    if (n < 0 || n > kVarPatternComponents) {
      const SymPathResult& r = SYM_PathResult();
      CBF_SetParseCursor(pathStart + (n < 0 ? r.errorPos : 0));
      CBF_Error(n < 0 && r.errorKey ? r.errorKey : "##sym_syntax");
    }
    for (int k = 0; k < kVarPatternComponents; ++k) components[static_cast<std::size_t>(k)] = parts[k];
  }
  // The rest of the line up to "/" is the type pattern.
  CBF_SkipBlanks();
  CBF_PushName(" <type>  ", nullptr);
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  // Inner blanks belong to the pattern and trailing ones are trimmed afterwards: "struct a /"
  // yields "struct a".
  while (text[at] && text[at] != '/' && text[at] != '\n' && typePattern.size() < kPatternTextMax - 1)
    typePattern.push_back(text[at++]);
  while (!typePattern.empty() && static_cast<unsigned char>(typePattern.back()) <= ' ') typePattern.pop_back();
  // Moves the cursor past the text read by hand, so that the check for the end of the arguments
  // sees what follows the pattern.
  CBF_SetParseCursor(at);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  VAR_OpenPatternWindow(VAR_CurrentFormat, components, typePattern);
  return 1;
}

// ---- Var.TREE -------------------------------------------------------------------------------------

WindowRecord* VAR_OpenTreeWindow(const VarFormat& format) {
  auto record = std::make_unique<VarTreeWindow>();
  record->format = format;
  record->format.lines.reset();
  // The callback keeps this pointer. It stays valid when the record moves into the list, because
  // the move transfers ownership and not the object.
  VarTreeWindow* raw = record.get();
  // Lines that the tree inserts or removes move the per-line states with
  // them, so that each line keeps its open state and radix.
  SYMLIST_InitListModel(raw->model, kListModelVariableTree, [raw](ListModel&, int index, int delta) {
    VAR_ShiftFormatLines(raw->format, index, delta);
  });
  if (!InitContext(raw->context)) return nullptr;
  WindowRecord* w = WIN_Define(kDefTextPane | kDefReusable, 0, 1, 0, 0, sizeof(VarTreeWindow*));
  if (!w) {
    FreeContext(raw->context);
    return nullptr;
  }
  *static_cast<VarTreeWindow**>(w->Private()) = raw;
  g_windows.trees.push_back(std::move(record));
  w->draw = &VAR_TreeDraw;
  w->elementCommand = &VAR_TreeEvent;
  w->statusPainter = &VAR_ShowSelectionStatus;
  w->buttonTable = VAR_FormatSoftkeys;
  w->update = &VAR_WindowChangeHook;
  w->close = &CloseTree;
  w->contentWidth = 0;
  w->contentHeight = 0;
  w->requestedHeight = 10;
  WIN_Open();
  return w;
}

int VAR_TreeDraw(WindowRecord& w) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(BaseAttribute());
  VarTreeWindow* t = VAR_TreeWindowOf(&w);
  if (!t) {
    WIN_ClearArea();
    return 1;
  }
  // A rebuilt tree has other lines: the per-line states start afresh.
  if (SYMLIST_FillModel(t->model) == 1) VAR_FreeFormatLines(t->format);
  // Counted after SYMLIST_FillModel, which can change the number of items.
  const int count = t->model.Count();
  w.contentHeight = count;
  WIN_FillArea(BaseAttribute() | ' ');
  const OutputCursor& c = WIN_Cursor();
  // One line per item.
  const int first = std::max(c.firstLine, 0);
  const int last = std::min(c.lastLine, count - 1);
  VarFormatterState& fs = VAR_Formatter();
  fs.attributes = &VAR_WindowAttributes;
  fs.attributeIndex = 0;
  fs.maxColumnReached = 1;
  // Unlike the pattern window, the tree option is kept here: the variable lines below use it to
  // place the marker.
  t->format.open = 0;
  ContextScope scope(&t->context);
  VAR_UseWindowFormat(&t->format);
  fs.exprFirstLine = 0;
  CbfExecutingScope executing;
  int line = first;
  const bool ok = HLL_Try([&] {
    int nameWidth = 0;
    if (t->format.fixed)
      for (int i = first; i <= last; ++i) {
        const ListItem* item = SYMLIST_GetItem(t->model, i);
        if (item && item->kind == kListItemVariable) nameWidth = std::max(nameWidth, NameLength(item->Symbol()));
      }
    for (; line <= last; ++line) {
      const ListItem* item = SYMLIST_GetItem(t->model, line);
      // Leaves line at the missing item, so FinishPass clears from there down.
      if (!item) break;
      WIN_GoTo(0, line);
      WIN_SetAttribute(BaseAttribute());
      fs.attributeIndex = 0;
      // Every item gets its prefix; kinds without a case below show nothing more on their line.
      SYMLIST_DrawItemPrefix(*item, 0);
      const SymbolRecord* s = item->Symbol();
      switch (item->kind) {
        case kListItemModule:
        case kListItemProgram:
          if (s) PrintName(s, kAttrModuleName);
          break;
        case kListItemFunction:
          if (s) PrintName(s, kAttrFunctionName);
          break;
        case kListItemVariable:
          // The symbol line's room for the tree marker is the prefix's.
          if (t->format.tree) WIN_GoTo(std::max(WIN_Cursor().column - 2, 0), line);
          WIN_SetAttribute(BaseAttribute());
          HLL_ExprReset();
          VAR_FormatSymbolLine(s, nullptr, nullptr, nameWidth);
          break;
        default:
          break;
      }
      WIN_SetAttribute(BaseAttribute());
      WIN_ClearToEol(BaseAttribute() | ' ');
    }
  });
  if (!ok) return FailedPass();
  VAR_UseWindowFormat(nullptr);
  FinishPass(w, std::max(line, first));
  return last < count - 1 ? 2 : 1;
}

int VAR_TreeCommand(std::uintptr_t) {
  VAR_UseDefaultFormat();
  VAR_ParseFormatOptions(kVarParseNoVariable);
  CBF_EndOfArgs();
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  VAR_OpenTreeWindow(VAR_CurrentFormat);
  return 1;
}
