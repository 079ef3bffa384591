// Chart and timing windows of a trace: the Chart, PROfileChart, DRAW and
// Timing commands of every trace method, the window they open, its time
// axis, cursor and searches, and the drawing of its rows.
//
// A chart window shows one row per item (a channel, a symbol, a task ...)
// with the names on the left and a pixel chart on the right, over a
// horizontal time axis; the graphic kinds (DRAW, rates, profiles) have one
// drawing area with a value scale instead.  The chart area is a bitmap of
// 12-byte row-chart cells (graphic kinds: plane cells) drawn column by
// column: every pass draws at most one run of columns not yet drawn within
// 100 ms and marks them done; scrolling by whole cells moves the bitmap.
//
//   CHART_TimingCommand / CHART_Command   parse, then CHART_OpenWindow
//   CHART_UpdateCheck, CHART_DrawWindow   the window system's update and draw passes
//   CHART_Zoom..., CHART_Scroll           the view
//   CHART_RecordAtTime, CHART_FindChange  times to records
//   CHART_DrawChannelRun, CHART_Draw...Run  what one run of columns shows
//
// Times are signed 64-bit counts of 1/12.8 ns.  A chart of a trace without
// timestamps (timestampMode 0) uses record positions, (record - first) x 256,
// so that the same arithmetic serves both.  A scale code 16e + m stands for
// (1 + m/16) x 2^e time units per pixel (CHART_ScaleValue, window/chart.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host/softfloat.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/items/listitem.h"
#include "trace/nesting.h"

struct ChartVarStateAnalysis;
struct CommandEntry;
struct StatEvent;
struct WindowRecord;

// Whether a trace object holds any record.
inline bool CHART_HoldsRecords(const TraceObject* object) { return object && object->Last() >= object->First(); }
// Makes a record inside the trace (clamped to it) the trace's current
// record: the record taken, or TRACE_UNSET for a trace without records.
std::int32_t CHART_SeekRecord(TraceObject* object, std::int32_t record);

// ---- The chart kind word -----------------------------------------------------------------------

// Bits 0-11: the statistic kind; 12-19: the grouping selector of the
// distribution kinds; 24-27: the graphic kind; 28: protocol; 29: POWER.
using ChartKind = std::uint32_t;
inline constexpr ChartKind kChartStatMask = 0xFFF;
inline constexpr ChartKind kChartGroupingMask = 0xFF000;
inline constexpr ChartKind kChartGraphicMask = 0xF000000;
inline constexpr ChartKind kChartProtocol = 0x10000000;
inline constexpr ChartKind kChartPower = 0x20000000;
inline constexpr ChartKind kChartNoItems = 0x1000;  // DistriB without an item list

inline constexpr std::uint32_t kChartStatFunc = 0x4;
inline constexpr std::uint32_t kChartStatTaskFunc = 0x104;
inline constexpr std::uint32_t kChartStatTaskState = 0x206;
inline constexpr std::uint32_t kChartStatDistrib = 0x8;
inline constexpr std::uint32_t kChartStatVarState = 0x9;
inline constexpr std::uint32_t kChartStatProfile = 0xa;
inline constexpr std::uint32_t kChartStatTaskProfile = 0xb;  // TASK, TASKKernel, TASKSRV in bits 8-11

// Graphic kinds (bits 24-27 shifted down).
inline constexpr int kChartGraphicNone = 0;
inline constexpr int kChartGraphicDraw = 1;
inline constexpr int kChartGraphicRate = 4;
inline constexpr int kChartGraphicDistance = 5;
inline constexpr int kChartGraphicDuration = 6;
inline constexpr int kChartGraphicProtocolDraw = 7;
inline constexpr int kChartGraphicCache = 8;
inline constexpr int kChartGraphicProfile = 9;

inline constexpr std::uint32_t ChartStatKind(ChartKind kind) { return kind & kChartStatMask; }
inline constexpr int ChartGraphicKind(ChartKind kind) { return static_cast<int>((kind >> 24) & 0xF); }

// ---- Options of one chart command -------------------------------------------------------------

// A DECODE pair whose two halves are both this value is empty.
inline constexpr std::uint64_t kChartDecodeEmpty = 0x1234567812345678ull;
inline constexpr int kChartDecodeValues = 7;

// Draw styles (bit 0: Color).
inline constexpr std::int32_t kChartStylePoints = 0;
inline constexpr std::int32_t kChartStyleColor = 1;
inline constexpr std::int32_t kChartStyleVector = 2;
inline constexpr std::int32_t kChartStyleMinMax = 4;
inline constexpr std::int32_t kChartStyleSteps = 0xa;
inline constexpr std::int32_t kChartStyleImpulses = 0x10;

