// Drawing of the chart windows: the draw pass, the update check, the column
// cache and the markers.
//
// One pass of CHART_DrawWindow readies the trace and the analysis, follows
// goto requests, writes the name column, the header lines and the ruler,
// brings the column cache in line with the view (scrolls by whole cells
// move the bitmap), draws one run of columns that are not drawn yet with
// the routine of the chart kind and sets the markers.  CHART_UpdateCheck
// runs before each pass and asks for further passes until every visible
// column is drawn.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "core/host/os.h"
#include "emu/emucore.h"
#include "trace/bookmark.h"
#include "trace/cts.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/group.h"
#include "trace/methods/anasettings.h"
#include "trace/nesting.h"
#include "trace/stat/statctx.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statstatus.h"
#include "trace/tracecore.h"
#include "window/chart.h"
#include "window/chartaxis.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Attributes of the name column, the header lines and the status field.
constexpr std::uint32_t kAttrName = 0xCE00;
constexpr std::uint32_t kAttrMarkedName = 0xC400;
constexpr std::uint32_t kAttrCondition = 0x0C00;
constexpr std::uint32_t kAttrChannelName = 0xC400;
constexpr std::uint32_t kAttrStatusField = 0xC500;
constexpr std::uint32_t kAttrLegend = 0xC400;
constexpr std::uint32_t kAttrStatusLine = 0xC800;
constexpr std::uint32_t kCellLabelLine = 0xC420;
constexpr std::uint32_t kCellTickLine = 0xCA20;
// The two border cells that end every row of a name column; on the rows of
// items they are the two arrow fields of the change search (tag -2 back,
// tag -1 forward).
constexpr std::uint32_t kCellBorder[2] = {0xC420, 0xC410};
constexpr std::uint32_t kTagArrowBack = 0xFE000000;
constexpr std::uint32_t kTagArrowForward = 0xFF000000;

constexpr std::uint32_t kRedrawChartFull = 0x8000;
constexpr std::uint32_t kRedrawHeaders = 0x8003;
constexpr std::uint32_t kWindowScrolled = 0x20000;
constexpr std::uint32_t kWindowRestart = 0x2000;
constexpr std::uint32_t kWindowVarsChanged = 0x20;
constexpr std::uint32_t kWindowCursor = 0x4;

// The tag of a statistic chart's cursor row, sent again.
constexpr std::uint32_t kTagCursorRow = 0x300000;

constexpr std::int32_t kSelectionEnd = 0x10001000;
constexpr std::uint32_t kProgressIntervalMs = 1000;

// The glyphs of the trigger conditions of a channel (two cells each).
constexpr std::string_view kConditionGlyphs = "0011\\_/^xX  ";
// The text of a row chart, or of a row of it, that has no records to show.
constexpr std::string_view kNoDataText = "no data";
// The trigger condition of a channel that has none.
constexpr int kConditionNone = 5;

bool TimeSet(std::int64_t t) { return !TRACE_TimeIsUnset(t); }

// The header lines above the chart area (buffer lines; line 0 is the
// title): the ruler takes the last two (labels, ticks), the status field
// sits in the fixed part of the label line, a legend above the ruler and
// the status line on line 1 when a line is left for it.
int LabelLine(const WindowRecord& w) { return w.bufferTop - 2; }
int LegendLine(const WindowRecord& w, const ChartWindowState& s) {
  return s.legendKind >= 1 && s.legendKind <= 6 && w.bufferTop - 3 >= 1 ? w.bufferTop - 3 : -1;
}
bool HasStatusLine(const WindowRecord& w, const ChartWindowState& s) {
  const int below = LegendLine(w, s) >= 0 ? LegendLine(w, s) : LabelLine(w);
  return below > 1;
}

// Everything one pass works with.
struct Pass {
  WindowRecord& w;
  ChartWindowState& s;
  TraceObject* object;
  int columns = 0;   // visible cell columns of the chart area
  int areaRows = 0;  // visible body rows
  int W = 8;
  int H = 16;
  Pass(WindowRecord& window, ChartWindowState& state)
      : w(window), s(state), object(state.Object()), columns(CHART_AreaColumns(window)),
        areaRows(CHART_AreaRows(window)), W(CHART_CellWidth(window)), H(CHART_CellHeight(window)) {}
  int PixelWidth() const { return columns * W; }
  bool RowChart() const { return s.graphicKind == kChartGraphicNone; }
  bool Statistic() const { return s.statKind != 0 && RowChart(); }
  bool Channel() const { return s.statKind == 0 && RowChart(); }
  bool TimeMode() const { return s.timestampMode != 0; }
  // Rows that hold items (row charts), all rows of the area (graphic kinds).
  int DrawRows() const {
    if (!RowChart()) return areaRows;
    return std::clamp(s.rowCount - s.firstRow, 0, areaRows);
  }
  std::int64_t VisibleSpan() const { return static_cast<std::int64_t>(PixelWidth()) * s.view.perPixel16 / 16; }
  bool TextSelection() const { return w.highlight.selFirst >= 0; }
};

// The time of a record in the window's mode; unset for no record.
std::int64_t RecordTime(const Pass& p, std::int32_t record) {
  if (!p.object || record == TRACE_UNSET) return kTraceTimeUnset;
  return CHART_RecordTime(p.w, record);
}

// The times of the first and the last record (record mode: positions).
void EdgeTimes(const Pass& p, std::int64_t* first, std::int64_t* last) {
  *first = kTraceTimeUnset;
  *last = kTraceTimeUnset;
  if (!p.object || p.object->Last() < p.object->First()) return;
  if (!p.TimeMode()) {
    *first = 0;
    *last = (std::int64_t{p.object->Last()} - p.object->First()) * 256;
    return;
  }
  // Read each time: new records move the last one.
  *first = RecordTime(p, p.object->First());
  *last = RecordTime(p, p.object->Last());
}


// The global zero time of the object's role.
std::int64_t GlobalZero(const TraceObject* object) { return TRACE_DisplayZeroTime(object); }

std::int64_t ZeroPointTime(const Pass& p) {
  if (!p.object) return kTraceTimeUnset;
  if (!p.TimeMode()) return -std::int64_t{p.object->First()} * 256;
  return p.object->zeroTime ? *p.object->zeroTime : kTraceTimeUnset;
}

// ---- Header lines ------------------------------------------------------------------------------

// A text of 12 characters in the status field of the fixed part; an empty
// text clears it.
void StatusField(Pass& p, std::string_view text) {
  const int line = LabelLine(p.w);
  const int column = p.w.bufferLeft - 13;
  if (line < 1 || column < 0) return;
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(text.empty() ? kAttrStatusLine : kAttrStatusField);
  WIN_GoTo(column, line);
  std::string t(text.substr(0, 12));
  t.resize(12, ' ');
  WIN_PutTextView(t);
  p.s.statusFieldShown = !text.empty();
}

// The name of an item up to the character 1 or the end of the text,
// without leading blanks.
std::string_view LegendName(const char* name, std::size_t size) {
  std::string_view t(name, strnlen(name, size));
  const std::size_t start = t.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  t.remove_prefix(start);
  return t.substr(0, t.find('\x01'));
}

struct LegendEntry {
  std::string text;
  std::uint32_t attribute;
};

std::vector<LegendEntry> LegendEntries(const Pass& p) {
  const ChartWindowState& s = p.s;
  std::vector<LegendEntry> e;
  auto fixed = [&](std::initializer_list<LegendEntry> list) { e.assign(list.begin(), list.end()); };
  switch (s.legendKind) {
    case 1: {
      static constexpr std::uint32_t kItemAttributes[6] = {0x13200, 0x13400, 0x13800, 0x13C00, 0x13A00, 0x13600};
      const int n = std::min<int>(s.itemCount, static_cast<int>(s.items.size()));
      for (int i = 0; i < n; ++i)
        e.push_back({std::string(LegendName(s.items[static_cast<std::size_t>(i)].name, sizeof s.items[0].name)),
                     i < 6 ? kItemAttributes[i] : 0u});
      break;
    }
    case 2:
      fixed({{"hits", 0x13400},
             {"unknown", 0x13600},
             {"reads+writes", 0x13C00},
             {"nawrites+trashes", 0x13A00},
             {"misses", 0x13800},
             {"victims", 0x13200}});
      break;
    case 3:
      fixed({{"work", 0x13400}, {"fstalls", 0x13A00}, {"istalls", 0x13800}, {"mstalls", 0x13200}});
      break;
    case 4:
      for (const TraceAnalysisObject& o : s.analysis.objects) {
        const std::size_t lead = static_cast<std::size_t>(std::max(o.partLengths[0], 0));
        const std::size_t marked = static_cast<std::size_t>(std::max(o.partLengths[1], 0));
        std::string text = lead < o.name.size() && marked > 0 ? o.name.substr(lead, marked) : o.name;
        const std::uint32_t attribute =
            o.colour == 15 ? 0u : 0x13000u + static_cast<std::uint32_t>(o.colour) * 0x200u;
        e.push_back({std::move(text), attribute});
      }
      break;
    case 5:
      fixed({{"A", 0x13200}, {"B", 0x13400}, {"C", 0x13800}, {"AB", 0x13C00}, {"AC", 0x13A00}, {"BC", 0x13600}});
      break;
    case 6:
      fixed({{"none", 0x13400}, {"unknown", 0x13600}, {"matches", 0x13A00}, {"misses", 0x13800}, {"fails", 0x13200}});
      break;
    default:
      break;
  }
  return e;
}

