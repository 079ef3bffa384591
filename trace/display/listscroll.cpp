// Line positions and scrolling of the trace list windows.
//
// A list does not know how many screen rows its trace makes, so it keeps
// its place as a trace position (the anchor, drawn on the body's last row
// minus the row offset) and moves by walking or rebuilding its line table
// around that position.  Moves larger than the window go by record numbers:
// the scroll-bar position, the two sentinels (to the end, to the start) or
// the top record plus the move.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/host/state.h"
#include "core/wincmd.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "trace/display/listwin.h"
#include "views/varsvc.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Where a line's record of the find-result list is read with.
constexpr std::uint32_t kFindListReadMask = 511;

// The floor of one row keeps a collapsed window scrollable: a step of one still counts as a small
// move.
std::int32_t VisibleRows(const WindowRecord& window) {
  return std::max(window.geometry.height - window.geometry.shownTop, 1);
}

std::int32_t VisibleColumns(const WindowRecord& window) {
  return std::max(window.geometry.width - window.geometry.shownLeft, 1);
}

// Saturates instead of wrapping, so sums formed in 64 bits with the large scroll sentinels stay at
// the end of the range they ran towards.
std::int32_t ToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The state callback: false when nothing can be read.
bool Refresh(TraceObject* object) { return object && (!object->stateFn || object->stateFn(object, nullptr) != -1); }

bool IsFindList(const TraceWindowState& state) { return state.findList || state.kind == TraceListKind::FindAll; }

// Lists whose table a small move may walk without rebuilding it.
bool KeepsItsTable(const TraceWindowState& state) {
  return !state.IsNestingList() && !IsFindList(state) && !state.protocolList &&
         state.kind != TraceListKind::Protocol && !state.kind6 && state.kind != TraceListKind::Kind6;
}

// The cursor stays on its line: it moves against the window (-1: none).
void MoveCursorRow(TraceWindowState& state, std::int64_t move) {
  // Example: a cursor on row 5 goes to row 2 when the window moves down by 3.
  if (state.cursorRow == -1) return;
  state.cursorRow = ToInt32(state.cursorRow - move);
}

// Walks the table from the anchor entry by the move; false when the walk
// could not be done.
bool Walk(TraceWindowState& state, std::int32_t entry, std::int32_t* move) {
  // Works on copies, so a failed walk leaves the anchor, the row offset and the caller's count
  // untouched. A walk that succeeds may still be shorter than asked; callers compare the count to
  // find out.
  TracePosition position = 0;
  std::int32_t offset = state.rowOffset;
  std::int32_t done = *move;
  if (TRACE_MoveListLines(state.lines.data(), entry, &position, &offset, &done) != 1) return false;
  state.anchor = position;
  state.rowOffset = offset;
  *move = done;
  return true;
}

// Scrolls by rows of the content, not by trace position. Returns 2 after a move, 1 when the origin
// stayed, and -1 on failure. The table is built again even for a move of zero.
int ScrollFindList(WindowRecord& window, TraceWindowState& state, std::int32_t rows, std::int32_t* doneRows) {
  const std::int64_t limit = std::max<std::int64_t>(std::int64_t{window.contentHeight} - VisibleRows(window), 0);
  // Example: 100 content rows in a 20-row window give a limit of 80, so from origin 75 a move of
  // 10 ends at 80 and counts as 5.
  const std::int64_t origin = std::clamp<std::int64_t>(std::int64_t{state.verticalOrigin} + rows, 0, limit);
  const auto move = static_cast<std::int32_t>(origin - state.verticalOrigin);
  // Comes before the origin changes, so an unreadable trace leaves the scroll position as it was.
  if (!Refresh(state.Object())) return -1;
  state.verticalOrigin = static_cast<std::int32_t>(origin);
  window.geometry.scrollLine = state.verticalOrigin;
  std::int32_t entry = 0;
  std::int32_t offset = 0;
  if (TRACE_BuildListLines(state, &entry, &offset, state.anchor, 2, 2) != 0) return -1;
  state.drawn = true;
  MoveCursorRow(state, move);
  *doneRows = move;
  return move != 0 ? 2 : 1;
}

}  // namespace

