#include "views/emurange.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/par.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "core/host/os.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emustatus.h"
#include "emu/emuflag.h"
#include "emu/emuvalue.h"
#include "symbols/emusym.h"
#include "symbols/symdisplay.h"
#include "symbols/symlist.h"
#include "emu/marks.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint64_t kFetchBlock = 4096;
constexpr std::uint32_t kPassBudgetMs = 50;
// Blocks per pass besides the time budget, so that a pass ends even when
// the clock stands still.
constexpr int kMaxBlocksPerPass = 1024;
constexpr int kMaxScrollLines = 255;
constexpr int kMinSymbolWidth = 16;
constexpr int kMarksWidth = 10;

// Window event codes.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
constexpr int kEvDouble = 4;
constexpr int kEvTrack = 100;
constexpr int kEvToggle = 102;

struct RangeWindow {
  const MarksColumn* descriptor = nullptr;
  CommandEntry* toolbar = nullptr;
  int kind = 0;
  AccessWord access = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint32_t filter = 0;  // the marks filter of the options
  int addressWidth = 0;
  int widest = kMinSymbolWidth;
  // The cache: lines[0] is the line at the window position.
  std::vector<RangeLine> lines;
  std::uint64_t position = 0;
  // Forward filling: the next address to fetch and the run being built.
  std::uint64_t scanAt = 0;
  bool open = false;
  std::uint64_t openStart = 0;
  std::uint32_t openMark = 0;
  // Backward filling: lines still wanted above the position and the run
  // being built downwards (backLow..position - 1 seen so far).
  int pendingUp = 0;
  bool backOpen = false;
  bool backKnown = false;
  std::uint64_t backLow = 0;
  std::uint32_t backMark = 0;
  int visible = 0;
  bool selected = false;
  std::uint64_t selection = 0;
};

// The range list: the entries of a list model over the range, with the
// counts of the marks of each entry's bytes, kept per entry and moved along
// when entries are expanded or collapsed.
constexpr std::uint64_t kNotCounted = ~std::uint64_t{0};
struct RangeList {
  const MarksColumn* descriptor = nullptr;
  CommandEntry* toolbar = nullptr;
  int kind = 0;
  int itemKind = 0;
  AccessWord access = 0;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  ListModel model;
  // Per entry: counters, the next address to count (kNotCounted before
  // the first block) and whether it is done.
  std::vector<std::array<std::uint64_t, 8>> counters;
  std::vector<std::uint64_t> countedTo;
  std::vector<std::uint8_t> counted;
  int addressWidth = 0;
  int nameWidth = 0;  // the item column: tree prefix and label
  bool selected = false;
  int selection = 0;
  // A click on a tree marker arms the toggle of its entry for the release.
  int toggle = -1;
};

struct RangeState {
  std::map<int, RangeWindow> windows;
  std::map<int, RangeList> lists;
};
RangeState g_range;
void RangeReset() { g_range = RangeState{}; }
KvnResetRegistration g_rangeReset(RangeReset);

RangeWindow* WindowOf(const WindowRecord& w) {
  auto it = g_range.windows.find(w.number);
  return it == g_range.windows.end() ? nullptr : &it->second;
}
RangeList* ListOf(const WindowRecord& w) {
  auto it = g_range.lists.find(w.number);
  return it == g_range.lists.end() ? nullptr : &it->second;
}

void CloseWindow(WindowRecord& w) { g_range.windows.erase(w.number); }
void CloseList(WindowRecord& w) { g_range.lists.erase(w.number); }

// The toolbar rows become the window's softkeys.
void Toolbar(WindowRecord& w, std::vector<WinButton>& buttons) {
  buttons.clear();
  CommandEntry* rows = nullptr;
  if (const RangeWindow* d = WindowOf(w)) rows = d->toolbar;
  if (const RangeList* d = ListOf(w)) rows = d->toolbar;
  for (const CommandEntry* row = rows; row && row->flags != 0; ++row)
    buttons.push_back(WinButton{CBF_Kind(*row), row->label ? row->label : ""});
}