// Fill flags.
inline constexpr std::int32_t kChartFill = 1;
inline constexpr std::int32_t kChartFillFirst = 2;
inline constexpr std::int32_t kChartDecode = 4;

// Filled by the option handlers while a chart command line is parsed, read
// once by CHART_OpenWindow; every chart command resets it first.
struct ChartOptions {
  std::int32_t incremental = 1;   // 1 INCremental, 0 FULL
  std::int32_t coreMode = 0;      // 0 MergeCORE, 1 SplitCORE
  std::int32_t trackMode = 0;     // 0 none, 1 Track, 5 ZoomTrack
  std::int32_t scaleMode = 1;     // 0 RecScale, 1 TimeScale, 2 TimeZero, 3 TimeREF
  std::int32_t fillFlags = 0;     // kChartFill, kChartFillFirst, kChartDecode
  std::int32_t drawStyle = kChartStyleVector;
  std::int32_t ctsFlag = 0;
  std::int32_t cacheKind = 0;
  std::int32_t log = 0;
  // Seven DECODE values and one empty pair.
  std::array<std::uint64_t, kChartDecodeValues + 1> decodeCycles{};
  std::int32_t edgeMode = -1;     // -1 none, 0 ATOA, 1 ATOB, 2 BTOA, 3 BTOB
  std::uint32_t first = 0;        // FIRST
};
ChartOptions& CHART_Options();

// The statistic options of the running chart command: the filter-A and
// filter-B condition lists that "Filter", "FilterA" and "FilterB" fill
// (condition slots, ended by an empty slot) and the two sort settings (-1
// unsorted).  Every chart command empties them before it parses.
struct ChartStatisticOptions {
  std::vector<ListItem> filterA;
  std::vector<ListItem> filterB;
  std::int32_t sort[2] = {-1, -1};
  // The variables of a VarState chart: HLL expressions and address ranges.
  std::vector<std::string> variables;
};
ChartStatisticOptions& CHART_StatisticOptions();

// The option table of every chart command, the scale argument table and
// the sub-command tables (each begins with its "_ok_" end item).
extern CommandEntry CHART_OptionTable[];
extern CommandEntry CHART_ScaleArgTable[];
extern CommandEntry CHART_ChartTable[];
extern CommandEntry CHART_ProfileChartTable[];
extern CommandEntry CHART_CtsChartTable[];
extern CommandEntry CHART_CtsProfileTable[];

// ---- Commands (trace/display/chartcmd.cpp) ----------------------------------------------------
int CHART_GroupChart(std::uintptr_t value);
int CHART_GroupProfileChart(std::uintptr_t value);
int CHART_GroupCtsChart(std::uintptr_t value);
int CHART_GroupCtsProfileChart(std::uintptr_t value);
int CHART_Draw(std::uintptr_t value);
int CHART_PowerDraw(std::uintptr_t value);
int CHART_ProtocolChart(std::uintptr_t value);
int CHART_ProtocolDraw(std::uintptr_t value);
// The cache chart of a cache-chart kind (a unit number) over the trace of
// the slot (null: the trace the command selects, as every chart does); the
// slot decides the chart's time base, the trace's timestamps or, without
// them, record positions.
int CHART_CacheChart(std::int32_t cacheKind, TraceSlot slot = nullptr);
// A row of a Chart or PROfileChart table: value = the row's ChartKind.
int CHART_Command(std::uintptr_t kind);
int CHART_TimingCommand(std::uintptr_t value);
// Option handlers (value = the row's value).
int CHART_OptCts(std::uintptr_t value);
int CHART_OptScale(std::uintptr_t value);
int CHART_OptFill(std::uintptr_t value);
int CHART_OptDecode(std::uintptr_t value);
int CHART_OptDrawStyle(std::uintptr_t value);
int CHART_OptLog(std::uintptr_t value);
int CHART_OptFirst(std::uintptr_t value);
int CHART_OptEdges(std::uintptr_t value);
int CHART_OptIncremental(std::uintptr_t value);
int CHART_OptTrack(std::uintptr_t value);
int CHART_OptZoomTrack(std::uintptr_t value);
int CHART_OptCores(std::uintptr_t value);
// Hangs the chart handlers on the Chart, Timing, PROfileChart and DRAW rows
// of every trace method's table and unlocks them (once at start-up).
void CHART_RegisterCommands();

// ---- The window state ------------------------------------------------------------------------