// The legend above the ruler from the start of the chart part.
void DrawLegend(Pass& p) {
  const int line = LegendLine(p.w, p.s);
  if (line < 0) return;
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(kAttrLegend);
  WIN_GoTo(p.w.bufferLeft, line);
  const std::vector<LegendEntry> entries = LegendEntries(p);
  const int share = entries.empty() ? 0 : p.columns / static_cast<int>(entries.size());
  if (share >= 5) {
    const int kind = p.s.legendKind;
    const int limit = kind == 1 ? 17 : kind == 3 ? 13 : 21;
    const int cap = kind == 1 ? 12 : kind == 3 ? 8 : 16;
    const int field = share < limit ? share - 4 : cap;
    for (const LegendEntry& entry : entries) {
      WIN_PutCell(WIN_Cell(0x18, entry.attribute));
      WIN_PutCell(WIN_Cell(0x18, entry.attribute));
      WIN_PutCell(WIN_Cell(' ', kAttrLegend));
      std::string text = entry.text.substr(0, static_cast<std::size_t>(field));
      text.resize(static_cast<std::size_t>(field), ' ');
      WIN_PutTextView(text);
      WIN_PutChar(' ');
    }
  }
  WIN_ClearToEol(WIN_Cell(' ', kAttrLegend));
}

// The horizontal scroll bar over the whole trace.
void SetScrollBar(Pass& p) {
  std::int64_t first = 0, last = 0;
  EdgeTimes(p, &first, &last);
  if (!TimeSet(first) || !TimeSet(last)) return;
  std::int64_t total = last - first;
  std::int64_t position = p.s.view.left - first;
  std::int64_t visible = p.VisibleSpan();
  int shift = 0;
  if (total > 0x7FFFFFFF || total < 0) shift = total < (std::int64_t{1} << 48) ? 16 : 24;
  total >>= shift;
  position >>= shift;
  visible >>= shift;
  p.s.view.scrollBarShift = shift;
  position = std::max<std::int64_t>(std::min(position, total - visible), 0);
  const auto clamp31 = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF)); };
  WIN_SetColumnScrollRaw(clamp31(total), clamp31(position), clamp31(std::max<std::int64_t>(visible, 1)));
}

void DrawRuler(Pass& p) {
  ChartWindowState& s = p.s;
  WIN_SelectArea(kAreaTopHeader);
  const OutputCursor& c = WIN_Cursor();
  if (c.lastLine >= c.firstLine) {
    const int ticks = c.lastLine;
    const int labels = std::max(c.lastLine - 1, c.firstLine);
    WIN_GoTo(c.firstColumn, labels);
    WIN_ClearToEol(kCellLabelLine);
    if (ticks != labels) {
      WIN_GoTo(c.firstColumn, ticks);
      WIN_ClearToEol(kCellTickLine);
    }
  }
  s.columnAttributes.fill(0);
  if (s.view.follow == kChartFollowWhole || !p.object) return;
  SetScrollBar(p);
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kCellLabelLine & 0xFF00);
  std::uint32_t record = static_cast<std::uint32_t>(p.object->First());
  std::int64_t left = s.view.left;
  if (!p.TimeMode()) {
    // The ruler takes a record and a fraction of 1/256 record.
    const std::int64_t whole = left >= 0 ? left / 256 : -((-left + 255) / 256);
    record = static_cast<std::uint32_t>(std::int64_t{p.object->First()} + whole);
    left -= whole * 256;
  }
  const std::int64_t reference = TimeSet(s.originMarkerTime) ? s.originMarkerTime : 0;
  CHART_DrawRuler(p.w, record, left, reference, s.view.scaleCode, s.view.perPixel16,
                  std::span<std::uint8_t>(s.columnAttributes.data(), s.columnAttributes.size()), p.TimeMode());
}

// Header line 1: the cursor's record and time, and the scale.
void DrawStatusLine(Pass& p) {
  ChartWindowState& s = p.s;
  if (!HasStatusLine(p.w, s)) return;
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(kAttrStatusLine);
  WIN_GoTo(p.w.bufferLeft, 1);
  const bool cursor = s.markX >= 0 && !p.TextSelection() && p.object;
  if (cursor) {
    if (!p.TimeMode()) {
      const std::int32_t r = s.markRecord;
      if (r != TRACE_UNSET && r >= p.object->First() && r <= p.object->Last()) {
        TraceRecord record;
        TRACE_ClearRecord(record);
        const std::int64_t* time = nullptr;
        if (p.object->readFn(p.object, r, &record, s.readMask) == 0 && TimeSet(record.timestamp))
          time = &record.timestamp;
        TRACE_StatusLine(p.object, r, time, 0);
      }
    } else {
      const std::int64_t time = s.markTime;
      TRACE_StatusLine(p.object, s.markRecord, TimeSet(time) ? &time : nullptr, 0);
    }
  }
  if (p.TimeMode()) {
    // The time of one character cell at the scale of the ruler.
    s.rulerCellTime = CHART_ScaleValue(s.view.scaleCode, p.W);
    WIN_PutString("  scale:");
    WIN_PrintTimeTrim(s.rulerCellTime);
  }
  WIN_ClearToEol(WIN_Cell(' ', kAttrStatusLine));
}

// ---- Name column -------------------------------------------------------------------------------

// The name of a channel item: the text after the leading blanks up to a
// blank, the character 1 or the end; the text after a character 1 that
// ends it (or follows the blanks that end it) replaces it.
std::string ChannelName(const ListItem& item) {
  std::string_view t(item.name, strnlen(item.name, sizeof item.name));
  const std::size_t start = t.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  t.remove_prefix(start);
  const std::size_t end = t.find_first_of(" \x01");
  std::string_view name = t.substr(0, end);
  if (end != std::string_view::npos) {
    std::size_t after = end;
    if (t[after] == ' ') after = t.find_first_not_of(' ', after);
    if (after != std::string_view::npos && t[after] == '\x01') {
      name = t.substr(after + 1);
      const std::size_t last = name.find_last_not_of(' ');
      name = last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
    }
  }
  return std::string(name);
}

// The trigger condition that the analyzer back-end selected for the item's
// channel; no back-end here selects one.
int TriggerCondition(const TraceObject*, const ListItem&) { return kConditionNone; }

void PutArrowFields() {
  WIN_PutCell(kCellBorder[0] | kTagArrowBack);
  WIN_PutCell(kCellBorder[1] | kTagArrowForward);
}

void DrawChannelNames(Pass& p, int rows) {
  ChartWindowState& s = p.s;
  const int width = p.w.headerColumns;
  WIN_SelectArea(kAreaLeftHeader);
  const int top = WIN_Cursor().firstLine;
  for (int r = 0; r < p.areaRows; ++r) {
    WIN_GoTo(0, top + r);
    WIN_SetAttribute(kAttrChannelName);
    const int index = s.firstRow + r;
    if (r >= rows || index < 0 || index >= static_cast<int>(s.items.size())) {
      WIN_ClearToEol(WIN_Cell(' ', kAttrChannelName));
      continue;
    }
    const ListItem& item = s.items[static_cast<std::size_t>(index)];
    // The condition glyphs (pairs of the glyph set); plain blanks for none.
    const int condition = TriggerCondition(p.object, item);
    const bool glyphs = condition >= 0 && condition <= 4;
    const std::size_t at = glyphs ? static_cast<std::size_t>(condition) * 2 : 10;
    WIN_SetAttribute(glyphs ? kAttrCondition : kAttrChannelName);
    WIN_PutTextView(kConditionGlyphs.substr(at, 2));
    WIN_SetAttribute(kAttrChannelName);
    // A named channel shows its polarity and mark behind the name.
    std::string name = ChannelName(item);
    std::string marks;
    if (const NameChannelSettings* named = NAME_ItemSettings(item)) {
      if (named->polarity == 1) marks += '-';
      if (named->mark == 2) marks += '#';
      if (named->mark == 3) marks += '%';
    }
    if (!marks.empty()) name = name.substr(0, 11 - marks.size()) + marks;
    name.resize(11, ' ');
    WIN_PutTextView(name);
    WIN_PrintRepeated(' ', std::max(width - 2 - 13, 0));
    PutArrowFields();
  }
}