// The argument: none is the whole address space, one address runs to the
// end of the space, a range is taken as it is.
void ParseRange(std::uint32_t flags, AccessWord* access, std::uint64_t* first, std::uint64_t* last) {
  const int type = CBF_GetAddressArgument(flags);
  *access = 0;
  *first = 0;
  *last = 0xFFFFFFFFu;
  if (type == static_cast<int>(kParAddress)) {
    const AddressValue a = EMU_ResultAddress();
    *access = a.access;
    *first = a.offset;
  } else if (type == static_cast<int>(kParAddressRange)) {
    const AddressValue a = EMU_ResultAddress(0);
    const AddressValue b = EMU_ResultAddress(1);
    *access = a.access;
    *first = std::min(a.offset, b.offset);
    *last = std::max(a.offset, b.offset);
  }
}

void HeaderLine(int addressWidth, const char* title) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', std::max((addressWidth - 7) / 2, 0));
  WIN_PutString("address");
  WIN_SetColumn(addressWidth);
  WIN_PutChar(' ');
  WIN_PutString(title ? title : "");
  WIN_ClearToEol(kAttrHeader | ' ');
}

int AddressWidth(AccessWord access) {
  char field[64];
  return EMU_FormatAddressRangeField(field, AddressValue{0, access}, AddressValue{0xFFFFFFFFu, access});
}