// Column tables cover this many cell columns; wider chart areas are cut.
inline constexpr int kChartColumns = 255;
inline constexpr int kChartMaxItems = 800;
inline constexpr int kChartMaxBookmarks = 32;

// Row-chart cell (12 bytes): bytes 0-3 and 7 drawing layers, one bit per
// pixel column (the most significant bit is the leftmost pixel); byte 7
// holds a character when bytes 0-3 are zero; bytes 5, 6, 8 and 9 the
// marker kinds with those numbers; byte 11 the column attribute.
inline constexpr int kChartCellBytes = 12;
inline constexpr int kChartLayerCharacter = 7;
// Marker kinds.
inline constexpr int kChartMarkRef = 5;
inline constexpr int kChartMarkCursor = 6;
inline constexpr int kChartMarkZero = 8;
inline constexpr int kChartMarkBookmark = 9;

// Goto requests.
inline constexpr std::uint8_t kChartGotoNone = 0;
inline constexpr std::uint8_t kChartGotoTime = 2;
inline constexpr std::uint8_t kChartGotoRecord = 3;
inline constexpr std::uint8_t kChartGotoCursor = 4;
inline constexpr std::uint8_t kChartGotoPosition = 6;

// The coarsest scale code of the time axis.
inline constexpr std::int32_t kChartLargestScaleCode = 639;

// Follow states of the view.
inline constexpr int kChartFollowNone = 0;
inline constexpr int kChartFollowRange = 1;
inline constexpr int kChartFollowWhole = 2;

// Horizontal scroll sentinels (to the end, to the start).
inline constexpr std::int32_t kChartToEnd = 0x10001000;
inline constexpr std::int32_t kChartToStart = static_cast<std::int32_t>(0xEFFFF000u);

// Update flags of the window record that the chart sets (beside the window
// system's own kRedraw bits): full redraw and another pass, header, cursor.
inline constexpr std::uint32_t kChartFullRedraw = 0x8002;
inline constexpr std::uint32_t kChartUpdateAgain = 0x10;
inline constexpr std::uint32_t kChartUpdateHeader = 0x1;
inline constexpr std::uint32_t kChartUpdateCursor = 0x8;

// The view: what the window record of a chart keeps of its time axis.
struct ChartView {
  std::int32_t scaleCode = 0;      // 0..639
  std::int64_t perPixel16 = 16;    // 16 x time per pixel (CHART_ZoomFactor of the code)
  std::int64_t left = 0;           // time at the left edge of the chart area
  std::int32_t follow = kChartFollowNone;
  std::int32_t shift = 0;          // whole cells scrolled since the last full redraw
  std::int32_t scrollBarShift = 0; // of the horizontal scroll bar (0, 16 or 24)
  std::int32_t cursorMode = 0;     // 0 none, 1 by the user, 2 placed by a goto
  std::int32_t headerLines = 2;
  std::int32_t nameColumns = 17;   // the fixed part (name column) in cells
  std::int32_t widthParameter = 17;
  std::int32_t heightParameter = 4;
  std::uint32_t tag = 0;           // graphicId, toggled in bit 0x80 each pass
};

// What a chart window hands its analysis besides the context: the row
// limit, the grouping selector and the items of the distribution kinds, the
// fill flags and DECODE values, the edge classes of durations (16 a filter-A
// match, 32 a filter-B match, 0/256 none), the filter lists, the CTS flag,
// the sort settings and the core mode.
struct ChartAnalysisSetup {
  std::int32_t rowLimit = 0;
  std::uint32_t grouping = 0;
  std::vector<ListItem> items;
  std::int32_t fillFlags = 0;
  std::array<std::uint64_t, kChartDecodeValues + 1> decodeCycles{};
  std::int32_t edgeStart = 0;
  std::int32_t edgeEnd = 256;
  std::vector<ListItem> filterA;
  std::vector<ListItem> filterB;
  std::int32_t ctsFlag = 0;
  std::int32_t sort[2] = {-1, -1};
  std::int32_t coreMode = 0;
  std::vector<std::string> variables;  // VarState
};

// The samples of a protocol analysis as the protocol Draw chart reads them:
// each sample has a time, the mask of the channels it holds values for and
// one raw value per channel.
inline constexpr int kChartProtocolChannels = 32;
struct ChartProtocolSample {
  std::int64_t time = 0;
  std::uint32_t channels = 0;
  std::array<std::uint64_t, kChartProtocolChannels> values{};
};
class ChartProtocolSamples {
 public:
  virtual ~ChartProtocolSamples() = default;
  virtual std::int32_t Count() const = 0;
  // The last sample whose time is not later than `time`; -1 when there is none.
  virtual std::int32_t AtTime(std::int64_t time) const = 0;
  virtual void Read(std::int32_t index, ChartProtocolSample* sample) const = 0;
};

