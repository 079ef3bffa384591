/*
 * Shows the results of a sample-point scan, as one level line per input or as an eye picture of
 * edges over time and threshold, and lets the user move the sample points. FOCUS_OpenItems builds
 * a FocusWindowState in the window's private block, and the handlers get it back through
 * FOCUS_State. Scan data and actions come through the callbacks of the FocusOwner that OwnerOf
 * picks by trace kind. Event changes the state or calls the owner and then requests a redraw, and
 * Draw asks the owner again for the range and sample points.
 */
#include "trace/methods/focuswin.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/wincmd.h"
#include "trace/core/tracemethod.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/methods/anafocus.h"
#include "window/chart.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

constexpr std::uint32_t kTag = 0x464F4355;  // marks the private block
constexpr std::uint32_t kHeaderAttribute = 0xC800;
constexpr int kLineColumns = 24;   // sample point and name of an item
constexpr int kEyeColumns = 16;    // the corner of the eye windows
constexpr int kTopLines = 2;       // header text and time axis
constexpr std::int32_t kScaleStart = 32;
constexpr std::int32_t kScaleLimit = 640;

// Events of the window's event handler.
constexpr int kEvPress = 2;
constexpr int kEvRelease = 3;
constexpr int kEvDrag = 8;
constexpr int kEvDelete = 16;
constexpr int kEvFieldRelease = 101;
constexpr int kEvFieldPress = 104;
constexpr int kEvFieldDouble = 108;
constexpr int kEvRight = 513;
constexpr int kEvLeft = 516;

// The tags of the two edge cells of an item's row; the selected row and
// edge are shown reversed.
constexpr std::uint32_t kTagLeftEdge = 0x01000000;
constexpr std::uint32_t kTagRightEdge = 0x02000000;
constexpr std::uint32_t kSelectedAttribute = 0x0100;
// Edge 0 means that the item as a whole is selected; both its edge cells are then shown reversed.
constexpr int kEdgeLeft = 1;
constexpr int kEdgeRight = 2;

// Indexed by trace kind. Entries without a registration have null callbacks.
std::array<FocusOwner, 16> g_owners{};

int Draw(WindowRecord& w);
std::int32_t AnalyzerStep();

const FocusOwner& OwnerOf(const FocusWindowState& s) {
  // A window without an object belongs to the analyzer. A registered analyzer owner with a range
  // callback replaces the built-in one.
  const auto kind = static_cast<std::size_t>(s.object ? s.object->kind : TraceKind::Analyzer);
  if (kind == static_cast<std::size_t>(TraceKind::Analyzer) && !g_owners[kind].range) return FOCUS_AnalyzerOwner();
  // Returned for kinds without an owner; its callbacks are null, so callers test a callback before
  // using it.
  static const FocusOwner none{};
  return kind < g_owners.size() ? g_owners[kind] : none;
}

// The scale in sixteenths of a time unit (1/12.8 ns) per pixel, the unit of
// the time ruler; a time unit is 10000/128 ps.
std::int64_t PerPixel(const FocusWindowState& s) { return std::max<std::int64_t>(1, CHART_ScaleValue(s.scale, 1)); }
// A sixteenth of a time unit is 10000/2048 ps, about 4.88 ps: 1000 ps give 204, the fraction being
// dropped.
std::int64_t PsToSixteenths(std::int64_t ps) { return ps * 2048 / 10000; }
// Rounds towards minus infinity, where plain division rounds towards zero: -204 / 32 gives -7
// instead of -6. Otherwise times just left of the window would fall on pixel 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The record is addressed as plain bytes, with item.byte as the offset in it. An item whose byte
// lies outside the record reads as 0.
int BitOf(const TraceRecord& r, const FocusItem& item) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
  if (item.byte < 0 || item.byte >= static_cast<int>(sizeof(TraceRecord))) return 0;
  return (bytes[item.byte] & item.mask) ? 1 : 0;
}

// The item of a parsed list entry: integrator channels by number, other
// inputs by their record byte and mask.
FocusItem ItemOf(const ListItem& entry) {
  // The parsed name may fill its field without a terminator, hence the extra byte. Trailing blanks
  // are cut off.
  char name[sizeof entry.name + 1] = {};
  std::memcpy(name, entry.name, sizeof entry.name);
  for (int i = static_cast<int>(sizeof entry.name) - 1; i >= 0 && (name[i] == ' ' || name[i] == 0); --i) name[i] = 0;
  FocusItem item;
  if (entry.byteIndex == 255) {
    item = FOCUS_ChannelItem(static_cast<int>(entry.channel), name);
  } else {
    std::snprintf(item.name, sizeof item.name, "%s", name);
    item.byte = entry.byteIndex;
    // An entry without a mask stands for bit 0 of its byte.
    item.mask = entry.mask ? entry.mask : 1;
    int bit = 0;
    while (bit < 7 && !(item.mask & (1u << bit))) ++bit;
    // The lowest set bit gives the channel, the reverse of FOCUS_ChannelItem for bytes from 64:
    // byte 66 with mask 0x20 is (66 - 64) * 8 + 5 = 21.
    item.channel = (item.byte - 64) * 8 + bit;
  }
  item.inverted = entry.activeMask == 0 && entry.mask != 0;
  // The pin is found by comparing byte and mask; if nothing matches, the item keeps its default
  // pin.
  const auto& pins = FOCUS_GetPinTable();
  for (std::size_t p = 0; p < pins.size(); ++p)
    if (pins[p].byte == item.byte && pins[p].mask == item.mask) item.pin = static_cast<int>(p);
  return item;
}