std::string NearestSymbol(std::uint64_t address, AccessWord access) {
  char text[256];
  const int n = SYM_FormatNearestSymbol(text, sizeof text, AddressValue{static_cast<std::uint32_t>(address), access});
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

// ---- Line cache ---------------------------------------------------------------------------------

struct Pass {
  std::uint32_t deadline = 0;
  int blocks = 0;
  bool Exhausted() const {
    return blocks >= kMaxBlocksPerPass || static_cast<std::int32_t>(OS_GetTimeMs() - deadline) >= 0;
  }
};

bool Fetch(const RangeWindow& d, std::uint64_t from, std::uint64_t to, std::vector<std::uint32_t>& marks) {
  const auto count = static_cast<std::uint32_t>(to - from + 1);
  marks.assign(count, 0);
  return d.descriptor->fetch(AddressValue{static_cast<std::uint32_t>(from), d.access}, count, marks.data(), 0) != 0;
}

void PushLine(RangeWindow& d, std::uint8_t state, std::uint64_t start, std::uint64_t end, std::uint32_t mark) {
  d.lines.push_back(RangeLine{state, start, end, mark});
}

// Fills lines forwards until `wanted` lines exist; false when the pass ran
// out of time first.
bool FillForward(RangeWindow& d, std::size_t wanted, Pass& pass) {
  wanted = std::min(wanted, kRangeCacheLines);
  std::vector<std::uint32_t> marks;
  while (d.lines.size() < wanted) {
    if (d.scanAt > d.last) {
      if (d.open) {
        PushLine(d, kRangeLineRun, d.openStart, d.last, d.openMark);
        d.open = false;
      } else {
        PushLine(d, kRangeLineBeyond, d.scanAt, d.scanAt, 0);
      }
      continue;
    }
    if (pass.Exhausted()) return false;
    ++pass.blocks;
    const std::uint64_t blockEnd = std::min(d.last, d.scanAt | (kFetchBlock - 1));
    if (!Fetch(d, d.scanAt, blockEnd, marks)) {
      if (d.open) {
        PushLine(d, kRangeLineRun, d.openStart, d.scanAt - 1, d.openMark);
        d.open = false;
      }
      PushLine(d, kRangeLineFailed, d.scanAt, blockEnd, 0);
      d.scanAt = blockEnd + 1;
      continue;
    }
    std::uint64_t a = d.scanAt;
    for (std::size_t i = 0; i < marks.size(); ++i, ++a) {
      if (!d.open) {
        d.open = true;
        d.openStart = a;
        d.openMark = marks[i];
      } else if (marks[i] != d.openMark) {
        PushLine(d, kRangeLineRun, d.openStart, a - 1, d.openMark);
        d.openStart = a;
        d.openMark = marks[i];
        if (d.lines.size() >= kRangeCacheLines) {
          // The cache is full: the rest of the block is fetched again later.
          d.open = false;
          d.scanAt = a;
          return true;
        }
      }
    }
    d.scanAt = blockEnd + 1;
  }
  return true;
}

// Drops cached lines past the cache size; forward filling goes on after the
// last line kept.
void TrimCache(RangeWindow& d) {
  if (d.lines.size() <= kRangeCacheLines) return;
  d.lines.resize(kRangeCacheLines);
  while (d.lines.size() > 1 && d.lines.back().state == kRangeLineBeyond) d.lines.pop_back();
  d.scanAt = d.lines.back().end + 1;
  d.open = false;
}

void PrependLine(RangeWindow& d, std::uint8_t state, std::uint64_t start, std::uint64_t end, std::uint32_t mark) {
  d.lines.insert(d.lines.begin(), RangeLine{state, start, end, mark});
  d.position = start;
  d.backOpen = false;
  if (d.pendingUp > 0) --d.pendingUp;
  TrimCache(d);
}

// Computes the lines above the position that scrolling up asked for; false
// when the pass ran out of time first.
bool FillBackward(RangeWindow& d, Pass& pass) {
  std::vector<std::uint32_t> marks;
  while (d.pendingUp > 0) {
    if (d.position <= d.first) {
      d.pendingUp = 0;
      break;
    }
    if (!d.backOpen) {
      d.backOpen = true;
      d.backKnown = false;
      d.backLow = d.position;
    }
    const std::uint64_t high = d.position - 1;
    if (d.backLow <= d.first) {
      PrependLine(d, kRangeLineRun, d.first, high, d.backMark);
      continue;
    }
    if (pass.Exhausted()) return false;
    ++pass.blocks;
    const std::uint64_t blockHigh = d.backLow - 1;
    const std::uint64_t blockLow = std::max(d.first, blockHigh & ~(kFetchBlock - 1));
    if (!Fetch(d, blockLow, blockHigh, marks)) {
      if (d.backKnown) PrependLine(d, kRangeLineRun, d.backLow, high, d.backMark);
      else PrependLine(d, kRangeLineFailed, blockLow, high, 0);
      continue;
    }
    bool ended = false;
    for (std::size_t i = marks.size(); i-- > 0;) {
      const std::uint64_t a = blockLow + i;
      if (!d.backKnown) {
        d.backKnown = true;
        d.backMark = marks[i];
      } else if (marks[i] != d.backMark) {
        PrependLine(d, kRangeLineRun, a + 1, high, d.backMark);
        ended = true;
        break;
      }
    }
    if (!ended) d.backLow = blockLow;
  }
  return true;
}

void ResetCache(RangeWindow& d, std::uint64_t position) {
  d.lines.clear();
  d.position = position;
  d.scanAt = position;
  d.open = false;
  d.backOpen = false;
  d.pendingUp = 0;
}

void PutMarks(const RangeWindow& d, const RangeLine* line) {
  if (!line || line->state == kRangeLinePending) {
    WIN_PrintRepeated(0x1A, kMarksWidth);
  } else if (line->state == kRangeLineFailed) {
    WIN_PutString("  failed  ");
  } else {
    std::uint32_t mark = line->mark;
    d.descriptor->print(AddressValue{static_cast<std::uint32_t>(line->start), d.access}, &mark, 1);
  }
}

std::string DoubleClickCommand(const RangeWindow& d, std::uint64_t address) {
  char text[96];
  const AddressValue a{static_cast<std::uint32_t>(address), d.access};
  const int n = EMU_FormatAddress(text, &a);
  const std::string at(text, static_cast<std::size_t>(std::max(n, 0)));
  if (!d.descriptor->name) return "Data.dump " + at + " /DIALOG";
  std::string line = "Data.List " + at;
  const std::string name = d.descriptor->name;
  if (name == "FLAG") {
    if (d.filter == 0x100) line += " /FLAG READ";
    else if (d.filter == 0x200) line += " /FLAG WRITE";
    else if (d.filter == 0x2000200) line += " /FLAG NOWRITE";
    else line += " /FLAG NOREAD";
  } else if (name == "CFLAG") {
    line += d.filter == 0x100 ? " /CFLAG OK" : " /CFLAG NOOK";
  } else {
    line += " /" + name;
  }
  return line;
}

void Track(std::uint64_t address, AccessWord access) {
  const AddressValue a{static_cast<std::uint32_t>(address), access};
  EMU_SetTrackProgramAddress(&a);
  EMU_SetTrackDataAddress(&a);
}

}  // namespace

