// The "Trace Goto" dialog: GOTO with preset targets and bookmark stepping
// for the trace window it was opened from.  Every button builds a GOTO line
// and runs it as a command of that window; the window follows the trace's
// current record while the dialog is open.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/cbf.h"
#include "core/host/state.h"
#include "core/wincmd.h"
#include "trace/bookmark.h"
#include "trace/core/tracemethod.h"
#include "trace/display/chartwin.h"
#include "trace/display/listwin.h"
#include "trace/display/tracesearch.h"
#include "trace/nesting.h"
#include "window/scr.h"
#include "window/win.h"
#include "window/windef.h"
#include "window/winelem.h"

namespace {

enum GotoElement : int {
  kElTarget = 1,
  kElGoto,
  kElPrevious,
  kElNext,
  kElFirst,
  kElLast,
  kElTrigger,
  kElRef,
  kElZero,
  kElTrack,
  kElCancel,
};

// Tracking mode of a trace window while one of its dialogs is open.
constexpr std::int32_t kTrackWhileDialog = 2;

// The texts of the dialog; they stay while the program runs.
struct GotoTexts {
  std::string prefix;  // "<object>.GOTO "
  std::string suffix;  // " /FILE" or six blanks, then " /HT" or four blanks
  std::string ref;     // "<object or parent>.REF()"
  std::string trigger = "0.";
  std::string track;   // "track.time()" or "track.record()"
  std::string text;    // the edited target
};

struct GotoDialog {
  GotoTexts texts;
  std::string names;  // the drop-down list: the bookmark names in double quotes, separated by 0x01
  std::vector<ElementEntry> elements;
};
GotoDialog g_goto;
void GotoReset() { g_goto = GotoDialog{}; }
KvnResetRegistration g_gotoReset(GotoReset);

// The tracking word of a trace window (list, chart or View); null for others.
std::int32_t* TrackingOf(WindowRecord& window) {
  if (TraceWindowState* s = TRACE_ListState(window)) return &s->trackMode;
  if (ChartWindowState* s = CHART_State(window)) return &s->trackMode;
  return TRACE_ViewTracking(window);
}

// The trace slot a trace window follows; null for other windows.
TraceSlot SlotOf(WindowRecord& window) {
  if (TraceWindowState* s = TRACE_ListState(window)) return s->slot;
  if (ChartWindowState* s = CHART_State(window)) return s->traceSlot;
  return TRACE_ViewSlot(window);
}

bool IsTraceWindow(WindowRecord& window) { return TrackingOf(window) != nullptr; }

// The trace bookmarks in the order of the drop-down (those with a time in
// time order, then those with a record only in position order), quoted.
std::vector<std::string> BookmarkNames() {
  const std::string list = BOOKMARK_ListTraceNames();
  std::vector<std::string> names;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\x01', start);
    if (end == std::string::npos) end = list.size();
    names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) {
    if (!list.empty()) list += '\x01';
    list += n;
  }
  return list;
}

WindowRecord* DialogWindow() { return WIN_FindByOwner(kTraceDialogId); }

// Runs GOTO to the target as a command of the window the dialog belongs to.
int RunTarget(const std::string& target) {
  WindowRecord* dialog = DialogWindow();
  WindowRecord* owner = dialog ? dialog->parent : nullptr;
  if (!owner) return 0;
  const std::string line = g_goto.texts.prefix + target + g_goto.texts.suffix;
  WIN_SetCurrent(owner);
  return WIN_ExecWindowCommand(line.c_str());
}

// Previous and Next: the neighbour of the bookmark named by the text, else
// (and past either end) the last or the first bookmark.
void StepBookmark(bool next) {
  const std::vector<std::string> names = BookmarkNames();
  if (names.empty()) return;
  const auto at = std::find(names.begin(), names.end(), g_goto.texts.text);
  std::size_t index;
  if (next)
    index = at != names.end() && at + 1 != names.end() ? static_cast<std::size_t>(at - names.begin()) + 1 : 0;
  else
    index = at != names.end() && at != names.begin() ? static_cast<std::size_t>(at - names.begin()) - 1
                                                      : names.size() - 1;
  g_goto.texts.text = names[index];
  RunTarget(g_goto.texts.text);
}

void PressGoto() {
  if (g_goto.texts.text.empty()) return;
  if (RunTarget(g_goto.texts.text)) g_goto.texts.text.clear();
}

