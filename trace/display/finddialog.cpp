// The "Trace Find" dialog: puts a search of a trace window's object
// together without the condition syntax.  It never searches itself: every
// button builds a Find, FindChange or FindAll line and runs it as a command
// of the window that opened the dialog, so that the search, its messages and
// its history are those of a typed command.  Its pages (Expert, Cycle, Group,
// Changes, Signal) are groups of one element list, shown by the search kind.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "symbols/symbrowse.h"
#include "symbols/symdisplay.h"
#include "symbols/sympath.h"
#include "tools/hist.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/names.h"
#include "trace/display/tracesearch.h"
#include "trace/group.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

enum FindElement : int {
  kElKind = 1,       // the five kind radio buttons (value word: the kind)
  kElDirection,      // Up and Down (value word: the direction)
  kElExpression,
  kElAddress,
  kElSymbols,
  kElHll,
  kElCycle,
  kElData,
  kElWidth,
  kElGroup,
  kElPin,
  kElLevel,
  kElPulseWidth,
  kElSignal,         // the eight signal radio buttons (value word: the selection)
  kElNext,
  kElFirst,
  kElHere,
  kElAll,
  kElClear,
  kElCancel,
};

constexpr int kKindExpert = 0;
constexpr int kKindCycle = 1;
constexpr int kKindGroup = 2;
constexpr int kKindChanges = 3;
constexpr int kKindSignal = 4;

// Element kinds: a text label, an edit field, an edit field with a history
// list, an edit field with a list of choices (the fields report every
// change, so that the buttons follow the text as it is typed), a pull-down
// list, a check box, a radio button and a button whose state the handler
// gives.
constexpr int kKindText = 0;
constexpr int kKindField = 40;
constexpr int kKindHistoryField = 42;
constexpr int kKindChoiceField = 43;
constexpr int kKindPullDown = 20;
constexpr int kKindCheck = 1;
constexpr int kKindRadio = 7;
constexpr int kKindButton = 9;

// Enable bits: the elements of every page, and the page of each kind.
constexpr std::uint16_t kShowAlways = 3;
constexpr std::uint16_t Page(int kind) { return static_cast<std::uint16_t>(4u << kind); }

// Tracking mode of a trace window while one of its dialogs (or the FindAll
// window opened from the dialog) is open.
constexpr std::int32_t kTrackWhileDialog = 2;

constexpr std::size_t kFieldMax = 4096;
constexpr int kButtonWidth = 12;
constexpr int kDialogWidth = 6 * kButtonWidth;
constexpr int kDialogHeight = 6;

const char* const kCycleChoices = "Program,ReadWrite,Read,Write";
const char* const kWidthChoices = ",B,W,T,L,B0,B1,B2,B3,W0,W1,W2,T0,T1";

CommandEntry Label(const char* text) { return CommandEntry{kCmdCommand, nullptr, nullptr, text, 0, nullptr, nullptr}; }

struct FindLabels {
  CommandEntry kinds[5] = {Label("Expert"), Label("Cycle"), Label("Group"), Label("Changes"), Label("Signal")};
  CommandEntry up = Label("  Up  "), down = Label(" Down ");
  CommandEntry symbols = Label("[:symbols]"), hll = Label("HLL");
  CommandEntry high = Label("[:STATICHIGH]High"), low = Label("[:STATICLOW]Low");
  CommandEntry rising = Label("[:RISINGEDGE]Rising"), falling = Label("[:FALLINGEDGE]Falling");
  CommandEntry shorterHigh = Label("[:pulsehigh]Shorter"), shorterLow = Label("[:pulselow]Shorter");
  CommandEntry longerHigh = Label("[:pulsehigh]Longer"), longerLow = Label("[:pulselow]Longer");
  CommandEntry next = Label("Find Next"), first = Label("Find First"), here = Label("Find Here");
  CommandEntry all = Label("Find All "), clear = Label("  Clear  "), cancel = Label(" Cancel  ");
};
FindLabels g_labels;