// ---- Range window -----------------------------------------------------------------------------------

int EMU_RangeWindowDraw(WindowRecord& w) {
  RangeWindow* d = WindowOf(w);
  if (!d) return 1;
  WIN_SelectArea(kAreaBody);
  const int y0 = WIN_Cursor().firstLine;
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  d->visible = visible;
  Pass pass{OS_GetTimeMs() + kPassBudgetMs, 0};
  bool more = !FillBackward(*d, pass);
  if (!more) more = !FillForward(*d, static_cast<std::size_t>(visible), pass);
  for (int i = 0; i < visible; ++i) {
    const RangeLine* line = static_cast<std::size_t>(i) < d->lines.size() ? &d->lines[static_cast<std::size_t>(i)] : nullptr;
    WIN_GoTo(0, y0 + i);
    WIN_SetAttribute(kAttrPlain);
    if (line && line->state == kRangeLineBeyond) {
      WIN_ClearToEol(' ');
      continue;
    }
    if (!line || line->state == kRangeLinePending) {
      WIN_PrintRepeated(' ', d->addressWidth);
    } else {
      EMU_PrintAddressRange(AddressValue{static_cast<std::uint32_t>(line->start), d->access},
                            AddressValue{static_cast<std::uint32_t>(line->end), d->access});
      WIN_SetColumn(d->addressWidth);
    }
    WIN_PutChar(kGlyphSeparator);
    PutMarks(*d, line);
    WIN_PutChar(' ');
    if (line) {
      const std::string symbol = NearestSymbol(line->start, d->access);
      d->widest = std::max(d->widest, static_cast<int>(symbol.size()));
      WIN_PutString(symbol.c_str());
    }
    WIN_ClearToEol(' ');
    if (d->selected && line && d->selection >= line->start && d->selection <= line->end)
      WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), y0 + i);
  }
  w.contentWidth = d->addressWidth + 2 + kMarksWidth + d->widest;
  return more ? 4 : 1;
}

int EMU_RangeWindowScroll(WindowRecord& w) {
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t lines = request.lineStep;
  const std::int32_t columns = request.columnStep;
  request = WinScrollRequest{};
  RangeWindow* d = WindowOf(w);
  if (!d) return 1;
  constexpr std::int32_t kToEnd = 0x10000000;
  if (lines >= kToEnd) {
    // To the end: the cache is rebuilt from the end of the range backwards.
    ResetCache(*d, d->last + 1);
    d->pendingUp = std::max(d->visible, 1);
  } else if (lines <= -kToEnd) {
    ResetCache(*d, d->first);
  } else if (lines > 0) {
    int n = std::min(lines, kMaxScrollLines);
    const int fromPending = std::min(n, d->pendingUp);
    d->pendingUp -= fromPending;
    n -= fromPending;
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), d->lines.empty() ? 0 : d->lines.size() - 1);
    while (k > 0 && d->lines[k].state == kRangeLineBeyond) --k;
    if (k > 0) {
      d->lines.erase(d->lines.begin(), d->lines.begin() + static_cast<std::ptrdiff_t>(k));
      d->position = d->lines.front().start;
      d->backOpen = false;
    }
  } else if (lines < 0) {
    d->pendingUp = std::min(d->pendingUp + std::min(-lines, kMaxScrollLines), static_cast<int>(kRangeCacheLines));
  }
  if (columns != 0) w.geometry.scrollColumn = std::max(0, w.geometry.scrollColumn + columns);
  w.redraw |= kRedrawFull;
  return 1;
}

