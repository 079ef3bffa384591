/*
 * Sweeps the sample point through its steps, keeps the channel levels read at each one, and uses
 * them to pick a setting or to feed the focus windows. The sweep fills one table in static
 * storage; unless raw levels were asked for, evaluation then overwrites those levels with class
 * bits. Sharnvale runs a fresh sweep and tests its items against the classified rows, while the
 * window callbacks read whatever the last sweep left. Moves made in a window go out as text
 * commands instead of changing the settings here.
 */
#include "trace/integrator/hslascan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/wincmd.h"
#include "core/winstatus.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/integrator/hsla.h"
#include "trace/integrator/hslaint.h"
#include "trace/items/itemops.h"
#include "trace/items/itemparse.h"
#include "trace/items/listitem.h"
#include "trace/methods/focuswin.h"
#include "trace/pod/pod.h"

namespace {

// A scan refused outside the PLL modes leaves the old rows in place, so readers must check the
// scanned flag too.
HslaScanTables g_tables;
HslaScanPauseFn g_pause = nullptr;

constexpr std::uint32_t kStepPauseMs = 100;
constexpr int kSharnvaleItems = 800;

void Pause(std::uint32_t ms) {
  if (g_pause) g_pause(ms);
  else HSLA_WaitMs(ms);
}

// Channel 10, for example, is bit 2 of byte 1; SetBit uses the same layout.
int Bit(const HslaScanRow& row, int channel) { return (row[static_cast<std::size_t>(channel >> 3)] >> (channel & 7)) & 1; }

void SetBit(HslaScanRow& row, int channel, bool on) {
  const auto mask = static_cast<std::uint8_t>(1u << (channel & 7));
  auto& byte = row[static_cast<std::size_t>(channel >> 3)];
  byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

std::uint8_t* Bytes(TraceRecord* record) { return reinterpret_cast<std::uint8_t*>(record); }

// The levels of a record as the level reply gives them: channels 0-255 at
// byte 64, channels 256-271 in the word at 112.
void RowFromRecord(const TraceRecord& record, HslaScanRow& row) {
  const auto* r = reinterpret_cast<const std::uint8_t*>(&record);
  std::memcpy(row.data(), r + 64, 32);
  std::memcpy(row.data() + 32, r + 112, 2);
  // The flag word is stored low byte first. RecordFromRow copies only the channel bytes, so these
  // two never return to a record.
  row[36] = static_cast<std::uint8_t>(record.flags & 0xFF);
  row[37] = static_cast<std::uint8_t>((record.flags >> 8) & 0xFF);
}

void RecordFromRow(const HslaScanRow& row, TraceRecord* record) {
  std::uint8_t* r = Bytes(record);
  std::memcpy(r + 64, row.data(), 32);
  std::memcpy(r + 112, row.data() + 32, 2);
}

// Puts the sample points and the focus flag back on every end of a scan.
class ScanGuard {
 public:
  ScanGuard() : saved_(HSLA_Settings().samplePoint) { HSLA_Runtime().focus = true; }
  ~ScanGuard() {
    HSLA_Settings().samplePoint = saved_;
    HSLA_Runtime().focus = false;
  }
  ScanGuard(const ScanGuard&) = delete;
  ScanGuard& operator=(const ScanGuard&) = delete;

 private:
  std::array<std::uint8_t, 2> saved_;
};

void SetBothSamplePoints(int step) {
  HSLA_Settings().samplePoint = {static_cast<std::uint8_t>(step), static_cast<std::uint8_t>(step)};
}

bool PllMode() { return (HSLA_Settings().mode[0] & kHslaPllModes) != 0; }

// Step 12 is the zero shift: step 0 gives -3000 ps and step 36 gives 6000 ps.
std::int32_t StepTime(int step) { return step * kHslaStepPs - 3000; }

}  // namespace

HslaScanTables& HSLA_ScanTables() { return g_tables; }

void HSLA_SetScanPause(HslaScanPauseFn pause) { g_pause = pause; }

// Walks the level changes and settles a stretch of steps at each rise, when the preceding high and
// low regions are both known. A fall is only remembered, because the quarter-period margin is
// taken off the steps before it.
std::array<std::uint8_t, kHslaScanSteps> HSLA_ClassifyChannel(const std::array<std::uint8_t, kHslaScanSteps>& levels,
                                                              int quarter) {
  std::array<std::uint8_t, kHslaScanSteps> cls{};
  cls.fill(2);
  int i = 0;
  int lastFall = -1;
  int h = levels[0];
  // The cursor i is shared by all fills and only moves forward, so each step is written at most
  // once and the order of the calls decides its class.
  auto fill = [&](int value, auto whileTrue) {
    while (i < kHslaScanSteps && whileTrue()) cls[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(value);
  };
  // Runs one past the last step, so that the region still open at the end is closed too.
  for (int j = 0; j <= kHslaScanSteps; ++j) {
    if (j == kHslaScanSteps) {
      // The end of the scan closes the last region.
      if (h == 0) {
        fill(1, [&] { return i < lastFall - quarter; });
        fill(0, [] { return true; });
      } else {
        fill(1, [] { return true; });
      }
      break;
    }
    const int l = levels[static_cast<std::size_t>(j)];
    if (l == h) continue;
    if (l == 1) {
      // With quarter 4, a fall at step 10 and a rise at step 20, steps 0 to 5 become 1 and steps 6
      // to 19 become 0. Before any fall lastFall is -1, so a signal that starts low gets no 1
      // here.
      fill(1, [&] { return i < lastFall - quarter; });
      fill(0, [&] { return i < j; });
    } else {
      lastFall = j;
    }
    h = l;
  }
  return cls;
}

void HSLA_EvaluateScan(HslaScanTables& tables, std::int32_t clockMHz) {
  // Also keeps the division below from seeing zero. The table then still holds the raw levels.
  if (clockMHz <= 0) return;
  // Clock period in steps, divided by four: at 200 MHz the period is 5 ns or 20 steps, so the
  // quarter is 5. Above 1000 MHz the result is 0 and the margin disappears.
  const int quarter = static_cast<int>(4000 / (4 * clockMHz));
  const auto levels = tables.level;
  for (int c = 0; c < kHslaChannels; ++c) {
    std::array<std::uint8_t, kHslaScanSteps> l{};
    for (int k = 0; k < kHslaScanSteps; ++k) l[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(Bit(levels[static_cast<std::size_t>(k)], c));
    const auto cls = HSLA_ClassifyChannel(l, quarter);
    for (int k = 0; k < kHslaScanSteps; ++k) {
      const auto n = static_cast<std::size_t>(k);
      SetBit(tables.level[n], c, cls[n] == 1);
      SetBit(tables.unsure[n], c, cls[n] == 2);
    }
  }
}

void HSLA_TestFocus(int raw) {
  HslaScanTables& t = g_tables;
  // Cleared first, so that a refused scan does not leave an earlier one marked as current.
  t.scanned = false;
  if (!PllMode()) return;
  {
    ScanGuard guard;
    SetBothSamplePoints(0);
    HSLA_ApplyConfig();
    HSLA_Prepare();
    HSLA_Arm(0);
    std::vector<TraceRecordSlot> slot(1);
    auto* record = reinterpret_cast<TraceRecord*>(slot.data());
    for (int k = 0; k < kHslaScanSteps; ++k) {
      const auto n = static_cast<std::size_t>(k);
      // The new point has to be in the settings before the unit is set up and armed again for this
      // step.
      SetBothSamplePoints(k);
      HSLA_Off();
      HSLA_SelectPllClocks();
      HSLA_Arm(0);
      HSLA_SendSetup(kHslaSetupSampleTest);
      Pause(kStepPauseMs);
      // The record is reused for every step, so it is cleared before each read.
      TRACE_ClearRecord(*record);
      HSLA_ReadLevels(record);
      RowFromRecord(*record, t.level[n]);
      t.unsure[n].fill(0);
      // Integer progress value, from 0 at the first step to 94 at step 36.
      WIN_StatusText(k * 200 / 38 / 2, "Testing Focus...");
    }
  }
  // The guard's block has ended, so the settings hold the user's sample points again and the focus
  // flag is off. Configuring inside the block would apply the last scan step instead.
  HSLA_Off();
  HSLA_ApplyConfig();
  HSLA_Prepare();
  WIN_StatusText(0, nullptr);
  t.scanned = true;
  if (raw) return;
  HSLA_EvaluateScan(t, HSLA_Settings().clockMHz[0]);
}

std::array<int, 37> HSLA_SharnvaleOrder() {
  std::array<int, 37> order{};
  std::size_t n = 0;
  // Alternates around step 12: i = 2 gives 13, i = 3 gives 11, and i = 23 ends at 1. Small shifts
  // are therefore preferred over large ones.
  for (int i = 0; i < 24; ++i) order[n++] = i % 2 == 0 ? 12 + i / 2 : 12 - i / 2;
  for (int step = 24; step <= 36; ++step) order[n++] = step;
  return order;
}

bool HSLA_Sharnvale(const ListItem* items) {
  if (!PllMode()) return false;
  HSLA_TestFocus(0);
  std::vector<TraceRecordSlot> slots(4);
  auto* record = reinterpret_cast<TraceRecord*>(&slots[1]);
  TraceObject* object = HSLA_CurrentObject();
  for (const int step : HSLA_SharnvaleOrder()) {
    std::fill(slots.begin(), slots.end(), TraceRecordSlot{});
    std::uint8_t* r = Bytes(record);
    r[0] = 1;
    r[1] = 111;
    // These are class bits, not raw levels: a channel reads high only where its step has class 1.
    RecordFromRow(g_tables.level[static_cast<std::size_t>(step)], record);
    // Zero means the items are satisfied; any other result moves on to the next step.
    if (TRACE_EvalRecordItems(object, 0, record, items, 0) != 0) continue;
    SetBothSamplePoints(step);
    HSLA_ApplyConfig();
    WIN_Message("Sample point set to " + HSLA_FormatSampleTime(StepTime(step)));
    return true;
  }
  WIN_Warning("!!no valid sample point found");
  return false;
}

int HSLA_CmdTestFocus(std::uintptr_t value) {
  CBF_EndOfArgs();
  HSLA_TestFocus(value == 1 ? 1 : 0);
  return 1;
}

int HSLA_CmdSharnvale(std::uintptr_t) {
  // Two value-initialized entries remain beyond the parser's limit, so even a full list is
  // followed by empty ones.
  std::vector<ListItem> parsed(static_cast<std::size_t>(kSharnvaleItems) + 2);
  int count = ANA_ParseListItems(kItemArgsNone, kUseCondition, parsed.data(), kSharnvaleItems);
  CBF_EndOfArgs();
  if (count == 0) count = ANA_DefaultItemCount();
  ANA_CheckLoaded(HSLA_CurrentObject());
  // The result is not passed on: the command returns 1 whether or not a step was found.
  HSLA_Sharnvale(parsed.data());
  return 1;
}

// ---- For the focus windows -----------------------------------------------------------------------

void HSLA_FocusRange(std::int32_t* first, std::int32_t* last, bool* lineScanned, bool* dataEye, bool* clockEye) {
  if (first) *first = kHslaScanFirstPs;
  if (last) *last = kHslaScanLastPs;
  if (lineScanned) *lineScanned = g_tables.scanned;
  if (dataEye) *dataEye = false;
  if (clockEye) *clockEye = false;
}

std::int32_t HSLA_FocusSamplePoint(int channel) {
  return StepTime(HSLA_Settings().samplePoint[channel < 128 ? 0 : 1]);
}

void HSLA_FocusRecords(std::int32_t time, TraceRecord* level, TraceRecord* unsure, TraceRecord* eye1,
                       TraceRecord* eye2) {
  // The offset is 3000 ps to reach step 0 plus 100 whole steps, which keeps the dividend positive
  // near the start so that division rounds down. Time -3125 gives 99 - 100 = -1, outside the scan;
  // without the extra steps it would truncate to step 0.
  const std::int32_t step = (time + 28000) / kHslaStepPs - 100;
  for (TraceRecord* r : {level, unsure, eye1, eye2}) {
    if (!r) continue;
    TRACE_ClearRecord(*r);
    Bytes(r)[1] = kHslaFormatSingle;
  }
  if (step >= 0 && step < kHslaScanRows) {
    if (level) RecordFromRow(g_tables.level[static_cast<std::size_t>(step)], level);
    if (unsure) RecordFromRow(g_tables.unsure[static_cast<std::size_t>(step)], unsure);
    return;
  }
  // Outside the table the level record stays cleared and every channel is marked undecided.
  HslaScanRow ones{};
  ones.fill(0xFF);
  if (unsure) RecordFromRow(ones, unsure);
}

std::string HSLA_FormatSampleTime(std::int32_t ps) {
  char text[24];
  // The sign is printed separately, since -250 / 1000 is 0 and would lose it.
  const std::int32_t magnitude = ps < 0 ? -ps : ps;
  std::snprintf(text, sizeof text, "%s%d.%03dns", ps < 0 ? "-" : "", magnitude / 1000, magnitude % 1000);
  return text;
}

std::string HSLA_SampleCommandTime(std::int32_t ps) {
  // Times are read in tenths of a nanosecond; a step of 250 ps rounded to
  // the nearest tenth still names its own step.
  char text[24];
  // Halves round away from zero: 750 ps becomes 8 tenths, printed as "0.8ns".
  const std::int32_t tenths = ((ps < 0 ? -ps : ps) + 50) / 100;
  std::snprintf(text, sizeof text, "%s%d.%dns", ps < 0 ? "-" : "", tenths / 10, tenths % 10);
  return text;
}

int HSLA_FocusMove(int channel, std::int32_t value, int how) {
  const char* command = channel < 128 ? "I.ABCDEF.SAMPLE " : "I.JKLMNO.SAMPLE ";
  if (how == 0) return CBF_ExecuteIn("", command, -1);
  // With the group at step 12, a value of -1 gives 11 x 250 - 3000 = -250 ps. No range check is
  // made before the command is sent.
  const std::int32_t time =
      how == 1 ? (value + HSLA_Settings().samplePoint[channel < 128 ? 0 : 1]) * kHslaStepPs - 3000 : value;
  return WIN_ExecWindowCommand((std::string(command) + HSLA_SampleCommandTime(time)).c_str());
}

namespace {

// The focus windows' view of the scan.
std::int32_t FocusClock() { return HSLA_Settings().clockMHz[0]; }
std::int32_t FocusStep() { return kHslaStepPs; }
std::int32_t FocusPoint(const FocusItem& item) { return HSLA_FocusSamplePoint(item.channel); }
void FocusLine(const FocusItem*, int, std::int32_t t, TraceRecord* level, TraceRecord* change) {
  HSLA_FocusRecords(t, level, change, nullptr, nullptr);
}
int FocusMoveItem(const FocusItem& item, std::int32_t value, int how) {
  // An absolute move names the step; a reset goes back to no shift.
  if (how == 2) return HSLA_FocusMove(item.channel, StepTime(value), 2);
  // The window's code 0 means reset, whereas HSLA_FocusMove takes 0 as a request to open the
  // command line, so the reset is sent as an absolute time.
  if (how == 0) return HSLA_FocusMove(item.channel, StepTime(kHslaSamplePointNone), 2);
  return HSLA_FocusMove(item.channel, value, 1);
}

// The level of the item's pod (units of 25 mV).
std::int32_t FocusThreshold(const FocusItem& item) {
  // Sixteen channels share a pod, so channel 40 falls in slot 2; the clamp keeps a channel outside
  // the range on an existing slot.
  const int pod = kPodIntegratorFirst + std::clamp(item.channel / 16, 0, kHslaPodSlots - 1);
  return static_cast<std::int32_t>(POD_Setup(pod).threshold) * 25;
}

// The command text travels as an integer in the table entry, so the string must outlive the table;
// Button is given literals here.
int Exec(std::uintptr_t text) { return WIN_ExecWindowCommand(reinterpret_cast<const char*>(text)); }
CommandEntry Button(const char* label, const char* command) {
  return CommandEntry{kCmdCommand, nullptr, nullptr, label, reinterpret_cast<std::uintptr_t>(command), &Exec, nullptr};
}
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
CommandEntry g_lineBar[] = {Button("  Scan   ", "I.TestFocus"), Button("  Scan+  ", "I.TestFocus"),
                            Button("Sharnvale", "I.Sharnvale"), kEnd};

}  // namespace

int HSLA_CmdShowFocus(std::uintptr_t value) {
  const int kind = value == 4 ? kFocusClockEye : value == 2 ? kFocusDataEye : kFocusLine;
  return FOCUS_OpenWindow(HSLA_CurrentObject(), kind);
}

void HSLA_RegisterFocusOwner() {
  FocusOwner o;
  o.range = &HSLA_FocusRange;
  o.clockMHz = &FocusClock;
  o.samplePoint = &FocusPoint;
  o.line = &FocusLine;
  o.move = &FocusMoveItem;
  o.step = &FocusStep;
  o.thresholdMv = &FocusThreshold;
  o.lineBar = g_lineBar;
  o.eyeBar = g_lineBar;
  FOCUS_RegisterOwner(TraceKind::Integrator, o);
}