struct ChartProtocol;
struct StatNamedEventSource;

// The chart part of a trace analysis window.
struct ChartWindowState {
  // Common head.
  std::int32_t trackMode = 0;      // 0 none, 1 Track, 2 once requested, 4 track once, 5 ZoomTrack
  TraceSlot traceSlot = nullptr;
  TraceNestingContext analysis;    // statistic kinds
  ChartAnalysisSetup analysisSetup;
  // The decoder set-up of a protocol chart (taken out of the load area when
  // the chart opens, unloaded with it) and the events of its chart stage,
  // the protocol Draw chart's samples.
  std::shared_ptr<ChartProtocol> protocol;
  const ChartProtocolSamples* protocolSamples = nullptr;
  std::int32_t analysisState = 1;  // 0 done, 1 start, 2 running
  std::uint32_t statKind = 0;      // ChartKind with bits 24-28 cleared; 0 timing, DRAW, graphics
  bool protocolChart = false;
  std::uint32_t readMask = 14;
  std::uint32_t readMaskLong = 14 + 256;
  std::uint8_t gotoRequest = kChartGotoNone;
  std::int32_t gotoRecord = TRACE_UNSET;
  TracePosition gotoPosition = 0;
  std::int64_t gotoTime = kTraceTimeUnset;
  int graphicKind = 0;
  std::int32_t cacheKind = 0;
  std::int32_t drawStyle = 0;
  // Value axis of the graphic kinds.
  std::int32_t valueBits = 0;
  std::int32_t valueScaleExp = 0;
  std::uint32_t valueFormat = 0;
  std::int32_t valueBytes = 0;
  bool valueSigned = false;
  bool valueDecimal = false;
  bool valueLog = false;
  bool valueAligned = false;
  std::int32_t legendKind = 0;     // 0 none, 1 names, 2 cache events, 3 stalls, 4 colours, 5 one item, 6 matches
  std::uint32_t alignMask = 0;
  std::uint32_t alignBase = 0;
  SoftFloat valueRange;
  SoftFloat valueOffset;
  SoftFloat valuePerPixel;
  SoftFloat minValue;              // of the drawn values (CHART_InvalidateColumns resets them)
  SoftFloat maxValue;
  std::int32_t lineCount = 0;
  std::int32_t incremental = 0;
  std::int64_t nextProgress = 0;
  struct Progress {
    std::int64_t time = 0;
    std::int32_t interval = 1000;
    std::int32_t index[2] = {-1, -1};
    std::int64_t times[2] = {kTraceTimeUnset & ~std::int64_t{0xFFFFFFFF}, kTraceTimeUnset & ~std::int64_t{0xFFFFFFFF}};
  } progress;
  std::int64_t origin = 0;
  std::int32_t timestampMode = 1;  // in force this pass: 0 record positions, 1-3 time
  std::int32_t wantedScale = 1;    // ChartOptions.scaleMode
  std::int64_t rangeEndCopy = 0;
  // Change detection of the draw handler.
  std::int32_t lastShift = TRACE_UNSET;
  std::int32_t lastEndColumn = 0;
  std::int32_t lastRowCount = 0;
  std::int32_t lastScroll = TRACE_UNSET;
  std::int32_t lastScaleCode = TRACE_UNSET;
  bool bitmapShift = true;
  bool statisticRows = true;
  // Cursor.
  std::int64_t markTime = kTraceTimeUnset;
  std::int32_t markX = -1;
  std::int32_t markY = -1;
  std::int32_t markRecord = TRACE_UNSET;
  TracePosition markPosition = 0;
  std::int32_t markEvent = -1;     // 13: set by a middle-button press
  // Where the markers were drawn last (pixel columns, -1 none) and for which times.
  struct Marker {
    std::int32_t x = -1;
    std::int64_t time = kTraceTimeUnset;
  };
  Marker cursorMarker, cursorRow, refMarker, globalZeroMarker, zeroMarker;
  // The trace's two further marked records (the statistic's FIRST and LAST).
  std::array<Marker, 2> boundMarkers{};
  std::int32_t bookmarkCount = 0;
  std::array<Marker, kChartMaxBookmarks> bookmarkMarkers{};
  std::int64_t originMarkerTime = kTraceTimeUnset;
  // Selection.
  std::int32_t selectState = 0;
  std::int64_t selectTime = kTraceTimeUnset;
  std::int32_t selectX = -1;
  std::int32_t valueSelect = 0;
  std::int32_t valueSelectY = -1;
  std::int32_t selectAux = 0;
  std::int32_t selectAuxRow = -1;
  std::int32_t pointedRow = -1;
  std::int32_t selectedRow = -1;
  std::int32_t symbolRow = -1;
  std::int32_t pointerMode = 0;
  bool selectionShown = false;
  // Range read by the first pass.
  std::int32_t traceGeneration = 0;
  std::int64_t rangeStart = 0;
  std::int64_t rangeEnd = 0;
  std::int64_t forcedScale = 0;
  // Column done flags and the summary byte (1 all drawn, 255 some, 0 invalidated).
  std::array<std::uint8_t, kChartColumns> columnDone{};
  std::uint8_t doneSummary = 255;
  std::array<std::uint8_t, kChartColumns> columnAttributes{};
  std::vector<std::uint8_t> rowAttributes;
  // The time per cell that the last ruler gave (the status line shows it).
  std::int64_t rulerCellTime = 0;
  std::int64_t lastPerPixel = 0;   // for "scale:"
  // Items: the command's item list (owned), one row each.
  std::vector<ListItem> items;
  std::int32_t itemCount = 0;
  bool itemsNeedAll = false;       // an item has its sign bit or 0x400 set
  std::uint32_t kind = 0;          // the ChartKind as opened (graphic and protocol bits included)
  std::int32_t rowCount = 0;       // rows of row charts (items, or the analysis's rows)
  std::int32_t firstRow = 0;       // the first row shown (vertical scroll)
  ChartView view;
  // The tracking values the window followed last (tracking follows their changes).
  std::int64_t trackedTime = kTraceTimeUnset;
  TracePosition trackedPosition = 0;
  std::int32_t trackedRecord = TRACE_UNSET;
  std::int64_t trackedRange[2] = {kTraceTimeUnset, kTraceTimeUnset};
  // The status field shows a text of the draw pass ("  NOACCESS  " ...).
  bool statusFieldShown = false;
  // The analysis could not start; the next change of the trace tries again.
  bool analysisStartFailed = false;
  // The last event of a distribution analysis taken into the blocks.
  const StatEvent* lastEventTaken = nullptr;
  // The variable-state analysis of a VarState chart.
  std::shared_ptr<ChartVarStateAnalysis> varState;

