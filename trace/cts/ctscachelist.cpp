// Context tracking: the line and range lists of the cache model (see
// trace/cts/ctscachelist.h).
#include "trace/cts/ctscachelist.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuvalue.h"
#include "emu/marks.h"
#include "symbols/symdisplay.h"
#include "trace/core/traceobj.h"
#include "trace/cts.h"
#include "trace/cts/ctsanalysis.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctscacheview.h"
#include "trace/cts/ctsmem.h"
#include "trace/cts/ctsmodel.h"
#include "trace/cts/ctsref.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// SideAccess gives rows of cache 0 the program class and rows of all other caches the data class.
// kAbsoluteBit is ORed on top when a row's address comes from the filed page address instead of
// the page base.
constexpr AccessWord kProgramAccess = 0x11000000u;
constexpr AccessWord kDataAccess = 0x21000000u;
constexpr AccessWord kAbsoluteBit = 0x40000000u;

constexpr std::uint32_t kCellHeaderSeparator = 0xCC10;
constexpr std::uint32_t kAttrListHeader = 0xC800;
constexpr int kInitialWidth = 57;

// Event codes of the window system.
constexpr int kEvSelect = 2;
constexpr int kEvActivate = 4;
constexpr int kEvTrack = 100;

// Indexed by CtsLineList::cache, so the order must match that numbering; the names are pasted into
// the commands that the buttons and row activation build.
constexpr const char* kUnitNames[kCtsCaches] = {"IC", "DC", "L2", "L3"};

// The lists of the open line list windows.
struct ListWindow {
  WindowRecord* window = nullptr;
  // Held on the heap so that a CtsLineList pointer from CTS_LineListOf stays good when another
  // window is added and the vector moves its elements.
  std::unique_ptr<CtsLineList> list;
};
std::vector<ListWindow>& Lists() {
  static std::vector<ListWindow> lists;
  return lists;
}
// Windows that outlive the reset no longer find a list. The draw, event and toolbar routines all
// check for that and return early.
void ListsReset() { Lists().clear(); }
KvnResetRegistration g_listsReset(ListsReset);

AccessWord SideAccess(int cache) { return cache == 0 ? kProgramAccess : kDataAccess; }

// Returns false so that CTS_FillLineList can fail in one statement. Zeroing entries matters even
// if the table keeps old rows, because hit testing, zooming and drawing are bounded by entries,
// not by the table size.
bool Invalid(CtsLineList& list) {
  list.valid = false;
  list.entries = 0;
  return false;
}

// Calls fn(filed address, page) for every page of a context's memory tree.
template <class Fn>
void WalkPages(const CtsContext& context, Fn&& fn) {
  // Each level below the root adds five address bits and the lowest five are the offset in a page.
  // Root 1, i 2, j 0, k 0, l 3 gives 0x2000000 | 0x200000 | 0x60 = 0x2200060. A null table skips
  // its whole subtree.
  for (std::uint32_t r = 0; r < kCtsRootTables; ++r) {
    const CtsPageTable* t1 = context.roots[r];
    if (!t1) continue;
    for (std::uint32_t i = 0; i < kCtsTableEntries; ++i) {
      const auto* t2 = static_cast<const CtsPageTable*>(t1->entries[i]);
      if (!t2) continue;
      for (std::uint32_t j = 0; j < kCtsTableEntries; ++j) {
        const auto* t3 = static_cast<const CtsPageTable*>(t2->entries[j]);
        if (!t3) continue;
        for (std::uint32_t k = 0; k < kCtsTableEntries; ++k) {
          const auto* t4 = static_cast<const CtsPageTable*>(t3->entries[k]);
          if (!t4) continue;
          for (std::uint32_t l = 0; l < kCtsTableEntries; ++l)
            if (const auto* page = static_cast<const CtsPage*>(t4->entries[l]))
              fn(r << 25 | i << 20 | j << 15 | k << 10 | l << 5, *page);
        }
      }
    }
  }
}