namespace {
TracePointedRow g_pointed;
void PointedReset() { g_pointed = TracePointedRow{}; }
KvnResetRegistration g_pointedReset(PointedReset);
}  // namespace

// One record serves all list windows: the next call of TRACE_ListPointedLine, for whichever
// window, overwrites it.
TracePointedRow& TRACE_PointedRow() { return g_pointed; }

// Tries the cheapest way first: walk the existing table, then build a new one around the anchor
// and walk that, then jump by record number. The done counts tell what was really moved. A result
// of -1 can still come with columns moved, since these are handled first.
int TRACE_ListScroll(WindowRecord& window, std::int32_t columns, std::int32_t rows, std::int32_t* doneColumns,
                     std::int32_t* doneRows, std::int32_t scrollBarPosition) {
  *doneColumns = 0;
  *doneRows = 0;
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return -1;
  TraceWindowState& state = *s;

  // Columns: within the content width.
  if (columns != 0) {
    const std::int64_t content = std::max(window.contentWidth, state.contentWidth);
    const std::int64_t from = window.geometry.scrollColumn;
    std::int64_t move = columns;
    // Example: content 200, 80 columns visible, position 100 and a move of 50 give an excess of
    // 30, so the move shrinks to 20. The check against column 0 must come second: with content
    // narrower than the window the first correction goes negative, and the second brings it back
    // to 0.
    const std::int64_t excess = from + move + VisibleColumns(window) - content;
    if (excess > 0) move -= excess;
    if (from + move < 0) move = -from;
    if (move != 0) {
      window.geometry.scrollColumn = static_cast<std::int32_t>(from + move);
      window.redraw |= kRedrawSeparators | kRedrawFull;
    }
    *doneColumns = static_cast<std::int32_t>(move);
  }

  // Stands before the test for zero rows because a find list refreshes its table on that call too.
  if (IsFindList(state)) return ScrollFindList(window, state, rows, doneRows);
  if (rows == 0) return 2;
  TraceObject* object = state.Object();
  if (!Refresh(object)) return -1;
  const std::int64_t first = object->First();
  const std::int64_t last = object->Last();
  const std::int32_t visible = VisibleRows(window);
  std::int32_t move = rows;
  bool placed = false;

  // A thumb drag that amounts to no more than a window height also lands here and walks lines; its
  // scroll-bar position is then not used.
  if (rows >= -visible && rows <= visible) {
    // A small move on the table of the last draw: it must hold the whole walk.
    if (rows >= -2 && rows <= 2 && state.drawn && KeepsItsTable(state) && !state.lines.empty()) {
      std::int32_t entry = 0;
      std::int32_t offset = 0;
      if (TRACE_FindListLine(&entry, &offset, state.anchor, state.lines.data(), false) == 1) {
        // Walk stores its result even when it stops early, so the old place is kept for going
        // back.
        const TracePosition anchor = state.anchor;
        const std::int32_t rowOffset = state.rowOffset;
        std::int32_t done = rows;
        if (Walk(state, entry, &done) && done == rows) {
          placed = true;
        } else {
          // Shorter than asked: the table may end before the trace does.
          state.anchor = anchor;
          state.rowOffset = rowOffset;
        }
      }
    }
    if (!placed) {
      // The lines requested lean towards the move. With 40 visible rows and row offset 0, a move
      // of +5 asks for 10 before and 40 after the anchor, a move of -5 for 40 before and 2 after.
      // In windows of up to 10 rows, 10 before already cover the largest small move.
      std::int32_t before = 10;
      std::int32_t after = ToInt32(std::int64_t{state.rowOffset} + visible);
      if (std::int64_t{rows} + state.rowOffset < 0 && visible > 10) {
        before = visible;
        after = ToInt32(std::int64_t{state.rowOffset} + 2);
      }
      std::int32_t entry = 0;
      std::int32_t offset = 0;
      if (TRACE_BuildListLines(state, &entry, &offset, state.anchor, before, std::max(after, 0)) != 0) return -1;
      state.drawn = true;
      // On a freshly built table a shorter walk is accepted, and the rows really walked become the
      // reported move.
      std::int32_t done = rows;
      if (Walk(state, entry, &done)) {
        move = done;
        placed = true;
      }
    }
  }

  // Reached by large moves and by small ones whose walk failed; the latter go on from the top
  // record.
  if (!placed) {
    std::int64_t record = 0;
    if ((rows < -visible || rows > visible) && scrollBarPosition != -1) {
      const std::int64_t p = scrollBarPosition;
      // The bounds keep the shift defined and the product within 64 bits. Example: position 256
      // with shift 2 gives (256 + 2) * 4 = 1032 records after the first.
      const int shift = std::clamp(state.scrollShift, 0, 30);
      record = first + (p + p / 128) * (std::int64_t{1} << shift);
      // The inner maximum keeps the bounds in order, which std::clamp requires, should the last
      // record lie before the first.
      record = std::clamp(record, first, std::max(first, last));
    } else if (rows == kListToEnd) {
      record = last;
      state.pendingScroll = 10;
    } else if (rows == kListToStart) {
      record = first;
    } else {
      // Counts each row as one record, which is an estimate where records take several lines or
      // are hidden.
      record = std::int64_t{state.topRecord} + rows;
      if (record < first) {
        const std::int64_t beyond = first - record;
        // Example: first -1000, top -990, rows -50 overshoots by 40, so the move is reported as
        // -10. The sentinel is reported only if the top record itself lay before the first.
        move = beyond > -std::int64_t{rows} ? kListToStart : ToInt32(rows + beyond);
        record = first;
      } else if (record > last) {
        const std::int64_t beyond = record - last;
        // True only when the top record already lay behind the last one. Otherwise the overshoot
        // is taken off: last -1, top -20 and rows 50 report 19.
        if (beyond > rows) {
          move = kListToEnd;
          state.pendingScroll = 10;
        } else {
          move = ToInt32(rows - beyond);
        }
        record = last;
      }
    }
    // The record number sits above the low 16 bits, which are zero here. The multiplication also
    // holds for negative records: -5 becomes -327680.
    state.anchor = static_cast<TracePosition>(record) * 65536;
    WIN_ClearInputFocus();
    state.rowOffset = 0;
    // The table still describes the old place. This makes the next small move build a new one and
    // TRACE_ListPointedLine refuse rows until then.
    state.drawn = false;
  }
  MoveCursorRow(state, move);
  *doneRows = move;
  return 2;
}