  TraceObject* Object() const { return traceSlot ? *traceSlot : nullptr; }
};

// The state of a chart window; null for other windows.
ChartWindowState* CHART_State(WindowRecord& window);
ChartWindowState& CHART_CreateState(WindowRecord& window);
void CHART_ReleaseState(WindowRecord& window);
// Whether the window is a chart window (its draw handler is CHART_DrawWindow).
bool CHART_IsChartWindow(const WindowRecord& window);

// ---- Set-up (trace/display/chartopen.cpp) -----------------------------------------------------
int CHART_OpenWindow(std::int32_t first, std::int32_t last, const SoftFloat& valueScale, const SoftFloat& valueOffset,
                     const std::vector<ListItem>& items, ChartKind kind, std::uint64_t forcedScale,
                     std::uint32_t formatWord);
// The divisors of the analog inputs of the probe, 12 per probe position
// (5000000 after a reset).
const std::array<std::int64_t, 48>& PROBE_ChannelDivisors();
std::int64_t CHART_ZoomFactor(std::int32_t code);
int CHART_ResetZoom(WindowRecord& window);
int CHART_CopyView(WindowRecord& newWindow, WindowRecord& oldWindow);
void CHART_CloseWindow(WindowRecord& window);
// The chart-area geometry: width in pixels W and height in pixels H, the
// visible cell columns of the chart area (at most kChartColumns) and rows.
int CHART_AreaPixelWidth(WindowRecord& window);
int CHART_AreaPixelHeight(WindowRecord& window);
int CHART_AreaColumns(WindowRecord& window);
int CHART_AreaRows(WindowRecord& window);

