// GOTO, REF, the statistic bounds and the record View window.
//
// GOTO and the searches make a record the trace's current record through
// TRACE_SeekRecord; every tracking window follows it at its next update.
// The View window shows one record with all its items (View), or the live
// state of the analyzer inputs in the same layout (Get).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/message.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "trace/art.h"
#include "trace/bookmark.h"
#include "trace/core/analyzer.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/ctsrun.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/methods/anasettings.h"
#include "trace/nesting.h"
#include "trace/tracecore.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Form flags of a record argument: empty, hex, integer and a string (a
// bookmark name); a time as well where the trace has full cycle records.
constexpr std::uint32_t kRecordForms = 0x804C;
constexpr std::uint32_t kRecordFormTime = 0x0400;

// Items that show times relative to other records (the "ti." items) take
// no part in View: their value needs the records around the shown one.
bool IsTimeRelative(const ListItem& item) {
  return item.column >= ItemColumn::kTimeBack && item.column <= ItemColumn::kTimeMark;
}

constexpr std::uint32_t kAttrViewHeader = 0x7a00;
constexpr std::uint32_t kAttrViewError = 0x7b00;

// Width of the record field ("+0000000042 ") where the items start.
constexpr int kRecordField = 12;
// Records read around the shown one: one before, eight after.
constexpr int kSlotsBefore = 1;
constexpr int kSlotsAfter = 8;
constexpr int kSlots = kSlotsBefore + 1 + kSlotsAfter;
// Item slots the View command parses.
constexpr int kViewItemSlots = 800;
// The width a new View window asks for.
constexpr int kViewWidth = 80;

std::map<const WindowRecord*, std::unique_ptr<TraceViewState>>& Views() {
  static std::map<const WindowRecord*, std::unique_ptr<TraceViewState>> views;
  return views;
}

// The general reset drops the window records without their close handlers:
// a later window at the same address must not answer as a View window.
void ResetViews() { Views().clear(); }
KvnResetRegistration g_viewsReset(&ResetViews);

TraceStatisticCache g_statCache;

bool IsEnd(const ListItem& item) { return item.flags == 0 && item.flagsHigh == 0; }


// Every window that shows a trace: list, chart and View windows.
void FlagTraceWindows() {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w && (TRACE_ListState(*w) || CHART_State(*w) || TRACE_ViewState(*w))) w->redraw |= kRedrawFull;
  }
  ANA_MarkDisplays();
}

// The View window of a button: the current window, else the one of the
// last window event.
WindowRecord* EventView() {
  WindowRecord* w = WIN_Current();
  if (!w || !TRACE_ViewState(*w)) w = WIN_LastEventWindow();
  return w && TRACE_ViewState(*w) ? w : nullptr;
}

int OpenAt(char letter) {
  WindowRecord* w = EventView();
  if (!w) return 0;
  WIN_SetCurrent(w);
  return TRACE_OpenViewAt(TRACE_ViewState(*w)->record, letter);
}
int BtnList(std::uintptr_t) { return OpenAt('L'); }
int BtnTiming(std::uintptr_t) { return OpenAt('T'); }

CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}