void Add(CtsLineEntry& e, std::uint32_t hits, std::uint32_t misses, std::uint32_t victims) {
  e.hits += hits;
  e.misses += misses;
  e.victims += victims;
}

}  // namespace

// ---- Lines ----------------------------------------------------------------------------------------

std::uint32_t CTS_GranularityShift(std::uint64_t granularity) {
  // Rounds up to a power of two: 3000 gives 12 (4096), while 0 and 1 give 0. Anything above 2^30
  // stops at 30.
  std::uint32_t shift = 0;
  while (shift < 30 && (std::uint64_t{1} << shift) < granularity) ++shift;
  return shift;
}

std::uint64_t CTS_LineCount(std::uint64_t start, std::uint64_t end, std::uint32_t shift) {
  if (end < start) return 0;
  // Counts the lines touched, not the size divided by the line size: 0x1FFF..0x2000 is two bytes
  // but gives 2 - 1 + 1 = 2 lines at shift 12.
  return (end >> shift) - (start >> shift) + 1;
}

void CTS_SetLineRange(CtsLineList& list) {
  // A line number, not an address: row j begins at (firstLine + j) << shift. The first row can
  // therefore begin below start when start is not aligned. Call this again after each change of
  // start, end or shift.
  list.firstLine = list.start >> list.shift;
  list.lines = CTS_LineCount(list.start, list.end, list.shift);
}

bool CTS_CompareLineAddress(const CtsLineEntry& a, const CtsLineEntry& b) { return a.address < b.address; }

bool CTS_CompareLineVictims(const CtsLineEntry& a, const CtsLineEntry& b) {
  if (a.victims != b.victims) return a.victims > b.victims;
  return a.address < b.address;
}

void CTS_SortLines(CtsLineList& list, std::uint8_t mode) {
  // Only the first entries rows take part. A request list has unused blank rows behind them, which
  // an address sort would otherwise bring to the front.
  const auto end = list.table.begin() + static_cast<std::ptrdiff_t>(std::min(list.entries, list.table.size()));
  // A mode other than these two leaves the rows as they were filled: by line or set number, or for
  // requests in the order the page walk met them.
  if (mode == kCtsSortAddress) std::stable_sort(list.table.begin(), end, &CTS_CompareLineAddress);
  if (mode == kCtsSortVictims) std::stable_sort(list.table.begin(), end, &CTS_CompareLineVictims);
}

