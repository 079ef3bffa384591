// The sYmbol.List windows: one list window per table of the symbol
// database.  Each draw reads the index afresh; a selected line drives the
// selected address, tracking and the double-click command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlist.h"
#include "symbols/symlookup.h"
#include "symbols/symsettings.h"
#include "symbols/srcpath.h"
#include "symbols/symlife.h"
#include "symbols/symwin.h"
#include "symbols/symwinint.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Event codes that the window layer passes to Event. A click on a tree marker takes two of them:
// kEvSelect records the line in ListWin::toggle, and the later kEvToggle expands or collapses it.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kEvToggle = 102;
constexpr int kEvCopy = 107;
constexpr int kEvTip = 3;
constexpr std::uint32_t kColumnCell = 0x00007E10;
constexpr std::uint32_t kHeaderColumnCell = 0x0000CC10;
// Longest symbol path kept as selection text. Path buffers are declared one larger for the
// terminator, and the copy event refuses anything longer.
constexpr std::size_t kSelectionMax = 4199;

// The enumerators travel as plain numbers in the value field of g_listRows and are cast back in
// CmdList. A new list needs its own case in Count, Titles and LeftArea or OtherLine, and a
// decision in RecordAt, LineAddress, Event and HasAddressArgument, whose defaults would otherwise
// apply silently.
enum class List {
  Static, Local, Function, Tree, Program, Module, Source, Line, Type, Section, Macro, Stack, Frame, Attribute, Marker,
  Builtin, Import, Map, SourcePath, ColorDef
};

// State of one open list window, held in g_lists under the window's number. Lines are addressed by
// index, and the records are looked up again for each draw or event; current is the one symbol
// pointer kept outside the tree model.
struct ListWin {
  List list = List::Static;
  ListModel model;  // TREE
  // Type list only: also show the types that lie behind the named ones in the index.
  bool unnamed = false;
  bool selected = false;
  // Line index of the selection, meaningful while selected is set; -1 before the first click.
  int selection = -1;
  // Tree line whose marker was clicked and waits for the toggle event; -1 when none is armed.
  int toggle = -1;
  AddressValue address;
  // Says whether address belongs to the present selection. A selected symbol without a memory
  // address leaves the old address in place and clears this flag, so tracking must test it first.
  bool addressSelected = false;
  // Points into the symbol database, so Update clears it as soon as the generation changes.
  // selectionText is a copy and outlives that.
  const SymbolRecord* current = nullptr;
  std::string selectionText;
  std::uint32_t stamp = 0;
  // Widest line drawn so far in this window. It never shrinks, and Draw raises the window's
  // content width to it.
  int widest = 0;
};

// A std::map keeps its elements in place when others are added or removed, so the pointer from Of
// and the reference held in Open stay valid until that window's own entry is erased.
std::map<int, ListWin> g_lists;
void Reset() { g_lists.clear(); }
KvnResetRegistration g_reset(Reset);

// Null for a window that is not a symbol list or whose state has been erased. The window handlers
// test for it before doing anything else.
ListWin* Of(const WindowRecord& w) {
  auto it = g_lists.find(w.number);
  return it == g_lists.end() ? nullptr : &it->second;
}

// The floor of 5 keeps the columns usable, and the width arithmetic built on them positive, when
// the setting is very small or zero.
int SymbolWidth() { return std::max(SYM_DisplaySettings().symbolWidth, 5); }
int TypeWidth() { return std::max(SYM_DisplaySettings().typeWidth, 5); }
// The extra cell holds the separator, which Draw puts at column LeftWidth() - 1.
int LeftWidth() { return SYM_AddressColumnWidthOfRange() + 1; }

// Writes text into a field of width cells: a longer text is cut one cell
// before the field's end and marked.
void Field(const std::string& text, int width) {
  // A zero or negative width writes nothing and leaves the cursor where it was.
  if (width <= 0) return;
  // A text has to be shorter than the field to be written whole, so at least one blank follows it.
  // With width 8, seven characters get one blank.
  if (static_cast<int>(text.size()) <= width - 1 || static_cast<int>(text.size()) < width) {
    WIN_PutTextView(text);
    WIN_PrintRepeated(' ', width - static_cast<int>(text.size()));
    return;
  }
  // Text that exactly fills the field is cut too: with width 8, eight characters become the first
  // seven and the cut mark. The field still takes exactly width cells, so the next column stays
  // aligned.
  WIN_PutTextView(std::string_view(text).substr(0, static_cast<std::size_t>(width - 1)));
  WIN_PutChar(kSymCutMark);
}