// ---- Time axis, scrolling, cursor (trace/display/chartview.cpp) -------------------------------
void CHART_ZoomFull(WindowRecord& window);
void CHART_ZoomIn(WindowRecord& window);
void CHART_ZoomOut(WindowRecord& window);
void CHART_ZoomInStep(WindowRecord& window);
void CHART_ZoomOutStep(WindowRecord& window);
void CHART_ZoomToRange(WindowRecord& window, std::int64_t start, std::int64_t end, std::int32_t widthCells);
void CHART_ZoomWindow(WindowRecord& window);
void CHART_ValueZoomFull(WindowRecord& window);
void CHART_ValueZoomIn(WindowRecord& window);
void CHART_ValueZoomOut(WindowRecord& window);
void CHART_ValueWindow(WindowRecord& window);
// Toolbar handlers on the current window.
int CHART_BtnZoomIn(std::uintptr_t);
int CHART_BtnZoomOut(std::uintptr_t);
int CHART_BtnZoomFull(std::uintptr_t);
int CHART_BtnValueZoomIn(std::uintptr_t);
int CHART_BtnValueZoomOut(std::uintptr_t);
int CHART_BtnValueZoomFull(std::uintptr_t);
// 2, or 1 when the new left edge lies beyond the requested range's end.
int CHART_ScrollPixels(WindowRecord& window, std::int32_t pixels);
// The scroll handler: horizontal delta in cells, vertical in lines, the key
// flag set for keys; an absolute scroll-bar position when hasPosition.
int CHART_Scroll(WindowRecord& window, std::int32_t columns, std::int32_t rows, bool key, bool hasPosition,
                 std::int64_t position);
int CHART_ScrollHandler(WindowRecord& window);
int CHART_SetCursor(WindowRecord& window, std::int32_t x);
int CHART_SetCursorAt(WindowRecord& window, std::int32_t x, std::int64_t time, std::int32_t record,
                      TracePosition position);
void CHART_CentreCursor(WindowRecord& window);
void CHART_PublishCursor(WindowRecord& window);
void CHART_MarkVisibleRows(WindowRecord& window);
std::int32_t CHART_TimeToPixel(WindowRecord& window, std::int64_t time);
// The cursor distances ("C-R: ", "C-Z:", "C-T: " or "C-W: ", "scale:") as
// lines of one text: its length, 0 when there is none, or minus the
// reader's error that ended it (the buffer then holds an empty text).
int CHART_CursorText(WindowRecord& window, char* buffer, std::size_t size);
int CHART_StatusText(WindowRecord& window);

// ---- Records at times, change search (trace/display/chartsearch.cpp) --------------------------
int CHART_RecordAtTime(WindowRecord& window, std::int64_t time, std::int32_t* record);
int CHART_PositionAtTime(WindowRecord& window, std::int64_t time, std::int32_t* record, TracePosition* position);
const TraceAnalysisBlock* CHART_BlockAtTime(WindowRecord& window, std::int64_t time);
// 0 forward, 1 backward; row: the chart row (the item, or the analysis's
// row), not the body row.  TRACE_UNSET when the trace did not move (no more
// changes, a break).
std::int32_t CHART_FindChange(WindowRecord& window, std::int32_t row, int direction);
void CHART_UnpackStates(const std::uint8_t* packed, std::uint8_t* states, std::int32_t count);
// The time of a record in the window's mode (record mode: (r - first) x 256);
// kTraceTimeUnset when it cannot be read.
std::int64_t CHART_RecordTime(WindowRecord& window, std::int32_t record);

// ---- The analysis of the distribution charts (trace/display/chartanalysis.cpp) ----------------
// Whether a statistic kind is a distribution (sYmbol, Line, GROUP, Var,
// DatasYmbol, DistriB).
bool CHART_IsDistributionKind(std::uint32_t statKind);
// Whether a statistic kind runs its statistic engine through the chart's
// own analysis (CHART_StartDistribution, CHART_DistributionSlice): the
// distributions, the function and task kinds and the task states.
bool CHART_HasStatisticAnalysis(std::uint32_t statKind);
// Starts the item statistic of the window's trace over its whole record
// range: 0, or 1 when it cannot start (no memory, time references).
int CHART_StartDistribution(ChartWindowState& state);
// One slice of it: the objects and blocks found so far are in the
// window's analysis; 0 when the trace is analysed, 2048 while more remains.
int CHART_DistributionSlice(ChartWindowState& state);
// The chart time of a statistic engine's event: its time stamp, or in
// record mode the position of its record from the trace's first record x
// 256; an event without a time takes the one before.
struct StatEvent;
std::int64_t CHART_EventTime(const ChartWindowState& state, const StatEvent& event, const TraceObject* object,
                             std::int64_t previous);