// The window side of the dialog: its element list and the drop-down lists,
// which the elements point into.
struct FindWindowData {
  std::vector<ElementEntry> elements;
  std::string history;     // history list 3, for the expression field
  std::string groupNames;  // the enabled groups, for the group field
  // The FindAll windows opened from the dialog and the close handlers they
  // came with: closing one ends the temporary tracking of its owner.
  std::vector<std::pair<WindowRecord*, void (*)(WindowRecord&)>> findAllWindows;
};
FindWindowData g_window;
void FindWindowReset() { g_window = FindWindowData{}; }
KvnResetRegistration g_findWindowReset(FindWindowReset);

// The window that opened the dialog last carries this close handler in
// front of its own, so that the dialog forgets it when it closes.
struct OwnerHook {
  WindowRecord* window = nullptr;
  void (*close)(WindowRecord&) = nullptr;
};
OwnerHook g_ownerHook;

TraceFindDialogState& D() { return TRACE_FindDialog(); }

WindowRecord* DialogWindow() {
  for (int i = 0; WindowRecord* w = WIN_At(i); ++i)
    if (w->ownerTag == kTraceDialogId && w->title == "Trace Find") return w;
  return nullptr;
}

void OwnerClosed(WindowRecord& window) {
  if (g_ownerHook.window != &window) return;
  void (*close)(WindowRecord&) = g_ownerHook.close;
  window.close = close;
  g_ownerHook = OwnerHook{};
  if (TRACE_FindDialog().owner == &window) TRACE_FindDialog().owner = nullptr;
  if (close) close(window);
}

// The earlier owner gets its own close handler back (while it is open).
void ReleaseOwner() {
  for (int i = 0; WindowRecord* w = WIN_At(i); ++i)
    if (w == g_ownerHook.window && w->close == &OwnerClosed) w->close = g_ownerHook.close;
  g_ownerHook = OwnerHook{};
}

void HoldOwner(WindowRecord* owner) {
  if (owner == g_ownerHook.window && owner && owner->close == &OwnerClosed) return;
  ReleaseOwner();
  if (!owner) return;
  g_ownerHook = OwnerHook{owner, owner->close};
  owner->close = &OwnerClosed;
}

// The window the dialog belongs to: the dialog's owner, else (the dialog
// closed) the window that opened it last while that is still open.
WindowRecord* Owner() {
  if (WindowRecord* w = DialogWindow()) return w->parent;
  WindowRecord* owner = TRACE_FindDialog().owner;
  // A window that lost the close handler (defined again) is not trusted.
  return owner && owner == g_ownerHook.window && owner->close == &OwnerClosed ? owner : nullptr;
}

// The tracking word of a trace window (list, chart or View); null for others.
std::int32_t* TrackingOf(WindowRecord& window) {
  if (TraceWindowState* s = TRACE_ListState(window)) return &s->trackMode;
  if (ChartWindowState* s = CHART_State(window)) return &s->trackMode;
  return TRACE_ViewTracking(window);
}

void TrackWhileOpen(WindowRecord& owner) {
  // A window that tracks already (Track, ZoomTrack) keeps its own mode.
  if (std::int32_t* tracking = TrackingOf(owner); tracking && *tracking == 0) *tracking = kTrackWhileDialog;
}

void EndTracking(WindowRecord& owner) {
  std::int32_t* tracking = TrackingOf(owner);
  if (tracking && *tracking == kTrackWhileDialog) {
    *tracking = 0;
    owner.redraw |= kRedrawFull;
  }
}

void RedrawDialog() {
  if (WindowRecord* w = DialogWindow()) w->redraw |= kRedrawFull;
}

void CloseDialog() {
  if (WindowRecord* w = DialogWindow()) WIN_Close(*w);
}

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::int32_t CurrentRecord() {
  const TraceObject* object = D().object;
  return object && object->wantedCell ? *object->wantedCell : TRACE_UNSET;
}

