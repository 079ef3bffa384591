// The measure statistic window and its command.
#include "trace/stat/statmeasurewin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/fmt.h"
#include "core/host/os.h"
#include "core/par.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/items/itemparse.h"
#include "trace/stat/statmeasure.h"
#include "trace/stat/statoptions.h"
#include "trace/stat/statstatus.h"
#include "trace/stat/statwindow.h"
#include "window/windef.h"
#include "window/win.h"
#include "window/winhelpkeys.h"
#include "window/winout.h"

namespace {

// Opens, draws and serves the window of a running measurement. The command parses an optional
// range, one item and the options into a MeasureState; opening the window copies that state and
// asks for a restart. The draw call then does the work: it sets the range, runs one slice of the
// walk per call and prints what is known so far, asking to be called again until the walk is done
// or fails. Buttons and drawing share the per-window state held by Windows().
constexpr std::uint32_t kDisplayIntervalMs = 1000;
constexpr std::uint32_t kAttrBusy = 0xCE00;
constexpr std::uint32_t kAttrDone = 0xC400;
constexpr std::uint32_t kAttrSeparator = 0x7E00;
constexpr std::uint8_t kSeparator = 0x10;
constexpr int kField = 15;
constexpr int kStatusColumn = 13;
constexpr int kSecondColumn = 35;
constexpr int kThirdColumn = 57;
constexpr std::uint64_t kUnitsPerSecond = 12800000000ull;
// The phases as a waveform: low (falls, stays low, rises, high) and high.
constexpr const char* kLowPhase = "\\_/^";
constexpr const char* kHighPhase = "/^\\_";
// 256 bits, 32 cells for gaps and 4 spare make 292; the longest bit text needs 256 + 31 = 287.
constexpr int kContentWidth = kMeasureMaxBits + kMeasureMaxBits / 8 + 4;

// While error is nonzero the draw call runs no further slice; the next range set-up replaces it.
struct MeasureWindow {
  MeasureState state;
  std::uint32_t nextDisplay = 0;
  int error = 0;
};

StatWindowExtras<MeasureWindow>& Windows() {
  static StatWindowExtras<MeasureWindow> windows;
  return windows;
}

// A button acts on the window that got the event, even if another one is current.
WindowRecord* EventWindow() { return WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current(); }

int BtnSetup(std::uintptr_t) {
  WindowRecord* w = EventWindow();
  const StatWindowState* s = w ? STAT_WindowStateOf(*w) : nullptr;
  if (!s) return 0;
  return WIN_ExecWindowCommand((TRACE_SlotMethodName(s->slot) + ".state").c_str());
}

constexpr CommandEntry Btn(const char* label, CommandHandler handler) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, 0, handler, nullptr};
}

CommandEntry g_buttons[] = {
    Btn("[:aconfig]Setup...", &BtnSetup),
    Btn("[:init]Init", &STAT_MeasureInit),
    CommandEntry{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

void Blank(int cells) { WIN_PrintRepeated(' ', cells); }

// The attribute is put back so that text after a separator keeps the row's own.
void Separator() {
  const std::uint32_t saved = WIN_Cursor().attribute;
  WIN_PutCell(WIN_Cell(kSeparator, kAttrSeparator));
  WIN_SetAttribute(saved);
}

// A time right-aligned in the field.
void Time(std::int64_t t) {
  char b[24];
  const int n = FMT_TimeWithUnit(b, t, true);
  Blank(std::max(kField - 1 - n, 0));
  WIN_PutText(b, n);
  Blank(1);
}

// The rate of count events in divisor time units: 4 periods over 25600000000 units give 2 per
// second. The product needs 128 bits, as 64 overflow from about 1.4 billion periods on.
void Frequency(std::uint64_t divisor, std::uint64_t count = 1) {
  if (divisor == 0) return Blank(kField);
  const unsigned __int128 f = static_cast<unsigned __int128>(count) * kUnitsPerSecond / divisor;
  STAT_DrawFrequency(static_cast<std::uint64_t>(std::min<unsigned __int128>(f, UINT64_MAX)));
}

void EndRow() {
  WIN_ClearToEol(WIN_Cell(' ', kAttrDone));
  WIN_NewLine();
}

void StatsRow(const MeasureStats& m) {
  // Without segments min still holds INT64_MAX and the average would divide by 0, so the row stays
  // empty.
  if (m.count == 0) return EndRow();
  Time(static_cast<std::int64_t>(m.sum / m.count));
  Separator();
  Time(m.min);
  Separator();
  Time(m.max);
  Separator();
  EndRow();
}

// Packs count bits into one number: 1, 1 and six 0 give 0x03 with the first bit lowest and 0xC0
// with it highest. Fewer than 8 bits fill the low end.
int Byte(const MeasureState& s, int from, int count, bool lsbFirst) {
  int v = 0;
  for (int i = 0; i < count; ++i) {
    const int bit = s.bits[static_cast<std::size_t>(from + i)] != 0 ? 1 : 0;
    v |= bit << (lsbFirst ? i : count - 1 - i);
  }
  return v;
}

std::string Hex(int v) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(v >> 4) & 0xF], kDigits[v & 0xF], ' '};
}

