// Context tracking: the cache hit columns of the memory views, the range
// lists over them (CTS.CACHE.ListModule, ListFunc, ListLine, ListVar), the
// hit columns of the line lists and the list configuration window (see
// trace/cts/ctscachelist.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/marks.h"
#include "trace/cts/ctscache.h"
#include "trace/cts/ctscachelist.h"
#include "trace/cts/ctscachestat.h"
#include "trace/cts/ctsmem.h"
#include "views/datamem.h"
#include "views/emurange.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kCellHeaderSeparator = 0xCC10;
constexpr std::uint32_t kCellBodySeparator = 0x7E10;

// A share of a non-zero base for WIN_PrintPercent (a count is never above
// its base here).
std::int32_t Share(std::uint64_t count, std::uint64_t base) {
  // The cap is applied in 64 bits, before the narrowing cast, so an oversized share ends at 100000
  // instead of wrapping into a wrong or negative value.
  return static_cast<std::int32_t>(std::min<std::int64_t>(CTS_StatShare(count, base), 100000));
}

void PrintCount(std::uint64_t value) {
  // Saturates instead of truncating: a count of 0x100000005 prints as 4294967295, where the bare
  // cast would print 5.
  WIN_PrintDec10(static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu)));
  WIN_PrintDecimalMark();
}

// The slot of a cache's counter blocks and the start of the range whose
// counters the column fetched last (the count of a range list follows its
// fetch).
struct Fetched {
  AddressValue start;
};
// One position serves all four cache columns. FetchHits sets it and CountHits reads and advances
// it, so the counts of a range have to run before another column fetches.
Fetched g_fetched;

template <int kCache>
int FetchHits(const AddressValue& start, std::uint32_t count, std::uint32_t* flags, int mode) {
  // Stored before the fetch, so the position is set whatever status comes back.
  g_fetched.start = start;
  const int status = CTS_FetchCounters(kCache, &start, count, flags, mode);
  // Without counter data the column still answers: its cells say so.
  return status == kCtsNoCounterData ? 1 : status;
}

// Word 3 of the totals marks a range without counter data.
template <int kCache>
void CountHits(const std::uint32_t*, std::uint32_t count, std::uint64_t* totals) {
  std::array<std::uint32_t, kCtsCounterTotals> sums{};
  // The mark stays once set: a single part without counter data makes the whole total unknown,
  // even when later parts have counters.
  if (CTS_SumCounters(kCache, &g_fetched.start, count, sums.data()) != 1) totals[3] = 1;
  // Adds to what the caller holds, so several parts can build one total. Word 3 is skipped because
  // it carries the mark, not a sum.
  for (std::size_t i = 0; i < sums.size(); ++i)
    if (i != 3) totals[i] += sums[i];
  // The next call continues where this one ended: after a fetch at offset 0x100, counts of 4 and 8
  // start at 0x100 and 0x104 and leave 0x10C.
  g_fetched.start.offset += count;
}

// One line of a memory view: the hit ratio of its bytes.
template <int kCache>
void PrintHits(const AddressValue& start, const std::uint32_t*, std::uint32_t count) {
  std::array<std::uint64_t, 8> totals{};
  // CountHits works from the shared position and moves it, so the line borrows it and puts it
  // back. Without the restore, a range count in progress would continue from the wrong address.
  Fetched saved = g_fetched;
  g_fetched.start = start;
  CountHits<kCache>(nullptr, count, totals.data());
  g_fetched = saved;
  CTS_PrintRangeHits(totals.data());
}

// The row index is the cache number and has to equal the template argument of its functions, since
// CTS_CacheHitsColumn picks the row by that number alone.
const MarksColumn kColumns[kCtsCaches] = {
    {&FetchHits<0>, &PrintHits<0>, "   ic hits", 0, &CountHits<0>, &CTS_PrintRangeHits, "ICACHEHITS"},
    {&FetchHits<1>, &PrintHits<1>, "   dc hits", 0, &CountHits<1>, &CTS_PrintRangeHits, "DCACHEHITS"},
    {&FetchHits<2>, &PrintHits<2>, "   l2 hits", 0, &CountHits<2>, &CTS_PrintRangeHits, "L2CACHEHITS"},
    {&FetchHits<3>, &PrintHits<3>, "   l3 hits", 0, &CountHits<3>, &CTS_PrintRangeHits, "L3CACHEHITS"},
};

CommandEntry g_rangeBar[] = {
    {kCmdCommand, "CTS.CACHE", nullptr, "Params...", 0, nullptr, nullptr},
    {kCmdCommand, nullptr, nullptr, "Goto...", 0, &CTS_CmdGotoDialog, nullptr},
    {kCmdCommand, "CTS.CACHE.View", nullptr, "View", 0, nullptr, nullptr},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

}  // namespace

const MarksColumn* CTS_CacheHitsColumn(int cache) {
  return cache >= 0 && cache < kCtsCaches ? &kColumns[cache] : nullptr;
}

// A number outside the table leaves the pending marks as they were and still returns 1.
int CTS_OptCacheHits(std::uintptr_t cache) {
  if (const MarksColumn* column = CTS_CacheHitsColumn(static_cast<int>(cache))) DATA_SetPendingMarks(column);
  return 1;
}