CommandEntry g_viewBar[] = {
    Btn("[:aconfig]Setup...", &TRACE_BtnSetup), Btn("[:jumpto]Goto...", &TRACE_BtnGoto),
    Btn("[:find]Find...", &TRACE_BtnFind),      Btn("[:up3d]Prev", &TRACE_ViewPrev),
    Btn("[:down3d]Next", &TRACE_ViewNext),      Btn("[:alist]List", &BtnList),
    Btn("[:atiming]Timing", &BtnTiming),        {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

CommandEntry g_viewOptions[] = {
    {kCmdNested, nullptr, nullptr, nullptr, CBF_TableValue(TRACE_SelectOptions), nullptr, nullptr},
    {kCmdOption, "T", "TRACK", "  Track  ", 0, &TRACE_OptViewTrack, "emu:t.track"},
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void CloseView(WindowRecord& window) { Views().erase(&window); }

// Get windows show the input state live: redrawn at every update pass.
void GetUpdate(WindowRecord& window) { window.redraw |= kRedrawFull; }

void PaintViewStatus() {
  if (WindowRecord* w = WIN_FocusWindow()) TRACE_ViewStatus(*w);
}

// The current input state of the hardware of a Get window into the record
// (the slot after it takes what the record's format reads there): the
// routine of the trace method that serves the window's object; without one
// the read fails with "no access".
int ReadInputState(const TraceObject* object, TraceRecord& record) {
  TRACE_ClearRecord(record);
  return TRACE_MethodLiveSample(object, &record) ? 0 : 0x400;
}

// Where each item goes: the items follow each other from the record field
// on, each followed by a blank; one that does not fit into the rest of the
// line starts the next line at the record field.
struct ItemPlace {
  int line = 0;
  int column = 0;
};
std::vector<ItemPlace> PlaceItems(const std::vector<ListItem>& items, int width, int* lines) {
  std::vector<ItemPlace> places;
  int line = 0;
  int column = kRecordField;
  for (const ListItem& item : items) {
    if (IsEnd(item)) break;
    const int w = std::max(item.width, 0);
    if (column > kRecordField && column + w > width) {
      ++line;
      column = kRecordField;
    }
    places.push_back(ItemPlace{line, column});
    column += w + 1;
  }
  *lines = line + 1;
  return places;
}

// The register text of an ART step, as words that wrap at blanks.
std::vector<std::string> RegisterWords(const std::uint32_t* registers) {
  std::vector<std::string> words;
  char text[32];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(text, sizeof text, "r%d=%08X", i, static_cast<unsigned>(registers[i]));
    words.emplace_back(text);
  }
  std::snprintf(text, sizeof text, "pc=%08X", static_cast<unsigned>(registers[kArtAddressWord]));
  words.emplace_back(text);
  std::snprintf(text, sizeof text, "status=%08X", static_cast<unsigned>(registers[32]));
  words.emplace_back(text);
  std::snprintf(text, sizeof text, "estatus=%08X", static_cast<unsigned>(registers[33]));
  words.emplace_back(text);
  return words;
}

// Visible body size of a window.
int BodyColumns(const WindowRecord& w) { return std::max(1, static_cast<int>(w.geometry.width) - w.geometry.shownLeft); }
int BodyLines(const WindowRecord& w) {
  const int lines = std::min<int>(w.geometry.height - w.geometry.shownTop, w.bufferHeight - w.bufferTop);
  return std::max(lines, 1);
}

std::int32_t Step(std::int32_t record, int by) {
  const std::int64_t next = std::int64_t{record} + by;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(next, std::numeric_limits<std::int32_t>::min() + 1,
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---- The current record --------------------------------------------------------------------------

std::int32_t TRACE_SeekRecord(TraceObject* object, std::int32_t record) {
  if (!object) return 0;
  if (object->wantedCell) *object->wantedCell = record;
  if (object->seekCell) *object->seekCell = 1;
  if (object->stateFn && object->stateFn(object, nullptr) == -1) return 0;
  if (record >= object->First() && record <= object->Last()) ANA_TrackRecord(object, record);
  return 0;
}

std::int32_t TRACE_ParseRecordArg() {
  const TraceObject* before = TRACE_Current();
  std::uint32_t forms = kRecordForms;
  if (before && TRACE_GetCycleFlag(before) != 0) forms |= kRecordFormTime;
  CBF_SkipBlanks();
  const std::size_t start = CBF_ParseCursor();
  const std::uint32_t kind = static_cast<std::uint32_t>(CBF_GetAddressArgument(forms));
  const CbfArgResult& r = CBF_ArgResult();
  const std::uint64_t value = r.value;
  const std::string name = (kind & kParString) ? std::string(PAR_Result().S()) : std::string();
  ANA_ParseTraceSelectOption(1);
  CBF_EndOfArgs();

  TraceObject* object = TRACE_Current();
  if (kind & kParEmpty) return TRACE_UNSET;
  if (!object) WIN_Error("#ana_notload");
  if (kind & kParString) {
    TracePosition position = 0;
    if (!BOOKMARK_PositionOfName(object, name.c_str(), &position)) {
      CBF_SetParseCursor(start);
      CBF_Error("##emu_bmnotfound");
    }
    return static_cast<std::int32_t>(position >> 16);
  }
  if (kind & kParTime) {
    const std::int64_t zero = object->role == kTraceRoleFile ? TRACE_FileZeroTime : TRACE_ZeroTime;
    return ANA_RecordAtTime(object, static_cast<std::int64_t>(value) + zero);
  }
  // The number is clamped in 64 bits: a number beyond 32 bits goes to the
  // nearer end of the trace instead of wrapping.
  const auto number = static_cast<std::int64_t>(value);
  if (object->First() > object->Last())
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(number, std::numeric_limits<std::int32_t>::min() + 1,
                                                              std::numeric_limits<std::int32_t>::max()));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(number, object->First(), object->Last()));
}

int TRACE_CmdGoto(std::uintptr_t) {
  const std::int32_t record = TRACE_ParseRecordArg();
  if (record == TRACE_UNSET) return 1;
  TRACE_SeekRecord(TRACE_Current(), record);
  WIN_ClearInputFocus();
  return 1;
}

int TRACE_CmdRef(std::uintptr_t) {
  const std::int32_t record = TRACE_ParseRecordArg();
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  if (object->refCell) *object->refCell = record;
  if (object->refTime) *object->refTime = kTraceTimeUnset;
  // Context tracking takes the reference of its cache statistics there.
  CTS_TakeReference(object);
  FlagTraceWindows();
  return 1;
}

TraceStatisticCache& TRACE_StatisticCache() { return g_statCache; }

int TRACE_CmdStatBound(std::uintptr_t value) {
  const std::int32_t record = TRACE_ParseRecordArg();
  TraceObject* object = TRACE_Current();
  if (!object) WIN_Error("#ana_notload");
  std::int32_t* cell = value == 0 ? object->statFirstCell : object->statLastCell;
  if (cell) *cell = record;
  // The cached times of both bounds are taken again from the new cells.
  if (object->statFirstTime) *object->statFirstTime = kTraceTimeUnset;
  if (object->statLastTime) *object->statLastTime = kTraceTimeUnset;
  g_statCache.value = TRACE_UNSET;
  g_statCache.data = nullptr;
  g_statCache.time = kTraceTimeUnset;
  g_statCache.recalculate = true;
  FlagTraceWindows();
  return 1;
}

// ---- The View window -------------------------------------------------------------------------------

TraceViewState* TRACE_ViewState(WindowRecord& window) {
  auto it = Views().find(&window);
  return it == Views().end() ? nullptr : it->second.get();
}

TraceSlot TRACE_ViewSlot(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  return s ? s->slot : nullptr;
}

std::int32_t* TRACE_ViewTracking(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  return s ? &s->tracking : nullptr;
}

int TRACE_CmdView(std::uintptr_t value) {
  const int mode = static_cast<int>(value);
  // 1. Record and items.
  TRACE_SearchOptions().viewTrack = false;
  std::vector<ListItem> parsed(kViewItemSlots + 2);
  int count = ANA_ParseListItems(kItemArgsRecord, kUseWiden, parsed.data(), kViewItemSlots);
  std::int32_t record = ANA_ItemParseOutputs().rangeFirst;
  if (record == TRACE_UNSET) record = 0;
  // 2. Options.
  if (mode == 0) {
    ANA_UpdateCommandFlags(TRACE_SelectOptions, 1);
    CBF_Options(g_viewOptions);
  }
  CBF_EndOfArgs();
  const bool track = mode == 0 && TRACE_SearchOptions().viewTrack;
  TRACE_SearchOptions().viewTrack = false;

  TraceSlot slot = TRACE_CurrentSlot;
  TraceObject* object = slot ? *slot : nullptr;
  if (!object) WIN_Error("#ana_notload");
  // 3. The default items.
  if (count == 0) count = ANA_DefaultItemCount();

  // 4. The window.
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefLineInput, 0, 1, 0, 0, sizeof(void*));
  if (!w) return 1;
  auto state = std::make_unique<TraceViewState>();
  TraceViewState& s = *state;
  Views()[w] = std::move(state);
  *static_cast<TraceViewState**>(w->Private()) = &s;
  s.mode = mode;
  s.slot = slot;
  s.tracking = track ? 1 : 0;
  s.analyzerState = ANA_Analyzer().state;
  w->helpKey = kHelpKeyTraceView;
  w->draw = &TRACE_ViewDraw;
  w->close = &CloseView;
  if (mode == 0) {
    w->elementCommand = &TRACE_ViewEvent;
    w->statusPainter = &PaintViewStatus;
    w->update = &TRACE_ViewUpdate;
    w->scroll = &TRACE_ViewScrolled;
    w->buttonTable = g_viewBar;
    s.record = record;
    if (track && object->wantedCell && *object->wantedCell != TRACE_UNSET) s.record = *object->wantedCell;
    s.trackedRecord = object->wantedCell ? *object->wantedCell : TRACE_UNSET;
  } else {
    w->update = &GetUpdate;
  }

  // 5. The items, without the time-relative ones.
  for (int i = 0; i < count; ++i) {
    const ListItem& item = parsed[static_cast<std::size_t>(i)];
    if (IsEnd(item)) break;
    if (IsTimeRelative(item)) continue;
    s.items.push_back(item);
  }
  s.items.push_back(ListItem{});

  int itemLines = 0;
  PlaceItems(s.items, kViewWidth, &itemLines);
  w->contentWidth = kViewWidth;
  w->contentHeight = 2 * itemLines;
  w->requestedWidth = kViewWidth;
  w->requestedHeight = std::clamp(2 * itemLines, 2, 24);
  w->redraw |= kRedrawFull;
  WIN_Open();
  return 1;
}

namespace {
int DrawViewWindow(WindowRecord& window);
}  // namespace

// The method whose recording the window shows holds its self-arming while the
// records are read.
int TRACE_ViewDraw(WindowRecord& window) {
  const TraceViewState* s = TRACE_ViewState(window);
  const TraceDisplayReading reading(s ? s->Object() : nullptr);
  return DrawViewWindow(window);
}

namespace {
int DrawViewWindow(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  WIN_SelectArea(kAreaBody);
  TraceObject* object = s ? s->Object() : nullptr;
  if (!s || !object) {
    WIN_SetAttribute(kAttrPlain);
    WIN_ClearArea();
    return 1;
  }
  const int columns = BodyColumns(window);
  const int lines = BodyLines(window);
  // The content wraps at the window's width: nothing lies beside or below it.
  window.contentWidth = columns;
  window.contentHeight = lines;

  // 1. The records around the shown one.
  std::vector<TraceRecordSlot> slots(kSlots);
  for (TraceRecordSlot& slot : slots) TRACE_ClearRecord(slot.record);
  int error = 0;
  bool inside = false;
  if (s->mode == 0) {
    if (object->stateFn && object->stateFn(object, nullptr) == -1) {
      window.redraw |= kRedrawFull;
      return -1;
    }
    inside = s->record >= object->First() && s->record <= object->Last();
    for (int i = 0; i < kSlots && error == 0; ++i) {
      const std::int64_t n = std::int64_t{s->record} - kSlotsBefore + i;
      if (n < object->First() || n > object->Last()) continue;
      error = object->readFn ? object->readFn(object, static_cast<std::int32_t>(n), &slots[static_cast<std::size_t>(i)].record, 0x1FF)
                             : 0x400;
    }
  } else {
    error = ReadInputState(object, slots[kSlotsBefore].record);
    inside = error == 0;
  }

  // 2. A read error.
  if (error != 0) {
    WIN_SetAttribute(kAttrViewError);
    WIN_ClearArea();
    WIN_GoTo(0, 0);
    WIN_PutString((error & 0x400) ? "NOACCESS" : "TRACKING");
    WIN_ClearToEol(WIN_Cell(' ', kAttrViewError));
    // The input state of a Get window is read again at every update pass.
    if (s->mode != 0) return 1;
    window.redraw |= kRedrawFull;
    return 4;
  }

  // 3. The header.
  int itemLines = 0;
  const std::vector<ItemPlace> places = PlaceItems(s->items, columns, &itemLines);
  WIN_SetAttribute(kAttrViewHeader);
  for (int line = 0; line < itemLines && line < lines; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(WIN_Cell(' ', kAttrViewHeader));
  }
  WIN_GoTo(0, 0);
  WIN_PutString("record      ");
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].line >= lines) break;
    const ListItem& item = s->items[i];
    std::string title = TRACE_ItemTitle(item);
    title.resize(static_cast<std::size_t>(std::max(item.width, 0)), ' ');
    WIN_GoTo(places[i].column, places[i].line);
    WIN_PutTextView(title);
  }

  // 4. The record field.
  const int body = itemLines;
  WIN_SetAttribute(kAttrPlain);
  for (int line = body; line < lines; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(WIN_Cell(' ', kAttrPlain));
  }
  if (body < lines) {
    WIN_GoTo(0, body);
    if (s->mode != 0) {
      WIN_PutString("direct     ");
    } else if (!inside) {
      WIN_PutString(s->record < object->First() ? "-**********" : "+**********");
    } else {
      // The sign and ten digits, record 0 included ("+0000000000 ").
      char field[24];
      const std::int64_t magnitude = s->record < 0 ? -std::int64_t{s->record} : std::int64_t{s->record};
      std::snprintf(field, sizeof field, "%c%010lld ", s->record < 0 ? '-' : '+', static_cast<long long>(magnitude));
      WIN_PutString(field);
    }
  }

  // 5. The items of the shown record.
  int lastLine = body;
  if (inside) {
    const TraceRecord& record = slots[kSlotsBefore].record;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const int line = body + places[i].line;
      if (line >= lines) break;
      const ListItem& item = s->items[i];
      WIN_GoTo(places[i].column, line);
      WIN_SetAttribute(kAttrPlain);
      if (item.display) item.display(&record, item, object, s->mode == 0 ? s->record : TRACE_UNSET, record.timestamp);
      lastLine = line;
    }
  }

  // 6. The registers of an ART step: only the live ART trace keeps them (a
  // loaded file holds none, and its record numbers are not the live ones).
  if (s->mode == 0 && inside && object == &ART_Source()) {
    if (const std::uint32_t* registers = ART_RegistersOfRecord(s->record)) {
      int line = lastLine + 1;
      int column = 0;
      WIN_SetAttribute(kAttrPlain);
      for (const std::string& word : RegisterWords(registers)) {
        const int size = static_cast<int>(word.size());
        if (column > 0 && column + size > columns) {
          ++line;
          column = 0;
        }
        if (line >= lines) break;
        WIN_GoTo(column, line);
        WIN_PutTextView(word);
        column += size + 1;
      }
    }
  }

  // 7. The scroll bars: the vertical one over the records of the trace.
  WIN_NoColumnScroll(window);
  if (s->mode == 0 && object->Last() >= object->First()) {
    const std::int64_t total = std::int64_t{object->Last()} - object->First() + 1;
    const std::int64_t at = std::clamp<std::int64_t>(std::int64_t{s->record} - object->First(), 0, total - 1);
    WIN_SetLineScrollRaw(static_cast<int>(std::min<std::int64_t>(total, std::numeric_limits<int>::max())),
                         static_cast<int>(at), 1);
  } else {
    WIN_NoLineScroll(window);
  }
  return 1;
}
}  // namespace

