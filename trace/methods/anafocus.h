// The input calibration of the trace analyzer: TESTFOCUS, TESTFOCUSEYE,
// TESTFOCUSCLOCKEYE and SHARNVALE of the Analyzer group, the scan run with
// its preparation and restoration, the threshold search, the pin argument of
// ANALYZER.SAMPLE and the ANALYZERFOCUS STOre item.
//
// A run records the target's trace while the analyzer steps its inputs and
// checks each recording.  The checks need a pin table of the trace
// preprocessor and a test program in the target; this system has neither
// (the pin table is empty), so a run never ends in success: it ends with one
// of the warnings or errors its steps give.  Whatever way a run ends, the
// analyzer's own set-up is restored unless KEEP asked to leave the
// calibration set-up in force.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host/address.h"
#include "core/host/softfloat.h"

struct TraceObject;

// One input of the pin table: its name, and its byte and bit mask in the
// raw analyzer record.
struct FocusPin {
  std::string name;
  int byte = 0;
  std::uint8_t mask = 0;
};
// The pin table of the trace preprocessor (empty in this system).
const std::vector<FocusPin>& FOCUS_GetPinTable();
// The per-pin work the analyzer hardware asks for first: the pin count.
int SHARNV_Pending();

// The options of a run, cleared at the start of every command.
struct FocusOptions {
  bool accumulate = false;  // add to the previous scan results
  bool keep = false;        // leave the calibration set-up in force
  bool config = false;      // TESTFOCUS: remember the ranges, scan nothing
  bool alternate = false;   // accepted, no effect
};
// An optional address range (length rounded down to a multiple of 8).
struct FocusRange {
  bool given = false;
  AddressValue start;
  std::uint32_t length = 0;
};
struct FocusRun {
  FocusOptions options;
  FocusRange code;
  FocusRange data;
  int progress = 0;  // 0..200, 40 per step
};
FocusRun& FOCUS_Run();

// Fixed limits of a capture check.
inline constexpr std::int32_t kFocusSkipRecords = 1000;
inline constexpr std::int32_t kFocusCheckRecords = 10000;

// Parses [<code range> [<data range>]] [options]; testFocus adds CONFIG to
// the options offered.
void FOCUS_ParseArgs(bool testFocus);
// 2 with the analyzer armed, 1 with the target running, else 0 (test-code
// mode, which needs the test program).
int FOCUS_GetMode();
void FOCUS_Prepare(int mode);
// One scan on object (verbosity 0 silent, 1 and 2 with warnings); kind 0
// plain, 1 sample points, 2 none, 3 data eye, 4 clock eye.  0 when the
// capture passed its checks.
int FOCUS_Scan(TraceObject* object, int mode, int verbosity, int kind);
void FOCUS_Restore(int mode);
// The pin argument of ANALYZER.SAMPLE: -1 when none is given, the pin's
// index in the pin table, else "##cbf_serror".
int FOCUS_FindPin();

// The command rows (value 0, 2 or 4 for plain, data-eye and clock-eye runs).
int FOCUS_TestFocus(std::uintptr_t value);
int FOCUS_Sharnvale(std::uintptr_t value);
// The ANALYZERFOCUS STOre item: the threshold found, when one is set.
int FOCUS_StoreSetup(std::uintptr_t value);

// The threshold written during a search and the mode byte it goes with
// (1 start, 4 searching, 3 done).
void FOCUS_WriteThreshold(SoftFloat volts, int mode);
// The analyzer's threshold kind: 0 fixed, 1 or 2 adjustable.
int FOCUS_ThresholdKind();

// Seams for tests: the pause between polls of a recording (milliseconds)
// and an observer of every threshold the search writes.
using FocusSleepFn = void (*)(std::uint32_t ms);
void FOCUS_SetSleep(FocusSleepFn sleep);
using FocusThresholdFn = void (*)(SoftFloat volts, int mode);
void FOCUS_SetThresholdObserver(FocusThresholdFn observer);
