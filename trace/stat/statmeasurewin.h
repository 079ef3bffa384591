// The measure statistic window (STATistic.Measure): it drives the measure
// statistic one slice per redraw and shows the low and high times, the
// period, frequency and duty cycle with their averages, minima and maxima,
// the bit time and jitter, and the sampled bits as a bit string and as
// bytes read LSB first and MSB first.
#pragma once

#include <cstdint>
#include <string>

struct MeasureState;
struct WindowRecord;

inline constexpr int kMeasureLabelWidth = 15;
inline constexpr int kMeasureHeaderLines = 5;

// STATistic.Measure <item> [/<options>]; without an item nothing is done.
int STAT_CmdMeasure(std::uintptr_t value);
// Opens the window of a state set up by the caller (item, name, slot,
// accumulate, incremental); null when none was made.
WindowRecord* STAT_OpenMeasureWindow(const MeasureState& state);
int STAT_MeasureWindowDraw(WindowRecord& window);
void STAT_CloseMeasureWindow(WindowRecord& window);
MeasureState* STAT_MeasureOf(const WindowRecord& window);
// The "Init" button of the window whose event is handled.
int STAT_MeasureInit(std::uintptr_t value);

// The pair of rounded percentages a x 100 / (a + b) and b x 100 / (a + b)
// as "a:b", the colon on the fifth cell of a 15-cell field; blanks when
// a + b is 0.
void STAT_MeasureRatio(std::uint64_t a, std::uint64_t b);
// The texts of the bit rows: the bits with a blank after every 8, the
// bytes LSB first and MSB first (two hexadecimal digits and a blank each).
std::string STAT_MeasureBitText(const MeasureState& state);
std::string STAT_MeasureLsbText(const MeasureState& state);
std::string STAT_MeasureMsbText(const MeasureState& state);