std::string FormatPs(std::int32_t ps) {
  char text[24];
  // The sign is printed separately, because -500 / 1000 is 0 and would lose it: -500 ps become
  // "-0.500ns".
  const std::int32_t m = ps < 0 ? -ps : ps;
  std::snprintf(text, sizeof text, "%s%d.%03dns", ps < 0 ? "-" : "", m / 1000, m % 1000);
  return text;
}

// ---- Toolbars -------------------------------------------------------------------------------------

int Command(std::uintptr_t text) { return WIN_ExecWindowCommand(reinterpret_cast<const char*>(text)); }

int ChannelButton(std::uintptr_t direction) {
  // The buttons act on the current window and return 0 if it is not a focus window.
  WindowRecord* w = WIN_Current();
  if (!w || !FOCUS_State(*w)) return 0;
  FOCUS_SelectChannel(*w, direction ? 1 : -1);
  return 1;
}

int ShiftButton(std::uintptr_t right) {
  WindowRecord* w = WIN_Current();
  if (!w || !FOCUS_State(*w)) return 0;
  FOCUS_Shift(*w, right ? 1 : -1);
  return 1;
}

CommandEntry Exec(const char* label, const char* command) {
  // The pointer to the command text travels in the entry's integer value, and Command casts it
  // back. The text must therefore live as long as the table, as a string literal does.
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, reinterpret_cast<std::uintptr_t>(command), &Command, nullptr};
}
constexpr CommandEntry Act(const char* label, std::uintptr_t value, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, value, handler, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};

#define FOCUS_CHANNEL_AND_SHIFT                                                                          \
  Act("[:uppage]Channel", 0, &ChannelButton), Act("[:downpage]Channel", 1, &ChannelButton),              \
      Act("[:lefts]", 0, &ShiftButton), Act("[:rights]", 1, &ShiftButton)

CommandEntry g_analyzerEyeBar[] = {
    Exec("[:aconfig]Setup...", "Analyzer.state"), Exec("  Scan   ", "Analyzer.TestFocusEye"),
    Exec("  Scan+  ", "Analyzer.TestFocusEye /Accumulate"), Exec("Sharnvale", "Analyzer.SHARNVALE"),
    Exec("[:sharnv]Digital", "Analyzer.ShowFocus"), FOCUS_CHANNEL_AND_SHIFT, kEnd};
CommandEntry g_analyzerLineBar[] = {
    Exec("[:aconfig]Setup...", "Analyzer.state"), Exec("  Scan   ", "Analyzer.TestFocus"),
    Exec("  Scan+  ", "Analyzer.TestFocus /Accumulate"), Exec("Sharnvale", "Analyzer.SHARNVALE"),
    Exec("[:sharnv]Data", "Analyzer.ShowFocusEye"), Exec("[:sharnv]Clock", "Analyzer.ShowFocusClockEye"),
    Exec("[:save]Store...", "STOre * AnalyzerFocus"), Exec("[:load]Load...", "DO *"),
    Act("[:lefts]", 0, &ShiftButton), Act("[:rights]", 1, &ShiftButton), kEnd};
#undef FOCUS_CHANNEL_AND_SHIFT

// ---- The analyzer's scan results --------------------------------------------------------------------

std::int32_t AnalyzerStep() { return ANA_Calibration().step; }
std::int32_t AnalyzerThreshold(const FocusItem&) { return ANA_VoltsToMillivolts(ANA_Threshold1()); }
std::int32_t AnalyzerSamplePoint(const FocusItem& item) { return ANA_ChannelDelay(item.pin); }
int AnalyzerShift(int delta) { return ANA_ShiftDelays(delta); }

// The inputs of the items as the eye pictures name them (ended by mask 0).
void EyeChannels(const FocusItem* items, int count, std::vector<AnaEyeChannel>& channels, std::vector<int>& numbers) {
  channels.assign(static_cast<std::size_t>(count) + 1, AnaEyeChannel{});
  numbers.assign(static_cast<std::size_t>(count) + 1, 0);
  for (int i = 0; i < count; ++i) {
    channels[static_cast<std::size_t>(i)] = {items[i].byte, items[i].mask};
    numbers[static_cast<std::size_t>(i)] = items[i].pin;
  }
}