std::string ScopedName(const SymbolRecord* s) {
  char text[1024];
  // A negative length from the formatter is treated as an empty name, because the cast to size_t
  // would turn it into a huge one.
  const int n = SYM_FormatScopedName(text, sizeof text, s);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

std::string Hex32(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%08X", v);
  return t;
}

std::string AddressText(const AddressValue& a) {
  char t[96];
  // The formatter is given no buffer size, so the array has to stay large enough for the longest
  // address text.
  const int n = EMU_FormatAddress(t, &a);
  return std::string(t, static_cast<std::size_t>(std::max(n, 0)));
}

std::string RangeText(const AddressValue& a, const AddressValue& b) {
  char t[128];
  const int n = EMU_FormatAddressRange(t, &a, &b);
  return std::string(t, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Index access -------------------------------------------------------------------------------

const std::vector<SymbolRecord*>& SymbolIndex(List l) {
  // Static has no test of its own and takes the address index at the end. FirstLine runs a binary
  // search on the Static and Function vectors, which therefore have to be in ascending order of
  // start address.
  const SymIndexes& x = SYM_Indexes();
  if (l == List::Function) return x.function.entries;
  if (l == List::Local) return x.local;
  return x.address.entries;
}

std::vector<const ProgramRecord*> Programs() {
  std::vector<const ProgramRecord*> out;
  // The program list has no count to ask for: the walk ends at the first position that yields
  // null. The vector is built anew on each call.
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) out.push_back(p);
  return out;
}

// The built-in types of the current language, in their fixed order.
const TypeRecord* BuiltinType(int index) {
  const LoadedFileEntry* language = SYM_CurrentLanguage();
  // Null without a current language or for an index out of range. Count reports kBasicTypeCount
  // lines in either case, so the drawing code has to accept null and leave the line blank.
  if (!language || index < 0 || index >= kBasicTypeCount) return nullptr;
  return language->basicTypes[index];
}

// The names the programs import (their type aliases).
std::vector<std::string_view> Imports() {
  // The views point at the names inside the type records, so the result must not be kept across a
  // change of the database.
  std::vector<std::string_view> out;
  // An alias chain ends either at null or at a link back to the program p. For aliases A and B
  // with B linked to p, the walk takes A and B and stops; without the comparison p would be cast
  // to a TypeRecord and read as one.
  for (int i = 0; const ProgramRecord* p = SYM_ProgramAt(i); ++i) {
    // After the merge the last alias links to its program.
    for (const TypeRecord* t = p->typeAliases.head; t;
         t = t->next == p ? nullptr : static_cast<const TypeRecord*>(t->next))
      out.emplace_back(t->name, t->nameLength);
  }
  return out;
}

// The logical-range column of the map list (ranges of any space with their
// access class).
int MapColumnWidth() { return SYM_AddressColumnWidthOfRange() + 8; }

// The source search path: its entries, an empty line and the translations
// (no lines at all when both are empty).
int SourcePathCount() {
  // The extra line is the blank one between the two groups. Two entries and three translations
  // give 6 lines: 0 and 1 are entries, 2 is blank, 3 to 5 are translations. With entries alone the
  // blank line still counts. OtherLine depends on this layout.
  const std::size_t n = SPATH_Entries().size() + SPATH_Translations().size();
  return n ? static_cast<int>(n + 1) : 0;
}

// Number of lines in the list at this moment. Draw uses it to limit what it reads, and the event
// handlers use it to reject clicks below the last line, so it must agree with the index that
// RecordAt, LineAddress and OtherLine read for the same list.
int Count(ListWin& d) {
  const SymIndexes& x = SYM_Indexes();
  switch (d.list) {
    // Rows of the local list are not positions in x.local, so the count comes from the row
    // functions; SYM_LocalRow and SYM_LocalRowOf convert between the two.
    case List::Local: return static_cast<int>(SYM_LocalRowCount());
    case List::Static:
    case List::Function: return static_cast<int>(SymbolIndex(d.list).size());
    // Entries as of the last fill, which is why Draw and Open fill the model before they ask for
    // the count.
    case List::Tree: return d.model.Count();
    case List::Program: return static_cast<int>(Programs().size());
    case List::Module: return static_cast<int>(x.module.entries.size());
    case List::Source: return static_cast<int>(x.source.size());
    case List::Line: return static_cast<int>(x.line.entries.size());
    // Showing only the first namedTypes lines works because OtherLine reads x.type at the same
    // position: the named types have to come first in that index.
    case List::Type: return static_cast<int>(d.unnamed ? x.type.size() : x.namedTypes);
    case List::Section: return static_cast<int>(x.section.entries.size());
    case List::Macro: return static_cast<int>(x.macro.size());
    case List::Stack: return static_cast<int>(x.stack.entries.size());
    case List::Frame: return static_cast<int>(x.frame.entries.size());
    case List::Attribute: return static_cast<int>(x.attribute.entries.size());
    case List::Marker: return static_cast<int>(x.marker.entries.size());
    case List::Builtin: return kBasicTypeCount;
    case List::Import: return static_cast<int>(Imports().size());
    case List::Map: return static_cast<int>(x.loadedRange.entries.size());
    case List::SourcePath: return SourcePathCount();
    case List::ColorDef: return static_cast<int>(SYM_KeywordCount());
  }
  return 0;
}

// Symbol record behind a line, or null for an index out of range, for a source line entry of the
// tree, and for lists whose entries are not symbol records. Selection, left area and symbol
// columns share this lookup.
const SymbolRecord* RecordAt(ListWin& d, int index) {
  if (index < 0) return nullptr;
  const SymIndexes& x = SYM_Indexes();
  const auto k = static_cast<std::size_t>(index);
  switch (d.list) {
    case List::Local: return SYM_LocalRow(static_cast<std::uint32_t>(k));
    case List::Static:
    case List::Function: {
      const auto& v = SymbolIndex(d.list);
      return k < v.size() ? v[k] : nullptr;
    }
    case List::Tree: return SYMLIST_GetItemObject(d.model, index);
    case List::Module: return k < x.module.entries.size() ? x.module.entries[k] : nullptr;
    case List::Source: return k < x.source.size() ? x.source[k] : nullptr;
    case List::Section: return k < x.section.entries.size() ? x.section.entries[k] : nullptr;
    default: return nullptr;
  }
}

// The address of a line of an address list.
bool LineAddress(ListWin& d, int index, AddressValue* out) {
  // Writes out only when it returns true. False means an index out of range or a list whose lines
  // carry no address; AddressEvent relies on this as its range check.
  const SymIndexes& x = SYM_Indexes();
  if (index < 0) return false;
  const auto k = static_cast<std::size_t>(index);
  switch (d.list) {
    case List::Section:
      if (k >= x.section.entries.size()) return false;
      *out = AddressValue{x.section.entries[k]->start, x.section.entries[k]->access};
      return true;
    case List::Marker:
      if (k >= x.marker.entries.size()) return false;
      *out = AddressValue{x.marker.entries[k]->address, x.marker.entries[k]->fourth};
      return true;
    case List::Attribute:
      if (k >= x.attribute.entries.size()) return false;
      *out = AddressValue{x.attribute.entries[k]->start, x.attribute.entries[k]->access};
      return true;
    case List::Frame:
      if (k >= x.frame.entries.size()) return false;
      *out = AddressValue{x.frame.entries[k]->address, x.frame.entries[k]->access};
      return true;
    case List::Stack:
      // The entry's own access word counts only while columns are enabled; otherwise the default
      // program access stands in for it.
      if (k >= x.stack.entries.size()) return false;
      *out = AddressValue{x.stack.entries[k]->address,
                          SYMLOAD_ColumnsEnabled() ? x.stack.entries[k]->access : SYMLOAD_DefaultProgramAccess()};
      return true;
    case List::Line:
      if (k >= x.line.entries.size()) return false;
      *out = AddressValue{x.line.entries[k]->start, SYM_LineAccess(x.line.entries[k])};
      return true;
    case List::Map:
      if (k >= x.loadedRange.entries.size()) return false;
      *out = AddressValue{x.loadedRange.entries[k]->start, x.loadedRange.entries[k]->access};
      return true;
    default: return false;
  }
}

// ---- First line for an address argument ----------------------------------------------------------

template <class T, class Start>
int FirstAtOrAfter(const std::vector<T*>& v, const AddressValue& a, Start start) {
  const bool spaces = SYMLOAD_SpaceQualified();
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (spaces && (v[i]->access & kAccessSpaceMask) != (a.access & kAccessSpaceMask)) continue;
    if (start(*v[i]) >= a.offset) return static_cast<int>(i);
  }
  return -1;
}

// Line to scroll to when the window is opened with an address. Only offsets are compared here, not
// access words. An address beyond the last entry gives the last line, and an empty list gives 0.
int FirstLine(ListWin& d, const AddressValue& a) {
  const SymIndexes& x = SYM_Indexes();
  const int last = Count(d) - 1;
  if (last < 0) return 0;
  switch (d.list) {
    case List::Static:
    case List::Function: {
      const auto& v = SymbolIndex(d.list);
      // The record that starts at or after the address, or the one before
      // it when that one starts below it.
      auto it = std::lower_bound(v.begin(), v.end(), a.offset,
                                 [](const SymbolRecord* s, std::uint32_t o) { return s->start < o; });
      if (it == v.end()) return last;
      int i = static_cast<int>(it - v.begin());
      if ((*it)->start > a.offset && i > 0) --i;
      return i;
    }
    case List::Local: {
      const auto& v = x.local;
      // Picks the first block in index order whose range holds the address, both ends included,
      // then converts its index position to a display row. Entries that are not blocks are passed
      // over.
      for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i]->kind == kSymKindBlock && v[i]->start <= a.offset && a.offset <= v[i]->end)
          return static_cast<int>(SYM_LocalRowOf(i));
      return last;
    }
    case List::Module:
      // Testing the end alone makes an address in a gap go to the next module: with 0x100-0x1FF
      // and 0x300-0x3FF, address 0x250 selects the second.
      for (std::size_t i = 0; i < x.module.entries.size(); ++i)
        if (x.module.entries[i]->end >= a.offset) return static_cast<int>(i);
      return last;
    case List::Line:
      // The sum is done in 64 bits because a line ending at 0xFFFFFFFF would wrap to 0 in 32 bits
      // and never match.
      for (std::size_t i = 0; i < x.line.entries.size(); ++i)
        if (std::uint64_t{x.line.entries[i]->end} + 1 > a.offset) return static_cast<int>(i);
      return last;
    default: {
      // The remaining lists give the first line at or after the address. A list for which
      // LineAddress fails falls through to its last line.
      for (int i = 0; i <= last; ++i) {
        AddressValue at;
        if (LineAddress(d, i, &at) && at.offset >= a.offset) return i;
      }
      return last;
    }
  }
}

