// Two routines of the analyzer input calibration window (the window of
// Analyzer.ShowFocus, ShowFocusEye and ShowFocusClockEye): the index of
// the calibration data shown at a horizontal position of the window, and
// the window's update hook.
#pragma once

#include <cstdint>

struct WindowRecord;

// The fields of the calibration window's data that these routines read:
// the first and last index of the calibration range, refreshed by the
// window's draw routine before every draw.
struct SharnvFocusWindow {
  std::int32_t firstIndex = 0;
  std::int32_t lastIndex = -1;
};

// The index at a position (1/256 index steps from the first index) given
// as its low (unsigned) and high (signed) word: far left of the data the
// index before the first, far right the one after the last.
void SHARNV_PositionToIndex(const SharnvFocusWindow& window, std::uint32_t low, std::int32_t high,
                            std::int32_t* index);
// The update hook: global redraw requests (update flags 0x10, 0x20, 0x2000)
// and the window's own 0x2000 become a redraw with restart (0x8010); the
// window's 0x4 adds 0x8.
void SHARNV_FocusUpdateHook(WindowRecord& window);