// Runs a line as a command of the dialog's owner; 0 when it failed.
int RunInOwner(WindowRecord* owner, const std::string& line) {
  if (!owner) return 0;
  WIN_SetCurrent(owner);
  return WIN_ExecWindowCommand(line.c_str()) ? 1 : 0;
}

void ClearPageFields(TraceFindDialogState& d) {
  d.address.clear();
  d.data.clear();
  d.width.clear();
  d.cycle.clear();
  d.group.clear();
  d.signal.clear();
  d.level.clear();
  d.levelFilled = false;
  d.pulseWidth.clear();
}

bool PulseSelection(int selection) { return selection >= 4 && selection <= 7; }

// ---- Buttons --------------------------------------------------------------------------------------

bool HasExpression() { return TRACE_FindDialogHasInput() != 0; }

// Whether a button can be pressed.
bool ButtonEnabled(int number) {
  const TraceFindDialogState& d = D();
  switch (number) {
    // Enabled while changed is set too: pressed then, the button starts the
    // new search, so that Find Next right after a change of a field works.
    case kElNext: return d.kind == kKindChanges ? TRACE_ChangeSearchExists() : HasExpression();
    case kElFirst:
    case kElAll: return d.kind != kKindChanges && HasExpression();
    case kElHere: {
      // Without a current record there is no place to start from.
      const WindowRecord* owner = Owner();
      return HasExpression() && owner && owner->heldFocus && CurrentRecord() != TRACE_UNSET;
    }
    default: return true;
  }
}

void PressNext() {
  TraceFindDialogState& d = D();
  std::string line;
  if (d.changed) {
    TRACE_FindDialogExecute(line, TRACE_UNSET);
    return;
  }
  // The last search goes on.
  line = TRACE_GetObjectName(d.object) + ".Find";
  TRACE_AppendSearchOptions(line);
  RunInOwner(Owner(), line);
}

void PressHere() {
  TraceFindDialogState& d = D();
  const std::int32_t record = CurrentRecord();
  std::string line;
  if (d.changed || d.kind == kKindChanges) {
    TRACE_FindDialogExecute(line, record);
    return;
  }
  line = TRACE_GetObjectName(d.object) + ".Find " + std::to_string(record) + ".";
  TRACE_AppendSearchOptions(line);
  RunInOwner(Owner(), line);
}

void FindAllClosed(WindowRecord& window) {
  auto& list = g_window.findAllWindows;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != &window) continue;
    void (*close)(WindowRecord&) = it->second;
    list.erase(it);
    if (close) close(window);
    break;
  }
  if (window.parent) EndTracking(*window.parent);
}

void PressAll() {
  TraceFindDialogState& d = D();
  WindowRecord* owner = Owner();
  CloseDialog();
  if (!owner) return;
  std::string line = TRACE_GetObjectName(d.object) + ".FindAll , " + d.expression;
  line = TrimmedEnd(std::move(line));
  TRACE_AppendSearchOptions(line);
  WindowRecord* top = WIN_At(0);
  if (!RunInOwner(owner, line)) return;
  WindowRecord* opened = WIN_At(0);
  if (!opened || opened == top || opened == owner) return;
  if (owner->child && owner->child != opened) {
    owner->child->parent = nullptr;
    owner->child = nullptr;
  }
  owner->child = opened;
  opened->parent = owner;
  g_window.findAllWindows.emplace_back(opened, opened->close);
  opened->close = &FindAllClosed;
  TrackWhileOpen(*owner);
}

void PressClear() {
  TraceFindDialogState& d = D();
  ClearPageFields(d);
  d.hll = false;
  d.signalSelection = 0;
  d.expression.clear();
  d.direction = 0;
  d.changed = true;
  TRACE_FreeSearch();
  TRACE_ResetSearchPosition();
}

// ---- The symbol browser of the Cycle page ------------------------------------------------------------

void PickSymbol(const SymbolRecord* symbol) {
  if (!symbol) return;
  char path[kSymPathComponentMax];
  const int n = SYM_FormatSymbolPath(path, sizeof path, symbol);
  if (n <= 0) return;
  D().address.assign(path, static_cast<std::size_t>(n));
  TRACE_FindDialogBuildExpression();
  RedrawDialog();
}

