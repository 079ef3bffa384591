// Commands run for windows, the held-scroll state, the scroll request and
// the kept copies of window geometry.
#include "core/wincmd.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"

namespace {

// The pending scroll step and the thumb target exist once for the whole program, not per window.
// The functions below pair them with whichever window is current at the time of the call, so
// switching windows between filling the request and applying it scrolls the other window.
struct WinCmdState {
  WinScrollRequest scroll;
  std::int64_t thumbTarget = -1;
};
WinCmdState g_wincmd;

void WinCmdReset() { g_wincmd = WinCmdState{}; }
KvnResetRegistration g_winCmdReset(WinCmdReset);

constexpr std::uint32_t kSoftkeyHoldMs = 500;

// The early return keeps a repeated hold or release from causing a title redraw.
void SetHeldScroll(WindowRecord& w, std::uint32_t state) {
  if (w.geometry.heldScroll == state) return;
  w.geometry.heldScroll = state;
  w.redraw |= kRedrawTitle;
}

// The clamped step: the origin plus the step and the visible part may not
// pass the content, nor the origin go below 0.
std::int32_t Clamp(std::int64_t origin, std::int64_t step, std::int64_t visible, std::int64_t header,
                   std::int64_t content) {
  // Origin 90, step 20, 25 visible with a header of 2 and content of 100 give an excess of 33, so
  // the step becomes -13 and the view ends exactly at the content (77 + 23). The sums are 64-bit,
  // so large steps such as kScrollToEnd cannot overflow them.
  const std::int64_t excess = origin + step + visible - header - content;
  if (excess > 0) step -= excess;
  // This must come second: when the content is shorter than the view, the line above pushes the
  // origin below 0, and this brings it back to 0.
  if (origin + step < 0) step = -origin;
  return static_cast<std::int32_t>(step);
}

// Puts back a geometry copy except the position and size.
void RestoreFrom(WindowRecord& w, const WindowGeometry& copy) {
  WindowGeometry g = copy;
  g.column = w.geometry.column;
  g.line = w.geometry.line;
  g.width = w.geometry.width;
  g.height = w.geometry.height;
  // Compared before the assignment below, which overwrites the old held state.
  if (g.heldScroll != w.geometry.heldScroll) w.redraw |= kRedrawTitle;
  w.geometry = g;
}

}  // namespace

// ---- Window commands and pages ---------------------------------------------------------------

int WIN_ExecWindowCommand(const char* text) {
  if (!text) text = "";
  WindowRecord* window = WIN_Current();
  if (window) window->redraw |= kRedrawFull;
  SystemDevice* device = window && window->device ? window->device : DEV_Current();
  const std::size_t prompt = device ? std::strlen(device->prompt) : 0;
  // The prompt counts towards the limit. A line that is too long is refused before the receiver is
  // changed, but the window is already marked for redraw.
  if (prompt + std::strlen(text) >= kCbfLineMax + 1) {
    WIN_Warning("#cbf_linetoolong");
    return 0;
  }
  if (window) CBF_SetReceiver(window, false);
  int result = 0;
  {
    // The block ends the device scope right after the execution, before the softkey hold is
    // considered.
    DeviceScope scope(device);
    result = CBF_Execute(text);
  }
  // The window's softkeys stay as they are for a moment, so that the error
  // stays readable next to them.
  if (!result && window && WIN_ErrorShown()) SCR_SetSoftkeyHold(OS_GetTimeMs() + kSoftkeyHoldMs);
  return result;
}

int WIN_PageMenuHandler(std::uintptr_t page) {
  WIN_SelectPage(static_cast<int>(page), true);
  CBF_RestoreParseStack();
  CBF_PreviewTypedLine();
  return 1;
}

// The first match in list order wins, and the current window changes only when there is a match.
int WIN_FindById(std::uint32_t identifier) {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (w->ownerTag == identifier) {
      WIN_SetCurrent(w);
      return 1;
    }
  }
  return 0;
}

int WIN_IsDirty() {
  WindowRecord* w = WIN_Current();
  return w && w->redraw != 0 ? 1 : 0;
}

// ---- Held-scroll state ---------------------------------------------------------------------------

