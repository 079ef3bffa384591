// Address groups of the trace display: the group table with its sorted
// lookup tables, the queries of the windows and analyses, the GROUP
// commands, "GROUP.EXIST" and the STOre writer.
#include "trace/group.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/zevfuncint.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "rtos/task.h"
#include "symbols/symbuild.h"
#include "symbols/symdisplay.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/srclines.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "tools/store.h"
#include "trace/items/columns.h"
#include "window/win.h"
#include "window/winout.h"

// The position in this array is the colour number stored in an entry, so NONE is 0, RED is 10 and
// WHITE is 16. The option and keyword tables below take both their name and their value from it,
// and the STOre writer turns numbers back into names, so reordering it would change what a stored
// number means.
const char* const kGroupColourNames[kGroupColours] = {"NONE",   "BLACK", "MAROON", "GREEN",   "OLIVE", "NAVY",
                                                      "PURPLE", "TEAL",  "SILVER", "GREY",    "RED",   "LIME",
                                                      "YELLOW", "BLUE",  "FUCHSIA", "AQUA",   "WHITE"};

namespace {

// Rebuild bits handed to EMU_SetPendingUpdateFlags. GROUP_Rebuild sets this one on every run and
// adds kChangedEnabling just when its caller says that the set of enabled entries may have
// changed.
constexpr std::uint32_t kChangedGroups = 0x2000;
constexpr std::uint32_t kChangedEnabling = 0x4000;
constexpr std::size_t kFirstCapacity = 16;
constexpr std::size_t kMaxRanges = 1000;
constexpr std::size_t kMaxTasks = 32;
constexpr std::size_t kSymbolNameMax = 255;
constexpr std::size_t kPatternMax = 256;
constexpr std::uint32_t kUnsetWord = 0xFFFFFFFFu;

// Builds the entry that stands for everything outside the groups. It starts at 0xFFFFFFFF and ends
// at 0, an inverted range that contains no offset, so it can sit in the list beside real entries
// without ever claiming an address.
GroupEntry MakeOther(std::uint8_t colour) {
  GroupEntry o;
  std::snprintf(o.name, sizeof o.name, "%s", "other");
  o.summary = 1;
  o.treeState = 2;
  o.inUse = 1;
  o.enabled = 1;
  o.colour = colour;
  o.start = AddressValue{kUnsetWord, 0};
  o.end = AddressValue{0, 0};
  o.key = AddressValue{kUnsetWord, 0};
  return o;
}

// The option values of the create commands.
struct CreateOptions {
  // A create command without options makes an enabled, shown, separate entry of colour NONE. The
  // option handlers write into one shared copy of this struct, so a command must put these
  // defaults back before it parses.
  int enable = 1;
  int hide = 0;
  int merge = 0;
  int colour = 0;
  bool dialog = false;
};

// The entries vector owns the data; address, tasks and list are pointer tables derived from it.
// Commands change entries and then call GROUP_Rebuild, and the queries read just the tables.
// Disabled entries appear in list but not in address or tasks, and the summaries and "other"
// appear in list alone. A pointer taken from a table holds good until the next change of the
// entries or the next rebuild.
struct GroupState {
  // The entry array: a slot keeps its place until the array is freed;
  // hasArray tells a freed (or never made) array from an empty one.
  std::vector<GroupEntry> entries;
  bool hasArray = false;
  std::size_t freeHint = 0;
  GroupEntry other = MakeOther(0);
  // Rebuilt after every change; they point into entries, summaries and at
  // other.
  std::vector<GroupEntry*> address;
  std::vector<GroupEntry*> tasks;
  std::vector<GroupEntry*> list;
  std::vector<GroupEntry> summaries;
  // Index into address of the entry that GROUP_FindEntry settled on last. It is a hint: the search
  // compares it with the table size and checks the entry again before using it.
  std::size_t cache = 0;
  // Marks the colours of the enabled entries and of "other", by colour number; GROUP_ColorOrder
  // uses it to hand out unused colours first.
  std::array<bool, kGroupColours> colourUsed{};
  int ready = 0;
  std::uint64_t rebuilds = 0;
  CreateOptions options;
};
GroupState g;

void ResetState() { g = GroupState{}; }
KvnResetRegistration g_reset(&ResetState);

// "other" is recognised by its address, not by its name. A copy of it would not count as "other",
// so code that needs this test has to keep pointers to g.other itself.
bool IsOther(const GroupEntry* e) { return e == &g.other; }
std::uint32_t SpaceOf(const AddressValue& a) { return a.access & kAccessSpaceMask; }
bool SpaceMode() { return SYM_SpaceMode() != 0; }

// ---- Collation of the list ----------------------------------------------------------------------

// Case-folding weights: the characters 0x00-0x3F, then "[" to the grave
// accent and "{" to DEL, then "@", then the letters (either case), then
// everything from 0x80.
int PrimaryWeight(unsigned char c) {
  // The weights leave no gaps: "[" gets 0x40, the grave accent 0x45, "{" 0x46, DEL 0x4A, "@" 0x4B,
  // A and a 0x4C, Z and z 0x65, and byte 0x80 gets 0x66. An underscore therefore weighs 0x44 and
  // sorts before the letters, so "a_b" comes before "aab".
  if (c <= 0x3F) return c;
  if (c >= 0x5B && c <= 0x60) return 0x40 + (c - 0x5B);
  if (c >= 0x7B && c <= 0x7F) return 0x46 + (c - 0x7B);
  if (c == 0x40) return 0x4B;
  if (c >= 'A' && c <= 'Z') return 0x4C + (c - 'A');
  if (c >= 'a' && c <= 'z') return 0x4C + (c - 'a');
  return 0x66 + (c - 0x80);
}
// The same, each lower-case letter directly before its upper-case partner.
int SecondaryWeight(unsigned char c) { return PrimaryWeight(c) * 2 + (c >= 'A' && c <= 'Z' ? 1 : 0); }

// Compares byte by byte until the weights differ. The terminator is the one byte of weight 0 in
// both weight functions, so a name sorts before its own extensions ("ab" before "abc") and the
// loop cannot run past the shorter name. Both names must be terminated, which CopyName guarantees
// for entries.
int CompareNames(const char* a, const char* b, int (*weight)(unsigned char)) {
  for (std::size_t i = 0;; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    const int wa = weight(ca), wb = weight(cb);
    if (wa != wb) return wa < wb ? -1 : 1;
    if (ca == 0 || cb == 0) return 0;
  }
}

// A comparison instead of a difference, because the unsigned operands would wrap: 1 - 2 is a large
// positive number.
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

bool ListLess(const GroupEntry* a, const GroupEntry* b) { return GROUP_CompareListOrder(*a, *b) < 0; }

// The address and task tables: by space (in space mode), start, end.
bool TableLess(const GroupEntry* a, const GroupEntry* b) {
  // Outside space mode the space bits are ignored here as they are in Overlaps and
  // GROUP_FindEntry. All of them have to agree, since the binary search relies on the order made
  // by this function.
  if (SpaceMode() && SpaceOf(a->start) != SpaceOf(b->start)) return SpaceOf(a->start) < SpaceOf(b->start);
  if (a->start.offset != b->start.offset) return a->start.offset < b->start.offset;
  return a->end.offset < b->end.offset;
}

// ---- Colour cells -----------------------------------------------------------------------------------

void PutColourCell(int colour) {
  // The blank keeps the colour column one cell wide for uncoloured entries. The test is needed
  // before the call because GROUP_ColourCell clamps its argument, so colour 0 would come out as
  // BLACK.
  if (colour <= 0 || colour >= kGroupColours)
    WIN_PutChar(' ');
  else
    WIN_PutCell(GROUP_ColourCell(colour));
}

bool Unset(const AddressValue& a) { return a.offset == kUnsetWord && a.access == kUnsetWord; }

// ---- Entries ------------------------------------------------------------------------------------------

GroupEntry& AllocEntry() {
  // Appending can move the whole array, which leaves the pointers in address, tasks and list
  // dangling. The callers therefore fill in the returned entry at once and call GROUP_Rebuild
  // before anything reads the tables, and they hold no other entry reference across this call.
  if (!g.hasArray) {
    g.entries.reserve(kFirstCapacity);
    g.hasArray = true;
  }
  for (std::size_t i = g.freeHint; i < g.entries.size(); ++i) {
    if (g.entries[i].inUse) continue;
    g.freeHint = i + 1;
    g.entries[i] = GroupEntry{};
    return g.entries[i];
  }
  // No free slot: from now on creations append.
  if (g.entries.size() == g.entries.capacity()) g.entries.reserve(g.entries.capacity() * 2 + kFirstCapacity);
  // The hint then equals the size, so a slot that is freed later lies below it and stays unused
  // until GROUP_Reset.
  g.entries.emplace_back();
  g.freeHint = g.entries.size();
  return g.entries.back();
}

void CopyName(char (&dst)[36], const char* name) {
  // The field holds 35 characters and a terminator; longer names are cut and a null name becomes
  // the empty one. Clearing it first leaves no old bytes behind the terminator.
  std::memset(dst, 0, sizeof dst);
  std::snprintf(dst, sizeof dst, "%s", name ? name : "");
}

// The comparison is exact in case and covers the whole field. A text of more than 35 characters
// never equals the cut form of itself, because the entry has its terminator where the text still
// has a character.
bool NameIs(const GroupEntry& e, const char* name) { return std::strncmp(e.name, name, sizeof e.name) == 0; }

bool Overlaps(const GroupEntry& e, const AddressValue& start, const AddressValue& end) {
  if (SpaceMode() && SpaceOf(e.start) != SpaceOf(start)) return false;
  // Both ends belong to a range. An entry 0x100-0x1FF and a range from 0x200 do not overlap (0x1FF
  // < 0x200), whereas a range from 0x1FF does.
  return !(e.end.offset < start.offset || end.offset < e.start.offset);
}

void SetOther(int colour, int hide, int merge) {
  // There is no enable argument because "other" cannot be disabled. The tables are not refreshed
  // here, so the caller follows with GROUP_Rebuild, which also records the new colour as used.
  g.other.colour = static_cast<std::uint8_t>(colour);
  g.other.hidden = static_cast<std::uint8_t>(hide);
  g.other.merged = static_cast<std::uint8_t>(merge);
}

// ---- Argument reading -----------------------------------------------------------------------------------

// A group name in double quotes, when one follows; more than 32 characters
// are refused.
// A group name in double quotes: false when none follows (a lone "," is
// none); quoted tells that one was given, perhaps empty.
bool ReadQuotedName(std::string& name, bool& quoted) {
  quoted = false;
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  // The comma and the blanks behind it are consumed although the result is false. A caller that
  // must tell "," from a missing name has to look at the cursor before this call, as
  // ReadGroupArgument does.
  if (text[CBF_ParseCursor()] == ',') {
    CBF_SetParseCursor(CBF_ParseCursor() + 1);
    CBF_SkipBlanks();
    return false;
  }
  if (text[CBF_ParseCursor()] != '"') return false;
  const int type = CBF_TypedArg(kParString | kParEmpty, " <name> ");
  if (type != static_cast<int>(kParString)) return false;
  name = PAR_Result().S();
  if (name.size() > kGroupNameMax) CBF_ErrValueTooLarge();
  quoted = true;
  return true;
}

// The name of the create commands: a lone "," or an empty name is none.
bool ReadName(std::string& name) {
  bool quoted = false;
  return ReadQuotedName(name, quoted) && !name.empty();
}

// The word at the cursor when it has the form of a symbol path: a name or
// "\"-separated names (C++ scopes, backquoted names), nothing an
// expression would read as a number, an access class or an operator.
bool SymbolWordIn(const char* text, std::size_t at, std::size_t& end) {
  const auto c0 = static_cast<unsigned char>(text[at]);
  // A digit cannot begin a symbol word, which leaves plain numbers to the address parser.
  if (!(std::isalpha(c0) || c0 == '_' || c0 == '\\' || c0 == '`')) return false;
  std::size_t i = at;
  bool quoted = false;
  for (;; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) break;
    // Between backquotes any character but the terminator is accepted, so names with blanks or
    // operators can be given; an opening backquote without its partner is refused below.
    if (c == '`') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (std::isalnum(c) || c == '_' || c == '\\' || c == '$' || c == '.' || c == '~') continue;
    // A double colon joins C++ scopes, while a single one ends the word. "P:0x100" thus stops at
    // the colon and is refused by the check of the next character.
    if (c == ':' && text[i + 1] == ':') {
      ++i;
      continue;
    }
    break;
  }
  if (quoted || i == at) return false;
  const auto next = static_cast<unsigned char>(text[i]);
  // The word must be followed by something that can end an argument. "a+4" and "a--b" stop at an
  // operator and are refused whole, so they reach the address parser as expressions instead of
  // being cut down to the symbol "a". The output end is written just on success.
  if (next != 0 && next != ' ' && next != '\t' && next != '\n' && next != '/' && next != ',') return false;
  end = i;
  return true;
}
bool SymbolWord(std::size_t at, std::size_t& end) { return SymbolWordIn(CBF_ParseText(), at, end); }