// The task of a row's object, as the statistic window of the same kind
// colours it: a task-state row stands for the task record at its index, a
// row of a task statistic for the task of its entry (the entries keep their
// index among the objects).  False for rows that stand for no task.
bool TaskOfObject(const ChartWindowState& s, std::int32_t objectIndex, const TraceAnalysisObject& o,
                  std::uint32_t* task) {
  const StatContext* c = s.analysis.nestAnalysis.get();
  if (!c) return false;
  const StatTaskRecord* record = nullptr;
  if (o.isTask) {
    if (o.task < static_cast<std::uint32_t>(std::max(c->taskRecordCount, 0)) && o.task < c->taskRecords.size())
      record = c->taskRecords[o.task];
  } else if (c->variant >= 2 && objectIndex < c->entryCount &&
             static_cast<std::size_t>(objectIndex) < c->entries.size()) {
    const StatEntry* e = c->entries[static_cast<std::size_t>(objectIndex)];
    if (e && !e->groupName) record = static_cast<const StatTaskRecord*>(e->key);
  }
  if (!record) return false;
  *task = record->taskId;
  return true;
}

void DrawStatisticNames(Pass& p, int rows) {
  ChartWindowState& s = p.s;
  const int width = p.w.headerColumns;
  const int end = width - 3;
  WIN_SelectArea(kAreaLeftHeader);
  const int top = WIN_Cursor().firstLine;
  // An analysis that found no row to show (none in the trace, or none in
  // the visible time window) says so where the first name would be.
  const bool noData = !CHART_HoldsRecords(p.object) || (s.analysisState == 0 && s.rowCount == 0);
  for (int r = 0; r < p.areaRows; ++r) {
    WIN_GoTo(0, top + r);
    WIN_SetAttribute(kAttrName);
    WIN_ClearToEol(WIN_Cell(' ', kAttrName));
    WIN_GoTo(0, top + r);
    GROUP_DefaultColorNoGroups();
    if (r == 0 && noData) {
      WIN_GoTo(std::max(end - static_cast<int>(kNoDataText.size()), 0), top);
      WIN_PutText(kNoDataText.data(), static_cast<int>(kNoDataText.size()));
      continue;
    }
    const int index = s.firstRow + r;
    if (r >= rows || index < 0 || index >= static_cast<int>(s.analysis.rowToObject.size())) continue;
    const std::int32_t objectIndex = s.analysis.rowToObject[static_cast<std::size_t>(index)];
    if (objectIndex < 0 || objectIndex >= static_cast<std::int32_t>(s.analysis.objects.size())) continue;
    const TraceAnalysisObject& o = s.analysis.objects[static_cast<std::size_t>(objectIndex)];
    const std::string& text = o.name;
    std::size_t parts[3];
    for (int i = 0; i < 3; ++i) parts[i] = static_cast<std::size_t>(std::max(o.partLengths[i + 1], 0));
    const std::size_t tail = std::min(parts[0] + parts[1] + parts[2], text.size());
    const std::size_t lead = text.size() - tail;
    const std::size_t marked = std::min(parts[0], tail);
    // Right-aligned: the name column shows the right end of a long name.
    const int start = end - static_cast<int>(text.size());
    WIN_GoTo(start, top + r);
    WIN_SetAttribute(kAttrName);
    WIN_PutText(text.data(), static_cast<int>(lead));
    WIN_SetAttribute(kAttrMarkedName);
    WIN_PutText(text.data() + lead, static_cast<int>(marked));
    WIN_SetAttribute(kAttrName);
    WIN_PutText(text.data() + lead + marked, static_cast<int>(tail - marked));
    // The group colour cell: the colour of the group that holds the item's
    // address, of the task's group for a task item, else the default.
    WIN_GoTo(end, top + r);
    WIN_SetAttribute(kAttrMarkedName);
    WIN_PutCell(WIN_Cell(' ', kAttrMarkedName));
    WIN_GoTo(end, top + r);
    std::uint32_t task = 0;
    if (o.hasRange)
      GROUP_SetColorOfAddress(o.address);
    else if (TaskOfObject(s, objectIndex, o, &task))
      GROUP_SetColorOfTask(task);
    else
      GROUP_DefaultColor();
    WIN_GoTo(end + 1, top + r);
    PutArrowFields();
  }
}

// Values at the cursor record in the first two columns of the channel rows.
void DrawCursorValues(Pass& p, int rows) {
  ChartWindowState& s = p.s;
  if (s.markX < 0 || p.TextSelection() || s.view.follow == kChartFollowWhole || !p.object) return;
  const std::int32_t r = s.markRecord;
  TraceRecord record;
  TRACE_ClearRecord(record);
  const bool inside = r != TRACE_UNSET && r >= p.object->First() && r <= p.object->Last() &&
                      p.object->readFn(p.object, r, &record, s.readMaskLong) == 0;
  WIN_SelectArea(kAreaLeftHeader);
  const int top = WIN_Cursor().firstLine;
  WIN_SetAttribute(kAttrChannelName);
  for (int row = 0; row < rows; ++row) {
    const int index = s.firstRow + row;
    if (index < 0 || index >= static_cast<int>(s.items.size())) break;
    const ListItem& item = s.items[static_cast<std::size_t>(index)];
    WIN_GoTo(0, top + row);
    if (!inside) {
      WIN_PutString("  ");
      continue;
    }
    if (!item.value || item.column == ItemColumn::kFlagAll || item.column == ItemColumn::kFlagBit) continue;
    const std::int64_t v = item.value(record, item, p.object);
    if (item.byteCount == 0) {
      if (v == 1) WIN_PutString("1 ");
      else if (v == 0) WIN_PutString("0 ");
      else if (v == 3) WIN_PutString("X ");
    } else if (item.byteCount == 1 && v >= 0 && v < 256) {
      WIN_PrintHex8(static_cast<std::uint32_t>(v));
    }
  }
}

// ---- Cells -------------------------------------------------------------------------------------

std::size_t RowBytes(const WindowRecord& w) {
  return static_cast<std::size_t>(std::max(w.bufferWidth - w.bufferLeft, 0)) * static_cast<std::size_t>(w.bytesPerCell);
}

int BufferRows(const WindowRecord& w) { return std::max(w.bufferHeight - w.bufferTop, 0); }
int BufferColumns(const WindowRecord& w) { return std::min(std::max(w.bufferWidth - w.bufferLeft, 0), kChartColumns); }

// ---- Markers -----------------------------------------------------------------------------------

// The time of a bookmark in this chart (as BOOKMARK_CollectForTrace gives
// it): its record of this trace, else its time.
std::int64_t BookmarkTime(const Pass& p, std::int64_t record, std::int64_t time) {
  if (!TRACE_TimeIsUnset(record)) return RecordTime(p, static_cast<std::int32_t>(record));
  if (p.TimeMode()) return time;
  return kTraceTimeUnset;
}

// A marker and the time it stands for in this pass.
struct MarkerUpdate {
  ChartWindowState::Marker* marker;
  std::int64_t time;
  int kind;
};

// Moves markers to new times: first every old column of a marker that
// moves is cleared, then every marker is set, so that markers sharing a
// cleared column survive.
void MoveMarkers(Pass& p, std::span<const MarkerUpdate> updates) {
  for (const MarkerUpdate& u : updates) {
    if (u.marker->time == u.time) continue;
    if (u.marker->x >= 0) CHART_SetColumnPixels(p.w, u.marker->x, p.areaRows, u.kind, false);
    u.marker->x = -1;
  }
  for (const MarkerUpdate& u : updates) {
    if (u.marker->time != u.time) {
      u.marker->time = u.time;
      u.marker->x = CHART_MarkTime(p.w, u.time, p.areaRows, u.kind, true);
    } else if (u.marker->x >= 0) {
      CHART_SetColumnPixels(p.w, u.marker->x, p.areaRows, u.kind, true);
    }
  }
}