void AnalyzerLine(const FocusItem* items, int count, std::int32_t t, TraceRecord* level, TraceRecord* change) {
  std::vector<AnaEyeChannel> channels;
  std::vector<int> numbers;
  EyeChannels(items, count, channels, numbers);
  // The column comes as four records. The first of these two is not needed; the second receives
  // the edges that are merged into `change` below.
  std::vector<TraceRecordSlot> rest(2);
  ANA_EyeColumn(channels.data(), numbers.data(), t, level, change, &rest[0].record, &rest[1].record);
  // Changing: invalid or an edge.
  auto* c = reinterpret_cast<std::uint8_t*>(change);
  const auto* e = reinterpret_cast<const std::uint8_t*>(&rest[1].record);
  // The merge starts at byte 64, where the channel bytes begin, and leaves the fields before them
  // alone.
  for (std::size_t b = 64; b < sizeof(TraceRecord); ++b) c[b] = static_cast<std::uint8_t>(c[b] | e[b]);
}

void AnalyzerEye(const FocusItem* items, int count, std::int32_t t, bool clock, TraceRecord* edges) {
  std::vector<AnaEyeChannel> channels;
  std::vector<int> numbers;
  EyeChannels(items, count, channels, numbers);
  // The rows come as arrays of records; the window keeps them in slots.
  std::vector<TraceRecord> seen(kScanSteps), invalid(kScanSteps), stable(kScanSteps), edge(kScanSteps);
  ANA_EyeRow(channels.data(), numbers.data(), t, seen.data(), invalid.data(), stable.data(), edge.data(), clock);
  // The pointer is the record of the first slot of an array, so it is cast back to slots. Stepping
  // through it as plain records could use the wrong distance.
  auto* out = reinterpret_cast<TraceRecordSlot*>(edges);
  // Bounded by both sizes: the scan's arrays hold kScanSteps records, the window's array
  // kFocusThresholdSteps.
  for (int k = 0; k < kScanSteps && k < kFocusThresholdSteps; ++k) out[k].record = edge[static_cast<std::size_t>(k)];
}

// `how` selects the kind of move: 0 gives the SAMPLE command without a value, 1 moves by `value`
// steps from the present delay, 2 goes to step `value` counted from the start of the scan range.
// With a delay of 300, a step of 100 and value -1, a relative move asks for 300 / 100 - 1 = 2.
int AnalyzerMove(const FocusItem& item, std::int32_t value, int how) {
  if (how == 0) return WIN_ExecWindowCommand((std::string("ANALYZER.SAMPLE ") + item.name).c_str());
  if (how == 1) return ANA_SampleCommand(item.name, item.pin, ANA_ChannelDelay(item.pin) / std::max(AnalyzerStep(), 1) + value, 1);
  return ANA_SampleCommand(item.name, item.pin, value * AnalyzerStep(), 2);
}

// ---- Drawing ---------------------------------------------------------------------------------------

// The corner above the rows: " NOT SCANNED " or the measured clock, and
// below it the item shown (eye windows) and the window's kind.
void PutHeader(WindowRecord& w, const FocusWindowState& s, const FocusOwner& owner) {
  (void)w;
  WIN_SelectArea(kAreaRaw);
  WIN_SetAttribute(kHeaderAttribute);
  const int columns = s.kind == kFocusLine ? kLineColumns : kEyeColumns;
  // Both lines are blanked over the corner's width first, so a shorter text leaves nothing of the
  // old one.
  for (int line = 1; line <= 2; ++line) {
    WIN_GoTo(0, line);
    WIN_PutCellRepeated(kHeaderAttribute | ' ', columns);
  }
  WIN_GoTo(0, 1);
  const std::int32_t mhz = owner.clockMHz ? owner.clockMHz() : 0;
  if (s.scanned && mhz > 0) {
    char f[32] = {};
    // The product needs 64 bits and is passed in two halves: 5000 MHz is 5000000000 Hz, a high
    // half of 1 and a low half of 705032704.
    const std::uint64_t hz = static_cast<std::uint64_t>(mhz) * 1000000u;
    // The returned length is used to end the text.
    f[FMT_FrequencyRounded(f, static_cast<std::uint32_t>(hz), static_cast<std::uint32_t>(hz >> 32))] = 0;
    WIN_PutString((std::string("f=") + f).c_str());
  } else {
    WIN_PutString(" NOT SCANNED ");
  }
  WIN_GoTo(0, 2);
  if (s.kind != kFocusLine) WIN_PutString(s.selected < 0 || s.selected >= s.count ? "all" : s.items[s.selected].name);
  const char* end = s.kind == kFocusLine ? "line" : "eye";
  // Set to the right with one blank column after it: "line" in 24 columns starts at 24 - 4 - 1 =
  // 19.
  WIN_GoTo(columns - static_cast<int>(std::strlen(end)) - 1, 2);
  WIN_PutString(end);
}

