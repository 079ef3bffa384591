// The calibration window's position mapping and update hook.
#include "trace/cts/sharnvfocus.h"

#include "emu/emucore.h"
#include "window/win.h"

namespace {

// Maps a horizontal position to a calibration index and translates redraw requests into flags of
// the window record, keeping no state of its own.
constexpr std::int32_t kFarWord = 0x4000;
constexpr std::uint32_t kRedrawRestart = 0x8010;
constexpr std::uint32_t kGlobalRedraw = 0x10 | 0x20 | 0x2000;
constexpr std::uint32_t kOwnRedraw = 0x2000;
constexpr std::uint32_t kCursor = 0x4;
constexpr std::uint32_t kCursorDraw = 0x8;

}  // namespace

// With firstIndex 10, high 0 and low 0x300 the index is 10 + 3 = 13.
void SHARNV_PositionToIndex(const SharnvFocusWindow& w, std::uint32_t low, std::int32_t high, std::int32_t* index) {
  if (high < -kFarWord)
    *index = w.firstIndex - 1;
  else if (high > kFarWord)
    *index = w.lastIndex + 1;
  else
    *index = static_cast<std::int32_t>(static_cast<std::uint32_t>(w.firstIndex) + (low >> 8));
}

void SHARNV_FocusUpdateHook(WindowRecord& window) {
  if (EMU_UpdateFlags() & kGlobalRedraw) window.redraw |= kRedrawRestart;
  // During the update pass the current window is the window itself.
  WindowRecord* current = WIN_Current();
  if (current && (current->redraw & kOwnRedraw)) {
    // Clearing the bit uses the request up, so it is not turned into another restart at the next
    // update.
    window.redraw &= ~kOwnRedraw;
    window.redraw |= kRedrawRestart;
  }
  if (current && (current->redraw & kCursor)) window.redraw |= kCursorDraw;
}