void EMU_RangeWindowStatus() {
  WindowRecord* w = WIN_FocusWindow();
  if (!w) return;
  AccessWord access = 0;
  std::uint64_t address = 0;
  if (const RangeWindow* d = WindowOf(*w); d && d->selected) {
    access = d->access;
    address = d->selection;
  } else if (const RangeList* l = ListOf(*w); l && l->selected) {
    AddressValue from, to;
    if (!SYMLIST_GetItem(l->model, l->selection, &from, &to) || to.offset < from.offset) return;
    access = from.access;
    address = from.offset;
  } else {
    return;
  }
  char text[96];
  const AddressValue a{static_cast<std::uint32_t>(address), access};
  const int n = EMU_FormatAddress(text, &a);
  std::string line(text, static_cast<std::size_t>(std::max(n, 0)));
  const std::string symbol = NearestSymbol(address, access);
  if (!symbol.empty()) line += "  " + symbol;
  WIN_PutTextView(line);
}

int EMU_RangeWindowEvent(WindowRecord& w, int code) {
  RangeWindow* d = WindowOf(w);
  if (!d) return 0;
  WIN_SetLastEventWindow(&w);
  const auto pointed = [&]() -> const RangeLine* {
    const int index = WIN_Pointer().line;
    if (index < 0 || static_cast<std::size_t>(index) >= d->lines.size()) return nullptr;
    const RangeLine& line = d->lines[static_cast<std::size_t>(index)];
    return line.state == kRangeLineRun || line.state == kRangeLineFailed ? &line : nullptr;
  };
  const auto select = [&]() -> bool {
    const RangeLine* line = pointed();
    if (!line) return false;
    d->selected = true;
    d->selection = line->start;
    EMU_SelectAddress(AddressValue{static_cast<std::uint32_t>(line->start), d->access}, w.number);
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
    case kEvDouble:
      if (!select()) return 0;
      WIN_ExecWindowCommand(DoubleClickCommand(*d, d->selection).c_str());
      return 1;
    case kEvTrack:
      if (!d->selected) return 0;
      Track(d->selection, d->access);
      return 1;
    default:
      return 0;
  }
}

const RangeLine* EMU_RangeWindowLines(const WindowRecord& window, std::size_t* count) {
  const RangeWindow* d = WindowOf(window);
  if (count) *count = d ? d->lines.size() : 0;
  return d ? d->lines.data() : nullptr;
}

int EMU_OpenRangeWindow(const MarksColumn* descriptor, CommandEntry* options, CommandEntry* toolbar, int kind,
                        void (*)(), std::size_t) {
  RangeWindow d;
  d.descriptor = descriptor ? descriptor : DATA_BreakpointMarks();
  d.toolbar = toolbar;
  d.kind = kind;
  ParseRange(options ? 0x10B300 : 0x10A300, &d.access, &d.first, &d.last);
  if (options) {
    DATA_ResetPendingMarks();
    CBF_Options(options);
    d.filter = DATA_PendingMarkMask();
    DATA_ResetPendingMarks();
  }
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 0;
  g_range.lists.erase(w->number);
  d.addressWidth = AddressWidth(d.access);
  ResetCache(d, d.first);
  RangeWindow& kept = g_range.windows[w->number] = std::move(d);
  w->draw = &EMU_RangeWindowDraw;
  w->scroll = &EMU_RangeWindowScroll;
  w->elementCommand = &EMU_RangeWindowEvent;
  w->close = &CloseWindow;
  w->statusPainter = &EMU_RangeWindowStatus;
  w->localTables[1] = EMU_AddressPopupMenu;
  w->screen.softkeySource = &Toolbar;
  w->screen.softkeysChanged = true;
  w->contentWidth = kept.addressWidth + 2 + kMarksWidth + kMinSymbolWidth;
  HeaderLine(kept.addressWidth, kept.descriptor->title);
  WIN_Open();
  return 1;
}

