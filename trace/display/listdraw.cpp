// Drawing of the trace list windows.
//
// One pass of TRACE_ListDraw checks that the trace can be read, runs the
// long analyses one slice further, resolves tracking and pending scrolls,
// has the line table filled around the anchor position and writes the
// rows: the record-number column (area 2) and the item area (area 3) with
// the items of records and the program flow between them.  A pass never
// spends more than its budget: when the rows could not all be written in
// time, the pass keeps its place in the line table and returns 4, so that
// the window system calls it again and the next pass goes on from there.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "core/host/os.h"
#include "cpu/dis.h"
#include "emu/emuvalue.h"
#include "rtos/task.h"
#include "rtos/tasklisthook.h"
#include "symbols/symdisplay.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symsource.h"
#include "symbols/symsrcline.h"
#include "trace/bookmark.h"
#include "trace/cts.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/group.h"
#include "trace/items/itemops.h"
#include "trace/items/listitem.h"
#include "trace/nesting.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Attributes of the list rows.
constexpr std::uint32_t kAttrStatus = 0xC800;
constexpr std::uint32_t kAttrStatusBusy = 0xC900;
constexpr std::uint32_t kAttrLeft = 0xC400;
constexpr std::uint32_t kAttrNotice = 0x7800;
constexpr std::uint32_t kAttrLabel = 0x1400;
constexpr std::uint32_t kAttrCode = 0x1800;
constexpr std::uint32_t kAttrSource = 0x1C00;
constexpr std::uint32_t kAttrSourceRef = 0x1000;
constexpr std::uint32_t kAttrError = 0x4400;
constexpr std::uint32_t kAttrMarkedRow = 0x200;
constexpr std::uint32_t kAttrSelectedDepth = 0x9200;
constexpr std::uint32_t kAttrExit = 0x400;
constexpr std::uint32_t kAttrRowEmpty = 0xCE00;

// Separator cells: of the header, of the record column (plain, trace
// bookmark, address bookmark) and of the REF record's row.
constexpr std::uint32_t kCellHeaderSeparator = 0xCC10;
constexpr std::uint32_t kCellSeparator = 0xC410;
constexpr std::uint32_t kCellTraceBookmark = 0xC610;
constexpr std::uint32_t kCellAddressBookmark = 0xC710;
constexpr std::uint32_t kCellRefSeparator = 0x7E05;

// Glyphs of markers and tree lines.
constexpr std::uint8_t kGlyphBar = 0x0A;
constexpr std::uint8_t kGlyphResync = 0x13;
constexpr std::uint8_t kGlyphSpecial = 0x05;

// Display options that show the instruction-level items on flow rows.
constexpr std::uint32_t kItemLevelOptions = kListTime | kListCondense3;

// The most time one pass spends.
constexpr std::uint32_t kPassBudgetMs = 100;

constexpr int kTextMax = 100;     // disassembly characters shown
constexpr int kSourceLimit = 10;  // source lines shown per line entry

bool IsItemLevel(const ListItem& item) { return (item.flags & kItemTime) != 0; }
bool IsFlowText(const ListItem& item) {
  return item.column == ItemColumn::kListOption && item.byteIndex >= 1 && item.byteIndex <= 4;
}
bool IsEnd(const ListItem& item) { return item.flags == 0 && item.flagsHigh == 0; }


// A text written at a column of the current area, cut at the area's left
// column (the output drops what falls outside the area).
void PutAt(int column, int line, std::string_view text) {
  WIN_GoTo(column, line);
  WIN_PutTextView(text);
}

// Everything one pass works with.
struct Pass {
  Pass(WindowRecord& window, TraceWindowState& state, TraceObject* trace) : w(window), s(state), object(trace) {}
  WindowRecord& w;
  TraceWindowState& s;
  TraceObject* object;
  int rows = 0;           // visible body rows
  int columns = 0;        // visible body columns
  int left = 0;           // width of the record column
  int scrollColumn = 0;
  int scrollLine = 0;
  int itemBase = 0;       // column of the first item's separator
  std::vector<int> itemColumn;  // per item: the column of its text
  int firstItemLevel = -1;      // column of the first instruction-level item
  int widest = 0;
  std::uint32_t started = 0;
  int trackRow = -1;
  int searchProgress = -1;  // a find list whose scan still runs: its progress

  int Line(int row) const { return scrollLine + row; }
  bool Visible(int column, int width) const {
    return column + width > scrollColumn && column < scrollColumn + columns;
  }
  int ItemWidth(std::size_t i) const { return std::max(s.items[i].width, 0); }
  std::size_t ItemCount() const {
    std::size_t n = 0;
    while (n < s.items.size() && !IsEnd(s.items[n])) ++n;
    return n;
  }
  void Widen(int column) { widest = std::max(widest, column); }
};

// ---- Layout ---------------------------------------------------------------------------

int ColumnWidth(const TraceWindowState& s, std::size_t item) {
  // The column table: the gutter first, then item width + 1 per item.
  if (item + 1 < s.columns.size() && s.columns[item + 1] != -1) return s.columns[item + 1] & 0x7FFFFFFF;
  return std::max(s.items[item].width, 0) + 1;
}

void Layout(Pass& p) {
  TraceWindowState& s = p.s;
  int column = s.IsNestingList() || s.nestingGutter ? s.gutterWidth : 0;
  if (s.options & kListNoRecordColumns) column = p.columns - s.contentWidth;
  p.itemBase = column;
  const std::size_t n = p.ItemCount();
  p.itemColumn.assign(n, 0);
  p.firstItemLevel = -1;
  for (std::size_t i = 0; i < n; ++i) {
    p.itemColumn[i] = column + 1;
    if (p.firstItemLevel < 0 && IsItemLevel(s.items[i])) p.firstItemLevel = column + 1;
    column += ColumnWidth(s, i);
  }
}

// Whether item titles are shown.
bool TitlesShown(const TraceWindowState& s) {
  if (s.IsNestingList()) return s.nestingView != 0;
  return (s.options & kListCondense2) == 0;
}

void DrawHeader(Pass& p) {
  TraceWindowState& s = p.s;
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kAttrStatus);
  WIN_GoTo(p.scrollColumn, 0);
  WIN_ClearToEol(WIN_Cell(' ', kAttrStatus));
  s.textColumn = 0;
  const bool titles = TitlesShown(s);
  for (std::size_t i = 0; i < p.itemColumn.size(); ++i) {
    const ListItem& item = s.items[i];
    const int width = p.ItemWidth(i);
    const int column = p.itemColumn[i];
    const bool title = titles || (IsItemLevel(item) && (s.options & kListTime));
    // The flow text keeps its column while the list is scrolled sideways.
    if (title && IsFlowText(item)) s.textColumn = column;
    if (!p.Visible(column - 1, width + 1)) continue;
    WIN_GoTo(column - 1, 0);
    WIN_PutCell(kCellHeaderSeparator);
    if (title) {
      std::string text = TRACE_ItemTitle(item);
      text.resize(static_cast<std::size_t>(std::min(width, p.columns + 1)), ' ');
      WIN_PutTextView(text);
    }
  }
}

// ---- Status field ---------------------------------------------------------------------

// Writes a status text at (record column width - 16) of the header line
// above the record column, cut at the column's left edge.
void StatusField(Pass& p, std::string_view text, std::uint32_t attribute, bool separator) {
  WindowRecord& w = p.w;
  const int line = std::max(w.bufferTop - 1, 0);
  const int edge = w.bufferLeft - w.headerColumns;
  // The field ends at the column's right edge (texts with a separator are
  // one shorter).
  int column = w.bufferLeft - static_cast<int>(text.size()) - (separator ? 1 : 0);
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(attribute);
  if (column < edge) {
    const std::size_t cut = static_cast<std::size_t>(edge - column);
    text = cut < text.size() ? text.substr(cut) : std::string_view();
    column = edge;
  }
  PutAt(column, line, text);
  if (separator) WIN_PutCell(kCellSeparator);
}

struct StatusText {
  TraceListStatus status;
  const char* text;
  std::uint32_t attribute;
  bool separator;
};
constexpr StatusText kStatusTexts[] = {
    {TraceListStatus::Record, "        record", kAttrStatus, true},
    {TraceListStatus::Errors, "         ERRORS ", kAttrStatusBusy, false},
    {TraceListStatus::HardErrors, "      HARDERRORS", kAttrStatusBusy, false},
    {TraceListStatus::CtsBusy, "       CTS BUSY ", kAttrStatusBusy, false},
    {TraceListStatus::Perf, "           perf ", kAttrStatusBusy, false},
    {TraceListStatus::Working, "        WORKING ", kAttrStatusBusy, false},
    {TraceListStatus::Process, "        PROCESS ", kAttrStatusBusy, false},
    {TraceListStatus::Tracking, "        TRACKING", kAttrStatusBusy, false},
    {TraceListStatus::NoAccess, "        NOACCESS", kAttrStatusBusy, false},
    {TraceListStatus::NoFile, "       no file ", kAttrStatus, true},
    {TraceListStatus::NoSource, "               ", kAttrStatus, true},
};