// ---- Columns ----------------------------------------------------------------------------------------

std::string KindColumn(const SymbolRecord* s) {
  // A storage class text from the formatter takes precedence; the plain words FUNCTION and
  // VARIABLE appear only when it has none. Labels are left blank on purpose, while a kind that is
  // not known here shows UNKNOWN.
  switch (s->kind) {
    case kSymKindFunction:
    case kSymKindVariable: {
      char text[512];
      const int n = SYM_FormatStorageClass(text, sizeof text, s);
      if (n > 0) return std::string(text, static_cast<std::size_t>(n));
      return s->kind == kSymKindFunction ? "FUNCTION" : "VARIABLE";
    }
    case kSymKindModule: return "MODULE";
    case kSymKindBlock: return (s->flags & 2) ? "BLOCK (inline)" : "BLOCK";
    case kSymKindLabel:
    case kSymKindAbsoluteLabel: return "";
    case kSymKindProgram: return "PROGRAM";
    default: return "UNKNOWN";
  }
}

// Each text is six cells wide, since SymbolLine writes it without padding and the next separator
// has to line up.
const char* ScopeColumn(const SymbolRecord* s) {
  if (s->kind == kSymKindModule || s->kind == kSymKindBlock) return "      ";
  // The mask keeps the three scope bits and bit 7, which turns a local into a parameter: flags
  // 0x94 give 0x84, "param ", and flags 0x14 give 4, "local ". Two scope bits at once match no
  // case and show a question mark.
  switch (s->flags & 0x87) {
    case 1: return "global";
    case 2: return "module";
    case 4: return "local ";
    case 0x84: return "param ";
    default: return "?     ";
  }
}

const char* LocationColumn(const SymbolRecord* s) {
  if (s->kind == kSymKindModule || s->kind == kSymKindBlock || s->kind == kSymKindAbsoluteLabel) return "        ";
  // The location is a four-bit field in bits 3 to 6 of the flags. Flags 0x20 give 4, "stack", and
  // 0x60 give 12, "overlay". All texts are eight cells wide for the same reason as in ScopeColumn.
  switch ((s->flags >> 3) & 0x0F) {
    case 0: return "const   ";
    case 2: return "register";
    case 4: return "stack   ";
    case 8: return "static  ";
    case 12: return "overlay ";
    default: return "?       ";
  }
}

std::string InfoColumn(const SymbolRecord* s) {
  std::string text;
  if (s->kind == kSymKindModule) {
    // The kind decides the cast. It has to be tested first, because each record type keeps
    // different fields behind the common symbol part.
    const auto* m = static_cast<const ModuleRecord*>(s);
    if (m->primarySource) text += " source: " + ScopedName(m->primarySource);
    return text;
  }
  // Mask 0x30 is met by location codes 2 (register), 4 (stack) and 12 (overlay). The cast requires
  // that variables with these bits are stored as LocalRecord.
  if ((s->kind == kSymKindVariable) && (s->flags & 0x30)) {
    const auto* l = static_cast<const LocalRecord*>(s);
    // The live range is a range of code, so it is shown with the access word of the enclosing
    // record; the variable's own word is used only without a parent.
    const AccessWord access = s->parent ? s->parent->access : s->access;
    text = "alive: " + RangeText(AddressValue{l->codeStart, access}, AddressValue{l->codeEnd, access}) + " ";
  } else if (s->kind == kSymKindVariable && (s->flags & 0x70) == 0 && s->parent && s->parent->kind == kSymKindBlock) {
    // Reached for a variable with location bits 4 to 6 clear inside a block, which is stored as a
    // constant. The high word is value[1] and is printed first: value[0] = 0x10 with value[1] = 0
    // gives 0x0000000000000010.
    const auto* c = static_cast<const ConstantRecord*>(s);
    char t[32];
    std::snprintf(t, sizeof t, "0x%08X%08X", c->value[1], c->value[0]);
    text = t;
  }
  return text;
}

// ---- Drawing -------------------------------------------------------------------------------------

void Titles(ListWin& d) {
  // Writes the heading of the list into the top header area. Open calls it once before the window
  // is shown and Draw on each redraw, so it takes everything it needs from the settings and
  // d.list.
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  // The width handed in includes the separator cell that ends the column.
  const auto column = [](const char* title, int width) {
    Field(title, width - 1);
    WIN_PutCell(kHeaderColumnCell);
  };
  switch (d.list) {
    case List::Static:
    case List::Local:
    case List::Function:
    case List::Tree:
      column(d.list == List::Tree ? "name" : "path\\symbol", SymbolWidth());
      column("type", TypeWidth());
      column("scope ", 7);
      column("location", 9);
      WIN_PutString("info");
      break;
    case List::Program:
      // Draw passes this list to SYM_DrawProgramList before it reaches Titles, so this text is
      // written only while the window is being opened.
      WIN_PutString(
          "program             format      statics  locals    modules    types    sources    lines   sections   "
          "stacks    attribute  task   command \n sourcepath");
      break;
    case List::Module:
      column("path\\module", SymbolWidth());
      column("source", TypeWidth());
      column("compiler", 10);
      column("producer", 20);
      WIN_PutString("size");
      break;
    case List::Source:
      column("modul\\source", SymbolWidth());
      column("file", SymbolWidth());
      column("size", 12);
      column("time", 9);
      WIN_PutString("state");
      break;
    case List::Line:
      column("source\\line", SymbolWidth());
      WIN_PutString("offset    ");
      break;
    case List::Type:
    case List::Builtin:
      column("type", TypeWidth());
      WIN_PutString("info");
      break;
    case List::Import: WIN_PutString("import"); break;
    case List::Map:
      column("load order ", 13);
      column("logical", MapColumnWidth());
      WIN_PutString("physical");
      break;
    case List::SourcePath:
      // Six titles of four cells, each followed by a separator, match the six marks that OtherLine
      // draws and the column width of 5 set in Open.
      for (const char* title : {"dir ", "base", "cach", "rec ", "dyn ", "hit "}) {
        WIN_PutString(title);
        WIN_PutCell(kHeaderColumnCell);
      }
      WIN_PutString("directory");
      break;
    case List::ColorDef:
      column("keyword", TypeWidth());
      WIN_PutString("class");
      break;
    case List::Section:
      column("path\\section", SymbolWidth());
      column("acc", 4);
      column("init", 5);
      WIN_PutString("physical");
      break;
    case List::Macro:
      column("macro", TypeWidth());
      WIN_PutString("contents");
      break;
    case List::Stack: WIN_PutString("offset"); break;
    case List::Frame: WIN_PutString("rules"); break;
    case List::Attribute:
    case List::Marker: WIN_PutString("info"); break;
  }
  WIN_ClearToEol(kAttrHeader | ' ');
}

