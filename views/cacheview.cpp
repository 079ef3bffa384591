/*
 * Keeps copies of the contents of the instruction, data and L2 caches and shows them in a window,
 * in marks columns and through script functions. CACHE_SetupViews or CACHE_BindView gives a view
 * its geometry; after that CACHE_ReadSet is the gateway that allocates storage and loads one set
 * on demand, and readers call it before they index the storage. Invalidation only marks a view
 * stale, and the next read then drops what was loaded. Sets are filled from context tracking, so
 * without it reads fail and the commands are locked. A second group of views holds a snapshot.
 */
#include "views/cacheview.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "core/zevfuncint.h"
#include "cpu/mmu.h"
#include "emu/emuaddr.h"
#include "emu/emucmd.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "trace/cts.h"
#include "trace/cts/ctsviewfill.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kCellSeparator = 0xC410;

struct Views {
  std::array<CacheView, kCacheViews> live;
  std::array<CacheView, kCacheViews> shadow;
  CacheFillRange lastFill;
  // Each view is stamped with its own index because LineAddress, the window code and
  // CACHE_BindView tell caches apart by v.cache. Neither Setup nor the snapshot writes that field,
  // so it holds from here on.
  Views() {
    for (int i = 0; i < kCacheViews; ++i) {
      live[static_cast<std::size_t>(i)].cache = i;
      shadow[static_cast<std::size_t>(i)].cache = i;
    }
  }
};
Views g_views;

// Gives the base-2 logarithm for line sizes that are powers of two from 8 to 256, so 32 gives 5.
// Other values, including the 0 of an unusable geometry, give 0.
int LineShift(std::int32_t lineSize) {
  for (int shift = 3; shift <= 8; ++shift)
    if (lineSize == (1 << shift)) return shift;
  return 0;
}

void Allocate(CacheView& v) {
  // Storage is built at the first read, so a view that is configured but unread holds no line
  // buffers. Storage that is not empty is taken to match the geometry, which is why a change of
  // dimensions must clear it.
  if (!v.storage.empty() || v.sets <= 0) return;
  v.storage.resize(static_cast<std::size_t>(v.sets));
  for (CacheSet& s : v.storage) {
    s.ways.resize(static_cast<std::size_t>(std::max(v.ways, 0)));
    for (CacheLineRecord& r : s.ways) r.data.assign(static_cast<std::size_t>(std::max(v.lineSize, 0)), 0);
  }
}

// Adopts a geometry and marks the view stale. With unchanged dimensions the buffers are kept for
// reuse; their old contents do no harm because the cleared valid flag makes the next CACHE_ReadSet
// drop every loaded mark.
void Setup(CacheView& v, const CacheGeometry& g, bool alwaysPhysical) {
  const bool same = v.sets == g.sets && v.ways == g.ways && v.lineSize == g.lineSize;
  if (!same) v.storage.clear();
  // A geometry that is not a power of two in sets, or has no ways, is no cache.
  const bool usable = g.sets > 0 && (g.sets & (g.sets - 1)) == 0 && g.ways > 0 && g.lineSize > 0 &&
                      g.sets <= 0x10000 && g.ways <= 0x100 && g.lineSize <= 256;
  // An unusable geometry zeroes all three dimensions, and that is what readers test for. For
  // example 128 sets pass, while 100 sets fail because 100 & 99 is 96. The power of two matters
  // because CACHE_FillColumn selects the set by masking with sets - 1.
  v.sets = usable ? g.sets : 0;
  v.ways = usable ? g.ways : 0;
  v.lineSize = usable ? g.lineSize : 0;
  v.lineShift = LineShift(v.lineSize);
  v.physical = alwaysPhysical ? 1 : g.physical;
  v.valid = 0;
}

// ---- Marks columns ----------------------------------------------------------------------------

template <int kCache>
int Fill(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  // The cache number is a template argument because the fill callback in kColumns has no parameter
  // for it.
  return CACHE_FillColumn(kCache, start, count, flags, mode);
}