// Rebuilds the list from nothing on each call: check the model, size and clear the table, pick the
// two states, add up the counter differences page by page, then sort. Row numbers from an earlier
// fill may mean other addresses afterwards.
bool CTS_FillLineList(CtsLineList& list) {
  const CtsCacheConfig* cache = CTS_GetCacheConfig(list.cache);
  // A cache with no sets must be refused here, since sets - 1 would wrap to a mask of all ones and
  // set numbers would index past the table.
  if (!CTS_Engine().cacheModel || !CTS_Active() || !cache || cache->sets == 0)
    return Invalid(list);
  // For requests, lines is only an upper limit on the rows; how many are used is known after the
  // walk.
  const std::uint64_t needed = list.kind == CtsLineListKind::Set ? cache->sets : list.lines;
  // The full 32-bit range needs 2^26 rows at shift 6, which is still accepted, and 2^27 at shift
  // 5, which is refused.
  if (needed > kCtsMaxListLines) return Invalid(list);
  try {
    // A table of the right size is reused between redraws. Clearing first spares the resize from
    // carrying over old rows that are about to be overwritten.
    if (list.table.size() != needed) {
      list.table.clear();
      list.table.resize(static_cast<std::size_t>(needed));
    }
  } catch (const std::bad_alloc&) {
    list.table = {};
    return Invalid(list);
  }
  // Two separate choices between filed address and page base: the cache's tag type decides which
  // one selects a set, and the access class of the requested range decides which one an address
  // list is laid out by.
  const bool pipt = cache->tags == kCtsTagsPipt;
  const bool absolute = (list.startAccess & kAbsoluteBit) != 0;
  const AccessWord side = SideAccess(list.cache);
  const std::uint32_t lineShift = cache->lineShift;
  // Masking stands in for a modulo, which relies on the number of sets being a power of two: 128
  // sets give 0x7F.
  const std::uint32_t setMask = cache->sets - 1;
  for (std::size_t j = 0; j < list.table.size(); ++j) {
    CtsLineEntry& e = list.table[j];
    // Needed because a reused table still holds the sums of the last fill. Request rows stay blank
    // until the walk claims them.
    e = CtsLineEntry{};
    if (list.kind == CtsLineListKind::Address) {
      e.address = static_cast<std::uint32_t>((list.firstLine + j) << list.shift);
      e.access = side | (absolute ? kAbsoluteBit : 0);
    } else if (list.kind == CtsLineListKind::Set) {
      // The lowest address that falls into set j, for example 0x60 for set 3 with 32-byte lines.
      // Activating the row passes this address to ListRequests, where requestedSet turns it back
      // into 3.
      e.address = static_cast<std::uint32_t>(std::uint64_t{j} << lineShift);
      e.access = side | (pipt ? kAbsoluteBit : 0);
    }
  }
  std::size_t found = 0;

  // The later state is walked; the earlier one is its base.
  const CtsReference& reference = CTS_Reference();
  const CtsContext* later = &CTS_CurrentContext();
  // Stays null without a reference; the base counts are then zero and the list shows the full
  // counters of the current context.
  const CtsContext* earlier = nullptr;
  if (reference.set) {
    if (CTS_ReferenceIsLater()) {
      earlier = later;
      later = &reference.context;
    } else {
      earlier = &reference.context;
    }
  }
  const auto slot = static_cast<std::size_t>(list.cache);
  const std::uint32_t requestedSet = static_cast<std::uint32_t>(list.start >> lineShift) & setMask;
  WalkPages(*later, [&](std::uint32_t filed, const CtsPage& page) {
    const CtsCounterBlock* block = page.counters[slot];
    if (!block) return;
    // Pages are matched by filed address. A page or counter block absent from the earlier state
    // counts as zero, so everything in the later one is new.
    const CtsPage* basePage = earlier ? CTS_FindContextPage(*earlier, filed) : nullptr;
    const CtsCounterBlock* baseBlock = basePage ? basePage->counters[slot] : nullptr;
    for (std::uint32_t s = 0; s < kCtsPageBytes; ++s) {
      // Visits only the first byte of each granule, so that a counter is added once. With mask 3
      // and shift 2, offsets 0, 4 and 8 read entries 0, 1 and 2.
      if (s & page.granuleMask) continue;
      const CtsCounterEntry& c = block->entries[s >> page.granuleShift];
      CtsCounterEntry b{};
      // The two pages can have different granules. A base entry is taken only at its own first
      // byte, so a coarse one is not subtracted repeatedly: with 8-byte base granules and 4-byte
      // later ones, offset 4 has no base.
      if (baseBlock && !(s & basePage->granuleMask)) b = baseBlock->entries[s >> basePage->granuleShift];
      // Computed in 64 bits with sign, so a total lower than its base comes out negative and is
      // skipped instead of wrapping to a huge count. Granules without new accesses are left out
      // here too, whatever their victims.
      if (std::int64_t{c.hits} + c.misses - (std::int64_t{b.hits} + b.misses) < 1) continue;
      const std::uint32_t hits = c.hits - b.hits, misses = c.misses - b.misses, victims = c.victims - b.victims;
      switch (list.kind) {
        case CtsLineListKind::Address: {
          const std::uint64_t address = std::uint64_t{absolute ? filed : page.base} + s;
          const std::uint64_t line = address >> list.shift;
          // The lower bound is tested first because the subtraction is unsigned. The break leaves
          // only the switch, and the walk goes on with the next granule. Whole lines are compared,
          // so accesses just outside start..end but in an edge line still count.
          if (line < list.firstLine || line - list.firstLine >= list.lines) break;
          Add(list.table[static_cast<std::size_t>(line - list.firstLine)], hits, misses, victims);
          break;
        }
        case CtsLineListKind::Set: {
          const std::uint32_t address = (pipt ? filed : page.base) + s;
          Add(list.table[(address >> lineShift) & setMask], hits, misses, victims);
          break;
        }
        case CtsLineListKind::Requests: {
          const std::uint32_t address = (pipt ? filed : page.base) + s;
          // The set is chosen by the tag type's address, but the row below is named by the page
          // base, so filed pages with the same base add to the same row.
          if (((address >> lineShift) & setMask) != requestedSet) break;
          const std::uint32_t lineAddress = (page.base + s) & ~cache->lineMask;
          // Searches only the rows claimed so far; data() + found doubles as the "not found"
          // result and as the slot for the next new row.
          auto* entry = std::find_if(list.table.data(), list.table.data() + found,
                                     [&](const CtsLineEntry& e) { return e.address == lineAddress; });
          if (entry == list.table.data() + found) {
            // With the table full, further new lines are dropped while lines already listed go on
            // adding up.
            if (found >= list.table.size()) break;
            *entry = CtsLineEntry{lineAddress, side, 0, 0, 0};
            ++found;
          }
          Add(*entry, hits, misses, victims);
          break;
        }
      }
    }
  });
  // Address and set lists show every row, also those without accesses; a request list shows only
  // the lines it met.
  list.entries = list.kind == CtsLineListKind::Requests ? found : list.table.size();
  // Must come after the walk, which finds address and set rows by their index.
  CTS_SortLines(list, CTS_CacheModel().sort);
  list.valid = true;
  return true;
}