// Both ends are inclusive, and each carries its own access word.
struct Range {
  AddressValue start;
  AddressValue end;
};

// The ranges a resolved symbol stands for: each piece of a module in
// chain order, else its one range; empty ranges are skipped.
void AddSymbolRanges(const SymbolRecord* s, std::vector<Range>& out) {
  auto add = [&](const SymbolRecord* r) {
    // With inclusive ends, an empty range has its end one below its start, such as 0x1000 and
    // 0xFFF.
    if (r->end + 1 == r->start) return;
    out.push_back({AddressValue{r->start, r->access}, AddressValue{r->end, r->access}});
  };
  if (s->kind == kSymKindModule) {
    // A module split into several pieces yields one range for each, so the gaps between them do
    // not become part of a group. A module without a next piece is handled like any other symbol.
    const auto* m = static_cast<const ModuleRecord*>(s);
    if (m->nextPiece) {
      for (const ModuleRecord* p = m; p; p = p->nextPiece) add(p);
      return;
    }
  }
  add(s);
}

// What a group argument selects.
struct Selection {
  // All is the default, so a default-constructed Selection, or an argument that parses to nothing,
  // applies the command to all its candidate entries.
  enum Kind { All, Name, Ranges, Address } kind = All;
  std::string name;
  std::vector<Range> ranges;
  AddressValue address{};
};

void AddParsedRanges(std::vector<Range>& out) {
  const ParserResult& r = PAR_Result();
  // The parser delivers a list of ranges as consecutive pairs of start and end; the loop bound
  // drops an unpaired last value.
  for (int k = 0; k + 1 < r.Count(); k += 2) out.push_back({EMU_ResultAddress(k), EMU_ResultAddress(k + 1)});
}

// Shared by the group argument and by GROUP.Create, so both accept the same range syntax.
constexpr std::uint32_t kRangeFlags = 0x200 | 0x100 | kAdrOption | kAdrEmpty | kAdrProgram;

// The group argument of the flag, colour and delete commands: a name, a
// symbol (an unresolved path: its evaluated address, unless the command
// refuses it), a range or list of ranges, or nothing.
Selection ReadGroupArgument(bool refuseUnresolved) {
  Selection sel;
  std::string name;
  bool quoted = false;
  CBF_SkipBlanks();
  // Noted before ReadQuotedName, which skips the comma; afterwards "," and an absent argument
  // would look the same.
  const bool comma = CBF_ParseText()[CBF_ParseCursor()] == ',';
  if (ReadQuotedName(name, quoted) || comma) {
    // A quoted name, even an empty one (which selects nothing); after a
    // lone "," all entries.
    if (quoted) {
      sel.kind = Selection::Name;
      sel.name = name;
    }
    return sel;
  }
  CBF_SkipBlanks();
  const std::size_t at = CBF_ParseCursor();
  std::size_t end = at;
  // A symbol is tried before an address so that a function name selects its whole range and not
  // just its first address. The cursor moves past the word only after it has resolved; otherwise
  // the address parser reads the same text from the beginning.
  if (SymbolWord(at, end) && end - at <= kSymbolNameMax) {
    const std::string word(CBF_ParseText() + at, end - at);
    if (const SymbolRecord* s = SYM_ResolveSymbolPath(word.c_str())) {
      CBF_SetParseCursor(end);
      sel.kind = Selection::Ranges;
      AddSymbolRanges(s, sel.ranges);
      return sel;
    }
    // GROUP.Delete sets refuseUnresolved, so an unknown name is reported instead of being
    // evaluated as an address. A path result that carries a line is let through to the address
    // parser.
    if (refuseUnresolved && !SYM_PathResult().line) {
      const char* key = SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd";
      CBF_SetParseCursor(at);
      CBF_Error(key);
    }
  }
  const int kind = CBF_GetAddressArgument(kRangeFlags);
  if (kind == static_cast<int>(kParAddressRange)) {
    sel.kind = Selection::Ranges;
    AddParsedRanges(sel.ranges);
  } else if (kind == static_cast<int>(kParAddress)) {
    // A single address selects the entries that start exactly there, not the ones that contain it;
    // Selects makes that comparison.
    sel.kind = Selection::Address;
    sel.address = EMU_ResultAddress(0);
  }
  return sel;
}

