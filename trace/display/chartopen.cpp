// Opening a chart window: the window and its handlers and toolbar, the state
// it starts from (items, value axis of the graphic kinds, the analysis of
// the statistic kinds, the time window the first pass zooms to), and the
// close and view-copy handlers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/message.h"
#include "core/host/os.h"
#include "core/wincmd.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/items/proto.h"
#include "trace/nesting.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Name columns and the parameters of the window definition.
constexpr int kGraphicNameColumns = 16;
constexpr int kStatisticNameColumns = 25;
constexpr int kTimingNameColumns = 17;
constexpr int kStatisticWidth = 250;

// The row limit of a statistic whose rows the graphic kinds draw as curves.
constexpr std::int32_t kGraphicRowLimit = 250;
constexpr std::int64_t kTimeUnitsPerMs = 12800000;
constexpr std::int32_t kProgressInterval = 1000;

// Kind numbers of the window (the icon the display shows with it).
constexpr int kIconProfile = 91;
constexpr int kIconGraphic = 20;
constexpr int kIconTiming = 9;
constexpr int kIconNesting = 93;
constexpr int kIconStatistic = 8;

constexpr std::uint32_t kStatTaskSrv = 0x304;

SoftFloat Float(std::int64_t v) { return MATH_Int64ToFloat(v); }
SoftFloat Pow2(int n) { return MATH_FloatLdexp(n, Float(1)); }
bool IsNaN(const SoftFloat& f) { return f.cls == kFloatNaN || f.cls == kFloatSNaN; }

bool IsEnd(const ListItem& item) { return item.flags == 0 && item.flagsHigh == 0; }

// ---- Toolbars -----------------------------------------------------------------------------------

// The buttons that act on the trace run the command line of their handler
// as a command of the window, as the trace list's buttons do
// (trace/display/listbuttons.cpp).
constexpr CommandEntry Button(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}

constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kIn = Button("[:zoomin]In", &CHART_BtnZoomIn);
constexpr CommandEntry kOut = Button("[:zoomout]Out", &CHART_BtnZoomOut);
constexpr CommandEntry kFull = Button("[:zoomfull]Full", &CHART_BtnZoomFull);
constexpr CommandEntry kValueIn = Button("[:zoominx]In", &CHART_BtnValueZoomIn);
constexpr CommandEntry kValueOut = Button("[:zoomoutx]Out", &CHART_BtnValueZoomOut);
constexpr CommandEntry kValueFull = Button("[:zoomfullx]Full", &CHART_BtnValueZoomFull);

constexpr CommandEntry kSetup = Button("[:aconfig]Setup...", &TRACE_BtnSetup);
constexpr CommandEntry kGoto = Button("[:jumpto]Goto...", &TRACE_BtnGoto);
constexpr CommandEntry kFind = Button("[:find]Find...", &TRACE_BtnFind);
constexpr CommandEntry kChart = Button("[:achart]Chart", &TRACE_BtnChartZoomTrack);
constexpr CommandEntry kConfig = Button("[:wconfig]Config...", &CHART_ConfigWindow);

CommandEntry g_barProfile[] = {kSetup, kConfig, kGoto, kFind, kIn, kOut, kFull, kEnd};
CommandEntry g_barGraphic[] = {kSetup, kGoto, kFind, kChart, kIn, kOut, kFull, kValueIn, kValueOut, kValueFull, kEnd};
CommandEntry g_barStateChart[] = {kSetup, kConfig, kGoto, kFind, kChart, kIn, kOut, kFull, kEnd};
CommandEntry g_barStatistic[] = {kSetup, kConfig, kGoto, kFind, kIn, kOut, kFull, kEnd};
CommandEntry g_barTiming[] = {Button(" Setup   ", &TRACE_BtnSetup),
                              Button("  Name   ", &TRACE_BtnName),
                              Button("  GOTO   ", &TRACE_BtnGoto),
                              Button("  FIND   ", &TRACE_BtnFind),
                              kIn,
                              kOut,
                              kFull,
                              Button("[:off]Off", &TRACE_BtnOff),
                              Button("[:on]Arm", &TRACE_BtnArm),
                              Button("[:init]Init", &TRACE_BtnInit),
                              Button("[:snapshot]Snapshot", &TRACE_BtnSnapshot),
                              kEnd};