void BrowseSymbols() {
  const TraceFindDialogState& d = D();
  const bool pattern = d.address.find_first_of("*?") != std::string::npos;
  SYM_OpenBrowse(d.hll ? kBrowseVariables : kBrowseLabels, pattern ? d.address.c_str() : "", nullptr, &PickSymbol);
}

// ---- Element handlers --------------------------------------------------------------------------------

// The text of a field element (null: the element has none).
std::string* FieldText(int number) {
  TraceFindDialogState& d = D();
  switch (number) {
    case kElExpression: return &d.expression;
    case kElAddress: return &d.address;
    case kElCycle: return &d.cycle;
    case kElData: return &d.data;
    case kElWidth: return &d.width;
    case kElGroup: return &d.group;
    case kElPin: return &d.signal;
    case kElLevel: return &d.level;
    case kElPulseWidth: return &d.pulseWidth;
    default: return nullptr;
  }
}

bool ElementGreyed(const ElementEntry& e) {
  if (e.number == kElPulseWidth) return !PulseSelection(D().signalSelection);
  return false;
}

void StoreText(int number, const char* text) {
  TraceFindDialogState& d = D();
  std::string value = text ? text : "";
  if (value.size() > kFieldMax) value.resize(kFieldMax);
  if (number == kElExpression) {
    // A typed condition stands for itself: the fields of the pages go.
    ClearPageFields(d);
    if (value != d.expression) d.changed = true;
    d.expression = std::move(value);
    return;
  }
  if (std::string* field = FieldText(number)) {
    if (number == kElLevel && value != *field) d.levelFilled = false;
    *field = std::move(value);
    TRACE_FindDialogBuildExpression();
  }
}

int State(const ElementEntry& e) {
  const TraceFindDialogState& d = D();
  switch (e.number) {
    case kElKind: return TRACE_FindDialogPageRadio(static_cast<int>(e.valueWord), nullptr);
    case kElDirection: return TRACE_FindDialogRadio2(static_cast<int>(e.valueWord), nullptr);
    case kElSignal: return d.signalSelection == static_cast<int>(e.valueWord) ? 1 : 0;
    case kElHll: return d.hll ? 1 : 0;
    case kElNext:
    case kElFirst:
    case kElHere:
    case kElAll: return ButtonEnabled(e.number) ? 0 : 2;
    default: return ElementGreyed(e) ? 2 : 0;
  }
}

void Command(const ElementEntry& e, const char* text) {
  TraceFindDialogState& d = D();
  switch (e.number) {
    case kElKind:
      TRACE_FindDialogPageRadio(static_cast<int>(e.valueWord), "");
      break;
    case kElDirection: TRACE_FindDialogRadio2(static_cast<int>(e.valueWord), ""); break;
    case kElSignal:
      d.signalSelection = static_cast<int>(e.valueWord);
      TRACE_FindDialogBuildExpression();
      break;
    case kElHll:
      d.hll = !d.hll;
      TRACE_FindDialogBuildExpression();
      break;
    case kElSymbols: BrowseSymbols(); break;
    case kElNext:
      if (ButtonEnabled(kElNext)) PressNext();
      break;
    case kElFirst:
      if (ButtonEnabled(kElFirst)) {
        std::string line;
        TRACE_FindDialogExecute(line, TRACE_UNSET);
      }
      break;
    case kElHere:
      if (ButtonEnabled(kElHere)) PressHere();
      break;
    case kElAll:
      if (ButtonEnabled(kElAll)) PressAll();
      break;
    case kElClear: PressClear(); break;
    case kElCancel: CloseDialog(); break;
    default:
      if (!ElementGreyed(e)) StoreText(e.number, text);
      break;
  }
  RedrawDialog();
}

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return State(e);
    case ElementCall::Text:
      if (ElementGreyed(e)) args.state = 3;
      if (const std::string* field = FieldText(e.number)) return WIN_PutElementText(args, *field);
      return WIN_PutElementText(args, WIN_ElementLabel(e) ? WIN_ElementLabel(e) : "");
    case ElementCall::Command:
      Command(e, args.text);
      // The buttons have run their lines as commands of the owner already.
      return 0;
    default: return 0;
  }
}