void Status(Pass& p, TraceListStatus status) {
  for (const StatusText& t : kStatusTexts) {
    if (t.status != status) continue;
    const char* text = t.text;
    if (status == TraceListStatus::CtsBusy && p.w.geometry.width <= 9) text = "        CTS BUSY";
    StatusField(p, text, t.attribute, t.separator);
  }
}

void Progress(Pass& p, const char* text, int value) { TRACE_SetWindowProgress(p.w, text, value); }

// ---- Record column -------------------------------------------------------------------

void LeftGoTo(const Pass& p, int row) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrLeft);
  WIN_GoTo(0, p.Line(row));
}

// The record column of a row, emptied.
void ClearLeft(const Pass& p, int row) {
  LeftGoTo(p, row);
  WIN_ClearToEol(WIN_Cell(' ', kAttrLeft));
}

// The entry after one, null at the end of the table.
const TraceListLine* NextLine(const TraceWindowState& s, std::size_t entry) {
  return entry + 1 < s.lines.size() && s.lines[entry + 1].flags ? &s.lines[entry + 1] : nullptr;
}

// The separator at the end of the record column, coloured by the bookmarks
// of the line (trace bookmarks before address bookmarks).
// The separator at the end of the record column: the colour cell of the
// group of the address where a group holds it, else the plain cell.
void GroupCell(const Pass& p, const AddressValue& address, std::uint32_t cell) {
  const int line = WIN_Cursor().line;
  WIN_GoTo(p.left - 1, line);
  GROUP_SetColorOfAddress(address);
  if (WIN_Cursor().column == p.left - 1) WIN_PutCell(cell);
}

// The separator of a line with a bookmark: the trace bookmark's colour when
// the record or the time up to the next line has one, else the address
// bookmark's when one lies at the line's address; else the group's colour.
void BookmarkSeparator(Pass& p, const TraceListLine& line, const TraceListLine* next, const AddressValue& address) {
  const std::int64_t t0 = line.time;
  const std::int64_t t1 = next && !TRACE_TimeIsUnset(next->time) ? next->time : line.time + 1;
  const int row = WIN_Cursor().line;
  if (BOOKMARK_IsMarked(p.object, line.position, t0, t1)) {
    WIN_GoTo(p.left - 1, row);
    WIN_PutCell(kCellTraceBookmark);
  } else if (BOOKMARK_AnyInRange(address, 1)) {
    WIN_GoTo(p.left - 1, row);
    WIN_PutCell(kCellAddressBookmark);
  } else {
    GroupCell(p, address, kCellSeparator);
  }
}

// The address a line stands for: of its instruction or source line, else
// of its record.
AddressValue LineAddress(const TraceListLine& line) {
  if ((line.flags & (kLineInstruction | kLineSource)) || !line.record) return line.address;
  return line.record->addressValue;
}

// Area 2 of a record, function or nesting row: the record number and the
// separator (bookmark or group colour).
void RecordColumn(Pass& p, const TraceListLine& line, const TraceListLine* next, int row, bool number) {
  LeftGoTo(p, row);
  if (number) WIN_PutTextView(TRACE_FormatRecordNumber(line.Record(), std::max(p.left - 1, 1)));
  BookmarkSeparator(p, line, next, LineAddress(line));
}

// The plain separator at the end of the record column (special rows).
void PlainSeparator(Pass& p, int row) {
  ClearLeft(p, row);
  WIN_GoTo(p.left - 1, p.Line(row));
  WIN_PutCell(kCellSeparator);
}

// The record column of a row without a record: its separator in the
// colour of the address's group.
void GroupSeparator(Pass& p, int row, const AddressValue& address, std::uint32_t cell) {
  ClearLeft(p, row);
  GroupCell(p, address, cell);
}

// ---- Neighbour times ---------------------------------------------------------------------

// The times of the nearest lines before and after an entry that the
// predicate accepts; unset where there is none.
template <class Accept>
void NeighbourTimes(const TraceWindowState& s, std::size_t entry, Accept accept, std::int64_t& before,
                    std::int64_t& after) {
  before = kTraceTimeUnset;
  after = kTraceTimeUnset;
  for (std::size_t i = entry; i-- > 0;) {
    if (accept(s.lines[i])) {
      before = s.lines[i].time;
      break;
    }
  }
  for (std::size_t i = entry + 1; i < s.lines.size() && s.lines[i].flags != 0; ++i) {
    if (accept(s.lines[i])) {
      after = s.lines[i].time;
      break;
    }
  }
}

// The record handed to the item callbacks sits between two slots that hold
// the neighbour times, as the time columns expect of a record array.  The
// slot before also holds the record listed before it when there is one
// (the timing display of a channel shows the change from it).
struct ItemRecords {
  std::array<TraceRecordSlot, 3> slot;
  ItemRecords(const TraceRecord* record, std::int64_t time, std::int64_t before, std::int64_t after,
              const TraceRecord* previous = nullptr) {
    for (TraceRecordSlot& s : slot) TRACE_ClearRecord(s.record);
    if (record) slot[1].record = *record;
    if (!record) slot[1].record.timestamp = time;
    if (previous) slot[0].record = *previous;
    slot[0].record.timestamp = before;
    slot[2].record.timestamp = after;
  }
  const TraceRecord* Record() const { return &slot[1].record; }
};

void ShowItem(Pass& p, std::size_t i, const ItemRecords& records, std::int32_t recordNumber, std::int64_t time) {
  const ListItem& item = p.s.items[i];
  WIN_GoTo(p.itemColumn[i], WIN_Cursor().line);
  if (item.display) item.display(records.Record(), item, p.object, recordNumber, time);
  p.Widen(p.itemColumn[i] + p.ItemWidth(i));
}

// The instruction-level items of a flow row, each followed by a blank; the
// first one may be written by another display (null: left empty).
struct FirstItem {
  bool replaced = false;
  ItemDisplayFn display = nullptr;
  std::uint32_t attribute = kAttrPlain;
};

void ItemLevelItems(Pass& p, const TraceListLine& line, std::int64_t before, std::int64_t after, int row,
                    std::uint32_t attribute, const FirstItem& first = {}) {
  const ItemRecords records(line.record, line.time, before, after);
  WIN_SelectArea(kAreaBody);
  bool isFirst = true;
  for (std::size_t i = 0; i < p.itemColumn.size(); ++i) {
    const ListItem& item = p.s.items[i];
    if (!IsItemLevel(item) || !p.Visible(p.itemColumn[i], p.ItemWidth(i))) continue;
    ItemDisplayFn display = item.display;
    WIN_SetAttribute(attribute);
    if (isFirst && first.replaced) {
      display = first.display;
      WIN_SetAttribute(first.attribute);
    }
    isFirst = false;
    WIN_GoTo(p.itemColumn[i], p.Line(row));
    if (display) display(records.Record(), item, p.object, line.Record(), line.time);
    WIN_SetAttribute(attribute);
    WIN_PutChar(' ');
    p.Widen(p.itemColumn[i] + p.ItemWidth(i));
  }
}

// ---- Depth bars ----------------------------------------------------------------------------

bool InSelectedBlock(const TraceWindowState& s, const TraceNestingBlock& block, TracePosition position) {
  return s.selectedDepth >= 0 && block.identity == s.selectedIdentity && position >= s.selectedStart &&
         position <= s.selectedEnd;
}

void DepthBars(WindowRecord& window, const TraceListLine& line) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s || s->nesting.errorCode >= 10 || s->nestingMode == 0) return;
  const TraceNestingBlock* block = TRACE_FindBlock(s->nesting, line.position);
  if (!block) return;
  int n = block->levels;
  if ((block->flags & 0x2) && block->start == line.position) ++n;
  const bool selected = InSelectedBlock(*s, *block, line.position);
  const std::uint32_t attribute = WIN_Cursor().attribute;
  for (int k = 0; k < n; ++k) {
    if (selected && k == s->selectedDepth) WIN_SetAttribute(kAttrSelectedDepth);
    WIN_PutChar(kGlyphBar);
    WIN_SetAttribute(attribute);
  }
  WIN_PutChar(' ');
}

// ---- Row kinds -----------------------------------------------------------------------------

struct Special {
  int kind;
  const char* prefix;  // four characters
  const char* text;
};
constexpr char kPrefix[] = "\x05\x05\x05 ";
constexpr Special kSpecials[] = {
    {kLineKindFifoOverflow, kPrefix, "TARGET FIFO OVERFLOW"},
    {kLineKindTraceEnable, kPrefix, "TRACE ENABLE"},
    {kLineKindGo, kPrefix, "GO"},
    {kLineKindFlowError, kPrefix, "FLOW ERROR"},
    {kLineKindSpeculationStart, kPrefix, "PROGRAM FLOW SPECULATION START"},
    {kLineKindSpeculationEnd, kPrefix, "PROGRAM FLOW SPECULATION END"},
    {kLineKindFlowUnknown, kPrefix, "PROGRAM FLOW UNKNOWN"},
    {kLineKindJoin, kPrefix, "JOIN"},
};

// The four prefix characters written cell by cell (they hold a 0x00 glyph).
void PutPrefix(const std::uint8_t (&prefix)[4]) {
  for (std::uint8_t c : prefix) WIN_PutChar(c);
}

