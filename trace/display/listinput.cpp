// Pointer events of the trace list windows: pointing at a row makes its
// record the displays' cursor (and, with context tracking on, moves context
// tracking there), a drag from a record row carries ":T:" (or
// ":TA:") to other trace windows, and a dropped time makes the list follow
// it.  Dropped texts that are not times are for the Find dialog, which
// does not exist yet.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/host/state.h"
#include "emu/emucore.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/core/traceobj.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/methods/anasettings.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Event codes of the window system that the list takes.
constexpr int kEvPoint = 2;
constexpr int kEvSecondStep = 3;
constexpr int kEvActivated = 6;
constexpr int kEvDeactivated = 7;
constexpr int kEvAccepted = 100;
constexpr int kEvDrop = 106;
constexpr int kEvDragText = 107;

// The program access bit of an access word.
constexpr std::uint32_t kProgramAccessBit = 1u << 28;
constexpr std::size_t kDropTextMax = 256;

// The action of the row pointed at last (0 none), kept between events,
// and whether the press that pointed at it has started its drag.
int g_action = 0;
bool g_dragStarted = false;
void PointingReset() {
  g_action = 0;
  g_dragStarted = false;
}
KvnResetRegistration g_pointingReset(PointingReset);

TraceObject* ObjectOf(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  return s ? s->Object() : nullptr;
}

bool IsFileObject(const TraceObject* object) { return object && object->role == kTraceRoleFile; }

// A time of live data in the object's own time base.
std::int64_t ObjectTime(const TraceObject* object, std::int64_t live) {
  return IsFileObject(object) ? live - TRACE_ZeroTime + TRACE_FileZeroTime : live;
}

int Accepted(TraceObject* object) {
  const TracePointedRow& row = TRACE_PointedRow();
  if (!object || row.record == TRACE_UNSET) return 1;
  if (object->wantedCell) *object->wantedCell = row.record;
  if (object->stateFn) object->stateFn(object, nullptr);
  if (row.record < object->First() || row.record > object->Last()) return 1;
  ANA_SetCursorRecord(object, row.record);
  if (!TRACE_TimeIsUnset(row.time)) ANA_SetTrackingTime(TRACE_LiveTime(object, row.time));
  if (row.hasAddress) {
    AddressValue address = row.address;
    if (address.access & kProgramAccessBit) {
      address.access = ANA_MakeAddress(address.access);
      EMU_SetTrackProgramAddress(&address);
    } else {
      EMU_SetTrackDataAddress(&address);
    }
  }
  return 1;
}

int Dropped(WindowRecord& window) {
  char text[kDropTextMax] = {};
  WIN_GetLastPickedText(text, sizeof text);
  if (std::strncmp(text, ":T", 2) != 0) {
    TRACE_ListDropText(text);
    return 1;
  }
  TraceWindowState* s = TRACE_ListState(window);
  TraceObject* object = s ? s->Object() : nullptr;
  const std::int64_t live = ANA_Settings().trackTime;
  if (!s || !object || TRACE_TimeIsUnset(live)) return 1;
  s->trackKind = 2;
  s->trackTime = ObjectTime(object, live);
  window.redraw |= kRedrawFull;
  return 1;
}

// The drag of a record row: its text names what the receiver takes from
// the displays' cursor (the time, and the tracked address with "A").  The
// drag is started here; 0 keeps the window system from starting a second
// one with the row's text.
int DragText() {
  const EmuCoreState& core = EMU_CoreState();
  const char* text = nullptr;
  if (g_action == 2 || g_action == 15)
    text = core.trackProgram.valid > 0 ? ":TA:" : ":T:";
  else if (g_action == 1)
    text = core.trackData.valid > 0 ? ":TA:" : ":T:";
  if (!text) return 0;
  WIN_ClearPending();
  SCR_StartDrag(0, text);
  g_dragStarted = true;
  return 0;
}

// Whether pointing at a row with the action moves context tracking to the
// row: not for the nesting fields, the block buttons, "Variables" and the
// rows without a menu.
bool TracksContext(int action) { return action != 0 && !(action >= 6 && action <= 14) && action != 16; }

}  // namespace

int TRACE_ListEvent(WindowRecord& window, int event) {
  switch (event) {
    case kEvPoint: {
      TRACE_PollMethod(ObjectOf(window));
      WIN_ClearPending();
      g_action = TRACE_ListPointedLine(window, false);
      g_dragStarted = false;
      if (g_action == 0) return 0;
      if (TracksContext(g_action) && CTS_Active()) CTS_GotoRecord(TRACE_PointedRow().position);
      return 1;
    }
    case kEvAccepted:
      return Accepted(ObjectOf(window));
    case kEvSecondStep:
      // A record row goes on to a drag when the pointer leaves it, once
      // per press.
      if (g_dragStarted) return 0;
      return g_action == 1 || g_action == 2 || g_action == 15 ? 1 : 0;
    case kEvActivated:
      TRACE_PollMethod(ObjectOf(window));
      return 1;
    case kEvDeactivated:
      TRACE_RequestMethodRefresh(ObjectOf(window));
      return 1;
    case kEvDrop:
      return Dropped(window);
    case kEvDragText:
      return DragText();
    default:
      return 0;
  }
}

void TRACE_ListDropText(const char* text) {
  (void)text;
  // The Find dialog that takes the text does not exist yet: nothing opens.
}

int TRACE_BtnMoreLess(std::uintptr_t) { return 0; }
int TRACE_MenuNestingView(std::uintptr_t) { return 0; }
int TRACE_BtnFind(std::uintptr_t) { return 0; }
void TRACE_OpenFindDialog(WindowRecord*, TraceObject*, const std::string&, bool) {}
