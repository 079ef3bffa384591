/*
 * Runs calibration scans of the analyzer inputs and, where the threshold is adjustable, searches
 * for the middle of its passing range. A command parses its options into g_run and then runs its
 * body under Guarded: FOCUS_Prepare switches the analyzer to the calibration set-up, FOCUS_Scan
 * records and checks, and FOCUS_Restore undoes the preparation. g_state notes how far the
 * preparation got, so that an error thrown on the way is undone to that extent and then passed on.
 * FOCUS_Restore depends on what FOCUS_Prepare saved, so the two must run in that order; KEEP
 * leaves the restoration out.
 */
#include "trace/methods/anafocus.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/os.h"
#include "core/message.h"
#include "core/par.h"
#include "core/storewrite.h"
#include "core/winstatus.h"
#include "emu/emurun.h"
#include "trace/analyzer/anacontrol.h"
#include "trace/analyzer/anaoq2.h"
#include "trace/core/analyzer.h"
#include "trace/core/traceobj.h"
#include "trace/core/tracemethod.h"
#include "trace/methods/anahw.h"
#include "trace/methods/anasettings.h"

namespace {

FocusRun g_run;
FocusSleepFn g_sleep = nullptr;
FocusThresholdFn g_thresholdObserver = nullptr;

// The threshold search in millivolts, so that its steps add up exactly.
constexpr int kSearchLow = 100;
constexpr int kSearchHigh = 3300;
constexpr int kCoarseStep = 200;
constexpr int kFineStep = 20;

// With the 11 ms pause after each poll, 1000 polls limit the wait for a recording to about 11
// seconds.
constexpr std::int32_t kWaitPolls = 1000;
constexpr std::int32_t kEnoughRecords = kFocusSkipRecords + kFocusCheckRecords;
constexpr std::int32_t kConnectionCheckAbove = 3 * kFocusCheckRecords;
constexpr int kProgressStep = 40;

AnalyzerSettings& Settings() { return ANA_Settings(); }

void Sleep(std::uint32_t ms) {
  if (g_sleep) g_sleep(ms);
  else OS_SleepMs(ms);
}

// ---- Options --------------------------------------------------------------------------------------

enum class Opt : std::uintptr_t { Accumulate, Keep, Alternate, Config };

int OptFlag(std::uintptr_t which) {
  FocusOptions& o = g_run.options;
  switch (static_cast<Opt>(which)) {
    case Opt::Accumulate: o.accumulate = true; break;
    case Opt::Keep: o.keep = true; break;
    case Opt::Alternate: o.alternate = true; break;
    case Opt::Config: o.config = true; break;
  }
  return 1;
}

// The row value carries the Opt, which OptFlag receives as its argument; so one handler serves
// both option tables.
constexpr CommandEntry Option(const char* name, const char* longName, const char* softkey, Opt which,
                              const char* help) {
  return {kCmdOption, name, longName, softkey, static_cast<std::uintptr_t>(which), &OptFlag, help};
}

CommandEntry g_sharnvaleOptions[] = {
    Option("A", "ACCUMULATE", "Accumulate", Opt::Accumulate, "emu:a.shv"),
    Option("KEEP", nullptr, "  KEEP   ", Opt::Keep, "emu:a.shv"),
    Option("ALTERNATE", nullptr, "ALTERNATE", Opt::Alternate, "emu:a.shv"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
CommandEntry g_testFocusOptions[] = {
    Option("A", "ACCUMULATE", "Accumulate", Opt::Accumulate, "emu:a.tf"),
    Option("KEEP", nullptr, "  KEEP   ", Opt::Keep, "emu:a.tf"),
    Option("ALTERNATE", nullptr, "ALTERNATE", Opt::Alternate, "emu:a.tf"),
    Option("C", "CONFIG", " Config  ", Opt::Config, "emu:a.tf"),
    {0, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

// An optional address range; false when the argument is empty.
bool RangeArg(FocusRange* out) {
  const auto type = static_cast<std::uint32_t>(CBF_RangeArg(kParEmpty | kParAddressRange));
  if (type == kParEmpty) return false;
  if (type != kParAddressRange) CBF_ErrSyntax();
  const CbfArgResult& r = CBF_ArgResult();
  out->given = true;
  out->start.offset = static_cast<std::uint32_t>(r.from);
  out->start.access = r.address.access;
  // The end address is inclusive, hence the 1; an end below the start gives length 0.
  const std::uint64_t length = r.to >= r.from ? r.to - r.from + 1 : 0;
  // The length is clamped before it is narrowed, so a longer range can't wrap to a small one.
  // 0x1000 to 0x100C is 13 bytes and gives 8; a range shorter than 8 bytes gives 0.
  out->length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu) & ~7u);
  return true;
}

// ---- A run's steps ----------------------------------------------------------------------------------

void ShowProgress(const char* text) {
  WIN_StatusText(std::min(g_run.progress, 200) / 2, text);
}

void ProgressStep() {
  // A scan makes two steps, 80 of the 200 units or 40 percent on display. The cap is reached in
  // the third scan, so a long threshold search stays at 100 percent from there on.
  g_run.progress = std::min(200, g_run.progress + kProgressStep);
  ShowProgress(nullptr);
}

const char* StatusText(int mode) {
  return mode == 0 ? "Scanning (test code)..." : "Scanning (target code)...";
}

// What a run has changed, so that every end (normal or by an error) puts
// the analyzer back as the normal end does.
struct RunState {
  int mode = 0;
  bool flagSet = false;   // the calibration flag is set
  bool setupSaved = false;  // the recording set-up is saved
};
RunState g_state;

// Kind 2 changes nothing, kind 1 uses code 3 and the others code 4, with 0x100 added for
// ACCUMULATE. For the eye scans that bit goes to the eye scan alone: kind 3 with ACCUMULATE scans
// with 0x104 and then calibrates with 4.
void SetupScan(int kind) {
  if (kind == 2) return;
  int code = (kind == 1 ? 3 : 4) | (g_run.options.accumulate ? 0x100 : 0);
  if (kind == 3) ANA_ScanDataEyes(code);
  if (kind == 4) ANA_ScanClockEyes(code);
  if (kind == 3 || kind == 4) code &= ~0x100;
  // Only an analyzer with sample points per input takes the scan set-up.
  if (!ANA_Calibration().present) return;
  ANA_InputCalibration(code);
  ANA_Init();
  ANA_Arm();
}

// Polls until the recording is long enough or not worth waiting for. An empty recording ends the
// wait at once, even on the first poll, and missing cells read as 0 and -1, which counts as empty.
// Fewer than 100 records at poll 100, about 1.1 seconds in, also ends it. The caller can't tell
// these cases apart; CheckCapture measures the recording again.
void WaitRecords(TraceObject* object) {
  Sleep(2);
  for (std::int32_t poll = 1; poll <= kWaitPolls; ++poll) {
    if (object->stateFn) object->stateFn(object, nullptr);
    const std::int32_t first = object->firstCell ? *object->firstCell : 0;
    const std::int32_t last = object->lastCell ? *object->lastCell : -1;
    if (last < first) return;
    // Widened to 64 bits because the distance between two 32-bit record numbers may not fit in 32.
    const std::int64_t recorded = static_cast<std::int64_t>(last) - first;
    if (poll == 100 && recorded < 100) return;
    if (recorded > kEnoughRecords) return;
    Sleep(11);
  }
}

// The connections of the inputs against GND, VCC and each other over a
// window of records: the check needs the pin table, which is empty.
[[noreturn]] void CheckConnections(std::int32_t, std::int32_t) { WIN_Error("#emu_erraftestnotimp"); }

// 0 when the recording holds enough records to check; the check itself
// needs the pin table and ends the command.
int CheckCapture(TraceObject* object, int verbosity) {
  const std::int32_t first = object->firstCell ? *object->firstCell : 0;
  const std::int32_t last = object->lastCell ? *object->lastCell : -1;
  const std::int64_t n = static_cast<std::int64_t>(last) - first;
  if (n < 0) {
    if (verbosity) WIN_Warning("#emu_errafempty");
    return 1;
  }
  if (n < kEnoughRecords) {
    if (verbosity) WIN_Warning("#emu_errafnotenough");
    return 1;
  }
  // The first 1000 records are left out of the check. With first 0 and last 40000 the window is
  // 1000 to 11000, and as 40000 is above 30000 a run with warnings starts with the shorter window
  // 1000 to 1999.
  const std::int32_t from = first + kFocusSkipRecords;
  const std::int32_t to = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(first) + kEnoughRecords, last));
  if (verbosity && n > kConnectionCheckAbove) CheckConnections(from, from + kFocusSkipRecords - 1);
  CheckConnections(from, to);
}

// Puts the analyzer back after a run that ended with an error; a second
// error on the way back is dropped so that the first one is reported.
void RestoreAfterError() {
  // KEEP holds only once the set-up has been saved; an error before that point still has the
  // calibration flag taken back below.
  if (g_run.options.keep && g_state.setupSaved) return;
  try {
    if (g_state.setupSaved) {
      FOCUS_Restore(g_state.mode);
    } else if (g_state.flagSet) {
      Settings().calibration = false;
      g_state.flagSet = false;
      ANA_ConfigureHardware();
    }
  } catch (...) {
  }
  g_state = RunState{};
}

// Runs a command body so that an error in it first restores the analyzer and then goes on to the
// caller. The state is cleared beforehand because a KEEP run that ended in an error leaves its
// notes in g_state.
template <typename Body>
int Guarded(Body body) {
  g_state = RunState{};
  try {
    body();
  } catch (...) {
    RestoreAfterError();
    throw;
  }
  g_state = RunState{};
  return 1;
}

TraceObject* RunObject() {
  TraceObject* object = TRACE_Current();
  return object ? object : &ANA_Source();
}

// ---- The threshold search ---------------------------------------------------------------------------

SoftFloat Volts(int mv) { return MATH_FloatDiv(MATH_IntToFloat(1000), MATH_IntToFloat(mv)); }

// Rounds to whole millivolts, since the search counts in integers: 1.4 V becomes 1400.
int Millivolts(SoftFloat volts) {
  return static_cast<int>(MATH_FloatRoundToInt64(MATH_FloatMul(volts, MATH_IntToFloat(1000))));
}

// A NaN marks a threshold that has not been set.
bool ThresholdSet(const SoftFloat& f) { return f.cls != kFloatNaN; }

struct Search {
  TraceObject* object;
  int mode;
  bool Passes(int mv) {
    FOCUS_WriteThreshold(Volts(mv), 4);
    return FOCUS_Scan(object, mode, 0, 0) == 0;
  }
};

// The threshold search; true when it found both edges.
bool SearchThreshold(TraceObject* object, int mode) {
  AnalyzerThresholds& th = ANA_Thresholds();
  // A threshold in the settings takes precedence as the starting point; otherwise the search
  // starts from the one now in the analyzer.
  const SoftFloat startVolts = ThresholdSet(Settings().dataThreshold) ? Settings().dataThreshold : th.threshold1;
  const int start = Millivolts(startVolts);
  FOCUS_WriteThreshold(startVolts, 1);
  Search s{object, mode};
  int t = start;
  // 1. Coarse downward from a passing start.
  if (FOCUS_Scan(object, mode, 0, 0) == 0) {
    while (kSearchLow < t && s.Passes(t)) t -= kCoarseStep;
    // Goes back up past the last pass. If scans passed down to 700 mV, a start at 1400 would pass
    // at 800 and miss at 600, and the fine search would begin at 1000, well inside the passing
    // range.
    t += 2 * kCoarseStep;
  }
  // 2. Fine downward to the lower edge.
  bool lowerFound = false;
  int lower = 0;
  {
    int misses = 0, passes = 0;
    while (kSearchLow < t) {
      if (s.Passes(t)) {
        misses = 0;
        // Misses count only after a first pass, and a pass resets them, so a single bad scan
        // inside the range doesn't end it.
        ++passes;
      } else if (passes > 0 && ++misses == 2) {
        break;
      }
      t -= kFineStep;
    }
    if (passes > 0) {
      lowerFound = true;
      // After two misses this is the first of them: with a last pass at 700, misses at 680 and 660
      // give 680. The upper edge is taken one step outside its last pass in the same way, so the
      // two offsets cancel in the middle value.
      lower = t + kFineStep;
    }
  }
  // 3. Coarse upward.
  if (s.Passes(t)) {
    while (t < kSearchHigh && s.Passes(t)) t += kCoarseStep;
    t -= 2 * kCoarseStep;
  }
  // 4. Fine upward to the upper edge.
  bool upperFound = false;
  int upper = 0;
  {
    int misses = 0, passes = 0;
    while (t < kSearchHigh) {
      if (s.Passes(t)) {
        if (!lowerFound) {
          lowerFound = true;
          // Step 2 found no pass, so the lower edge is taken from the way up, again one step
          // outside the first pass.
          lower = t - kFineStep;
        }
        misses = 0;
        ++passes;
      } else if (passes > 0 && ++misses == 2) {
        break;
      }
      t += kFineStep;
    }
    if (passes > 0) {
      upperFound = true;
      upper = t - kFineStep;
    }
  }
  // 5.
  if (!lowerFound || !upperFound) {
    // A failed search writes the starting voltage back and leaves the settings as they were.
    FOCUS_WriteThreshold(startVolts, 3);
    return false;
  }
  // Edges of 680 and 1920 mV give 1300 mV, the point farthest from both.
  const SoftFloat found = Volts((lower + upper) / 2);
  FOCUS_WriteThreshold(found, 3);
  Settings().dataThreshold = Settings().clockThreshold = found;
  Settings().thresholdAuto = 0;
  return true;
}

}  // namespace