// Condenses the flags of all addresses behind one printed cell into ten characters. Error outranks
// missing sets, which outrank a missing view, and those outrank hits; a single hit among the
// addresses is enough to print a way.
void PrintColumn(const AddressValue&, const std::uint32_t* flags, std::uint32_t count) {
  bool error = false, noSets = false, noView = false, hit = false, dirty = false, locked = false, mixed = false;
  int way = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t f = flags[i];
    if (f & 0x80000000u) error = true;
    if (f & kCacheNoSets) noSets = true;
    if (f & kCacheNoView) noView = true;
    if (!(f & kCacheHit)) continue;
    hit = true;
    if (f & kCacheDirty) dirty = true;
    if (f & kCacheLocked) locked = true;
    const int w = static_cast<int>(f & 0xFF);
    // The -1 start value keeps the first hit from counting as a difference. Hits in way 1 and then
    // way 3 set mixed, and the cell prints "xx" in place of a number.
    if (way >= 0 && way != w) mixed = true;
    way = w;
  }
  if (error) {
    WIN_PutString("     error");
  } else if (noSets) {
    WIN_PutString(" not IC/DC");
  } else if (noView) {
    WIN_PutString(" no access");
  } else if (hit) {
    // Dirty wins over locked when both occur. Each label is eight characters, which leaves two for
    // the way and keeps the column width.
    WIN_PutString(dirty ? "dirtway " : locked ? "lockway " : "    way ");
    if (mixed) {
      WIN_PutString("xx");
    } else {
      WIN_PrintHex8(static_cast<std::uint32_t>(way));
    }
  } else {
    WIN_PrintRepeated(' ', 10);
  }
}

// Adds to the counters without clearing them, so successive blocks sum up. The slots are
// addresses, hits, dirty, locked, no sets and no view, in that order; PrintList relies on the same
// numbering.
void CountColumn(const std::uint32_t* flags, std::uint32_t count, std::uint64_t* counters) {
  counters[0] += count;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t f = flags[i];
    if (f & kCacheHit) ++counters[1];
    if (f & kCacheDirty) ++counters[2];
    if (f & kCacheLocked) ++counters[3];
    if (f & kCacheNoSets) ++counters[4];
    if (f & kCacheNoView) ++counters[5];
  }
}

void PrintList(const std::uint64_t* counters) {
  // A null pointer asks for the column heading instead of values.
  if (!counters) {
    WIN_PutString("  valid   dirty   locked  ");
    return;
  }
  if (counters[4] != 0) {
    WIN_PutString("  error   error   error   ");
    return;
  }
  if (counters[5] != 0) {
    WIN_PutString("  noacc   noacc   noacc   ");
    return;
  }
  // Leaving here on an empty total also protects the divisions below.
  if (counters[0] == 0) return;
  for (const std::uint64_t share : {counters[1], counters[2], counters[3]}) {
    // The share is scaled before dividing so that the fraction survives integer arithmetic: 1024
    // hits among 4096 addresses give 25000, which is 25 percent in thousandths.
    WIN_PrintPercent(static_cast<std::int32_t>(share * 100000 / counters[0]));
    WIN_PutChar(' ');
  }
}

// CACHE_MarksColumn and CmdDisplay index this array by cache number, so its order must follow the
// kCache constants.
const MarksColumn kColumns[3] = {
    {&Fill<kCacheIc>, &PrintColumn, "    icache", 1, &CountColumn, &PrintList, "ICACHE"},
    {&Fill<kCacheDc>, &PrintColumn, "    dcache", 1, &CountColumn, &PrintList, "DCACHE"},
    {&Fill<kCacheL2>, &PrintColumn, "   l2cache", 1, &CountColumn, &PrintList, "L2CACHE"},
};

// ---- The cache window ----------------------------------------------------------------------

struct CacheWindow {
  int cache = kCacheIc;
  bool all = false;
  // A row number over the whole cache, set * ways + way, not a screen line, so the selection stays
  // on its cache line while scrolling. -1 means nothing is selected.
  int selected = -1;
};

int DrawCacheWindow(WindowRecord& w);

// A window counts as a cache window only if it has this draw function. That check is what
// justifies the cast of the private memory, and it matters most in CacheWindowStatus, which starts
// from whichever window has the focus.
CacheWindow* WindowOf(WindowRecord& w) {
  if (w.draw != &DrawCacheWindow || !w.Private()) return nullptr;
  return static_cast<CacheWindow*>(w.Private());
}

// The instruction cache gets its own access word, while the other caches share one. A physical
// view adds one more bit, so a physical L2 line carries 0x61000000.
AddressValue LineAddress(const CacheView& v, std::uint32_t offset) {
  AccessWord access = v.cache == kCacheIc ? 0x11000000u : 0x21000000u;
  if (v.physical) access |= 0x40000000u;
  return AddressValue{offset, access};
}

// The heading and the data columns both take their word count from here, which keeps them aligned.
int LineWords(const CacheView& v) { return v.lineSize == 32 ? 8 : 4; }