// Takes the pending scroll request of the window system and carries it out. A failed scroll gives
// 4 while the list is busy, otherwise -1.
int TRACE_ListScrollWith(WindowRecord& window, bool ignoreScrollBar) {
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t columns = request.columnStep;
  const std::int32_t rows = request.lineStep;
  std::int32_t position = -1;
  if (!ignoreScrollBar && request.source == kScrollFromThumb && WIN_ThumbTarget() >= 0) {
    position = ToInt32(WIN_ThumbTarget());
    // Consumes the target, so a later request does not jump to it again.
    WIN_ThumbTarget() = -1;
  }
  // The request is a reference to the shared one, so it is cleared only after its steps were
  // copied.
  request = WinScrollRequest{};
  std::int32_t doneColumns = 0;
  std::int32_t doneRows = 0;
  const int result = TRACE_ListScroll(window, columns, rows, &doneColumns, &doneRows, position);
  const TraceWindowState* state = TRACE_ListState(window);
  if (result < 0) return state && state->busy ? 4 : -1;
  if (doneColumns != 0 || doneRows != 0) window.redraw |= kRedrawFull;
  // Only vertical moves count here; scrolling columns does not mark a tracking window.
  if (state && state->trackMode == 1 && doneRows != 0) WIN_MarkScrolled();
  return result;
}

int TRACE_ListScrollHandler(WindowRecord& window) { return TRACE_ListScrollWith(window, false); }