// Draws one line of the four lists that share the columns name, type, scope, location and info.
// The tree takes its record from the model and draws an indented label; the others print the
// scoped name.
void SymbolLine(ListWin& d, int index) {
  const SymbolRecord* s = nullptr;
  if (d.list == List::Tree) {
    const ListItem* item = SYMLIST_GetItem(d.model, index);
    if (!item) return;
    // The label shrinks by the indentation and two more cells, so labels end at the same column at
    // any depth: with a symbol width of 40 and an indentation of 4, the label gets 34 cells.
    SYMLIST_DrawItemPrefix(*item, SymbolWidth() - SYMLIST_Indentation(item->kind) - 2);
    // Setting the column explicitly keeps the separator in line even when the label field has no
    // room left and is not drawn.
    WIN_SetColumn(SymbolWidth());
    WIN_PutCell(kColumnCell);
    // A source line entry has no symbol record, so its line ends after the label.
    if (item->kind == kListItemLine) return;
    s = item->Symbol();
  } else {
    s = RecordAt(d, index);
    if (!s) return;
    Field(ScopedName(s), SymbolWidth());
    WIN_PutCell(kColumnCell);
  }
  if (!s) return;
  // The text is taken before the attribute is set; functions and variables with a known type are
  // then drawn in a different attribute from the rest.
  const std::string kind = KindColumn(s);
  WIN_SetAttribute((s->kind == kSymKindFunction || s->kind == kSymKindVariable) && SYM_SymbolType(s) ? kAttrFiller
                                                                                                     : kAttrPlain);
  Field(kind, TypeWidth());
  WIN_SetAttribute(kAttrPlain);
  WIN_PutCell(kColumnCell);
  WIN_PutString(ScopeColumn(s));
  WIN_PutCell(kColumnCell);
  WIN_PutString(LocationColumn(s));
  WIN_PutCell(kColumnCell);
  const std::string info = InfoColumn(s);
  WIN_PutTextView(info);
  // Only the info text has no fixed width, so this is where a long line makes the content wider.
  d.widest = std::max(d.widest, SymbolWidth() + TypeWidth() + 17 + static_cast<int>(info.size()));
}

std::string Dec10(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%10u", v);
  return t;
}

// Draws the body of one line for the lists without symbol columns. The index must be below Count:
// most cases read their index vector without a check of their own.
void OtherLine(ListWin& d, int index) {
  const SymIndexes& x = SYM_Indexes();
  const auto k = static_cast<std::size_t>(index);
  switch (d.list) {
    case List::Module: {
      const auto* m = x.module.entries[k];
      Field(ScopedName(m), SymbolWidth());
      WIN_PutCell(kColumnCell);
      // A module made of several pieces keeps its source on the primary piece, which is also the
      // head of the chain summed below.
      const ModuleRecord* owner = m->primaryPiece ? m->primaryPiece : m;
      Field(owner->primarySource ? ScopedName(owner->primarySource) : "", TypeWidth());
      WIN_PutCell(kColumnCell);
      // Compiler and producer are left as blank fields so that the size stays under its title.
      Field("", 10);
      WIN_PutCell(kColumnCell);
      Field("", 20);
      WIN_PutCell(kColumnCell);
      // A record whose end is one below its start is empty and gets no size.
      if (m->end + 1 != m->start) {
        std::string size = Dec10(m->end - m->start + 1) + ".";
        std::uint64_t sum = 0;
        // Adds up the non-empty pieces of the module in 64 bits. The total is shown only when it
        // differs from this piece: a piece of 256 bytes in a module with another of 128 shows
        // "256. of 384.", a module in one piece just "256.".
        for (const ModuleRecord* p = owner; p; p = p->nextPiece)
          if (p->end + 1 != p->start) sum += std::uint64_t{p->end} - p->start + 1;
        if (sum != std::uint64_t{m->end} - m->start + 1) size += " of " + std::to_string(sum) + ".";
        WIN_PutTextView(size);
      }
      break;
    }
    case List::Source: {
      const SourceFileRecord* s = x.source[k];
      Field(ScopedName(s), SymbolWidth());
      WIN_PutCell(kColumnCell);
      Field(s->name, SymbolWidth());
      WIN_PutCell(kColumnCell);
      Field(s->fileLength ? Dec10(s->fileLength) + "." : "", 12);
      WIN_PutCell(kColumnCell);
      Field(s->words[0] ? Hex32(s->words[0]) + "." : "", 9);
      WIN_PutCell(kColumnCell);
      // Two values of textWord are reserved: 0xFFFFFFFE marks a failed text and 0xFFFFFFFF one
      // that is not loaded, which leaves the state blank. Any other value means loaded.
      WIN_PutString(s->textWord == 0xFFFFFFFEu ? "error   " : s->textWord == 0xFFFFFFFFu ? "" : "loaded  ");
      break;
    }
    case List::Line: {
      const LineRecord* l = x.line.entries[k];
      WIN_SetAttribute(kAttrFunctionLabel);
      SYM_PrintLineRange(l);
      WIN_SetAttribute(kAttrPlain);
      // The range text has no fixed length, so the column is set rather than padded.
      WIN_SetColumn(SymbolWidth());
      WIN_PutCell(kColumnCell);
      if (l->source && l->source->textCheck) WIN_PutString("   prelim.");
      // A source in the error state wins over a line without a position, and only a line with
      // neither shows its offset. The texts and the number are each ten cells wide, so the column
      // stays aligned.
      if (l->source && l->source->textWord == 0xFFFFFFFEu) WIN_PutString("      n.f.");
      else if (l->textPosition == 0xFFFFFFFFu) WIN_PutString("      n.d.");
      else WIN_PutTextView(Dec10(l->textPosition));
      break;
    }
    case List::Type:
    case List::Builtin: {
      const TypeRecord* t = d.list == List::Type ? x.type[k] : BuiltinType(index);
      // A built-in type can be absent, for instance without a current language; its line then
      // stays empty.
      if (!t) break;
      char name[512];
      const int n = SYM_CopyDemangledName(name, sizeof name, t->name, t->nameLength);
      Field(std::string(name, static_cast<std::size_t>(std::max(n, 0))), TypeWidth());
      WIN_PutCell(kColumnCell);
      // The description is printed here, and the returned width feeds the content width of the
      // window.
      d.widest = std::max(d.widest, SYM_DescribeType(t, kSymTypeDescriptionLimit, false));
      break;
    }
    case List::Section: {
      const RangeRecord* s = x.section.entries[k];
      Field(ScopedName(s), SymbolWidth());
      WIN_PutCell(kColumnCell);
      // The low three bits give the access letters. Bit 0x20 is tested before 0x10, so it wins
      // when both are set: 0x25 shows "R-X" and "L", 0x15 shows "R-X" and "0".
      const std::uint32_t f = s->loaderWords[0];
      std::string acc;
      acc += (f & 1) ? 'R' : '-';
      acc += (f & 2) ? 'W' : '-';
      acc += (f & 4) ? 'X' : '-';
      Field(acc, 4);
      WIN_PutCell(kColumnCell);
      Field(std::string((f & 0x20) ? "L" : (f & 0x10) ? "0" : "-") + "  ", 5);
      WIN_PutCell(kColumnCell);
      break;
    }
    case List::Macro: {
      const MacroRecord* m = x.macro[k];
      Field(std::string(m->name, m->nameLength), TypeWidth());
      WIN_PutCell(kColumnCell);
      // At most 4096 characters of a macro are written, and a macro without contents leaves the
      // column blank.
      if (m->content) WIN_PutTextView(std::string_view(m->content, std::min<std::uint32_t>(m->contentLength, 4096)));
      break;
    }
    case List::Stack: {
      const StackEntry* s = x.stack.entries[k];
      // A value with the top bit set is taken as no offset and prints nothing: 0x20 shows
      // 00000020, 0xFFFFFFFF a blank line.
      if (static_cast<std::int32_t>(s->frameWord) >= 0) WIN_PutTextView(Hex32(s->frameWord));
      break;
    }
    case List::Frame: SYM_PrintFrameRules(index); break;
    case List::Attribute:
      // The tested value is the word JAVA in ASCII, first letter in the highest byte. Other values
      // leave the line blank.
      if (x.attribute.entries[k]->value == 0x4A415641u) WIN_PutString("JAVA");
      break;
    case List::Import: {
      const std::vector<std::string_view> names = Imports();
      if (k < names.size()) WIN_PutTextView(names[k]);
      break;
    }
    case List::Map: {
      const LoadedRangeEntry* e = x.loadedRange.entries[k];
      char order[24];
      // The two shifts drop the top four bits and extend the sign of the remaining 28: 0x90000003
      // shows 3, and 0x0FFFFFFF shows -1.
      std::snprintf(order, sizeof order, "%10d.", static_cast<std::int32_t>(e->sequence << 4) >> 4);
      Field(order, 12);
      WIN_PutCell(kColumnCell);
      // The bit tells that the entry really is a MappedRangeEntry; without it the cast would read
      // past a plain range entry, so the two address columns stay empty.
      if (e->sequence & kLoadedRangeMapBit) {
        const auto* m = static_cast<const MappedRangeEntry*>(e);
        // Distance from the first to the last address, not a byte count, so the computed ends are
        // inclusive too: a range 0x1000-0x1FFF at logical 0x8000 shows 0x8000-0x8FFF.
        const std::uint32_t length = e->end - e->start;
        const AddressValue& l = m->virtualAddress;
        const AddressValue& p = m->physicalAddress;
        Field(RangeText(l, AddressValue{l.offset + length, l.access}), MapColumnWidth() - 1);
        WIN_PutCell(kColumnCell);
        WIN_PutTextView(RangeText(p, AddressValue{p.offset + length, p.access}));
      }
      break;
    }
    case List::SourcePath: {
      const auto& entries = SPATH_Entries();
      const auto& translations = SPATH_Translations();
      // Both branches write four cells and then the separator, so set and clear marks keep the
      // same width.
      const auto mark = [](bool on) {
        if (on) {
          WIN_PutString("  ");
          WIN_PutChar(0x1F);
          WIN_PutString(" ");
        } else {
          WIN_PutString("    ");
        }
        WIN_PutCell(kColumnCell);
      };
      if (k < entries.size()) {
        const SourcePathEntry& e = entries[k];
        for (std::uint32_t bit : {kSpathByName, kSpathByPath, kSpathCached, kSpathRecursive, kSpathDynamic})
          mark((e.kind & bit) != 0);
        // The hit mark comes from the entry's state; the five before it come from its kind.
        mark((e.state & kSpathHit) != 0);
        WIN_PutTextView(e.name);
      } else if (k > entries.size() && k - entries.size() - 1 < translations.size()) {
        const SourcePathTranslation& t = translations[k - entries.size() - 1];
        WIN_PutTextView("\"" + t.from + "\" -> \"" + t.to + "\"");
      }
      break;
    }
    case List::ColorDef: {
      std::string_view word;
      std::uintptr_t value = 0;
      if (!SYM_KeywordAt(k, &word, &value)) break;
      Field(std::string(word), TypeWidth());
      WIN_PutCell(kColumnCell);
      WIN_PutTextView(std::to_string(value));
      break;
    }
    case List::Marker: {
      static const char* const kKinds[][2] = {
          {"\x01", "KENTRY"}, {"\x02", "KEXIT"}, {"\x03", "KENTRY/KEXIT"}, {"\x04", "FENTRY"}, {"\x08", "FEXIT"},
      };
      // The word is compared as a whole, not bit by bit: 3 has a text of its own, while another
      // combination such as 5 prints nothing. The switch covers the larger values and leaves a
      // text found in the table alone.
      const std::uint32_t f = x.marker.entries[k]->flagWord;
      const char* text = nullptr;
      for (const auto& e : kKinds)
        if (static_cast<std::uint32_t>(e[0][0]) == f) text = e[1];
      switch (f) {
        case 16: text = "KBACKDOOR"; break;
        case 32: text = "FBACKDOOR"; break;
        case 64: text = "KBEGIN"; break;
        case 128: text = "KEND"; break;
        case 256: text = "CLEANUP"; break;
        case 512: text = "FEXITINT"; break;
        case 1024: text = "IGNORE"; break;
        default: break;
      }
      if (text) WIN_PutString(text);
      break;
    }
    default: break;
  }
}