// Paints one row per way, ordered by set, and reads only the sets that are in view. The result is
// 2 when there are more rows than fit, otherwise 1.
int DrawCacheWindow(WindowRecord& w) {
  CacheWindow* cw = WindowOf(w);
  if (!cw) return 1;
  CacheView& v = CACHE_View(cw->cache);
  const int words = LineWords(v);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("  set");
  WIN_PutCell(kCellSeparator);
  WIN_PutString("way");
  WIN_PutCell(kCellSeparator);
  WIN_PutString(" v l d u    ");
  WIN_PutCell(kCellSeparator);
  WIN_PutString(words == 8 ? " 00       04       08       0c       10       14       18       1c       "
                           : " 00       04       08       0c       ");
  WIN_PutCell(kCellSeparator);
  WIN_PutString(" address");
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_SelectArea(kAreaLeftHeaderFull);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString("address");
  WIN_ClearToEol(kAttrHeader | ' ');

  // Without a usable cache this is 0, so the loop body, which divides by v.ways, does not run.
  const int rows = std::max(v.sets, 0) * std::max(v.ways, 0);
  w.contentHeight = rows;
  WIN_SelectArea(kAreaBody);
  const OutputCursor& c = WIN_Cursor();
  const int y0 = c.firstLine;
  const int visible = std::max(c.lastLine - c.firstLine + 1, 0);
  // The stored scroll position may lie past the end if the cache has become smaller, so it is
  // limited to the last row. The inner max keeps the clamp bounds in order when there are no rows.
  const int top = std::clamp(w.geometry.scrollLine, 0, std::max(rows - 1, 0));
  int line = 0;
  for (; line < visible && top + line < rows; ++line) {
    // With 4 ways, row 10 is way 2 of set 2.
    const int r = top + line;
    const int set = r / v.ways;
    const int way = r % v.ways;
    const int st = CACHE_ReadSet(v, set);
    // A failed read ends the listing: the message takes the place of this row, and line is
    // advanced first so that the clearing below the loop starts under the message.
    if (st != 1) {
      WIN_SelectArea(kAreaBody);
      WIN_GoTo(0, y0 + line);
      WIN_SetAttribute(kAttrNotice);
      WIN_PutString(EMU_PendingText() ? EMU_PendingText() : EMU_StatusText(st));
      WIN_ClearToEol(kAttrNotice | ' ');
      ++line;
      break;
    }
    const CacheLineRecord& l = v.storage[static_cast<std::size_t>(set)].ways[static_cast<std::size_t>(way)];
    const std::uint32_t attribute = r == cw->selected ? kAttrBodyMarked : kAttrBody;
    char text[64];
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(attribute);
    // A way with no known line leaves the address column blank, but its set and way are still
    // printed.
    if (l.address != kCacheNoLine) {
      const AddressValue a = LineAddress(v, l.address);
      const int n = EMU_FormatAddressField(text, a);
      WIN_PutText(text, n);
    }
    WIN_ClearToEol(attribute | ' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, y0 + line);
    WIN_SetAttribute(attribute);
    WIN_PutChar(' ');
    WIN_PrintHex16(static_cast<std::uint32_t>(set));
    WIN_PutCell(kCellSeparator);
    WIN_PutChar(' ');
    WIN_PrintHex8(static_cast<std::uint32_t>(way));
    WIN_PutCell(kCellSeparator);
    // Invalid lines show only set, way and a dash unless the window was opened with ALL.
    const bool shown = l.valid || cw->all;
    WIN_PutChar(' ');
    WIN_PutChar(l.valid ? 'V' : '-');
    if (shown) {
      WIN_PutChar(' ');
      WIN_PutChar(l.lock ? 'L' : '-');
      WIN_PutChar(' ');
      WIN_PutChar(v.cache == kCacheIc ? ' ' : l.dirty ? 'D' : '-');
      // Both branches print ten characters after the valid flag, here four for the other flags and
      // six blanks, so the next separator stays under its heading.
      WIN_PrintRepeated(' ', 6);
    } else {
      WIN_PrintRepeated(' ', 10);
    }
    WIN_PutCell(kCellSeparator);
    for (int i = 0; i < words; ++i) {
      WIN_PutChar(' ');
      const std::size_t at = static_cast<std::size_t>(i) * 4;
      if (!shown) {
        WIN_PrintRepeated(' ', 8);
      } else if (!l.dataRead || at + 4 > l.data.size()) {
        // Question marks set a line whose data was not read, or whose buffer is too short for this
        // word, apart from a line that really holds zeros.
        WIN_PutString("????????");
      } else {
        // The first byte becomes the most significant one whatever the byte order of the host:
        // bytes 12 34 56 78 print as 12345678.
        const std::uint32_t word = std::uint32_t{l.data[at]} << 24 | std::uint32_t{l.data[at + 1]} << 16 |
                                   std::uint32_t{l.data[at + 2]} << 8 | std::uint32_t{l.data[at + 3]};
        WIN_PrintHex32(word);
      }
    }
    WIN_PutCell(kCellSeparator);
    if (l.valid) SYM_PrintAddressSymbolPadded(LineAddress(v, l.address), 60);
    WIN_ClearToEol(attribute | ' ');
  }
  // Both the body and the left column are cleared from the first unused row, or rows of an
  // earlier, longer listing would remain.
  WIN_SelectArea(kAreaBody);
  WIN_GoTo(0, y0 + line);
  WIN_SetAttribute(kAttrBody);
  WIN_ClearRest();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_GoTo(0, y0 + line);
  WIN_ClearRest();
  WIN_SelectArea(kAreaBody);
  WIN_SetLineScrollRaw(rows, top, std::max(visible, 1));
  return rows > visible ? 2 : 1;
}

// Selects the line under the pointer and makes its address the tracked data address; code 4 also
// opens a listing or data window there. The result is 0 when the pointer is not on a readable line
// with a known address.
int CacheWindowEvent(WindowRecord& w, int code) {
  CacheWindow* cw = WindowOf(w);
  if (!cw) return 0;
  CacheView& v = CACHE_View(cw->cache);
  const WinPointer& p = WIN_Pointer();
  const int r = w.geometry.scrollLine + p.line;
  // With no usable cache the product is 0, so this also returns before the division by v.ways.
  if (p.outside || r < 0 || r >= v.sets * v.ways) return 0;
  const int set = r / v.ways;
  // The set must be read before storage is indexed, since storage may not be allocated yet or may
  // be stale.
  if (CACHE_ReadSet(v, set) != 1) return 0;
  const CacheLineRecord& l = v.storage[static_cast<std::size_t>(set)].ways[static_cast<std::size_t>(r % v.ways)];
  if (l.address == kCacheNoLine) return 0;
  cw->selected = r;
  w.redraw |= kRedrawFull;
  const AddressValue a = LineAddress(v, l.address);
  EMU_SetTrackDataAddress(&a);
  if (code == 4) {
    char text[64];
    const int n = EMU_FormatAddress(text, &a);
    const std::string at(text, static_cast<std::size_t>(n));
    const std::string command =
        v.cache == kCacheIc ? "Data.List " + at + " /ICACHE" : "Data.View %var " + at + " /DCACHE";
    WIN_ExecWindowCommand(command.c_str());
  }
  return 1;
}

// The selection info: the selected line's address and its symbol.
void CacheWindowStatus() {
  WindowRecord* w = WIN_FocusWindow();
  CacheWindow* cw = w ? WindowOf(*w) : nullptr;
  if (!cw || cw->selected < 0) return;
  CacheView& v = CACHE_View(cw->cache);
  // The selection can outlive a change of geometry, so it is checked against the current
  // dimensions.
  if (v.ways <= 0 || cw->selected >= v.sets * v.ways) return;
  const int set = cw->selected / v.ways;
  // Storage may have been freed since the line was selected. The painter gives up in that case and
  // does not call CACHE_ReadSet, so drawing the status triggers no loading.
  if (v.storage.size() <= static_cast<std::size_t>(set)) return;
  const CacheLineRecord& l = v.storage[static_cast<std::size_t>(set)].ways[static_cast<std::size_t>(cw->selected % v.ways)];
  if (l.address == kCacheNoLine) return;
  const AddressValue a = LineAddress(v, l.address);
  EMU_PrintAddress(a);
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(a, 60);
}

void OpenCacheWindow(int cache, bool all) {
  const CacheView& v = CACHE_View(cache);
  char text[64];
  // Formatting a default address measures the width of the left column; the extra 1 leaves a gap
  // after it.
  const int left = EMU_FormatAddressField(text, AddressValue{}) + 1;
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, left, 1, left, 1, sizeof(CacheWindow));
  if (!w) return;
  CacheWindow& cw = *static_cast<CacheWindow*>(w->Private());
  // The whole struct is assigned so that no earlier selection can remain in the private memory.
  cw = CacheWindow{cache, all, -1};
  w->draw = &DrawCacheWindow;
  w->elementCommand = &CacheWindowEvent;
  w->statusPainter = &CacheWindowStatus;
  w->localTables[0] = EMU_AddressPopupMenu;
  w->contentWidth = v.lineSize == 32 ? 130 : 105;
  w->contentHeight = std::max(v.sets, 0) * std::max(v.ways, 0);
  WIN_Open();
}