struct ToolbarChoice {
  std::uint32_t idBase;
  CommandEntry* bar;
};

ToolbarChoice Toolbar(int graphic, bool protocol, std::uint32_t stat, bool color) {
  if (graphic == kChartGraphicProfile) return {0xfa00, g_barProfile};
  if (graphic != kChartGraphicNone) return {color ? 0xfc00u : 0xf800u, g_barGraphic};
  if (protocol) return {0xf100, g_barStateChart};
  if (stat == kChartStatTaskState) return {0xf500, g_barStateChart};
  if (stat == kChartStatVarState) return {0xf000, g_barStateChart};
  if (stat == kStatTaskSrv) return {0xf100, g_barStateChart};
  if (stat != 0) return {0xf100, g_barStatistic};
  return {0xf000, g_barTiming};
}

int KindNumber(int graphic, std::uint32_t stat) {
  switch (graphic) {
    case kChartGraphicNone: break;
    case kChartGraphicRate:
    case kChartGraphicDistance:
    case kChartGraphicDuration:
    case kChartGraphicCache:
    case kChartGraphicProfile: return kIconProfile;
    default: return kIconGraphic;
  }
  if (stat == 0) return kIconTiming;
  return stat == kChartStatFunc || stat == kChartStatTaskFunc ? kIconNesting : kIconStatistic;
}

// ---- The window's frame -----------------------------------------------------------------------------