// ---- The element list --------------------------------------------------------------------------------

ElementEntry El(std::uint16_t enable, int kind, int number, const CommandEntry* label, int row, int column,
                int width, std::uint32_t word = 0) {
  ElementEntry e = WIN_PlacedElement(kind, number, nullptr, row, column, width, label, &DialogValue, word);
  e.enable = enable;
  return e;
}

ElementEntry Text(std::uint16_t enable, const char* text, int row, int column, int width) {
  ElementEntry e = WIN_PlacedElement(kKindText, 0, text, row, column, width, nullptr, nullptr);
  e.enable = enable;
  return e;
}

ElementEntry List(std::uint16_t enable, int kind, int number, const char* items, int row, int column, int width,
                  std::uint32_t slot) {
  ElementEntry e = El(enable, kind, number, nullptr, row, column, width, slot);
  e.text = items;
  return e;
}

void BuildElements() {
  std::vector<ElementEntry>& l = g_window.elements;
  FindLabels& t = g_labels;
  const std::uint32_t slot = static_cast<std::uint32_t>(kFieldMax);
  l.clear();
  for (int kind = 0; kind < 5; ++kind)
    l.push_back(El(kShowAlways, kKindRadio, kElKind, &t.kinds[kind], 0, 10 * kind, 9, static_cast<std::uint32_t>(kind)));
  l.push_back(El(kShowAlways, kKindRadio, kElDirection, &t.up, 0, 52, 9, 1));
  l.push_back(El(kShowAlways, kKindRadio, kElDirection, &t.down, 0, 62, 9, 0));

  const std::uint16_t expert = Page(kKindExpert);
  l.push_back(List(expert, kKindHistoryField, kElExpression, g_window.history.c_str(), 2, 0, 64, slot));
  l.push_back(Text(expert, "items", 2, 65, 6));

  const std::uint16_t cycle = Page(kKindCycle);
  l.push_back(El(cycle, kKindField, kElAddress, nullptr, 2, 0, 32, slot));
  l.push_back(El(cycle, kKindButton, kElSymbols, &t.symbols, 2, 33, 5));
  l.push_back(El(cycle, kKindCheck, kElHll, &t.hll, 2, 39, 7));
  l.push_back(Text(cycle, "address / expression", 2, 47, 22));
  l.push_back(List(cycle, kKindPullDown, kElCycle, kCycleChoices, 3, 0, 13, 0));
  l.push_back(Text(cycle, " Cycle", 3, 14, 7));
  l.push_back(El(cycle, kKindField, kElData, nullptr, 3, 22, 24, slot));
  l.push_back(List(cycle, kKindPullDown, kElWidth, kWidthChoices, 3, 47, 7, 0));
  l.push_back(Text(cycle, " Data", 3, 55, 6));

  const std::uint16_t group = Page(kKindGroup);
  l.push_back(List(group, kKindChoiceField, kElGroup, g_window.groupNames.c_str(), 2, 0, 40, slot));
  l.push_back(Text(group, " Group", 2, 41, 7));

  l.push_back(Text(Page(kKindChanges), "Search for changes in addresses", 2, 0, 40));

  const std::uint16_t signal = Page(kKindSignal);
  l.push_back(El(signal, kKindField, kElPin, nullptr, 1, 0, 16, slot));
  l.push_back(Text(signal, " pin", 1, 17, 5));
  l.push_back(El(signal, kKindField, kElLevel, nullptr, 1, 23, 4, slot));
  l.push_back(Text(signal, " level", 1, 28, 7));
  l.push_back(El(signal, kKindField, kElPulseWidth, nullptr, 1, 36, 14, slot));
  l.push_back(Text(signal, " width", 1, 51, 7));
  const struct {
    const CommandEntry* label;
    int selection;
  } signals[] = {
      {&t.high, 1}, {&t.low, 0}, {&t.rising, 3}, {&t.falling, 2},
      {&t.shorterHigh, 5}, {&t.shorterLow, 4}, {&t.longerHigh, 7}, {&t.longerLow, 6},
  };
  for (int i = 0; i < 8; ++i)
    l.push_back(El(signal, kKindRadio, kElSignal, signals[i].label, 2 + i / 4, 18 * (i % 4), 17,
                   static_cast<std::uint32_t>(signals[i].selection)));

  const struct {
    const CommandEntry* label;
    int number;
  } buttons[] = {{&t.next, kElNext}, {&t.first, kElFirst}, {&t.here, kElHere},
                 {&t.all, kElAll},   {&t.clear, kElClear}, {&t.cancel, kElCancel}};
  for (int i = 0; i < 6; ++i)
    l.push_back(El(kShowAlways, kKindButton, buttons[i].number, buttons[i].label, 5, i * kButtonWidth,
                   kButtonWidth - 1));
  l.push_back(ElementEntry{});
}