// The fixed left area of a line.
void LeftArea(ListWin& d, int index) {
  // Prints the address or range in front of a line. As in OtherLine, the caller has to keep the
  // index below Count.
  const SymIndexes& x = SYM_Indexes();
  const auto k = static_cast<std::size_t>(index);
  const int width = SYM_AddressColumnWidthOfRange();
  // Attribute and stack entries store no end, so each one reaches up to the address before its
  // successor: starts 0x100 and 0x180 give 0x100-0x17F. The last entry extends to 0xFFFFFFFF.
  const auto nextStart = [&](auto& entries, auto start) -> std::uint32_t {
    return k + 1 < entries.size() ? start(*entries[k + 1]) - 1 : 0xFFFFFFFFu;
  };
  switch (d.list) {
    case List::Static:
    case List::Local:
    case List::Function:
    case List::Source:
      SYM_PrintAddressColumn(RecordAt(d, index));
      break;
    case List::Tree: {
      AddressValue from, to;
      // A module that stands for a group comes back with from 0xFFFFFFFF and to 0. The comparison
      // catches this, and the address column is then printed from the record, or from null when
      // the entry has none.
      if (SYMLIST_GetItem(d.model, index, &from, &to) && to.offset >= from.offset) EMU_PrintAddressRange(from, to);
      else if (const SymbolRecord* s = RecordAt(d, index)) SYM_PrintAddressColumn(s);
      else SYM_PrintAddressColumn(nullptr);
      break;
    }
    case List::Program: SYM_PrintAddressColumn(Programs()[k]); break;
    case List::Module: SYM_PrintModuleAddressColumn(x.module.entries[k]); break;
    case List::Section: SYM_PrintAddressColumn(x.section.entries[k]); break;
    case List::Line: {
      const LineRecord* l = x.line.entries[k];
      const AccessWord a = SYM_LineAccess(l);
      // Start 0xFFFFFFFF with end 0 marks a line without code. The word is roughly centred: a
      // column 20 cells wide puts 8 blanks before it.
      if (l->start == 0xFFFFFFFFu && l->end == 0) {
        const int pad = std::max((width - 4) / 2, 0);
        WIN_PrintRepeated(' ', pad);
        WIN_PutString("none");
      } else if (l->end + 1 == l->start) {
        EMU_PrintAddress(AddressValue{l->start, a});
      } else {
        EMU_PrintAddressRange(AddressValue{l->start, a}, AddressValue{l->end, a});
      }
      break;
    }
    case List::Marker: {
      const MarkerEntry* m = x.marker.entries[k];
      EMU_PrintAddress(AddressValue{m->address, m->fourth});
      break;
    }
    case List::Attribute: {
      const auto* e = x.attribute.entries[k];
      EMU_PrintAddressRange(AddressValue{e->start, e->access},
                            AddressValue{nextStart(x.attribute.entries, [](const AttributeEntry& a) { return a.start; }),
                                         e->access});
      break;
    }
    case List::Stack: {
      AddressValue at;
      LineAddress(d, index, &at);
      EMU_PrintAddressRange(at, AddressValue{nextStart(x.stack.entries, [](const StackEntry& s) { return s.address; }),
                                             at.access});
      break;
    }
    case List::Frame: {
      const auto* e = x.frame.entries[k];
      // Unlike attribute and stack entries, the last frame entry ends at its own address instead
      // of at the top of the address space.
      const std::uint32_t end =
          k + 1 < x.frame.entries.size() ? x.frame.entries[k + 1]->address - 1 : e->address;
      EMU_PrintAddressRange(AddressValue{e->address, e->access}, AddressValue{end, e->access});
      break;
    }
    case List::Map: {
      const LoadedRangeEntry* e = x.loadedRange.entries[k];
      EMU_PrintAddressRange(AddressValue{e->start, e->access}, AddressValue{e->end, e->access});
      break;
    }
    default: break;
  }
}

