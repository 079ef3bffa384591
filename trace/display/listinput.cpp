// Input of the trace list windows: pointing at a row makes its record the
// displays' cursor (and, with context tracking on, moves context tracking
// there and makes the list the cursor window, which the tracking windows
// follow) and chooses the popup menu for what was pointed at; a drag from a
// record row carries ":T:" (or ":TA:") to other trace windows, a drag from
// a source selection its expression; a dropped time makes the list follow
// it, another dropped text opens the Find dialog with it.  Double clicks
// open the memory list of an instruction or selection and switch the
// nesting fields; the end buttons of a function row jump to its entry or
// exit.  The More and Less buttons step the list's display options.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "emu/emuaddr.h"
#include "emu/emucore.h"
#include "emu/emuvalue.h"
#include "symbols/symlookup.h"
#include "symbols/symrec.h"
#include "symbols/symsource.h"
#include "trace/cts.h"
#include "trace/ctsrun.h"
#include "trace/core/traceobj.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/display/protofront.h"
#include "trace/methods/anasettings.h"
#include "trace/nesting.h"
#include "views/varsel.h"
#include "views/varsvc.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/winsel.h"

namespace {

// Event codes of the window system that the list takes.
constexpr int kEvMenu = 1;
constexpr int kEvPoint = 2;
constexpr int kEvSecondStep = 3;
constexpr int kEvOpen = 4;
constexpr int kEvActivated = 6;
constexpr int kEvDeactivated = 7;
constexpr int kEvAccepted = 100;
constexpr int kEvClick = 102;
constexpr int kEvDrop = 106;
constexpr int kEvDragText = 107;
constexpr int kEvRowMoved = 514;
constexpr int kEvRowMoved2 = 520;

// Actions of a pointed row (TRACE_ListPointedLine).
constexpr int kActRecord = 1;
constexpr int kActInstruction = 2;
constexpr int kActSelection = 3;
constexpr int kActFunctionSelection = 4;
constexpr int kActSymbolSelection = 5;
constexpr int kActNestFirst = 6;   // 6 to 9: the nesting fields
constexpr int kActNestLast = 9;
constexpr int kActButtonFirst = 10;  // 10 to 13: the end buttons of nesting rows
constexpr int kActButtonLast = 13;
constexpr int kActVariables = 14;
constexpr int kActSourceRow = 15;
constexpr int kActNoMenu = 16;

// The program access bit of an access word.
constexpr std::uint32_t kProgramAccessBit = 1u << 28;
constexpr std::size_t kDropTextMax = kVarSelectionTextMax + 1;
constexpr std::uint32_t kRowGrey = kPopupDisabled;
constexpr std::uint32_t kRowChecked = kPopupChecked;
// The top option bit that More sets with "Hll" (kListCondense3).
constexpr std::uint32_t kListOptionTop = 0x80000000u;

// The action of the row pointed at last (0 none), kept between events,
// and whether the press that pointed at it has started its drag.
int g_action = 0;
bool g_dragStarted = false;
void PointingReset() {
  g_action = 0;
  g_dragStarted = false;
}
KvnResetRegistration g_pointingReset(PointingReset);

// The cursor window, with the trace and the record that it made the
// trace's wanted record.
struct CursorWindow {
  const WindowRecord* window = nullptr;
  const TraceObject* object = nullptr;
  std::int32_t record = TRACE_UNSET;
};
CursorWindow g_cursorWindow;
void CursorWindowReset() { g_cursorWindow = {}; }
KvnResetRegistration g_cursorWindowReset(CursorWindowReset);

// ---- Menus ------------------------------------------------------------------------------------

constexpr CommandEntry Row(const char* label, std::uintptr_t value, CommandHandler handler) {
  return CommandEntry{kPopupItem, nullptr, nullptr, label, value, handler, nullptr};
}
constexpr CommandEntry kSeparator{kPopupSeparator, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry kEnd{0, nullptr, nullptr, nullptr, 0, nullptr, nullptr};
constexpr CommandEntry Title(const char* text) {
  return CommandEntry{kPopupTitle, nullptr, nullptr, text, 0, nullptr, nullptr};
}
CommandEntry HereMenu() {
  return CommandEntry{kPopupSub, nullptr, nullptr, "here", CBF_TableValue(EMU_AddressPopupMenu), nullptr, nullptr};
}

// The menus of the record rows of SNOOPer, Logger and Port traces: the same
// rows under the trace's title; the address menu "here" closes all but the
// Port menu.
using RecordMenu = std::array<CommandEntry, 12>;
RecordMenu MakeRecordMenu(const char* title, bool withHere) {
  RecordMenu menu{
      Title(title),
      Row("[:setref]Set Ref", 0, &TRACE_MenuSetRef),
      Row("[:setzero]Set Zero", 0, &TRACE_MenuSetZero),
      Row("[:abookmark]Toggle Bookmark", 0, &TRACE_MenuToggleBookmark),
      kSeparator,
      Row("[:aview]View", 0, &TRACE_MenuOpenAt),
      Row("[:alist]List", 1, &TRACE_MenuOpenAt),
      Row("[:atiming]Timing", 2, &TRACE_MenuOpenAt),
      kEnd,
      kEnd,
      kEnd,
      kEnd,
  };
  if (withHere) {
    menu[8] = kSeparator;
    menu[9] = HereMenu();
  }
  return menu;
}
RecordMenu g_snooperMenu = MakeRecordMenu("Snooper", true);
RecordMenu g_loggerMenu = MakeRecordMenu("Logger", true);
RecordMenu g_portMenu = MakeRecordMenu("Port Analyzer", false);

// The pre-formatted rows (variables).
CommandEntry g_variablesMenu[] = {
    Title("Variables"),
    Row("[:wconfig]Format...", 0, &VAR_FormatMenuEntry),
    kEnd,
};

// The nesting fields of function rows (actions 6 and 7) and of the other
// rows (8 and 9).
CommandEntry g_functionNestingMenu[] = {
    Row("Hide all", 7, &TRACE_MenuNestingView),
    Row("Show functions", 5, &TRACE_MenuNestingView),
    Row("Show nested functions", 6, &TRACE_MenuNestingView),
    Row("Show lines", 4, &TRACE_MenuNestingView),
    Row("Show nested lines", 1, &TRACE_MenuNestingView),
    kSeparator,
    Row("Hide parent lines", 2, &TRACE_MenuNestingView),
    Row("Show parent lines", 3, &TRACE_MenuNestingView),
    kEnd,
};
CommandEntry g_rowNestingMenu[] = {
    Row("Hide instructions", 7, &TRACE_MenuNestingView),
    Row("Show instructions", 1, &TRACE_MenuNestingView),
    Row("Show all cycles", 8, &TRACE_MenuNestingView),
    Row("Hide functions", 6, &TRACE_MenuNestingView),
    Row("Show functions", 2, &TRACE_MenuNestingView),
    Row("Show nested functions", 3, &TRACE_MenuNestingView),
    Row("Show lines", 4, &TRACE_MenuNestingView),
    Row("Show nested lines", 5, &TRACE_MenuNestingView),
    kEnd,
};

CommandEntry* FindRow(CommandEntry* menu, const char* label) {
  for (CommandEntry* row = menu; row && row->flags; ++row)
    if (row->label && std::strcmp(row->label, label) == 0) return row;
  return nullptr;
}

void SetRowFlags(CommandEntry* row, std::uint32_t set, std::uint32_t clear) {
  if (!row) return;
  row->flags = (row->flags & ~clear) | set;
}

// ---- The window and its object -------------------------------------------------------------------

TraceObject* ObjectOf(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  return s ? s->Object() : nullptr;
}

// The list window of a button or menu row: the current window, else the
// one the user points in.
WindowRecord* EventWindow() {
  WindowRecord* w = WIN_Current();
  if (!w || !TRACE_ListState(*w)) w = WIN_LastEventWindow();
  return w && TRACE_ListState(*w) ? w : nullptr;
}

int VisibleRows(const WindowRecord& window) { return std::max(window.geometry.height - window.geometry.shownTop, 1); }

// ---- Pointing ------------------------------------------------------------------------------------

int Accepted(WindowRecord& window, TraceObject* object) {
  const TracePointedRow& row = TRACE_PointedRow();
  if (!object || row.record == TRACE_UNSET) return 1;
  if (object->wantedCell) *object->wantedCell = row.record;
  // The cursor window stays the cursor window with the row it points at now.
  if (g_cursorWindow.window == &window && g_cursorWindow.object == object) g_cursorWindow.record = row.record;
  if (object->seekCell) *object->seekCell = 1;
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

// The popup menu of the pointed row.
void ChooseMenu(WindowRecord& window, int action, const TraceObject* object) {
  CommandEntry* menu = nullptr;
  CommandEntry* second = nullptr;
  if (action == kActSelection) {
    menu = EMU_AddressPopupMenu;
  } else if (action == kActNoMenu || (action >= kActButtonFirst && action <= kActButtonLast)) {
    menu = nullptr;
  } else if (action == kActNestFirst || action == kActNestFirst + 1) {
    menu = g_functionNestingMenu;
  } else if (action == kActNestFirst + 2 || action == kActNestLast) {
    menu = g_rowNestingMenu;
  } else if (action == kActVariables) {
    menu = g_variablesMenu;
  } else {
    const TraceKind kind = object ? object->kind : TraceKind::Analyzer;
    if (kind == TraceKind::Snooper) {
      menu = g_snooperMenu.data();
    } else if (kind == TraceKind::Logger) {
      menu = g_loggerMenu.data();
    } else if (kind == TraceKind::Port) {
      menu = g_portMenu.data();
    } else {
      menu = TRACE_ListPopupMenu();
      second = EMU_AddressPopupMenu;  // the address menu "here"
    }
  }
  window.localTables[0] = menu;
  window.localTables[1] = second;
}

// Whether pointing at a row with the action moves context tracking to the
// row: the source selection, the record and instruction rows and the rows
// of the list popup; not the nesting fields, the block buttons,
// "Variables" and the rows without a menu.
bool TracksContext(int action) {
  return action != 0 && !(action >= kActNestFirst && action <= kActVariables) && action != kActNoMenu;
}

int Pointed(WindowRecord& window) {
  TraceObject* object = ObjectOf(window);
  TRACE_PollMethod(object);
  WIN_ClearPending();
  // The row pointed at now is marked once the list is drawn (a source
  // selection is a selection of its own).
  if (TraceWindowState* s = TRACE_ListState(window)) s->pointedMark = false;
  g_action = TRACE_ListPointedLine(window, false);
  g_dragStarted = false;
  if (g_action == 0) return 0;
  ChooseMenu(window, g_action, object);
  if (TracksContext(g_action) && CTS_Active()) {
    // Context tracking goes to the row; the list keeps its view and the
    // tracking windows follow the row's record, which the accepted
    // pointing makes the cursor.
    const TracePointedRow& row = TRACE_PointedRow();
    CTS_GotoRecord(row.position);
    g_cursorWindow = {&window, object, row.record};
  }
  return 1;
}

// ---- The popup menu about to open ----------------------------------------------------------------

// The statistic rows and "Set CTS" of the list popup.
void PrepareListPopup(const TraceWindowState& state) {
  CommandEntry* menu = TRACE_ListPopupMenu();
  TRACE_SetListPopupTitle(state);
  EMU_BuildAddressPopupMenu();
  const TraceObject* object = state.Object();
  CommandEntry* ignore = FindRow(menu, "Ignore in Statistic");
  CommandEntry* use = FindRow(menu, "Use in Statistic");
  switch (TRACE_GetStatMark(object, state.cursorRecord)) {
    case 0:
      SetRowFlags(ignore, 0, kRowGrey | kRowChecked);
      SetRowFlags(use, kRowChecked, kRowGrey);
      break;
    case 1:
      SetRowFlags(use, 0, kRowGrey | kRowChecked);
      SetRowFlags(ignore, kRowChecked, kRowGrey);
      break;
    default:
      SetRowFlags(ignore, kRowGrey, kRowChecked);
      SetRowFlags(use, kRowGrey, kRowChecked);
      break;
  }
  const bool ctsKind = object && TRACE_CtsObject &&
                       (static_cast<std::uint32_t>(object->kind) & 0x7F) ==
                           (static_cast<std::uint32_t>(TRACE_CtsObject->kind) & 0x7F);
  SetRowFlags(FindRow(menu, "[:cts]Set CTS"), ctsKind ? 0 : kRowGrey, ctsKind ? kRowGrey : 0);
}

// The source file of the pointed row's address.
const SourceFileRecord* PointedSource() {
  const TracePointedRow& row = TRACE_PointedRow();
  if (!row.hasAddress) return nullptr;
  const LineRecord* line = SYM_FindLineRecord(row.address);
  return line ? line->source : nullptr;
}

// The address context menu of a source selection: the selected columns of
// the row become the selection expression, and the menu of its kind opens.
void PrepareSelectionMenu(WindowRecord& window) {
  const TracePointedRow& row = TRACE_PointedRow();
  const WindowHighlights& h = window.highlight;
  if (h.selFirst >= 0 && h.selLast >= h.selFirst && row.sourceLine > 0 && row.sourceColumn >= 0) {
    const int toContent = window.geometry.scrollColumn - window.bufferLeft - row.sourceColumn;
    VAR_SetSelectionExpression(PointedSource(), static_cast<std::uint32_t>(row.sourceLine), h.selFirst + toContent,
                               h.selLast + toContent);
  }
  VAR_SelectionMenuAction(window);
}

int MenuOpens(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return 0;
  CommandEntry* menu = window.localTables[0];
  if (menu && menu == TRACE_ListPopupMenu()) {
    PrepareListPopup(*s);
  } else if (menu == g_snooperMenu.data() || menu == g_loggerMenu.data()) {
    EMU_BuildAddressPopupMenu();
  } else if (menu == EMU_AddressPopupMenu && g_action >= kActSelection && g_action <= kActSymbolSelection) {
    PrepareSelectionMenu(window);
  }
  return 1;
}

// ---- Second steps of a pointing gesture ------------------------------------------------------------

// The pointer rests on (or leaves) the pointed row.  A source selection
// shows its value, or becomes the function or symbol it names; a source
// row shows its file and line.  Record rows, instruction rows, source rows
// and selections go on to a drag, once per press.
int SecondStep(WindowRecord& window) {
  const WinPointer& p = WIN_Pointer();
  if (g_action == kActSelection && !VAR_SelectionExpression().empty()) {
    std::string tip;
    const int kind = VAR_ParseSelection(SelectionOutput::Tip, &tip);
    if (kind == kSelFunction) g_action = kActFunctionSelection;
    if (kind == kSelSymbol) g_action = kActSymbolSelection;
    if (kind >= kSelExpression && kind <= kSelSymbol && !tip.empty())
      WIN_SetPending(window, tip, 0, p.contentColumn, p.contentLine, p.contentColumn, p.contentLine);
  } else if (g_action == kActSourceRow) {
    const TracePointedRow& row = TRACE_PointedRow();
    if (const SourceFileRecord* source = PointedSource(); source && row.sourceLine > 0) {
      char text[512] = {};
      const int n = SYM_FormatSelectionLine(text, sizeof text, source, static_cast<std::uint32_t>(row.sourceLine));
      if (n > 0)
        WIN_SetPending(window, std::string_view(text, static_cast<std::size_t>(n)), 0,
                       std::max(window.contentWidth - 1, 0), p.contentLine, 0, p.contentLine);
    }
  }
  if (g_dragStarted) return 0;
  switch (g_action) {
    case kActRecord:
    case kActInstruction:
    case kActSourceRow:
    case kActSelection:
    case kActFunctionSelection:
    case kActSymbolSelection: return 1;
    default: return 0;
  }
}

// Switches the nesting field of the pointed row (actions 6 to 9).
void SwitchNestingField(WindowRecord& window, TraceWindowState& s, int mode) {
  s.keepCursor = true;
  window.redraw |= kRedrawFull;
  CTS_SetNestingView(s.Object(), s.nesting, TRACE_PointedRow().position, g_action - kActNestFirst, mode,
                     &s.nestingView);
}

// "Data.List" of the pointed instruction or source row, or of the selection.
int OpenDataList(int action) {
  std::string command = "Data.List ";
  if (action == kActInstruction || action == kActSourceRow) {
    const TracePointedRow& row = TRACE_PointedRow();
    if (!row.hasAddress) return 0;
    std::array<char, 64> text{};
    const int n = EMU_FormatAddress(text.data(), &row.address);
    command.append(text.data(), static_cast<std::size_t>(std::max(n, 0)));
  } else {
    const std::string& expression = VAR_SelectionExpression();
    if (expression.empty()) return 0;
    command += expression;
  }
  return WIN_ExecWindowCommand(command.c_str());
}

int Opened(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return 0;
  switch (g_action) {
    case kActInstruction:
    case kActSourceRow:
    case kActFunctionSelection:
    case kActSymbolSelection:
      OpenDataList(g_action);
      return 1;
    default: break;
  }
  if (g_action < kActNestFirst || g_action > kActNestLast) return 0;
  WIN_ClearInputFocus();
  SwitchNestingField(window, *s, -1);
  return 1;
}

// The selected function block of the list after a jump to one of its
// ends: as when its row is pointed at.
void SelectBlock(TraceWindowState& s, const TraceNestingBlock& block, TracePosition here) {
  if (const TraceNestingBlock* partner = block.partner) {
    if (here >= partner->start) {
      s.selectedStart = partner->start;
      s.selectedEnd = here;
      s.selectedDepth = block.levels - block.indent;
    } else {
      s.selectedStart = here;
      s.selectedEnd = partner->start;
      s.selectedDepth = block.levels - 1;
    }
  } else if (block.flags & 0x1) {
    s.selectedStart = here;
    s.selectedEnd = TracePosition{0x7FFFFFFF} << 16;
    s.selectedDepth = block.levels - 1;
  } else {
    s.selectedStart = static_cast<TracePosition>(0xFFFF800000010000ull);
    s.selectedEnd = here;
    s.selectedDepth = block.levels - block.indent;
  }
  s.selectedIdentity = block.identity;
}

int Clicked(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s) return 0;
  if (g_action >= kActNestFirst && g_action <= kActNestLast) {
    WIN_StartSelection(window);
    SwitchNestingField(window, *s, 0);
    return 1;
  }
  if (g_action < kActButtonFirst || g_action > kActButtonLast) return 0;
  window.redraw |= kRedrawFull;
  WIN_SetInputFocus(window);
  WIN_ClearInputFocus();
  s->selectedDepth = -1;
  std::int64_t found = 0;
  const TraceNestingBlock* block = nullptr;
  if (CTS_FindBlockEnd(s->Object(), s->nesting, TRACE_PointedRow().position, g_action - kActButtonFirst, &found,
                       &block) == 0)
    return 1;
  s->trackKind = 6;
  s->trackPosition = found;
  s->trackedRecord = static_cast<std::int32_t>(found >> 16);
  if (block) SelectBlock(*s, *block, found);
  return 1;
}

// ---- Drag and drop -------------------------------------------------------------------------------

// A dropped text that is not a time, on the window.
void DropText(WindowRecord* window, const char* text) {
  TraceWindowState* s = window ? TRACE_ListState(*window) : nullptr;
  TraceObject* object = s ? s->Object() : nullptr;
  if (!object || object->kind == TraceKind::Port || !text) return;
  if (text[0] == ':') {
    // An address text (":TA:"): the tracked data address.
    const bool address = text[1] == 'A' || (text[1] != 0 && text[2] == 'A');
    if (!address) return;
    std::string initial;
    const TrackAddress& track = EMU_CoreState().trackData;
    if (track.valid > 0) {
      std::array<char, 64> buffer{};
      const int n = EMU_FormatAddress(buffer.data(), &track.address);
      initial.assign(buffer.data(), static_cast<std::size_t>(std::max(n, 0)));
    }
    TRACE_OpenFindDialog(window, object, initial, false);
    return;
  }
  TRACE_OpenFindDialog(window, object, text, true);
}

int Dropped(WindowRecord& window) {
  char text[kDropTextMax] = {};
  WIN_GetLastPickedText(text, sizeof text);
  if (std::strncmp(text, ":T", 2) != 0) {
    DropText(&window, text);
    return 1;
  }
  TraceWindowState* s = TRACE_ListState(window);
  TraceObject* object = s ? s->Object() : nullptr;
  const std::int64_t live = ANA_Settings().trackTime;
  if (!s || !object || TRACE_TimeIsUnset(live)) return 1;
  s->trackKind = 2;
  s->trackTime = TRACE_ObjectTime(object, live);
  window.redraw |= kRedrawFull;
  return 1;
}

// The drag of a pointed row.  A record row's text names what the receiver
// takes from the displays' cursor (the time, and the tracked address with
// "A"); a selection drags its expression.  The drag is started here; 0
// keeps the window system from starting a second one with the row's text.
int DragText() {
  const EmuCoreState& core = EMU_CoreState();
  std::string text;
  if (g_action == kActSelection || g_action == kActFunctionSelection || g_action == kActSymbolSelection) {
    const std::string& expression = VAR_SelectionExpression();
    if (expression.empty() || expression.size() > kVarSelectionTextMax) return 0;
    text = expression;
  } else if (g_action == kActInstruction || g_action == kActSourceRow) {
    text = core.trackProgram.valid > 0 ? ":TA:" : ":T:";
  } else if (g_action == kActRecord) {
    text = core.trackData.valid > 0 ? ":TA:" : ":T:";
  } else {
    return 0;
  }
  WIN_ClearPending();
  SCR_StartDrag(0, text);
  g_dragStarted = true;
  return 0;
}

// The pointed row moved (cursor keys): the row at the cursor row after the
// move becomes the pointed one.
int RowMoved(WindowRecord& window) {
  TraceWindowState* s = TRACE_ListState(window);
  if (!s || s->cursorRow < 0) return 0;
  WinPointer& p = WIN_Pointer();
  std::int32_t row = s->cursorRow;
  if (s->findList) row += WIN_ScrollRequest().lineStep;
  p.line = row;
  p.inside = true;
  p.outside = false;
  TRACE_ListScrollHandler(window);
  if (TRACE_ListPointedLine(window, true) == 0) return 1;
  return Accepted(window, s->Object());
}

}  // namespace

bool TRACE_IsCursorWindow(WindowRecord& window) {
  const CursorWindow& c = g_cursorWindow;
  if (c.window != &window || c.record == TRACE_UNSET) return false;
  const TraceObject* object = ObjectOf(window);
  return object && object == c.object && object->wantedCell && *object->wantedCell == c.record;
}

void TRACE_ReleaseCursorWindow(const WindowRecord& window) {
  if (g_cursorWindow.window == &window) g_cursorWindow = {};
}

int TRACE_ListEvent(WindowRecord& window, int event) {
  switch (event) {
    case kEvMenu: return MenuOpens(window);
    case kEvPoint: return Pointed(window);
    case kEvAccepted: return Accepted(window, ObjectOf(window));
    case kEvSecondStep: return SecondStep(window);
    case kEvOpen: return Opened(window);
    case kEvClick: return Clicked(window);
    case kEvActivated:
      TRACE_PollMethod(ObjectOf(window));
      return 1;
    case kEvDeactivated:
      TRACE_RequestMethodRefresh(ObjectOf(window));
      return 1;
    case kEvDrop: return Dropped(window);
    case kEvDragText: return DragText();
    case kEvRowMoved:
    case kEvRowMoved2: return RowMoved(window);
    default: return 0;
  }
}

void TRACE_ListDropText(const char* text) { DropText(EventWindow(), text); }

int TRACE_BtnMoreLess(std::uintptr_t value) {
  WindowRecord* w = EventWindow();
  if (!w) return 0;
  TraceWindowState& s = *TRACE_ListState(*w);
  const bool less = value != 0;
  w->redraw |= kRedrawFull;
  s.drawn = false;
  // The line under the cursor stays in place when the user pointed at a
  // row that is still shown.
  s.keepCursor =
      w->highlight.pointerState == 1 && s.cursorRow >= 0 && s.cursorRow < VisibleRows(*w);
  if (s.protocolList || s.kind == TraceListKind::Protocol) {
    // The stage that the list shows, in the window's own set-up.
    if (s.protocol) TRACE_ProtocolMoreLess(*s.protocol, less);
    return 1;
  }
  if (s.IsNestingList()) {
    CTS_MoreLess(s.Object(), s.nesting, &s.nestingView, less);
    return 1;
  }
  if (s.kind6 || s.kind == TraceListKind::Kind6) return 1;
  std::uint32_t& o = s.options;
  if (!less) {
    if (!(o & kListNoDummy)) {
      o |= kListNoDummy;
    } else if (!(o & kListNoFetch)) {
      o |= kListNoFetch;
    } else if (o & kListAsm) {
      o = (o & ~kListAsm) | kListHll | kListOptionTop;
    } else if (!(o & kListCondense2)) {
      o = (o | kListCondense2) & ~kListCondense1;
    }
  } else {
    if (o & kListCondense2) {
      o = (o & ~kListCondense2) | kListCondense1;
    } else if (!(o & kListAsm)) {
      o = (o | kListAsm) & ~kListOptionTop;
    } else if (o & kListNoFetch) {
      o &= ~kListNoFetch;
    } else if (o & kListNoDummy) {
      o &= ~kListNoDummy;
    }
  }
  return 1;
}

int TRACE_MenuNestingView(std::uintptr_t value) {
  WindowRecord* w = EventWindow();
  if (!w || g_action < kActNestFirst || g_action > kActNestLast) return 0;
  WIN_ClearInputFocus();
  SwitchNestingField(*w, *TRACE_ListState(*w), static_cast<int>(value));
  return 1;
}

int TRACE_BtnFind(std::uintptr_t) {
  // The Find buttons of the list, chart and View windows.
  const auto objectOf = [](WindowRecord* w, TraceObject** object) {
    if (!w) return false;
    if (TRACE_ListState(*w)) {
      *object = ObjectOf(*w);
    } else if (const ChartWindowState* chart = CHART_State(*w)) {
      *object = chart->Object();
    } else if (const TraceViewState* view = TRACE_ViewState(*w)) {
      *object = view->Object();
    } else {
      return false;
    }
    return true;
  };
  TraceObject* object = nullptr;
  WindowRecord* w = WIN_Current();
  if (!objectOf(w, &object)) {
    w = WIN_LastEventWindow();
    if (!objectOf(w, &object)) return 0;
  }
  TRACE_OpenFindDialog(w, object, std::string(), true);
  return 1;
}