// Null totals ask for the heading. The heading, the unknown mark and the blank cell are each 10
// characters wide, so the column stays aligned.
void CTS_PrintRangeHits(const std::uint64_t* totals) {
  if (!totals) {
    WIN_PutString("      hits");
    return;
  }
  if (totals[3] != 0) {
    WIN_PutString("  ????????");
    return;
  }
  // No accesses leaves the cell blank, and also keeps a zero base away from Share.
  if (totals[5] == 0) {
    WIN_PrintRepeated(' ', 10);
    return;
  }
  WIN_PrintRepeated(' ', 2);
  WIN_PrintPercent(Share(totals[1], totals[5]));
}

void CTS_PrintLineHits(const CtsLineHits* line) {
  if (!line) {
    for (const char* heading : {"cached     ", "hits                ", "misses     ", "victims    "}) {
      WIN_PutString(heading);
      WIN_PutCell(kCellHeaderSeparator);
    }
    return;
  }
  if (!line->valid) {
    // The widths equal the lengths of the headings above. The 20 of the hits cell covers the
    // count, one space and 8 characters of percentage.
    for (const int width : {11, 20, 11, 11}) {
      WIN_PrintRepeated(' ', width);
      WIN_PutCell(kCellBodySeparator);
    }
    return;
  }
  // Widened before the addition so that two large counts cannot wrap. With 3 hits and 1 miss,
  // cached is 4 and the percentage is the share of 3 in 4.
  const std::uint64_t cached = std::uint64_t{line->hits} + line->misses;
  PrintCount(cached);
  WIN_PutCell(kCellBodySeparator);
  PrintCount(line->hits);
  WIN_PutChar(' ');
  if (cached == 0 || line->hits == 0)
    WIN_PrintRepeated(' ', 8);
  else
    WIN_PrintPercent(Share(line->hits, cached));
  WIN_PutCell(kCellBodySeparator);
  PrintCount(line->misses);
  WIN_PutCell(kCellBodySeparator);
  PrintCount(line->victims);
  WIN_PutCell(kCellBodySeparator);
}

int CTS_CmdRangeList(std::uintptr_t kind) {
  const CtsUnit fallback = kind == 2 ? CtsUnit::DC : CtsUnit::IC;
  const CtsUnit unit = CTS_SelectUnit(fallback, false, 0, false, false);
  // Only the first two caches have range lists here, although the column table also has rows for
  // L2 and L3.
  if (unit != CtsUnit::IC && unit != CtsUnit::DC) CBF_ErrInvalidCommand();
  EMU_OpenRangeListWindow(static_cast<int>(kind), CTS_CacheHitsColumn(static_cast<int>(unit)), nullptr, g_rangeBar,
                          1);
  return 1;
}

int CTS_CmdGotoDialog(std::uintptr_t) {
  DATA_OpenGotoDialog(nullptr, AddressValue{});
  return 1;
}

// ---- The list configuration --------------------------------------------------------------------

namespace {

constexpr std::uint32_t kConfigId = 0x41434143u;  // "ACAC"
constexpr int kKindFrame = 4;
constexpr int kKindRadio = 7;
constexpr int kConfigWidth = 20;

// The valueWord of a button is at once its sort value and its index into kCommands, so both orders
// must match the labels in ConfigElements. Button 2, "Victims", issues "CTS.CACHE.S V" and shows
// as set while the model's sort equals 2.
int ConfigValue(const ElementEntry& e, ElementValueArgs& args) {
  static constexpr const char* kCommands[] = {"CTS.CACHE.S OFF", "CTS.CACHE.S A", "CTS.CACHE.S V"};
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return CTS_CacheModel().sort == e.valueWord ? 1 : 0;
    case ElementCall::Text: return WIN_PutElementText(args, WIN_ElementLabel(e));
    case ElementCall::Command:
      if (e.valueWord >= std::size(kCommands) || !args.command) return 0;
      *args.command = kCommands[e.valueWord];
      return 1;
    default: return 0;
  }
}

std::vector<ElementEntry>& ConfigElements() {
  // Static because the window keeps a bare pointer to the elements. They are built on the first
  // call and not appended to afterwards, so that pointer stays valid.
  static std::vector<ElementEntry> elements;
  if (elements.empty()) {
    ElementEntry frame = WIN_PlacedElement(kKindFrame, 0, "   Sort", 0, 0, kConfigWidth, nullptr, nullptr);
    frame.endRow = 4;
    elements.push_back(frame);
    const char* labels[] = {"OFF", "Address", "Victims"};
    for (std::uint32_t i = 0; i < 3; ++i)
      elements.push_back(WIN_PlacedElement(kKindRadio, 1, labels[i], static_cast<int>(i) + 1, 1, kConfigWidth - 2,
                                           nullptr, &ConfigValue, i));
    // The window receives no element count, so this default entry marks the end.
    elements.push_back(ElementEntry{});
  }
  return elements;
}

}  // namespace

int CTS_OpenListConfig(std::uintptr_t) {
  // Closing an earlier instance first keeps a single configuration window, found again through the
  // ownerTag set below.
  if (WindowRecord* open = WIN_FindByOwner(kConfigId)) WIN_Close(*open);
  WindowRecord* owner = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  if (owner && owner->child) WIN_Close(*owner->child);
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kConfigId);
  if (!w) return 1;
  w->ownerTag = kConfigId;
  w->title = "Cache List Config";
  w->geometry.elements = ConfigElements().data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = kConfigWidth;
  // Five rows hold the frame, which runs from row 0 to row 4 around the buttons in rows 1 to 3.
  w->requestedHeight = 5;
  WIN_Open();
  return 1;
}
