// The services shared by the statistic windows.
#include "trace/stat/statwindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/host/os.h"
#include "core/cbf.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symdisplay.h"
#include "trace/display/listwin.h"
#include "trace/methods/anasettings.h"
#include "trace/stat/statconfig.h"
#include "trace/stat/statentry.h"
#include "trace/stat/statitem.h"
#include "trace/stat/statsort.h"
#include "trace/stat/statstatus.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winout.h"
#include "window/winsel.h"

namespace {

// Window events.
constexpr int kEvMenu = 1;
constexpr int kEvSelect = 2;
// A drag starts when the window takes event 3; the window system then
// asks for the dragged text with 107.
constexpr int kEvDragStart = 3;
constexpr int kEvDrag = 107;
// The pointer enters and leaves the window.
constexpr int kEvActivated = 6;
constexpr int kEvDeactivated = 7;
constexpr int kEvOpen = 4;
constexpr int kEvGo = 100;
constexpr int kEvToggle = 102;
constexpr int kEvCursor = 104;
constexpr int kEvCursorHeader = 113;
constexpr int kEvListCode = 108;

// The attribute of the progress field.
constexpr std::uint32_t kAttrProgress = 0xCE00;

struct WindowEntry {
  const WindowRecord* window;
  std::unique_ptr<StatWindowState> state;
};
std::vector<WindowEntry>& States() {
  static std::vector<WindowEntry> states;
  return states;
}

StatSelection g_selection;
bool g_percent = true;

std::string AddressText(const AddressValue& a) {
  char text[96];
  const int n = EMU_FormatAddress(text, &a);
  return std::string(text, static_cast<std::size_t>(std::max(n, 0)));
}

int Run(const std::string& command) { return WIN_ExecWindowCommand(command.c_str()); }

std::int32_t RecordOf(TracePosition p) {
  return p == kTracePositionUnset ? TRACE_UNSET : static_cast<std::int32_t>(p >> 16);
}

// The entry shown on a content line of the window, or null.
const StatEntry* EntryOnLine(const WindowRecord& window, int line) {
  const StatWindowState* s = STAT_WindowStateOf(window);
  if (!s || !s->context || line < 0) return nullptr;
  const StatContext& c = *s->context;
  if (line >= c.shownCount || static_cast<std::size_t>(line) >= c.order.size()) return nullptr;
  const std::int32_t index = c.order[static_cast<std::size_t>(line)];
  if (index < 0 || index >= c.entryCount || static_cast<std::size_t>(index) >= c.entries.size()) return nullptr;
  return c.entries[static_cast<std::size_t>(index)];
}

void ClearSelection() { g_selection = StatSelection{}; }

}  // namespace

// ---- Window states ---------------------------------------------------------------------------------

bool STAT_NoteSliceResult(StatWindowState& s, std::int32_t resumeRecord, int result) {
  if (result != 0 && result != kStatSliceAgain) {
    s.readFailures = resumeRecord == s.failedRecord ? s.readFailures + 1 : 1;
    s.failedRecord = resumeRecord;
  } else {
    s.readFailures = 0;
    s.failedRecord = TRACE_UNSET;
  }
  return s.readFailures >= kStatReadAttempts;
}

StatWindowState* STAT_WindowStateOf(const WindowRecord& window) {
  for (WindowEntry& e : States())
    if (e.window == &window) return e.state.get();
  return nullptr;
}

StatWindowState& STAT_MakeWindowState(WindowRecord& window) {
  // A window defined again for another analysis leaves its configuration.
  STAT_ForgetConfigWindow(window);
  if (StatWindowState* s = STAT_WindowStateOf(window)) {
    *s = StatWindowState{};
    return *s;
  }
  States().push_back(WindowEntry{&window, std::make_unique<StatWindowState>()});
  return *States().back().state;
}

void STAT_ReleaseWindowState(WindowRecord& window) {
  STAT_ForgetConfigWindow(window);
  auto& states = States();
  states.erase(std::remove_if(states.begin(), states.end(), [&](const WindowEntry& e) { return e.window == &window; }),
               states.end());
  // The selection may point into the context that goes with the window;
  // entries of other windows are left selected.
  if (g_selection.entry) {
    bool alive = false;
    for (const WindowEntry& e : states)
      if (e.state->context)
        for (std::int32_t i = 0; i < e.state->context->entryCount && !alive; ++i)
          alive = e.state->context->entries[static_cast<std::size_t>(i)] == g_selection.entry;
    if (!alive) ClearSelection();
  }
}

void STAT_ForgetSelectionOf(const StatContext& context) {
  if (!g_selection.entry) return;
  for (std::int32_t i = 0; i < context.entryCount && static_cast<std::size_t>(i) < context.entries.size(); ++i)
    if (context.entries[static_cast<std::size_t>(i)] == g_selection.entry) {
      ClearSelection();
      return;
    }
}