void BodyRow(Pass& p, int row, int column, std::uint32_t attribute) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(attribute);
  WIN_GoTo(p.scrollColumn, p.Line(row));
  WIN_ClearToEol(WIN_Cell(' ', attribute));
  WIN_GoTo(column, p.Line(row));
}

void EndRow(Pass& p) { p.Widen(WIN_Cursor().column); }

// A row without a record: the plain separator, then the body from column on.
void SpecialRow(Pass& p, int row, int column, std::uint32_t attribute) {
  PlainSeparator(p, row);
  BodyRow(p, row, column, attribute);
}

void ClearRow(Pass& p, int row) {
  ClearLeft(p, row);
  BodyRow(p, row, p.scrollColumn, kAttrPlain);
}

int DrawSpecial(Pass& p, const TraceListLine& line, int row) {
  SpecialRow(p, row, p.s.textColumn, kAttrNotice);
  const int kind = line.Kind();
  if (kind == kLineKindFlowLost) {
    WIN_PutString(kPrefix);
    WIN_PutString(p.object && p.object->kind == TraceKind::Art ? "REALTIME RUN, PROGRAM FLOW LOST"
                                                               : "TARGET FIFO OVERFLOW, PROGRAM FLOW LOST");
  } else if (kind == kLineKindTrap) {
    PutPrefix({' ', 0x05, 0x00, ' '});
    WIN_PutString("trap");
  } else if (kind == kLineKindWatchpoint) {
    PutPrefix({' ', ' ', 0x00, ' '});
    WIN_PutString("watchpoint");
  } else if (kind == kLineKindInterrupt) {
    PutPrefix({' ', 0x05, 0x01, ' '});
    WIN_PutString("interrupt");
  } else {
    for (const Special& s : kSpecials) {
      if (s.kind != kind) continue;
      WIN_PutString(s.prefix);
      WIN_PutString(s.text);
    }
  }
  EndRow(p);
  return 1;
}

int DrawBreakpoint(Pass& p, int row) {
  SpecialRow(p, row, p.s.textColumn, kAttrNotice);
  WIN_PutString("  \x0A breakpoint");
  EndRow(p);
  return 1;
}

int DrawLabel(Pass& p, const TraceListLine& line, int row) {
  SpecialRow(p, row, p.s.textColumn, kAttrPlain);
  WIN_PutString("  \x0A");
  WIN_SetAttribute(kAttrLabel);
  if (const SymbolRecord* symbol = SYM_FindSymbolStartingAt(line.address)) {
    const std::string name = SYM_DisplayName(std::string_view(symbol->name, symbol->nameLength));
    WIN_PutTextView(std::string_view(name).substr(0, kTextMax));
    WIN_PutChar(':');
  }
  EndRow(p);
  return 1;
}

int DrawTaskValue(Pass& p, const TraceListLine& line, int row) {
  SpecialRow(p, row, p.s.gutterWidth, kAttrNotice);
  WIN_PrintRepeated(kGlyphSpecial, 9);
  WIN_PutChar(' ');
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", line.value);
  if (line.valueFlag == 0) {
    WIN_PutString("task: ");
    WIN_PutTextView(TASK_FormatName(line.value));
    WIN_PutString(" (");
    WIN_PutString(hex);
    WIN_PutString(") ");
  } else {
    WIN_PutString("contextid: ");
    WIN_PutString(hex);
  }
  EndRow(p);
  return 1;
}

int DrawGroup(Pass& p, std::size_t entry, int row) {
  const TraceListLine& line = p.s.lines[entry];
  GroupSeparator(p, row, line.address, kCellSeparator);
  BodyRow(p, row, 0, kAttrPlain);
  WIN_PrintRepeated(kGlyphSpecial, 9);
  WIN_PutString(" group \"");
  WIN_PutString(GROUP_NameOfAddress(line.address).c_str());
  WIN_PutString("\" ");
  EndRow(p);
  std::int64_t before, after;
  NeighbourTimes(p.s, entry, [](const TraceListLine& l) { return l.flags == 0x6100; }, before, after);
  ItemLevelItems(p, line, before, after, row, kAttrPlain);
  return 1;
}

int DrawPreformatted(Pass& p, const TraceListLine& line, int row) {
  GroupSeparator(p, row, line.address, kCellSeparator);
  BodyRow(p, row, p.s.gutterWidth, kAttrPlain);
  DepthBars(p.w, line);
  if (line.cells && line.cellCount > 0) WIN_PutCells(line.cells, std::min(line.cellCount, 0x10000));
  EndRow(p);
  return 1;
}

int DrawProtocol(Pass& p, const TraceListLine& line, int row) {
  const int n = std::max<int>(line.lines, 1);
  const TraceProtocolSource* source = p.s.protocol.get();
  // Only the rows within the window are cleared.
  for (int k = std::max(0, -row); k < n && row + k < p.rows; ++k) {
    LeftGoTo(p, row + k);
    WIN_SetAttribute(kAttrRowEmpty);
    WIN_ClearToEol(WIN_Cell(' ', kAttrRowEmpty));
    BodyRow(p, row + k, 0, kAttrPlain);
  }
  if (source && source->drawEvent) {
    // The decoder writes all rows itself (the area drops those outside the
    // window), in the colours of its stage.
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrPlain);
    WIN_GoTo(0, p.Line(row));
    source->drawEvent(source->engine, line.value, line.valueFlag, p.Line(row), n);
    EndRow(p);
  }
  LeftGoTo(p, row + n - 1);
  WIN_PutTextView(TRACE_FormatRecordNumber(line.Record(), std::max(p.left - 1, 1)));
  return n;
}

// A record row.
int DrawRecord(Pass& p, std::size_t entry, int row) {
  TraceWindowState& s = p.s;
  const TraceListLine& line = s.lines[entry];
  const TraceListLine* next = NextLine(s, entry);
  ClearLeft(p, row);
  WIN_GoTo(0, p.Line(row));
  if (line.flags & (kLineOutside | kLinePlaceholder)) {
    std::string text;
    if (line.flags & kLineOutside)
      text = p.object && line.Record() > p.object->Last() ? "+**************" : "-**************";
    else
      text = " ??????????????";
    text.resize(static_cast<std::size_t>(std::max(p.left - 1, 0)), text.back());
    WIN_PutTextView(text);
    WIN_PutCell(kCellSeparator);
    BodyRow(p, row, p.scrollColumn, kAttrPlain);
    return 1;
  }
  RecordColumn(p, line, next, row, true);

  const auto isRecordLine = [](const TraceListLine& l) {
    return l.Kind() == kLineKindRecord || (l.Kind() == 0 && (l.flags & kLineRecord));
  };
  std::int64_t before, after;
  NeighbourTimes(s, entry, isRecordLine, before, after);

  std::uint32_t attribute = kAttrPlain;
  if (line.record && !s.markList.empty() && !IsEnd(s.markList.front())) {
    // The evaluation may read the record after this one into the slot
    // behind it: give it a copy with room.
    std::array<TraceRecordSlot, 2> copy;
    copy[0].record = *line.record;
    TRACE_ClearRecord(copy[1].record);
    if (TRACE_EvalRecordItems(p.object, line.Record(), &copy[0].record, s.markList.data(), 0x1FF) == 0)
      attribute = kAttrMarkedRow;
  }
  BodyRow(p, row, p.scrollColumn, attribute);
  // The records of the lines lie in order in the window's record array,
  // behind its empty first slot.
  const TraceRecord* previous =
      line.record && line.record > s.records.data() && line.record < s.records.data() + s.records.size()
          ? line.record - 1
          : nullptr;
  const ItemRecords records(line.record, line.time, before, after, previous);
  const bool ref = p.object && line.Record() == p.object->Ref();
  for (std::size_t i = 0; i < p.itemColumn.size(); ++i) {
    const ListItem& item = s.items[i];
    const int width = p.ItemWidth(i);
    if (!p.Visible(p.itemColumn[i] - 1, width + 1)) continue;
    if (ref && i > 0) {
      WIN_GoTo(p.itemColumn[i] - 1, p.Line(row));
      WIN_PutCell(kCellRefSeparator);
    }
    bool empty = !line.record;
    if (line.record) {
      if ((item.flags & 0x80000000u) && (line.record->control[0] & 2)) empty = true;
      if (TRACE_RecordLacksData(p.object, *line.record) && !(item.flags & 0x8000000u)) empty = true;
    }
    if (empty) continue;
    WIN_SetAttribute(attribute);
    ShowItem(p, i, records, line.Record(), line.time);
  }
  return 1;
}