// The item rows from the first shown: the left edge cell, the sample point
// and the name, the right edge cell.
void PutRows(const FocusWindowState& s, const FocusOwner& owner) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(0);
  WIN_ClearArea();
  for (int i = s.top; i < s.count; ++i) {
    const FocusItem& item = s.items[i];
    const int line = i - s.top;
    const bool selected = i == s.selected;
    const std::string point = owner.samplePoint ? FormatPs(owner.samplePoint(item)) : "";
    // Between the two edge cells.
    char row[kLineColumns - 1] = {};
    // The text is cut at 22 characters, so from column 1 it reaches at most column 22.
    std::snprintf(row, sizeof row, "%9s %s%s", point.c_str(), item.name, item.inverted ? "-" : "");
    WIN_SetAttribute(selected ? kSelectedAttribute : 0);
    WIN_GoTo(1, line);
    WIN_PutString(row);
    auto edgeCell = [&](int column, int edge, std::uint32_t tag, char glyph) {
      WIN_GoTo(column, line);
      const std::uint32_t attribute = selected && (s.edge == edge || s.edge == 0) ? kSelectedAttribute : 0;
      // The tag takes the top byte of the cell. PointedTag reads it back from the cell under the
      // pointer, which is how Event tells an edge from the name.
      WIN_PutCell(tag | attribute | static_cast<std::uint8_t>(glyph));
    };
    edgeCell(kFocusLeftEdgeColumn, kEdgeLeft, kTagLeftEdge, '<');
    edgeCell(kFocusRightEdgeColumn, kEdgeRight, kTagRightEdge, '>');
  }
  WIN_SetAttribute(0);
}

void DrawLine(WindowRecord& w, FocusWindowState& s, const FocusOwner& owner) {
  const int width = CHART_BodyPixelWidth(w), H = std::max(CHART_CellHeight(w), 1);
  std::vector<TraceRecordSlot> slots(2);
  TraceRecord* level = &slots[0].record;
  TraceRecord* change = &slots[1].record;
  for (int x = 0; x < width && owner.line; ++x) {
    const std::int32_t t = FOCUS_PixelToTime(s, x);
    // Columns outside the scanned range stay blank.
    if (t < s.first || t > s.last) continue;
    // Asked once per pixel column; the two records carry the bits of every item, which BitOf picks
    // out row by row.
    owner.line(s.items, s.count, t, level, change);
    for (int i = s.top; i < s.count; ++i) {
      // Leaves a margin between the rows: with a cell height of 16 the first item fills pixel rows
      // 2 to 13.
      const int top = (i - s.top) * H + 2, bottom = (i - s.top) * H + H - 3;
      const bool changing = BitOf(*change, s.items[i]);
      const bool high = BitOf(*level, s.items[i]);
      // Low in all three planes, high in plane 2, changing in planes 0 and 2.
      const std::array<bool, 3> planes = changing ? std::array<bool, 3>{true, false, true}
                                         : high   ? std::array<bool, 3>{false, false, true}
                                                  : std::array<bool, 3>{true, true, true};
      // The last argument of the drawing call picks the plane: 0, 16 and 32 stand for planes 0, 1
      // and 2.
      for (int p = 0; p < 3; ++p)
        if (planes[static_cast<std::size_t>(p)]) CHART_DrawVerticalRun(w, x, top, bottom, 16 * p);
    }
  }
  for (int i = s.top; i < s.count && owner.samplePoint; ++i) {
    const int x = FOCUS_TimeToPixel(s, owner.samplePoint(s.items[i]));
    const int row = (i - s.top) * H;
    // Drawn over the full row height, beyond the margins of the level, so the sample point also
    // shows where a low level already fills plane 1.
    if (x >= 0 && x < width) CHART_DrawVerticalRun(w, x, row, row + H - 1, 16);
  }
  // The marker columns of a drag, over the whole height.
  const int height = CHART_BodyPixelHeight(w);
  // Markers at -1, the value set by EndDrag, are not drawn.
  for (const int x : s.markers)
    if (x >= 0 && x < width && height > 0) CHART_DrawVerticalRun(w, x, 0, height - 1, 16);
}

