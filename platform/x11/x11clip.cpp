// Text in and out of the program: the clipboard, the PRIMARY selection,
// drag and drop, and the Edit entries of the window menus.
#include <X11/Xatom.h>
#include <Xm/CutPaste.h>
#include <Xm/DragDrop.h>
#include <Xm/Text.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "platform/x11/x11priv.h"

namespace {

// A locked clipboard is retried this many times, 20 ms apart, before the
// copy is given up.
constexpr int kClipboardTries = 50;
constexpr std::size_t kDragTextMax = 255;
// Texts of an edit event carry their length in one byte.
constexpr std::size_t kPasteMax = 255;

struct ClipModule {
  std::string accumulator;
  std::string dragText;
  int dropX = 0, dropY = 0;
  Time lastEventTime = 0;
};
ClipModule g;
void Reset() { g = ClipModule{}; }
KvnResetRegistration g_reset(&Reset);

// Runs a clipboard call until it answers other than locked, a bounded number
// of times; the last answer.
template <typename Call>
int Retry(Call call, const char* what) {
  int status = ClipboardLocked;
  for (int i = 0; i < kClipboardTries; ++i) {
    status = call();
    if (status != ClipboardLocked) return status;
    usleep(20000);
  }
  OS_ConsolePrint((std::string("clipboard locked: ") + what + " given up").c_str());
  return status;
}

Time EventTime() {
  if (g.lastEventTime) return g.lastEventTime;
  return X11_DisplayOpen() ? XtLastTimestampProcessed(X11_Session().display) : CurrentTime;
}

// The text of a STRING selection value as the core takes it: a value of 255
// characters or more arrives as an empty text.
std::string_view SelectionText(Atom* type, XtPointer value, unsigned long* length) {
  if (!type || *type != XA_STRING || !value || !length || *length == 0) return {};
  std::string_view text(static_cast<const char*>(value), *length);
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return text.size() >= kPasteMax ? std::string_view() : text;
}

// The PRIMARY value asked for by the paste operation: for the input of the
// core (window 0, code 7).
void PrimaryArrived(Widget, XtPointer client, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
  const long window = X11_ClientValue(client);
  if (type && *type == XA_STRING && value && length && *length > 0)
    X11_PostEditEvent(static_cast<int>(window >> 8), SelectionText(type, value, length), {},
                      static_cast<int>(window & 0xFF));
  if (value) XtFree(static_cast<char*>(value));
}

void RequestPrimary(Widget widget, int window, int code) {
  if (!widget || !X11_DisplayOpen()) return;
  XtGetSelectionValue(widget, XA_PRIMARY, XA_STRING, &PrimaryArrived, X11_ClientData(window << 8 | code),
                      EventTime());
}

// ---- Drag and drop -------------------------------------------------------------------

Boolean ConvertDrag(Widget widget, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                    unsigned long* length, int* format) {
  X11Session& s = X11_Session();
  if (!selection || *selection != XInternAtom(XtDisplay(widget), "_MOTIF_DROP", False)) return False;
  Atom as = 0;
  if (*target == s.compoundTextAtom) as = s.compoundTextAtom;
  else if (*target == XA_STRING) as = XA_STRING;
  else return False;
  char* copy = XtMalloc(static_cast<Cardinal>(g.dragText.size() + 1));
  std::memcpy(copy, g.dragText.c_str(), g.dragText.size() + 1);
  *type = as;
  *value = copy;
  *length = g.dragText.size() + 1;
  *format = 8;
  return True;
}

void DragFinished(Widget, XtPointer, XtPointer) { X11_SetDragInProgress(false); }

void PaneTransfer(Widget, XtPointer client, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
  if (type && *type == X11_Session().compoundTextAtom && value && length) {
    std::string_view text(static_cast<const char*>(value), *length);
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    X11_PostDroppedText(static_cast<int>(X11_ClientValue(client)), g.dropX, g.dropY, text);
  }
  if (value) XtFree(static_cast<char*>(value));
}

bool OffersCompoundText(Widget dragContext) {
  Atom* targets = nullptr;
  Cardinal count = 0;
  X11Args a;
  a.Ptr(XmNexportTargets, &targets).Ptr(XmNnumExportTargets, &count);
  XtGetValues(dragContext, a.list(), a.count());
  for (Cardinal i = 0; i < count && targets; ++i)
    if (targets[i] == X11_Session().compoundTextAtom) return true;
  return false;
}

void PaneDrop(Widget widget, XtPointer, XtPointer call) {
  auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
  if (!drop) return;
  g.dropX = drop->x;
  g.dropY = drop->y;
  X11Args a;
  XmDropTransferEntryRec entry{};
  if (OffersCompoundText(drop->dragContext) && drop->dropAction == XmDROP && drop->operation == XmDROP_COPY) {
    XtPointer window = nullptr;
    X11Args get;
    get.Ptr(XmNuserData, &window);
    XtGetValues(widget, get.list(), get.count());
    entry.target = X11_Session().compoundTextAtom;
    entry.client_data = window;
    a.Ptr(XmNdropTransfers, &entry).Set(XmNnumDropTransfers, 1).Ptr(XmNtransferProc, &PaneTransfer);
  } else {
    drop->dropSiteStatus = XmINVALID_DROP_SITE;
    a.Set(XmNtransferStatus, XmTRANSFER_FAILURE).Set(XmNnumDropTransfers, 0);
  }
  XmDropTransferStart(drop->dragContext, a.list(), a.count());
}

// ---- Edit entries of the window menus -------------------------------------------------

int WindowOf(XtPointer client) { return static_cast<int>(X11_ClientValue(client)); }

// The editable text pane of a window, null for other windows.
Widget EditPane(int window) {
  XWindowRecord* rec = X11_LiveWindow(window);
  return rec && (rec->style & 0x10) && rec->pane ? rec->pane : nullptr;
}

XEvent* EventOf(XtPointer call) {
  auto* cbs = static_cast<XmAnyCallbackStruct*>(call);
  return cbs ? cbs->event : nullptr;
}

template <int kCode>
void EditAction(Widget, XtPointer client, XtPointer call) {
  if (X11_PickIfActive(110)) return;
  const int window = WindowOf(client);
  Widget pane = EditPane(window);
  if (!pane) {
    X11_PostWindowEvent(window, kCode, 0, 0);
    return;
  }
  const char* action = kCode == 19 ? "unkill" : kCode == 18 ? "delete-selection" : kCode == 17 ? "copy-primary"
                     : kCode == 12 ? "copy-clipboard" : "cut-clipboard";
  XtCallActionProc(pane, XmStr(action), EventOf(call), nullptr, 0);
}

template <int kHelp, int kCommand>
void ToClipboard(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(kHelp)) return;
  const int window = WindowOf(client);
  Widget pane = EditPane(window);
  if (!pane) {
    X11_PostWindowCommand(window, kCommand);
    return;
  }
  if (char* text = XmTextGetString(pane)) {
    X11_CopyToClipboard(text);
    XtFree(text);
  }
}