// ---- The pin table ------------------------------------------------------------------------------------

const std::vector<FocusPin>& FOCUS_GetPinTable() {
  static const std::vector<FocusPin> kNone;
  return kNone;
}

int SHARNV_Pending() { return static_cast<int>(FOCUS_GetPinTable().size()); }

FocusRun& FOCUS_Run() { return g_run; }

void FOCUS_SetSleep(FocusSleepFn sleep) { g_sleep = sleep; }
void FOCUS_SetThresholdObserver(FocusThresholdFn observer) { g_thresholdObserver = observer; }

int FOCUS_ThresholdKind() { return ANA_Hardware().thresholdDac ? 1 : 0; }

void FOCUS_WriteThreshold(SoftFloat volts, int mode) {
  AnalyzerThresholds& th = ANA_Thresholds();
  // ANA_SetThreshold takes no arguments, so the mode and both voltages must be in place before the
  // call.
  th.mode = static_cast<std::uint8_t>(mode);
  th.threshold1 = th.threshold2 = volts;
  if (g_thresholdObserver) g_thresholdObserver(volts, mode);
  ANA_SetThreshold();
}

// ---- The steps --------------------------------------------------------------------------------------

void FOCUS_ParseArgs(bool testFocus) {
  // OptFlag only sets flags, so without this an option of the previous command would still hold.
  g_run.options = FocusOptions{};
  FocusRange code, data;
  if (RangeArg(&code)) RangeArg(&data);
  CBF_Options(testFocus ? g_testFocusOptions : g_sharnvaleOptions);
  CBF_EndOfArgs();
  // The ranges are kept only for TESTFOCUS with CONFIG. CONFIG without ranges overwrites the
  // remembered ones with ranges not given.
  if (testFocus && g_run.options.config) {
    g_run.code = code;
    g_run.data = data;
  }
}