void DrawLabels(WindowRecord& w) {
  WIN_SelectArea(kAreaLeftHeader);
  WIN_SetAttribute(kAttrHeader);
  // The order must match the rows of DrawRows; the empty label stands beside the separator line.
  const std::string labels[] = {std::string("   ") + kLowPhase + " time", std::string("   ") + kHighPhase + " time",
                                "         period", "      frequency", "     duty cycle", "",
                                "           bits", "      LSB first", "      MSB first"};
  int line = 0;
  for (const std::string& label : labels) {
    WIN_GoTo(0, line++);
    WIN_PutString(label.c_str());
    WIN_ClearToEol(WIN_Cell(' ', kAttrHeader));
  }
  w.contentHeight = line;
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(0, w.bufferTop - w.headerLines + kMeasureHeaderLines - 1);
  WIN_SetAttribute(kAttrHeader);
  Blank(w.bufferLeft);
  // Each heading is as wide as a field and the blank stands over the separator, which lines them
  // up with the columns.
  for (const char* heading : {"avr            ", "min            ", "max            ", "bits & jitter  "}) {
    WIN_PutString(heading);
    Blank(1);
  }
}

void DrawStatus(WindowRecord& w, const StatWindowState& s, const MeasureWindow& mw) {
  const MeasureState& m = mw.state;
  const std::uint32_t attribute = s.busy ? kAttrBusy : kAttrDone;
  WIN_SelectArea(kAreaRaw);
  const int top = w.bufferTop - w.headerLines;
  // Cleared first, as a shorter number would leave old characters behind it.
  for (int row = 1; row <= 3; ++row) {
    WIN_GoTo(kStatusColumn, top + row);
    WIN_ClearToEol(WIN_Cell(' ', attribute));
  }
  WIN_GoTo(0, top + 2);
  WIN_SetAttribute(kAttrHeader);
  WIN_PutString(m.accumulate ? " ACCUMULATE " : "            ");
  WIN_SetAttribute(attribute);
  // The name of the item, right-aligned in the heading.
  WIN_GoTo(std::max(w.bufferLeft + 4 * (kField + 1) - static_cast<int>(m.name.size()), 0), top + 3);
  WIN_PutString(m.name.c_str());
  char b[32];
  if (mw.error != 0) {
    WIN_GoTo(kStatusColumn, top + 1);
    // m.error is 0 when the range set-up failed; no record was misread then, so the one to go on
    // with is shown.
    std::snprintf(b, sizeof b, "error %d at record %d", mw.error, m.error != 0 ? m.errorRecord : m.resumeRecord);
    WIN_PutString(b);
    return;
  }
  if (m.records == 0) return;
  // The formatter fills b and returns the length before WIN_PutText runs, so one buffer serves all
  // the texts in turn.
  const auto time = [&](std::int64_t t) { WIN_PutText(b, FMT_TimeTrim(b, t)); };
  WIN_GoTo(kStatusColumn, top + 1);
  WIN_PutString("recs:");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(m.records)));
  WIN_SetColumn(kSecondColumn);
  WIN_PutString("time:");
  time(m.total);
  WIN_SetColumn(kThirdColumn);
  WIN_PutString("bits:");
  time(m.bitTimeTotal);
  WIN_GoTo(kStatusColumn, top + 2);
  WIN_PutString("lead:");
  time(m.lead);
  WIN_SetColumn(kSecondColumn);
  WIN_PutString("tail:");
  time(m.tail);
  WIN_SetColumn(kThirdColumn);
  WIN_PutString("     ");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(m.bitCount)));
  WIN_GoTo(kStatusColumn, top + 3);
  WIN_PutString(kLowPhase);
  WIN_PutString(":");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(m.rise.count)));
  WIN_SetColumn(kSecondColumn);
  WIN_PutString(kHighPhase);
  WIN_PutString(":");
  WIN_PutText(b, FMT_SignedDecWideDot(b, static_cast<std::int64_t>(m.fall.count)));
}

