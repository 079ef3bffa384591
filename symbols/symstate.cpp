// The state window of the symbol database (sYmbol.STATE) and the program
// list (sYmbol.List.Program).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "symbols/symbuild.h"
#include "symbols/symentry.h"
#include "symbols/symindex.h"
#include "symbols/symlife.h"
#include "symbols/symlookup.h"
#include "symbols/sympath.h"
#include "symbols/symsettings.h"
#include "symbols/symwin.h"
#include "symbols/symwinint.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"

namespace {

// Also the size of the label table in SYM_DrawState; with fewer labels than this the remaining
// entries would be null pointers.
constexpr int kStateLines = 24;
constexpr int kFirstColumn = 10;
constexpr std::uint32_t kAttrCharacter = 0x7000;

// Half of the free width, rounded down, goes in front: 1234 gets three blanks on each side, 12345
// two in front and three behind. A number wider than the field is kept whole.
std::string Centred(std::uint32_t v, int width = 10) {
  std::string n = std::to_string(v);
  const int pad = std::max((width - static_cast<int>(n.size())) / 2, 0);
  std::string out(static_cast<std::size_t>(pad), ' ');
  out += n;
  if (static_cast<int>(out.size()) < width) out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

// Null counts as empty text. Longer text is cut, so the columns after it stay in line.
std::string Fitted(const char* text, std::size_t width) {
  std::string s(text ? text : "");
  s.resize(width, ' ');
  return s;
}

// The local symbols of a program, every entry of a location list counted.
std::uint32_t LocalEntriesOf(const ProgramRecord& p) {
  std::uint32_t n = 0;
  const SymbolRecord* r = p.locals.head;
  // The walk ends at the count or at a null link, whichever comes first.
  for (std::uint32_t i = 0; r && i < p.locals.count; ++i, r = r->next) n += SYM_LocalEntryCount(r);
  return n;
}

// Probes from index 0 up to the first index without an entry, so the codes have to be numbered
// without gaps.
std::uint32_t LocationCodeCount() {
  std::uint32_t n = 0;
  while (SYM_LocationCodeAt(n)) ++n;
  return n;
}

// The cast keeps a character above 0x7F from being sign-extended into the attribute bits; 'A'
// gives 0x7041.
void Character(char c) { WIN_PutCell(kAttrCharacter | static_cast<std::uint8_t>(c)); }

int CmdState(std::uintptr_t) {
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, kFirstColumn, 1, kFirstColumn, 0, 0);
  if (!w) return 1;
  // The draw function and the sizes are set before WIN_Open, so they are in place when the window
  // opens.
  w->draw = &SYM_DrawState;
  w->columns = {kFirstColumn, -1};
  w->contentWidth = 20;
  w->contentHeight = kStateLines;
  WIN_Open();
  return 1;
}

// The row of zeros marks the end of the table.
CommandEntry g_rows[] = {
    {kCmdSubCommand, "STATE", nullptr, "  STATE  ", 0, &CmdState, "emu:y.state"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

// Rows 0 to 16 take their value from counts by row number, rows 17 to 23 show settings. A label,
// its entry in counts and the row tests therefore have to be changed together.
int SYM_DrawState(WindowRecord&) {
  static constexpr const char* kLabels[kStateLines] = {
      "statics  ", "functions", "locals   ", "modules  ", "types    ", "macros   ", "sources  ", "lines    ",
      "stacks   ", "frames   ", "attribute", "marker   ", "maps     ", "sections ", "locdescs ", "programs ",
      "compilers", "prefix   ", "postfix  ", "case     ", "strip    ", "frame    ", "static   ", "x-stack  ",
  };
  const SymIndexes& x = SYM_Indexes();
  std::uint32_t maps = 0;
  // Only loaded ranges with the map bit in their sequence count as maps.
  for (const LoadedRangeEntry* e : x.loadedRange.entries)
    if (e->sequence & kLoadedRangeMapBit) ++maps;
  const std::uint32_t counts[17] = {
      static_cast<std::uint32_t>(x.address.entries.size()),
      static_cast<std::uint32_t>(x.function.entries.size()),
      SYM_LocalRowCount(),
      static_cast<std::uint32_t>(x.module.entries.size()),
      static_cast<std::uint32_t>(x.type.size()),
      static_cast<std::uint32_t>(x.macro.size()),
      static_cast<std::uint32_t>(x.source.size()),
      static_cast<std::uint32_t>(x.line.entries.size()),
      static_cast<std::uint32_t>(x.stack.entries.size()),
      static_cast<std::uint32_t>(x.frame.entries.size()),
      static_cast<std::uint32_t>(x.attribute.entries.size()),
      static_cast<std::uint32_t>(x.marker.entries.size()),
      maps,
      static_cast<std::uint32_t>(x.section.entries.size()),
      LocationCodeCount(),
      static_cast<std::uint32_t>(SYM_ProgramCount()),
      static_cast<std::uint32_t>(SYM_LoadedFileCount()),
  };
  const SymNameSettings& names = SYM_NameSettings();
  for (int i = 0; i < kStateLines; ++i) {
    // Label and value go to two different areas, and each area needs its own move to row i to keep
    // them level.
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrBody);
    WIN_PutString(kLabels[i]);
    WIN_PutChar(kGlyphSeparator);
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (i < 17) {
      WIN_PutTextView(Centred(counts[i]));
    } else if (i == 17) {
      // A zero character means no prefix and leaves the row empty; the second prefix is shown only
      // along with a first.
      if (names.prefix) {
        WIN_PutString("    '");
        Character(names.prefix);
        WIN_PutString("'");
        if (names.prefix2) {
          WIN_PutString(" '");
          Character(names.prefix2);
          WIN_PutString("'");
        }
      }
    } else if (i == 18) {
      if (names.postfix) {
        WIN_PutString("    '");
        Character(names.postfix);
        WIN_PutString("'");
      }
    } else if (i == 19) {
      // The row tells whether case matters, so the flag appears inverted.
      WIN_PutString(names.caseInsensitive ? "    OFF" : "    ON");
    } else if (i == 20) {
      // A length of 0 leaves the row empty instead of showing a zero.
      if (SYM_PathSettings().significantLength) WIN_PutTextView(Centred(SYM_PathSettings().significantLength));
    } else if (i == 21 || i == 22) {
      const int reg = i == 21 ? SYM_FramePointerRegister() : SYM_StaticBaseRegister();
      WIN_PutString("    ");
      // A negative number means no register, which has to be tested before the cast to unsigned.
      if (reg >= 0) WIN_PutString(SYM_LocationRegisterName(static_cast<std::uint32_t>(reg)));
    }
    // Line 24: this build has no extra stack register: the line stays empty.
    WIN_ClearToEol(' ');
  }
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, kStateLines);
  WIN_ClearToEnd();
  return 1;
}

// Draws only the visible rows, where row i is program i. The result is 1 when the drawn rows reach
// the last program and 2 while more follow: with 30 programs a last row of 19 gives 2 and 29 gives
// 1. An empty list gives 1.
int SYM_DrawProgramList(WindowRecord& w) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(
      "program             format      statics  locals    modules    types    sources    lines   sections   "
      "stacks    attribute  task   command \n sourcepath");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int y1 = WIN_Cursor().lastLine;
  const int count = SYM_ProgramCount();
  for (int i = y0; i <= y1; ++i) {
    const ProgramRecord* p = SYM_ProgramAt(i);
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrBody);
    // A row without a program is still cleared in both areas, so that nothing drawn there earlier
    // stays visible.
    if (p) {
      SYM_PrintAddressColumn(p);
      WIN_SetColumn(SYM_AddressColumnWidthOfRange());
      WIN_PutChar(kGlyphSeparator);
    }
    WIN_ClearToEol(kAttrBody | ' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, i);
    WIN_SetAttribute(kAttrPlain);
    if (p) {
      std::string line = Fitted(p->programName, 20) + Fitted(p->formatTag, 10);
      // The order has to follow the column titles above, with the globals under "statics".
      for (const std::uint32_t n : {p->globals.count, LocalEntriesOf(*p), p->modules.count, p->types.count,
                                    p->sources.count, p->lines.count, p->sections.count, p->stack.count,
                                    p->attributes.count})
        line += Centred(n);
      // The task is kept as its text: shown in the field of the task word.
      std::string task = p->task ? p->task : "00000000";
      // Padded to at least 8 characters; a longer task text is kept whole and moves the command to
      // the right.
      task.resize(std::max<std::size_t>(task.size(), 8), ' ');
      line += " " + task + " ";
      line += p->description ? p->description : "";
      // The break matches the one in the header text, which places the directory under
      // "sourcepath".
      line += " \n ";
      line += p->directory ? p->directory : "";
      WIN_PutTextView(line);
    }
    WIN_ClearToEol(' ');
  }
  // At least one line, even for an empty list.
  w.contentHeight = std::max(count, 1);
  return y1 >= count - 1 ? 1 : 2;
}

void SYM_RegisterStateCommands() { SYM_RegisterCommandRows(g_rows); }