void DrawMarkers(Pass& p) {
  ChartWindowState& s = p.s;
  std::vector<MarkerUpdate> updates;
  // Bookmarks; the ones beyond the new count are forgotten.
  int count = 0;
  std::array<std::int64_t, kChartMaxBookmarks> records{}, times{};
  const int marks = BOOKMARK_CollectForTrace(p.object, records.data(), times.data(), kChartMaxBookmarks);
  for (int i = 0; i < marks; ++i) {
    const std::int64_t time =
        BookmarkTime(p, records[static_cast<std::size_t>(i)], times[static_cast<std::size_t>(i)]);
    if (!TimeSet(time)) continue;
    auto& m = s.bookmarkMarkers[static_cast<std::size_t>(count)];
    if (count >= s.bookmarkCount) m = {};
    updates.push_back({&m, time, kChartMarkBookmark});
    ++count;
  }
  for (int i = count; i < s.bookmarkCount && i < kChartMaxBookmarks; ++i)
    updates.push_back({&s.bookmarkMarkers[static_cast<std::size_t>(i)], kTraceTimeUnset, kChartMarkBookmark});
  // The trace's zero point.
  updates.push_back({&s.zeroMarker, ZeroPointTime(p), kChartMarkBookmark});
  // The REF record.
  const std::int32_t ref = p.object && p.object->refCell ? p.object->Ref() : TRACE_UNSET;
  updates.push_back({&s.refMarker, RecordTime(p, ref), kChartMarkRef});
  // The trace object's two further marked records.
  const std::int32_t* bounds[2] = {p.object ? p.object->statFirstCell : nullptr,
                                   p.object ? p.object->statLastCell : nullptr};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::int32_t record = bounds[i] ? *bounds[i] : TRACE_UNSET;
    const bool held = record != TRACE_UNSET && record >= p.object->First() && record <= p.object->Last();
    updates.push_back({&s.boundMarkers[i], held ? RecordTime(p, record) : kTraceTimeUnset, kChartMarkRef});
  }
  // The global zero time.
  updates.push_back({&s.globalZeroMarker, p.TimeMode() ? GlobalZero(p.object) : kTraceTimeUnset, kChartMarkZero});
  // The cursor column.
  const bool cursor = s.markX >= 0 && !p.TextSelection();
  updates.push_back({&s.cursorMarker, cursor ? s.markTime : kTraceTimeUnset, kChartMarkCursor});
  MoveMarkers(p, updates);
  for (int i = count; i < s.bookmarkCount && i < kChartMaxBookmarks; ++i) s.bookmarkMarkers[static_cast<std::size_t>(i)] = {};
  s.bookmarkCount = count;
  // The cursor row of graphic charts.
  const int y = !p.RowChart() && cursor && s.markY >= 0 && s.markY < p.areaRows * p.H ? s.markY : -1;
  if (y != s.cursorRow.x) {
    if (s.cursorRow.x >= 0) CHART_SetMarkerRow(p.w, s.cursorRow.x, p.columns, false);
    if (y >= 0) CHART_SetMarkerRow(p.w, y, p.columns, true);
    s.cursorRow.x = y;
  }
}

// Markers whose columns a run has just drawn over are set again.
void RestoreMarkers(Pass& p, int firstColumn, int endColumn) {
  ChartWindowState& s = p.s;
  const int x0 = firstColumn * p.W, x1 = endColumn * p.W;
  auto again = [&](const ChartWindowState::Marker& m, int kind) {
    if (m.x >= x0 && m.x < x1) CHART_SetColumnPixels(p.w, m.x, p.areaRows, kind, true);
  };
  for (int i = 0; i < s.bookmarkCount && i < kChartMaxBookmarks; ++i)
    again(s.bookmarkMarkers[static_cast<std::size_t>(i)], kChartMarkBookmark);
  again(s.zeroMarker, kChartMarkBookmark);
  again(s.refMarker, kChartMarkRef);
  for (const ChartWindowState::Marker& m : s.boundMarkers) again(m, kChartMarkRef);
  again(s.globalZeroMarker, kChartMarkZero);
  again(s.cursorMarker, kChartMarkCursor);
  if (s.cursorRow.x >= 0) CHART_SetMarkerRow(p.w, s.cursorRow.x, p.columns, true);
}

void DrawSelection(Pass& p) {
  ChartWindowState& s = p.s;
  const bool any = (s.selectState || s.valueSelect || s.selectAux) && s.markX >= 0;
  if (!any) {
    if (s.selectionShown) CHART_ClearHighlight(p.w);
    s.selectionShown = false;
    return;
  }
  const int width = p.PixelWidth();
  int x1 = 0, x2 = width - 1;
  if (s.selectState || s.selectAux) {
    x1 = std::clamp(s.markX, 0, width - 1);
    const std::int32_t end = TimeSet(s.selectTime) ? CHART_TimeToPixel(p.w, s.selectTime) : s.markX;
    x2 = std::clamp(end, 0, width - 1);
    if (x2 < x1) std::swap(x1, x2);
  }
  int y1 = 0, y2 = p.areaRows * p.H - 1;
  if (s.valueSelect) {
    y1 = s.markY;
    y2 = s.valueSelectY;
  } else if (s.selectAux) {
    y1 = s.selectAuxRow * p.H;
    y2 = y1 + p.H - 1;
  }
  if (y2 < y1) std::swap(y1, y2);
  CHART_ClearHighlight(p.w);
  CHART_SetHighlight(p.w, x1, y1, x2, y2);
  s.selectionShown = true;
}

// ---- Column cache ------------------------------------------------------------------------------

void ClearAll(Pass& p) { CHART_ClearRows(p.w, 0); }

void UpdateColumnCache(Pass& p) {
  WindowRecord& w = p.w;
  ChartWindowState& s = p.s;
  const int columns = p.columns;
  const int rows = p.DrawRows();
  // A full redraw.
  if (w.redraw & kRedrawChartFull) {
    s.selectionShown = false;
    CHART_InvalidateColumns(w);
    ClearAll(p);
  }
  // The number of rows.
  if (rows != s.lastRowCount) {
    CHART_InvalidateColumns(w);
    if (!p.RowChart())
      ClearAll(p);
    else if (rows > s.lastRowCount)
      CHART_ClearRows(w, std::max(s.lastRowCount, 0));
  }
  // The number of visible columns.
  const int lastColumns = s.lastEndColumn - 1;
  if (lastColumns >= 0 && columns != lastColumns) {
    for (int c = columns; c < kChartColumns; ++c) s.columnDone[static_cast<std::size_t>(c)] = 0;
    CHART_RemoveMarkers(w);
    if (!s.bitmapShift) {
      CHART_InvalidateColumns(w);
      ClearAll(p);
    } else if (columns > lastColumns) {
      for (int r = 0; r < BufferRows(w); ++r)
        CHART_ClearCells(w, CHART_AreaCell(w, 0, r), lastColumns, r, columns - lastColumns);
    }
  }
  // The scale.
  const bool scaleChanged = s.lastScaleCode != TRACE_UNSET && s.lastScaleCode != s.view.scaleCode;
  if (scaleChanged) {
    CHART_InvalidateColumns(w);
    ClearAll(p);
  }
  // The horizontal shift.
  if (s.lastShift != TRACE_UNSET && s.view.shift != s.lastShift) {
    const std::int64_t d = std::int64_t{s.view.shift} - s.lastShift;
    if ((d < 0 ? -d : d) < columns && !scaleChanged && s.bitmapShift) {
      CHART_RemoveMarkers(w);
      const int n = static_cast<int>(d < 0 ? -d : d);
      if (d > 0)
        CHART_ScrollColumns(w, 0, n, columns - n, columns - n, n, BufferRows(w));
      else
        CHART_ScrollColumns(w, n, 0, columns - n, 0, n, BufferRows(w));
    } else {
      CHART_InvalidateColumns(w);
      ClearAll(p);
    }
  }
  // The first visible row.
  if (s.lastScroll != TRACE_UNSET && s.firstRow != s.lastScroll) {
    const std::int64_t d = std::int64_t{s.firstRow} - s.lastScroll;
    CHART_InvalidateColumns(w);
    const int n = static_cast<int>(d < 0 ? -d : d);
    if (n < p.areaRows && s.statisticRows) {
      if (d > 0)
        CHART_ScrollRows(w, 0, n, p.areaRows - n, p.areaRows - n, n);
      else
        CHART_ScrollRows(w, n, 0, p.areaRows - n, 0, n);
    } else {
      ClearAll(p);
    }
  }
  // Remember the geometry.
  s.lastShift = s.view.shift;
  s.lastEndColumn = columns + 1;
  s.lastRowCount = rows;
  s.lastScroll = s.firstRow;
  s.lastScaleCode = s.view.scaleCode;
  w.redraw &= ~kRedrawChartFull;
}

