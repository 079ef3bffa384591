// Small routines that the drawing, the scrolling and the line sources of the
// trace list windows share: the search and the walk in a line table by
// screen rows, the column widths after a separator drag, the width of the
// record-number column, the clone handler and the IGNORE item.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "trace/display/listwin.h"
#include "trace/items/listitem.h"
#include "window/win.h"
#include "window/winout.h"

namespace {

constexpr std::int32_t kColumnFixed = static_cast<std::int32_t>(0x80000000u);

bool IsEnd(const TraceListLine& line) { return line.flags == 0; }

// The rows of an entry, and with `group` those of the entries that follow it
// up to the next anchor entry; *next becomes the entry after them.
std::int32_t GroupLines(const TraceListLine* table, std::int32_t entry, bool group, std::int32_t* next) {
  std::int32_t rows = table[entry].lines;
  std::int32_t i = entry + 1;
  if (group)
    for (; !IsEnd(table[i]) && !table[i].IsAnchor(); ++i) rows += table[i].lines;
  *next = i;
  return rows;
}

// The entry that starts the group before `entry` (the previous anchor entry
// with `group`), -1 at the table start, and the rows from it up to `entry`.
std::int32_t PreviousGroup(const TraceListLine* table, std::int32_t entry, bool group, std::int32_t* rows) {
  if (entry <= 0) return -1;
  std::int32_t i = entry - 1;
  std::int32_t sum = table[i].lines;
  if (group)
    while (i > 0 && !table[i].IsAnchor()) sum += table[--i].lines;
  *rows = sum;
  return i;
}

// Limit (outside the trace) and placeholder entries.
bool IsLimitOrPlaceholder(const TraceListLine& line) { return (line.flags & (kLineOutside | kLinePlaceholder)) != 0; }

// The record capacity of an object: the size of its trace memory, or the
// records it holds when that is more.
std::int64_t RecordCapacity(const TraceObject* object) {
  if (!object) return 0;
  std::int64_t capacity = object->recordCount;
  if (object->depthCell) capacity = std::max<std::int64_t>(capacity, *object->depthCell);
  return std::max<std::int64_t>(capacity, 0);
}

// The object an IGNORE column reads: the one it is given, else the one of the
// current list window.
TraceObject* IgnoreObject(TraceObject* object) {
  if (object) return object;
  WindowRecord* window = WIN_Current();
  TraceWindowState* state = window ? TRACE_ListState(*window) : nullptr;
  return state ? state->Object() : nullptr;
}

// 1 marked, 0 not marked, -1 not known (no bitmap, a record beyond it).
int RecordMark(const TraceObject* object, std::int32_t record) {
  if (!object || !object->markMapCell || !object->firstCell) return -1;
  const std::int64_t index = static_cast<std::int64_t>(record) - object->First();
  if (index < 0 || index >= RecordCapacity(object)) return -1;
  const std::vector<std::uint8_t>& map = *object->markMapCell;
  const auto byte = static_cast<std::size_t>(index / 8);
  if (byte >= map.size()) return -1;
  return (map[byte] >> (index % 8)) & 1;
}

void ShowIgnore(const TraceRecord*, const ListItem&, TraceObject* object, std::int32_t record, std::int64_t) {
  const int mark = RecordMark(IgnoreObject(object), record);
  if (mark < 0) return;
  WIN_PutText(mark ? "ign" : "   ", 3);
}

int CompareIgnore(const TraceRecord&, const ListItem&, const ListItem&, TraceObject* object, std::int32_t record) {
  return RecordMark(IgnoreObject(object), record) == 1 ? 0 : 1;
}

int ParseIgnore(ListItem& condition, const ListItem&) {
  ANA_SetConditionWord(condition, 0, 0);
  return 1;
}

}  // namespace

int TRACE_FindListLine(std::int32_t* entry, std::int32_t* rowOffset, TracePosition position,
                       const TraceListLine* table, bool group) {
  if (!table || IsEnd(table[0])) return -1;
  std::int32_t at = -1;
  for (std::int32_t i = 0; !IsEnd(table[i]); ++i)
    if (table[i].IsAnchor() && table[i].position == position) {
      at = i;
      break;
    }
  if (at < 0) {
    // Not in the table: the entry before the first one that lies after the
    // position (never the table's first entry).
    for (std::int32_t i = 1; !IsEnd(table[i]); ++i)
      if (!IsEnd(table[i + 1]) && table[i + 1].position > position) {
        at = i;
        break;
      }
    if (at < 0) return -1;
  }
  // A positive offset counts rows above the entry, a negative one rows below
  // its first row.
  std::int64_t offset = *rowOffset;
  for (;;) {
    if (offset > 0) {
      std::int32_t rows = 0;
      const std::int32_t previous = PreviousGroup(table, at, group, &rows);
      if (previous < 0) return -1;
      at = previous;
      offset -= rows;
      continue;
    }
    std::int32_t next = 0;
    const std::int32_t rows = GroupLines(table, at, group, &next);
    if (offset + rows > 0) break;
    if (IsEnd(table[next])) return -1;
    offset += rows;
    at = next;
  }
  *entry = at;
  *rowOffset = static_cast<std::int32_t>(offset);
  return 1;
}