int FOCUS_GetMode() {
  if (ANA_StateValue() == 1) return 2;
  if (EMU_RunState() != 0) return 1;
  return 0;
}

// Each change is noted in g_state right after it is made, and setupSaved only once both access and
// depth are dealt with. RestoreAfterError picks its way back by these notes, so a new step has to
// keep this order.
void FOCUS_Prepare(int mode) {
  g_state.mode = mode;
  // 2.
  if (mode == 2) ANA_Off();
  // 3.
  Settings().calibration = true;
  g_state.flagSet = true;
  ANA_ConfigureHardware();
  g_run.progress = 0;
  ShowProgress(StatusText(mode));
  // 4. Test-code mode needs the test program, which this system lacks.
  if (mode == 0) WIN_Error("#emu_errafnocode");
  // 5.
  ANA_AccessForCalibration();
  ANA_SaveDepthForCalibration();
  g_state.setupSaved = true;
}

int FOCUS_Scan(TraceObject* object, int mode, int verbosity, int kind) {
  (void)mode;
  ProgressStep();
  ANA_Init();
  ANA_Arm();
  SetupScan(kind);
  WaitRecords(object);
  ProgressStep();
  // The analyzer is stopped before the check, so that the record limits are read from a finished
  // recording.
  ANA_Off();
  return CheckCapture(object, verbosity);
}