std::int64_t CTS_ZoomLines(CtsLineList& list, bool less, std::int64_t line) {
  // Read before the shift changes, since the table still belongs to the old one. A line outside
  // the entries falls back to the address of the first row.
  const std::uint64_t address = line >= 0 && static_cast<std::uint64_t>(line) < list.entries
                                    ? list.table[static_cast<std::size_t>(line)].address
                                    : list.firstLine << list.shift;
  if (less)
    list.shift = std::min<std::uint32_t>(list.shift + 1, 30);
  else if (list.shift > 0)
    --list.shift;
  // The table is not refilled here, so the caller has to request a redraw. An example of the
  // result: from start 0, row 2 at shift 16 is 0x20000 and becomes row 4 at shift 15.
  CTS_SetLineRange(list);
  const std::uint64_t at = std::clamp(address, list.start, list.end);
  return static_cast<std::int64_t>((at >> list.shift) - list.firstLine);
}

// ---- Windows --------------------------------------------------------------------------------------

CtsLineList* CTS_LineListOf(WindowRecord& window) {
  for (ListWindow& l : Lists())
    if (l.window == &window) return l.list.get();
  return nullptr;
}

namespace {

// The line list window an action is meant for: the window of the last
// event, the current window, or the topmost line list.
WindowRecord* ActionWindow() {
  for (WindowRecord* w : {WIN_LastEventWindow(), WIN_Current()})
    if (w && CTS_LineListOf(*w)) return w;
  for (int i = 0; i < WIN_Count(); ++i)
    if (WindowRecord* w = WIN_At(i); w && CTS_LineListOf(*w)) return w;
  return nullptr;
}

int RunCommand(WindowRecord* window, const std::string& line) {
  if (window) WIN_SetCurrent(window);
  return WIN_ExecWindowCommand(line.c_str());
}

std::string AddressText(const AddressValue& address) {
  std::array<char, 96> text{};
  const int n = EMU_FormatAddress(text.data(), &address);
  // A negative length from the formatter becomes an empty string instead of a huge size.
  return std::string(text.data(), static_cast<std::size_t>(std::max(n, 0)));
}

// Measured on the highest 32-bit offset, plus one column for the separator. The command and both
// drawing routines use it with startAccess, which keeps header and rows aligned.
int LabelWidth(AccessWord access) {
  std::array<char, 96> text{};
  return EMU_FormatAddressField(text.data(), AddressValue{0xFFFFFFFFu, access}) + 1;
}

constexpr CommandEntry Btn(const char* label, CommandHandler handler, std::uintptr_t value = 0) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, value, handler, nullptr};
}
constexpr CommandEntry kParams{kCmdCommand, "CTS.CACHE", nullptr, "Params...", 0, nullptr, nullptr};
constexpr CommandEntry kBarEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

