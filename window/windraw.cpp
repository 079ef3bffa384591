// The draw passes: window content is drawn in passes, not when data change.
//
// Windows that asked for a redraw are drawn in every pass.  Windows that
// keep updating (an update handler and redraw flag 0x10) are served in a
// round robin within a budget of 20 ms, and not at all while input words
// wait; the top window under the pointer gets every second pass instead.
// The screen-driver client then sends what the draw handlers changed.
#include <cstdint>

#include "core/dev.h"
#include "core/message.h"
#include "core/host/state.h"
#include "core/winstatus.h"
#include "core/host/os.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/wininput.h"
#include "window/winout.h"

namespace {

constexpr std::uint32_t kBudgetMs = 20;
constexpr std::uint32_t kRequestBits = kRedrawFull | kRedrawPartial | kRedrawPartial2;
constexpr std::uint32_t kGlobalNoBudget = 0x4000;

struct DrawState {
  bool again = false;        // a window asked to be drawn again soon
  int roundRobin = 0;        // list position of the next window of the round robin
  std::uint32_t alternation = 0;
  bool budget = false;
  std::uint32_t start = 0;   // ms clock at the start of the pass
  bool describing = false;
};
DrawState g_draw;

void DrawReset() { g_draw = DrawState{}; }
KvnResetRegistration g_drawReset(DrawReset);

bool RedrawRequested(const WindowRecord& w) { return (w.redraw & kRequestBits) != 0; }
bool KeepsUpdating(const WindowRecord& w) { return w.update && (w.redraw & kRedrawKeep); }
bool StillListed(const WindowRecord* w, int number) { return WIN_ByNumber(number) == w; }
bool BudgetExceeded() { return OS_GetTimeMs() - g_draw.start > kBudgetMs; }

// Step 2 of a pass: the global requests go to every window, and every update
// handler runs before anything is drawn.
void UpdateAll(std::uint32_t global) {
  for (int i = 0; i < WIN_Count(); ++i) {
    WindowRecord* w = WIN_At(i);
    if (!w) break;
    w->redraw |= global;
    WIN_SetCurrent(w);
    if (w->update) w->update(*w);
    if (w->continuation) g_draw.again = true;
  }
}

// Draws one window (the draw handler may close it).
void DrawOne(WindowRecord& w) {
  WIN_SetCurrent(&w);
  w.continuation = 0;
  if (w.freeze & kFreezeFrozen) return;
  const int number = w.number;
  const int status = w.draw(w);
  if (status != 0 && StillListed(&w, number)) WIN_AfterDraw(w, status);
}

// Step 6: the end of every pass.
void EndPass(std::uint32_t global) {
  if (!WIN_MessagePinned()) WIN_ClearMessageOfKind(kMsgParseError);
  // Requests made during the pass stay for the next one.
  WIN_GlobalRedraw() &= ~global;
}

}  // namespace

void WIN_DrawPass() {
  DrawState& d = g_draw;
  const std::uint32_t global = WIN_GlobalRedraw();
  d.start = OS_GetTimeMs();
  d.budget = SYS_InputQueueEmpty() && !(global & kGlobalNoBudget) && !(SCR_ModeWord() & 0x8000);
  if (d.roundRobin < 0 || d.roundRobin >= WIN_Count()) d.roundRobin = 0;
  UpdateAll(global);

  // 3. The top window under the pointer: every request, and every second
  // pass of its continuous updates.
  const int startPosition = d.roundRobin;
  bool topDrawn = false;
  bool topServed = false;
  if (WindowRecord* top = WIN_At(0); top && top->visibility == 0 && top->pointerIn) {
    topServed = true;
    if (RedrawRequested(*top)) {
      DrawOne(*top);
      topDrawn = true;
    } else if (KeepsUpdating(*top) && d.budget) {
      if (++d.alternation & 1) {
        DrawOne(*top);
        topDrawn = true;
      }
    }
    if (!topDrawn && startPosition == 0) d.roundRobin = WIN_Count() > 1 ? 1 : 0;
  }

  // 4. The visible windows from the top.
  int hidden = WIN_Count();
  for (int p = 0; p < WIN_Count(); ++p) {
    WindowRecord* w = WIN_At(p);
    if (w->visibility != 0) {
      hidden = p;
      break;
    }
    const bool keeps = KeepsUpdating(*w);
    const bool budgetHeld = d.budget;
    if (!(p == 0 && topDrawn)) {
      if (RedrawRequested(*w) || !w->update) {
        DrawOne(*w);
      } else if (keeps && p == d.roundRobin && budgetHeld) {
        DrawOne(*w);
        if (BudgetExceeded()) d.budget = false;
      }
    }
    if (p == d.roundRobin && !(keeps && !budgetHeld)) d.roundRobin = p + 1;
  }

  // 5. The round robin wraps to the top while the budget holds.
  if (d.roundRobin >= hidden || d.roundRobin >= WIN_Count()) d.roundRobin = 0;
  for (int p = 0; d.budget && p < startPosition && p < WIN_Count(); ++p) {
    WindowRecord* w = WIN_At(p);
    if (w->visibility != 0) break;
    if (p != d.roundRobin) continue;
    if (!(p == 0 && topServed) && KeepsUpdating(*w)) {
      DrawOne(*w);
      if (BudgetExceeded()) d.budget = false;
    }
    d.roundRobin = p + 1;
  }
  if (d.roundRobin >= WIN_Count()) d.roundRobin = 0;
  EndPass(global);
}