void DrawRows(const MeasureState& m) {
  WIN_SelectArea(kAreaBody);
  WIN_SetAttribute(kAttrDone);
  WIN_GoTo(0, 0);
  StatsRow(m.rise);
  StatsRow(m.fall);
  // Period, and the bit time in the fourth column.
  if (m.period.count != 0) {
    Time(static_cast<std::int64_t>(m.period.sum / m.period.count));
    Separator();
    Time(m.period.min);
    Separator();
    Time(m.period.max);
  } else {
    Blank(kField);
    Separator();
    Blank(kField);
    Separator();
    Blank(kField);
  }
  Separator();
  if (m.HasBitTime()) Time(m.bitTime);
  EndRow();
  // Frequency.
  if (m.period.count != 0 && m.period.sum != 0) {
    Frequency(m.period.sum, m.period.count);
    Separator();
    // Min and max swap here: the longest period gives the lowest frequency.
    Frequency(static_cast<std::uint64_t>(m.period.max));
    Separator();
    Frequency(static_cast<std::uint64_t>(m.period.min));
    Separator();
    if (m.HasBitTime()) Frequency(static_cast<std::uint64_t>(m.bitTime));
  }
  EndRow();
  // Duty cycle, and the bit jitter.
  if (m.rise.count != 0 && m.fall.count != 0) {
    STAT_MeasureRatio(m.rise.sum / m.rise.count, m.fall.sum / m.fall.count);
    Separator();
    // The shortest low phase against the longest high phase gives the lower bound of the low
    // share; the max column pairs them the other way round.
    STAT_MeasureRatio(static_cast<std::uint64_t>(m.rise.min), static_cast<std::uint64_t>(m.fall.max));
    Separator();
    STAT_MeasureRatio(static_cast<std::uint64_t>(m.rise.max), static_cast<std::uint64_t>(m.fall.min));
    Separator();
    if (m.HasBitTime() && m.bitTime > 0) {
      // The spread of the mean bit widths: 104 and 96 with a bit time of 100 give a share of 8 *
      // 50000 / 100 = 4000. The cap below keeps it within 32 bits.
      const std::int64_t jitter = std::max<std::int64_t>(m.maxBit - m.shortest, 0);
      const __int128 share = static_cast<__int128>(jitter) * 50000 / m.bitTime;
      char b[16];
      // A full bit buffer changes the attribute, as the range may hold more bits than were
      // sampled.
      if (m.bitLength >= kMeasureMaxBits) WIN_SetAttribute(kAttrSeparator);
      Blank(4);
      WIN_PutText(b, FMT_Percent(b, static_cast<std::int32_t>(std::min<__int128>(share, 100000000))));
      WIN_SetAttribute(kAttrDone);
    }
  }
  EndRow();
  STAT_DrawSeparatorLine();
  for (const std::string& text : {STAT_MeasureBitText(m), STAT_MeasureLsbText(m), STAT_MeasureMsbText(m)}) {
    WIN_PutString(text.c_str());
    EndRow();
  }
  WIN_ClearToEnd();
}

}  // namespace