// The values given to CTS_LineListButton are indexes into its kCommands, not button positions.
// Only this bar has the zoom buttons, as CTS_ZoomLineList ignores lists of other kinds.
CommandEntry g_addressBar[] = {
    kParams,
    Btn("Config...", &CTS_OpenListConfig),
    Btn("Functions", &CTS_LineListButton, 1),
    Btn("Lines", &CTS_LineListButton, 4),
    Btn("Variables", &CTS_LineListButton, 2),
    Btn("Sets", &CTS_LineListButton, 3),
    Btn(" [More] ", &CTS_ZoomLineList, 0),
    Btn(" [Less] ", &CTS_ZoomLineList, 1),
    kBarEnd,
};
// Shared by the set and request lists.
CommandEntry g_setBar[] = {
    kParams,
    Btn("Config...", &CTS_OpenListConfig),
    Btn("Addresses", &CTS_LineListButton, 0),
    Btn("Functions", &CTS_LineListButton, 1),
    Btn("Lines", &CTS_LineListButton, 4),
    Btn("Variables", &CTS_LineListButton, 2),
    Btn("Sets", &CTS_LineListButton, 3),
    kBarEnd,
};

constexpr std::uint32_t kAttrBusy = 0xC500;
constexpr std::uint32_t kAttrStatus = 0xC400;
constexpr int kStatusLine = 0;
constexpr int kHeadingLine = 1;

// The status line (" BUSY " over the label column while the background
// processing runs, then the positions) and the headings.
void DrawHeader(WindowRecord& w, const CtsLineList& list) {
  const bool busy = CTS_BackgroundCell() != nullptr;
  const int label = LabelWidth(list.startAccess);
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kStatusLine);
  WIN_SetAttribute(busy ? kAttrBusy : kAttrStatus);
  WIN_PutString(busy ? " BUSY " : "      ");
  // Six columns are already taken by the busy text or its blanks.
  WIN_PrintRepeated(' ', std::max(label - 6, 0));
  WIN_GoTo(0, w.bufferTop - w.headerLines + kHeadingLine);
  WIN_SetAttribute(kAttrListHeader);
  // Centers the heading and ends it with the separator in the last label column: a label width of
  // 14 gives 3 blanks, 7 letters, 3 blanks and the separator.
  WIN_PrintRepeated(' ', std::max((label - 8) / 2, 0));
  WIN_PutString("address");
  WIN_PrintRepeated(' ', std::max(label - 1 - std::max((label - 8) / 2, 0) - 7, 0));
  WIN_PutCell(kCellHeaderSeparator);
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, kStatusLine);
  WIN_SetAttribute(kAttrStatus);
  CTS_PrintPositionLine();
  WIN_GoTo(0, kHeadingLine);
  WIN_SetAttribute(kAttrListHeader);
  CTS_PrintLineHits(nullptr);
  if (list.kind == CtsLineListKind::Address) WIN_PutString(" symbol");
  WIN_ClearToEol(kAttrListHeader | ' ');
}

}  // namespace