// ---- Commands -------------------------------------------------------------------------------

int g_chosen = kCacheIc;
// The parser callbacks receive only their row value, so g_chosen and g_all carry the choice back
// to CmdDisplay. Both are reset before parsing, otherwise a choice would leak into the next
// command.
bool g_all = false;

int ChooseCache(std::uintptr_t value) {
  g_chosen = static_cast<int>(value);
  return 1;
}
int ChooseAll(std::uintptr_t) {
  g_all = true;
  return 1;
}

// The row values 0, 1 and 2 are cache numbers: ChooseCache stores them and they later index
// kColumns.
CommandEntry g_cacheKeywords[] = {
    {kCmdKeyword, "IC", nullptr, "   IC    ", 0, &ChooseCache, nullptr},
    {kCmdKeyword, "DC", nullptr, "   DC    ", 1, &ChooseCache, nullptr},
    {kCmdKeyword, "L2", nullptr, "   L2    ", 2, &ChooseCache, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_dumpOptions[] = {
    {kCmdOption, "ALL", nullptr, "   ALL   ", 0, &ChooseAll, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_rangeOptions[] = {
    {kCmdOption, "M", "MARK", "  Mark   ", 0, &DATA_MarkOption, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// Looks ahead in the command text and consumes a word only if it is a cache name; without one the
// instruction cache is chosen.
void ChooseCacheKeyword() {
  g_chosen = kCacheIc;
  CBF_SkipBlanks();
  const char* rest = CBF_ParseText() + CBF_ParseCursor();
  const auto up = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  // Only a cache keyword is taken here; an address range is left for the
  // window.
  for (const char* k : {"IC", "DC", "L2"}) {
    // The word must end after two letters: "dc 100" and "IC/ALL" match, while "DCount" is left
    // alone as a possible symbol. The tests run left to right, so no character behind the
    // terminating zero is read.
    if (up(rest[0]) == k[0] && rest[0] != '\0' && up(rest[1]) == k[1] &&
        (rest[2] == '\0' || rest[2] == ' ' || rest[2] == '\t' || rest[2] == '/')) {
      CBF_OptionalKeyword(g_cacheKeywords);
      return;
    }
  }
}

// The value comes from the command row. 1 opens an address range with the chosen cache's column, 2
// to 4 open lists with a fixed column, and anything else opens the cache window. The range and
// list calls are handed their option table, whereas the cache window's options are parsed here.
int CmdDisplay(std::uintptr_t value) {
  ChooseCacheKeyword();
  switch (value) {
    case 1:
      EMU_OpenRangeWindow(&kColumns[g_chosen], g_rangeOptions, nullptr, 1, nullptr, 0);
      return 1;
    case 2:
      EMU_OpenRangeListWindow(1, &kColumns[kCacheIc], g_rangeOptions, nullptr, 1);
      return 1;
    case 3:
      EMU_OpenRangeListWindow(2, &kColumns[kCacheDc], g_rangeOptions, nullptr, 1);
      return 1;
    case 4:
      EMU_OpenRangeListWindow(0, &kColumns[kCacheIc], g_rangeOptions, nullptr, 1);
      return 1;
    default:
      break;
  }
  g_all = false;
  CBF_Options(g_dumpOptions);
  CBF_EndOfArgs();
  OpenCacheWindow(g_chosen, g_all);
  return 1;
}

// ListLine takes the line items, which this build lists as modules.
int CmdListLine(std::uintptr_t) { return CmdDisplay(4); }

int CmdNothing(std::uintptr_t) { return 1; }

int CmdReload(std::uintptr_t) {
  CBF_EndOfArgs();
  // Nothing is read at this point; each set is loaded again when a window, column or function next
  // asks for it.
  CACHE_InvalidateViews();
  return 1;
}

int CmdGet(std::uintptr_t) {
  CBF_EndOfArgs();
  CACHE_ReadAll();
  return 1;
}

int CmdFlush(std::uintptr_t) { CBF_ErrNotImplemented(); }

constexpr std::uint32_t kRow = kCmdCommand;

CommandEntry g_rootRows[] = {
    {kCmdGroup, "CACHE", nullptr, "  CACHE  ", 0, &CACHE_Command, "emu:cache"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// ---- Script functions -----------------------------------------------------------------------

enum class Query { Valid, ValidMask, Dirty, DirtyMask, Tag };

// Common body of the script functions, whose two arguments are set and way. While an expression is
// only being checked and not executed, it answers 0 without touching the cache.
void Function(int cache, Query q, void* result, const void* const* args) {
  if (!CBF_Executing()) {
    ZevResult64(result, 0);
    return;
  }
  CacheView& v = CACHE_View(cache);
  if (v.sets <= 0 || v.ways <= 0) {
    // Without a usable cache the answer is all ones. Returning here also keeps the modulo
    // operations below from dividing by zero.
    ZevResult64(result, static_cast<std::uint64_t>(-1));
    return;
  }
  // Numbers that are too large wrap around instead of failing: with 128 sets, set 130 reads set 2.
  const auto set = static_cast<int>(ZevArg64(args, 0) % static_cast<std::uint64_t>(v.sets));
  const auto way = static_cast<std::size_t>(ZevArg64(args, 1) % static_cast<std::uint64_t>(v.ways));
  if (CACHE_ReadSet(v, set) != 1) PAR_FunctionError(EMU_PendingKey() ? EMU_PendingKey() : "#emu_errfatal");
  const CacheLineRecord& l = v.storage[static_cast<std::size_t>(set)].ways[way];
  switch (q) {
    case Query::Valid: ZevResultBool(result, l.valid != 0); break;
    // The mask queries return the stored bits, while the plain ones reduce them to true or false;
    // stored bits of 5 give 5 here and true above.
    case Query::ValidMask: ZevResult64(result, l.valid); break;
    case Query::Dirty: ZevResultBool(result, l.dirty != 0); break;
    case Query::DirtyMask: ZevResult64(result, l.dirty); break;
    case Query::Tag: ZevResult64(result, l.address); break;
  }
}

}  // namespace

// For rows that run CmdDisplay the number selects the kind of window. The table is not const
// because CACHE_Command rewrites the lock bit of its rows.
CommandEntry CACHE_CommandTable[] = {
    {kCmdAccept, "_ok_", nullptr, "  [ok]   ", 0, nullptr, "_cbf_entryok"},
    {kRow, nullptr, "VIEW", "  view   ", 0, &CmdNothing, "emu:cache."},
    {kRow, "DUMP", nullptr, "  DUMP   ", 0, &CmdDisplay, "emu:cache.dump"},
    {kRow, "L", "LIST", "  List   ", 1, &CmdDisplay, "emu:cache.l"},
    {kRow, "LM", "LISTMODULE", "ListModule", 4, &CmdDisplay, "emu:cache.lf"},
    {kRow, "LF", "LISTFUNC", "ListFunc ", 2, &CmdDisplay, "emu:cache.lf"},
    {kRow, "LL", "LISTLINE", "ListLine ", 4, &CmdListLine, "emu:cache.ll"},
    {kRow, "LV", "LISTVAR", "ListVar  ", 3, &CmdDisplay, "emu:cache.lv"},
    {kRow, "RELOAD", nullptr, " RELOAD  ", 0, &CmdReload, "emu:cache.reload"},
    {kRow, "GET", nullptr, "   GET   ", 0, &CmdGet, "emu:cache.get"},
    {kRow, "CP", "COMPARE", " ComPare ", 0, &CmdNothing, "emu:cache.cp"},
    {kRow, "FLUSH", nullptr, "  FLUSH  ", 0, &CmdFlush, "emu:cache.flush"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

int CACHE_Command(std::uintptr_t) {
  // Every row is locked, and unlocked only while context tracking is active.
  const bool locked = !CTS_Active();
  // Starts at the second row so that the accept row keeps its flags, and stops at the row whose
  // flags are 0.
  for (CommandEntry* row = CACHE_CommandTable + 1; row->flags != 0; ++row) {
    if (locked) {
      row->flags |= kCmdLocked;
    } else {
      row->flags &= ~kCmdLocked;
    }
  }
  // The flags were changed in place, so the command module is told before it dispatches into the
  // table.
  CBF_NoteTableChange();
  CBF_SetLockReason(CACHE_CommandTable, [](const CommandEntry&) -> const char* { return "##emu_lockcts"; });
  return CBF_SubCommand(CBF_TableValue(CACHE_CommandTable));
}

void CACHE_Register() {
  g_rootRows[0].value = CBF_TableValue(CACHE_CommandTable);
  EMU_RegisterRootRows(g_rootRows);
}

// An index out of range is clamped, so -1 gives the first view and the reference is valid in every
// case. Callers that must reject a bad number, like CACHE_FillColumn, have to test it themselves.
CacheView& CACHE_View(int cache, bool shadow) {
  const auto i = static_cast<std::size_t>(std::clamp(cache, 0, kCacheViews - 1));
  return shadow ? g_views.shadow[i] : g_views.live[i];
}

// Live and shadow views get the same geometry because CACHE_SnapshotViews copies contents without
// dimensions. Caches from kCacheL2 upwards count as physical whatever their geometry says.
void CACHE_SetupViews(const std::array<CacheGeometry, kCacheViews>& geometry) {
  for (int i = 0; i < kCacheViews; ++i) {
    const bool physical = i >= kCacheL2;
    Setup(g_views.live[static_cast<std::size_t>(i)], geometry[static_cast<std::size_t>(i)], physical);
    Setup(g_views.shadow[static_cast<std::size_t>(i)], geometry[static_cast<std::size_t>(i)], physical);
  }
  CACHE_InvalidateViews();
}

void CACHE_BindView(CacheView& v, std::int32_t sets, std::int32_t ways, std::int32_t lineSize, std::uint8_t mode) {
  // Equal dimensions keep the loaded contents, so repeated binding costs nothing; mode takes
  // effect only together with a change of dimensions.
  if (v.sets == sets && v.ways == ways && v.lineSize == lineSize) return;
  v.storage.clear();
  Setup(v, CacheGeometry{sets, ways, lineSize, mode}, v.cache >= kCacheL2);
}

void CACHE_InvalidateViews() {
  // Clearing one flag per view is enough, since CACHE_ReadSet resets the set marks later. The
  // shadow views keep their snapshot.
  for (CacheView& v : g_views.live) v.valid = 0;
}

// Makes one set available and returns 1 on success or an error status. A view without a cache has
// no valid set number, so it fails before anything is allocated.
int CACHE_ReadSet(CacheView& v, int set) {
  if (v.sets <= 0 || set < 0 || set >= v.sets) return EMU_ReportError(37);
  Allocate(v);
  // The first read after an invalidation drops the loaded mark of every set, not just the
  // requested one, and forgets the previous error.
  if (!v.valid) {
    for (CacheSet& s : v.storage) s.loaded = false;
    v.valid = 1;
    v.status = 1;
  }
  CacheSet& s = v.storage[static_cast<std::size_t>(set)];
  if (s.loaded) {
    // The status belongs to the view, not to the set, so after a failure sets that are already
    // loaded report that error too, until it is replaced or the view is invalidated.
    if (v.status != 1) EMU_ReportError(v.status);
    return v.status;
  }
  if (!CTS_Active()) {
    // Marking the set as loaded makes later reads repeat the error through the branch above.
    // Context tracking that starts afterwards therefore has no effect on this set until the view
    // is invalidated.
    s.loaded = true;
    v.status = 10;
    return EMU_ReportError(10);
  }
  return CTS_FillCacheViewSet(v, set);
}

void CACHE_SnapshotViews() {
  for (int i = 0; i < kCacheViews; ++i) {
    const CacheView& from = g_views.live[static_cast<std::size_t>(i)];
    CacheView& to = g_views.shadow[static_cast<std::size_t>(i)];
    to.valid = from.valid;
    to.status = from.status;
    // The sets are copied by value, so later loading into the live view leaves the snapshot alone.
    to.storage = from.storage;
  }
}

// Loads every set of the live views and raises an error at the first set that cannot be read.
// Caches without sets are passed over.
void CACHE_ReadAll() {
  for (CacheView& v : g_views.live) {
    for (int set = 0; set < v.sets; ++set)
      if (CACHE_ReadSet(v, set) != 1) EMU_RaiseLastError();
    WIN_DeviceIdle();
  }
}

void CACHE_FreeViews() {
  // Swapping with an empty vector gives the memory back, which clear() does not promise. Allocate
  // builds the storage again at the next read.
  for (CacheView& v : g_views.live) std::vector<CacheSet>().swap(v.storage);
  for (CacheView& v : g_views.shadow) std::vector<CacheSet>().swap(v.storage);
}

const MarksColumn* CACHE_MarksColumn(int cache) {
  if (cache < 0 || cache > kCacheL2) return nullptr;
  return &kColumns[cache];
}

// Writes one flag word per byte address, with the hit way in the low 8 bits and the hit, dirty and
// locked bits above. A missing cache is reported through the flags with result 1; 0 means a set
// could not be read, and the flags are then only partly filled.
int CACHE_FillColumn(int cache, const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  // In modes 2 and -2 the words start out with breakpoint marks, so the code below must merge its
  // bits and not simply assign them.
  if (mode == 2 || mode == -2) {
    DATA_GetBreakpointMarks(start, count, flags, mode);
  } else {
    std::fill(flags, flags + count, 0u);
  }
  // The end is computed in 64 bits: start 0xFFFFFF00 with count 0x100 ends at 0x100000000 and does
  // not wrap to 0.
  g_views.lastFill = CacheFillRange{start.offset, std::uint64_t{start.offset} + count};
  if (cache < 0 || cache >= kCacheViews) {
    for (std::uint32_t i = 0; i < count; ++i) flags[i] |= kCacheNoView;
    return 1;
  }
  CacheView& v = CACHE_View(cache);
  if (v.sets <= 0 || v.ways <= 0) {
    for (std::uint32_t i = 0; i < count; ++i) flags[i] |= kCacheNoSets;
    return 1;
  }
  const std::uint32_t lineMask = ~((1u << v.lineShift) - 1u);
  bool anyHit = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    AddressValue a = start;
    a.offset = start.offset + i;
    // A physical cache is looked up by the translated address. Each byte is translated separately
    // because the mapping can change inside the range; if no translation results, the original
    // address is used.
    if (v.physical) {
      AddressValue out;
      std::uint32_t n = 0, first = 0;
      MMU_TranslateLogical(&a, &out, &n, &first, 0);
      if (out.access != 0) a = out;
    }
    const int set = static_cast<int>((a.offset >> v.lineShift) & static_cast<std::uint32_t>(v.sets - 1));
    if (CACHE_ReadSet(v, set) != 1) return 0;
    const CacheSet& s = v.storage[static_cast<std::size_t>(set)];
    for (std::size_t way = 0; way < s.ways.size(); ++way) {
      const CacheLineRecord& l = s.ways[way];
      if (!l.valid || l.address != (a.offset & lineMask)) continue;
      // The low byte is cleared first so that two matching ways do not blend into a wrong number;
      // the later way wins. The limit of 0x100 ways in Setup guarantees that the way fits.
      std::uint32_t f = (flags[i] & ~0xFFu) | static_cast<std::uint32_t>(way) | kCacheHit;
      if (l.dirty) f |= kCacheDirty;
      if (l.lock) f |= kCacheLocked;
      flags[i] = f;
      anyHit = true;
    }
  }
  // Only a large range without any hit is worth a scan of the whole cache. Lines of 32 bytes at
  // 0x1000 and 0x9000 around a start of 0x4000 widen the reported range to 0x1020 up to 0x9000; an
  // empty cache gives the full 32-bit space.
  if (!anyHit && count >= 4096) {
    // The gap between the nearest valid lines below and above the range.
    std::uint64_t below = 0;
    std::uint64_t above = 0x100000000ull;
    for (int set = 0; set < v.sets; ++set) {
      if (CACHE_ReadSet(v, set) != 1) return 0;
      for (const CacheLineRecord& l : v.storage[static_cast<std::size_t>(set)].ways) {
        if (!l.valid) continue;
        if (l.address < start.offset) below = std::max<std::uint64_t>(below, std::uint64_t{l.address} + v.lineSize);
        if (l.address >= start.offset) above = std::min<std::uint64_t>(above, l.address);
      }
    }
    g_views.lastFill = CacheFillRange{below, above};
  }
  return 1;
}

// One range is shared by all caches and overwritten by each fill, so it has to be fetched before
// the next CACHE_FillColumn call.
CacheFillRange CACHE_LastFillRange() { return g_views.lastFill; }

int CACHE_MarksOption(std::uintptr_t cache) {
  DATA_SetPendingMarks(CACHE_MarksColumn(static_cast<int>(cache)));
  return 1;
}

// There is one wrapper per cache and query because the function signature has room only for the
// result and the script arguments.
void CACHE_FnIcValid(void* r, const void* const* a) { Function(kCacheIc, Query::Valid, r, a); }
void CACHE_FnIcValidMask(void* r, const void* const* a) { Function(kCacheIc, Query::ValidMask, r, a); }
void CACHE_FnIcDirty(void* r, const void* const* a) { Function(kCacheIc, Query::Dirty, r, a); }
void CACHE_FnIcDirtyMask(void* r, const void* const* a) { Function(kCacheIc, Query::DirtyMask, r, a); }
void CACHE_FnIcTag(void* r, const void* const* a) { Function(kCacheIc, Query::Tag, r, a); }
void CACHE_FnDcValid(void* r, const void* const* a) { Function(kCacheDc, Query::Valid, r, a); }
void CACHE_FnDcValidMask(void* r, const void* const* a) { Function(kCacheDc, Query::ValidMask, r, a); }
void CACHE_FnDcDirty(void* r, const void* const* a) { Function(kCacheDc, Query::Dirty, r, a); }
void CACHE_FnDcDirtyMask(void* r, const void* const* a) { Function(kCacheDc, Query::DirtyMask, r, a); }
void CACHE_FnDcTag(void* r, const void* const* a) { Function(kCacheDc, Query::Tag, r, a); }
void CACHE_FnL2Valid(void* r, const void* const* a) { Function(kCacheL2, Query::Valid, r, a); }
void CACHE_FnL2ValidMask(void* r, const void* const* a) { Function(kCacheL2, Query::ValidMask, r, a); }
void CACHE_FnL2Dirty(void* r, const void* const* a) { Function(kCacheL2, Query::Dirty, r, a); }
void CACHE_FnL2DirtyMask(void* r, const void* const* a) { Function(kCacheL2, Query::DirtyMask, r, a); }
void CACHE_FnL2Tag(void* r, const void* const* a) { Function(kCacheL2, Query::Tag, r, a); }