int TRACE_ViewEvent(WindowRecord& window, int code) {
  TraceViewState* s = TRACE_ViewState(window);
  if (!s) return 0;
  if (code == 2 || code == 6) {
    WIN_SetInputFocus(window);
    return 1;
  }
  if (code == 100) {
    TRACE_SeekRecord(s->Object(), s->record);
    return 1;
  }
  return 0;
}

void TRACE_ViewUpdate(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  if (!s) return;
  const std::uint8_t state = ANA_Analyzer().state;
  if (state != s->analyzerState) {
    s->analyzerState = state;
    window.redraw |= kRedrawFull;
  }
  // New records, a run or a change of names: the shown record may read differently.
  if (EMU_UpdateFlags() & (kUpdTrace | kUpdRan | 0x10)) window.redraw |= kRedrawFull;
  const TraceObject* object = s->Object();
  if (s->tracking == 0 || !object || &window == WIN_FocusWindow()) return;
  if (!object->wantedCell || *object->wantedCell == TRACE_UNSET) return;
  if (object->seekCell && *object->seekCell < 0) return;
  if (*object->wantedCell == s->record) return;
  s->trackedRecord = *object->wantedCell;
  s->record = s->trackedRecord;
  window.redraw |= kRedrawFull;
}

void TRACE_ViewStatus(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  if (!s || s->mode != 0) return;
  TRACE_StatusLine(s->Object(), s->record, nullptr, 0);
}