int CTS_CmdLineList(std::uintptr_t value) {
  auto list = std::make_unique<CtsLineList>();
  // Values above 2 are treated as Requests.
  list->kind = static_cast<CtsLineListKind>(std::min<std::uintptr_t>(value, 2));
  list->cache = static_cast<int>(CTS_SelectUnit(CtsUnit::IC, false, 0, false, false));
  // The number later indexes the unit names and each page's counter blocks, so it is checked
  // before anything uses it.
  if (list->cache < 0 || list->cache >= kCtsCaches) CBF_ErrInvalidCommand();
  list->startAccess = list->endAccess = SideAccess(list->cache);
  switch (list->kind) {
    case CtsLineListKind::Address: {
      const int type = CBF_GetAddressArgument(0x10A300);
      // Without an address the list covers the whole 32-bit range in 65536 lines of 64 KB.
      list->shift = 16;
      if (type == static_cast<int>(kParAddress) || type == static_cast<int>(kParAddressRange)) {
        const AddressValue a = EMU_ResultAddress(0);
        // A single address sets only the start; the end keeps its default of 0xFFFFFFFF.
        list->start = a.offset;
        list->startAccess = list->endAccess = a.access;
        if (type == static_cast<int>(kParAddressRange)) {
          const AddressValue b = EMU_ResultAddress(1);
          // The bounds may be given in either order. CTS_ZoomLines depends on start not exceeding
          // end when it clamps.
          list->start = std::min(a.offset, b.offset);
          list->end = std::max(a.offset, b.offset);
        }
        // By default the range is cut into about 16 lines: 0x1000..0x1FFF gives 0x100, shift 8 and
        // 16 rows. An unaligned range can touch one more, and one below 16 bytes gives 0, hence
        // shift 0. The 64-bit sum keeps the full range from wrapping to zero.
        std::uint64_t granularity = (list->end - list->start + 1) / 16;
        if (CBF_ValueArg("granularity") != static_cast<int>(kParEmpty)) granularity = CBF_ArgResult().value;
        list->shift = CTS_GranularityShift(granularity);
      }
      CTS_SetLineRange(*list);
      break;
    }
    case CtsLineListKind::Requests: {
      const int type = CBF_GetAddressArgument(0x100100);
      if (type != static_cast<int>(kParAddress)) CBF_ErrSyntax();
      const AddressValue a = EMU_ResultAddress(0);
      list->start = a.offset;
      list->startAccess = list->endAccess = a.access;
      list->shift = 16;
      // Here the count only limits the rows and falls as the address rises: 0x1000 allows 65536
      // rows, 0xFFFF0000 just one.
      list->lines = CTS_LineCount(list->start, list->end, list->shift);
      break;
    }
    case CtsLineListKind::Set:
      break;
  }
  // Row numbers and the content height of the window are signed 32-bit values.
  if (list->lines > 0x7FFFFFFF) CBF_ErrValueTooLarge();
  CBF_EndOfArgs();
  const int label = LabelWidth(list->startAccess);
  WindowRecord* w = WIN_Define(kDefTextPane, label, 3, label, 2, 0);
  if (!w) return 1;
  w->draw = &CTS_DrawLineList;
  w->elementCommand = &CTS_LineListEvent;
  w->close = &CTS_CloseLineList;
  w->buttonTable = list->kind == CtsLineListKind::Address ? g_addressBar : g_setBar;
  w->contentWidth = kInitialWidth;
  const CtsCacheConfig* cache = CTS_GetCacheConfig(list->cache);
  // A first estimate for the scroll range; each draw replaces it with the number of entries found.
  const std::uint64_t rows = list->kind == CtsLineListKind::Address ? list->lines
                             : list->kind == CtsLineListKind::Set   ? (cache ? cache->sets : 0)
                                                                    : 1;
  w->contentHeight = static_cast<std::int32_t>(std::clamp<std::uint64_t>(rows, 1, 0x7FFFFFFF));
  // Has to precede WIN_Open, because the draw routine gets its list through CTS_LineListOf and
  // would find none.
  Lists().push_back(ListWindow{w, std::move(list)});
  WIN_Open();
  return 1;
}