// ---- Option rows ----------------------------------------------------------------------------------------

int OptEnable(std::uintptr_t v) {
  // The option handlers have no access to the command's own variables, so they leave their values
  // in g.options. The command copies them out after CBF_EndOfArgs.
  g.options.enable = static_cast<int>(v);
  return 1;
}
int OptHide(std::uintptr_t v) {
  g.options.hide = static_cast<int>(v);
  return 1;
}
int OptMerge(std::uintptr_t v) {
  g.options.merge = static_cast<int>(v);
  return 1;
}
int OptDialog(std::uintptr_t) {
  g.options.dialog = true;
  return 1;
}
int OptColour(std::uintptr_t v) {
  g.options.colour = static_cast<int>(v);
  return 1;
}

#define GROUP_OPT(shortName, longName, label, value, handler) \
  {kCmdOption, shortName, longName, label, value, handler, nullptr}
// The index supplies both the name and the value, so the two cannot drift apart. The keyword form
// below feeds the same handler from GROUP.COLOR, where the colour is a word and not an option.
#define GROUP_COLOUR_OPT(n, label) GROUP_OPT(kGroupColourNames[n], nullptr, label, n, &OptColour)
#define GROUP_COLOUR_KEY(n, label) {kCmdKeyword, kGroupColourNames[n], nullptr, label, n, &OptColour, nullptr}

// Closes each command table of this file; new rows must go above it.
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

CommandEntry g_createOptions[] = {
    GROUP_OPT("DIS", "DISABLE", " DISable ", 0, &OptEnable),
    GROUP_OPT("EN", "ENABLE", " ENable  ", 1, &OptEnable),
    GROUP_OPT("SHOW", nullptr, "  SHOW   ", 0, &OptHide),
    GROUP_OPT("HIDE", nullptr, "  HIDE   ", 1, &OptHide),
    GROUP_OPT("SEP", "SEPARATE", "SEParate ", 0, &OptMerge),
    GROUP_OPT("M", "MERGE", "  Merge  ", 1, &OptMerge),
    GROUP_OPT("DIALOG", nullptr, " DIALOG  ", 0, &OptDialog),
    GROUP_COLOUR_OPT(0, "  NONE   "),
    GROUP_COLOUR_OPT(1, "  BLACK  "),
    GROUP_COLOUR_OPT(2, " MAROON  "),
    GROUP_COLOUR_OPT(3, "  GREEN  "),
    GROUP_COLOUR_OPT(4, "  OLIVE  "),
    GROUP_COLOUR_OPT(5, "  NAVY   "),
    GROUP_COLOUR_OPT(6, " PURPLE  "),
    GROUP_COLOUR_OPT(7, "  TEAL   "),
    GROUP_COLOUR_OPT(8, " SILVER  "),
    GROUP_COLOUR_OPT(9, "  GREY   "),
    GROUP_COLOUR_OPT(10, "   RED   "),
    GROUP_COLOUR_OPT(11, "  LIME   "),
    GROUP_COLOUR_OPT(12, " YELLOW  "),
    GROUP_COLOUR_OPT(13, "  BLUE   "),
    GROUP_COLOUR_OPT(14, " FUCHSIA "),
    GROUP_COLOUR_OPT(15, "  AQUA   "),
    GROUP_COLOUR_OPT(16, "  WHITE  "),
    kEnd,
};

CommandEntry g_colourKeywords[] = {
    GROUP_COLOUR_KEY(0, "  NONE   "),   GROUP_COLOUR_KEY(1, "  BLACK  "),  GROUP_COLOUR_KEY(2, " MAROON  "),
    GROUP_COLOUR_KEY(3, "  GREEN  "),   GROUP_COLOUR_KEY(4, "  OLIVE  "),  GROUP_COLOUR_KEY(5, "  NAVY   "),
    GROUP_COLOUR_KEY(6, " PURPLE  "),   GROUP_COLOUR_KEY(7, "  TEAL   "),  GROUP_COLOUR_KEY(8, " SILVER  "),
    GROUP_COLOUR_KEY(9, "  GREY   "),   GROUP_COLOUR_KEY(10, "   RED   "), GROUP_COLOUR_KEY(11, "  LIME   "),
    GROUP_COLOUR_KEY(12, " YELLOW  "),  GROUP_COLOUR_KEY(13, "  BLUE   "), GROUP_COLOUR_KEY(14, " FUCHSIA "),
    GROUP_COLOUR_KEY(15, "  AQUA   "),  GROUP_COLOUR_KEY(16, "  WHITE  "), kEnd,
};

// ---- Commands ---------------------------------------------------------------------------------------------

// The text of the arguments from a parse offset to the cursor, blanks
// around it dropped.
std::string ArgumentText(std::size_t from) {
  const char* text = CBF_ParseText();
  std::size_t to = CBF_ParseCursor();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return std::string(text + from, to - from);
}

int CreateCmd(std::uintptr_t) {
  // The options outlive a command, so without this line a /HIDE of the previous create would still
  // apply.
  g.options = CreateOptions{};
  std::string name;
  const bool named = ReadName(name);
  // "other" takes no ranges. The loop below is skipped for it, and a range typed after it is left
  // for the option and end-of-argument checks.
  const bool other = named && name == "other";
  std::vector<Range> ranges;
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  if (named && !other) {
    for (;;) {
      CBF_SkipBlanks();
      const std::size_t at = CBF_ParseCursor();
      const char c = CBF_ParseText()[at];
      if (c == 0 || c == '/' || c == '\n') break;
      std::vector<Range> found;
      std::size_t end = at;
      if (SymbolWord(at, end) && end - at <= kSymbolNameMax) {
        const std::string word(CBF_ParseText() + at, end - at);
        if (const SymbolRecord* s = SYM_ResolveSymbolPath(word.c_str())) {
          CBF_SetParseCursor(end);
          AddSymbolRanges(s, found);
        } else if (!SYM_PathResult().line) {
          const char* key = SYM_PathResult().errorKey ? SYM_PathResult().errorKey : "##sym_notfnd";
          CBF_SetParseCursor(at);
          CBF_Error(key);
        }
      }
      // An unmoved cursor means that no symbol was taken. Testing whether found is empty would not
      // do, because a symbol with an empty range has been read and yet adds nothing, and it would
      // then be parsed a second time as an address.
      if (CBF_ParseCursor() == at) {
        const int kind = CBF_GetAddressArgument(kRangeFlags);
        if (kind != static_cast<int>(kParAddressRange)) {
          // Neither a symbol nor a range: the end of the ranges.
          CBF_SetParseCursor(at);
          break;
        }
        AddParsedRanges(found);
      }
      for (const Range& r : found) {
        // Up to 1000 ranges are accepted; the next one is a syntax error with the cursor set back
        // to its start.
        if (ranges.size() >= kMaxRanges) {
          CBF_SetParseCursor(at);
          CBF_ErrSyntax();
        }
        ranges.push_back(r);
      }
    }
  }
  // Taken before the options are parsed, while the cursor still stands at the end of the ranges;
  // the dialog gets this text as its initial content.
  const std::string text = ArgumentText(textStart);
  CBF_Options(g_createOptions);
  CBF_EndOfArgs();
  const CreateOptions o = g.options;
  // Without a name, or with /DIALOG, nothing is created here: the dialog receives what was typed,
  // and its last argument tells address groups (false) from task groups (true).
  if (!named || o.dialog) {
    GROUP_OpenDialog(nullptr, name.c_str(), text.c_str(), false);
    return 1;
  }
  if (other) {
    GROUP_AddRange(AddressValue{}, AddressValue{}, "other", o.enable, o.colour, o.hide, o.merge);
    return 1;
  }
  // The line has been parsed completely before the first entry is made. The ranges go in one at a
  // time, so a later one removes an enabled earlier one it overlaps: 0x100-0x1FF followed by
  // 0x180-0x2FF leaves just the second when the group is enabled.
  for (const Range& r : ranges) GROUP_AddRange(r.start, r.end, name.c_str(), o.enable, o.colour, o.hide, o.merge);
  return 1;
}