// The enabled address groups in list order, each name once, separated by 0x01.
std::string EnabledGroupNames() {
  std::vector<std::string> names;
  for (const GroupEntry* e : GROUP_List()) {
    if (!e || !e->summary || e->task || !e->enabled || !e->name[0]) continue;
    std::string name = e->name;
    bool seen = false;
    for (const std::string& n : names) seen |= n == name;
    if (!seen) names.push_back(std::move(name));
  }
  std::string list;
  for (const std::string& n : names) {
    if (!list.empty()) list += '\x01';
    list += n;
  }
  return list;
}

// The history list 3 and the group names, for the drop-downs of the
// expression and group fields; read when the dialog opens and after each
// search it started.  True when either list changed.
bool ReadDropDownLists() {
  std::string history;
  HIST_GetListText(kHistListTraceFind, history);
  std::string groupNames = EnabledGroupNames();
  const bool changed = history != g_window.history || groupNames != g_window.groupNames;
  g_window.history = std::move(history);
  g_window.groupNames = std::move(groupNames);
  for (ElementEntry& e : g_window.elements) {
    if (e.number == kElExpression) e.text = g_window.history.c_str();
    if (e.number == kElGroup) e.text = g_window.groupNames.c_str();
  }
  return changed;
}

// The update pass: the page of the kind is shown (the controls are
// described again when it changed).
void DialogUpdate(WindowRecord& window) {
  const std::uint32_t mask = TRACE_FindDialogPageMask();
  if (window.geometry.elementMask != mask) {
    window.geometry.elementMask = mask;
    window.openElementMask = mask;
    WIN_MarkElementsChanged(window, g_window.elements.data(), window.elementsVersion + 1);
    window.redraw |= kRedrawFull;
  }
  WIN_KeepUpdating(window);
}

}  // namespace

// ---- The dialog ------------------------------------------------------------------------------------

void TRACE_OpenFindDialog(WindowRecord* owner, TraceObject* object, const std::string& text, bool hll) {
  while (WindowRecord* w = WIN_FindByOwner(kTraceDialogId)) WIN_Close(*w);
  if (owner && owner->child) {
    // The FindAll window of an earlier dialog stays, on its own.
    EndTracking(*owner);
    owner->child->parent = nullptr;
    owner->child = nullptr;
  }
  TraceFindDialogState& d = D();
  d.owner = owner;
  d.object = object;
  if (!text.empty()) {
    d.kind = kKindCycle;
    d.direction = 0;
    d.changed = true;
    d.hll = hll;
    d.data.clear();
    d.width.clear();
    d.cycle.clear();
    d.address = text;
    TRACE_FindDialogBuildExpression();
  }
  NAME_RefreshChannelLists();
  HoldOwner(owner);
  if (!owner) return;

  ReadDropDownLists();
  BuildElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kTraceDialogId);
  if (!w) return;
  w->ownerTag = kTraceDialogId;
  w->title = "Trace Find";
  w->close = &TRACE_DialogClosed;
  w->update = &DialogUpdate;
  w->geometry.elements = g_window.elements.data();
  w->geometry.elementMask = TRACE_FindDialogPageMask();
  w->requestedWidth = kDialogWidth;
  w->requestedHeight = kDialogHeight;
  owner->child = w;
  w->parent = owner;
  TrackWhileOpen(*owner);
  WIN_Open();
}

