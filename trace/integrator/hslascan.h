// The integrator's sample-point scan: I.TestFocus steps both pod groups
// through the 37 sample-delay steps of 250 ps, reads the channel levels at
// each step and classifies, per channel and step, whether the step lies in
// a safe region of the signal; I.Sharnvale chooses from the scan the first
// step at which a list of items is satisfied and makes it the sample point.
// The focus windows read the scan and move the sample points through the
// operations at the end of this header.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TraceRecord;
namespace traceitems {
struct ListItem;
}

inline constexpr int kHslaScanSteps = 37;     // steps 0..36, step k = (k - 12) x 250 ps
inline constexpr int kHslaScanRows = 40;      // rows 37..39 stay zero
inline constexpr int kHslaScanRowBytes = 40;  // 0-33 one bit per channel, 36-37 the flag word
inline constexpr std::int32_t kHslaStepPs = 250;
inline constexpr std::int32_t kHslaScanFirstPs = -3125;
inline constexpr std::int32_t kHslaScanLastPs = 6125;

using HslaScanRow = std::array<std::uint8_t, kHslaScanRowBytes>;
struct HslaScanTables {
  // The levels read at each step; after the evaluation the bits of the
  // steps of class 1 (a safe sample of the level the channel had).
  std::array<HslaScanRow, kHslaScanRows> level{};
  // The bits of class 2 (no decision: the channel changed too close by).
  std::array<HslaScanRow, kHslaScanRows> unsure{};
  bool scanned = false;
};
HslaScanTables& HSLA_ScanTables();

// The classes of one channel's levels over the 37 steps: 1 safe high, 0
// safe low, 2 undecided.  quarter is a quarter clock period in steps.
std::array<std::uint8_t, kHslaScanSteps> HSLA_ClassifyChannel(const std::array<std::uint8_t, kHslaScanSteps>& levels,
                                                              int quarter);
// Turns the levels of the table into the class bits for a clock of clockMHz.
void HSLA_EvaluateScan(HslaScanTables& tables, std::int32_t clockMHz);

// I.TestFocus (raw 0) and I.TESTFOCUSRAW (raw 1): only in the PLL state
// modes; the scan, and unless raw the evaluation.
void HSLA_TestFocus(int raw);
// Scans, then tries the steps 12, 12, 13, 11, 14, 10 ... 23, 1, 24 ... 36
// until the items (null-ended list of items with their condition slots)
// are satisfied at one; false after "!!no valid sample point found" (the
// sample points are kept).
bool HSLA_Sharnvale(const traceitems::ListItem* items);
// The order in which Sharnvale tries the steps.
std::array<int, 37> HSLA_SharnvaleOrder();

// The command rows of the INTEGRATOR group: TestFocus (value 0) and
// TESTFOCUSRAW (value 1), and Sharnvale with its optional item list.
int HSLA_CmdTestFocus(std::uintptr_t value);
int HSLA_CmdSharnvale(std::uintptr_t value);
// ShowFocus: the focus window on the integrator's trace (value 0 line, 2
// data eye, 4 clock eye) with the items of the command line.
int HSLA_CmdShowFocus(std::uintptr_t value);
// Makes the integrator the owner of the focus windows of its traces.
void HSLA_RegisterFocusOwner();

// ---- For the focus windows -----------------------------------------------------------------------
// The scan span in ps and the scanned flag of the line window (the eye
// windows have no scan on the integrator).
void HSLA_FocusRange(std::int32_t* first, std::int32_t* last, bool* lineScanned, bool* dataEye, bool* clockEye);
// The sample point of a channel's group in ps.
std::int32_t HSLA_FocusSamplePoint(int channel);
// The level and class records for a time in ps (format of a single
// sample); the two eye records are cleared.
void HSLA_FocusRecords(std::int32_t time, TraceRecord* level, TraceRecord* unsure, TraceRecord* eye1,
                       TraceRecord* eye2);
// how 0: "I.ABCDEF.SAMPLE " or "I.JKLMNO.SAMPLE " on the command line;
// how 1: value steps added to the group's sample point; else value in ps.
int HSLA_FocusMove(int channel, std::int32_t value, int how);
// A sample time as shown ("-0.250ns"), and in the form the SAMPLE commands
// read (tenths of a nanosecond: "-0.3ns" for the step of -250 ps).
std::string HSLA_FormatSampleTime(std::int32_t ps);
std::string HSLA_SampleCommandTime(std::int32_t ps);

// The pause before the levels of a step are read (100 ms); tests replace it.
using HslaScanPauseFn = void (*)(std::uint32_t ms);
void HSLA_SetScanPause(HslaScanPauseFn pause);