// Finds the line under the pointer, fills the shared pointed row and moves the list cursor there.
// The result is 0 without a usable line, 1, 2 or 14 by line kind, and for clicks also 3, 15 or 6
// to 13. With moving set, the click actions are skipped, but the cursor still follows.
int TRACE_ListPointedLine(WindowRecord& window, bool moving) {
  TracePointedRow& pointed = TRACE_PointedRow();
  // Record, position and time are not cleared, so they are meaningful only after a result other
  // than 0.
  pointed.hasAddress = false;
  pointed.sourceLine = -1;
  pointed.sourceColumn = -1;
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return 0;
  TraceWindowState& state = *s;
  // Drops the marked nesting span on pointer moves too; only a click on a function row sets it
  // again.
  state.selectedDepth = -1;
  const WinPointer& pointer = WIN_Pointer();
  const std::int32_t visible = VisibleRows(window);
  TraceObject* object = state.Object();
  if (!object || !object->firstCell || pointer.outside || !pointer.inside || pointer.line < 0 ||
      pointer.line >= visible || !state.drawn || state.lines.empty())
    return 0;
  const std::int32_t row = pointer.line;

  std::int32_t entry = 0;
  if (IsFindList(state)) {
    if (std::int64_t{state.verticalOrigin} + row >= window.contentHeight) return 0;
    // Entry 0 is the line above the top row, as TRACE_ReadRecordListLines lays out its table, so
    // screen row 0 is entry 1.
    entry = row + 1;
    // An entry without flags ends the table. Whatever lies behind it may be left from an earlier
    // build, so each entry on the way is checked.
    for (std::int32_t i = 0; i < entry; ++i)
      if (static_cast<std::size_t>(i) >= state.lines.size() || state.lines[static_cast<std::size_t>(i)].flags == 0)
        return 0;
    if (static_cast<std::size_t>(entry) >= state.lines.size() || state.lines[static_cast<std::size_t>(entry)].flags == 0)
      return 0;
  } else {
    // The rows from the pointed row down to the anchor's row.
    std::int32_t offset = ToInt32(std::int64_t{visible - 1} - state.rowOffset - row);
    // The anchor sits on the last row less the row offset. With 40 rows, offset 0 and the pointer
    // on row 10, the line is 29 rows above it.
    if (TRACE_FindListLine(&entry, &offset, state.anchor, state.lines.data(), false) != 1) return 0;
    state.cursorAnchorRow = row;
    state.cursorAnchorPosition = state.lines[static_cast<std::size_t>(entry)].position;
    state.cursorAnchorOffset = offset;
  }
  const TraceListLine& line = state.lines[static_cast<std::size_t>(entry)];
  const std::int64_t record = line.position >> 16;
  if (line.flags & (kLineInstruction | kLineSource)) {
    pointed.hasAddress = true;
    pointed.address = line.address;
  }
  // The address was set before this test, so it may be present although the result is 0.
  if (record < object->First() || record > object->Last()) return 0;
  pointed.record = static_cast<std::int32_t>(record);
  pointed.position = line.position;
  pointed.time = line.time;
  state.cursorRecord = pointed.record;
  state.cursorRow = row;
  // The per-row source arrays have a fixed size; rows beyond it keep source line -1 and a click
  // there selects no source text.
  if (row < static_cast<std::int32_t>(sizeof state.rowSourceLine / sizeof state.rowSourceLine[0]) &&
      (line.flags & kLineSource)) {
    pointed.sourceLine = state.rowSourceLine[row];
    pointed.sourceColumn = state.rowSourceColumn[row];
  }

  if (!moving) {
    // The top byte of the cell tells what was drawn there. Tags 3 and 4 give 6 and 7 on function
    // rows, 8 and 9 elsewhere; tags 5 to 8 give 10 to 13.
    const std::uint32_t tag = pointer.cell >> 24;
    const bool functionRow = line.Kind() == kLineKindFunction;
    if (tag >= 3 && tag <= 8) {
      WIN_StartSelection(window);
      if (tag == 3) return functionRow ? 6 : 8;
      if (tag == 4) return functionRow ? 7 : 9;
      return static_cast<int>(tag) + 5;
    }
    if (functionRow && state.nesting.errorCode < 10) {
      if (const TraceNestingBlock* block = TRACE_FindBlock(state.nesting, line.position)) {
        const TracePosition here = line.position;
        if (const TraceNestingBlock* partner = block->partner) {
          // The span runs from the earlier of the two blocks to the later, whichever was clicked.
          // The depth leaves out the block's indent only when the click was on the later end.
          if (here >= partner->start) {
            state.selectedStart = partner->start;
            state.selectedEnd = here;
            state.selectedDepth = block->levels - block->indent;
          } else {
            state.selectedStart = here;
            state.selectedEnd = partner->start;
            state.selectedDepth = block->levels - 1;
          }
        } else if (block->flags & 0x1) {
          // Without a partner the span stays open on one side: up to the highest record position
          // here, from the lowest one below.
          state.selectedStart = here;
          state.selectedEnd = TracePosition{0x7FFFFFFF} << 16;
          state.selectedDepth = block->levels - 1;
        } else {
          state.selectedStart = static_cast<TracePosition>(0xFFFF800000010000ull);
          state.selectedEnd = here;
          state.selectedDepth = block->levels - block->indent;
        }
        state.selectedIdentity = block->identity;
      }
    }
    if ((line.flags & kLineSource) && pointed.sourceLine > 0) {
      const LineRecord* lineRecord = SYM_FindLineRecord(line.address);
      const SourceFileRecord* source = lineRecord ? lineRecord->source : nullptr;
      // Column within the source text; negative when the pointer is left of it.
      const int column = pointer.contentColumn - pointed.sourceColumn;
      int start = 0;
      int end = 0;
      if (!source || column < 0 ||
          SYM_MatchBraces(source, static_cast<std::uint32_t>(pointed.sourceLine), column, &start, &end) == 0) {
        WIN_SetInputFocus(window);
        return 15;
      }
      // The matched range is in source columns and is shifted back for the window. Example: text
      // at column 30 and a match from 8 to 15 select 38 to 45. The expression below takes the
      // unshifted range.
      WIN_SetSelection(window, start + pointed.sourceColumn, end + pointed.sourceColumn, pointer.contentLine);
      VAR_SetSelectionExpression(source, static_cast<std::uint32_t>(pointed.sourceLine), start, end);
      return 3;
    }
    WIN_SetInputFocus(window);
  }
  if (line.flags & kLineInstruction) return 2;
  if (line.Kind() == kLineKindPreformatted) return 14;
  return 1;
}