void DrawEye(WindowRecord& w, FocusWindowState& s, const FocusOwner& owner) {
  const int width = CHART_BodyPixelWidth(w), height = CHART_BodyPixelHeight(w);
  if (height <= 0) return;
  // Step 0 lies on the bottom pixel row and the last step on the top one. With 66 steps and a
  // height of 131, step 1 is at 130 - 130 / 65 = 128.
  auto yOfStep = [&](int step) { return height - 1 - step * (height - 1) / (kFocusThresholdSteps - 1); };
  // Without a selection the items are laid over each other in one picture.
  const int firstItem = s.selected < 0 ? 0 : s.selected, lastItem = s.selected < 0 ? s.count - 1 : s.selected;
  std::vector<TraceRecordSlot> edges(kFocusThresholdSteps);
  for (int x = 0; x < width && owner.eye && s.count > 0; ++x) {
    const std::int32_t t = FOCUS_PixelToTime(s, x);
    if (t < s.first || t > s.last) continue;
    // Emptied for each column, since an owner may fill fewer steps than the window has.
    for (auto& e : edges) e = TraceRecordSlot{};
    owner.eye(s.items, s.count, t, s.kind == kFocusClockEye, &edges[0].record);
    for (int step = 0; step < kFocusThresholdSteps; ++step)
      for (int i = firstItem; i <= lastItem; ++i)
        if (BitOf(edges[static_cast<std::size_t>(step)].record, s.items[i])) {
          const int y = yOfStep(step);
          for (int p = 0; p < 3; ++p) CHART_DrawVerticalRun(w, x, y, y, 16 * p);
        }
  }
  for (int i = firstItem; i <= lastItem && owner.samplePoint && s.count > 0; ++i) {
    const int x = FOCUS_TimeToPixel(s, owner.samplePoint(s.items[i]));
    if (x >= 0 && x < width) CHART_DrawVerticalRun(w, x, 0, height - 1, 16);
  }
  // The threshold at round(volts x 20) of the 66 steps from the bottom.
  if (owner.thresholdMv && s.count > 0) {
    // The items shown share one threshold line, taken from the first of them. Rounding example:
    // 1230 mV give (24600 + 500) / 1000 = 25, and the clamp keeps values out of range on the
    // picture.
    const std::int32_t mv = owner.thresholdMv(s.items[firstItem]);
    const int y = yOfStep(std::clamp((mv * 20 + 500) / 1000, 0, kFocusThresholdSteps - 1));
    CHART_DrawHorizontalRun(w, y, 0, width - 1, 32);
  }
}

// Fits the span into the width once, and keeps the same time in view when
// the span moves.
void Place(WindowRecord& w, FocusWindowState& s, std::int32_t first, std::int32_t last) {
  const int width = std::max(CHART_BodyPixelWidth(w), 1);
  if (!s.fitted) {
    // The scale grows from the start value until the span is narrower than the window or the limit
    // is reached. This happens once; later draws keep the scale.
    s.scale = kScaleStart;
    while (s.scale < kScaleLimit && PsToSixteenths(last - first) / PerPixel(s) >= width) ++s.scale;
    // Centred, on a whole time unit (the ruler's left edge).
    const std::int64_t shown = PerPixel(s) * width * 10000 / 2048;
    // Half of the time left over goes to each side of the span.
    const std::int64_t left = first - (shown - (last - first)) / 2;
    // Converts to whole time units and back: 1000 ps are 12.8 units, cut to 12, which gives 937
    // ps.
    s.left = static_cast<std::int32_t>(FloorDiv(left * 128, 10000) * 10000 / 128);
    s.fitted = true;
  } else if (first != s.first) {
    // The left edge moves by the same amount as the start of the range, so that start keeps its
    // pixel.
    s.left += first - s.first;
  }
  s.first = first;
  s.last = last;
}

void DrawRuler(WindowRecord& w, const FocusWindowState& s) {
  WIN_SelectArea(kAreaTopHeader);
  WIN_SetAttribute(kHeaderAttribute);
  for (int line = 0; line < kTopLines; ++line) {
    WIN_GoTo(0, line);
    WIN_ClearToEol(kHeaderAttribute | ' ');
  }
  std::vector<std::uint8_t> ticks(static_cast<std::size_t>(std::max<int>(w.geometry.width, 1)));
  // Time units of 1/12.8 ns: ps x 0.0128.
  const std::int64_t left = FloorDiv(static_cast<std::int64_t>(s.left) * 128 + 64, 10000);
  const std::int64_t perPixel = PerPixel(s);
  CHART_DrawRuler(w, 0, left, 0, s.scale, std::max<std::int64_t>(perPixel, 1), ticks, true);
}

int Draw(WindowRecord& w) {
  FocusWindowState* s = FOCUS_State(w);
  if (!s) return 1;
  WIN_SetCurrent(&w);
  const FocusOwner& owner = OwnerOf(*s);
  // Without a range callback these stay zero and false, and the window counts as not scanned.
  std::int32_t first = 0, last = 0;
  bool line = false, dataEye = false, clockEye = false;
  if (owner.range) owner.range(&first, &last, &line, &dataEye, &clockEye);
  // Each kind of window has its own flag, so a line scan does not mark the eye windows as scanned.
  s->scanned = s->kind == kFocusLine ? line : s->kind == kFocusDataEye ? dataEye : clockEye;
  // Must come before the drawing calls: it sets the left edge, scale and range that the
  // conversions between time and pixel use.
  Place(w, *s, first, last);
  DrawRuler(w, *s);
  PutHeader(w, *s, owner);
  if (s->kind == kFocusLine) PutRows(*s, owner);
  CHART_ClearBitmap(w);
  if (s->kind == kFocusLine) DrawLine(w, *s, owner);
  else DrawEye(w, *s, owner);
  // Flipping the word makes the body cells differ from those of the last draw, even when just the
  // bitmap has changed.
  s->cellWord ^= kChartToggle;
  CHART_FillBody(w, s->cellWord);
  return 1;
}