int TRACE_ViewScrolled(WindowRecord& window) {
  TraceViewState* s = TRACE_ViewState(window);
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int32_t rows = request.lineStep;
  std::int64_t target = -1;
  if (request.source == kScrollFromThumb && WIN_ThumbTarget() >= 0) {
    target = WIN_ThumbTarget();
    WIN_ThumbTarget() = -1;
  }
  request = WinScrollRequest{};
  if (!s) return 1;
  if (s->tracking == 2) s->tracking = 0;
  const TraceObject* object = s->Object();
  if (target >= 0 && object) {
    s->record = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(object->First() + target, object->First(), std::max(object->First(), object->Last())));
  } else if (rows != 0) {
    s->record = Step(s->record, rows);
  }
  window.redraw |= kRedrawFull;
  return 1;
}

int TRACE_ViewPrev(std::uintptr_t) {
  WindowRecord* w = EventView();
  if (!w) return 0;
  TraceViewState* s = TRACE_ViewState(*w);
  s->record = Step(s->record, -1);
  w->redraw |= kRedrawFull;
  return 1;
}

int TRACE_ViewNext(std::uintptr_t) {
  WindowRecord* w = EventView();
  if (!w) return 0;
  TraceViewState* s = TRACE_ViewState(*w);
  s->record = Step(s->record, 1);
  w->redraw |= kRedrawFull;
  return 1;
}