template <bool kStore>
void Position(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(113)) return;
  const int window = WindowOf(client);
  Widget pane = EditPane(window);
  if (!pane) {
    X11_PostEditEvent(window, {}, {}, kStore ? 4 : 5);
    return;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (kStore) rec->savedTextPosition = static_cast<std::uint32_t>(XmTextGetInsertionPosition(pane));
  else XmTextSetInsertionPosition(pane, static_cast<XmTextPosition>(rec->savedTextPosition));
}

struct EditItem {
  std::string_view label;
  XtCallbackProc callback;
};
const EditItem kEditItems[] = {
    {"Undo", &EditAction<19>},
    {"Delete", &EditAction<18>},
    {"Paste", &EditAction<17>},
    {"Copy", &EditAction<12>},
    {"Cut", &EditAction<16>},
    {"To Clipboard", &ToClipboard<125, -6>},
    {"To Clipboard all", &ToClipboard<132, -11>},
    {"Store Position", &Position<true>},
    {"Recall Position", &Position<false>},
};

}  // namespace

XtCallbackProc X11_EditItemCallback(std::string_view label) {
  for (const EditItem& item : kEditItems)
    if (item.label == label) return item.callback;
  return nullptr;
}

void X11_KeepEventTime(const XEvent* event) {
  if (!event) return;
  switch (event->type) {
    case KeyPress:
    case KeyRelease:
      g.lastEventTime = event->xkey.time;
      break;
    case ButtonPress:
    case ButtonRelease:
      g.lastEventTime = event->xbutton.time;
      break;
    default:
      break;
  }
}