int CreateTaskCmd(std::uintptr_t) {
  g.options = CreateOptions{};
  std::string name;
  const bool named = ReadName(name);
  const bool other = named && name == "other";
  std::vector<std::uint32_t> tasks;
  CBF_SkipBlanks();
  const std::size_t textStart = CBF_ParseCursor();
  if (named && !other) {
    // TASK_ParseTaskArg returning this value ends the list, so it never becomes a member.
    // GROUP_IndexOfTask gives the same value for tasks outside the groups.
    const std::uint32_t none = TASK_State().otherMagic;
    // Reading stops after 32 tasks; whatever follows is left to the option and end-of-argument
    // checks.
    while (tasks.size() < kMaxTasks) {
      CBF_SkipBlanks();
      const char c = CBF_ParseText()[CBF_ParseCursor()];
      if (c == 0 || c == '/' || c == '\n') break;
      const std::uint32_t magic = TASK_ParseTaskArg();
      if (magic == none) break;
      tasks.push_back(magic);
    }
  }
  const std::string text = ArgumentText(textStart);
  CBF_Options(g_createOptions);
  CBF_EndOfArgs();
  const CreateOptions o = g.options;
  if (!named || o.dialog) {
    GROUP_OpenDialog(nullptr, name.c_str(), text.c_str(), true);
    return 1;
  }
  if (other) {
    SetOther(o.colour, o.hide, o.merge);
    GROUP_Rebuild(0);
    return 1;
  }
  for (const std::uint32_t magic : tasks) {
    for (GroupEntry* e : std::vector<GroupEntry*>(g.tasks)) {
      // Enabled task entries of the same name take over the new options, so that a group keeps one
      // appearance when a member is added.
      if (NameIs(*e, name.c_str())) {
        e->hidden = static_cast<std::uint8_t>(o.hide);
        e->merged = static_cast<std::uint8_t>(o.merge);
        e->colour = static_cast<std::uint8_t>(o.colour);
      }
      // A task belongs to one enabled entry at most, so creating it again moves it to the new
      // group.
      if (e->start.offset == magic) e->inUse = 0;
    }
    GROUP_Rebuild(1);
    GroupEntry& e = AllocEntry();
    e.reserved = 0;
    CopyName(e.name, name.c_str());
    // A task entry keeps the task's magic number as both start and end, with access 0. This lets
    // the tables, Selects and the summaries treat it like a range of one address.
    e.start = AddressValue{magic, 0};
    e.end = AddressValue{magic, 0};
    e.inUse = 1;
    e.enabled = static_cast<std::uint8_t>(o.enable);
    e.colour = static_cast<std::uint8_t>(o.colour);
    e.hidden = static_cast<std::uint8_t>(o.hide);
    e.merged = static_cast<std::uint8_t>(o.merge);
    e.summary = 0;
    e.treeState = 2;
    e.task = 1;
    // Needed inside the loop: AllocEntry may have moved the entries, and the next pass reads
    // g.tasks again.
    GROUP_Rebuild(1);
  }
  return 1;
}

// Programs (2), modules (0), source files (1) or functions (3) of the
// symbol database whose names match the pattern.
int CreateFromSymbolsCmd(std::uintptr_t kind) {
  g.options = CreateOptions{};
  std::string name;
  const bool named = ReadName(name);
  if (named && name == "other") CBF_ErrSyntax();
  char pattern[kPatternMax + 1] = {};
  CBF_SkipBlanks();
  // A slash here begins the options, so the pattern is left empty and becomes "*" below.
  if (CBF_ParseText()[CBF_ParseCursor()] != '/')
    CBF_WordArgToBuffer(" <pattern> ", pattern, sizeof pattern, static_cast<int>(kPatternMax), nullptr);
  std::string p = pattern;
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  if (p.empty()) p = "*";
  CBF_Options(g_createOptions);
  CBF_EndOfArgs();
  const CreateOptions o = g.options;

  struct Found {
    std::string name;
    Range range;
  };
  std::vector<Found> found;
  auto take = [&](const SymbolRecord* s, std::uint32_t start, std::uint32_t end, AccessWord access) {
    // Objects with an inverted range are passed over. The pattern is tested against the object's
    // own name, not its path, and SYM_WildcardMatch returns 0 for a match.
    if (end < start) return;
    const std::string own(s->name, s->nameLength);
    if (SYM_WildcardMatch(p.c_str(), own.c_str()) != 0) return;
    found.push_back({own, {AddressValue{start, access}, AddressValue{end, access}}});
  };
  const SymIndexes& x = SYM_Indexes();
  // The numbers are the row values in GROUP_CommandTable. The function index can hold other kinds
  // of symbol too, hence the extra test of the kind there.
  switch (kind) {
    case 2:
      for (int i = 0; const ProgramRecord* r = SYM_ProgramAt(i); ++i) take(r, r->start, r->end, r->access);
      break;
    case 0:
      for (const ModuleRecord* r : x.module.entries) take(r, r->start, r->end, r->access);
      break;
    case 1:
      for (const SourceFileRecord* r : x.source) take(r, r->start, r->end, r->access);
      break;
    default:
      for (const SymbolRecord* r : x.function.entries)
        if (r->kind == kSymKindFunction) take(r, r->start, r->end, r->access);
      break;
  }
  // With a name given, all matches become members of that one group; without one, each object
  // makes a group of its own name. Overlapping matches replace one another as in GROUP_AddRange.
  for (const Found& f : found) {
    // An object's own name is cut to the field.
    GROUP_AddRange(f.range.start, f.range.end, named ? name.c_str() : f.name.c_str(), o.enable, o.colour, o.hide,
                   o.merge);
  }
  return 1;
}

bool Selects(const Selection& sel, const GroupEntry& e) {
  switch (sel.kind) {
    case Selection::All: return true;
    case Selection::Name: return NameIs(e, sel.name.c_str());
    case Selection::Ranges:
      return std::any_of(sel.ranges.begin(), sel.ranges.end(),
                         [&](const Range& r) { return Overlaps(e, r.start, r.end); });
    // Access and entry type are not compared. A task entry is therefore reached by its magic
    // number in the same way as a range by its start, which the correction lines of the STOre
    // writer depend on.
    case Selection::Address: return e.start.offset == sel.address.offset;
  }
  return false;
}

// GROUP.COLOR with a colour keyword and no group: all entries.
bool ColourKeywordFollows() {
  // Only blanks are consumed; the word itself is left for CBF_TryKeyword. The whole word must
  // match in either case, so "red" counts and "redx" does not, and an unquoted symbol named like a
  // colour is read as the colour.
  CBF_SkipBlanks();
  const char* text = CBF_ParseText() + CBF_ParseCursor();
  std::size_t n = 0;
  while (text[n] && text[n] != ' ' && text[n] != '\t' && text[n] != '\n' && text[n] != '/') ++n;
  std::string word(text, n);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::any_of(std::begin(kGroupColourNames), std::end(kGroupColourNames),
                     [&](const char* k) { return word == k; });
}

int SetFlagCmd(std::uintptr_t value) {
  // The row value encodes the action: 0x40 selects merged, 0x20 enabled, 0x10 hidden, and bit 0 is
  // the value to store. HIDE is 0x11 and sets hidden to 1; SEPARATE is 0x40 and sets merged to 0.
  // COLOR is 0x80 and takes its value from the keyword.
  const auto v = static_cast<unsigned>(value);
  // Without a colour keyword, GROUP.COLOR sets NONE.
  g.options.colour = 0;
  const Selection sel = v == 0x80 && ColourKeywordFollows() ? Selection{} : ReadGroupArgument(false);
  if (v == 0x80) CBF_TryKeyword(g_colourKeywords);
  const int colour = g.options.colour;
  CBF_EndOfArgs();
  // Walks the entries themselves and not the address and task tables, because those leave out
  // disabled entries and GROUP.ENABLE has to reach them.
  for (GroupEntry& e : g.entries) {
    if (!e.inUse || !Selects(sel, e)) continue;
    if (v == 0x80) e.colour = static_cast<std::uint8_t>(colour);
    if (v & 0x40) e.merged = static_cast<std::uint8_t>(v & 1);
    if (v & 0x20) e.enabled = static_cast<std::uint8_t>(v & 1);
    if (v & 0x10) e.hidden = static_cast<std::uint8_t>(v & 1);
  }
  // "other" is not part of entries and changes just when it is named in quotes; a command for all
  // entries leaves it alone. Enabling and disabling have no effect on it.
  if (sel.kind == Selection::Name && sel.name == "other") {
    if (v == 0x80) g.other.colour = static_cast<std::uint8_t>(colour);
    if (v & 0x40) g.other.merged = static_cast<std::uint8_t>(v & 1);
    if (v & 0x10) g.other.hidden = static_cast<std::uint8_t>(v & 1);
  }
  GROUP_Rebuild(v & 0x20 ? 1 : 0);
  return 1;
}

int DeleteCmd(std::uintptr_t) {
  const Selection sel = ReadGroupArgument(true);
  CBF_EndOfArgs();
  // The candidates are the enabled address entries, so disabled entries and task groups stay even
  // without an argument. Clearing inUse is merely a mark; the rebuild takes the entry out of the
  // tables.
  for (GroupEntry* e : g.address)
    if (Selects(sel, *e)) e->inUse = 0;
  GROUP_Rebuild(1);
  return 1;
}