void Update(WindowRecord& w) { w.redraw |= kRedrawPartial; }

int StepAt(const FocusWindowState& s, const FocusOwner& owner, int x) {
  const std::int32_t t = FOCUS_PixelToTime(s, x);
  if (t < s.first || t > s.last) return -1;
  // The step counts from the start of the range: first -1000, step 100 and time -750 give 250 /
  // 100 = 2. A missing or zero step counts as 1, which avoids a division by zero.
  return (t - s.first) / std::max(owner.step ? owner.step() : 1, 1);
}

// The item of a row of the line window (-1: none).
int ItemAtLine(const FocusWindowState& s, int line) {
  const int item = s.top + line;
  return line >= 0 && item < s.count ? item : -1;
}

// The tag of the cell under the pointer.
std::uint32_t PointedTag() { return WIN_Pointer().cell & 0xFF000000u; }

// The selected edge moves by one step (left -1, right +1); with the item
// alone selected, reset puts its sample point back.
void MoveSelected(const FocusWindowState& s, const FocusOwner& owner, bool reset) {
  if (s.selected < 0 || s.selected >= s.count || !owner.move) return;
  const FocusItem& item = s.items[s.selected];
  // A selected edge goes first, so a double click on an edge cell moves by one step instead of
  // resetting the item.
  if (s.edge == kEdgeLeft) owner.move(item, -1, 1);
  else if (s.edge == kEdgeRight) owner.move(item, 1, 1);
  else if (reset) owner.move(item, 0, 0);
}

void EndDrag(FocusWindowState& s) {
  // A pressStep of -1 means that no drag is under way; drag events are ignored then.
  s.pressStep = -1;
  s.dragItem = -1;
  s.dragSide = 0;
  s.markers[0] = s.markers[1] = -1;
}

// Handlers that leave the switch by break get a full redraw. Returning 0 reports the event as
// unhandled and draws nothing.
int Event(WindowRecord& w, int code) {
  FocusWindowState* s = FOCUS_State(w);
  if (!s) return 0;
  const FocusOwner& owner = OwnerOf(*s);
  const int H = std::max(CHART_CellHeight(w), 1);
  const bool line = s->kind == kFocusLine;
  switch (code) {
    case kEvFieldPress: {
      // The row of an item in the left header, or one of its edge cells.
      if (!line) return 0;
      const int item = ItemAtLine(*s, WIN_Pointer().line);
      if (item < 0) return 0;
      const std::uint32_t tag = PointedTag();
      s->selected = item;
      // The press selects only; the step itself is made on release.
      s->edge = tag == kTagLeftEdge ? kEdgeLeft : tag == kTagRightEdge ? kEdgeRight : 0;
      WIN_SetInputFocus(w);
      break;
    }
    case kEvFieldRelease:
      // A press on the name leaves edge 0, so its release has nothing to move.
      if (!line || s->edge == 0) return 0;
      MoveSelected(*s, owner, false);
      break;
    case kEvFieldDouble:
      if (!line) return 0;
      MoveSelected(*s, owner, true);
      break;
    case kEvPress: {
      const int x = WIN_PointPixelX(w), y = WIN_PointPixelY(w);
      EndDrag(*s);
      if (line && y >= 0) {
        if (const int item = ItemAtLine(*s, y / H); item >= 0) {
          // Going to another item drops the edge selection, while a click on the same item keeps
          // it.
          if (item != s->selected) s->edge = 0;
          s->selected = item;
        }
      }
      // Outside the scanned range the step is -1: the item is still selected, but no drag begins.
      s->pressStep = StepAt(*s, owner, x);
      if (s->pressStep >= 0) {
        s->dragItem = s->selected;
        s->dragSide = s->edge;
        s->markers[0] = s->markers[1] = x;
      }
      WIN_SetInputFocus(w);
      break;
    }
    case kEvDrag:
      if (s->pressStep < 0) return 0;
      s->markers[1] = WIN_PointPixelX(w);
      w.redraw |= kRedrawPartial;
      // Returns here because a partial redraw is enough for the moving marker.
      return 1;
    case kEvRelease: {
      const int y = WIN_PointPixelY(w);
      const int item = line && y >= 0 ? ItemAtLine(*s, y / H) : -1;
      // The step comes from the press, the item from the row under the pointer at release. In an
      // eye window no row is found, so nothing moves.
      if (s->pressStep >= 0 && item >= 0 && owner.move) owner.move(s->items[item], s->pressStep, 2);
      EndDrag(*s);
      break;
    }
    case kEvLeft:
    case kEvRight:
      // The keys move the selected item by one step whether or not an edge is selected.
      if (s->selected >= 0 && s->selected < s->count && owner.move)
        owner.move(s->items[s->selected], code == kEvLeft ? -1 : 1, 1);
      break;
    case kEvDelete: FOCUS_DeleteSelected(w); break;
    default: return 0;
  }
  w.redraw |= kRedrawFull;
  return 1;
}

