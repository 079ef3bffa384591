// The class hierarchy window (sYmbol.Class): a class, its base classes and,
// with /Nested, the classes of its members, drawn as a tree.  The window
// keeps the class name only and looks the type up again in every redraw.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "symbols/symbrowse.h"
#include "symbols/symclass.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Attribute of the root name and of base class names; classes reached through members are named
// with kAttrPlain.
constexpr std::uint32_t kAttrBaseClass = 0x1C00;
constexpr int kDepthMax = 80;
constexpr std::size_t kRememberedMax = 200;
constexpr std::size_t kClassNameMax = 255;
constexpr std::uint8_t kKindStruct = 6;
constexpr std::uint8_t kKindUnion = 7;
constexpr std::uint8_t kKindPointer = 1;

// State of one window, held in g_windows under the window number. ClassCommand creates the entry
// and Close removes it; the type itself is not held, because its record may be gone after the
// symbols change.
struct ClassWin {
  std::string name;
  bool nested = false;
  // Symbol generation the window was last refreshed for; Refresh compares it with the current one.
  std::uint32_t stamp = 0;
};
std::map<int, ClassWin> g_windows;
void Reset() { g_windows.clear(); }
KvnResetRegistration g_reset(Reset);

bool IsAggregate(const TypeRecord* t) { return t && (t->kind == kKindStruct || t->kind == kKindUnion); }

struct Child {
  const TypeRecord* type = nullptr;
  bool base = false;
  bool throughPointer = false;
  std::uint8_t access = 0;
};

// The base classes and, when nested, the members whose type is an
// aggregate or a pointer to one (static members skipped).
std::vector<Child> Children(const TypeRecord* t, bool nested) {
  std::vector<Child> out;
  // Completion runs before first and count are read, so that the loops below walk the finished
  // member list.
  if (t->flags & kTypeFlagComplete) SYM_CompleteType(const_cast<TypeRecord*>(t));
  const auto* members = static_cast<const TypeMember*>(t->first);
  if (!members) return out;
  const bool isClass = t->kind == kKindStruct && (t->flags & kTypeFlagClassHeader);
  // Base classes take the first entries of the member array. With baseCount 2 and count 5, entries
  // 0 and 1 are bases and 2 to 4 are members. The minimum with count keeps the loop inside the
  // array.
  const std::uint32_t bases =
      isClass ? std::min<std::uint32_t>(SYM_ClassHeaderOf(const_cast<TypeMember*>(members))->baseCount, t->count) : 0;
  for (std::uint32_t i = 0; i < bases; ++i) out.push_back(Child{members[i].type, true, false, members[i].access});
  if (!nested) return out;
  for (std::uint32_t i = bases; i < t->count; ++i) {
    const TypeMember& m = members[i];
    if (m.access & kMemberStatic) continue;
    const TypeRecord* type = m.type;
    bool pointer = false;
    // One pointer level is removed. A pointer to a pointer is still of pointer kind afterwards,
    // fails IsAggregate and is left out.
    if (type && type->kind == kKindPointer) {
      type = static_cast<const TypeRecord*>(type->first);
      pointer = true;
    }
    if (IsAggregate(type)) out.push_back(Child{type, false, pointer, m.access});
  }
  return out;
}

struct Drawer {
  bool nested = false;
  int line = 0;
  int widest = 0;
  std::vector<bool> more;                    // per enclosing level: further children follow
  std::vector<const TypeRecord*> remembered;  // nodes with children already drawn

  void EndLine() {
    // The column is taken before the rest of the line is cleared, so it measures the text alone.
    widest = std::max(widest, WIN_Cursor().column);
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearToEol(' ');
    ++line;
    WIN_GoTo(0, line);
  }