int DrawMinMax(WindowRecord& w, std::int32_t end, std::int32_t lastRow, std::int32_t first, std::int32_t firstRow,
               std::int32_t* completed) {
  return CHART_DrawMinMaxRun(w, end, lastRow, first, firstRow, CHART_State(w)->drawStyle, completed);
}
int DrawLines(WindowRecord& w, std::int32_t end, std::int32_t lastRow, std::int32_t first, std::int32_t firstRow,
              std::int32_t* completed) {
  return CHART_DrawLinesRun(w, end, lastRow, first, firstRow, CHART_State(w)->drawStyle, completed);
}
int DrawPoints(WindowRecord& w, std::int32_t end, std::int32_t lastRow, std::int32_t first, std::int32_t firstRow,
               std::int32_t* completed) {
  return CHART_DrawPointsRun(w, end, lastRow, first, firstRow, CHART_State(w)->drawStyle, completed);
}
int DrawProtocol(WindowRecord& w, std::int32_t end, std::int32_t lastRow, std::int32_t first, std::int32_t firstRow,
                 std::int32_t* completed) {
  return CHART_DrawProtocolRun(w, end, lastRow, first, firstRow, CHART_State(w)->drawStyle, completed);
}

// The routine that draws a run of the window's chart kind.
ChartRunFn RunRoutine(const ChartWindowState& s) {
  switch (s.graphicKind) {
    case kChartGraphicNone: break;
    case kChartGraphicDistance:
    case kChartGraphicDuration: return &CHART_DrawIntervalRun;
    case kChartGraphicRate: return &CHART_DrawRateRun;
    case kChartGraphicProtocolDraw: return &DrawProtocol;
    case kChartGraphicCache: return &CHART_DrawCacheProfileRun;
    case kChartGraphicProfile: return &CHART_DrawProfileRun;
    default:
      if (s.drawStyle & kChartStyleMinMax) return &DrawMinMax;
      if (s.drawStyle & kChartStyleVector) return &DrawLines;
      return &DrawPoints;
  }
  if (s.statKind == kChartStatTaskState) return &CHART_DrawTaskStateRun;
  if (s.statKind == kChartStatVarState) return &CHART_DrawVarStateRun;
  if (s.statKind != 0) return &CHART_DrawItemRun;
  return &CHART_DrawChannelRun;
}

// Draws one run of columns that are not drawn yet; the run routine's result.
int DrawRun(Pass& p, bool* ran) {
  ChartWindowState& s = p.s;
  *ran = false;
  const int columns = p.columns;
  int first = 0;
  while (first < columns && s.columnDone[static_cast<std::size_t>(first)]) ++first;
  if (first >= columns) {
    s.doneSummary = 1;
    return 0;
  }
  // An analysis that overflowed has nothing to show: its columns count as
  // drawn until new data or a restart invalidate them.
  if (s.statKind != 0 && s.analysis.overflow > 0) {
    std::fill(s.columnDone.begin(), s.columnDone.begin() + columns, std::uint8_t{1});
    s.doneSummary = 1;
    *ran = true;
    return 0;
  }
  int end = first;
  while (end < columns && !s.columnDone[static_cast<std::size_t>(end)]) ++end;
  std::int32_t completed = end - first;
  int result = 0;
  const int rows = p.DrawRows();
  if (ChartRunFn run = RunRoutine(s); run && rows > 0) {
    completed = 0;
    result = run(p.w, end, rows - 1, first, 0, &completed);
    completed = std::clamp(completed, 0, end - first);
  }
  *ran = true;
  for (int c = first; c < first + completed; ++c) s.columnDone[static_cast<std::size_t>(c)] = 1;
  CHART_DrawnColumnCount() += completed;
  if (completed > 0) RestoreMarkers(p, first, first + completed);
  bool all = true;
  for (int c = 0; c < columns && all; ++c) all = s.columnDone[static_cast<std::size_t>(c)] != 0;
  s.doneSummary = all ? 1 : 255;
  return result;
}

// Writes the text into a row of the chart area from its first cell: each
// of its cells holds a character and no drawing.  Characters that an
// earlier pass wrote further right in the row go first.
void WriteRowText(Pass& p, int row, std::string_view text) {
  for (int c = 0; c < p.columns; ++c) {
    std::uint8_t* cell = CHART_AreaCell(p.w, c, row);
    if (!cell) break;
    const bool drawn = (cell[0] | cell[1] | cell[2] | cell[3] | cell[4]) != 0;
    if (static_cast<std::size_t>(c) < text.size()) {
      std::fill(cell, cell + 5, std::uint8_t{0});
      cell[kChartLayerCharacter] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(c)]);
    } else if (!drawn) {
      cell[kChartLayerCharacter] = 0;
    }
  }
}

// "no data" in every row of a channel chart whose trace holds no record
// (a statistic chart says it in its name column, DrawStatisticNames).
void ShowNoData(Pass& p) {
  if (!p.Channel() || p.areaRows <= 0 || CHART_HoldsRecords(p.object)) return;
  const int rows = std::max(p.DrawRows(), 1);
  for (int r = 0; r < rows && r < p.areaRows; ++r) WriteRowText(p, r, kNoDataText);
}

// Hands the visible chart area to the window system with the pass's tag.
void SendArea(Pass& p) {
  ChartWindowState& s = p.s;
  if (s.view.tag == 0) s.view.tag = CHART_BodyWord(p.w, kChartOnePlane);
  CHART_FillBody(p.w, s.view.tag);
  auto fillRow = [&](int row, std::uint32_t word) {
    if (row < 0 || row >= p.areaRows) return;
    const std::size_t at = static_cast<std::size_t>(p.w.bufferTop + row) * static_cast<std::size_t>(p.w.bufferWidth) +
                           static_cast<std::size_t>(p.w.bufferLeft);
    if (at + static_cast<std::size_t>(p.columns) > p.w.cells.size()) return;
    std::fill_n(p.w.cells.begin() + static_cast<std::ptrdiff_t>(at), p.columns, word);
  };
  if (p.Statistic() && s.markY >= 0 && s.view.cursorMode == 1) fillRow(s.markY / p.H, s.view.tag + kTagCursorRow);
  // Marked bit channels: their rows again, with the mark in the tag.
  if (!p.Channel()) return;
  for (int row = 0; row < p.DrawRows(); ++row) {
    const std::size_t index = static_cast<std::size_t>(s.firstRow + row);
    if (index >= s.items.size() || s.items[index].byteCount != 0) continue;
    const NameChannelSettings* named = NAME_ItemSettings(s.items[index]);
    if (named && (named->mark == 1 || named->mark == 2)) fillRow(row, s.view.tag + (named->mark == 1 ? 512u : 1024u));
  }
}

// ---- The pass's steps --------------------------------------------------------------------------

// Graphic kinds: the value scroll bar and the value scale in the name
// column (times for distances and durations).
void DrawValueAxis(Pass& p) {
  ChartWindowState& s = p.s;
  ChartAxisKind axis;
  axis.bits = s.valueBits;
  axis.isSigned = s.valueSigned;
  axis.decimal = s.valueDecimal;
  axis.log = s.valueLog;
  axis.timeLabels = s.graphicKind == kChartGraphicDistance || s.graphicKind == kChartGraphicDuration;
  CHART_SetValueScrollBar(p.w, s.valueBits, s.valueRange, s.valueSigned, s.valueLog, s.valueOffset, s.valuePerPixel);
  if (s.rowAttributes.size() < static_cast<std::size_t>(p.areaRows)) s.rowAttributes.resize(static_cast<std::size_t>(p.areaRows));
  CHART_DrawValueScale(p.w, axis, s.valueOffset, s.valuePerPixel,
                       std::span<std::uint8_t>(s.rowAttributes.data(), s.rowAttributes.size()));
}

// A goto request re-centres the view and places the cursor.
void FollowGoto(Pass& p) {
  WindowRecord& w = p.w;
  ChartWindowState& s = p.s;
  const std::uint8_t request = s.gotoRequest;
  std::int64_t time = kTraceTimeUnset;
  if (request == kChartGotoPosition) {
    // The block that holds the position; charts without blocks take the
    // position's record.
    if (const TraceAnalysisBlock* b = TRACE_FindAnalysisBlock(s.analysis, s.gotoPosition))
      time = b->time;
    else
      time = RecordTime(p, static_cast<std::int32_t>(s.gotoPosition >> 16));
  } else if (request == kChartGotoRecord) {
    time = RecordTime(p, s.gotoRecord);
  } else {
    time = s.gotoTime;
  }
  if (!TimeSet(time)) time = s.gotoTime;
  s.gotoTime = time;
  if (TimeSet(time) && request != kChartGotoCursor) {
    const std::int64_t wanted = time - p.VisibleSpan() / 2;
    const std::int64_t before = s.view.left;
    const std::int64_t cellTime = CHART_ScaleValue(s.view.scaleCode, p.W);
    const std::int64_t shift = cellTime > 0 ? (wanted - s.view.left) / cellTime : 0;
    if (shift > 255 || shift < -255) {
      CHART_InvalidateColumns(w);
      s.view.left = wanted;
      s.view.shift = 0;
    } else {
      const std::int64_t pixels = shift * p.W;
      const std::int64_t move = pixels < 0 ? -CHART_ScaleValue(s.view.scaleCode, -pixels)
                                           : CHART_ScaleValue(s.view.scaleCode, pixels);
      s.view.left += move;
      s.view.shift += static_cast<std::int32_t>(shift);
    }
    if (s.view.left < 0) {
      if (before != 0) CHART_InvalidateColumns(w);
      s.view.left = 0;
      s.view.shift = 0;
    }
    w.redraw |= kChartUpdateHeader;
    if (p.Statistic()) CHART_MarkVisibleRows(w);
  }
  s.view.cursorMode = 2;
  s.markX = -1;
  s.markY = -1;
  if (TimeSet(time)) {
    const std::int32_t x = CHART_TimeToPixel(w, time);
    if (x >= 0 && x < p.PixelWidth()) {
      if (request == kChartGotoPosition) {
        CHART_SetCursorAt(w, x, time, static_cast<std::int32_t>(s.gotoPosition >> 16), s.gotoPosition);
      } else if (request == kChartGotoRecord) {
        CHART_SetCursorAt(w, x, time, s.gotoRecord, static_cast<TracePosition>(s.gotoRecord) << 16);
      } else if (CHART_SetCursor(w, x) == 0) {
        s.markTime = time;
        CHART_PositionAtTime(w, time, &s.markRecord, &s.markPosition);
      }
    }
  }
  s.gotoRequest = kChartGotoNone;
  w.redraw &= ~kWindowScrolled;
}