void WIN_HoldScroll() {
  // Replaces a user hold too. WIN_MarkScrolled and WIN_ClearScrolled leave the menu state alone,
  // so WIN_ReleaseScroll is the call that ends it.
  if (WindowRecord* w = WIN_Current()) SetHeldScroll(*w, kHeldScrollMenu);
}

void WIN_ReleaseScroll() {
  if (WindowRecord* w = WIN_Current()) SetHeldScroll(*w, kHeldScrollNone);
}

void WIN_MarkScrolled() {
  WindowRecord* w = WIN_Current();
  if (w && w->geometry.heldScroll == kHeldScrollNone) SetHeldScroll(*w, kHeldScrollUser);
}

void WIN_ClearScrolled() {
  WindowRecord* w = WIN_Current();
  if (w && w->geometry.heldScroll == kHeldScrollUser) SetHeldScroll(*w, kHeldScrollNone);
}

// ---- Scroll request -------------------------------------------------------------------------------

WinScrollRequest& WIN_ScrollRequest() { return g_wincmd.scroll; }

// Source and wheel amount also return to their defaults; the thumb target keeps its value.
int WIN_ResetScrollRequest() {
  g_wincmd.scroll = WinScrollRequest{};
  return 1;
}

std::int64_t& WIN_ThumbTarget() { return g_wincmd.thumbTarget; }

void WIN_ClampScroll() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  WinScrollRequest& r = g_wincmd.scroll;
  r.columnStep = Clamp(w->geometry.scrollColumn, r.columnStep, w->geometry.width, w->geometry.shownLeft,
                       w->contentWidth);
  if (r.columnStep != 0) w->redraw |= kRedrawSeparators;
}

void WIN_ClampLineStep() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  WinScrollRequest& r = g_wincmd.scroll;
  r.lineStep = Clamp(w->geometry.scrollLine, r.lineStep, w->geometry.height, w->geometry.shownTop,
                     w->contentHeight);
}

// The clamped steps stay in the request afterwards, so a second call applies them again as far as
// the content allows. With content 100, height 25, header 2 and origin 70, a line step of 20
// becomes 7 and the result is 2.
int WIN_ApplyScroll() {
  WindowRecord* w = WIN_Current();
  if (!w) return 1;
  WIN_ClampScroll();
  WIN_ClampLineStep();
  const WinScrollRequest& r = g_wincmd.scroll;
  w->geometry.scrollColumn += r.columnStep;
  w->geometry.scrollLine += r.lineStep;
  return r.lineStep != 0 ? 2 : 1;
}

int WIN_ApplyScrollMarked() {
  int result = WIN_ApplyScroll();
  const WinScrollRequest& r = g_wincmd.scroll;
  // Tests the steps after clamping, so a scroll attempt at the edge that moves nothing does not
  // mark the window as scrolled.
  if (r.columnStep != 0 || r.lineStep != 0) WIN_MarkScrolled();
  return result;
}

int WIN_RunScrollHandler() {
  WindowRecord* w = WIN_Current();
  if (!w) return 0;
  return w->scroll ? w->scroll(*w) : WIN_ApplyScroll();
}

// ---- Geometry copies --------------------------------------------------------------------------------

void WIN_SaveGeometry() {
  if (WindowRecord* w = WIN_Current()) w->keptGeometry = w->geometry;
}

void WIN_RestoreGeometry() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  RestoreFrom(*w, w->keptGeometry);
  if (w->keptGeometry.heldScroll == kHeldScrollNone) WIN_ClearScrolled();
  w->redraw |= kRedrawFull;
}

void WIN_RestoreFocusGeometry(WindowRecord& window) {
  RestoreFrom(window, window.focusGeometry);
  if (window.focusGeometry.heldScroll == kHeldScrollNone && window.geometry.heldScroll == kHeldScrollUser)
    SetHeldScroll(window, kHeldScrollNone);
  window.redraw |= kRedrawFull;
}

void WIN_ResetGeometry(WindowRecord& window) {
  // Read before RestoreFrom, which overwrites the current held state.
  const bool held = window.keptGeometry.heldScroll != 0 || window.geometry.heldScroll != 0;
  RestoreFrom(window, window.definedGeometry);
  if (!held) {
    window.redraw |= kRedrawHeaderSizes | kRedrawFull;
  } else {
    window.geometry.heldScroll = kHeldScrollNone;
    window.redraw |= kRedrawHeaderSizes | kRedrawTitle | kRedrawFull;
  }
}