// Returns -1 when the list could not be filled, 2 when entries remain below the last visible line,
// and 1 otherwise.
int CTS_DrawLineList(WindowRecord& w) {
  CtsLineList* list = CTS_LineListOf(w);
  if (!list) return 1;
  if (CTS_Engine().cacheModel && CTS_Active()) CTS_ComputeStatistics();
  DrawHeader(w, *list);
  WIN_SelectArea(kAreaBody);
  if (!CTS_FillLineList(*list)) {
    w.contentHeight = 1;
    WIN_GoTo(0, std::max(WIN_Cursor().firstLine, 0));
    WIN_ClearToEol(' ');
    return -1;
  }
  w.contentHeight = std::max<std::int32_t>(1, static_cast<std::int32_t>(list->entries));
  const int first = std::max(WIN_Cursor().firstLine, 0);
  const int last = WIN_Cursor().lastLine;
  const int label = LabelWidth(list->startAccess);
  // The configuration cannot be null at this point: CTS_FillLineList fails without one.
  const std::uint32_t lineWidth = CTS_GetCacheConfig(list->cache)->lineWidth;
  for (int line = first; line <= last; ++line) {
    // Lines past the end are blanked in the label and the body, so that rows of a longer earlier
    // list do not remain.
    if (static_cast<std::size_t>(line) >= list->entries) {
      WIN_SelectArea(kAreaLeftHeader);
      WIN_GoTo(0, line);
      WIN_ClearToEol(' ');
      WIN_SelectArea(kAreaBody);
      WIN_GoTo(0, line);
      WIN_ClearToEol(' ');
      continue;
    }
    const CtsLineEntry& e = list->table[static_cast<std::size_t>(line)];
    const AddressValue at{e.address, e.access};
    std::array<char, 96> text{};
    WIN_SelectArea(kAreaLeftHeader);
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrPlain);
    WIN_PutText(text.data(), EMU_FormatAddressField(text.data(), at));
    WIN_SetColumn(label - 1);
    WIN_PutChar(kGlyphSeparator);
    WIN_ClearToEol(' ');
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(0, line);
    WIN_SetAttribute(kAttrPlain);
    const CtsLineHits hits{true, e.hits, e.misses, e.victims};
    CTS_PrintLineHits(&hits);
    // The sum is widened to 64 bits so that two large counts cannot wrap to zero and hide the
    // symbol.
    if (list->kind == CtsLineListKind::Address && std::uint64_t{e.hits} + e.misses != 0) {
      WIN_PutChar(' ');
      SYM_PrintAddressSymbol(at, static_cast<int>(std::clamp<std::uint32_t>(lineWidth, 16, 64)));
    }
    WIN_ClearToEol(' ');
    // The shared selection is a row number, not an address, so after a new sort it marks whatever
    // entry now stands in that row.
    if (line == CTS_CacheViewSelection()) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), line);
  }
  return static_cast<std::size_t>(last + 1) < list->entries ? 2 : 1;
}