// The vertical steps move the item rows of a line window.
int Scroll(WindowRecord& w) {
  WinScrollRequest& request = WIN_ScrollRequest();
  const std::int64_t lines = request.lineStep;
  // The request is taken over and cleared before the window is checked, so eye windows use it up
  // as well and it does not come again.
  request = WinScrollRequest{};
  FocusWindowState* s = FOCUS_State(w);
  if (!s || s->kind != kFocusLine) return 1;
  // The highest first row that still fills the window: 10 items with 6 visible give 4. With fewer
  // items than rows it is 0.
  const int last = std::max(s->count - FOCUS_VisibleItems(w), 0);
  const int top = static_cast<int>(std::clamp<std::int64_t>(s->top + lines, 0, last));
  if (top != s->top) {
    s->top = top;
    w.redraw |= kRedrawFull;
  }
  return 1;
}

}  // namespace

// Built on first use and then shared. The owner supplies both toolbars and the callbacks through
// which the generic drawing reaches the analyzer.
const FocusOwner& FOCUS_AnalyzerOwner() {
  static const FocusOwner owner = [] {
    FocusOwner o;
    o.range = &ANA_SampleRange;
    o.samplePoint = &AnalyzerSamplePoint;
    o.line = &AnalyzerLine;
    o.eye = &AnalyzerEye;
    o.move = &AnalyzerMove;
    o.shift = &AnalyzerShift;
    o.step = &AnalyzerStep;
    o.thresholdMv = &AnalyzerThreshold;
    o.lineBar = g_analyzerLineBar;
    o.eyeBar = g_analyzerEyeBar;
    return o;
  }();
  return owner;
}

FocusItem FOCUS_ChannelItem(int channel, const char* name) {
  FocusItem item;
  std::snprintf(item.name, sizeof item.name, "%s", name ? name : "");
  item.channel = channel;
  // Channels 0 to 255 lie in the bytes from 64, those from 256 on in the bytes from 112. Channel
  // 21 is byte 66 with mask 0x20, and channel 260 is byte 112 with mask 0x10.
  item.byte = channel < 256 ? 64 + channel / 8 : 112 + (channel - 256) / 8;
  item.mask = static_cast<std::uint8_t>(1u << (channel & 7));
  return item;
}

void FOCUS_RegisterOwner(TraceKind kind, const FocusOwner& owner) {
  const auto n = static_cast<std::size_t>(kind);
  // The owner is copied, so the caller need not keep it. Kinds beyond the table are ignored.
  if (n < g_owners.size()) g_owners[n] = owner;
}

FocusWindowState* FOCUS_State(WindowRecord& window) {
  // Accepts any window and returns null unless it is a focus window. The draw function and block
  // size are tested before the block is read for its tag, since other windows keep different data
  // there.
  if (window.draw != &Draw || window.privateSize < sizeof(FocusWindowState) || !window.Private()) return nullptr;
  auto* s = static_cast<FocusWindowState*>(window.Private());
  return s->tag == kTag ? s : nullptr;
}

int FOCUS_TimeToPixel(const FocusWindowState& s, std::int32_t t) {
  // At 32 sixteenths per pixel, 1000 ps right of the left edge is pixel 204 / 32 = 6. Results may
  // be negative or beyond the width, so callers check them.
  return static_cast<int>(FloorDiv(PsToSixteenths(static_cast<std::int64_t>(t) - s.left), PerPixel(s)));
}

std::int32_t FOCUS_PixelToTime(const FocusWindowState& s, int x) {
  // Gives the time at the pixel's left side in whole ps: at 32 sixteenths per pixel, pixel 6 is 6
  // * 32 * 10000 / 2048 = 937 ps from the edge.
  return static_cast<std::int32_t>(s.left + static_cast<std::int64_t>(x) * PerPixel(s) * 10000 / 2048);
}

// Both limits are inclusive: item 3 with top 1 and a cell height of 16 covers 32 to 47. An item
// scrolled off the top gives negative rows.
void FOCUS_ItemRows(WindowRecord& window, int item, int* top, int* bottom) {
  const int H = std::max(CHART_CellHeight(window), 1);
  const FocusWindowState* s = FOCUS_State(window);
  const int row = item - (s ? s->top : 0);
  *top = row * H;
  *bottom = row * H + H - 1;
}

int FOCUS_VisibleItems(WindowRecord& window) {
  // At least 1, even if the window is lower than one text row.
  return std::max(CHART_BodyPixelHeight(window) / std::max(CHART_CellHeight(window), 1), 1);
}

void FOCUS_SelectChannel(WindowRecord& window, int direction) {
  FocusWindowState* s = FOCUS_State(window);
  if (!s) return;
  // -1 selects no single item, which an eye window shows as "all". The selection stops at both
  // ends, so 4 items allow -1 to 3.
  s->selected = std::clamp(s->selected + direction, -1, std::max(s->count - 1, -1));
  window.redraw |= kRedrawFull;
}