// The register accesses and computed address of an instruction.
void DiagText(const DecodedInstruction& d) {
  WIN_PutString(" --> ");
  for (int k = 0; k < 5; ++k) {
    const std::uint32_t pair = d.accessDetails[k];
    const std::uint8_t flags = static_cast<std::uint8_t>(pair >> 8);
    const std::uint8_t reg = static_cast<std::uint8_t>(pair);
    if (flags == 0) break;
    if (reg == 0) continue;
    if (flags & 1) WIN_PutString("RD-");
    if (flags & 2) WIN_PutString("WR-");
    char text[16];
    std::snprintf(text, sizeof text, "%02X ", reg);
    WIN_PutString(text);
    if (flags & 0x10) {
      std::snprintf(text, sizeof text, "%08X ", d.accessDetails[5 + k]);
      WIN_PutString(text);
    }
  }
  const std::uint8_t first = static_cast<std::uint8_t>(d.accessDetails[0] >> 8);
  char text[32];
  if (first & 0x20) {
    std::snprintf(text, sizeof text, "(%08X) ", d.extraValue);
    WIN_PutString(text);
  }
  if (d.flags != 0) {
    std::snprintf(text, sizeof text, "| %X", d.flags);
    WIN_PutString(text);
    if (d.flags & 3) {
      std::snprintf(text, sizeof text, ", %08X", d.target);
      WIN_PutString(text);
    }
  }
}

int DrawInstruction(Pass& p, std::size_t entry, int row) {
  TraceWindowState& s = p.s;
  const TraceListLine& line = s.lines[entry];
  const TraceListLine* next = NextLine(s, entry);
  ClearLeft(p, row);
  BookmarkSeparator(p, line, next, line.address);
  if (row >= 0 && row < 255) s.rowSourceLine[row] = -1;

  BodyRow(p, row, s.textColumn, kAttrPlain);
  if (p.object && (p.object->options & 0x40000000u)) {
    WIN_PutChar(static_cast<std::uint8_t>('0' + (line.core & 0x7)));
    WIN_PutChar(' ');
  } else {
    WIN_PutString("  ");
  }
  WIN_PutChar((line.flags & kLineResync) ? kGlyphResync : kGlyphBar);
  WIN_PutChar(' ');
  if (s.options & kListAddress) {
    WIN_SetAttribute(kAttrLabel);
    WIN_GoTo(WIN_Cursor().column - 1, p.Line(row));
    EMU_PrintAddress(line.address);
    WIN_SetAttribute(kAttrPlain);
    WIN_PutChar(' ');
  }
  // A line without code bytes: neither the recording nor target memory
  // gave the code at its address; its bytes and text show as unknown, as
  // unreadable code does in the code lists.
  static const std::uint8_t kNoCode[4] = {0, 0, 0, 0};
  const std::uint8_t* code = line.code ? line.code : kNoCode;
  char text[160];
  char symbolic[8];
  DecodedInstruction decoded;
  DIS_FormatInstruction(line.address, code, 0, std::span<char>(text, sizeof text),
                        std::span<char>(symbolic, sizeof symbolic), 0, decoded);
  if (!line.code) {
    constexpr std::string_view kUnknownText = "??????????";
    kUnknownText.copy(text, kUnknownText.size());
    decoded.textLength = static_cast<std::uint32_t>(kUnknownText.size());
  }
  if (s.options & kListCode) {
    const int start = WIN_Cursor().column;
    const int bytes = std::min<int>((s.codeWidth - 1) / 2, static_cast<int>(std::min(decoded.length, 4u)));
    WIN_SetAttribute(kAttrCode);
    char hex[4];
    for (int k = bytes - 1; k >= 0; --k) {
      if (line.code)
        std::snprintf(hex, sizeof hex, "%02X", code[k]);
      else
        std::snprintf(hex, sizeof hex, "??");
      WIN_PutString(hex);
    }
    WIN_SetAttribute(kAttrPlain);
    WIN_GoTo(start + s.codeWidth, p.Line(row));
  }
  if (s.options & kListLabel) SYM_PrintLabelColumn(line.address, s.labelWidth);
  if (s.options & kListExec) {
    WIN_PutString((line.flags & kLineNotExecuted) ? "notexec " : (line.flags & kLineExecUnknown) ? "???exec "
                                                                                                   : "        ");
  }
  const int textStart = WIN_Cursor().column;
  if (line.flags & kLineNotExecuted) WIN_SetAttribute(kAttrLabel);
  std::string_view listing(text, std::min<std::size_t>(decoded.textLength, sizeof text));
  // The comment is the part after the operands (" ; " and the rest).
  std::string_view comment;
  if (const std::size_t cut = listing.find(" ;"); cut != std::string_view::npos) {
    comment = listing.substr(cut + 2);
    while (!comment.empty() && comment.front() == ' ') comment.remove_prefix(1);
    listing = listing.substr(0, cut);
  }
  WIN_PutTextView(listing.substr(0, kTextMax));
  if (line.flags & kLineExecUnknown) WIN_PutString(" ???");
  if ((s.options & kListComment) && !comment.empty()) {
    const int at = std::max(textStart + s.mnemonicWidth, WIN_Cursor().column + 1);
    WIN_GoTo(at, p.Line(row));
    WIN_SetAttribute(kAttrCode);
    WIN_PutString(" ; ");
    WIN_PutTextView(comment);
  }
  WIN_SetAttribute(kAttrPlain);
  if (s.options & kListDiag) DiagText(decoded);
  EndRow(p);
  if (s.options & kItemLevelOptions) {
    std::int64_t before, after;
    NeighbourTimes(s, entry, [](const TraceListLine& l) { return (l.flags & kLineInstruction) != 0; }, before,
                   after);
    ItemLevelItems(p, line, before, after, row, kAttrPlain);
  }
  return 1;
}

// The first of the line records that start at an address: the records of
// one start follow each other in the line chain, behind the record of the
// address before it.
const LineRecord* FirstRecordAt(const AddressValue& address) {
  const LineRecord* chosen = SYM_FindExactLineRecord(address);
  if (!chosen || address.offset == 0) return chosen;
  const LineRecord* r = SYM_FindLineRecord(AddressValue{address.offset - 1, address.access});
  for (int k = 0; r && k < 64 && r->start <= address.offset; ++k, r = SYM_NextLine(r))
    if (r->start == address.offset) return r;
  return chosen;
}

// The lines of a line record, cut to `limit` (0: no cut).
std::uint32_t LinesOf(const LineRecord& r, std::uint32_t limit) {
  const std::uint32_t n = r.lastLine >= r.firstLine ? r.lastLine - r.firstLine + 1 : 1;
  return limit ? std::min(n, limit) : n;
}

// Calls fn(record, lines) for the records whose lines a source entry shows,
// each cut to `limit`: from the first that starts at the address up to the
// one that gives the address its line; when that one is not met on the
// way, it alone.  Allocates nothing: the flow lines count by it.
template <class Fn>
void ForEachSourceRecord(const AddressValue& address, std::uint32_t limit, Fn&& fn) {
  const LineRecord* inForce = SYM_FindExactLineRecord(address);
  if (!inForce) return;
  const LineRecord* first = FirstRecordAt(address);
  bool met = false;
  int k = 0;
  for (const LineRecord* r = first; r && r->start == address.offset && k < 64 && !met; r = SYM_NextLine(r), ++k)
    met = r == inForce;
  if (!met) {
    fn(inForce, LinesOf(*inForce, limit));
    return;
  }
  for (const LineRecord* r = first;; r = SYM_NextLine(r)) {
    fn(r, LinesOf(*r, limit));
    if (r == inForce) return;
  }
}

struct SourceRecord {
  const LineRecord* record;
  std::uint32_t lines;
};
std::vector<SourceRecord> SourceRecordsAt(const AddressValue& address, std::uint32_t limit) {
  std::vector<SourceRecord> out;
  ForEachSourceRecord(address, limit,
                      [&](const LineRecord* r, std::uint32_t lines) { out.push_back(SourceRecord{r, lines}); });
  return out;
}

int DrawSource(Pass& p, std::size_t entry, int row, int limit) {
  TraceWindowState& s = p.s;
  const TraceListLine& line = s.lines[entry];
  limit = std::clamp(limit, 1, kSourceLimit);
  const std::vector<SourceRecord> records = SourceRecordsAt(line.address, static_cast<std::uint32_t>(limit));
  std::uint32_t total = 0;
  for (const SourceRecord& r : records) total += r.lines;
  // The last `limit` lines of them, a row each.
  std::uint32_t skip = total > static_cast<std::uint32_t>(limit) ? total - static_cast<std::uint32_t>(limit) : 0;
  int drawn = 0;
  std::uint32_t scratch[256];
  for (const SourceRecord& at : records) {
    const LineRecord* record = nullptr;
    std::uint32_t number = SYM_OpenSourceLines(line.address, at.record, &record, true, at.lines);
    while (number != 0 && drawn < limit) {
      if (skip > 0) {
        --skip;
        WIN_OutputToCells(scratch, 256);
        number = SYM_ReadSourceLine(nullptr, 1, nullptr);
        continue;
      }
      const int r = row + drawn;
      GroupSeparator(p, r, line.address, kCellSeparator);
      // The line number, right-aligned in at most 10 columns.
      const std::string digits = std::to_string(number);
      if (digits.size() <= 10) PutAt(std::max(p.left - 2 - static_cast<int>(digits.size()), 0), p.Line(r), digits);
      BodyRow(p, r, s.textColumn, kAttrSource);
      if (s.IsNestingList()) DepthBars(p.w, line);
      if (r >= 0 && r < 255) {
        s.rowSourceLine[r] = static_cast<std::int32_t>(number);
        s.rowSourceColumn[r] = static_cast<std::uint8_t>(std::min(WIN_Cursor().column, 255));
      }
      const std::uint32_t following = SYM_ReadSourceLine(nullptr, s.IsNestingList() ? 3 : 1, nullptr);
      EndRow(p);
      ++drawn;
      number = following;
    }
  }
  if (drawn == 0) return 0;
  if (s.options & kItemLevelOptions) {
    std::int64_t before, after;
    NeighbourTimes(s, entry, [](const TraceListLine& l) { return (l.flags & kLineSource) != 0; }, before, after);
    ItemLevelItems(p, line, before, after, row + drawn - 1, drawn == 1 ? 0x201C00 : kAttrSource);
  }
  return drawn;
}