  // Prints the name at the cursor, where the caller has already drawn the branch, then draws the
  // children below it by recursion.
  void Node(const TypeRecord* t, std::uint32_t attribute, int depth) {
    WIN_SetAttribute(attribute);
    SYM_PrintTypeName(t);
    EndLine();
    if (!IsAggregate(t) || depth > kDepthMax) return;
    const std::vector<Child> children = Children(t, nested);
    if (children.empty()) return;
    // Entered before the children are walked, so a class with a pointer to itself finds itself
    // there and is not expanded again. Once kRememberedMax entries are held, later classes are no
    // longer noted, and the depth limit alone ends such a recursion.
    if (remembered.size() < kRememberedMax) remembered.push_back(t);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const Child& c = children[i];
      const bool last = i + 1 == children.size();
      WIN_SetAttribute(kAttrPlain);
      // Each enclosing level puts out five characters, the same number as the branch drawn after
      // this loop, so children line up under their parent.
      for (const bool further : more) {
        if (further) {
          WIN_PutChar(0x0A);
          WIN_PutString("    ");
        } else {
          WIN_PutString("     ");
        }
      }
      WIN_PutChar(last ? 0x09 : 0x0B);
      WIN_PutChar(0x05);
      WIN_PutChar(0x05);
      WIN_PutChar(c.base ? 0x05 : 0x00);
      // The pointer mark takes precedence; the access bit is looked at only for children not
      // reached through a pointer.
      WIN_PutChar(c.throughPointer ? 0x01 : (c.access & 8) ? 0x00 : 0x05);
      if (!c.type) {
        EndLine();
        continue;
      }
      // A member class drawn before is only named again.
      if (!c.base && std::find(remembered.begin(), remembered.end(), c.type) != remembered.end()) {
        WIN_SetAttribute(kAttrPlain);
        SYM_PrintTypeName(c.type);
        WIN_PutString(" ...");
        EndLine();
        continue;
      }
      // Pushed after this child's own prefix is drawn, since the entry concerns the lines below
      // it. The pop restores the level for the next sibling.
      more.push_back(!last);
      Node(c.type, c.base ? kAttrBaseClass : kAttrPlain, depth + 1);
      more.pop_back();
    }
  }
};

int Draw(WindowRecord& w) {
  auto it = g_windows.find(w.number);
  if (it == g_windows.end()) return 1;
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, 0);
  Drawer d;
  d.nested = it->second.nested;
  // A name that finds no type any more leaves an empty pane; the window stays and can fill again
  // after a later symbol change.
  if (const TypeRecord* t = SYM_FindTypeFirst(it->second.name.c_str())) d.Node(t, kAttrBaseClass, 0);
  WIN_SetAttribute(kAttrPlain);
  WIN_ClearToEnd();
  // Real extent of the tree, which replaces the provisional size set by ClassCommand.
  w.contentWidth = std::max(d.widest, 20) + 1;
  w.contentHeight = std::max(d.line, 1);
  return 1;
}

// Asks for a full redraw only when the symbol generation has moved on since the last refresh.
void Refresh(WindowRecord& w) {
  auto it = g_windows.find(w.number);
  if (it == g_windows.end() || it->second.stamp == SYM_SymbolGeneration()) return;
  it->second.stamp = SYM_SymbolGeneration();
  w.redraw |= kRedrawFull;
}

void Close(WindowRecord& w) { g_windows.erase(w.number); }

// Carries the option from OptNested to ClassCommand, which clears it first so that an earlier
// command's choice does not persist.
std::uint8_t g_nestedOption = 0;
int OptNested(std::uintptr_t) {
  g_nestedOption = 1;
  return 1;
}
CommandEntry g_options[] = {
    {kCmdOption, "N", "NESTED", " Nested  ", 0, &OptNested, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Reads one class word; empty at the end or before an option.
std::string ClassWord() {
  CBF_SkipBlanks();
  const std::size_t mark = CBF_ParseCursor();
  char word[kClassNameMax + 1] = {};
  CBF_WordArgToBuffer(" <class> ", word, sizeof word, static_cast<int>(kClassNameMax), nullptr);
  if (word[0] == '/') {
    // The option word was consumed as a class name; moving the cursor back lets CBF_Options read
    // it.
    CBF_SetParseCursor(mark);
    return "";
  }
  return word;
}

int ClassCommand(std::uintptr_t) {
  g_nestedOption = 0;
  std::string name = ClassWord();
  if (name.empty()) CBF_Error("##cbf_morearg");
  if (name == "struct" || name == "union") {
    const std::string second = ClassWord();
    if (second.empty()) CBF_Error("##cbf_morearg");
    // Joined with a single blank, whatever stood between the two words, because the type is looked
    // up by this exact text.
    name += " " + second;
    if (name.size() > kClassNameMax) CBF_ErrorAtArg("##cbf_toolongspec");
  }
  if (!SYM_FindTypeByName(name.c_str()))
    CBF_ErrorAtArg(SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd");
  CBF_Options(g_options);
  CBF_EndOfArgs();
  // In preview mode the arguments have been parsed and checked, but no window is created.
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 0, 0, 0, 0);
  if (!w) return 1;
  // The whole entry is replaced, so a reused window number keeps nothing of its previous class.
  ClassWin& d = g_windows[w->number] = ClassWin{};
  d.name = name;
  d.nested = g_nestedOption != 0;
  d.stamp = SYM_SymbolGeneration();
  w->draw = &Draw;
  w->update = &Refresh;
  w->close = &Close;
  w->contentWidth = 0x1000;
  w->contentHeight = 0x1000;
  WIN_Open();
  return 1;
}

CommandEntry g_rows[] = {
    {kCmdSubCommand, "C", "CLASS", "  Class  ", 0, &ClassCommand, "emu:y.c"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

void SYM_RegisterClassCommand() { SYM_RegisterCommandRows(g_rows); }