// The name of an item as its column header shows it (up to a 0 or 1).
std::string ItemTitle(const ListItem& item) {
  std::string name;
  for (char c : item.name) {
    if (c == '\0' || c == '\1') break;
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string ValueColumnTitle(const ChartWindowState& s, int graphic, bool protocol, std::uint32_t stat) {
  if (protocol) return "protocol";
  switch (graphic) {
    case kChartGraphicRate: return " events/s";
    case kChartGraphicDistance:
    case kChartGraphicDuration: return "     time";
    case kChartGraphicCache: return " cycles/s";
    case kChartGraphicProfile: return "    ratio";
    case kChartGraphicDraw: return s.items.empty() ? std::string() : ItemTitle(s.items.front());
    default: break;
  }
  if (stat == 0) return "line";
  const std::uint32_t base = stat & 0xFF;
  if (base == kChartStatDistrib || base == kChartStatProfile)
    return s.analysisSetup.grouping != 0 ? "address" : "  class";
  return "  range";
}

// The title of the value column, right-aligned against the name column on
// the last header line.
void DrawFrame(WindowRecord& w, const std::string& title) {
  const int width = w.bufferLeft;
  if (width <= 0 || w.bufferTop < 2) return;
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - 1);
  WIN_SetAttribute(kAttrHeader);
  const int n = std::min<int>(static_cast<int>(title.size()), width);
  WIN_PrintRepeated(' ', width - n);
  WIN_PutText(title.data() + (static_cast<int>(title.size()) - n), n);
}

// ---- Value axis -------------------------------------------------------------------------------------

// The number of bits of a positive value.
int BitLength(std::uint64_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

void SetFixedAxis(ChartWindowState& s, std::uint32_t format, std::int32_t bits, std::int32_t exp,
                  const SoftFloat& range) {
  s.valueFormat = format;
  s.valueDecimal = true;
  s.valueLog = false;
  s.valueSigned = false;
  s.valueBytes = 0;
  s.valueBits = bits;
  s.valueRange = range;
  s.valueScaleExp = exp;
}

// The vertical scale of the drawings: the full range spans 256 pixels.
void SetVerticalScale(ChartWindowState& s, int lineHeight) {
  if (s.valueLog) {
    s.valueScaleExp = -4;
    s.lineCount = 0;
  } else if (s.valueBits != 0) {
    s.valueScaleExp = s.valueBits - 8;
    s.lineCount = (lineHeight + 255) / lineHeight;
    if (s.valueSigned) s.valueOffset = MATH_FloatNegate(Pow2(s.valueBits - 1));
  } else {
    s.valueScaleExp = 0;
    s.lineCount = 0;
  }
}

// The value axis of a DRAW: its format, width and range from the format
// word or the first item; analog and energy items scale by their divisor.
void SetDrawAxis(ChartWindowState& s, std::uint32_t formatWord, const ChartOptions& o, int lineHeight) {
  std::uint32_t format = formatWord;
  std::int64_t divisor = 0;
  if (format == 0) {
    format = 1;
    for (int i = 0; i < s.itemCount; ++i) {
      const ListItem& item = s.items[static_cast<std::size_t>(i)];
      if (item.byteIndex == kItemAnalog) {
        format = 0x411d;
        const std::intptr_t channel = item.channel;
        const std::size_t index = static_cast<std::size_t>((channel & 0xF) + 12 * (channel >> 4));
        const auto& divisors = PROBE_ChannelDivisors();
        divisor = std::max<std::int64_t>(divisor ? divisor : 1, index < divisors.size() ? divisors[index] : 1);
      } else if (item.byteIndex == '%') {
        format = 0x411d;
        divisor = std::max<std::int64_t>(divisor, 1000000);
      }
    }
  }
  const std::uint32_t formatKind = format & 0xFF;
  const bool bit8 = (format & 0x100) != 0;
  const std::int32_t width = s.items.empty() ? 0 : s.items.front().byteCount;
  s.valueFormat = format;
  s.valueDecimal = formatKind == 2 || formatKind == 5 || bit8;
  s.valueSigned = formatKind == 2 || bit8;
  s.valueLog = o.log != 0;
  s.valueBytes = static_cast<std::int32_t>(format >> 12);
  s.valueBits = bit8 ? 0 : s.valueBytes != 0 ? s.valueBytes * 8 : 8 * width;
  s.valueRange = s.valueBits != 0 ? Pow2(s.valueBits) : Float(0);
  s.valueAligned = width < s.valueBytes;
  s.alignMask = static_cast<std::uint32_t>(s.valueBytes - 1);
  s.alignBase = o.first;
  SetVerticalScale(s, lineHeight);
  if (divisor != 0) {
    s.valueSigned = false;
    s.valueRange = MATH_FloatDiv(Float(divisor), Float(1000000));
    s.valueScaleExp = std::min(BitLength(static_cast<std::uint64_t>(divisor)), 56) - 28;
    s.lineCount = 0;
  }
}

// The value axis of a protocol Draw: one curve per chart value of the
// decoder, as wide as its largest value (32-bit signed values when the
// decoder gives no range).
void SetProtocolAxis(ChartWindowState& s, const ChartOptions& o, int lineHeight) {
  std::int32_t count = 0;
  std::int32_t isSigned = 0;
  std::uint32_t largest = 0;
  PROTO_GetValueRange(&PROTO_State(), &count, &isSigned, &largest);
  s.itemCount = std::clamp(count, 0, kChartProtocolChannels);
  if (isSigned != 0 || largest != 0) {
    int n = 0;
    while (n < 32 && std::uint64_t{largest} >= (std::uint64_t{1} << n)) ++n;
    s.valueFormat = 0;
    s.valueBits = n + (isSigned != 0 && n < 32 ? 1 : 0);
    s.valueBytes = (s.valueBits + 7) / 8;
    s.valueRange = Float(std::int64_t{largest} + 1);
    s.valueSigned = isSigned != 0;
  } else {
    s.valueBits = 0;
    s.valueFormat = 257;
    s.valueBytes = 4;
    s.valueRange = Pow2(31);
    s.valueSigned = true;
  }
  s.valueDecimal = true;
  s.valueAligned = false;
  s.alignMask = 0;
  s.alignBase = 0;
  s.valueLog = o.log != 0;
  SetVerticalScale(s, lineHeight);
}

void SetValueAxis(ChartWindowState& s, int graphic, std::uint32_t formatWord, const ChartOptions& o,
                  int lineHeight) {
  s.valueOffset = Float(0);
  switch (graphic) {
    case kChartGraphicRate:
    case kChartGraphicDistance:
    case kChartGraphicDuration: SetFixedAxis(s, 5, 24, 8, Pow2(24)); break;
    case kChartGraphicCache:
      SetFixedAxis(s, 257, 32, 16, Pow2(32));
      s.itemCount = 3;
      s.lineCount = 0;
      break;
    case kChartGraphicProfile:
      SetFixedAxis(s, 0, 0, -1, Float(100));
      s.lineCount = 0;
      break;
    case kChartGraphicDraw: SetDrawAxis(s, formatWord, o, lineHeight); break;
    case kChartGraphicProtocolDraw: SetProtocolAxis(s, o, lineHeight); break;
    default: break;
  }
}

// The first exponent from -56 up whose power of two is not below the scale.
std::int32_t ScaleExponent(const SoftFloat& scale) {
  std::int32_t exp = -56;
  while (exp < 56 && MATH_FloatLess(Pow2(exp), scale)) ++exp;
  return exp;
}

// ---- Time window ------------------------------------------------------------------------------------

// The time of a range end: its timestamp, or its record position; false
// when it lies outside the trace or cannot be read.
bool RangeTime(TraceObject* object, std::int32_t record, bool timeMode, std::int64_t* time) {
  if (record == TRACE_UNSET || record < object->First() || record > object->Last()) return false;
  if (!timeMode) {
    *time = (static_cast<std::int64_t>(record) - object->First()) << 8;
    return true;
  }
  TraceRecord rec;
  TRACE_ClearRecord(rec);
  if (!object->readFn || object->readFn(object, record, &rec, 0xFF) != 0) return false;
  if (TRACE_TimeIsUnset(rec.timestamp)) return false;
  *time = rec.timestamp;
  return true;
}

void SetTimeWindow(ChartWindowState& s, TraceObject* object, int state, std::int32_t first, std::int32_t last,
                   std::uint64_t forcedScale) {
  const std::int64_t placeholder = static_cast<std::int64_t>(OS_GetTimeMs()) * kTimeUnitsPerMs;
  std::int64_t start = placeholder;
  std::int64_t end = placeholder;
  bool whole = !object || state == -1 || object->First() >= object->Last() ||
               (first == object->First() && last == object->Last());
  if (!whole) {
    ANA_UpdateTimeRefs(object, 0);
    const bool timeMode = s.timestampMode != 0;
    if (!RangeTime(object, first, timeMode, &start)) {
      whole = true;
      start = timeMode ? *object->firstTime : 0;
    }
    if (!RangeTime(object, last, timeMode, &end)) {
      whole = true;
      end = timeMode ? *object->lastTime : (static_cast<std::int64_t>(object->Last()) - object->First()) << 8;
    }
  }
  s.rangeEnd = end;
  s.rangeEndCopy = end;
  // A forced scale beyond the coarsest zoom shows the coarsest zoom.
  s.forcedScale = static_cast<std::int64_t>(std::min<std::uint64_t>(
      forcedScale, static_cast<std::uint64_t>(CHART_ScaleValue(kChartLargestScaleCode, 1))));
  s.rangeStart = start;
  s.traceGeneration = 0;
  s.view.follow = whole ? kChartFollowWhole : kChartFollowRange;
  if (whole)
    s.origin = start;
  else if (s.timestampMode != 0)
    s.origin = *object->zeroTime;
  else
    s.origin = -(static_cast<std::int64_t>(object->First()) << 8);
}

// ---- Handlers ---------------------------------------------------------------------------------------

void UpdateCheck(WindowRecord& window) { CHART_UpdateCheck(window); }

void PaintStatus() {
  if (WindowRecord* w = WIN_FocusWindow(); w && CHART_State(*w)) CHART_StatusText(*w);
}

}  // namespace

const std::array<std::int64_t, 48>& PROBE_ChannelDivisors() {
  static std::array<std::int64_t, 48> divisors = [] {
    std::array<std::int64_t, 48> d{};
    d.fill(5000000);
    return d;
  }();
  return divisors;
}

int CHART_OpenWindow(std::int32_t first, std::int32_t last, const SoftFloat& valueScale, const SoftFloat& valueOffset,
                     const std::vector<ListItem>& items, ChartKind kind, std::uint64_t forcedScale,
                     std::uint32_t formatWord) {
  const ChartOptions& o = CHART_Options();
  const ChartStatisticOptions& statistic = CHART_StatisticOptions();
  // 1. The kind word's parts.
  const ChartKind opened = kind;
  const bool protocol = (kind & kChartProtocol) != 0;
  const int graphic = ChartGraphicKind(kind);
  kind &= ~(kChartGraphicMask | kChartProtocol);
  const std::uint32_t stat = ChartStatKind(kind);
  std::int32_t itemCount = 0;
  while (itemCount < static_cast<std::int32_t>(items.size()) && itemCount < kChartMaxItems &&
         !IsEnd(items[static_cast<std::size_t>(itemCount)]))
    ++itemCount;

  // 2. Legend and draw style.
  std::int32_t drawStyle = o.drawStyle;
  std::int32_t legendKind = 0;
  switch (graphic) {
    case kChartGraphicProtocolDraw: {
      std::int32_t channels = 0;
      PROTO_GetValueRange(&PROTO_State(), &channels, nullptr, nullptr);
      if (channels > 1) drawStyle = 1;
      break;
    }
    case kChartGraphicCache:
      drawStyle = 1;
      legendKind = o.cacheKind >= 15 && o.cacheKind <= 17 ? 6 : o.cacheKind == 4 ? 3 : o.cacheKind <= 3 ? 2 : 0;
      break;
    case kChartGraphicProfile:
      drawStyle = 1;
      legendKind = 4;
      break;
    case kChartGraphicDraw:
    case kChartGraphicRate:
    case kChartGraphicDistance:
    case kChartGraphicDuration:
      legendKind = itemCount > 1 ? 1 : (drawStyle & kChartStyleColor) ? 5 : 0;
      break;
    default: break;
  }

  // 3. The window: plane cells for the graphic kinds, row-chart cells else.
  const bool color = (drawStyle & kChartStyleColor) != 0;
  std::uint32_t flags = kDefReusable | kDefWideAttributes;  // the group colour cells of the name column
  if (graphic == kChartGraphicProfile)
    flags |= kDefGraphic | kDefFourPlanes;
  else if (graphic != kChartGraphicNone)
    flags |= kDefGraphic | (color ? kDefThreePlanes : 0);
  else
    flags |= kDefGraphic12;
  const int nameColumns =
      graphic != kChartGraphicNone ? kGraphicNameColumns : stat != 0 ? kStatisticNameColumns : kTimingNameColumns;
  const int heightParameter = legendKind != 0 ? 5 : 4;
  WindowRecord* replaced = WIN_Replacement();
  // The title line and the header: the status line, the legend, the ruler's
  // labels and ticks.
  WindowRecord* w = WIN_Define(flags, nameColumns, heightParameter, nameColumns, 2, sizeof(ChartWindowState*));
  if (!w) return 0;
  ChartWindowState& s = CHART_CreateState(*w);
  *static_cast<ChartWindowState**>(w->Private()) = &s;
  CHART_StandardHandlers(*w);

  // 4. The trace and the menu file's name.
  s.traceSlot = TRACE_CurrentSlot;
  s.wantedScale = o.scaleMode;
  w->helpKey = kHelpKeyTraceChart;
  TraceObject* object = s.Object();

  // 5. Items.
  s.items.assign(items.begin(), items.begin() + itemCount);
  s.items.push_back(ListItem{});
  s.itemCount = itemCount;
  s.itemsNeedAll = std::any_of(s.items.begin(), s.items.begin() + itemCount, [](const ListItem& item) {
    return (item.flagsHigh & 0x80000000u) != 0 || (item.flags & 0x400u) != 0;
  });
  if (stat == 0) s.lineCount = itemCount;
  s.kind = opened;

  // 6. Record positions for a trace without cycle records.
  const int state = object && object->stateFn ? object->stateFn(object, nullptr) : -1;
  s.timestampMode = TRACE_GetCycleFlag(object) == 0 ? 0 : s.wantedScale;

  // 7-9. The value axis of the graphic kinds.
  if (graphic != kChartGraphicNone) {
    SetValueAxis(s, graphic, formatWord, o, CHART_CellHeight(*w));
    if (!IsNaN(valueScale)) {
      s.valueScaleExp = ScaleExponent(valueScale);
      s.valueOffset = valueOffset;
    }
    s.valuePerPixel = Pow2(s.valueScaleExp);
  }
  // A row for every curve (the cache chart draws three), then the end row.
  if (s.items.size() < static_cast<std::size_t>(s.itemCount) + 1) s.items.resize(static_cast<std::size_t>(s.itemCount) + 1);

  // 10. The protocol charts take the decoder's set-up out of the load area.
  if (protocol || graphic == kChartGraphicProtocolDraw) CHART_AdoptProtocol(s);

  // 11. Handlers, kind number, view.
  w->draw = &CHART_DrawWindow;
  w->update = &UpdateCheck;
  w->scroll = &CHART_ScrollHandler;
  w->statusPainter = &PaintStatus;
  w->close = &CHART_CloseWindow;
  w->elementCommand = &CHART_HandleEvent;
  w->icon = KindNumber(graphic, stat);
  s.view.left = 0;
  s.view.headerLines = 2;
  s.view.shift = 0;
  s.view.nameColumns = nameColumns;
  s.view.widthParameter =
      graphic != kChartGraphicNone ? kGraphicNameColumns : stat != 0 ? kStatisticWidth : kTimingNameColumns;
  s.view.heightParameter = heightParameter;

  // 12. Legend, identifier and toolbar.
  s.legendKind = legendKind;
  const ToolbarChoice bar = Toolbar(graphic, protocol, stat, color);
  s.view.tag = bar.idBase + static_cast<std::uint32_t>(w->number);
  w->buttonTable = bar.bar;
  w->localTables[0] = CHART_ChartMenu();

  // 14. The state of a new chart.
  w->redraw |= kChartFullRedraw;
  s.graphicKind = graphic;
  s.statKind = kind;
  s.protocolChart = protocol;
  s.cacheKind = o.cacheKind;
  s.drawStyle = drawStyle;
  s.trackMode = o.trackMode;
  s.incremental = o.incremental;
  s.analysisState = 1;
  s.doneSummary = 255;
  s.pointerMode = 0;
  s.bitmapShift = graphic == kChartGraphicNone && stat != kChartStatVarState;
  s.statisticRows = graphic == kChartGraphicNone;
  const bool anyFilter = !statistic.filterA.empty() && !IsEnd(statistic.filterA.front());
  const bool anyFilterB = !statistic.filterB.empty() && !IsEnd(statistic.filterB.front());
  s.readMask = graphic == kChartGraphicDuration || anyFilter || anyFilterB || s.itemsNeedAll ? 255 : 14;
  // Value and flag items read the record's address as well.
  if (std::any_of(s.items.begin(), s.items.begin() + itemCount, [](const ListItem& item) { return item.byteCount != 0; }))
    s.readMask |= kTraceReadAddress;
  s.readMaskLong = s.readMask + 256;

  // 15. The analysis of the statistic kinds.
  ChartAnalysisSetup& setup = s.analysisSetup;
  setup.ctsFlag = o.ctsFlag;
  setup.sort[0] = statistic.sort[0];
  setup.sort[1] = statistic.sort[1];
  setup.coreMode = o.coreMode;
  const std::int64_t now = OS_GetTimeMs();
  if (stat != 0) {
    s.nextProgress = now + kProgressInterval;
    TRACE_InitNesting(s.analysis, s.traceSlot, static_cast<std::int32_t>(stat), static_cast<std::uint32_t>(o.ctsFlag),
                      TRACE_UNSET, TRACE_UNSET);
    s.analysis.statKind = stat;
    s.analysis.multiCore = o.coreMode == 1;
    setup.rowLimit = graphic != kChartGraphicNone ? kGraphicRowLimit : std::max(w->bufferHeight - w->bufferTop - 3, 0);
    const std::uint32_t base = stat & 0xFF;
    const bool distribution = base == kChartStatDistrib || base == kChartStatProfile;
    setup.grouping = distribution ? (kind & kChartGroupingMask) >> 12 : 0;
    if (distribution) setup.items = s.items;
    if (stat == kChartStatVarState) setup.variables = statistic.variables;
    setup.fillFlags = o.fillFlags;
    setup.decodeCycles = o.decodeCycles;
  }

  // 16. Duration edges, filters and the drawing progress.
  static constexpr std::int32_t kEdges[4][2] = {{16, 16}, {16, 32}, {32, 16}, {32, 32}};
  if (o.edgeMode >= 0 && o.edgeMode < 4) {
    setup.edgeStart = kEdges[o.edgeMode][0];
    setup.edgeEnd = kEdges[o.edgeMode][1];
  } else {
    setup.edgeStart = 0;
    setup.edgeEnd = 256;
  }
  setup.filterA = statistic.filterA;
  setup.filterB = statistic.filterB;
  s.progress = ChartWindowState::Progress{};
  s.progress.time = now;
  s.progress.interval = kProgressInterval;

  // 13. The frame.
  DrawFrame(*w, ValueColumnTitle(s, graphic, protocol, stat));

  // 17, 18. The time window the first pass shows (a range given backwards
  // is the same range).
  if (first != TRACE_UNSET && last != TRACE_UNSET && first > last) std::swap(first, last);
  SetTimeWindow(s, object, state, first, last, forcedScale);

  // 19. A window that replaces a chart by the same command (a clone) keeps
  // its view; an edited command shows what it asks for.
  CHART_ResetZoom(*w);
  if (replaced && replaced != w && CHART_State(*replaced) && replaced->title == w->title)
    CHART_CopyView(*w, *replaced);
  return WIN_Open();
}

int CHART_ResetZoom(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return 0;
  s->view.scaleCode = 0;
  s->view.perPixel16 = CHART_ZoomFactor(0);
  return 0;
}

int CHART_CopyView(WindowRecord& newWindow, WindowRecord& oldWindow) {
  ChartWindowState* to = CHART_State(newWindow);
  const ChartWindowState* from = CHART_State(oldWindow);
  if (!to || !from || newWindow.draw != oldWindow.draw) return 1;
  newWindow.geometry.scrollColumn = oldWindow.geometry.scrollColumn;
  newWindow.geometry.scrollLine = oldWindow.geometry.scrollLine;
  to->view.follow = from->view.follow;
  to->rangeStart = from->rangeStart;
  to->rangeEnd = from->rangeEnd;
  to->forcedScale = from->forcedScale;
  to->view.perPixel16 = from->view.perPixel16;
  to->view.scaleCode = from->view.scaleCode;
  to->view.left = from->view.left;
  to->origin = from->origin;
  to->traceGeneration = from->traceGeneration;
  to->view.shift = from->view.shift;
  return 0;
}

void CHART_CloseWindow(WindowRecord& window) {
  ChartWindowState* s = CHART_State(window);
  if (!s) return;
  if (s->statKind != 0) TRACE_FreeNesting(s->analysis);
  s->protocolSamples = nullptr;
  s->protocol.reset();
  CHART_ReleaseState(window);
}