// ---- The analysis of the VarState chart (trace/display/chartvarstate.cpp) ----------------------
bool CHART_IsVarStateKind(std::uint32_t statKind);
// Evaluates the chart's variables and starts the variable-state analysis
// of its trace: 0, or 1 when it cannot start.
int CHART_StartVarState(ChartWindowState& state);
// One slice of it: the blocks of the value changes found so far are in the
// window's analysis; 0 when the trace is analysed, 2048 while more remains.
int CHART_VarStateSlice(ChartWindowState& state);

// ---- Drawing (trace/display/chartdraw.cpp) ----------------------------------------------------
int CHART_DrawWindow(WindowRecord& window);
int CHART_UpdateCheck(WindowRecord& window);
void CHART_ClearCells(WindowRecord& window, std::uint8_t* rowCells, std::int32_t firstColumn, std::int32_t row,
                      std::int32_t count);
void CHART_ClearRows(WindowRecord& window, std::int32_t firstRow);
void CHART_ScrollRows(WindowRecord& window, std::int32_t to, std::int32_t from, std::int32_t count,
                      std::int32_t firstCleared, std::int32_t clearedCount);
void CHART_ScrollColumns(WindowRecord& window, std::int32_t to, std::int32_t from, std::int32_t count,
                         std::int32_t firstCleared, std::int32_t clearedCount, std::int32_t rows);
std::int32_t CHART_MarkTime(WindowRecord& window, std::int64_t time, std::int32_t rows, int markerKind, bool set);
void CHART_RemoveMarkers(WindowRecord& window);
void CHART_InvalidateColumns(WindowRecord& window);
void CHART_UpdateFillGauge(WindowRecord& window);
void CHART_RequestTrackOnce(WindowRecord& window);
void CHART_ClearPendingRedraw(WindowRecord& window);
void CHART_SetTrackRequest(WindowRecord& window, bool on);
int CHART_ClearPendingRedrawCurrent();
int TRACE_OptTrack(std::uintptr_t value);
// Columns drawn by the runs since the counter was reset (the benchmarks and
// tests read how much a scroll redrew).
std::int64_t& CHART_DrawnColumnCount();

// One run of cell columns [firstColumn, endColumn) over the visible rows
// [firstRow, lastRow]: the routine of the chart kind draws it into the
// bitmap and reports the whole cell columns completed (from firstColumn).
using ChartRunFn = int (*)(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                           std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);

// Statistic bars (trace/display/chartbars.cpp).
int CHART_DrawItemRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                      std::int32_t firstRow, std::int32_t* completed);
int CHART_DrawTaskStateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                           std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);
int CHART_DrawVarStateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);
void CHART_WriteValueText(std::uint8_t* cell, std::int32_t cellsAvailable, std::int32_t cellSize,
                          std::uint8_t fullPattern, const TraceVarItem& item);

// Channel chart (trace/display/chartchannel.cpp).
int CHART_DrawChannelRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                         std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);
void CHART_WriteBusText(std::uint8_t* cell, std::int32_t cellSize, std::uint8_t fullPattern, std::uint64_t value,
                        bool endFlag, const ListItem& item);
int CHART_FormatBusValue(char* buffer, std::uint64_t value, std::int32_t widthBytes, std::uint32_t format);

// Cell helpers shared by the run routines: the cell of (column, row) of the
// chart area (null outside), the pixels of one layer from x0 to x1 (pixel
// columns of the chart area, x1 excluded) set or cleared in one row, and
// whether a cell is a plain full bar (layers 0-2 full, layer 3 clear).
std::uint8_t* CHART_AreaCell(WindowRecord& window, std::int32_t column, std::int32_t row);
void CHART_SetLayerPixels(WindowRecord& window, std::int32_t row, std::int32_t x0, std::int32_t x1, int layer,
                          bool set);
bool CHART_IsFullBar(const std::uint8_t* cell, std::uint8_t fullPattern);
// What a cell of a chart window's bitmap shows in a printout in text: -1
// nothing, 0 a drawing, else the character written into it.  Row-chart
// cells draw in their layers 0-4 and 7 and hold a character in byte 7 when
// layers 0-4 are clear; their marker lines and column attribute are no
// drawing of the row, nor is a connector that only passes through it
// (layers 2 and 7 alone, in the same pixels).  The cells of the graphic
// kinds draw in any byte.
int CHART_PrintCharacter(const WindowRecord& window, const std::uint8_t* cell);

// ---- Graphic charts ---------------------------------------------------------------------------
// RATE (trace/display/chartrate.cpp): events per second in 10-pixel windows;
// DIStance and DURation: the shortest and the longest interval between the
// start and the end events of each window.
int CHART_DrawRateRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                      std::int32_t firstRow, std::int32_t* completed);
int CHART_DrawIntervalRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);