int ResetCmd(std::uintptr_t) {
  CBF_EndOfArgs();
  GROUP_Reset();
  return 1;
}

int ListCmd(std::uintptr_t value) { return GROUP_ListCmd(value); }

CommandEntry g_rootRows[] = {
    {kCmdGroup, "GROUP", nullptr, "  GROUP  ", CBF_TableValue(GROUP_CommandTable), &CBF_SubCommand, "emu:group"},
    kEnd,
};

// ---- Formatting ---------------------------------------------------------------------------------------------

std::string AddressRangeText(const GroupEntry& e) {
  char buffer[96] = {};
  const int n = EMU_FormatAddressRange(buffer, &e.start, &e.end);
  return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

std::string LineText(const AddressValue& a) {
  const LineRecord* line = SYM_FindLineRecord(a);
  if (!line) return {};
  const ModuleRecord* m = SYM_FindModuleAt(a);
  if (!m) return {};
  return "(\\" + std::string(m->name, m->nameLength) + "\\" + std::to_string(SYM_RecordSourceLine(line)) + ")";
}

// Whether a symbol text that GROUP.Create reads as a symbol stands for
// exactly the entry's range.
bool ResolvesBackAs(const std::string& text, const GroupEntry& entry) {
  std::size_t end = 0;
  // The entire text must be one symbol word, because GROUP.Create tries the symbol path for such
  // words alone and would read anything else as an expression.
  if (text.empty() || text.size() > kSymbolNameMax || !SymbolWordIn(text.c_str(), 0, end) || end != text.size())
    return false;
  const SymbolRecord* s = SYM_ResolveSymbolPath(text.c_str());
  if (!s) return false;
  std::vector<Range> ranges;
  AddSymbolRanges(s, ranges);
  // A module of several pieces resolves to more than one range and therefore fails, even when one
  // of its pieces matches the entry.
  return ranges.size() == 1 && ranges[0].start.offset == entry.start.offset &&
         ranges[0].end.offset == entry.end.offset;
}

// Whether a range text reads back as exactly the entry's range (a line
// stands for its first address, so most ranges between lines do not).
bool ReadsBackAs(const std::string& text, const GroupEntry& entry) {
  // The comparison uses the parser result of this evaluation, so the offsets must be read before
  // anything else is parsed.
  if (CBF_EvaluateAddressText(text.c_str(), 0x200 | kAdrProgram) != static_cast<int>(kParAddressRange)) return false;
  return PAR_Result().Count() == 2 && EMU_ResultAddress(0).offset == entry.start.offset &&
         EMU_ResultAddress(1).offset == entry.end.offset;
}

}  // namespace

// ---- Colour cells and list order --------------------------------------------------------------------------

std::uint32_t GROUP_ColourCell(int colour) {
  // Character 16 in the foreground colour 64 + colour - 1 of the display's
  // fixed colours (attribute codes 0x130, 0x132 ... 0x14E).
  const int c = std::clamp(colour, 1, kGroupColours - 1);
  // For example RED, colour 10, gives 0x13000 + 9 * 0x200 = 0x14200.
  return WIN_Cell(kGlyphSeparator, 0x13000u + static_cast<std::uint32_t>(c - 1) * 0x200u);
}

int GROUP_CompareListOrder(const GroupEntry& a, const GroupEntry& b) {
  // Address groups come before task groups, and "other" comes last among entries with the same
  // task value. The first name comparison ignores case and the second settles ties, so "abc" and
  // "ABC" stand together in a fixed order.
  if (a.task != b.task) return Order(a.task, b.task);
  const bool oa = IsOther(&a), ob = IsOther(&b);
  if (oa != ob) return oa ? 1 : -1;
  if (const int n = CompareNames(a.name, b.name, &PrimaryWeight)) return n;
  if (const int n = CompareNames(a.name, b.name, &SecondaryWeight)) return n;
  if (SpaceMode() && SpaceOf(a.start) != SpaceOf(b.start)) return Order(SpaceOf(a.start), SpaceOf(b.start));
  if (a.start.offset != b.start.offset) return Order(a.start.offset, b.start.offset);
  if (a.end.offset != b.end.offset) return Order(a.end.offset, b.end.offset);
  // The operands are swapped so that a summary precedes a member that is equal in all the rest.
  // This is what places a summary at the head of its group, since it starts out as a copy of the
  // first member.
  return Order(b.summary, a.summary);
}

// ---- Rebuild, reset, creation --------------------------------------------------------------------------------

void GROUP_Rebuild(int enableChanged) {
  // Everything that refers to the old tables is dropped first: the search hint and the list
  // window's pointers to its selected and edited entries, which may point to entries that have
  // gone or moved.
  g.cache = 0;
  GroupListState& ls = GROUP_ListState();
  ls.selected = nullptr;
  ls.edited = nullptr;
  g.colourUsed.fill(false);
  g.summaries.clear();
  g.ready = 0;
  ++g.rebuilds;
  if (g.other.colour) g.colourUsed[g.other.colour] = true;
  g.address.clear();
  g.tasks.clear();
  g.list.clear();
  // Without an array the list stays empty, which the queries read as "no groups". Once the array
  // exists the list holds at least "other", so after deleting the last entry the queries answer
  // "other" and not "none".
  if (g.hasArray) {
    for (GroupEntry& e : g.entries) {
      if (!e.inUse) continue;
      g.list.push_back(&e);
      if (!e.enabled) continue;
      (e.task ? g.tasks : g.address).push_back(&e);
      if (e.colour && e.colour < kGroupColours) g.colourUsed[e.colour] = true;
    }
    std::sort(g.address.begin(), g.address.end(), &TableLess);
    std::sort(g.tasks.begin(), g.tasks.end(), &TableLess);
    std::stable_sort(g.list.begin(), g.list.end(), &ListLess);
    // One summary per run of equal names; reserved first so that the list
    // can point into it.
    g.summaries.reserve(g.list.size());
    const std::size_t members = g.list.size();
    for (std::size_t i = 0; i < members;) {
      const GroupEntry* first = g.list[i];
      std::size_t j = i + 1;
      while (j < members && g.list[j]->task == first->task && NameIs(*g.list[j], first->name)) ++j;
      // The copy must keep the first member's start and end until the second sort is done. A
      // summary that already had the range of the whole run could sort behind its first member.
      GroupEntry s = *first;
      s.summary = 1;
      s.treeState = 1;
      for (std::size_t k = i + 1; k < j; ++k) {
        // The value 2 marks a mixed group: members with hidden 0, 0 and 1 give a summary with
        // hidden 2. The colour is simply that of the first member.
        if (g.list[k]->enabled != first->enabled) s.enabled = 2;
        if (g.list[k]->hidden != first->hidden) s.hidden = 2;
        if (g.list[k]->merged != first->merged) s.merged = 2;
      }
      g.summaries.push_back(s);
      i = j;
    }
    for (GroupEntry& s : g.summaries) g.list.push_back(&s);
    g.list.push_back(&g.other);
    std::stable_sort(g.list.begin(), g.list.end(), &ListLess);
    // The ranges of the summaries and the keys of their runs.
    for (std::size_t i = 0; i < g.list.size(); ++i) {
      GroupEntry* s = g.list[i];
      if (!s->summary) continue;
      AddressValue low{kUnsetWord, 0}, high{0, 0};
      bool any = false;
      std::size_t j = i + 1;
      if (!IsOther(s)) {
        for (; j < g.list.size() && !g.list[j]->summary && g.list[j]->task == s->task && NameIs(*g.list[j], s->name);
             ++j) {
          const GroupEntry* e = g.list[j];
          // Disabled members do not widen the range. If none is enabled, the summary keeps the
          // inverted range 0xFFFFFFFF to 0.
          if (!e->enabled) continue;
          if (!any || e->start.offset < low.offset) low = e->start;
          if (!any || e->end.offset > high.offset) high = e->end;
          any = true;
        }
      }
      if (!any) {
        low = AddressValue{kUnsetWord, 0};
        high = AddressValue{0, 0};
      }
      s->start = low;
      s->end = high;
      // Every entry of the run gets the lowest enabled start as its key, so all members answer
      // with the same index. Members 0x100-0x1FF and 0x800-0x8FF give a summary from 0x100 to
      // 0x8FF and the key 0x100 for both.
      for (std::size_t k = i; k < j; ++k) g.list[k]->key = low;
    }
    g.ready = 1;
  }
  std::uint32_t bits = kChangedGroups;
  if (enableChanged) bits |= kChangedEnabling;
  EMU_SetPendingUpdateFlags(bits);
}