// Paints the visible lines and returns 1 when the last line of the list was reached, 2 when more
// follow below. A window without state counts as finished.
int Draw(WindowRecord& w) {
  ListWin* d = Of(w);
  if (!d) return 1;
  // The fill has to come before Count and any access to the entries: they point at database
  // records and are rebuilt here if the database has changed.
  if (d->list == List::Tree) SYMLIST_FillModel(d->model);
  // These two lists have draw routines of their own, which take over the whole window.
  if (d->list == List::Program) return SYM_DrawProgramList(w);
  if (d->list == List::Frame) return SYM_DrawFrameList(w);
  const int count = Count(*d);
  // The height never drops below one line, even for an empty list.
  w.contentHeight = std::max(count, 1);
  Titles(*d);
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  // Runs to the bottom of the visible area, not to the end of the list, so lines below the last
  // entry are cleared and keep no text from an earlier, longer content.
  for (int index = y0; index <= y1; ++index) {
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrBody);
    if (index < count) {
      LeftArea(*d, index);
      WIN_SetColumn(LeftWidth() - 1);
      WIN_PutChar(kGlyphSeparator);
    }
    WIN_ClearToEol(kAttrBody | ' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrPlain);
    if (index < count) {
      if (d->list == List::Static || d->list == List::Local || d->list == List::Function || d->list == List::Tree)
        SymbolLine(*d, index);
      else
        OtherLine(*d, index);
    }
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearToEol(' ');
    // The selection is set again after the line is written, for as long as its line is visible.
    if (d->selected && d->selection == index) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index);
  }
  // Grows only; the width that Open chose stays the minimum.
  w.contentWidth = std::max(w.contentWidth, d->widest);
  return y1 >= count - 1 ? 1 : 2;
}

void Update(WindowRecord& w) {
  ListWin* d = Of(w);
  if (!d) return;
  // The search path and the colour definitions are no part of the
  // database: redrawn on every update.
  if (d->list == List::SourcePath || d->list == List::ColorDef) w.redraw |= kRedrawFull;
  // A new generation may have freed or moved the records. The stored pointer is dropped here and a
  // full redraw reads the indexes again.
  if (d->stamp != SYM_SymbolGeneration()) {
    d->stamp = SYM_SymbolGeneration();
    d->current = nullptr;
    w.redraw |= kRedrawFull;
  }
}

void Close(WindowRecord& w) {
  // Model storage goes first, then the whole state; d must not be used after the erase.
  if (ListWin* d = Of(w)) SYM_FreeAndClear(d->model.items);
  g_lists.erase(w.number);
}

// The view command of a record: variables are viewed, code is listed, the
// rest dumped.
std::string ViewCommand(const SymbolRecord* s) {
  if (!s) return "";
  char path[kSelectionMax + 1];
  int n = SYM_FormatSymbolPath(path, sizeof path, s);
  std::string p(path, static_cast<std::size_t>(std::max(n, 0)));
  // Variables come first because they are viewed by name and need no address of their own.
  if (s->kind == kSymKindVariable) return "Var.View %e " + p;
  // Either an empty range, where the end is one below the start, or the pair 0xFFFFFFFF and 0.
  const bool noAddress = s->end + 1 == s->start || (s->start == 0xFFFFFFFFu && s->end == 0);
  if (s->kind == kSymKindFunction || (s->access & 0x10000000u) || s->kind == kSymKindModule) {
    // This comes before the address test, so a module without a range can still be listed through
    // its source. For a module path P the command is Data.List e:P\1.
    if (s->kind == kSymKindModule && static_cast<const ModuleRecord*>(s)->primarySource) return "Data.List e:" + p + "\\1";
    if (noAddress) return "";
    return "Data.List e:" + p;
  }
  if (noAddress) return "";
  return "Data.dump e:" + p;
}

// Makes a line the selection and remembers its record. The callers have checked the index against
// Count. Other windows are told the address only if the record lies in memory and its range is not
// empty.
void SelectSymbol(WindowRecord& w, ListWin& d, int index) {
  d.selected = true;
  d.selection = index;
  d.current = RecordAt(d, index);
  d.addressSelected = false;
  if (d.current && (d.current->flags & kSymFlagMemory) && d.current->end + 1 != d.current->start) {
    d.address = AddressValue{d.current->start, d.current->access};
    d.addressSelected = true;
    EMU_SelectAddress(d.address, w.number);
  }
  w.redraw |= kRedrawFull;
}