// One slice of the analysis of a statistic chart; a pass result, or
// 0 to go on drawing.
int RunAnalysis(Pass& p) {
  WindowRecord& w = p.w;
  ChartWindowState& s = p.s;
  const bool variables = CHART_IsVarStateKind(s.statKind);
  const bool distribution = !variables && CHART_HasStatisticAnalysis(s.statKind);
  if (s.analysisState == 1) {
    // A start that fails is tried again after the next change.
    const int started = distribution ? CHART_StartDistribution(s)
                        : variables  ? CHART_StartVarState(s)
                                     : TRACE_RestartNesting(s.analysis, 1);
    if (started != 0) {
      s.analysisStartFailed = true;
      return 0;
    }
    s.analysisState = 2;
    s.nextProgress = std::int64_t{OS_GetTimeMs()} + kProgressIntervalMs;
  }
  const int result = distribution ? CHART_DistributionSlice(s)
                     : variables  ? CHART_VarStateSlice(s)
                                  : TRACE_NestingSlice(p.object, s.analysis, w.displayFlag == 4);
  if (result != 0) w.redraw |= kChartUpdateAgain;
  w.redraw |= kRedrawChartFull;
  // The rows of a statistic chart are the objects met in the visible part
  // of the trace (every task of a task-state chart), found when the pass
  // goes on to draw.
  auto rows = [&] {
    if (distribution) CHART_MarkVisibleRows(w);
    if (!p.RowChart()) return;
    s.rowCount = static_cast<std::int32_t>(s.analysis.rowToObject.size());
    WIN_SetLineScrollRaw(s.rowCount, s.firstRow, p.areaRows);
  };
  if (!distribution) rows();
  if (result == 2048 || result == 8192) {
    StatusField(p, " PROCESSING ");
    TRACE_SetWindowProgress(w, "Processing...", 0);
    if (w.displayFlag == 4) return 3;
    if (!s.incremental || result == 8192) {
      w.continuation = 1;
      return 4;
    }
    const std::int64_t now = OS_GetTimeMs();
    if (now < s.nextProgress && (w.redraw & (kRedrawFull | kRedrawPartial | kRedrawPartial2)) == 0) return 1;
    s.nextProgress = now + kProgressIntervalMs;
    if (distribution) rows();
    return 0;
  }
  // Done (or an error the engine reported): the window shows what there is.
  s.analysisState = 0;
  w.redraw &= ~kWindowRestart;
  if (distribution) rows();
  return 0;
}

// The zero of the time axis that the ruler labels count from.
void UpdateOriginMarker(Pass& p) {
  ChartWindowState& s = p.s;
  std::int64_t t = kTraceTimeUnset;
  switch (s.timestampMode) {
    case 0:
      t = 0;
      break;
    case 2:
      t = GlobalZero(p.object);
      break;
    case 3:
      if (p.object && p.object->refTime && TimeSet(*p.object->refTime)) t = *p.object->refTime;
      else if (p.object && p.object->refCell) t = RecordTime(p, p.object->Ref());
      break;
    default:
      t = ZeroPointTime(p);
      break;
  }
  if (t != s.originMarkerTime) {
    s.originMarkerTime = t;
    p.w.redraw |= kChartUpdateHeader;
  }
}