void GROUP_Reset() {
  // The colour of "other" survives a reset; its remaining fields return to the initial ones.
  const std::uint8_t colour = g.other.colour;
  g.other = MakeOther(colour);
  // Releases the storage, so the pointer tables dangle until the rebuild below clears them. With
  // hasArray false, the rebuild leaves the list empty.
  g.entries = std::vector<GroupEntry>{};
  g.hasArray = false;
  g.freeHint = 0;
  GROUP_Rebuild(1);
}

void GROUP_AddRange(const AddressValue& start, const AddressValue& end, const char* name, int enable, int colour,
                    int hide, int merge) {
  // For "other" the range and the enable value are ignored.
  if (name && std::strcmp(name, "other") == 0) {
    SetOther(colour, hide, merge);
    GROUP_Rebuild(0);
    return;
  }
  AddressValue s = start, e = end;
  EMU_ResolveProgramAccess(&s);
  EMU_ResolveProgramAccess(&e);
  // The stored access is the space key that GROUP_FindEntry also computes for the address it looks
  // up; both sides must be formed the same way to match in space mode.
  s.access = SYM_AddressSpaceKey(s);
  e.access = SYM_AddressSpaceKey(e);
  // The commands compare the space of the address as it was given.
  const AddressValue given{start.offset, start.access}, givenEnd{end.offset, start.access};
  for (GroupEntry* x : g.address) {
    // Enabled entries of this name take over the new options, so adding a range to a group also
    // changes the look of its earlier ranges.
    if (NameIs(*x, name ? name : "")) {
      x->hidden = static_cast<std::uint8_t>(hide);
      x->merged = static_cast<std::uint8_t>(merge);
      x->colour = static_cast<std::uint8_t>(colour);
    }
    // An overlapped entry is deleted whole, not trimmed: creating 0x180-0x18F over 0x100-0x1FF
    // removes the larger range. This also happens when the new entry is created disabled. Disabled
    // entries are not in this table and remain.
    if (Overlaps(*x, given, givenEnd)) x->inUse = 0;
  }
  GROUP_Rebuild(1);
  GroupEntry& n = AllocEntry();
  n.reserved = 0;
  CopyName(n.name, name);
  n.start = s;
  n.end = e;
  n.inUse = 1;
  n.enabled = static_cast<std::uint8_t>(enable);
  n.colour = static_cast<std::uint8_t>(colour);
  n.hidden = static_cast<std::uint8_t>(hide);
  n.merged = static_cast<std::uint8_t>(merge);
  n.summary = 0;
  n.treeState = 2;
  n.task = 0;
  // AllocEntry may have moved the array, so the tables have to be made again before any query
  // runs; this pass also brings in the new entry.
  GROUP_Rebuild(1);
}

// ---- Queries by address -------------------------------------------------------------------------------------

const GroupEntry* GROUP_FindEntry(const AddressValue& address) {
  const std::vector<GroupEntry*>& t = g.address;
  if (t.empty()) return nullptr;
  const bool spaceMode = SpaceMode();
  const std::uint32_t space = SYM_AddressSpaceKey(address) & kAccessSpaceMask;
  const std::uint32_t offset = address.offset;
  auto spaceOk = [&](const GroupEntry* e) { return !spaceMode || SpaceOf(e->start) == space; };
  auto above = [&](const GroupEntry* e) {
    if (spaceMode && SpaceOf(e->start) != space) return SpaceOf(e->start) > space;
    return e->start.offset > offset;
  };
  // The entry found last, or its successor, when it is the one the search
  // below would find: consecutive addresses of a run need no search.  (An
  // entry that only holds the offset is not enough: a later overlapping
  // entry may start at or below it.)
  auto found = [&](std::size_t i) -> int {
    // Gives -1 when entry i starts above the address or lies in another space, 0 when its
    // successor also starts at or below the address, and 1 when i is the last such entry, which is
    // the one to use.
    const GroupEntry* e = t[i];
    if (above(e) || !spaceOk(e)) return -1;
    if (i + 1 < t.size() && !above(t[i + 1])) return 0;
    return 1;
  };
  if (g.cache < t.size()) {
    int state = found(g.cache);
    if (state == 0) {
      // The successor exists, because state 0 is returned only after its presence was checked. The
      // hint advances by one step at most; anything further goes to the binary search.
      state = found(g.cache + 1);
      if (state == 1) ++g.cache;
    }
    if (state == 1) {
      const GroupEntry* e = t[g.cache];
      // The entry with the highest start at or below the address decides alone. With 0x100-0x8FF
      // and 0x200-0x2FF both enabled, address 0x400 picks the second entry, whose end is too low,
      // and the result is null.
      return e->end.offset >= offset ? e : nullptr;
    }
  }
  // The last entry whose (space, start) is not above (space, offset).
  const auto it = std::partition_point(t.begin(), t.end(), [&](const GroupEntry* e) { return !above(e); });
  // When all entries start above the address, index 0 is taken and the start test at the end
  // rejects it.
  std::size_t at = it == t.begin() ? 0 : static_cast<std::size_t>(it - t.begin()) - 1;
  // The entry before the address may belong to a lower space. The next one is then the first of
  // the wanted space, if that space has entries at all.
  if (spaceMode && SpaceOf(t[at]->start) != space) {
    ++at;
    if (at >= t.size() || SpaceOf(t[at]->start) != space) return nullptr;
  }
  g.cache = at;
  const GroupEntry* e = t[at];
  return e->start.offset <= offset && e->end.offset >= offset ? e : nullptr;
}

std::string GROUP_NameOfAddress(const AddressValue& address) {
  // "none" means that there are no groups, "other" that groups exist but no enabled one holds the
  // address.
  if (g.list.empty()) return "none";
  const GroupEntry* e = GROUP_FindEntry(address);
  return e ? e->name : "other";
}

int GROUP_ColorOfAddress(const AddressValue& address) {
  // The three special results stay distinct: -1 without groups, 0 (NONE) for an unset address, and
  // the colour of "other" for an address outside the groups.
  if (g.list.empty()) return -1;
  if (Unset(address)) return 0;
  const GroupEntry* e = GROUP_FindEntry(address);
  return e ? e->colour : g.other.colour;
}

int GROUP_IndexOfAddress(const AddressValue& address) {
  // -2 stands for no groups and -1 for "other"; otherwise the index is the key, which the members
  // of a group share.
  if (g.list.empty()) return -2;
  const GroupEntry* e = GROUP_FindEntry(address);
  return e ? static_cast<int>(e->key.offset) : -1;
}

int GROUP_IsEnabled(const AddressValue& address) {
  if (g.list.empty() || GROUP_FindEntry(address)) return 1;
  // No enabled group holds it: it is disabled when a disabled one does.
  const bool spaceMode = SpaceMode();
  const std::uint32_t space = SYM_AddressSpaceKey(address) & kAccessSpaceMask;
  for (const GroupEntry* e : g.list) {
    if (e->enabled || e->task || e->summary) continue;
    if (spaceMode && SpaceOf(e->start) != space) continue;
    if (e->start.offset <= address.offset && address.offset <= e->end.offset) return 0;
  }
  return 1;
}

int GROUP_IsHiddenOrMerged(const AddressValue& address) {
  if (g.list.empty()) return 0;
  const GroupEntry* e = GROUP_FindEntry(address);
  // An address outside the enabled groups follows the flags of "other", so hiding "other" hides
  // it.
  const GroupEntry& x = e ? *e : g.other;
  return x.hidden || x.merged ? 1 : 0;
}

int GROUP_IsShown(const AddressValue& address) {
  if (g.list.empty()) return 1;
  const GroupEntry* e = GROUP_FindEntry(address);
  return (e ? *e : g.other).hidden ? 0 : 1;
}

void GROUP_GetKeyAddress(AddressValue* address) {
  const GroupEntry* e = g.list.empty() ? nullptr : GROUP_FindEntry(*address);
  *address = e ? e->key : AddressValue{0, 0};
}

int GROUP_GetMemberRange(const AddressValue& address, AddressValue* start, AddressValue* end) {
  if (g.list.empty()) return 0;
  const GroupEntry* e = GROUP_FindEntry(address);
  // When no group holds the address the outputs are left untouched. The range returned is that of
  // the single member, not of the whole group.
  if (!e) return 0;
  if (start) *start = e->start;
  if (end) *end = e->end;
  return 1;
}

void GROUP_SetColorOfAddress(const AddressValue& address) {
  // Without groups nothing is written at all, so the colour column takes no space.
  // GROUP_DefaultColor follows the same rule, which keeps rows without an address aligned.
  if (g.list.empty()) return;
  if (Unset(address)) {
    WIN_PutChar(' ');
    return;
  }
  const GroupEntry* e = GROUP_FindEntry(address);
  PutColourCell((e ? *e : g.other).colour);
}