int PutText(ElementValueArgs& args, std::string_view text) {
  if (!args.buffer || args.capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), args.capacity - 1);
  std::memcpy(args.buffer, text.data(), n);
  args.buffer[n] = '\0';
  return static_cast<int>(n);
}

int ElementState(int number) {
  switch (number) {
    case kElGoto: return g_goto.texts.text.empty() ? 2 : 0;
    case kElPrevious:
    case kElNext: return BookmarkNames().empty() ? 2 : 0;
    default: return 0;
  }
}

int DialogValue(const ElementEntry& e, ElementValueArgs& args) {
  switch (args.call) {
    case ElementCall::Query: return 1;
    case ElementCall::State: return ElementState(e.number);
    case ElementCall::Text:
      if (e.number == kElTarget) return PutText(args, g_goto.texts.text);
      return PutText(args, WIN_ElementLabel(e));
    case ElementCall::Command:
      switch (e.number) {
        case kElTarget: g_goto.texts.text = args.text ? args.text : ""; break;
        case kElGoto: PressGoto(); break;
        case kElPrevious: StepBookmark(false); break;
        case kElNext: StepBookmark(true); break;
        case kElFirst: RunTarget("-2000000000."); break;
        case kElLast: RunTarget("2000000000."); break;
        case kElTrigger: RunTarget(g_goto.texts.trigger); break;
        case kElRef: RunTarget(g_goto.texts.ref); break;
        case kElZero: RunTarget("0.0s"); break;
        case kElTrack: RunTarget(g_goto.texts.track); break;
        case kElCancel:
          if (WindowRecord* w = DialogWindow()) WIN_Close(*w);
          break;
        default: break;
      }
      // The command has run as a command of the trace window already.
      return 0;
    default: return 0;
  }
}

CommandEntry kLabelGoto{kCmdCommand, nullptr, nullptr, "  Goto   ", 0, nullptr, nullptr};
CommandEntry kLabelPrevious{kCmdCommand, nullptr, nullptr, "Previous ", 0, nullptr, nullptr};
CommandEntry kLabelNext{kCmdCommand, nullptr, nullptr, "  Next   ", 0, nullptr, nullptr};
CommandEntry kLabelFirst{kCmdCommand, nullptr, nullptr, "  First  ", 0, nullptr, nullptr};
CommandEntry kLabelLast{kCmdCommand, nullptr, nullptr, "  Last   ", 0, nullptr, nullptr};
CommandEntry kLabelTrigger{kCmdCommand, nullptr, nullptr, " Trigger ", 0, nullptr, nullptr};
CommandEntry kLabelRef{kCmdCommand, nullptr, nullptr, "   Ref   ", 0, nullptr, nullptr};
CommandEntry kLabelZero{kCmdCommand, nullptr, nullptr, "  Zero   ", 0, nullptr, nullptr};
CommandEntry kLabelTrack{kCmdCommand, nullptr, nullptr, "  Track  ", 0, nullptr, nullptr};
CommandEntry kLabelCancel{kCmdCommand, nullptr, nullptr, " Cancel  ", 0, nullptr, nullptr};

// Element kinds: a text label, an edit field with a list that reports every
// change and takes the input focus, and buttons whose state the handler gives.
constexpr int kKindText = 0;
constexpr int kKindField = 43;
constexpr int kKindButton = 9;

constexpr int kButtonWidth = 11;
constexpr int kDialogWidth = 4 * kButtonWidth;

ElementEntry Item(int number, int kind, const CommandEntry* label, const char* text, std::uint32_t word, int row,
                  int column, int width) {
  return WIN_PlacedElement(kind, number, text, row, column, width, label, &DialogValue, word);
}