// ---- Range list window ----------------------------------------------------------------------------------

namespace {

// The bytes of an entry that the counts cover; false for an entry without
// addresses or outside the window's range.
bool CountRange(const RangeList& d, int index, AddressValue* from, std::uint64_t* first, std::uint64_t* last) {
  AddressValue to;
  if (!SYMLIST_GetItem(d.model, index, from, &to) || to.offset < from->offset) return false;
  *first = std::max<std::uint64_t>(from->offset, d.first);
  *last = std::min<std::uint64_t>(to.offset, d.last);
  return *first <= *last;
}

// Forgets every count (after a new fill).
void ResetCounts(RangeList& d) {
  const auto n = static_cast<std::size_t>(d.model.Count());
  d.counters.assign(n, {});
  d.countedTo.assign(n, kNotCounted);
  d.counted.assign(n, 0);
  d.toggle = -1;
  if (d.selection >= d.model.Count()) d.selected = false;
}

// Entries were added after index (delta > 0) or removed after it.
void ShiftCounts(RangeList& d, int index, int delta) {
  const auto at = static_cast<std::ptrdiff_t>(index) + 1;
  if (delta > 0) {
    const auto n = static_cast<std::size_t>(delta);
    d.counters.insert(d.counters.begin() + at, n, {});
    d.countedTo.insert(d.countedTo.begin() + at, n, kNotCounted);
    d.counted.insert(d.counted.begin() + at, n, 0);
  } else if (delta < 0) {
    const auto end = at - delta;
    d.counters.erase(d.counters.begin() + at, d.counters.begin() + end);
    d.countedTo.erase(d.countedTo.begin() + at, d.countedTo.begin() + end);
    d.counted.erase(d.counted.begin() + at, d.counted.begin() + end);
  }
  if (d.selected && d.selection > index) {
    if (delta < 0 && d.selection <= index - delta) d.selected = false;
    else d.selection += delta;
  }
}

// Counts the marks of the visible items within the pass; false when the
// pass ran out of time first.
bool CountItems(RangeList& d, int from, int to, Pass& pass) {
  if (!d.descriptor->count) return true;
  std::vector<std::uint32_t> marks;
  for (int i = std::max(from, 0); i < to && i < d.model.Count(); ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (d.counted[k]) continue;
    AddressValue start;
    std::uint64_t first = 0, last = 0;
    if (!CountRange(d, i, &start, &first, &last)) {
      d.counted[k] = 1;
      continue;
    }
    if (d.countedTo[k] == kNotCounted) d.countedTo[k] = first;
    while (d.countedTo[k] <= last) {
      if (pass.Exhausted()) return false;
      ++pass.blocks;
      const std::uint64_t at = d.countedTo[k];
      const std::uint64_t blockEnd = std::min(last, at | (kFetchBlock - 1));
      const auto count = static_cast<std::uint32_t>(blockEnd - at + 1);
      marks.assign(count, 0);
      if (!d.descriptor->fetch(AddressValue{static_cast<std::uint32_t>(at), start.access}, count, marks.data(), 0)) {
        EMU_ShowLastError();
        return true;
      }
      d.descriptor->count(marks.data(), count, d.counters[k].data());
      d.countedTo[k] = blockEnd + 1;
    }
    d.counted[k] = 1;
  }
  return true;
}

// The command of a double click: variables are viewed, the rest listed.
std::string ListCommand(const ListItem& item, const AddressValue& at, const MarksColumn& descriptor) {
  char text[96];
  const int n = EMU_FormatAddress(text, &at);
  const std::string address(text, static_cast<std::size_t>(std::max(n, 0)));
  return (item.kind == kListItemVariable ? "Data.View %var " : "Data.List ") + address +
         (descriptor.listOption ? descriptor.listOption : "");
}

void RefillList(RangeList& d) {
  const AddressValue start{static_cast<std::uint32_t>(d.first), d.access};
  const AddressValue end{static_cast<std::uint32_t>(d.last), d.access};
  if (SYMLIST_FillModel(d.model, &start, &end) != 0) ResetCounts(d);
}

}  // namespace