void GROUP_DefaultColor() {
  if (!g.list.empty()) WIN_PutChar(' ');
}

void GROUP_DefaultColorNoGroups() {
  if (g.list.empty()) WIN_PutChar(' ');
}

int GROUP_AnyHidden() {
  if (g.list.empty()) return 0;
  // Covers enabled address groups and "other"; a hidden task group does not count.
  for (const GroupEntry* e : g.address)
    if (e->hidden) return 1;
  return g.other.hidden ? 1 : 0;
}

// ---- Queries by task ----------------------------------------------------------------------------------------

const GroupEntry* GROUP_FindTaskEntry(std::uint32_t magic) {
  const std::vector<GroupEntry*>& t = g.tasks;
  // The search goes by magic number alone. This agrees with the order of the table, even in space
  // mode, because task entries are created with access 0 and so share one space.
  const auto it =
      std::partition_point(t.begin(), t.end(), [&](const GroupEntry* e) { return e->start.offset <= magic; });
  if (it == t.begin()) return nullptr;
  const GroupEntry* e = *(it - 1);
  return e->start.offset == magic ? e : nullptr;
}

std::string GROUP_NameOfTask(std::uint32_t magic) {
  if (g.list.empty()) return "none";
  const GroupEntry* e = GROUP_FindTaskEntry(magic);
  return e ? e->name : "other";
}

int GROUP_ColorOfTask(std::uint32_t magic) {
  if (g.list.empty()) return -1;
  const GroupEntry* e = GROUP_FindTaskEntry(magic);
  return (e ? *e : g.other).colour;
}

std::uint32_t GROUP_IndexOfTask(std::uint32_t magic) {
  const GroupEntry* e = g.list.empty() ? nullptr : GROUP_FindTaskEntry(magic);
  return e ? e->key.offset : TASK_State().otherMagic;
}

int GROUP_IsTaskDisabled(std::uint32_t magic) {
  if (g.list.empty()) return 0;
  const GroupEntry* e = GROUP_FindTaskEntry(magic);
  const GroupEntry& x = e ? *e : g.other;
  // The answer follows the hidden and merged flags, not the enabled one. A task whose entry is
  // disabled is not found in g.tasks and is therefore judged by "other".
  return x.hidden || x.merged ? 1 : 0;
}

void GROUP_SetColorOfTask(std::uint32_t magic) {
  if (g.list.empty()) return;
  const GroupEntry* e = GROUP_FindTaskEntry(magic);
  PutColourCell((e ? *e : g.other).colour);
}

// ---- Other operations ---------------------------------------------------------------------------------------

void GROUP_ColorOrder(std::uint32_t words[16]) {
  // The first and last words are fixed at 15. Between them stand the numbers 1 to 14, unused
  // colours first, where p stands for group colour p + 1. If GREEN (3) is the one colour in use,
  // the result is 15, 1, 3, 4 and so on to 14, then 2, then 15.
  words[0] = 15;
  std::size_t n = 1;
  for (const bool used : {false, true})
    for (std::uint32_t p = 1; p <= 14; ++p)
      if (g.colourUsed[p + 1] == used) words[n++] = p;
  words[15] = 15;
}

std::string GROUP_ListAddressGroupNames() {
  std::string out;
  for (const GroupEntry* e : g.list) {
    // Taking the summaries gives each address group once, "other" included. The names are
    // separated by byte 1, with none at the end, whereas GROUP_NameList puts one behind each name.
    if (!e->summary || e->task) continue;
    if (!out.empty()) out += '\x01';
    out += e->name;
  }
  return out;
}

std::string GROUP_NameList() {
  std::string out;
  for (const GroupEntry* e : g.list) {
    if (!e->summary || IsOther(e)) continue;
    out += '"';
    out += e->name;
    out += "\"\x01";
  }
  return out;
}

int GROUP_Exists(const char* name) {
  if (!name) return 0;
  // Looks at enabled address entries, so a name that belongs just to disabled entries or to tasks
  // does not exist here.
  return std::any_of(g.address.begin(), g.address.end(), [&](const GroupEntry* e) { return NameIs(*e, name); }) ? 1
                                                                                                                   : 0;
}

int GROUP_Ready() { return g.ready; }
// The pointers are valid until the next rebuild; a holder can compare GROUP_RebuildCount to notice
// one.
const std::vector<GroupEntry*>& GROUP_List() { return g.list; }
GroupEntry& GROUP_Other() { return g.other; }
std::uint64_t GROUP_RebuildCount() { return g.rebuilds; }

void GROUP_FnExist(void* result, const void* const* args) {
  const std::string name(ZevArgText(args, 0));
  ZevResultBool(result, GROUP_Exists(name.c_str()) != 0);
}

// ---- Texts and STOre ----------------------------------------------------------------------------------------

std::string GROUP_FormatTask(const GroupEntry& entry, GroupTextMode mode) {
  if (mode == GroupTextMode::Plain) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", entry.start.offset);
    return text;
  }
  return TASK_FormatNameQuoted(entry.start.offset);
}

std::string GROUP_FormatRange(const GroupEntry& entry, GroupTextMode mode) {
  if (mode != GroupTextMode::Plain) {
    const bool symbolic = mode == GroupTextMode::Symbolic;
    const SymbolRecord* s = SYM_FindNearestCodeSymbol(entry.start);
    // The forms are tried from the most to the least readable: symbol, module, a pair of lines,
    // then plain addresses. A symbol or module is used only if it covers exactly the entry's
    // range, since the name alone would otherwise stand for a different range.
    if (s && s->start == entry.start.offset && s->end == entry.end.offset) {
      char path[512] = {};
      if (!symbolic) {
        const int n = SYM_FormatSymbolPath(path, sizeof path, s);
        if (n > 0) return std::string(path, static_cast<std::size_t>(n));
      } else {
        // Written to be read again: the name, else a path, that the symbol
        // database resolves back to this range (statics of one name in
        // several modules need the path).
        const std::string name(s->name, s->nameLength);
        if (ResolvesBackAs(name, entry)) return name;
        const int n = SYM_FormatFullPath(path, sizeof path, s);
        const std::string full(path, static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0 && ResolvesBackAs(full, entry)) return full;
      }
    }
    const ModuleRecord* m = SYM_FindModuleAt(entry.start);
    if (m && m->start == entry.start.offset && m->end == entry.end.offset) {
      const std::string module = "\\" + std::string(m->name, m->nameLength);
      if (!symbolic || ResolvesBackAs(module, entry)) return module;
    }
    const std::string first = LineText(entry.start);
    const std::string last = first.empty() ? std::string() : LineText(entry.end);
    // Written to be read again, the line form must give the range back.
    if (!last.empty() && (!symbolic || ReadsBackAs(first + "--" + last, entry))) return first + "--" + last;
    if (!symbolic) {
      // Display text uses the field format, while the Plain and Symbolic modes end in the plain
      // range text below, which goes into the STOre output.
      char field[64] = {};
      const int n = EMU_FormatAddressRangeField(field, entry.start, entry.end);
      return std::string(field, static_cast<std::size_t>(std::max(n, 0)));
    }
  }
  return AddressRangeText(entry);
}

namespace {

// What replaying the GROUP.CREATE and GROUP.CREATETASK lines of the member
// entries, in list order, makes of each: a create gives the earlier enabled
// entries of its name its own hidden, merged and colour values and deletes
// the enabled entries it overlaps (the same task for tasks).  A member
// whose line must create it disabled (to escape such a deletion) is
// enabled afterwards.
struct Replayed {
  const GroupEntry* entry;
  // Set when the entry has to be written with /DISABLE although it is enabled, to keep a later
  // create line from deleting it.
  bool createDisabled = false;
  bool alive = true;
  std::uint8_t enabled = 0, hidden = 0, merged = 0, colour = 0;
};

void ReplayCreates(std::vector<Replayed>& r) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    const GroupEntry& e = *r[i].entry;
    for (std::size_t j = 0; j < i; ++j) {
      Replayed& x = r[j];
      // Like the create commands, the replay affects just live, enabled entries of the same type.
      // The inner loop looks at earlier positions alone, all set in this pass, so a repeated call
      // does not depend on the results of the last one.
      if (!x.alive || !x.enabled || x.entry->task != e.task) continue;
      if (std::strncmp(x.entry->name, e.name, sizeof e.name) == 0) {
        x.hidden = e.hidden;
        x.merged = e.merged;
        x.colour = e.colour;
      }
      const bool hit = e.task ? x.entry->start.offset == e.start.offset : Overlaps(*x.entry, e.start, e.end);
      if (hit) x.alive = false;
    }
    r[i].alive = true;
    r[i].enabled = r[i].createDisabled ? 0 : e.enabled;
    r[i].hidden = e.hidden;
    r[i].merged = e.merged;
    r[i].colour = e.colour;
  }
}