int TRACE_MoveListLines(const TraceListLine* table, std::int32_t entry, TracePosition* position,
                        std::int32_t* rowOffset, std::int32_t* move) {
  std::int32_t e = entry;
  // t counts rows from the first row of entry e to the row on the window's
  // last line.
  std::int64_t t = std::int64_t{*move} + *rowOffset;
  std::int64_t done = *move;
  auto outsideAt = [&](std::int32_t i) { return i < 0 || IsEnd(table[i]) || table[i].IsOutside(); };
  if (t > 0) {
    if (IsLimitOrPlaceholder(table[e]) && outsideAt(e + 1)) return 0;
    while (t >= table[e].lines) {
      if (outsideAt(e + 1)) {
        // The end of the trace: stay on the entry's last row.
        const std::int64_t last = std::max(table[e].lines - 1, 0);
        done -= t - last;
        t = last;
        break;
      }
      t -= table[e].lines;
      ++e;
    }
  } else if (t < 0) {
    if (IsLimitOrPlaceholder(table[e]) && outsideAt(e - 1)) return 0;
    while (t < 0) {
      if (outsideAt(e - 1)) {
        // The start of the table or of the trace.
        done -= t;
        t = 0;
        break;
      }
      --e;
      t += table[e].lines;
    }
  }
  // Positions name anchor entries only.
  while (e > 0 && !table[e].IsAnchor()) {
    --e;
    t += table[e].lines;
  }
  // Entries of the same position (a record and its expansion) count from the
  // first of them.
  std::int32_t first = e;
  for (std::int32_t k = 1; k <= 5 && e - k >= 0; ++k)
    if (table[e - k].IsAnchor() && table[e - k].position == table[e].position) first = e - k;
  for (std::int32_t i = first; i < e; ++i) t += table[i].lines;
  *position = table[first].position;
  *rowOffset = static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
  *move = static_cast<std::int32_t>(std::clamp<std::int64_t>(done, INT32_MIN, INT32_MAX));
  return 1;
}

void TRACE_UpdateColumnWidths(WindowRecord& window) {
  TraceWindowState* state = TRACE_ListState(window);
  if (!state) return;
  if (!window.columns.empty()) state->columns = window.columns;
  const std::vector<std::int32_t>& columns = state->columns;
  if (columns.empty() || columns[0] == -1) {
    state->contentWidth = 0;
    return;
  }
  std::int32_t width = columns[0] & 0x7FFFFFFF;
  for (std::size_t i = 1; i < columns.size() && columns[i] != -1; ++i) {
    const std::size_t item = i - 1;
    if (!(columns[i] & kColumnFixed) && item < state->items.size())
      state->items[item].width = std::max<std::int32_t>(columns[i] - 1, 0);
    width += columns[i] & 0x7FFFFFFF;
  }
  state->contentWidth = width;
}

int TRACE_RecordNumberWidth(const TraceObject* object) {
  const std::int64_t capacity = RecordCapacity(object);
  if (capacity > 99999999) return 11;
  if (capacity > 999999) return 9;
  if (capacity < 10000 && capacity != 0) return 5;
  return 7;
}

int TRACE_CopyListView(WindowRecord& newWindow, WindowRecord& oldWindow) {
  TraceWindowState* to = TRACE_ListState(newWindow);
  const TraceWindowState* from = TRACE_ListState(oldWindow);
  if (!to || !from || oldWindow.draw != newWindow.draw) return 1;
  if (from->rangeStart != to->rangeStart) return from->rangeStart != 0 ? from->rangeStart : 1;
  to->followLast = false;
  newWindow.geometry.scrollColumn = oldWindow.geometry.scrollColumn;
  newWindow.geometry.scrollLine = oldWindow.geometry.scrollLine;
  newWindow.geometry.view = oldWindow.geometry.view;
  to->anchor = from->anchor;
  to->rowOffset = from->rowOffset;
  to->verticalOrigin = from->verticalOrigin;
  to->topRecord = from->topRecord;
  to->topRow = from->topRow;
  to->drawn = false;
  return 0;
}

void TRACE_InstallIgnoreItem() {
  ItemOperations operations;
  operations.display = &ShowIgnore;
  operations.compare = &CompareIgnore;
  operations.parseCondition = &ParseIgnore;
  ANA_SetColumnOperations(ItemColumn::kIgnore, operations);
}