// The origin, new data and the follow state.
void FollowTrace(Pass& p) {
  WindowRecord& w = p.w;
  ChartWindowState& s = p.s;
  TraceObject* o = p.object;
  const std::int64_t origin = p.TimeMode() ? (o->zeroTime ? *o->zeroTime : kTraceTimeUnset)
                                           : -std::int64_t{o->First()} * 256;
  if (TimeSet(origin) && origin != s.origin) {
    // Record positions count from the first record: when it moves, the left
    // edge moves with it so that the same records stay in view.  Times are
    // absolute and keep their place; only the ruler's labels change.
    if (!p.TimeMode()) s.view.left += origin - s.origin;
    s.origin = origin;
    w.redraw |= kChartFullRedraw;
  }
  std::int64_t first = 0, last = 0;
  EdgeTimes(p, &first, &last);
  if (o->generation != s.traceGeneration) {
    s.traceGeneration = o->generation;
    if (s.view.follow == kChartFollowNone && CHART_HoldsRecords(o) && TimeSet(first) && TimeSet(last)) {
      const std::int64_t end = s.view.left + p.VisibleSpan();
      if (s.view.left > last || end <= first) s.view.follow = kChartFollowWhole;
    }
  }
  const bool whole = s.view.follow == kChartFollowWhole && CHART_HoldsRecords(o) && TimeSet(first) && TimeSet(last);
  if (s.view.follow == kChartFollowRange || whole) {
    if (s.view.follow == kChartFollowWhole) {
      s.rangeStart = first;
      s.rangeEnd = last;
    }
    if (s.forcedScale != 0) {
      const __int128 end = static_cast<__int128>(s.rangeStart) + static_cast<__int128>(p.PixelWidth()) * s.forcedScale;
      s.rangeEnd = static_cast<std::int64_t>(
          std::clamp<__int128>(end, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
    }
    CHART_ZoomToRange(w, s.rangeStart, s.rangeEnd, p.columns);
    if (TimeSet(origin)) s.origin = origin;
    s.view.follow = kChartFollowNone;
    w.redraw |= kChartFullRedraw | kChartUpdateHeader;
  }
}

bool StateReady(Pass& p) {
  TraceObject* o = p.object;
  if (o && o->stateFn && o->stateFn(o, nullptr) >= 0) {
    TRACE_SetWindowState(p.w, o);
    return true;
  }
  StatusField(p, "   loading  ");
  TRACE_SetWindowProgress(p.w, "Loading...", 0);
  return false;
}

// The state text of the trace for the status field; empty when none.
std::string_view StateText(const Pass& p) {
  const int overflow = p.s.statKind != 0 ? p.s.analysis.overflow : 0;
  const char* text = STAT_ObjectStateText(false, false, overflow, STAT_TraceErrorsOf(p.object));
  return text ? std::string_view(text) : std::string_view();
}

// The window's text selection: a selection the user makes in the window is kept (the window system
// puts in the range being selected); without a cursor, or without either
// end, it ends.
void UpdateTextSelection(Pass& p) {
  const bool cursor = p.s.markX >= 0;
  const WinSelectionRange& range = WIN_SelectionRange();
  const bool selecting = WIN_SelectingWindow() == &p.w &&
                         (range.firstColumn != kSelNotSet || range.lastColumn != kSelNotSet);
  if (!cursor || !selecting) {
    if (p.w.highlight.selFirst >= 0 || WIN_SelectingWindow() == &p.w) WIN_EndSelection(p.w);
  } else {
    WIN_SetSelection(p.w, kSelectionEnd, kSelectionEnd, kSelectionEnd);
  }
}

SoftFloat Extreme(bool negative) {
  SoftFloat f;
  f.SetMantissa(~std::uint64_t{0});
  f.exponent = 0x7FFF;
  f.sign = negative ? 1 : 0;
  f.cls = kFloatPrecInt64;
  return f;
}

}  // namespace

// ---- Cells, rows and columns ---------------------------------------------------------------------

void CHART_ClearCells(WindowRecord& window, std::uint8_t* rowCells, std::int32_t firstColumn, std::int32_t row,
                      std::int32_t count) {
  ChartWindowState* s = CHART_State(window);
  const int size = window.bytesPerCell;
  if (size <= 0 || count <= 0 || firstColumn < 0) return;
  if (!rowCells) rowCells = CHART_AreaCell(window, 0, row);
  if (!rowCells) return;
  const int end = std::min(firstColumn + count, BufferColumns(window));
  const std::uint8_t rowAttribute =
      s && row >= 0 && static_cast<std::size_t>(row) < s->rowAttributes.size() ? s->rowAttributes[static_cast<std::size_t>(row)] : 0;
  for (int c = firstColumn; c < end; ++c) {
    std::uint8_t* cell = rowCells + static_cast<std::size_t>(c) * static_cast<std::size_t>(size);
    std::memset(cell, 0, static_cast<std::size_t>(size));
    const std::uint8_t columnAttribute = s ? s->columnAttributes[static_cast<std::size_t>(c)] : 0;
    if (size == kChartCellBytes)
      cell[kChartCellBytes - 1] = columnAttribute;
    else if (rowAttribute)
      cell[size - 1] = static_cast<std::uint8_t>(columnAttribute | (rowAttribute << 4));
  }
}

void CHART_ClearRows(WindowRecord& window, std::int32_t firstRow) {
  for (int r = std::max(firstRow, 0); r < BufferRows(window); ++r)
    CHART_ClearCells(window, CHART_AreaCell(window, 0, r), 0, r, BufferColumns(window));
}

void CHART_ScrollRows(WindowRecord& window, std::int32_t to, std::int32_t from, std::int32_t count,
                      std::int32_t firstCleared, std::int32_t clearedCount) {
  const int rows = BufferRows(window);
  const std::size_t bytes = RowBytes(window);
  if (count > 0 && to >= 0 && from >= 0 && to + count <= rows && from + count <= rows && bytes > 0) {
    std::uint8_t* base = CHART_AreaCell(window, 0, 0);
    if (base) {
      const std::size_t stride = static_cast<std::size_t>(window.bufferWidth) * static_cast<std::size_t>(window.bytesPerCell);
      if (to < from) {
        for (int i = 0; i < count; ++i)
          std::memmove(base + static_cast<std::size_t>(to + i) * stride, base + static_cast<std::size_t>(from + i) * stride, bytes);
      } else {
        for (int i = count - 1; i >= 0; --i)
          std::memmove(base + static_cast<std::size_t>(to + i) * stride, base + static_cast<std::size_t>(from + i) * stride, bytes);
      }
    }
  }
  for (int r = firstCleared; r < firstCleared + clearedCount && r < rows; ++r)
    if (r >= 0) CHART_ClearCells(window, CHART_AreaCell(window, 0, r), 0, r, BufferColumns(window));
}

void CHART_ScrollColumns(WindowRecord& window, std::int32_t to, std::int32_t from, std::int32_t count,
                         std::int32_t firstCleared, std::int32_t clearedCount, std::int32_t rows) {
  ChartWindowState* s = CHART_State(window);
  const int columns = BufferColumns(window);
  const int size = window.bytesPerCell;
  const bool valid = count > 0 && to >= 0 && from >= 0 && to + count <= columns && from + count <= columns && size > 0;
  if (valid && s)
    std::memmove(s->columnDone.data() + to, s->columnDone.data() + from, static_cast<std::size_t>(count));
  rows = std::min(rows, BufferRows(window));
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* cells = CHART_AreaCell(window, 0, r);
    if (!cells) continue;
    if (valid) {
      std::memmove(cells + static_cast<std::size_t>(to) * static_cast<std::size_t>(size),
                   cells + static_cast<std::size_t>(from) * static_cast<std::size_t>(size),
                   static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
    }
    CHART_ClearCells(window, cells, firstCleared, r, clearedCount);
  }
  if (s)
    for (int c = std::max(firstCleared, 0); c < firstCleared + clearedCount && c < kChartColumns; ++c)
      s->columnDone[static_cast<std::size_t>(c)] = 0;
}

std::int32_t CHART_MarkTime(WindowRecord& window, std::int64_t time, std::int32_t rows, int markerKind, bool set) {
  if (!TimeSet(time)) return -1;
  const std::int32_t x = CHART_TimeToPixel(window, time);
  if (x < 0 || x >= CHART_AreaPixelWidth(window)) return -1;
  CHART_SetColumnPixels(window, x, rows, markerKind, set);
  return x;
}

void CHART_RemoveMarkers(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  const int rows = CHART_AreaRows(window);
  auto remove = [&](ChartWindowState::Marker& m, int kind) {
    if (m.x >= 0) CHART_SetColumnPixels(window, m.x, rows, kind, false);
    m = {};
  };
  remove(s->cursorMarker, kChartMarkCursor);
  remove(s->refMarker, kChartMarkRef);
  for (auto& m : s->boundMarkers) remove(m, kChartMarkRef);
  remove(s->globalZeroMarker, kChartMarkZero);
  remove(s->zeroMarker, kChartMarkBookmark);
  for (auto& m : s->bookmarkMarkers) remove(m, kChartMarkBookmark);
  s->bookmarkCount = 0;
  if (s->cursorRow.x >= 0) CHART_SetMarkerRow(window, s->cursorRow.x, CHART_AreaColumns(window), false);
  s->cursorRow = {};
}

void CHART_InvalidateColumns(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  s->minValue = Extreme(false);
  s->maxValue = Extreme(true);
  if (s->doneSummary == 0) return;
  s->columnDone.fill(0);
  CHART_RemoveMarkers(window);
  window.redraw |= kChartFullRedraw;
  s->doneSummary = 0;
}

// The fill gauge of a chart over a live trace is the one its trace method
// gives (the window's progress field); methods that give none leave the
// field as the pass set it.
void CHART_UpdateFillGauge(WindowRecord& window) {
  if (ChartWindowState* s = CHART_State(window)) TRACE_ShowFillGauge(window, s->Object());
}

std::int64_t& CHART_DrawnColumnCount() {
  static std::int64_t count = 0;
  return count;
}

// ---- Tracking requests ---------------------------------------------------------------------------

void CHART_RequestTrackOnce(WindowRecord& window) {
  if (ChartWindowState* s = CHART_State(window); s && s->trackMode == 0) s->trackMode = 2;
}

void CHART_ClearPendingRedraw(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s || s->trackMode != 2) return;
  window.redraw |= kRedrawFull;
  s->trackMode = 0;
}

void CHART_SetTrackRequest(WindowRecord& window, bool on) {
  if (on)
    CHART_RequestTrackOnce(window);
  else
    CHART_ClearPendingRedraw(window);
}

int CHART_ClearPendingRedrawCurrent() {
  if (WindowRecord* w = WIN_Current()) CHART_ClearPendingRedraw(*w);
  return 1;
}

// ---- The update check ----------------------------------------------------------------------------

namespace {

void TrackOthers(WindowRecord& window, ChartWindowState& s) {
  TraceObject* o = s.Object();
  if (!o || s.trackMode == 0) return;
  const AnalyzerSettings& a = ANA_Settings();
  // While the window has the input focus it follows nothing, but notes what
  // there is (its own cursor, published by it) so that it does not go there
  // once the focus leaves.
  const bool follows = WIN_FocusWindow() != &window;
  // Tracking once follows what is there; tracking follows what changed.
  const bool once = s.trackMode == 2 || s.trackMode == 4;
  const bool timeMode = s.wantedScale != 0 && TRACE_GetCycleFlag(o) != 0;
  const bool positionKind = o->kind == TraceKind::Analyzer || o->kind == TraceKind::Onchip ||
                            o->kind == TraceKind::Integrator || o->kind == TraceKind::Probe;
  const bool positionKnown = a.trackPosition != static_cast<std::int64_t>(kTracePositionNone);
  const std::int32_t wanted = o->wantedCell ? *o->wantedCell : TRACE_UNSET;
  bool moved = false;
  if (follows) {
    // The source by what there is; then whether it moved.
    if (timeMode && TimeSet(a.trackTime)) {
      if (once || a.trackTime != s.trackedTime) {
        s.gotoRequest = kChartGotoTime;
        s.gotoTime = TRACE_ObjectTime(o, a.trackTime);
        moved = true;
      }
    } else if (positionKind && positionKnown) {
      if (once || a.trackPosition != s.trackedPosition) {
        s.gotoRequest = kChartGotoPosition;
        s.gotoPosition = a.trackPosition;
        moved = true;
      }
    } else if (wanted != TRACE_UNSET && wanted >= 0) {
      if (once || wanted != s.trackedRecord) {
        s.gotoRequest = kChartGotoRecord;
        s.gotoRecord = wanted;
        moved = true;
      }
    }
  }
  s.trackedTime = a.trackTime;
  s.trackedPosition = a.trackPosition;
  s.trackedRecord = wanted;
  if (moved) window.redraw |= kChartUpdateAgain | kChartUpdateHeader;
  if (follows && s.trackMode == 4) s.trackMode = 0;
  const bool rangeMoved = a.chartFirst != s.trackedRange[0] || a.chartSecond != s.trackedRange[1];
  if (a.chartValid) {
    s.trackedRange[0] = a.chartFirst;
    s.trackedRange[1] = a.chartSecond;
  }
  if (follows && s.trackMode == 5 && timeMode && a.chartValid && rangeMoved) {
    const std::int64_t move = o->role == kTraceRoleFile ? TRACE_FileZeroTime - TRACE_ZeroTime : 0;
    s.gotoRequest = kChartGotoCursor;
    s.rangeStart = a.chartFirst + move;
    s.rangeEnd = a.chartSecond + move - 1;
    s.forcedScale = 0;
    s.view.follow = kChartFollowRange;
    window.redraw |= kChartUpdateAgain | kChartUpdateHeader;
  }
}

}  // namespace