// The error text of a function row without a block.
std::string NestingErrorText(const TraceNestingContext& n) {
  const char* text = n.errorCode == 1   ? "too many functions at "
                     : n.errorCode == 2 ? "overflow at "
                     : n.errorCode == 3 ? "underflow at "
                                        : "error at ";
  return std::string(text) + std::to_string(n.errorRecord);
}

int DrawFunction(Pass& p, std::size_t entry, int row) {
  TraceWindowState& s = p.s;
  const TraceListLine& line = s.lines[entry];
  const TraceListLine* next = NextLine(s, entry);
  ClearLeft(p, row);
  RecordColumn(p, line, next, row, true);
  BodyRow(p, row, s.gutterWidth, kAttrPlain);
  const TraceNestingContext& n = s.nesting;
  const TraceNestingBlock* block = nullptr;
  if (n.errorCode >= 10) {
    WIN_SetAttribute(kAttrError | (WIN_Cursor().attribute & 0x300));
    WIN_PutString("memory overflow");
  } else {
    block = s.IsNestingList() || s.kind == TraceListKind::Nesting ? TRACE_FindBlock(n, line.position) : nullptr;
    if (!block) {
      if (n.errorCode >= 1) {
        WIN_SetAttribute(kAttrError | (WIN_Cursor().attribute & 0x300));
        WIN_PutTextView(NestingErrorText(n));
      }
    } else {
      int levels = block->levels;
      bool entryForm = (block->flags & 0x1) != 0;
      if ((block->flags & 0x3) == 0x3) {
        entryForm = line.value != 0;
        if (entryForm) ++levels;
      }
      const bool selected = InSelectedBlock(s, *block, line.position);
      const auto put = [&](std::uint8_t c, bool atDepth) {
        const std::uint32_t a = WIN_Cursor().attribute;
        if (selected && atDepth) WIN_SetAttribute(kAttrSelectedDepth);
        WIN_PutChar(c);
        WIN_SetAttribute(a);
      };
      if (entryForm) {
        for (int k = 0; k < levels - 1; ++k) put(kGlyphBar, k == s.selectedDepth);
        const bool at = levels - 1 == s.selectedDepth;
        put(0x03, at);
        put((block->flags & 0x80) ? 0x00 : (block->flags & 0x4) ? 0x01 : 0x05, at);
      } else {
        const int bars = std::max(levels - block->indent, 0);
        for (int k = 0; k < bars; ++k) put(kGlyphBar, k == s.selectedDepth);
        const bool at = bars == s.selectedDepth;
        put(0x09, at);
        for (int k = 0; k < block->indent; ++k) put(0x0D, at);
        const TraceNestingBlock* partner = block->partner;
        put(partner && (partner->flags & 0x80) ? 0x00 : partner && (partner->flags & 0x4) ? 0x04 : 0x05, at);
        WIN_SetAttribute(WIN_Cursor().attribute | kAttrExit);
      }
      if (SYM_PrintAddressSymbol(line.address, kTextMax) <= 0) EMU_PrintAddress(line.address);
    }
  }
  const int functionEnd = WIN_Cursor().column;
  WIN_SetAttribute((WIN_Cursor().attribute & ~0xFC00u) | kAttrExit);
  WIN_ClearToEol(WIN_Cell(' ', WIN_Cursor().attribute));
  EndRow(p);

  // Instruction-level items: the first shows the block's value.
  std::int64_t before, after;
  NeighbourTimes(s, entry, [](const TraceListLine& l) { return l.Kind() == kLineKindFunction; }, before, after);
  const ItemRecords records(line.record, line.time, before, after);
  bool first = true;
  for (std::size_t i = 0; i < p.itemColumn.size(); ++i) {
    const ListItem& item = s.items[i];
    if (!IsItemLevel(item) || !p.Visible(p.itemColumn[i], p.ItemWidth(i))) continue;
    WIN_SetAttribute(WIN_Cursor().attribute & ~0xFC00u);
    WIN_GoTo(p.itemColumn[i], p.Line(row));
    if (first) {
      first = false;
      if (n.errorCode < 10 && block && block->start == line.position && block->partner &&
          (block->flags & 0x3) != 0x3 && (block->flags & 0x3) != 0) {
        if (block->flags & 0x2) WIN_SetAttribute(WIN_Cursor().attribute | kAttrExit);
        TRACE_PrintNestingTime(block->value, p.ItemWidth(i), n.kind);
      }
    } else if (item.display) {
      item.display(records.Record(), item, p.object, line.Record(), line.time);
    }
    WIN_PutChar(' ');
    p.Widen(p.itemColumn[i] + p.ItemWidth(i));
  }

  // Buttons and the source reference, before the first instruction-level item.
  const int e = p.firstItemLevel >= 0 ? p.firstItemLevel : p.scrollColumn + p.columns;
  if (e > 8) {
    s.sourceColumn = e - 8;
    WIN_SetAttribute(kAttrPlain);
    WIN_GoTo(e - 8, p.Line(row));
    WIN_PutCell(0x07000000u | 0x08);
    WIN_PutCell(0x07000000u | 0x09);
    WIN_PutCell(0x08000000u | 0x02);
    WIN_PutCell(0x08000000u | 0x03);
    const LineRecord* lineRecord = line.value != 0 ? SYM_FindLineRecord(line.address) : nullptr;
    if (lineRecord) {
      const std::string numberText = "\\" + std::to_string(lineRecord->lastLine);
      const std::string file = SYM_SourceFileName(lineRecord->source) + numberText;
      const int gap = e - functionEnd;
      std::string reference;
      if (gap > static_cast<int>(file.size()) + 12) reference = file;
      else if (gap > static_cast<int>(numberText.size()) + 12) reference = numberText;
      if (!reference.empty()) {
        WIN_SetAttribute(kAttrSourceRef);
        PutAt(e - 12 - static_cast<int>(reference.size()), p.Line(row), reference);
      }
    }
  }
  return 1;
}

// Nesting entry and exit rows of nesting lists.
int DrawNestingRow(Pass& p, std::size_t entry, int row) {
  TraceWindowState& s = p.s;
  const TraceListLine& line = s.lines[entry];
  const TraceListLine* next = NextLine(s, entry);
  ClearLeft(p, row);
  RecordColumn(p, line, next, row, line.Kind() != kLineKindNestExit2);
  BodyRow(p, row, s.gutterWidth, kAttrPlain);
  DepthBars(p.w, line);
  EndRow(p);
  const auto isNesting = [](const TraceListLine& l) {
    const int k = l.Kind();
    return k == kLineKindNestEntry || k == kLineKindNestExit || k == kLineKindNestExit2;
  };
  std::int64_t before, after;
  NeighbourTimes(s, entry, isNesting, before, after);
  // The first item shows the time (energy) up to the next nesting row;
  // benchmark-counter lists leave it empty.
  FirstItem first;
  first.replaced = true;
  first.attribute = kAttrSource;
  if (s.nesting.kind != 2) {
    const ListItem* fore = ANA_FindMasterItem(s.nesting.kind == 1 ? "energy.Fore" : "ti.Fore");
    first.display = fore ? fore->display : nullptr;
  }
  ItemLevelItems(p, line, before, after, row, kAttrPlain, first);
  if (p.firstItemLevel > 8) {
    WIN_SelectArea(kAreaBody);
    WIN_GoTo(p.firstItemLevel - 8, p.Line(row));
    WIN_PutCell(0x05000000u | 0x08);
    WIN_PutCell(0x05000000u | 0x09);
    WIN_PutCell(0x06000000u | 0x02);
    WIN_PutCell(0x06000000u | 0x03);
  }
  return 1;
}

