// The event pump of the display back end, the delivery of input records to
// the core and the orderly end of the program.
//
// The program runs in one thread.  X events are dispatched only when the
// core or a driver asks for it (the host's poll and wait services, the NET
// transport's receive wait) and while a screen request is interpreted; the
// widget callbacks that run meanwhile turn user actions into window-event
// records.  A record reaches the core only while the event-wait marker is
// set and the link-error flag is clear.
#include "platform/x11/x11.h"

#include <unistd.h>

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/Text.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/state.h"
#include "core/host/os.h"
#include "drivers/rem.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

struct EventState {
  XtIntervalId waitTimer = 0;  // the pending wait timer, 0 when none
  XtInputId callerInput = 0;
  std::vector<XtInputId> channelInputs;
  // Deferred input.
  bool statusShown = false;
  bool relayout = false;
  int editRequest = 0;  // window number + 1 of an edit window whose text was asked for
  bool messagePending = false;
  std::string message;
};

EventState g;

void Reset() { g = EventState{}; }
KvnResetRegistration g_reset(&Reset);

std::uint16_t Word(long v) { return static_cast<std::uint16_t>(v); }

void RemoveInputs() {
  if (g.callerInput) XtRemoveInput(g.callerInput);
  g.callerInput = 0;
  for (XtInputId id : g.channelInputs) XtRemoveInput(id);
  g.channelInputs.clear();
}

void TimerExpired(XtPointer, XtIntervalId*) { X11_WaitTimerExpired(); }

// A readable descriptor ends the wait; it is read by its owner afterwards.
void InputReady(XtPointer, int*, XtInputId*) { RemoveInputs(); }

void FlushEditText() {
  int window = g.editRequest - 1;
  g.editRequest = 0;
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  if (!rec->textModified || !rec->pane || !X11_DisplayOpen()) {
    X11_PostEditText(window, -1, {});
    return;
  }
  rec->textModified = 0;
  char* text = XmTextGetString(rec->pane);
  std::string_view all = text ? std::string_view(text) : std::string_view();
  std::size_t offset = 0;
  while (offset < all.size()) {
    std::size_t n = std::min<std::size_t>(4096, all.size() - offset);
    X11_PostEditText(window, static_cast<std::int32_t>(offset), all.substr(offset, n));
    offset += n;
  }
  X11_PostEditText(window, static_cast<std::int32_t>(offset), {});
  if (text) XtFree(text);
}

}  // namespace

// ---- Delivery ------------------------------------------------------------------------

bool X11_DeliverInput(const std::uint8_t* record, std::size_t length) {
  int& marker = OS_EventWaitMarker();
  if (DRV_LinkErrorFlag() || marker == 0) return false;
  HOST_QueueInputReply(record, length);
  marker = 2;
  return true;
}