void X11_CopyToClipboard(std::string_view text) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen()) return;
  X11_PopdownTooltips();
  const Window window = s.shell ? XtWindow(s.shell) : 0;
  if (!window) return;
  XmString label = XmStringCreateLocalized(XmStr("to_clipbd"));
  long item = 0;
  const int started = Retry([&] { return XmClipboardStartCopy(s.display, window, label, 0, nullptr, nullptr, &item); },
                            "start of copy");
  XmStringFree(label);
  if (started != ClipboardSuccess) return;
  const std::string data(text);  // with its terminating zero
  const int copied = Retry(
      [&] {
        return XmClipboardCopy(s.display, window, item, XmStr("STRING"), const_cast<char*>(data.c_str()),
                               static_cast<unsigned long>(data.size() + 1), 0, nullptr);
      },
      "copy");
  if (copied != ClipboardSuccess) {
    XmClipboardCancelCopy(s.display, window, item);
    return;
  }
  Retry([&] { return XmClipboardEndCopy(s.display, window, item); }, "end of copy");
}

void X11_AccumulateClipboard(int mode, std::string_view text) {
  if (mode == 0) g.accumulator.clear();
  g.accumulator += text;
  if (mode == 2) {
    X11_CopyToClipboard(g.accumulator);
    g.accumulator.clear();
  }
}

void X11_Paste(int source) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen()) return;
  if (source != 1) {
    RequestPrimary(s.shell, 0, 7);
    return;
  }
  const Window window = s.shell ? XtWindow(s.shell) : 0;
  if (!window) return;
  char buffer[512] = {};
  unsigned long length = 0;
  long id = 0;
  const int status = Retry(
      [&] { return XmClipboardRetrieve(s.display, window, XmStr("STRING"), buffer, sizeof buffer - 1, &length, &id); },
      "paste");
  if (status != ClipboardSuccess) return;
  std::string_view text(buffer, std::min<unsigned long>(length, sizeof buffer - 1));
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  // A text longer than the edit event carries does not fit: nothing is sent.
  if (text.size() > kPasteMax) return;
  X11_PostEditEvent(0, text, {}, 7);
}

void X11_PastePrimaryInto(Widget widget, int window) { RequestPrimary(widget, window, 6); }

void X11_StartDrag(std::string_view text) {
  if (!X11_DisplayOpen()) return;
  XEvent* event = nullptr;
  Widget source = X11_DragSource(&event);
  if (!source || !event) return;
  g.dragText = std::string(text.substr(0, std::min(text.size(), kDragTextMax)));
  X11Session& s = X11_Session();
  Atom targets[1] = {s.compoundTextAtom};
  X11Args a;
  a.Ptr(XmNexportTargets, targets).Set(XmNnumExportTargets, 1).Set(XmNdragOperations, XmDROP_COPY)
      .Ptr(XmNconvertProc, &ConvertDrag).Set(XmNblendModel, XmBLEND_ALL);
  Widget context = XmDragStart(source, event, a.list(), a.count());
  if (context) XtAddCallback(context, XmNdragDropFinishCallback, &DragFinished, nullptr);
  X11_SetDragInProgress(true);
  X11_PopdownTooltips();
}

void X11_RegisterPaneDropSite(Widget pane) {
  if (!pane || !X11_DisplayOpen()) return;
  Atom targets[1] = {X11_Session().compoundTextAtom};
  X11Args a;
  // The pane of a dialog window is the form of its items: its text fields
  // and lists are drop sites of their own, which Motif refuses (with a
  // toolkit warning for each) inside a simple drop site.
  a.Ptr(XmNimportTargets, targets).Set(XmNnumImportTargets, 1).Set(XmNdropSiteOperations, XmDROP_COPY)
      .Set(XmNdropSiteType, XmDROP_SITE_COMPOSITE).Ptr(XmNdropProc, &PaneDrop);
  XmDropSiteRegister(pane, a.list(), a.count());
}