int DrawTask(Pass& p, const TraceListLine& line, int row) {
  // The rows of a task switch: the awareness marks their record column as
  // a switch line's and gives their texts or draws them itself; without an
  // answer the row shows the task value.  All its rows in the window are
  // made ready first, so that the marks stay on every one of them.
  if (!line.record) return DrawTaskValue(p, line, row);
  for (int i = std::min<int>(line.lines, p.rows - row) - 1; i >= 0; --i)
    SpecialRow(p, row + i, p.s.textColumn, kAttrNotice);
  std::vector<std::string> texts;
  const int drawn = TASK_ListSwitchLines(*line.record, nullptr, line.lines, line.value, line.valueFlag, texts);
  if (drawn == 0) return DrawTaskValue(p, line, row);
  if (drawn < 0) {
    EndRow(p);
    return line.lines;
  }
  for (std::size_t i = 0; i < texts.size() && row + static_cast<int>(i) < p.rows; ++i) {
    const int at = row + static_cast<int>(i);
    if (at >= row + line.lines) SpecialRow(p, at, p.s.textColumn, kAttrNotice);
    WIN_SelectArea(kAreaBody);
    WIN_SetAttribute(kAttrNotice);
    WIN_GoTo(p.s.textColumn, p.Line(at));
    WIN_PutString(texts[i].c_str());
    EndRow(p);
  }
  return std::max<int>(line.lines, static_cast<int>(texts.size()));
}

// One entry of the line table; the rows it took.
int DrawEntry(Pass& p, std::size_t entry, int row) {
  const TraceListLine& line = p.s.lines[entry];
  if (line.lines == 0) return 0;
  const int kind = line.Kind();
  switch (kind) {
    case kLineKindFifoOverflow:
    case kLineKindFlowLost:
    case kLineKindTraceEnable:
    case kLineKindGo:
    case kLineKindFlowError:
    case kLineKindSpeculationStart:
    case kLineKindSpeculationEnd:
    case kLineKindFlowUnknown:
    case kLineKindJoin:
    case kLineKindTrap:
    case kLineKindWatchpoint:
    case kLineKindInterrupt: return DrawSpecial(p, line, row);
    case kLineKindTaskValue: return DrawTaskValue(p, line, row);
    case kLineKindGroup: return DrawGroup(p, entry, row);
    case kLineKindPreformatted: return DrawPreformatted(p, line, row);
    case kLineKindTask: return DrawTask(p, line, row);
    case kLineKindProtocol: return DrawProtocol(p, line, row);
    case kLineKindNestEntry:
    case kLineKindNestExit:
    case kLineKindNestExit2: return DrawNestingRow(p, entry, row);
    case kLineKindFunction: return DrawFunction(p, entry, row);
    default: break;
  }
  if (kind == kLineKindRecord || (line.flags & (kLineRecord | kLineOutside | kLinePlaceholder)))
    return DrawRecord(p, entry, row);
  // A flow entry: its label row, its source rows and its instruction row.
  int used = 0;
  if (line.flags & kLineLabel) used += DrawLabel(p, line, row);
  if (line.flags & kLineSource) {
    // The source rows the line builder counted for the entry.
    const int others = ((line.flags & kLineLabel) ? 1 : 0) + ((line.flags & kLineInstruction) ? 1 : 0);
    const int rows = line.lines - others;
    int drawn = DrawSource(p, entry, row + used, others > 0 && rows > 0 ? rows : kSourceLimit);
    const int taken = std::max(drawn, rows > 0 && others > 0 ? rows : drawn);
    if (drawn < taken) {
      // Fewer lines than counted: they stand above the instruction, the
      // rows above them stay empty.
      for (int r = 0; r < taken - drawn; ++r) {
        if (row + used + r >= 0 && row + used + r < 255) p.s.rowSourceLine[row + used + r] = -1;
        ClearRow(p, row + used + r);
      }
      drawn = DrawSource(p, entry, row + used + taken - drawn, drawn);
    }
    used += taken;
  }
  if (line.flags & kLineInstruction) used += DrawInstruction(p, entry, row + used);
  if (used == 0 && (line.flags & kLineBreakpoint)) used = DrawBreakpoint(p, row);
  return used > 0 ? used : line.lines;
}

// ---- The pass ------------------------------------------------------------------------------

int Incomplete(WindowRecord& w) {
  w.redraw |= kRedrawPartial;
  WIN_SetDrawIncomplete(true);
  return 4;
}

// A print window, or a window whose whole content is being printed.
bool Printing(const WindowRecord& w) { return w.kind == kWinKindPrint || w.printing; }

bool OverBudget(const Pass& p) { return OS_GetTimeMs() - p.started > kPassBudgetMs; }

// Steps 6 and 7: the context tracking and the nesting analysis; 0 to go on,
// else the result of the pass.
int Analyses(Pass& p, bool printing, bool& ctsBusy) {
  TraceWindowState& s = p.s;
  WindowRecord& w = p.w;
  if (s.IsNestingList()) {
    if (w.redraw & kListFlagCtsReset0) CTS_ResetView(0);
    if (w.redraw & kListFlagCtsReset1) CTS_ResetView(1);
    if (w.redraw & kListFlagCtsResetAll) CTS_ResetContext();
    w.redraw &= ~(kListFlagCtsReset0 | kListFlagCtsReset1 | kListFlagCtsResetAll);
    WIN_SetCurrent(&w);
    const int r = CTS_UpdateForView(p.object, kTracePositionNone, 0);
    if (r == 0) {
      Status(p, TraceListStatus::Working);
      Progress(p, "Working...", CTS_GetProgress());
      return Incomplete(w);
    }
    if (r == 2) {
      ctsBusy = true;
      if (printing) return 3;
    }
    if (r == 1) s.nestingPending = true;
  }
  if (s.nestingMode == 0) return 0;
  if (w.redraw & kListFlagNestingRebuild) {
    if (TRACE_RestartNesting(s.nesting, 0) == 0) {
      w.redraw &= ~kListFlagNestingRebuild;
      s.nestingPending = true;
    }
  }
  while (s.nestingPending) {
    const int r = s.nestingArgument != 0 ? TRACE_NestingArgSlice(p.object, s.nesting, s.nestingArgument)
                                         : TRACE_NestingSlice(p.object, s.nesting, printing);
    if ((r & 0x2800) == 0) {
      s.nestingPending = false;
      TRACE_SetWindowState(w, p.object);
      break;
    }
    if (OverBudget(p)) {
      const std::int64_t first = p.object->First();
      const std::int64_t span = std::max<std::int64_t>((p.object->Last() - first) / 256, 1);
      const std::int64_t done = std::max<std::int64_t>((s.nesting.analysedRecord - first) / 256, 0);
      Status(p, TraceListStatus::Process);
      Progress(p, "Processing...", static_cast<int>(std::min<std::int64_t>(done * 200 / span, 200)));
      return Incomplete(w);
    }
  }
  return 0;
}

// Step 9: tracking.
int Tracking(Pass& p) {
  TraceWindowState& s = p.s;
  if (s.trackKind == 0) return 0;
  std::int32_t record = s.trackedRecord;
  if (s.trackKind == 2 || s.trackKind == 3) {
    record = ANA_RecordAtTime(p.object, s.trackTime);
    if (record == TRACE_UNSET) return -1;
    s.trackPosition = kTracePositionNone;
  } else if (s.trackKind != 6) {
    s.trackPosition = kTracePositionNone;
  }
  s.anchor = s.trackKind == 6 ? s.trackPosition : static_cast<TracePosition>(record) << 16;
  if (s.trackKind == 6) record = static_cast<std::int32_t>(s.trackPosition >> 16);
  s.trackedRecord = record;
  s.cursorRecord = record;
  s.drawn = false;
  s.rowOffset = 0;
  s.pendingScroll = (p.rows - 1) / 2;
  s.trackKind = 0;
  s.selectionMode = 2;
  return 0;
}

// The first entry drawn and its row: the anchor entry sits on the last row
// minus the row offset; walk back until the top row is covered.
void FirstEntry(Pass& p, std::int32_t anchorEntry, std::size_t& entry, int& row) {
  if (p.s.findList) {
    // The rows of a find-result list are plain: the line source put the
    // hit at the vertical origin into the first entry after the one before.
    entry = std::min(static_cast<std::size_t>(std::max(p.s.firstLine, 0)), p.s.lines.size() - 1);
    row = 0;
    return;
  }
  entry = std::min(static_cast<std::size_t>(std::max(anchorEntry, 0)), p.s.lines.size() - 1);
  row = (p.rows - 1) - p.s.rowOffset;
  while (entry > 0 && row > 0) {
    --entry;
    row -= p.s.lines[entry].lines;
  }
}

void ScrollBars(Pass& p, std::int32_t lastDrawn) {
  TraceWindowState& s = p.s;
  WindowRecord& w = p.w;
  WIN_SetCurrent(&w);
  WIN_SetColumnScrollRaw(w.contentWidth, p.scrollColumn, p.columns);
  if (s.findList) {
    WIN_SetLineScroll();
    return;
  }
  const std::int64_t first = p.object->First();
  const std::int64_t span = static_cast<std::int64_t>(p.object->Last()) - first;
  s.scrollShift = span >= 0 && span < (std::int64_t{1} << 30) ? 0 : 16;
  const std::int64_t round = (std::int64_t{1} << s.scrollShift) - 1;
  const std::int64_t total = (std::max<std::int64_t>(span, 0) + round) >> s.scrollShift;
  std::int64_t position = (s.topRecord - first + round) >> s.scrollShift;
  const std::int64_t visible = std::max<std::int64_t>((lastDrawn - s.topRecord + round) >> s.scrollShift, 0);
  position = std::max<std::int64_t>(std::min(position, total - visible), 0);
  WIN_SetLineScrollRaw(static_cast<int>(total), static_cast<int>(position), static_cast<int>(visible));
}