int CHART_UpdateCheck(WindowRecord& window) {
  ChartWindowState* state = CHART_State(window);
  if (!state) return 0;
  ChartWindowState& s = *state;
  const bool statistic = s.statKind != 0;
  // New data for the analysis: the drawing progress starts afresh.
  if (statistic && s.analysis.newData) {
    s.progress.time = 1;
    s.progress.index[0] = -1;
  }
  // Changes of the trace system and of the window.
  const std::uint32_t changes = EMU_UpdateFlags();
  bool restart = false;
  if (changes & (0x10 | kUpdTrace)) {
    window.redraw |= kChartFullRedraw | kChartUpdateAgain;
    restart = true;
  }
  if (changes & 0x1000) window.redraw |= kChartFullRedraw | kChartUpdateAgain | kChartUpdateHeader;
  if (changes & 0x8000) window.redraw |= kChartFullRedraw | kChartUpdateAgain;
  if (changes & 0x6000) {
    window.redraw |= kChartFullRedraw | kChartUpdateAgain;
    restart = true;
  }
  if ((window.redraw & kWindowVarsChanged) && s.statKind == kChartStatVarState) {
    window.redraw &= ~kWindowVarsChanged;
    window.redraw |= kChartFullRedraw | kChartUpdateAgain;
    restart = true;
  }
  if (window.redraw & kWindowRestart) {
    window.redraw &= ~kWindowRestart;
    window.redraw |= kChartFullRedraw | kChartUpdateAgain;
    restart = true;
  }
  if (window.redraw & kWindowCursor) window.redraw |= kChartUpdateCursor;
  if ((changes & 0x20000) && statistic && s.analysisSetup.ctsFlag != 0) {
    window.redraw |= kChartFullRedraw | kChartUpdateAgain;
    restart = true;
  }
  if (restart && statistic) {
    s.analysisState = 1;
    s.analysisStartFailed = false;
  }
  // Columns still to draw.
  if (s.doneSummary != 1) window.redraw |= kChartUpdateAgain;
  // Tracking of other windows.
  TrackOthers(window, s);
  // A running analysis.
  if (s.analysisState != 0 && !s.analysisStartFailed) window.redraw |= kChartUpdateAgain;
  return 0;
}

// ---- The draw pass -------------------------------------------------------------------------------

namespace {
int DrawChartWindow(WindowRecord& window);
}  // namespace

// The method whose recording the window shows holds its self-arming while the
// records are read.
int CHART_DrawWindow(WindowRecord& window) {
  const ChartWindowState* s = CHART_State(window);
  const TraceDisplayReading reading(s ? s->Object() : nullptr);
  return DrawChartWindow(window);
}

namespace {
int DrawChartWindow(WindowRecord& window) {
  ChartWindowState* state = CHART_State(window);
  if (!state) return -1;
  ChartWindowState& s = *state;
  WIN_SetCurrent(&window);
  Pass p(window, s);
  // The trace and the mode of this pass.
  s.timestampMode = p.object && TRACE_GetCycleFlag(p.object) != 0 ? s.wantedScale : 0;
  // The trace's state.
  if (!StateReady(p)) {
    CHART_UpdateFillGauge(window);
    return -1;
  }
  if (s.analysisState != 0) CHART_UpdateFillGauge(window);
  WIN_SetCurrent(&window);
  TraceObject* o = p.object;
  // The cached times of the trace.
  if (const int rc = ANA_UpdateTimeRefs(o, kTraceReadTimeRef); rc & 0x200) {
    TRACE_SetWindowProgress(window, "Tracking...", 0);
    window.continuation = 1;
    return 4;
  }
  // The origin, new data and following the trace.
  FollowTrace(p);
  // Context tracking of CTS charts.
  bool ctsBusy = false;
  if (s.analysisSetup.ctsFlag != 0) {
    const int r = CTS_UpdateForView(o, static_cast<std::int64_t>(kTracePositionNone), 0);
    if (r == 0) {
      TRACE_SetWindowProgress(window, "Working...", CTS_GetProgress());
      window.continuation = 1;
      return 4;
    }
    if (r == 2) ctsBusy = true;
    if (r == 1) s.analysisState = 1;
  }
  // A protocol chart decodes its trace whenever the records changed; the
  // statistic of the protocol Chart then starts again.
  if (s.protocol) {
    const int decoded = CHART_DecodeProtocol(s);
    if (decoded != 0) {
      window.redraw |= kChartFullRedraw;
      if (s.statKind != 0) {
        s.analysisState = 1;
        s.analysisStartFailed = false;
      }
    }
  }
  // The analysis of statistic charts; other charts have none.
  if (s.statKind != 0 && s.analysisState != 0 && !s.analysisStartFailed) {
    if (const int r = RunAnalysis(p); r != 0) return r;
  } else if (s.statKind == 0) {
    s.analysisState = 0;
  }
  if (p.Channel()) s.rowCount = std::min(s.itemCount, static_cast<std::int32_t>(s.items.size()));
  // Drawing starts: the window is no longer incomplete.
  window.continuation = 0;
  if ((window.redraw & kChartUpdateHeader) && p.Statistic()) CHART_MarkVisibleRows(window);
  // Goto requests.
  if (s.gotoRequest != kChartGotoNone) FollowGoto(p);
  // The value scale, or the name column with the cursor values.
  const int rows = p.DrawRows();
  if (!p.RowChart()) {
    DrawValueAxis(p);
  } else {
    WIN_SetLineScrollRaw(s.rowCount, s.firstRow, p.areaRows);
    if (p.Statistic())
      DrawStatisticNames(p, rows);
    else
      DrawChannelNames(p, rows);
    if (p.Channel()) DrawCursorValues(p, rows);
  }
  // The zero of the ruler.
  UpdateOriginMarker(p);
  // Legend and ruler; a view that moved by cells needs its ruler too.
  if (s.view.shift != s.lastShift || s.view.scaleCode != s.lastScaleCode || p.columns + 1 != s.lastEndColumn)
    window.redraw |= kChartUpdateHeader;
  if (window.redraw & kRedrawHeaders) {
    DrawLegend(p);
    DrawRuler(p);
  }
  // The status line, with the scale of the ruler just drawn (the
  // cursor texts show the time per pixel).
  s.lastPerPixel = s.view.perPixel16 / 16;
  DrawStatusLine(p);
  // Column cache and one run.
  if (p.columns > 0) {
    UpdateColumnCache(p);
    bool ran = false;
    const int result = DrawRun(p, &ran);
    // What the run reported.
    if (ran && !(result & 0x800)) {
      if (result & 0x200) {
        if (result & 0x400) {
          StatusField(p, "  NOACCESS  ");
          window.continuation = 1;
          return -1;
        }
        StatusField(p, "  TRACKING  ");
        window.redraw |= kChartUpdateAgain;
      }
      if (const std::string_view text = StateText(p); !text.empty()) StatusField(p, text);
    }
    if (ctsBusy) StatusField(p, "  CTS BUSY  ");
    // A text of an earlier pass goes once the pass has nothing to say.
    if (ran && result == 0 && !ctsBusy && StateText(p).empty() && s.statusFieldShown) StatusField(p, "");
    ShowNoData(p);
    // Output, markers, selection.
    SendArea(p);
    DrawMarkers(p);
    DrawSelection(p);
    s.view.tag ^= kChartToggle;
  }
  UpdateTextSelection(p);
  // Done, or another pass for the columns left.
  if (p.columns > 0 && s.doneSummary != 1) {
    window.redraw |= kChartUpdateAgain;
    return s.statKind != 0 && s.analysis.overflow > 0 ? 1 : 3;
  }
  return 2;
}
}  // namespace