const std::string& TRACE_FindDialogBuildExpression() {
  TraceFindDialogState& d = D();
  std::string e;
  switch (d.kind) {
    case kKindCycle:
      if (!d.address.empty()) {
        e += d.data.empty() && d.cycle.empty() ? "sYmbol " : "Address ";
        e += d.hll ? "V.RANGE(\"" + d.address + "\") " : d.address + " ";
      }
      if (!d.data.empty()) {
        e += "Data";
        if (!d.width.empty()) e += "." + d.width;
        e += " " + d.data + " ";
      }
      if (!d.cycle.empty()) e += "CYcle " + d.cycle + " ";
      break;
    case kKindGroup:
      if (!d.group.empty()) e = "GROUP \"" + d.group + "\" ";
      break;
    case kKindSignal: {
      if (d.signal.empty()) break;
      const int s = d.signalSelection;
      // An empty level takes bit 0 of the selection.  A level filled in that
      // way follows the selection when it changes later (else choosing Rising
      // after Low would keep searching for the falling edge); a typed level
      // stays.
      if (d.level.empty() || d.levelFilled) {
        d.level = (s & 1) ? "1" : "0";
        d.levelFilled = true;
      }
      if (s >= 2 && s <= 7) e += "APPEAR ";
      e += d.signal + " " + d.level;
      if (PulseSelection(s)) {
        if (s >= 6) e += " NOT";
        e += " WITHIN " + d.pulseWidth + " NOT " + d.signal + " " + d.level;
      }
      e += " ";
      break;
    }
    default:
      // Expert uses the typed condition; Changes has none.
      return d.expression;
  }
  if (e != d.expression) d.changed = true;
  d.expression = std::move(e);
  return d.expression;
}

std::int32_t TRACE_FindDialogExecute(std::string& command, std::int32_t record) {
  TraceFindDialogState& d = D();
  const bool change = d.kind == kKindChanges;
  command = TRACE_GetObjectName(d.object) + (change ? ".FindChange " : ".Find ");
  command += record != TRACE_UNSET ? std::to_string(record) + ". " : ", ";
  if (!change) {
    if (d.expression.empty()) return 0;
    command += d.expression;
  }
  // The blank behind the last part of the condition is no part of the line.
  command = TrimmedEnd(std::move(command));
  TRACE_AppendSearchOptions(command);
  if (!RunInOwner(Owner(), command)) return 0;
  if (d.kind == kKindExpert) {
    HIST_Add(kHistListTraceFind, d.expression.c_str(), -1);
  } else if (d.kind == kKindCycle && !d.address.empty()) {
    const char* a = d.address.c_str();
    if (d.hll)
      HIST_Add(kHistListHll, a, -1);
    else if (d.address.find("--") != std::string::npos || d.address.find("++") != std::string::npos)
      HIST_AddRangeText(a, -1);
    else
      HIST_AddAddressText(a, -1);
  }
  d.changed = false;
  // The controls are described again only when a drop-down has a new
  // entry: that makes new controls on the display.
  WindowRecord* w = DialogWindow();
  if (w && ReadDropDownLists()) {
    WIN_MarkElementsChanged(*w, g_window.elements.data(), w->elementsVersion + 1);
    w->redraw |= kRedrawFull;
  }
  return 1;
}

void TRACE_AppendSearchOptions(std::string& text) {
  const TraceFindDialogState& d = D();
  if (d.direction == 1) text += " /Back";
  if (d.object && d.object->role == kTraceRoleFile) text += " /FILE";
  if (d.object && (d.object->viewFlags & 1)) text += " /HT";
}