// Each share is rounded by itself, so the two can add up to 101: 1 and 7 give 13:88. The left
// number is padded to 4 cells to keep the colons in one column.
void STAT_MeasureRatio(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 sum = static_cast<unsigned __int128>(a) + b;
  if (sum == 0) return Blank(kField);
  const auto percent = [&](std::uint64_t x) {
    return static_cast<unsigned>((static_cast<unsigned __int128>(x) * 100 + sum / 2) / sum);
  };
  char left[8], right[8];
  const int n = std::snprintf(left, sizeof left, "%u", percent(a));
  std::snprintf(right, sizeof right, "%u", percent(b));
  const int at = WIN_Cursor().column;
  WIN_SetColumn(at + std::max(4 - n, 0));
  WIN_PutString(left);
  WIN_PutString(":");
  WIN_PutString(right);
  WIN_SetColumn(at + kField);
}

std::string STAT_MeasureBitText(const MeasureState& s) {
  std::string text;
  for (int i = 0; i < s.bitLength; ++i) {
    if (i > 0 && i % 8 == 0) text += ' ';
    text += s.bits[static_cast<std::size_t>(i)] != 0 ? '1' : '0';
  }
  return text;
}

// Groups start at the first bit, so a short last group gets zeros at its high end: the ten bits
// 1000000001 read 01 02.
std::string STAT_MeasureLsbText(const MeasureState& s) {
  std::string text;
  for (int i = 0; i < s.bitLength; i += 8) text += Hex(Byte(s, i, std::min(8, s.bitLength - i), true));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The short group comes first here, so that the whole reads as one number: the ten bits 1000000001
// split into 10 and 00000001 and read 02 01, or 0x201.
std::string STAT_MeasureMsbText(const MeasureState& s) {
  std::string text;
  const int lead = s.bitLength % 8;
  if (lead) text += Hex(Byte(s, 0, lead, false));
  for (int i = lead; i + 8 <= s.bitLength; i += 8) text += Hex(Byte(s, i, 8, false));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Null for a window without a measurement. The state belongs to the window, and
// STAT_CloseMeasureWindow drops it.
MeasureState* STAT_MeasureOf(const WindowRecord& window) {
  MeasureWindow* mw = Windows().Of(window);
  return mw ? &mw->state : nullptr;
}

// Clears the sums even when accumulating, which a restart in the draw call does not. The walk
// itself is left to the next draw calls.
int STAT_MeasureInit(std::uintptr_t) {
  WindowRecord* w = EventWindow();
  MeasureWindow* mw = w ? Windows().Of(*w) : nullptr;
  if (!mw) return 0;
  mw->error = STAT_MeasureSetRange(mw->state, true);
  w->redraw |= kRedrawFull | kStatUpdateAgain;
  return 1;
}

int STAT_CmdMeasure(std::uintptr_t) {
  STAT_BeginOptions(StatCommand::Measure);
  std::vector<ListItem> items(4);
  // An optional range before the item, by times or by records (the chart's
  // time window names it so).
  MeasureState s;
  CBF_SkipBlanks();
  if (CBF_ParseText()[CBF_ParseCursor()] == '(') {
    const int kind = CBF_GetAddressArgument(kParRange | kParTimeRange | kAdrOption);
    const CbfArgResult& r = CBF_ArgResult();
    if (kind == static_cast<int>(kParTimeRange)) {
      s.given = MeasureState::GivenRange::kTimes;
      // Adding TRACE_ZeroTime puts the parsed times on the scale on which the range set-up
      // searches the records.
      s.givenFrom = static_cast<std::int64_t>(r.from) + TRACE_ZeroTime;
      s.givenTo = static_cast<std::int64_t>(r.to) + TRACE_ZeroTime;
    } else if (kind == static_cast<int>(kParRange)) {
      s.given = MeasureState::GivenRange::kRecords;
      s.givenFrom = static_cast<std::int64_t>(r.from);
      s.givenTo = static_cast<std::int64_t>(r.to);
    } else {
      CBF_ErrSyntax();
    }
    CBF_SkipBlanks();
  }
  const char* text = CBF_ParseText();
  const std::size_t start = CBF_ParseCursor();
  const int count = ANA_ParseListItems(kItemArgsNone, kUseValue, items.data(), 1);
  std::size_t end = CBF_ParseCursor();
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // The item's source text, as far as the parser took it and less trailing blanks, becomes the
  // name in the heading.
  const std::string name(text + start, end - start);
  STAT_ParseOptions(StatCommand::Measure);
  CBF_EndOfArgs();
  if (count <= 0) return 1;
  const StatOptions& o = STAT_Options();
  s.item = items[0];
  s.name = name;
  // The slot is kept rather than the object, so Object() looks up the slot's present object on
  // each use.
  s.slot = TRACE_CurrentSlot;
  s.accumulate = o.accumulate != 0;
  s.incremental = o.incremental != 0;
  STAT_OpenMeasureWindow(s);
  return 1;
}

WindowRecord* STAT_OpenMeasureWindow(const MeasureState& state) {
  TraceObject* object = state.Object();
  if (object && object->stateFn) object->stateFn(object, nullptr);
  WindowRecord* w = WIN_Define(kDefReusable | kDefTextPane | kDefWideAttributes, kMeasureLabelWidth,
                               kMeasureHeaderLines, kMeasureLabelWidth, kMeasureHeaderLines, 0);
  if (!w) return nullptr;
  w->draw = &STAT_MeasureWindowDraw;
  w->close = &STAT_CloseMeasureWindow;
  w->update = &STAT_UpdateHook;
  w->helpKey = kHelpKeyTraceStatistic;
  w->buttonTable = g_buttons;
  StatWindowState& s = STAT_MakeWindowState(*w);
  MeasureWindow& mw = Windows().Make(*w);
  mw.state = state;
  s.slot = state.slot;
  s.incremental = state.incremental;
  mw.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  w->contentWidth = kContentWidth;
  w->requestedWidth = kMeasureLabelWidth + 4 * (kField + 1);
  // The copied state holds only the command's settings; this flag makes the first draw call set
  // the range before it steps.
  w->redraw |= kStatUpdateRestart | kRedrawFull;
  DrawLabels(*w);
  TRACE_SetWindowState(*w, object);
  WIN_Open();
  return w;
}

void STAT_CloseMeasureWindow(WindowRecord& window) {
  Windows().Forget(window);
  STAT_ReleaseWindowState(window);
}

int STAT_MeasureWindowDraw(WindowRecord& w) {
  StatWindowState* s = STAT_WindowStateOf(w);
  MeasureWindow* mw = Windows().Of(w);
  if (!s || !mw) return kStatDrawNotReady;
  MeasureState& m = mw->state;
  WIN_SetCurrent(&w);
  TraceObject* object = m.Object();
  // Tested before any flag is cleared, so a restart asked for while the data is not ready stays
  // pending.
  if (STAT_CheckDataReady(object, w, 0, 0) != 0) return kStatDrawNotReady;
  w.redraw &= ~kStatUpdateAgain;
  if (w.redraw & kRedrawFull) DrawLabels(w);
  // New records count only once a walk is done; a running walk keeps the range it began with.
  const bool changed = object && m.done && (object->First() != m.seenFirst || object->Last() != m.seenLast);
  if ((w.redraw & kStatUpdateRestart) || changed) {
    // Measured again; the sums stay when accumulating.
    w.redraw &= ~kStatUpdateRestart;
    mw->error = STAT_MeasureSetRange(m, !m.accumulate);
    mw->nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
  }
  int result = kStatDrawDone;
  if (mw->error == 0 && !m.done) {
    // Step returns 0 both for a spent slice and for a read error; only the spent slice asks for
    // another call.
    std::int32_t out = 0;
    // A read error of either pass stops the walk and shows.
    if (STAT_MeasureStep(m, &out) == 0 && m.error == 0) result = kStatDrawAgain;
    if (m.error != 0) mw->error = m.error;
  }
  s->busy = s->processing = result == kStatDrawAgain;
  DrawStatus(w, *s, *mw);
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(w.bufferLeft + 4 * (kField + 1) - 12, w.bufferTop - w.headerLines);
  if (s->busy) {
    STAT_ShowProgress(object, m.resumeRecord, m.startRecord, m.endRecord);
    // Without incremental display the rows wait for the end of the walk, while status and progress
    // are already drawn.
    if (!m.incremental) return result;
  } else {
    STAT_DrawObjectState(object, false, 0);
  }
  DrawRows(m);
  return result;
}