// ---- Selection ---------------------------------------------------------------------------------------

StatSelection& STAT_Selection() { return g_selection; }

void STAT_SelectEntry(const StatEntry* e) {
  const int treeMode = g_selection.treeMode;
  ClearSelection();
  g_selection.treeMode = treeMode;
  if (!e) return;
  g_selection.entry = e;
  g_selection.firstRecord = RecordOf(e->firstPosition);
  g_selection.maxRecord = RecordOf(e->maxPosition);
  g_selection.lastRecord = RecordOf(e->lastPosition);
  g_selection.hasAddress = e->entryKind != 0;
  // An item entry's name field holds the start of its range: the name
  // comes from the symbol of the address, else from what the entry shows.
  char path[256] = {};
  if (g_selection.hasAddress && e->accessWord != 0 &&
      SYM_FormatAddressSymbol(path, sizeof path, AddressValue{e->address, e->accessWord}, nullptr, nullptr) > 0)
    g_selection.name = path;
  else if (e->displayName)
    g_selection.name.assign(e->displayBuffer, strnlen(e->displayBuffer, e->nameLength));
  if (g_selection.hasAddress) {
    g_selection.programAddress = AddressValue{e->address, e->accessWord};
    g_selection.dataAddress = AddressValue{e->address, e->accessWord};
  }
}

// ---- Progress -----------------------------------------------------------------------------------------

bool& STAT_ProgressPercent() { return g_percent; }

int STAT_ShowProgress(const TraceObject*, std::int32_t next, std::int32_t first, std::int32_t last) {
  const std::int64_t length = std::int64_t{last} - first + 1;
  const std::int64_t done = std::max<std::int64_t>(std::int64_t{next} - first, 0);
  int value = 0;
  std::int32_t share = 0;
  if (length > 0) {
    value = static_cast<int>(std::min<std::int64_t>(done * 200 / length, 200));
    share = static_cast<std::int32_t>(std::min<std::int64_t>(done * 100000 / length, 100000));
  }
  if (WindowRecord* w = WIN_Current()) TRACE_SetWindowProgress(*w, "Processing...", value);
  OutputCursor& cursor = WIN_Cursor();
  const std::uint32_t saved = cursor.attribute;
  WIN_SetAttribute(kAttrProgress);
  if (g_percent) {
    WIN_PutString("  ");
    WIN_PrintPercent(share);
    WIN_PutString("  ");
  } else {
    WIN_PutString(" PROCESSING ");
  }
  WIN_SetAttribute(saved);
  return value;
}

// ---- The update hook -----------------------------------------------------------------------------------

void STAT_UpdateHook(WindowRecord& window) {
  StatWindowState* s = STAT_WindowStateOf(window);
  if (!s) return;
  // 1. A changed open range starts the analysis again from its beginning.
  if (s->context && STAT_CheckRangeChange(*s->context)) {
    window.redraw |= kStatUpdateRestart;
    s->context->resumeRecord = s->context->firstRecord;
  }
  // 2. Continuous updates.
  if (s->continuous && OS_TimeoutReached(s->updateDeadline)) {
    window.redraw |= kStatUpdateRestart;
    s->updateDeadline = OS_GetTimeMs() + s->updateInterval;
  }
  // 3. The global change flags.
  const std::uint32_t changes = EMU_UpdateFlags();
  if (changes & kStatChangeResort) window.redraw |= kStatUpdateResort | kRedrawFull;
  if (changes & kStatChangeRedraw) window.redraw |= kStatUpdateRestart | kRedrawFull;
  if ((changes & kStatChangeCts) && s->source == StatWindowSource::Cts) window.redraw |= kStatUpdateRestart | kRedrawFull;
  if (window.redraw & kStatUpdateRestart) window.redraw |= kRedrawFull;
  // A running walk goes on in the next passes.
  if (s->busy || (window.redraw & kStatUpdateRestart)) window.redraw |= kStatUpdateAgain;
  // 4. Tracking of the trace windows.
  const AnalyzerSettings& a = ANA_Settings();
  if (s->track && !s->drivesTracking && a.trackRecord != TRACE_UNSET && a.trackRecord != s->trackedRecord) {
    s->trackedRecord = a.trackRecord;
    const TrackAddress& t = EMU_CoreState().trackProgram;
    if (t.valid) {
      s->trackedAddress = t.address;
      s->trackRequest = true;
      window.redraw |= kRedrawFull;
    }
  }
}

// ---- Status callback -------------------------------------------------------------------------------