bool X11_PostWords(std::initializer_list<std::uint16_t> words, std::string_view text) {
  std::vector<std::uint8_t> record;
  record.reserve(words.size() * 2 + text.size() + 1);
  for (std::uint16_t w : words) {
    record.push_back(static_cast<std::uint8_t>(w));
    record.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  record.insert(record.end(), text.begin(), text.end());
  if (text.size() % 2) record.push_back(0);
  return X11_DeliverInput(record.data(), record.size());
}

namespace {
// Texts in records are counted by 16-bit words and travel in one host
// record: longer texts are cut so that their length word stays true.
std::string_view Fit(std::string_view text, std::size_t fixedBytes) {
  std::size_t room = kHostRecordMax - 2 - fixedBytes - 1;
  return text.substr(0, std::min<std::size_t>({text.size(), room, 0xFFFF}));
}
}  // namespace

void X11_PostSize(int window, int columns, int lines) { X11_PostWords({0x6200, Word(window), Word(columns), Word(lines)}); }
void X11_PostRedraw(int window, int right, int bottom, int left, int top) {
  X11_PostWords({0x6201, Word(window), Word(right), Word(bottom), Word(left), Word(top)});
}
void X11_PostClose(int window) { X11_PostWords({0x6203, Word(window)}); }
void X11_PostScroll(int window, int action, int value) {
  X11_PostWords({0x6204, Word(window), Word(action), Word(value)});
}
void X11_PostSplit(int window, int axis, int count) { X11_PostWords({0x6205, Word(window), Word(axis), Word(count)}); }
void X11_PostScreenSize(int width, int height, int softkeys) {
  X11_PostWords({0x6206, Word(width), Word(height), Word(softkeys)});
}
void X11_PostWindowCommand(int window, int command) { X11_PostWords({0x6208, Word(window), Word(command)}); }
void X11_PostControlEvent(int window, int item) { X11_PostWords({0x620A, Word(window), Word(item)}); }
void X11_PostWindowEvent(int window, int code, int x, int y) {
  X11_PostWords({0x620B, Word(window), Word(code), Word(x), Word(y)});
}
void X11_PostDialogResult(int kind, std::string_view text) {
  text = Fit(text, 4);
  X11_PostWords({0x620C, Word((kind << 8) + static_cast<long>(text.size())), 0}, text);
}
void X11_PostEditText(int window, std::int32_t offset, std::string_view text) {
  text = Fit(text, 10);
  auto o = static_cast<std::uint32_t>(offset);
  X11_PostWords({0x620D, Word(window), Word(o & 0xFFFF), Word(o >> 16), Word(static_cast<long>(text.size()))}, text);
}
void X11_PostEditEvent(int window, std::string_view text1, std::string_view text2, int code) {
  text1 = text1.substr(0, std::min<std::size_t>(text1.size(), 255));
  text2 = text2.substr(0, std::min<std::size_t>(text2.size(), 255));
  std::string both(text1);
  both += text2;
  X11_PostWords({0x6213, Word(window), Word(code), Word(static_cast<long>(text2.size() << 8 | text1.size()))}, both);
}
bool X11_PickIfActive(int code) { return X11_PickEventIfActive(code, nullptr); }
void X11_PostFieldText(int window, std::string_view text) {
  text = Fit(text, 6);
  X11_PostWords({0x620E, Word(window), Word(static_cast<long>(text.size()))}, text);
}
void X11_PostFieldValue(int window, int cursor, int item, std::string_view text) {
  text = Fit(text, 10);
  X11_PostWords({0x6211, Word(window), Word(static_cast<long>(text.size())), Word(cursor), Word(item)}, text);
}
void X11_PostTextLine(int cursor, int code, std::string_view text) {
  text = Fit(text, 8);
  X11_PostWords({0x6202, Word(static_cast<long>(text.size())), Word(cursor), Word(code)}, text);
}
void X11_PostDroppedText(int window, int x, int y, std::string_view text) {
  text = Fit(text, 10);
  X11_PostWords({0x6218, Word(window), Word(x), Word(y), Word(static_cast<long>(text.size()))}, text);
}
void X11_PostPopupRequest(int code) { X11_PostWords({0x6223, Word(code)}); }

void X11_PostMessage(const char* text) {
  g.message = text ? text : "";
  g.messagePending = true;
}

void X11_SetStatusShown() { g.statusShown = true; }
void X11_SetRelayoutPending() { g.relayout = true; }
void X11_SetEditTextRequest(int window) { g.editRequest = window + 1; }

// ---- The pump ---------------------------------------------------------------------------

int X11_EventsPending() {
  if (!X11_DisplayOpen()) return 0;
  return XtAppPending(X11_Session().app) != 0 ? 1 : 0;
}

int X11_ProcessOneEvent() {
  if (!X11_DisplayOpen()) return 0;
  XtInputMask mask = XtAppPending(X11_Session().app);
  if (mask == 0) return 0;
  XtAppProcessEvent(X11_Session().app, mask);
  return 1;
}

void X11_DrainEvents() {
  while (X11_ProcessOneEvent() != 0) {
  }
}

int X11_WaitEvent(int descriptor, std::uint32_t ms) {
  g.callerInput = 0;
  if (!X11_DisplayOpen()) return static_cast<int>(ms);
  XtAppContext app = X11_Session().app;
  // A pending timer is never removed early: a later wait ends no later than
  // its deadline.
  if (ms != 0 && g.waitTimer == 0) g.waitTimer = XtAppAddTimeOut(app, ms, &TimerExpired, nullptr);
  if (descriptor != -1)
    g.callerInput = XtAppAddInput(app, descriptor, reinterpret_cast<XtPointer>(XtInputReadMask), &InputReady, nullptr);
  // A datagram on a remote channel ends the wait too, so remote requests are
  // served while the display is idle.
  for (int socket : REM_ChannelSockets())
    g.channelInputs.push_back(
        XtAppAddInput(app, socket, reinterpret_cast<XtPointer>(XtInputReadMask), &InputReady, nullptr));
  XtAppProcessEvent(app, XtIMAll);
  RemoveInputs();
  return 0;
}

void X11_CancelTimer() {}
void X11_WaitTimerExpired() { g.waitTimer = 0; }

void X11_FlushPendingInput() {
  if (g.statusShown && !DRV_LinkErrorFlag()) {
    g.statusShown = false;
    X11_PostWords({0x6217});
  }
  if (g.relayout) {
    g.relayout = false;
    X11Session& s = X11_Session();
    int count = 0;
    if (X11_DisplayOpen() && s.commandForm) {
      Dimension width = 0;
      X11Args a;
      a.Ptr(XmNwidth, &width);
      XtGetValues(s.commandForm, a.list(), a.count());
      count = (static_cast<int>(width) - 10) / std::max(1, X11_Metrics().softkeyWidth);
    }
    X11_PostScreenSize(s.width, s.height, count);
    X11_ClearMainAreaStore();
    if (X11_DisplayOpen() && s.mainPane) {
      X11Args a;
      a.Set(XmNbackground, s.statusBackground);
      XtSetValues(s.mainPane, a.list(), a.count());
    }
  }
  if (g.editRequest != 0) FlushEditText();
  if (g.messagePending) {
    g.messagePending = false;
    std::string_view text = Fit(g.message, 4);
    X11_PostWords({0x6222, Word(static_cast<long>(text.size()))}, text);
  }
}

// ---- Callbacks that post records -------------------------------------------------------------

void X11_PaneExpose(Widget, XtPointer client, XtPointer call) {
  int window = static_cast<int>(X11_ClientValue(client));
  XWindowRecord* rec = X11_WindowRecord(window);
  if (!rec) return;
  auto* cbs = static_cast<XmDrawingAreaCallbackStruct*>(call);
  int x = 0, y = 0, width = 10000, height = 10000;
  if (cbs && cbs->event && (cbs->event->type == Expose || cbs->event->type == GraphicsExpose)) {
    if (cbs->event->type == Expose) {
      x = cbs->event->xexpose.x;
      y = cbs->event->xexpose.y;
      width = cbs->event->xexpose.width;
      height = cbs->event->xexpose.height;
    } else {
      x = cbs->event->xgraphicsexpose.x;
      y = cbs->event->xgraphicsexpose.y;
      width = cbs->event->xgraphicsexpose.width;
      height = cbs->event->xgraphicsexpose.height;
    }
  }
  int cw = std::max<int>(1, static_cast<int>(rec->cellWidth));
  int ch = std::max<int>(1, static_cast<int>(rec->cellHeight));
  X11_PostRedraw(window, (x + width + cw - 1) / cw, (y + height + ch - 1) / ch, x / cw, y / ch);
}

void X11_ScrollCallback(Widget widget, XtPointer client, XtPointer call) {
  int window = static_cast<int>(X11_ClientValue(client));
  XWindowRecord* rec = X11_WindowRecord(window);
  auto* cbs = static_cast<XmScrollBarCallbackStruct*>(call);
  if (!rec || !cbs) return;
  bool horizontal = widget == rec->hScrollBar;
  int action = 0, value = 0;
  switch (cbs->reason) {
    case XmCR_VALUE_CHANGED: action = horizontal ? 65 : 66; value = cbs->value / 4096; break;
    case XmCR_DRAG: action = horizontal ? 49 : 50; value = cbs->value / 4096; break;
    case XmCR_INCREMENT: action = horizontal ? 1 : 2; break;
    case XmCR_DECREMENT: action = horizontal ? 4 : 8; break;
    case XmCR_PAGE_INCREMENT: action = horizontal ? 17 : 18; break;
    case XmCR_PAGE_DECREMENT: action = horizontal ? 20 : 24; break;
    default: return;
  }
  X11_PostScroll(window, action, value);
}

void DrawClientWheelCallback(Widget widget, XEvent*, String* params, Cardinal* count) {
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  bool down = count && *count >= 1 && params[0] && std::string_view(params[0]) == "2";
  X11_PostScroll(static_cast<int>(X11_ClientValue(data)), 52, down ? 120 : 0xFF88);
}

// ---- Keys of window panes ---------------------------------------------------------------

namespace {

// The window of a widget: the record whose shell holds it, -1 for none.
int WindowOfWidget(Widget widget) {
  Widget shell = widget;
  while (shell && !XtIsShell(shell)) shell = XtParent(shell);
  if (!shell) return -1;
  for (int w = 0; w < kX11Windows; ++w) {
    const XWindowRecord* rec = X11_WindowRecord(w);
    if (rec && rec->shell == shell) return w;
  }
  return -1;
}

// The character of a key press as the core takes it, or -1 for a key that
// means nothing here.
int PaneKey(XKeyEvent& event) {
  char buffer[8];
  KeySym sym = NoSymbol;
  XLookupString(&event, buffer, sizeof buffer, &sym, nullptr);
  int key;
  switch (sym) {
    case XK_Escape: key = 27; break;
    case XK_Return: case XK_KP_Enter: key = 13; break;
    case XK_Tab: key = 9; break;
    case XK_BackSpace: case XK_Delete: case XK_Left: key = 8; break;
    default:
      if (sym > 255) return -1;
      key = static_cast<int>(sym);
      break;
  }
  if (event.state & ControlMask) key = key >= 'a' && key <= 'z' ? key - 96 : key - 64;
  return key;
}

// A key typed into a pane that does not take keys goes to the main command
// line, as if typed there.
void KeyToCommandLine(int key) {
  if (key < 32 && key != 13) return;
  X11_FocusMainCommandLine();
  Widget line = X11_Session().commandLine;
  if (key == 13 || !line || !X11_DisplayOpen()) return;
  const char text[2] = {static_cast<char>(key), 0};
  const XmTextPosition at = XmTextGetInsertionPosition(line);
  XmTextInsert(line, at, const_cast<char*>(text));
  XmTextSetInsertionPosition(line, at + 1);
}

}  // namespace

void DrawClientKeyCallback(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!event) return;
  X11_KeepEventTime(event);
  int code = 0;
  if (count && *count >= 1 && params[0]) {
    const std::string_view p(params[0]);
    for (std::size_t i = 0; i < std::min<std::size_t>(p.size(), 3) && p[i] >= '0' && p[i] <= '9'; ++i)
      code = code * 10 + (p[i] - '0');
  }
  const int window = WindowOfWidget(widget);
  switch (code) {
    case 998:
      X11_PastePrimaryInto(widget, window);
      return;
    case 999: {
      if (event->type != KeyPress) return;
      const int key = PaneKey(event->xkey);
      if (key < 0) return;
      const XWindowRecord* rec = X11_LiveWindow(window);
      if (rec && (rec->style & 0x0100)) {
        X11_PostWindowEvent(window, key + 256, 0, 0);
        return;
      }
      KeyToCommandLine(key);
      return;
    }
    case 0: {
      // Pressed over the main window: help on the message shown when the
      // pointer is on the message line, on the area under the pointer when
      // nothing is typed; else help on the command typed or the window.
      X11_KeepPickPosition(event);
      const X11Session& s = X11_Session();
      Widget shell = widget;
      while (shell && !XtIsShell(shell)) shell = XtParent(shell);
      if (window < 0 && shell == s.shell && s.commandLine && event->type == KeyPress && !X11_PickMode()) {
        const int area = X11_MainAreaAt(event->xkey.x_root, event->xkey.y_root);
        char* text = XmTextGetString(s.commandLine);
        const bool empty = !text || std::string_view(text).find_first_not_of(" \t") == std::string_view::npos;
        XtFree(text);
        if (empty || area == 3) {
          X11_PostPick(area, event);
          return;
        }
      }
      // The window the key was pressed in is the one the pointer is in.
      const XWindowRecord* rec = X11_LiveWindow(window);
      if (rec && !(rec->style & 0x10)) X11_PostWindowEvent(window, 6, 0, 0);
      X11_PostWords({0x6214});
      return;
    }
    case 12: case 16: case 17: case 18: case 19:
      if (window >= 0) X11_PostWindowEvent(window, code, 0, 0);
      return;
    default:
      if (window >= 0) X11_PostScroll(window, code, 0);
      return;
  }
}

void X11_WindowDeleteCallback(Widget, XtPointer client, XtPointer) {
  X11_PostClose(static_cast<int>(X11_ClientValue(client)));
}