void WIN_DrawAll(int mode) {
  DrawState& d = g_draw;
  const std::uint32_t global = WIN_GlobalRedraw();
  d.budget = false;
  d.start = OS_GetTimeMs();
  UpdateAll(global);
  for (int p = 0; p < WIN_Count(); ++p) {
    WindowRecord* w = WIN_At(p);
    if (w->visibility != 0) {
      if (d.roundRobin >= p) d.roundRobin = 0;
      break;
    }
    if (!(w->redraw & (kRequestBits | kRedrawKeep))) continue;
    WIN_SetCurrent(w);
    w->continuation = 0;
    if (w->freeze & kFreezeFrozen) continue;
    const int number = w->number;
    int status = w->draw(*w);
    bool interrupted = false;
    while ((mode & 2) && status == -1 && StillListed(w, number)) {
      if (WIN_CheckBreak()) {
        WIN_ErrInterrupted();
        interrupted = true;
        break;
      }
      WIN_SetCurrent(w);
      status = w->draw(*w);
    }
    if (status != 0 && StillListed(w, number)) WIN_AfterDraw(*w, status);
    if (interrupted) break;
  }
  EndPass(global);
}

namespace {
// The invalid mark goes over whatever the draw handler wrote into the body.
// The first draw after the mark was cleared may have drawn only part of the
// body (the mark may have gone in the middle of it): the next pass draws the
// window completely, so that no filler stays behind.  True when that
// complete draw is due.
bool ShowInvalidMark(WindowRecord& window) {
  if (window.state & kWinStateInvalid) {
    WindowRecord* previous = WIN_Current();
    WIN_SetCurrent(&window);
    WIN_FillInvalidBody();
    WIN_SetCurrent(previous);
    window.invalidShown = true;
    return false;
  }
  if (!window.invalidShown) return false;
  window.invalidShown = false;
  return true;
}
}  // namespace

void WIN_SetInvalidMark(WindowRecord& window, bool invalid) {
  if (invalid) {
    window.state |= kWinStateInvalid;
    return;
  }
  if (!(window.state & kWinStateInvalid)) return;
  window.state &= static_cast<std::uint8_t>(~kWinStateInvalid);
  window.redraw |= kRedrawFull;
}

bool WIN_InvalidMark(const WindowRecord& window) { return (window.state & kWinStateInvalid) != 0; }

void WIN_AfterDraw(WindowRecord& window, int status) {
  const bool drawAgain = ShowInvalidMark(window);
  if (status == -1 || status == 4) {
    window.redraw |= kRedrawCells;
    if (drawAgain) window.redraw |= kRedrawFull;
    if (status == 4) {
      window.continuation = 1;
      g_draw.again = true;
    }
    return;
  }
  WindowRecord* previous = WIN_Current();
  WIN_SetCurrent(&window);
  if ((window.redraw & kRedrawTitle) || window.titleHandler) WIN_DrawTitleLine();
  if ((window.redraw & kRedrawFull) && window.freeze == 0) WIN_FillUnusedCells();
  WIN_SetCurrent(previous);
  if (window.freeze & kFreezeRequested)
    window.freeze = static_cast<std::uint8_t>((window.freeze & ~kFreezeRequested) | kFreezeFrozen);
  window.freeze &= static_cast<std::uint8_t>(~kFreezeNoticeDrawn);
  window.redraw = (window.redraw & ~0xFFFFu) | kRedrawCells | (drawAgain ? kRedrawFull : 0u);
}

void WIN_DrawCurrent() {
  WindowRecord* w = WIN_Current();
  if (!w) return;
  w->continuation = 0;
  const int number = w->number;
  const int status = w->draw(*w);
  if (status != 0 && StillListed(w, number)) WIN_AfterDraw(*w, status);
}

void WIN_KeepUpdating(WindowRecord& window) { window.redraw |= kRedrawKeep; }

void WIN_ClearMessageOfKind(std::uint32_t kindMask) {
  if (WIN_MessageKind() & kindMask) WIN_ClearMessageLine();
}

void WIN_DeviceIdle() {
  SystemDevice* device = DEV_Current();
  if (device && device->statusPainter) device->statusPainter();
}

bool WIN_DrawIncomplete() { return g_draw.again; }
void WIN_SetDrawIncomplete(bool on) { g_draw.again = on; }
bool WIN_DescribingHold() { return g_draw.describing; }
void WIN_SetDescribingHold(bool on) { g_draw.describing = on; }