void STAT_ShowTrackedAddress() {
  const TrackAddress& t = EMU_CoreState().trackProgram;
  if (!t.valid) return;
  const AddressValue a = t.address;
  EMU_PrintAddress(a);
  WIN_PutString("  ");
  SYM_PrintAddressSymbol(a, 60);
}

// ---- Events ------------------------------------------------------------------------------------------

int STAT_WindowEvent(WindowRecord& window, int event) {
  StatWindowState* s = STAT_WindowStateOf(window);
  if (!s) return 0;
  StatSelection& sel = g_selection;
  switch (event) {
    case kEvMenu: {
      // The "List first/max/last" entries of the local menu need their
      // positions, the address entries an address.
      if (CommandEntry* menu = window.localTables[0]) {
        if ((menu[0].flags & 0x1F) == kPopupTitle) ++menu;
        const std::int32_t records[3] = {sel.firstRecord, sel.lastRecord, sel.maxRecord};
        for (int i = 0; i < 3 && menu[i].flags != 0; ++i) {
          if (records[i] == TRACE_UNSET)
            menu[i].flags |= kPopupDisabled;
          else
            menu[i].flags &= ~kPopupDisabled;
        }
      }
      // The address sub-menu only for an entry with an address, built for
      // its program address.
      window.localTables[1] = s->addressMenu && sel.hasAddress ? EMU_AddressPopupMenu : nullptr;
      if (sel.hasAddress) {
        EMU_SetTrackProgramAddress(&sel.programAddress);
        EMU_BuildAddressPopupMenu();
      }
      return 1;
    }
    case kEvSelect: {
      if (s->slot) TRACE_PollMethod(*s->slot);
      const int treeMode = 0;
      ClearSelection();
      sel.treeMode = treeMode;
      const StatEntry* e = EntryOnLine(window, WIN_Pointer().contentLine);
      STAT_SelectEntry(e);
      s->selectedLine = e ? WIN_Pointer().contentLine : -1;
      WIN_SetInputFocus(window);
      return 1;
    }
    case kEvDragStart: return sel.entry && !sel.name.empty() ? 1 : 0;
    case kEvDrag: {
      if (!sel.entry || sel.name.empty()) return 1;
      WIN_ClearPending();
      SCR_StartDrag(0, sel.name.substr(0, 255));
      return 1;
    }
    case kEvActivated:
      if (s->slot) TRACE_PollMethod(*s->slot);
      return 1;
    case kEvDeactivated:
      if (s->slot) TRACE_RequestMethodRefresh(*s->slot);
      return 1;
    case kEvOpen: {
      // A double click on a call-tree line starts the tree mode; the
      // toggle that follows opens or closes the node.
      if (s->context && s->context->analysisKind == kStatKindTree) {
        sel.treeMode = 1;
        return 1;
      }
      if (s->taskVariant || !sel.hasAddress) return 1;
      // A variable opens in the variable window, other data in a dump.
      const bool variables = s->context && (s->context->analysisFlags & 0x80) != 0;
      if (sel.entry && variables && !sel.name.empty() && sel.name.find(' ') == std::string::npos)
        Run("Var.View " + sel.name);
      else
        Run("Data.dump " + AddressText(sel.dataAddress));
      return 1;
    }
    case kEvGo: {
      if (sel.firstRecord != TRACE_UNSET && s->slot && *s->slot) ANA_SetCursorRecord(*s->slot, sel.firstRecord);
      if (sel.hasAddress) {
        EMU_SetTrackProgramAddress(&sel.programAddress);
        EMU_SetTrackDataAddress(&sel.dataAddress);
      }
      return 1;
    }
    case kEvToggle: {
      if (sel.treeMode != 1 || !sel.entry || !s->context) return 1;
      WIN_ClearInputFocus();
      // The entry is the context's own: the selection holds it read-only.
      StatEntry* e = nullptr;
      for (std::int32_t i = 0; i < s->context->entryCount; ++i)
        if (s->context->entries[static_cast<std::size_t>(i)] == sel.entry) e = s->context->entries[static_cast<std::size_t>(i)];
      if (!e) return 1;
      // Open and closed switch; a leaf becomes closed.
      e->treeState = e->treeState == 0 ? 1 : 0;
      sel.treeMode = 0;
      STAT_SortEntries(*s->context);
      window.redraw |= kRedrawFull;
      return 1;
    }
    case kEvCursor:
    case kEvCursorHeader: {
      ClearSelection();
      const int line = WIN_Pointer().contentLine;
      if (EntryOnLine(window, line)) WIN_SetSelectionRange(window, kSelNotSet, kSelNotSet, line);
      return 1;
    }
    case kEvListCode: {
      if (sel.hasAddress) Run("Data.List " + AddressText(sel.programAddress));
      return 1;
    }
    default: return 0;
  }
}