// DRAW (trace/display/chartvalue.cpp).  Colour codes name the planes a
// value is drawn in (0x10 plane 0, 0x20 plane 1, 0x40 plane 2, 0x80, 0x100
// and 0x200 two planes; 0 no value).
int CHART_ItemValue(WindowRecord& window, std::int32_t itemIndex, const ListItem& item, TraceRecord& record,
                    std::int32_t recordNumber, SoftFloat* value, std::int32_t* colour);
void CHART_ProtoValue(WindowRecord& window, std::int32_t channel, std::uint64_t raw, SoftFloat* value,
                      std::int32_t* colour);
int CHART_DrawMinMaxRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                        std::int32_t firstRow, std::int32_t drawStyle, std::int32_t* completed);
int CHART_DrawLinesRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                       std::int32_t firstRow, std::int32_t drawStyle, std::int32_t* completed);
int CHART_DrawPointsRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow, std::int32_t firstColumn,
                        std::int32_t firstRow, std::int32_t drawStyle, std::int32_t* completed);
int CHART_DrawProtocolRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                          std::int32_t firstColumn, std::int32_t firstRow, std::int32_t drawStyle,
                          std::int32_t* completed);

// ---- The protocol charts ---------------------------------------------------------------------------
// Takes the decoder set-up that the PROtocol command loaded out of the load
// area into the chart; the events of its chart stage become the samples of
// the protocol Draw chart.
void CHART_AdoptProtocol(ChartWindowState& state);
// Decodes the records of the chart's trace when they changed since the last
// decode: 1 decoded anew, 0 nothing to do, -1 failed (the chart then has no
// events).  No decoder: 0.
int CHART_DecodeProtocol(ChartWindowState& state);
// The named events (the list texts) of a protocol chart's decoder, the rows
// of the protocol Chart; null for other charts.
const StatNamedEventSource* CHART_ProtocolNames(ChartWindowState& state);

// Profile charts (trace/display/chartprofile.cpp): stacked shares of the
// statistic profile samples and the six rates of the cache model.
int CHART_DrawProfileRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                         std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);
int CHART_DrawCacheProfileRun(WindowRecord& window, std::int32_t endColumn, std::int32_t lastRow,
                              std::int32_t firstColumn, std::int32_t firstRow, std::int32_t* completed);

// ---- Input and menus --------------------------------------------------------------------------
// The key and pointer handler of chart windows (trace/display/chartinput.cpp):
// 1 handled, 0 left to the window system, -1 for event 117 away from the
// cursor and the selections.
int CHART_HandleEvent(WindowRecord& window, int code);
// The cancel handler: ends a time or value window being marked; 1.
int CHART_CancelSelection(WindowRecord& window);

// The local menu and the channel menus (trace/display/chartmenu.cpp); the
// handlers act on the current window.
CommandEntry* CHART_ChartMenu();
// Event 1 (the local menu is about to open): fills the header with the
// method's prefix, sets the locks of the chart menu and makes it the
// window's local menu; 0.
int CHART_PrepareChartMenu(WindowRecord& window);
// Event 112 (a row's menu): makes the channel menu of the selected row's
// trace object the local menu with the row states set; 1, or 0 without a
// selected row or for a loaded file.
int CHART_PrepareChannelMenu(WindowRecord& window);
// The channel menu of a trace-object kind (1 port analyzer, 11, 5 and 6
// the probe and module kinds, any other kind the short menu).
CommandEntry* CHART_ChannelMenu(int objectKind);
int CHART_MenuCloneWindow(std::uintptr_t value);
int CHART_MenuMeasureWindow(std::uintptr_t value);
int CHART_MenuCycles(std::uintptr_t value);
int CHART_MenuSetMark(std::uintptr_t value);
int CHART_MenuSetCts(std::uintptr_t value);
int CHART_MenuOpenView(std::uintptr_t value);
int CHART_MenuStatMark(std::uintptr_t value);
int CHART_MenuChangeName(std::uintptr_t value);
int CHART_MenuRemoveChannel(std::uintptr_t value);
int CHART_MenuSelect(std::uintptr_t value);
int CHART_MenuCount(std::uintptr_t value);
int CHART_MenuTrigger(std::uintptr_t value);
int CHART_MenuMeasureItem(std::uintptr_t value);
// Removes the selected row; 1 when a row was removed.
int CHART_RemoveRow(WindowRecord& window);
void CHART_ChangeName(WindowRecord& window);
int CHART_ConfigWindow(std::uintptr_t value);