int EMU_RangeListDraw(WindowRecord& w) {
  RangeList* d = ListOf(w);
  if (!d) return 1;
  RefillList(*d);
  WIN_SelectArea(kAreaBody);
  const int y0 = std::max(WIN_Cursor().firstLine, 0);
  const int visible = std::max(WIN_Cursor().lastLine - y0 + 1, 0);
  Pass pass{OS_GetTimeMs() + kPassBudgetMs, 0};
  const bool more = !CountItems(*d, y0, y0 + visible, pass);
  for (int i = 0; i < visible; ++i) {
    const int index = y0 + i;
    WIN_GoTo(0, index);
    WIN_SetAttribute(kAttrPlain);
    AddressValue from, to;
    const ListItem* item = SYMLIST_GetItem(d->model, index, &from, &to);
    if (!item) {
      WIN_ClearToEol(' ');
      continue;
    }
    if (to.offset >= from.offset) {
      EMU_PrintAddressRange(from, to);
    } else {
      WIN_PrintRepeated(' ', std::max((d->addressWidth - 4) / 2, 0));
      WIN_PutString("none");
    }
    WIN_SetColumn(d->addressWidth);
    WIN_PutChar(kGlyphSeparator);
    SYMLIST_DrawItemPrefix(*item, d->nameWidth);
    WIN_SetColumn(d->addressWidth + 1 + d->nameWidth);
    WIN_PutChar(' ');
    if (d->descriptor->listPrint) {
      const auto k = static_cast<std::size_t>(index);
      if (d->counted[k]) d->descriptor->listPrint(d->counters[k].data());
      else WIN_PrintRepeated(0x1A, kMarksWidth);
    }
    WIN_ClearToEol(' ');
    if (d->selected && d->selection == index) WIN_SetSelection(w, 0, std::max(w.contentWidth - 1, 0), index);
  }
  w.contentHeight = std::max(1, d->model.Count());
  return more ? 4 : 1;
}

int EMU_RangeListEvent(WindowRecord& w, int code) {
  RangeList* d = ListOf(w);
  if (!d) return 0;
  WIN_SetLastEventWindow(&w);
  const auto select = [&]() -> const ListItem* {
    const int index = WIN_Pointer().contentLine;
    AddressValue from, to;
    const ListItem* item = SYMLIST_GetItem(d->model, index, &from, &to);
    if (!item) return nullptr;
    d->selected = true;
    d->selection = index;
    if (to.offset >= from.offset) EMU_SelectAddress(from, w.number);
    w.redraw |= kRedrawFull;
    return item;
  };
  switch (code) {
    case kEvMenu:
      select();
      EMU_BuildAddressPopupMenu();
      return 1;
    case kEvSelect: {
      d->toggle = -1;
      const int index = WIN_Pointer().contentLine;
      if ((WIN_Pointer().cell >> 24) == kListMarkerTag && SYMLIST_GetItem(d->model, index)) {
        // A tree marker: the release toggles the entry.
        d->toggle = index;
        w.redraw |= kRedrawFull;
        WIN_SetInputFocus(w);
        return 1;
      }
      if (!select()) return 0;
      WIN_SetInputFocus(w);
      return 1;
    }
    case kEvDouble: {
      const ListItem* item = select();
      AddressValue from, to;
      if (!item || !SYMLIST_GetItem(d->model, d->selection, &from, &to) || to.offset < from.offset) return 0;
      WIN_ExecWindowCommand(ListCommand(*item, from, *d->descriptor).c_str());
      return 1;
    }
    case kEvTrack: {
      AddressValue from, to;
      if (!d->selected || !SYMLIST_GetItem(d->model, d->selection, &from, &to) || to.offset < from.offset) return 0;
      Track(from.offset, from.access);
      return 1;
    }
    case kEvToggle: {
      if (d->toggle < 0) return 0;
      const int index = d->toggle;
      d->toggle = -1;
      WIN_ClearInputFocus();
      SYMLIST_ExpandItems(d->model, index, 0);
      w.contentHeight = std::max(1, d->model.Count());
      w.redraw |= kRedrawFull;
      return 1;
    }
    default:
      return 0;
  }
}