void FOCUS_Shift(WindowRecord& window, int delta) {
  FocusWindowState* s = FOCUS_State(window);
  if (!s) return;
  const FocusOwner& owner = OwnerOf(*s);
  // Nothing is moved in the window state itself: the next Draw gets the new sample points and
  // range from the owner.
  if (owner.shift) owner.shift(delta);
  window.redraw |= kRedrawFull;
}

void FOCUS_DeleteSelected(WindowRecord& window) {
  FocusWindowState* s = FOCUS_State(window);
  if (!s || s->selected < 0 || s->selected >= s->count) return;
  // The items behind move down by one, which keeps their order. The selection then rests on the
  // following item, or on the new last one if the last was deleted.
  std::copy(s->items + s->selected + 1, s->items + s->count, s->items + s->selected);
  --s->count;
  if (s->selected >= s->count) s->selected = s->count - 1;
  s->edge = 0;
  // With fewer items the old first row could leave empty rows at the bottom, so it is limited
  // again.
  s->top = std::clamp(s->top, 0, std::max(s->count - FOCUS_VisibleItems(window), 0));
  if (s->count == 0) {
    s->selected = -1;
    // With no item left the window gives up the input focus, but only if it holds it.
    if (WIN_FocusWindow() == &window) WIN_ClearInputFocus();
  }
  window.redraw |= kRedrawFull;
}

int FOCUS_OpenWindow(TraceObject* object, int kind) {
  std::vector<ListItem> parsed(static_cast<std::size_t>(kFocusMaxItems) + 2);
  const int count = ANA_ParseListItems(kItemArgsNone, kUseDisplay, parsed.data(), kFocusMaxItems);
  CBF_EndOfArgs();
  // In preview mode the arguments are parsed to the end, but no window is opened.
  if (CBF_ExecutionMode() == kCbfPreview) return 1;
  std::vector<FocusItem> items;
  for (int i = 0; i < count; ++i) {
    const ListItem& e = parsed[static_cast<std::size_t>(i)];
    // An entry without flags ends the list. Operators between the items are skipped, as they name
    // no input.
    if (e.flags == 0 && e.flagsHigh == 0) break;
    if (e.flags == kRowOperator) continue;
    items.push_back(ItemOf(e));
  }
  if (count == 0) {
    // Without items: the pins of the pin table.
    for (const FocusPin& pin : FOCUS_GetPinTable()) {
      FocusItem item;
      std::snprintf(item.name, sizeof item.name, "%s", pin.name.c_str());
      item.byte = pin.byte;
      item.mask = pin.mask;
      items.push_back(item);
    }
  }
  return FOCUS_OpenItems(object, kind, items);
}

int FOCUS_OpenItems(TraceObject* object, int kind, const std::vector<FocusItem>& items) {
  const bool line = kind == kFocusLine;
  // The title line above the two header lines.
  const int left = line ? kLineColumns : kEyeColumns;
  WindowRecord* w =
      WIN_Define(kDefGraphic | kDefThreePlanes, left, kTopLines + 1, left, kTopLines, sizeof(FocusWindowState));
  // If no window can be made, the command ends without one.
  if (!w) return 1;
  // Constructed inside the private block of the window, so it is not deleted here.
  auto* s = new (w->Private()) FocusWindowState{};
  s->tag = kTag;
  s->object = object;
  s->kind = kind;
  // The state holds a fixed array, so items beyond kFocusMaxItems are dropped.
  s->count = static_cast<int>(std::min<std::size_t>(items.size(), kFocusMaxItems));
  std::copy(items.begin(), items.begin() + s->count, s->items);
  s->cellWord = CHART_BodyWord(*w, kChartThreePlanes);
  // Looked up after the object is stored, since OwnerOf goes by the kind of that object.
  const FocusOwner& owner = OwnerOf(*s);
  // This pointer is also what FOCUS_State recognises the window by; handlers called before it is
  // set would find no state.
  w->draw = &Draw;
  w->update = &Update;
  w->elementCommand = &Event;
  w->scroll = &Scroll;
  w->buttonTable = const_cast<CommandEntry*>(line ? owner.lineBar : owner.eyeBar);
  w->helpKey = line ? "emu:a.sf" : "emu:a.sfe";
  CHART_StandardHandlers(*w);
  CHART_ClearBitmap(*w);
  const int opened = WIN_Open();
  w->redraw |= kRedrawFull;
  return opened;
}

int FOCUS_CmdShowFocus(std::uintptr_t value) {
  // Value 4 opens the clock eye and 2 the data eye; other values open the line window.
  const int kind = value == 4 ? kFocusClockEye : value == 2 ? kFocusDataEye : kFocusLine;
  // The analyzer's scans: no object stands for the analyzer hardware.
  return FOCUS_OpenWindow(nullptr, kind);
}