void FOCUS_Restore(int mode) {
  // Cleared first, so that an error further down doesn't make RestoreAfterError run this whole
  // function again; flagSet stays set until the flag is really cleared.
  g_state.setupSaved = false;
  ANA_RestoreDepthAfterCalibration();
  ANA_RestoreAccess();
  Settings().calibration = false;
  g_state.flagSet = false;
  ANA_ConfigureHardware();
  if (mode == 2) ANA_Arm();
}

// Reads the name without consuming it. A name starts with a letter or an underscore and may go on
// with digits and dots; other text counts as no pin given.
int FOCUS_FindPin() {
  CBF_SkipBlanks();
  const char* text = CBF_ParseText();
  std::size_t at = CBF_ParseCursor();
  if (!std::isalpha(static_cast<unsigned char>(text[at])) && text[at] != '_') return -1;
  std::size_t end = at;
  while (text[end] && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_' || text[end] == '.'))
    ++end;
  const std::string name(text + at, end - at);
  const std::vector<FocusPin>& pins = FOCUS_GetPinTable();
  for (std::size_t i = 0; i < pins.size(); ++i)
    if (pins[i].name == name) return static_cast<int>(i);
  CBF_ErrorAtArg("##cbf_serror");
}

// ---- The commands -------------------------------------------------------------------------------------

int FOCUS_TestFocus(std::uintptr_t value) {
  FOCUS_ParseArgs(true);
  if (g_run.options.config) return 1;
  return Guarded([&] {
    WIN_Service();
    TraceObject* object = RunObject();
    const int mode = FOCUS_GetMode();
    FOCUS_Prepare(mode);
    const int kind = value == 4 ? 4 : value == 2 ? 3 : 0;
    const int failed = FOCUS_Scan(object, mode, g_run.options.keep ? 2 : 1, kind);
    if (!g_run.options.keep) FOCUS_Restore(mode);
    // A failed capture is only reported through the result value here; FOCUS_Sharnvale also raises
    // an error.
    CBF_LastResult() = failed ? 1 : 0;
  });
}

int FOCUS_Sharnvale(std::uintptr_t) {
  FOCUS_ParseArgs(false);
  return Guarded([&] {
    WIN_Service();
    TraceObject* object = RunObject();
    const int mode = FOCUS_GetMode();
    FOCUS_Prepare(mode);
    bool searchFailed = false;
    if (FOCUS_ThresholdKind() != 0) searchFailed = !SearchThreshold(object, mode);
    // Kind 2 adds no scan set-up, so this scan judges the inputs with the threshold the search
    // left in force.
    const int failed = FOCUS_Scan(object, mode, g_run.options.keep ? 2 : 1, 2);
    if (!g_run.options.keep) FOCUS_Restore(mode);
    CBF_LastResult() = failed || searchFailed ? 1 : 0;
    // The result is stored first because the error leaves the body. Without KEEP the restoration
    // has already cleared its notes, so Guarded finds nothing more to undo.
    if (failed || searchFailed) WIN_Error("#emu_erraffailed");
  });
}

int FOCUS_StoreSetup(std::uintptr_t) {
  if (!ANA_Present() || FOCUS_ThresholdKind() == 0 || !ThresholdSet(Settings().dataThreshold)) return 1;
  char first[kFloatTextMax + 1] = {};
  // The formatter returns the text length, which is where the terminator goes; the buffer has one
  // extra byte for it.
  first[MATH_FormatFloat(first, Settings().dataThreshold, 3, 2)] = '\0';
  std::string line = std::string("ANALYZER.THRESHOLD ") + first;
  // The second value is written only when it differs. After a successful search both thresholds
  // are equal, so the stored line has one value.
  if (ThresholdSet(Settings().clockThreshold) && !MATH_FloatEqual(Settings().clockThreshold, Settings().dataThreshold)) {
    char second[kFloatTextMax + 1] = {};
    second[MATH_FormatFloat(second, Settings().clockThreshold, 3, 2)] = '\0';
    line += second;  // the form's own leading blank parts the two
  }
  COM_StoreLine("IF ANALYZER()");
  COM_StoreLine("(");
  COM_StoreLine(line.c_str());
  COM_StoreLine(")");
  COM_StoreLine("");
  return 1;
}