// ---- Nesting list -------------------------------------------------------------------------------------

std::string STAT_NestingListCommand(const WindowRecord& window) {
  const StatWindowState* s = STAT_WindowStateOf(window);
  if (!s) return {};
  std::string prefix;
  switch (s->source) {
    case StatWindowSource::Counter: prefix = "BMC."; break;
    case StatWindowSource::Energy: prefix = "ETA."; break;
    case StatWindowSource::Cts: prefix = "CTS."; break;
    case StatWindowSource::Trace:
      prefix = TRACE_SlotMethodName(s->slot) + ".";
      break;
  }
  std::string command = prefix + "ListNesting";
  const TraceObject* o = s->slot ? *s->slot : nullptr;
  if (o && o->role == kTraceRoleFile) command += " /FILE";
  return command;
}

int STAT_OpenNestingList(std::uintptr_t) {
  WindowRecord* w = WIN_LastEventWindow() ? WIN_LastEventWindow() : WIN_Current();
  if (!w) return 1;
  const std::string command = STAT_NestingListCommand(*w);
  if (!command.empty()) Run(command);
  return 1;
}

// ---- The analysis steps of the draw handlers ----------------------------------------------------------

namespace {

// The display interval of an incremental window.
constexpr std::uint32_t kDisplayIntervalMs = 1000;

// The state field at the status line, 13 cells before the end of the name column.
void GoToStateField(const WindowRecord& w) {
  WIN_SelectArea(kAreaRaw);
  WIN_GoTo(std::max(w.bufferLeft - 13, 0), w.bufferTop - w.headerLines);
}

// Clears everything below the status line (a window that shows no table yet).
void ClearTable() {
  WIN_SelectArea(kAreaBody);
  WIN_ClearArea();
  WIN_SelectArea(kAreaLeftHeader);
  WIN_ClearArea();
}

}  // namespace

int STAT_DriveWindowAnalysis(WindowRecord& w, StatWindowState& s, StatContext& c, TraceObject* object,
                             const StatSliceSteps& steps) {
  const bool printing = w.kind == kWinKindPrint;
  // A restart.
  if (w.redraw & kStatUpdateRestart) {
    if (s.accumulate && object && object->generation != s.lastRecordCount) {
      s.lastRecordCount = object->generation;
      STAT_SaveAccumulated(c);
    }
    // The selection may name an entry of the results that go now.
    STAT_ForgetSelectionOf(c);
    s.selectedLine = -1;
    const int rc = STAT_ResetAnalysis(c, s.accumulate ? 0 : 1);
    if (rc != 0) {
      if (rc & 0x200) TRACE_SetWindowProgress(w, "Tracking...", 0);
      w.redraw |= kStatUpdateAgain;
      return kStatDrawAgain;
    }
    w.redraw &= ~kStatUpdateRestart;
    s.nextDisplay = OS_GetTimeMs() + kDisplayIntervalMs;
    s.processing = true;
  }
  if (!s.processing) {
    GoToStateField(w);
    STAT_DrawObjectState(object, false, c.state);
    return 0;
  }
  // One slice.  A record that could not be read is read again in the next
  // slice; one that fails again and again ends the walk before it.
  const bool runToEnd = printing && steps.printRunsToEnd;
  int rc = steps.slice();
  for (;;) {
    if (STAT_NoteSliceResult(s, c.resumeRecord, rc)) {
      rc = steps.giveUp ? steps.giveUp() : 0;
      s.readFailures = 0;
      s.failedRecord = TRACE_UNSET;
    }
    if (!runToEnd || rc == 0) break;
    rc = steps.slice();
  }
  if (rc == 0) {
    s.busy = false;
    s.processing = false;
    TRACE_SetWindowState(w, object);
    GoToStateField(w);
    STAT_DrawObjectState(object, false, c.state);
    return 0;
  }
  s.busy = true;
  GoToStateField(w);
  STAT_ShowProgress(object, c.resumeRecord, c.firstRecord, c.lastRecord);
  if (w.displayFlag == 4 || (printing && !steps.printRunsToEnd)) return kStatDrawHeld;
  if (!s.incremental || rc != kStatSliceAgain || printing) {
    if (steps.drawBusy) steps.drawBusy();
    ClearTable();
    w.redraw |= kStatUpdateAgain;
    return kStatDrawAgain;
  }
  const std::uint32_t now = OS_GetTimeMs();
  if (static_cast<std::int32_t>(now - s.nextDisplay) < 0 && (w.redraw & kStatUpdatePending) == 0)
    return kStatDrawDone;
  s.nextDisplay = now + kDisplayIntervalMs;
  return 0;
}