void BuildElements() {
  std::vector<ElementEntry>& l = g_goto.elements;
  l.clear();
  const int b = kButtonWidth;
  l.push_back(Item(0, kKindText, nullptr, " Record / Time / Bookmark", 0, 0, 0, kDialogWidth));
  l.push_back(Item(kElTarget, kKindField, nullptr, g_goto.names.c_str(), 256, 1, 0, 3 * b - 1));
  l.push_back(Item(kElGoto, kKindButton, &kLabelGoto, nullptr, 0, 1, 3 * b, b - 1));
  l.push_back(Item(kElPrevious, kKindButton, &kLabelPrevious, nullptr, 0, 2, 0, b - 1));
  l.push_back(Item(kElNext, kKindButton, &kLabelNext, nullptr, 0, 2, b, b - 1));
  l.push_back(Item(kElFirst, kKindButton, &kLabelFirst, nullptr, 0, 2, 2 * b, b - 1));
  l.push_back(Item(kElLast, kKindButton, &kLabelLast, nullptr, 0, 2, 3 * b, b - 1));
  l.push_back(Item(kElTrigger, kKindButton, &kLabelTrigger, nullptr, 0, 3, 0, b - 1));
  l.push_back(Item(kElRef, kKindButton, &kLabelRef, nullptr, 0, 3, b, b - 1));
  l.push_back(Item(kElZero, kKindButton, &kLabelZero, nullptr, 0, 3, 2 * b, b - 1));
  l.push_back(Item(kElTrack, kKindButton, &kLabelTrack, nullptr, 0, 3, 3 * b, b - 1));
  l.push_back(Item(kElCancel, kKindButton, &kLabelCancel, nullptr, 0, 4, 3 * b, b - 1));
  l.push_back(ElementEntry{});
}

// Update pass of the dialog: a changed bookmark table gives the drop-down
// its new names (the controls are described again).
void DialogUpdate(WindowRecord& window) {
  std::string names = JoinNames(BookmarkNames());
  if (names != g_goto.names && !g_goto.elements.empty()) {
    g_goto.names = std::move(names);
    for (ElementEntry& e : g_goto.elements)
      if (e.number == kElTarget && e.enable) e.text = g_goto.names.c_str();
    WIN_MarkElementsChanged(window, g_goto.elements.data(), window.elementsVersion + 1);
  }
  WIN_KeepUpdating(window);
}

void BuildTexts(TraceSlot slot) {
  TraceObject* object = slot ? *slot : TRACE_Current();
  GotoTexts& t = g_goto.texts;
  t.prefix = TRACE_SlotMethodName(slot ? slot : TRACE_CurrentSlot) + ".GOTO ";
  t.suffix = object && object->role == kTraceRoleFile ? " /FILE" : "      ";
  t.suffix += slot == &TRACE_HtObject ? " /HT" : "    ";
  const TraceObject* named = object && object->parent ? object->parent : object;
  t.ref = std::string(TRACE_GetMethodName(named)) + ".REF()";
  t.trigger = "0.";
  t.track = object && TRACE_GetCycleFlag(object) ? "track.time()" : "track.record()";
}

}  // namespace

void TRACE_OpenGotoDialog(WindowRecord& owner) {
  while (WindowRecord* w = DialogWindow()) WIN_Close(*w);
  if (owner.child) WIN_Close(*owner.child);
  BuildTexts(SlotOf(owner));
  g_goto.names = JoinNames(BookmarkNames());
  BuildElements();
  WindowRecord* w = WIN_Recreate(kDefElements, 0, 1, 0, 0, 0, kTraceDialogId);
  if (!w) return;
  w->ownerTag = kTraceDialogId;
  w->title = "Trace Goto";
  w->close = &TRACE_DialogClosed;
  w->update = &DialogUpdate;
  w->geometry.elements = g_goto.elements.data();
  w->geometry.elementMask = 0xFFFFFFFFu;
  w->requestedWidth = kDialogWidth;
  w->requestedHeight = 5;
  owner.child = w;
  w->parent = &owner;
  // A window that tracks already (Track, ZoomTrack) keeps its own mode.
  if (std::int32_t* tracking = TrackingOf(owner); tracking && *tracking == 0) *tracking = kTrackWhileDialog;
  WIN_Open();
}

void TRACE_DialogClosed(WindowRecord& dialog) {
  WindowRecord* owner = dialog.parent;
  if (!owner) return;
  std::int32_t* tracking = TrackingOf(*owner);
  if (tracking && *tracking == kTrackWhileDialog) {
    *tracking = 0;
    owner->redraw |= kRedrawFull;
  }
}

int TRACE_BtnGoto(std::uintptr_t) {
  WindowRecord* w = WIN_Current();
  if (!w || !IsTraceWindow(*w)) w = WIN_LastEventWindow();
  if (!w || !IsTraceWindow(*w)) return 0;
  TRACE_OpenGotoDialog(*w);
  return 1;
}