int EMU_OpenRangeListWindow(int itemKind, const MarksColumn* descriptor, CommandEntry* options,
                            CommandEntry* toolbar, int kind) {
  return EMU_OpenRangeListWindowWithButtons(itemKind, descriptor, options, toolbar, kind, nullptr);
}

int EMU_OpenRangeListWindowWithButtons(int itemKind, const MarksColumn* descriptor, CommandEntry* options,
                                       CommandEntry* toolbar, int kind, CommandEntry* buttons) {
  RangeList d;
  d.descriptor = descriptor ? descriptor : DATA_BreakpointMarks();
  d.toolbar = toolbar;
  d.kind = kind;
  d.itemKind = itemKind;
  ParseRange(options ? 0x10B300 : 0x10A300, &d.access, &d.first, &d.last);
  if (options) {
    DATA_ResetPendingMarks();
    CBF_Options(options);
    DATA_ResetPendingMarks();
  }
  CBF_EndOfArgs();
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane, 0, 2, 0, 1, 0);
  if (!w) return 0;
  g_range.windows.erase(w->number);
  d.addressWidth = AddressWidth(d.access);
  // The item column: the deepest tree prefix and a label of the symbol
  // column's width.
  d.nameWidth = SYMLIST_Indentation(kListItemLine) + 2 + std::max(SYM_DisplaySettings().symbolWidth, kMinSymbolWidth);
  RangeList& kept = g_range.lists[w->number] = std::move(d);
  SYMLIST_InitListModel(kept.model, itemKind,
                        [&kept](ListModel&, int index, int delta) { ShiftCounts(kept, index, delta); });
  RefillList(kept);
  w->draw = &EMU_RangeListDraw;
  w->elementCommand = &EMU_RangeListEvent;
  if (buttons) w->buttonTable = buttons;
  w->close = &CloseList;
  w->statusPainter = &EMU_RangeWindowStatus;
  w->localTables[1] = EMU_AddressPopupMenu;
  w->screen.softkeySource = &Toolbar;
  w->screen.softkeysChanged = true;
  w->contentWidth = kept.addressWidth + 2 + kept.nameWidth +
                    (kept.descriptor->listWidth > 0 ? kept.descriptor->listWidth : 2 * kMarksWidth);
  w->contentHeight = std::max(1, kept.model.Count());
  // The header: the address column, the item column and the list print's
  // header (the print without counters).
  WIN_SelectArea(kAreaTopHeader);
  WIN_GoTo(0, 0);
  WIN_SetAttribute(kAttrHeader);
  WIN_PrintRepeated(' ', std::max((kept.addressWidth - 7) / 2, 0));
  WIN_PutString("address");
  WIN_SetColumn(kept.addressWidth + 1);
  WIN_PutString("item");
  WIN_SetColumn(kept.addressWidth + 2 + kept.nameWidth);
  if (kept.descriptor->listPrint) kept.descriptor->listPrint(nullptr);
  else WIN_PutString(kept.descriptor->title);
  WIN_ClearToEol(kAttrHeader | ' ');
  WIN_Open();
  return 1;
}

void EMU_RegisterRangeWindows() {
  FlagRangeWindows windows;
  windows.open = &EMU_OpenRangeWindow;
  windows.openList = &EMU_OpenRangeListWindow;
  FLAG_RegisterRangeWindows(windows);
}