void Measure(Pass& p) {
  WindowRecord& window = p.w;
  p.started = OS_GetTimeMs();
  p.rows = std::max(std::min<int>(window.geometry.height - window.geometry.shownTop,
                                  window.bufferHeight - window.bufferTop),
                    1);
  p.columns = std::max(std::min<int>(window.geometry.width - window.geometry.shownLeft,
                                     window.bufferWidth - window.bufferLeft),
                       1);
  p.left = window.headerColumns;
  p.scrollColumn = window.geometry.scrollColumn;
  p.scrollLine = window.geometry.scrollLine;
}

// Steps 13 to 17 of a pass: the status field, the rows from the line
// table, the rest of the window, the scroll bars and the cursor.
int DrawRows(Pass& p, std::int32_t anchorEntry, bool resuming, bool ctsBusy) {
  WindowRecord& window = p.w;
  TraceWindowState& s = p.s;
  TraceObject* object = p.object;
  const bool printing = Printing(window);
  // 13. Status field and the state of this pass.
  if (const FindAllScan* scan = s.findList ? s.findAll.get() : nullptr) {
    // The hit count in the place of the record title.
    char text[24];
    std::snprintf(text, sizeof text, "%15d ", static_cast<int>(scan->hitCount));
    StatusField(p, text, scan->done ? kAttrStatus : kAttrStatusBusy, false);
  } else {
    Status(p, ctsBusy ? TraceListStatus::CtsBusy : TraceListStatus::Record);
  }
  s.drawn = true;
  DIS_BeginSequence();

  // 14. The rows.
  std::size_t entry = 0;
  int row = 0;
  if (resuming) {
    entry = static_cast<std::size_t>(s.resume.entry);
    row = s.resume.row;
    p.widest = s.resume.widest;
  } else {
    FirstEntry(p, anchorEntry, entry, row);
    // A table that begins below the top row leaves the rows above empty.
    for (int r = 0; r < std::min(row, p.rows); ++r) ClearRow(p, r);
    s.firstLine = static_cast<std::int32_t>(entry);
    s.topRow = row;
    s.topRecord = s.lines[entry].Record();
    if (s.rowSourceLine[0] != -1) std::fill(std::begin(s.rowSourceLine), std::end(s.rowSourceLine), -1);
  }
  s.resume.entry = -1;
  std::int32_t lastDrawn = s.topRecord;
  int pastRow = -1;
  // The end of the list: the range end, else the last record.
  const std::int32_t endRecord = s.rangeEnd != TRACE_UNSET ? s.rangeEnd : object->Last();
  const auto beyond = [&](const TraceListLine& line) {
    return line.Record() > endRecord || (line.IsOutside() && line.Record() > object->Last());
  };
  bool endReached = false;
  while (row < p.rows && entry < s.lines.size() && s.lines[entry].flags != 0) {
    if (row > 0 && OverBudget(p)) {
      // Out of time: the next pass goes on with this entry.
      s.resume.entry = static_cast<std::int32_t>(entry);
      s.resume.row = row;
      s.resume.anchor = s.anchor;
      s.resume.rowOffset = s.rowOffset;
      s.resume.anchorEntry = anchorEntry;
      s.resume.widest = p.widest;
      s.resume.scrollLine = p.scrollLine;
      if (p.searchProgress >= 0) {
        Progress(p, "Searching...", p.searchProgress);
      } else {
        Progress(p, "Working...", static_cast<int>(row * 200 / p.rows));
      }
      return Incomplete(window);
    }
    const TraceListLine& line = s.lines[entry];
    if (beyond(line)) {
      endReached = true;
      // A printed list ends with its last row.
      if (printing) break;
    }
    if (p.trackRow < 0 && line.IsAnchor() &&
        (line.position == s.trackPosition || (s.trackedRecord != TRACE_UNSET && line.Record() == s.trackedRecord)))
      p.trackRow = row;
    if (pastRow < 0 && line.IsAnchor() && s.trackedRecord != TRACE_UNSET && line.Record() > s.trackedRecord)
      pastRow = row;
    int used = DrawEntry(p, entry, row);
    if (used <= 0) used = line.lines;
    if (line.IsAnchor() && !line.IsOutside()) lastDrawn = std::max(lastDrawn, line.Record());
    row += used;
    ++entry;
  }
  // Without the tracked line itself: the first row after it.
  if (p.trackRow < 0) p.trackRow = pastRow;
  s.lastDrawnRecord = lastDrawn;
  const bool tableEnds = entry >= s.lines.size() || s.lines[entry].flags == 0;
  if (!endReached && ((tableEnds && lastDrawn >= endRecord) || (!tableEnds && beyond(s.lines[entry])))) endReached = true;

  // 15. Remaining rows, content width, scroll bars.
  for (int r = std::max(row, 0); r < p.rows; ++r) ClearRow(p, r);
  window.contentWidth = std::max(s.contentWidth, p.widest);
  s.refAtDraw = object->Ref();
  const bool endVisible = endReached;
  if (s.findList && s.findAll) {
    // A find-result list's content height is its hit count, the printer's too.
  } else if (printing) {
    // The printer pages by the content height: it ends exactly with the
    // last row once the end lies within the next page, else it goes on.
    std::int32_t height = p.scrollLine + 2 * p.rows + 1;
    if (endReached) {
      height = p.scrollLine + std::max(row, 0);
    } else {
      int rows = 0;
      for (std::size_t e = entry; e < s.lines.size() && s.lines[e].flags != 0 && rows <= p.rows; ++e) {
        if (beyond(s.lines[e])) {
          height = p.scrollLine + p.rows + rows;
          break;
        }
        rows += s.lines[e].lines;
      }
    }
    window.contentHeight = height;
  } else {
    window.contentHeight = p.rows;
  }
  ScrollBars(p, lastDrawn);

  // 17. The cursor: the tracked line once tracking moved the list; the
  // line the user pointed at while the list has the input focus from the
  // pointing (the cursor row moves with the lines when the list scrolls;
  // the mark goes when that line leaves the window, and when the focus
  // goes to another window).
  if (s.selectionMode == 2 && p.trackRow >= 0) {
    s.cursorRow = p.trackRow;
    s.pointedMark = false;
    WIN_SetSelection(window, p.scrollColumn, p.scrollColumn + p.columns - 1, p.Line(p.trackRow));
  } else if (window.highlight.pointerState == 1 && WIN_FocusWindow() == &window) {
    s.pointedMark = s.cursorRow >= 0 && s.cursorRow < p.rows;
    if (s.pointedMark)
      WIN_SetSelection(window, p.scrollColumn, p.scrollColumn + p.columns - 1, p.Line(s.cursorRow));
    else if (window.highlight.selFirst >= 0)
      WIN_EndSelection(window);
  } else if (s.pointedMark) {
    s.pointedMark = false;
    WIN_EndSelection(window);
  }
  s.selectionMode = 0;
  // A complete pass shows the object's state again instead of the progress,
  // unless the hit scan of a find list goes on.
  TRACE_SetWindowState(window, object);
  if (p.searchProgress >= 0) Progress(p, "Searching...", p.searchProgress);

  // 16. The result.
  if (s.findList) return 2;
  return endVisible ? 1 : 2;
}

}  // namespace

std::string TRACE_ItemTitle(const ListItem& item) {
  std::string_view name(item.name, strnlen(item.name, sizeof item.name));
  const std::size_t cut = name.find('\x01');
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  return std::string(name);
}

bool TRACE_RecordLacksData(const TraceObject* object, const TraceRecord& record) {
  return object && (object->options & 0x3) && !(record.flags & 1);
}

int TRACE_ListCheckData(TraceObject* object, WindowRecord& window) {
  if (object && object->stateFn && object->stateFn(object, nullptr) >= 0) {
    TRACE_SetWindowState(window, object);
    return 0;
  }
  TraceWindowState* state = TRACE_ListState(window);
  if (!state) return -1;
  WIN_SetCurrent(&window);
  Pass p{window, *state, object};
  Measure(p);
  // Nothing of an earlier trace (nor the unused buffer) stays on view.
  for (int area : {kAreaTopHeader, kAreaLeftHeader, kAreaBody}) {
    WIN_SelectArea(area);
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearArea();
  }
  Status(p, object && object->role == kTraceRoleSource ? TraceListStatus::NoSource : TraceListStatus::NoFile);
  return -1;
}

void TRACE_ListNestingMark(WindowRecord& window, const TraceListLine& line) { DepthBars(window, line); }

std::uint32_t TRACE_SourceRowCount(const AddressValue& address, std::uint32_t limit) {
  std::uint32_t total = 0;
  ForEachSourceRecord(address, limit, [&](const LineRecord*, std::uint32_t lines) { total += lines; });
  return limit ? std::min(total, limit) : total;
}

void TRACE_WriteListStatus(WindowRecord& window, TraceListStatus status) {
  TraceWindowState* state = TRACE_ListState(window);
  if (!state) return;
  WIN_SetCurrent(&window);
  Pass p{window, *state, state->Object()};
  Measure(p);
  Status(p, status);
}