// Writes up to rows + 1 lines, starting with the one before the first, and then an end entry, so
// both arrays need rows + 2 places. Example: first 0, rows 3 and ten hits give an outside row,
// hits 0 to 2 and the end entry.
int TRACE_ReadRecordListLines(TraceObject* object, TraceListLine* lines, TraceRecord* records, std::int32_t first,
                              std::int32_t rows, const void* searchData) {
  TraceFindHits hits;
  // Copied because the search data comes as plain bytes without a promised alignment. The hit
  // records it points to are not copied and must still exist.
  if (searchData) std::memcpy(&hits, searchData, sizeof hits);
  if (!hits.records) hits.count = 0;
  std::int32_t n = 0;
  // Counted apart from the lines, since outside rows take no record.
  std::int32_t slot = 0;
  // The table ends after the lines written, the cache with an empty slot.
  auto finish = [&](int result) {
    lines[n] = TraceListLine{};
    TRACE_ClearRecord(records[slot]);
    records[slot].timestamp = kTraceTimeUnset;
    return result;
  };
  for (std::int64_t index = std::int64_t{first} - 1; n <= rows && index < hits.count; ++index, ++n) {
    TraceListLine line;
    line.lines = 1;
    if (index < 0) {
      // The row before the first hit.
      line.flags = kLineOutside;
      lines[n] = line;
      continue;
    }
    const std::int32_t record = hits.records[index];
    // Tested inside the loop, so an empty hit list succeeds even without a trace object.
    if (!object || !object->readFn) return finish(-1);
    TraceRecord& r = records[slot];
    TRACE_ClearRecord(r);
    if (const int rc = object->readFn(object, record, &r, kFindListReadMask); rc != 0) return finish(rc);
    // Advances only after a successful read; on failure the closing step clears the partly filled
    // record, and the lines before it stay usable.
    ++slot;
    line.flags = kLineRecord;
    // Points into the caller's cache, which must stay in place as long as the lines are used.
    line.record = &r;
    line.position = static_cast<TracePosition>(record) * 65536;
    line.time = r.timestamp;
    line.address = r.logicalAddress;
    lines[n] = line;
  }
  return finish(0);
}