int CTS_LineListEvent(WindowRecord& w, int code) {
  CtsLineList* list = CTS_LineListOf(w);
  if (!list) return 0;
  // Lets ActionWindow find this window when a toolbar button is pressed next.
  WIN_SetLastEventWindow(&w);
  const WinPointer& p = WIN_Pointer();
  // Bounded by entries, so no row can be hit after a failed fill or in the unused part of a
  // request table.
  const bool onLine = !p.outside && p.contentLine >= 0 && static_cast<std::size_t>(p.contentLine) < list->entries;
  switch (code) {
    case kEvSelect: {
      // Set before the hit test because a click beside the rows also changes the picture: it
      // removes the old selection.
      w.redraw |= kRedrawFull;
      if (!onLine) {
        CTS_CacheViewSelection() = -1;
        return 0;
      }
      CTS_CacheViewSelection() = p.contentLine;
      const CtsLineEntry& e = list->table[static_cast<std::size_t>(CTS_CacheViewSelection())];
      EMU_SelectAddress(AddressValue{e.address, e.access}, w.number);
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvActivate: {
      if (!onLine) return 0;
      WIN_ClearInputFocus();
      const CtsLineEntry& e = list->table[static_cast<std::size_t>(p.contentLine)];
      // A copy, so that adjusting the access class leaves the table entry as it was.
      AddressValue at{e.address, e.access};
      ANA_FixRecordAddressClass(&at);
      static constexpr const char* kOptions[kCtsCaches] = {" /ICacheHits", " /DCacheHits", " /L2CacheHits",
                                                         " /L3CacheHits"};
      std::string line;
      // A set row stands for a set, not a place in memory, so it opens the lines of that set: row
      // 0x60 of the data cache runs "CTS.CACHE.ListRequests DC 0x60".
      if (list->kind == CtsLineListKind::Set) {
        std::array<char, 16> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%X", e.address);
        line = std::string("CTS.CACHE.ListRequests ") + kUnitNames[list->cache] + " " + hex.data();
      } else {
        line = (list->cache == 0 ? "Data.List " : "Data.View %var ") + AddressText(at) + kOptions[list->cache];
      }
      RunCommand(&w, line);
      return 1;
    }
    case kEvTrack: {
      // The selection is shared with other windows and may lie beyond this list's rows.
      if (CTS_CacheViewSelection() < 0 || static_cast<std::size_t>(CTS_CacheViewSelection()) >= list->entries) return 0;
      const CtsLineEntry& e = list->table[static_cast<std::size_t>(CTS_CacheViewSelection())];
      const AddressValue at{e.address, e.access};
      EMU_SetTrackProgramAddress(&at);
      EMU_SetTrackDataAddress(&at);
      return 1;
    }
    default:
      return 0;
  }
}

void CTS_CloseLineList(WindowRecord& w) {
  auto& lists = Lists();
  // Erasing the element also frees the list, so pointers from CTS_LineListOf for this window end
  // here.
  lists.erase(std::remove_if(lists.begin(), lists.end(), [&](const ListWindow& l) { return l.window == &w; }),
              lists.end());
}

int CTS_ZoomLineList(std::uintptr_t value) {
  WindowRecord* w = ActionWindow();
  CtsLineList* list = w ? CTS_LineListOf(*w) : nullptr;
  if (!list || list->kind != CtsLineListKind::Address) return 1;
  const std::int64_t top = w->geometry.scrollLine;
  // The selected row is the fixed point of the zoom, or the top row if nothing is selected.
  const std::int64_t from = CTS_CacheViewSelection() >= 0 ? CTS_CacheViewSelection() : top;
  const std::int64_t to = CTS_ZoomLines(*list, value != 0, from);
  if (CTS_CacheViewSelection() >= 0) CTS_CacheViewSelection() = static_cast<int>(std::min<std::int64_t>(to, 0x7FFFFFFF));
  // Keeps that row at the same height in the window: with top 10 and row 12 becoming row 24, the
  // new top is 22. Near the start of the list it stops at 0.
  w->geometry.scrollLine = static_cast<std::int32_t>(std::clamp<std::int64_t>(to - (from - top), 0, 0x7FFFFFFF));
  // Required, since the table holds rows of the old shift until the draw fills it again.
  w->redraw |= kRedrawFull;
  return 1;
}

int CTS_LineListButton(std::uintptr_t value) {
  static constexpr const char* kCommands[] = {"CTS.CACHE.ListAddress ", "CTS.CACHE.ListFunc ", "CTS.CACHE.ListVar ",
                                              "CTS.CACHE.ListSet ", "CTS.CACHE.ListLine "};
  WindowRecord* w = ActionWindow();
  const CtsLineList* list = w ? CTS_LineListOf(*w) : nullptr;
  // The value is used as an index into kCommands, so one out of range is ignored, as is a press
  // with no line list open.
  if (!list || value >= std::size(kCommands)) return 1;
  RunCommand(w, std::string(kCommands[value]) + kUnitNames[list->cache]);
  return 1;
}