namespace {
int DrawListWindow(WindowRecord& window);
}  // namespace

// The method whose recording the window shows holds its self-arming while the
// records are read.
int TRACE_ListDraw(WindowRecord& window) {
  const TraceWindowState* s = TRACE_ListState(window);
  const TraceDisplayReading reading(s ? s->Object() : nullptr);
  return DrawListWindow(window);
}

namespace {
int DrawListWindow(WindowRecord& window) {
  TraceWindowState* state = TRACE_ListState(window);
  if (!state) return -1;
  TraceWindowState& s = *state;
  TraceObject* object = s.Object();
  WIN_SetCurrent(&window);
  Pass p{window, s, object};
  Measure(p);
  const bool printing = Printing(window);
  if (printing && window.kind != kWinKindPrint && !s.screenView && object) {
    // The whole content of a window on the screen: from the first record
    // down, as a print window pages it.
    s.screenView = TraceWindowState::ScreenView{s.anchor, s.rowOffset, s.verticalOrigin, s.pendingScroll,
                                                s.followLast};
    s.followLast = false;
    const std::int32_t first = s.rangeStart != TRACE_UNSET ? s.rangeStart : object->First();
    s.anchor = static_cast<TracePosition>(first) << 16;
    s.verticalOrigin = 0;
    s.pendingScroll = 0;
    s.printedRow = p.scrollLine;
    s.resume = TraceWindowState::DrawResume{};
  } else if (!printing && s.screenView) {
    const TraceWindowState::ScreenView& v = *s.screenView;
    s.anchor = v.anchor;
    s.rowOffset = v.rowOffset;
    s.verticalOrigin = v.verticalOrigin;
    s.pendingScroll = v.pendingScroll;
    s.followLast = v.followLast;
    s.screenView.reset();
    s.resume = TraceWindowState::DrawResume{};
  }

  // 1. The trace must be readable.
  if (!object || TRACE_ListCheckData(object, window) != 0) {
    TRACE_SetWindowState(window, object);
    return -1;
  }
  if (s.energySlot && *s.energySlot && TRACE_ListCheckData(*s.energySlot, window) != 0) {
    TRACE_SetWindowState(window, *s.energySlot);
    return -1;
  }
  WIN_SetCurrent(&window);

  // 2. Follow the last record.
  if (s.followLast) {
    s.followLast = false;
    s.anchor = static_cast<TracePosition>(object->Last()) << 16;
    s.resume.entry = -1;
  }

  // A pass that was cut short goes on where it stopped, as long as nothing
  // moved the list in between.
  bool resuming = s.resume.entry >= 0 && s.resume.entry < static_cast<std::int32_t>(s.lines.size()) &&
                        s.drawn && s.resume.anchor == s.anchor &&
                        s.resume.rowOffset == s.rowOffset && s.pendingScroll == 0 && s.trackKind == 0 &&
                        s.resume.scrollLine == p.scrollLine && !printing;

  // 3. Column widths.
  window.continuation = 0;
  TRACE_UpdateColumnWidths(window);
  WIN_SetCurrent(&window);
  Layout(p);

  // 4. The header with the item titles.
  if ((window.redraw & (kRedrawFull | kRedrawOpen)) || !s.drawn || !resuming) DrawHeader(p);

  // 5. Find-result list: one slice of the hit scan; the hit count is the
  // list's content height.  While it runs the window is drawn again.
  if (FindAllScan* scan = s.findList ? s.findAll.get() : nullptr) {
    std::int32_t progress = 0;
    const int r = TRACE_ScanFindAll(*scan, &window.contentHeight, &progress);
    WIN_SetCurrent(&window);
    if (r == 2048) {
      // New hits, or none yet: the same pass draws those found so far, and
      // another pass goes on with the scan.
      p.searchProgress = progress;
      Progress(p, "Searching...", progress);
      window.redraw |= kRedrawPartial;
      WIN_SetDrawIncomplete(true);
      if (printing) return 3;
    } else if (r != 0) {
      // A record that could not be read, or no memory for more hits: the
      // next pass reads it again.  The progress stays where it was.
      p.searchProgress = std::max(window.screen.progress, 0);
      window.redraw |= kRedrawPartial;
      WIN_SetDrawIncomplete(true);
    }
    // The rows have their own time: the slice does not count against it.
    p.started = OS_GetTimeMs();
    // A rescan may find fewer hits than the list was scrolled by: the rows
    // end with the last hit.
    if (!printing) {
      const std::int32_t limit = std::max(window.contentHeight - p.rows, 0);
      if (s.verticalOrigin > limit) {
        s.verticalOrigin = limit;
        window.geometry.scrollLine = limit;
        p.scrollLine = limit;
        resuming = false;
      }
    }
  }

  // 6, 7. Context tracking and nesting analysis.
  bool ctsBusy = false;
  if (!resuming) {
    if (int r = Analyses(p, printing, ctsBusy); r != 0) return r;
  }

  // Print windows page through the list by moving the scroll line: a move
  // becomes a scroll by as many rows.
  if (printing) {
    if (s.resume.printRows == 0) {
      // The first page: the anchor (the first record to print) on the top
      // row, without the scroll that puts it there on the screen (which
      // stops at the end of a short list).
      s.pendingScroll = 0;
      s.rowOffset = p.rows - 1;
      s.printedRow = p.scrollLine;
    } else if (p.scrollLine == 0 && s.printedRow != 0) {
      // The printer goes over the rows again for the columns beyond its
      // width: start again at the first record rather than scroll back.
      const std::int32_t first = s.rangeStart != TRACE_UNSET ? s.rangeStart : s.Object()->First();
      s.anchor = static_cast<TracePosition>(first) << 16;
      s.verticalOrigin = 0;  // a find-result list: its first hit
      s.pendingScroll = 0;
      s.rowOffset = p.rows - 1;
      s.printedRow = 0;
    }
    const std::int32_t moved = p.scrollLine - s.printedRow;
    s.printedRow = p.scrollLine;
    if (moved != 0) s.pendingScroll += moved;
    // The printer may give the window more rows for the same page: the top
    // row stays where it is.
    if (s.resume.printRows > 0 && s.resume.printRows != p.rows) s.rowOffset += p.rows - s.resume.printRows;
    s.resume.printRows = p.rows;
  }

  // 9. Tracking.
  if (!resuming && Tracking(p) != 0) return -1;

  // 10. Pending scroll.
  if (!resuming && s.pendingScroll != 0) {
    std::int32_t doneColumns = 0, doneRows = 0;
    const std::int32_t rows = s.pendingScroll;
    s.pendingScroll = 0;
    if (TRACE_ListScroll(window, 0, rows, &doneColumns, &doneRows, -1) < 0) {
      if (s.busy) return Incomplete(window);
      return -1;
    }
    WIN_SetCurrent(&window);
  }

  // 11. Keep the line under the cursor in place.
  if (s.keepCursor) {
    // The entry under the cursor starts cursorAnchorOffset rows above the
    // cursor row: anchor it there.
    if (s.cursorAnchorRow >= 0) {
      s.anchor = s.cursorAnchorPosition;
      s.rowOffset = (p.rows - 1) - (s.cursorAnchorRow + s.cursorAnchorOffset);
    }
    s.keepCursor = false;
  }

  // 12. Fill the line table around the anchor.
  std::int32_t anchorEntry = 0;
  if (resuming) {
    anchorEntry = s.resume.anchorEntry;
  } else {
    std::int32_t offset = s.rowOffset;
    // A printed list also looks one page ahead, to see where it ends.
    const int after = s.rowOffset + 2 + (printing ? p.rows : 0);
    const int r = TRACE_BuildListLines(s, &anchorEntry, &offset, s.anchor, p.rows - 1 + 2, after);
    WIN_SetCurrent(&window);
    if (r > 0 && (r & 0x200)) {
      Status(p, (r & 0x400) ? TraceListStatus::NoAccess : TraceListStatus::Tracking);
      if (!(r & 0x400)) Progress(p, "Tracking...", 200);
      return Incomplete(window);
    }
    if (r != 0 || s.lines.empty()) {
      if (s.busy) {
        Status(p, TraceListStatus::Working);
        Progress(p, "Working...", 200);
        return Incomplete(window);
      }
      return -1;
    }
    // The entry of the anchor position itself (the fill answers the entry
    // of the requested row).
    std::int32_t exact = 0, none = 0;
    if (TRACE_FindListLine(&exact, &none, s.anchor, s.lines.data(), false) == 1) anchorEntry = exact;
  }

  // 13.-17. The rows.
  return DrawRows(p, anchorEntry, resuming, ctsBusy);
}
}  // namespace

int TRACE_DrawListLines(WindowRecord& window, std::int32_t anchorEntry) {
  TraceWindowState* state = TRACE_ListState(window);
  if (!state || !state->Object() || state->lines.empty()) return -1;
  WIN_SetCurrent(&window);
  Pass p{window, *state, state->Object()};
  Measure(p);
  Layout(p);
  return DrawRows(p, anchorEntry, false, false);
}