// Handles events of the four symbol lists; the result is 1 when the event was used and 0
// otherwise. The pointer may be outside the list, so each case that uses the line checks it.
int SymbolEvent(WindowRecord& w, ListWin& d, int code) {
  const int index = WIN_Pointer().contentLine;
  switch (code) {
    case kEvMenu:
      // A click below the last line still opens the menu, with the selection unchanged.
      if (index >= 0 && index < Count(d)) SelectSymbol(w, d, index);
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect: {
      // Text and armed toggle are dropped before anything is checked, so a click that selects
      // nothing leaves nothing behind to copy or expand.
      d.selectionText.clear();
      d.toggle = -1;
      // The field tag sits in the top byte of the cell: the marker cell 0x0300562B gives 3. This
      // click only arms the toggle and does not move the selection.
      if (d.list == List::Tree && (WIN_Pointer().cell >> 24) == kListMarkerTag && SYMLIST_GetItem(d.model, index)) {
        d.toggle = index;
        w.redraw |= kRedrawFull;
        return 1;
      }
      if (index < 0 || index >= Count(d)) return 0;
      SelectSymbol(w, d, index);
      if (d.current) {
        char path[kSelectionMax + 1];
        const int n = SYM_FormatSymbolPath(path, sizeof path, d.current);
        d.selectionText.assign(path, static_cast<std::size_t>(std::max(n, 0)));
      }
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvDouble: {
      if (index >= 0 && index < Count(d)) SelectSymbol(w, d, index);
      // Works on the current record, so a double click below the last line repeats the command for
      // the symbol selected before. An empty command means there is nothing to show.
      const std::string command = ViewCommand(d.current);
      if (command.empty()) return 0;
      WIN_ClearInputFocus();
      WIN_ExecWindowCommand(command.c_str());
      return 1;
    }
    case kEvTrack:
      if (!d.addressSelected) return 0;
      EMU_SetTrackDataAddress(&d.address);
      return 1;
    case kEvToggle: {
      if (d.toggle < 0) return 0;
      const int at = d.toggle;
      // Disarmed before the expansion, so one click toggles once even if the event arrives again.
      d.toggle = -1;
      WIN_ClearInputFocus();
      SYMLIST_ExpandItems(d.model, at, 0);
      w.redraw |= kRedrawFull;
      return 1;
    }
    case kEvTip:
      return SYM_ShowValueTip(w, d.current, d.selectionText) ? 1 : 0;
    case kEvCopy:
      // The text is the path copied at the last selection. Nothing is done when it is empty or
      // longer than the limit.
      if (d.selectionText.empty() || d.selectionText.size() > kSelectionMax) return 0;
      CBF_SetCommandLineText(d.selectionText.c_str());
      return 1;
    default: return 0;
  }
}

// Handles events of the lists whose lines stand for an address. It does not touch current, so
// these windows add nothing to the status line.
int AddressEvent(WindowRecord& w, ListWin& d, int code) {
  const int index = WIN_Pointer().contentLine;
  // Shared by menu, click and double click. If the line has no address it returns false before
  // changing anything, so the previous selection stays.
  const auto select = [&]() {
    AddressValue at;
    if (!LineAddress(d, index, &at)) return false;
    d.selected = true;
    d.selection = index;
    d.address = at;
    d.addressSelected = true;
    EMU_SelectAddress(at, w.number);
    w.redraw |= kRedrawFull;
    return true;
  };
  switch (code) {
    case kEvMenu:
      select();
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect:
      if (!select()) return 0;
      WIN_SetInputFocus(w);
      return 1;
    case kEvDouble: {
      if (!select()) return 0;
      const AccessWord a = d.address.access;
      // Chooses between code listing and dump. An access word of 0x10000000 gives 1 in bits 28 and
      // 29 and is listed; 0x20000000 gives 2 and is dumped. Words from 0xB0000 to 0xBFFFF are
      // listed as well.
      const bool program = ((a >> 28) & 3) == 1 || (a >= 0xB0000 && a <= 0xBFFFF);
      WIN_ExecWindowCommand(((program ? "Data.List " : "Data.dump ") + AddressText(d.address)).c_str());
      return 1;
    }
    case kEvTrack:
      if (!d.addressSelected) return 0;
      EMU_SetTrackDataAddress(&d.address);
      return 1;
    default: return 0;
  }
}

// The directory of the search-path line last selected, for the pop-up menu.
std::string g_pathSelected;

// Runs a command on the selected directory.  The name may come from a
// loaded program's debug information: one that holds a double quote or a
// control character would change the command line, and is not used.
int PathCommand(const char* command) {
  // Returns 0 without running anything when no directory is selected or the name is refused.
  // Otherwise the name is added in quotes: "DIR " with C:\src becomes DIR "C:\src".
  if (g_pathSelected.empty()) return 0;
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
  // 0x20, and names with accented letters would be refused.
  for (char c : g_pathSelected)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return 0;
  WIN_ExecWindowCommand((command + ("\"" + g_pathSelected + "\"")).c_str());
  return 1;
}

int PathMenu(std::uintptr_t value) {
  static constexpr const char* kCommands[] = {"DIR ", "Y.SPATH.DELETE ", "Y.SPATH.UP ", "Y.SPATH.DOWN "};
  // The value comes from the row in g_pathMenu, so the commands have to stay in the order of its
  // values 0 to 3; the remainder keeps the index inside the array.
  return PathCommand(kCommands[value % 4]);
}

CommandEntry g_pathMenu[] = {
    {kPopupTitle, nullptr, nullptr, "Source Path", 0, nullptr, nullptr},
    {kPopupItem, nullptr, nullptr, "[:view]Show", 0, &PathMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "[:remove]Delete", 1, &PathMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "[:backtree]Up", 2, &PathMenu, nullptr},
    {kPopupItem, nullptr, nullptr, "[:downtree]Down", 3, &PathMenu, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int PathButton(std::uintptr_t value) {
  static constexpr const char* kCommands[] = {"y.spath.res",        "y.sreload", "STOre * SPATH",
                                              "STOre * SPATHCACHE", "DO *",      "sYmbol.SourcePath *"};
  // Same scheme as the menu: values 0 to 5 of g_pathButtons select the command by position.
  WIN_ExecWindowCommand(kCommands[value % 6]);
  return 1;
}

CommandEntry g_pathButtons[] = {
    {kCmdCommand, nullptr, nullptr, "Delete All", 0, &PathButton, nullptr},
    {kCmdCommand, nullptr, nullptr, "Reload", 1, &PathButton, nullptr},
    {kCmdCommand, nullptr, nullptr, "Store...", 2, &PathButton, nullptr},
    {kCmdCommand, nullptr, nullptr, "Cache...", 3, &PathButton, nullptr},
    {kCmdCommand, nullptr, nullptr, "Load...", 4, &PathButton, nullptr},
    {kCmdCommand, nullptr, nullptr, "Add Dir...", 5, &PathButton, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Handles the lists whose lines are neither symbols to track nor addresses: a click selects the
// line, a double click runs a command that depends on the list.
int OtherEvent(WindowRecord& w, ListWin& d, int code) {
  const int index = WIN_Pointer().contentLine;
  const SymIndexes& x = SYM_Indexes();
  if (code == kEvSelect) {
    if (index < 0 || index >= Count(d)) return 0;
    d.selected = true;
    d.selection = index;
    // The blank line and the translations have no directory, so selecting one clears the name and
    // the menu commands then do nothing.
    if (d.list == List::SourcePath)
      g_pathSelected = static_cast<std::size_t>(index) < SPATH_Entries().size()
                           ? SPATH_Entries()[static_cast<std::size_t>(index)].name
                           : std::string();
    w.redraw |= kRedrawFull;
    return 1;
  }
  // Acts on the directory last selected, not on the line under the pointer.
  if (d.list == List::SourcePath && (code == 16 || code == 18)) return PathCommand("Y.SPATH.DELETE ");
  if (code != kEvDouble || index < 0 || index >= Count(d)) return 0;
  const auto k = static_cast<std::size_t>(index);
  if (d.list == List::Module) {
    WIN_ExecWindowCommand(("y " + ScopedName(x.module.entries[k]) + "\\*").c_str());
    return 1;
  }
  if (d.list == List::Source) {
    const SourceFileRecord* s = x.source[k];
    std::string name = s->name;
    // Quotes are added only for a name with a blank, which would otherwise be split into two
    // arguments.
    if (name.find(' ') != std::string::npos) name = "\"" + name + "\"";
    WIN_ExecWindowCommand(("EDIT " + name).c_str());
    return 1;
  }
  if (d.list == List::SourcePath) {
    if (k >= SPATH_Entries().size()) return 0;
    // Stored again here so that the command uses the line under the pointer.
    g_pathSelected = SPATH_Entries()[k].name;
    return PathCommand("DIR ");
  }
  if (d.list == List::Type) {
    const TypeRecord* t = x.type[k];
    WIN_ExecWindowCommand(("v.type % %m %l %hi %sp " + std::string(t->name, t->nameLength)).c_str());
    return 1;
  }
  return 0;
}

// Routes an event to one of three handlers by the type of list. Program, builtin, import and
// colour lists take no events here and return 0.
int Event(WindowRecord& w, int code) {
  ListWin* d = Of(w);
  if (!d) return 0;
  WIN_SetLastEventWindow(&w);
  switch (d->list) {
    case List::Static:
    case List::Local:
    case List::Function:
    case List::Tree: return SymbolEvent(w, *d, code);
    case List::Section:
    case List::Marker:
    case List::Attribute:
    case List::Frame:
    case List::Stack:
    case List::Line:
    case List::Map: return AddressEvent(w, *d, code);
    case List::SourcePath:
    case List::Module:
    case List::Source:
    case List::Type:
    case List::Macro: return OtherEvent(w, *d, code);
    default: return 0;
  }
}

// The current symbol on the status line.
void InfoLine() {
  // Runs for whichever window has the focus, so it first has to be a symbol list with a current
  // symbol.
  WindowRecord* w = WIN_FocusWindow();
  ListWin* d = w ? Of(*w) : nullptr;
  if (!d || !d->current) return;
  WIN_PutString("  ");
  WIN_PutTextView(ScopedName(d->current));
  if (d->current->kind == kSymKindFunction || d->current->kind == kSymKindVariable) {
    char text[512];
    const int n = SYM_FormatStorageClass(text, sizeof text, d->current);
    if (n > 0) {
      WIN_PutString("  ");
      WIN_PutText(text, n);
    }
  }
}

// Lists that accept an address on the command line and open scrolled to it. Each of them also gets
// the left address area; Open adds that area for the program, source and tree lists.
bool HasAddressArgument(List l) {
  switch (l) {
    case List::Builtin:
    case List::Import:
    case List::SourcePath:
    case List::ColorDef:
    case List::Tree:
    case List::Program:
    case List::Source:
    case List::Type:
    case List::Macro: return false;
    default: return true;
  }
}

// Option handlers get no window, so the choice passes through this variable. Open clears it before
// parsing, or the option would stick to later windows.
std::uint8_t g_unnamed = 0;
int OptUnnamed(std::uintptr_t) {
  g_unnamed = 1;
  return 1;
}
CommandEntry g_typeOptions[] = {
    {kCmdOption, "U", "UNNAMED", " Unnamed ", 0, &OptUnnamed, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Opens a window for one list. The arguments are read first, then the window is defined and its
// state, handlers and layout are set, and WIN_Open comes last because it needs all of them.
int Open(List list) {
  AddressValue at;
  bool given = false;
  g_unnamed = 0;
  if (HasAddressArgument(list)) {
    const int type = CBF_GetAddressArgument(0x10A300);
    // Any other result means that no address was given, and the list starts at its top.
    if (type == static_cast<int>(kParAddress) || type == static_cast<int>(kParAddressRange)) {
      at = EMU_ResultAddress(0);
      given = true;
    }
  }
  if (list == List::Type) CBF_Options(g_typeOptions);
  CBF_EndOfArgs();
  const int left = LeftWidth();
  const bool hasLeft = HasAddressArgument(list) || list == List::Program || list == List::Source ||
                       list == List::Tree;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, hasLeft ? left : 0, 2, hasLeft ? left : 0, 1, 0);
  // Without a window there is no state to set up; the command still returns 1.
  if (!w) return 1;
  // Assigning a fresh ListWin clears what a reused window number may have left behind, such as a
  // selection or the entries of another list.
  ListWin& d = g_lists[w->number] = ListWin{};
  d.list = list;
  d.unnamed = g_unnamed != 0;
  d.stamp = SYM_SymbolGeneration();
  if (list == List::Tree) {
    SYMLIST_InitListModel(d.model, kListModelTree);
    // Filled here already, because the content height below is taken from the number of entries.
    SYMLIST_FillModel(d.model);
  }
  w->draw = &Draw;
  w->update = &Update;
  w->elementCommand = &Event;
  w->close = &Close;
  w->statusPainter = &InfoLine;
  w->localTables[1] = EMU_AddressPopupMenu;
  switch (list) {
    case List::Static:
    case List::Local:
    case List::Function:
    case List::Tree:
      // Column widths from left to right, ended by -1.
      w->columns = {SymbolWidth(), TypeWidth(), 7, 9, -1};
      w->contentWidth = SymbolWidth() + TypeWidth() + 40;
      break;
    case List::Program: w->contentWidth = 200; break;
    case List::Module:
      w->columns = {SymbolWidth(), TypeWidth(), 10, 20, -1};
      w->contentWidth = SymbolWidth() + TypeWidth() + 50;
      break;
    case List::Source:
      w->columns = {SymbolWidth(), SymbolWidth(), 12, 9, -1};
      w->contentWidth = 2 * SymbolWidth() + 30;
      break;
    case List::Map:
      w->columns = {13, MapColumnWidth(), -1};
      w->contentWidth = 13 + 2 * MapColumnWidth();
      break;
    case List::SourcePath:
      w->localTables[0] = g_pathMenu;
      w->buttonTable = g_pathButtons;
      w->columns = {5, 5, 5, 5, 5, 5, -1};
      // The 30 cells are the six mark columns of 5; the rest is room for the longest path.
      w->contentWidth = 30 + static_cast<int>(kSpathTextMax);
      break;
    default: w->contentWidth = SymbolWidth() + TypeWidth() + 20; break;
  }
  w->contentHeight = std::max(Count(d), 1);
  // The heading above the address area is written once, here, since Titles covers only the part to
  // its right. The padding puts the separator at column left - 1, in line with the one Draw puts
  // beside each line.
  if (hasLeft) {
    WIN_SelectArea(kAreaRaw);
    WIN_GoTo(0, 1);
    WIN_SetAttribute(kAttrHeader);
    const char* fixed = list == List::Marker ? "address" : list == List::Map ? "range" : "   address   to";
    WIN_PutString(fixed);
    WIN_PrintRepeated(' ', std::max(left - 1 - static_cast<int>(std::strlen(fixed)), 0));
    WIN_PutCell(kHeaderColumnCell);
  }
  Titles(d);
  // Needs the finished state, as FirstLine counts the lines of this list.
  if (given) w->geometry.scrollLine = FirstLine(d, at);
  WIN_Open();
  return 1;
}

int CmdList(std::uintptr_t value) { return Open(static_cast<List>(value)); }

// LIST is pasted behind List::, so it has to be the exact name of an enumerator; its number
// becomes the value that CmdList gets back.
#define ROW(SHORT, LONG, KEY, LABEL, LIST, HELP) \
  {kCmdSubCommand, SHORT, LONG, LABEL, static_cast<std::uintptr_t>(List::LIST), &CmdList, HELP}

CommandEntry g_listRows[] = {
    ROW("S", "STATIC", 0, "  Static ", Static, "emu:y.l.s"),
    ROW("TREE", nullptr, 0, "  TREE   ", Tree, "emu:y.l.tree"),
    ROW("P", "PROGRAM", 0, " Program ", Program, "emu:y.l.p"),
    ROW("M", "MODULE", 0, " Module  ", Module, "emu:y.l.m"),
    ROW("F", "FUNCTION", 0, "Function ", Function, "emu:y.l.f"),
    ROW("L", "LOCAL", 0, "  Local  ", Local, "emu:y.l.l"),
    ROW("SOURCE", nullptr, 0, " SOURCE  ", Source, "emu:y.l.source"),
    ROW("LINE", nullptr, 0, "  LINE   ", Line, "emu:y.l.line"),
    ROW("T", "TYPE", 0, "  Type   ", Type, "emu:y.l.t"),
    ROW("SEC", "SECTION", 0, " SECtion ", Section, "emu:y.l.sec"),
    ROW("MACRO", nullptr, 0, "  MACRO  ", Macro, "emu:y.l.macro"),
    ROW("STACK", nullptr, 0, "  STACK  ", Stack, "emu:y.l.stack"),
    ROW("FRAME", nullptr, 0, "  FRAME  ", Frame, "emu:y.l.frame"),
    ROW("ATTR", "ATTRIBUTE", 0, "ATTRibute", Attribute, "emu:y.l.attr"),
    ROW("MARKER", nullptr, 0, " MARKER  ", Marker, "emu:y.l.marker"),
    ROW("BUILTIN", nullptr, 0, " BUILTIN ", Builtin, "emu:y.l.builtin"),
    ROW("IMPORT", nullptr, 0, " IMPORT  ", Import, "emu:y.l.import"),
    ROW("MAP", nullptr, 0, "   MAP   ", Map, "emu:y.l.map"),
    ROW("SPATH", "SOURCEPATH", 0, nullptr, SourcePath, nullptr),
    ROW("CD", "COLORDEF", 0, "ColorDef ", ColorDef, "emu:y.l.cd"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
#undef ROW

// The value is 0 here because the link to g_listRows is made at registration.
CommandEntry g_groupRows[] = {
    {kCmdGroup, "L", "LIST", "  List   ", 0, &CBF_SubCommand, "emu:y.l."},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void SYM_RegisterWindowCommands() {
  // Has to be set before the rows are registered, so that the group leads to the table of lists.
  g_groupRows[0].value = CBF_TableValue(g_listRows);
  SYM_RegisterCommandRows(g_groupRows);
  SYM_RegisterInfoCommands();
}

// Takes the same path as the list command, including the reading of command line arguments in
// Open.
int SYM_OpenFunctionList() { return Open(List::Function); }