// The lines that set what the creates leave different, each selecting the
// entries that start at one address; a line that would spoil an entry
// already right is left out.
std::vector<std::string> CorrectionLines(std::vector<Replayed>& r) {
  std::vector<std::string> lines;
  enum Field { Enabled, Hidden, Merged, Colour };
  auto value = [](const Replayed& x, Field f) {
    return f == Enabled ? x.enabled : f == Hidden ? x.hidden : f == Merged ? x.merged : x.colour;
  };
  auto wanted = [](const GroupEntry& e, Field f) {
    return f == Enabled ? e.enabled : f == Hidden ? e.hidden : f == Merged ? e.merged : e.colour;
  };
  auto set = [](Replayed& x, Field f, std::uint8_t v) {
    (f == Enabled ? x.enabled : f == Hidden ? x.hidden : f == Merged ? x.merged : x.colour) = v;
  };
  // One field at a time: a value that the replay left different produces a line that names the
  // entry's start address.
  for (const Field f : {Enabled, Colour, Hidden, Merged}) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (!r[i].alive || value(r[i], f) == wanted(*r[i].entry, f)) continue;
      const std::uint8_t v = wanted(*r[i].entry, f);
      const std::uint32_t at = r[i].entry->start.offset;
      bool spoils = false;
      // The line would act on all entries with this start. Suppose two live entries start at
      // 0x100, one still needing hidden 1 and the other correctly at 0: GROUP.HIDE would spoil the
      // second, so the line is omitted.
      for (const Replayed& x : r)
        if (x.alive && x.entry->start.offset == at && value(x, f) == wanted(*x.entry, f) && wanted(*x.entry, f) != v)
          spoils = true;
      if (spoils) continue;
      char address[48] = {};
      int n = 0;
      if (r[i].entry->task) {
        n = std::snprintf(address, sizeof address, "0x%x", at);
      } else {
        n = EMU_FormatAddress(address, &r[i].entry->start);
      }
      const std::string where(address, static_cast<std::size_t>(std::max(n, 0)));
      switch (f) {
        case Enabled: lines.push_back(std::string(v ? "GROUP.ENABLE " : "GROUP.DISABLE ") + where); break;
        case Hidden: lines.push_back(std::string(v ? "GROUP.HIDE " : "GROUP.SHOW ") + where); break;
        case Merged: lines.push_back(std::string(v ? "GROUP.MERGE " : "GROUP.SEPARATE ") + where); break;
        case Colour: lines.push_back("GROUP.COLOR " + where + " " + kGroupColourNames[v < kGroupColours ? v : 0]); break;
      }
      // Carries out the line's effect on the replayed state, so entries with the same start that
      // need the same value do not produce a second line.
      for (Replayed& x : r)
        if (x.alive && x.entry->start.offset == at) set(x, f, v);
    }
  }
  return lines;
}

}  // namespace

int GROUP_StoreSetup(std::uintptr_t) {
  // The replay starts from an empty table, so the stored commands must do so too.
  COM_StoreLine("GROUP.RESET");
  const GroupTextMode mode = COM_StoreSymbolic() ? GroupTextMode::Symbolic : GroupTextMode::Plain;
  std::vector<Replayed> replayed;
  for (const GroupEntry* e : g.list)
    if (!e->summary && !IsOther(e)) replayed.push_back({e});
  // An enabled member that a later create would delete is created disabled.
  for (std::size_t round = 0; round <= replayed.size(); ++round) {
    // Suppose A is 0x100-0x8FF and B, later in the list, is 0x200-0x2FF, both enabled. B's line
    // would delete A, so A is written with /DISABLE and enabled by a correction line. Creating A
    // disabled also changes which options it inherits, so the replay is repeated until nothing
    // changes. Each further round marks at least one more member, which bounds the loop.
    ReplayCreates(replayed);
    bool changed = false;
    for (Replayed& x : replayed) {
      if (x.alive || !x.entry->enabled || x.createDisabled) continue;
      x.createDisabled = true;
      changed = true;
    }
    if (!changed) break;
  }
  const std::vector<std::string> corrections = CorrectionLines(replayed);
  for (const Replayed& x : replayed) {
    const GroupEntry* e = x.entry;
    std::string line = e->task ? "GROUP.CREATETASK " : "GROUP.CREATE ";
    line += "\"" + std::string(e->name) + "\" ";
    line += e->task ? GROUP_FormatTask(*e, mode) : GROUP_FormatRange(*e, mode);
    if (!e->enabled || x.createDisabled) line += " /DISABLE";
    if (e->hidden) line += " /HIDE";
    if (e->merged) line += " /MERGE";
    // NONE needs no option because it is the default of the create commands.
    if (e->colour && e->colour < kGroupColours) line += std::string(" /") + kGroupColourNames[e->colour];
    COM_StoreLine(line.c_str());
  }
  // These must follow all create lines, since a later create can change the options of earlier
  // entries or delete the ones that are enabled.
  for (const std::string& line : corrections) COM_StoreLine(line.c_str());
  if (g.other.hidden) COM_StoreLine("GROUP.HIDE \"other\"");
  if (g.other.merged) COM_StoreLine("GROUP.MERGE \"other\"");
  if (g.other.colour && g.other.colour < kGroupColours)
    COM_StoreLine((std::string("GROUP.COLOR \"other\" ") + kGroupColourNames[g.other.colour]).c_str());
  COM_StoreNewline();
  return 1;
}

// ---- The command group --------------------------------------------------------------------------------------

CommandEntry GROUP_CommandTable[] = {
    {kCmdCommand, "L", "LIST", "  List   ", 0, &ListCmd, "emu:group.l"},
    {kCmdCommand, "C", "CREATE", " Create  ", 0, &CreateCmd, "emu:group.c"},
    {kCmdCommand, "CP", "CREATEPROGRAMS", "CreatePrograms", 2, &CreateFromSymbolsCmd, "emu:group.cp"},
    {kCmdCommand, "CM", "CREATEMODULES", "CreateModules", 0, &CreateFromSymbolsCmd, "emu:group.cm"},
    {kCmdCommand, "CS", "CREATESOURCES", "CreateSources", 1, &CreateFromSymbolsCmd, "emu:group.cs"},
    {kCmdCommand, "CF", "CREATEFUNCTIONS", "CreateFunctions", 3, &CreateFromSymbolsCmd, "emu:group.cf"},
    {kCmdCommand, "CT", "CREATETASK", "CreateTASK", 0, &CreateTaskCmd, "emu:group.ctask"},
    {kCmdCommand, "D", "DELETE", " Delete  ", 0, &DeleteCmd, "emu:group.d"},
    {kCmdCommand, "SHOW", nullptr, "  SHOW   ", 0x10, &SetFlagCmd, "emu:group.show"},
    {kCmdCommand, "HIDE", nullptr, "  HIDE   ", 0x11, &SetFlagCmd, "emu:group.hide"},
    {kCmdCommand, "EN", "ENABLE", " ENable  ", 0x21, &SetFlagCmd, "emu:group.en"},
    {kCmdCommand, "DIS", "DISABLE", " DISable ", 0x20, &SetFlagCmd, "emu:group.dis"},
    {kCmdCommand, "M", "MERGE", "  Merge  ", 0x41, &SetFlagCmd, "emu:group.m"},
    {kCmdCommand, "SEP", "SEPARATE", "SEParate ", 0x40, &SetFlagCmd, "emu:group.sep"},
    {kCmdCommand, "COLOR", nullptr, "  COLOR  ", 0x80, &SetFlagCmd, "emu:group.color"},
    {kCmdCommand, "RES", "RESET", "  RESet  ", 0, &ResetCmd, "emu:group.res"},
    kEnd,
};

namespace {

int IndexService(const AddressValue& address) { return GROUP_IndexOfAddress(address); }
void NameService(const AddressValue& address, char* name, std::size_t size) {
  // The name is cut to the caller's buffer and terminated.
  std::snprintf(name, size, "%s", GROUP_NameOfAddress(address).c_str());
}

}  // namespace

void GROUP_Register() {
  EMU_RegisterRootRows(g_rootRows);
  // The STOre table already has a GROUP row; this gives it the handler and clears its lock. If the
  // row is absent, the rest of the registration still takes place.
  if (CommandEntry* row = CBF_FindByName(COM_DebuggerStoreTable, "GROUP")) {
    row->handler = &GROUP_StoreSetup;
    row->flags &= ~kCmdLocked;
  }
  // Hands the analysis two functions, for index and name, so that it can query groups through
  // pointers.
  ANA_SetGroupServices(GroupServices{&IndexService, &NameService});
  CBF_NoteTableChange();
}
