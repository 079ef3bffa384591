// Pointer actions of the drawing panes, the items of the window menus,
// Escape and Help keys in text fields, the clicks that answer a
// context-help pick, the gauge spans and the bell's rule.
#include <Xm/RowColumn.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

// ---- Pure parts -------------------------------------------------------------------------

int X11_ClickCode(X11ClickState& state, int action, unsigned long time, int multiClickMs) {
  // Turns raw button actions into click codes. A press, 2 or 13, becomes the double-click code 4
  // or 15 if the matching release, 3 or 14, came at most multiClickMs earlier. With a release at
  // 1000 and a limit of 200, a press at 1180 gives 4 and one at 1201 gives 2.
  switch (action) {
    case 2:
    case 13: {
      int code = action;
      if (state.releaseSeen && state.releaseAction == (action == 2 ? 3 : 14)) {
        const long long since = static_cast<long long>(time) - static_cast<long long>(state.releaseTime);
        if (since - multiClickMs <= 0) code = action == 2 ? 4 : 15;
      }
      // A press uses up the remembered release, so the next double click needs a release of its
      // own.
      state.releaseSeen = false;
      return code;
    }
    case 3:
    case 14:
      state.releaseSeen = true;
      state.releaseTime = time;
      state.releaseAction = action;
      return action;
    default:
      // Other actions pass through and leave the remembered release untouched.
      return action;
  }
}

X11ScrollStep X11_DragScrollStep(X11DragScroll& drag, int x, int y, bool flag) {
  // The larger movement since the last event picks the axis. One axis reports the distance from
  // the start of the drag (145, 146), the other only the last step (129, 130), and flag exchanges
  // the two roles. Without flag, a drag from (100, 100), last at (110, 100), that moves to (112,
  // 130) has dx 2 and dy 30 and gives 145 with value 30. A tie gives the last-step code.
  const int dx = std::abs(x - drag.lastX), dy = std::abs(y - drag.lastY);
  const int previousX = drag.lastX, previousY = drag.lastY;
  drag.lastX = x;
  drag.lastY = y;
  if (flag) return dy < dx ? X11ScrollStep{146, x - drag.startX} : X11ScrollStep{130, y - previousY};
  return dx < dy ? X11ScrollStep{145, y - drag.startY} : X11ScrollStep{129, x - previousX};
}

X11GaugeSpan X11_GaugeSpanOf(const std::uint8_t* record, int width) {
  X11GaugeSpan span;
  // No record or no width gives the default span. Otherwise at least four bytes of the record are
  // read.
  if (!record || width <= 0) return span;
  int a = 0, m = 0;
  // In a record of type 1 the third byte is a marker and the bar starts at 0; in other types it is
  // the start of the bar.
  if (record[0] == 1) {
    m = record[2];
  } else {
    a = record[2];
  }
  const int e = record[3];
  const int W = width;
  // Positions count in half percents, 0 to 200. The start rounds down and the end rounds up, and
  // any value above 0 moves at least one pixel. For a = 50, e = 100 and W = 101 the span is 25 to
  // 50.
  int xs = a * (W - 1) / 200;
  if (a > 0) xs = std::max(xs, 1);
  if (a >= 200) xs = W - 1;
  int xe = (e * (W - 1) + 199) / 200;
  if (e > 0) xe = std::max(xe, 1);
  if (e >= 200) xe = W;
  // On a narrow gauge both ends can fall on one pixel; a range that isn't empty still shows one.
  if (xe <= xs && e > a) xe = xs + 1;
  span.start = xs;
  span.end = std::min(xe, W);
  // The marker counts from 1, because 0 means none: 1 lies on pixel 0 and 201 on the last pixel.
  if (m != 0) span.marker = std::clamp((m - 1) * (W - 1) / 200, 0, W - 1);
  return span;
}

int X11_BellPercent(std::int8_t volume) {
  // Volumes up to 10 give 0 to 100 percent, and 11 to 20 give negative percents: 3 gives 30, 15
  // gives 150 and then -50, and 20 gives -100. Above 20 the result is 0, the bell's base volume.
  int percent = volume * 10;
  if (percent > 200) percent = 0;
  else if (percent > 100) percent = 100 - percent;
  // XBell refuses a percent outside -100 .. 100 with a protocol error.
  return std::clamp(percent, -100, 100);
}

bool X11BellGate::Ring(std::uint64_t nowMs) {
  // A refused ring doesn't move last_, so a steady stream of requests still rings each time more
  // than 400 ms have passed. If the clock is behind last_, the unsigned difference is huge and the
  // bell rings.
  if (recorded_ && nowMs - last_ <= 400) return false;
  last_ = nowMs;
  recorded_ = true;
  return true;
}

// ---- Picking and pointer state -----------------------------------------------------------

namespace {

struct PickModule {
  int pickX = 0, pickY = 0;
  X11ClickState clicks;
  X11DragScroll drag;
  int dragWindow = -1;
  // The pane of the last press with action 2 outside pick mode. X11_ForgetDragSource has to clear
  // it before the widget becomes invalid.
  Widget dragSource = nullptr;
  // A copy, because the event passed to an action procedure needn't outlive the call.
  XEvent dragEvent{};
  // The pane whose context-button press asked for its menu: the release of
  // that press asks for nothing more, so the menu stays posted.
  Widget menuPress = nullptr;
};
PickModule g;
void Reset() { g = PickModule{}; }
KvnResetRegistration g_reset(&Reset);

// Reads the number stored in the widget's user data, 0 for no widget. Panes hold a window number,
// for scrolling also flag 0x100; dialog fields hold the window in the upper 16 bits and the item
// in the lower.
long UserData(Widget widget) {
  if (!widget) return 0;
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  return X11_ClientValue(data);
}

// The pick position of an event: its root position plus 10.
void TakePickPosition(const XEvent* event) {
  // With no event, or one of another type, the previous position stays.
  if (!event) return;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      g.pickX = event->xbutton.x_root + 10;
      g.pickY = event->xbutton.y_root + 10;
      break;
    case KeyPress:
    case KeyRelease:
      g.pickX = event->xkey.x_root + 10;
      g.pickY = event->xkey.y_root + 10;
      break;
    case MotionNotify:
      g.pickX = event->xmotion.x_root + 10;
      g.pickY = event->xmotion.y_root + 10;
      break;
    default:
      break;
  }
}

// Reads the leading digits of the action's first parameter, at most the given number: "128" with a
// limit of 2 gives 12. A missing parameter or one that doesn't start with a digit gives 0.
int ParamNumber(String* params, Cardinal* count, std::size_t digits) {
  if (!count || *count < 1 || !params || !params[0]) return 0;
  const std::string_view p(params[0]);
  int n = 0;
  for (std::size_t i = 0; i < std::min(p.size(), digits) && p[i] >= '0' && p[i] <= '9'; ++i) n = n * 10 + (p[i] - '0');
  return n;
}

}  // namespace

// Ends pick mode before the answer is posted, so one pick gives one answer.
void X11_PostPick(int code, const XEvent* event) {
  TakePickPosition(event);
  X11_SetPickMode(false);
  X11_UpdatePointerState();
  X11_PostWords({0x621C, static_cast<std::uint16_t>(code)});
}

// True means that the event was used up by the pick and the caller must not act on it as well.
bool X11_PickEventIfActive(int code, const XEvent* event) {
  if (!X11_PickMode()) return false;
  X11_PostPick(code, event);
  return true;
}

// Doesn't touch the pick position; a caller with an event stores it first.
void X11_PostControlPick(int window, int item) {
  X11_SetPickMode(false);
  X11_UpdatePointerState();
  X11_PostWords({0x621D, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(item)});
}

// Ends the pick without posting an answer. Escape uses the result to decide whether it still has
// to close the window.
bool X11_LeavePickMode() {
  if (!X11_PickMode()) return false;
  X11_SetPickMode(false);
  X11_UpdatePointerState();
  return true;
}

void X11_KeepPickPosition(const XEvent* event) { TakePickPosition(event); }

int X11_MainAreaAt(int rootX, int rootY) {
  const X11Session& s = X11_Session();
  if (!X11_DisplayOpen()) return 4;
  auto holds = [&](Widget w) {
    // An unmanaged or unrealized widget has no place on the screen and can't hold the point.
    if (!w || !XtIsManaged(w) || !XtWindow(w)) return false;
    Position x = 0, y = 0;
    XtTranslateCoords(w, 0, 0, &x, &y);
    Dimension width = 0, height = 0;
    X11Args a;
    a.Ptr(XmNwidth, &width).Ptr(XmNheight, &height);
    XtGetValues(w, a.list(), a.count());
    return rootX >= x && rootX < x + width && rootY >= y && rootY < y + height;
  };
  struct Area {
    Widget widget;
    int code;
  };
  const Area areas[] = {{s.messagePane, 3}, {s.statusBar, 5}, {s.toolbar, 2}, {s.commandFrame, 4}, {s.mainPane, 1}};
  // The first area that holds the point wins, so the order of the list decides where areas
  // overlap. A point in none of them gives 4, the same code as the command frame.
  for (const Area& a : areas)
    if (holds(a.widget)) return a.code;
  return 4;
}

int X11_PickX() { return g.pickX; }
int X11_PickY() { return g.pickY; }
void X11_SetPickX(int x) { g.pickX = x; }

Widget X11_DragSource(XEvent** event) {
  // The caller gets a pointer to the module's own copy, which the next press overwrites.
  if (event) *event = &g.dragEvent;
  return g.dragSource;
}

void X11_ForgetDragSource(Widget widget) {
  if (g.dragSource == widget) g.dragSource = nullptr;
  if (g.menuPress == widget) g.menuPress = nullptr;
}

// ---- Action procedures ---------------------------------------------------------------------

void DrawClientClickCallback(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!event) return;
  int p = ParamNumber(params, count, 2);
  unsigned long time = 0;
  int x = 0, y = 0;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      time = event->xbutton.time;
      x = event->xbutton.x;
      y = event->xbutton.y;
      break;
    case MotionNotify:
      time = event->xmotion.time;
      x = event->xmotion.x;
      y = event->xmotion.y;
      break;
    default:
      break;
  }
  const int window = static_cast<int>(UserData(widget));
  X11Session& s = X11_Session();
  X11_KeepEventTime(event);
  if (p == 5) {
    // Keeps the widget and the button event of the request in the session, posts 5, and then goes
    // on to post 1 at the same position.
    s.popupWidget = widget;
    if (event->type == ButtonPress || event->type == ButtonRelease) s.popupEvent = event->xbutton;
    g.menuPress = event->type == ButtonPress ? widget : nullptr;
    X11_PostWindowEvent(window, 5, x, y);
    p = 1;
  } else if (p == 1 && event->type == ButtonRelease && g.menuPress) {
    // The note is cleared whichever pane gets the release. Only a release in the pane of the press
    // is swallowed; in another pane it is posted as 1.
    const bool same = g.menuPress == widget;
    g.menuPress = nullptr;
    if (same) return;
  } else if (p == 2 && X11_PickMode()) {
    // A press that answers a pick is posted as 21. It starts no drag and doesn't enter the click
    // state, so it can't become part of a double click.
    TakePickPosition(event);
    X11_LeavePickMode();
    p = 21;
  } else {
    // Stored before X11_ClickCode may turn the press into 4, so the second press of a double click
    // is a drag source too.
    if (p == 2) {
      g.dragSource = widget;
      g.dragEvent = *event;
    }
    p = X11_ClickCode(g.clicks, p, time, s.multiClickTime);
  }
  X11_PostWindowEvent(window, p, x, y);
}

void DrawClientScrollCallback(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!event) return;
  int a = 0, b = 0;
  if (event->type == ButtonPress || event->type == ButtonRelease) {
    a = event->xbutton.x_root;
    b = event->xbutton.y_root;
  } else if (event->type == MotionNotify) {
    a = event->xmotion.x_root;
    b = event->xmotion.y_root;
  }
  const long data = UserData(widget);
  const int window = static_cast<int>(data & 0xFF);
  const bool flag = data & 0x100;
  const std::string_view p = count && *count >= 1 && params && params[0] ? std::string_view(params[0]) : "";
  // "1" starts a drag with start and last position equal, "2" ends it with 144, and any other
  // parameter is a movement. Root coordinates keep the distances right even if the pane moves
  // under the pointer.
  if (p == "1") {
    g.drag = X11DragScroll{a, b, a, b};
    g.dragWindow = window;
    return;
  }
  if (p == "2") {
    X11_PostScroll(window, 144, 0);
    return;
  }
  const X11ScrollStep step = X11_DragScrollStep(g.drag, a, b, flag);
  X11_PostScroll(window, step.action, step.value);
}

void GenericClientEscapeCallback(Widget widget, XEvent*, String*, Cardinal*) {
  // The first Escape only leaves pick mode; the window is closed only when no pick was running.
  if (X11_LeavePickMode()) return;
  X11_PostClose(static_cast<int>(UserData(widget)));
}

void DialogTextEscapeCallback(Widget widget, XEvent*, String*, Cardinal*) {
  if (X11_LeavePickMode()) return;
  X11_PostClose(static_cast<int>((UserData(widget) >> 16) & 0xFFFF));
}

void ContextHelpCallback(Widget, XEvent* event, String* params, Cardinal* count) {
  X11_PickEventIfActive(ParamNumber(params, count, 3), event);
}

void BrowserTextHelpCallback(Widget, XEvent* event, String*, Cardinal*) { X11_PickEventIfActive(128, event); }

void DialogTextHelpCallback(Widget widget, XEvent* event, String*, Cardinal*) {
  if (!X11_PickMode()) return;
  // Has to be done here, because X11_PostControlPick takes no event.
  TakePickPosition(event);
  const long data = UserData(widget);
  X11_PostControlPick(static_cast<int>((data >> 16) & 0xFFFF), static_cast<int>(data & 0xFFFF));
}

void DialogGaugeHelpCallback(Widget widget, XEvent* event, String*, Cardinal*) {
  if (!X11_PickMode() || !widget) return;
  TakePickPosition(event);
  // The window and item numbers are kept on the gauge's parent, not on the gauge itself.
  const long data = UserData(XtParent(widget));
  X11_PostControlPick(static_cast<int>((data >> 16) & 0xFFFF), static_cast<int>(data & 0xFFFF));
}

namespace {

const XEvent* EventOf(XtPointer call) {
  const auto* cbs = static_cast<const XmAnyCallbackStruct*>(call);
  return cbs ? cbs->event : nullptr;
}

}  // namespace

// ---- Items of the window menus ---------------------------------------------------------------

namespace {

void SetCellSize(int window, int width, int height) {
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  // A cell of at least one pixel keeps later arithmetic and the resize increments from meeting
  // zero.
  rec->cellWidth = static_cast<std::uint32_t>(std::max(width, 1));
  rec->cellHeight = static_cast<std::uint32_t>(std::max(height, 1));
  X11Args a;
  // With these increments the window manager resizes the shell in whole cells.
  a.Set(XmNwidthInc, static_cast<int>(rec->cellWidth)).Set(XmNheightInc, static_cast<int>(rec->cellHeight));
  XtSetValues(rec->shell, a.list(), a.count());
}

int WindowOf(XtPointer client) { return static_cast<int>(X11_ClientValue(client)); }

void CommandlineItem(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(121)) return;
  // The frame position is reported before the command is posted, so it is queued or handled first.
  X11_ReportFramePosition(WindowOf(client));
  X11_PostWindowCommand(WindowOf(client), 0);
}
void ResetItem(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(113)) return;
  const XWindowRecord* rec = X11_LiveWindow(WindowOf(client));
  // Windows with style bit 0x10 ignore the item.
  if (rec && (rec->style & 0x10)) return;
  X11_PostEditEvent(WindowOf(client), {}, {}, 8);
}
// The client data already carries the window number, so the help code and command are template
// arguments and each pair gives a callback of its own.
template <int kHelp, int kCommand>
void CommandItem(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(kHelp)) return;
  X11_PostWindowCommand(WindowOf(client), kCommand);
}
template <int kSize>
void FontItem(Widget, XtPointer client, XtPointer) {
  if (X11_PickIfActive(124)) return;
  const X11Metrics& m = X11_Metrics();
  const int window = WindowOf(client);
  if (kSize == 0) SetCellSize(window, m.smallCellWidth, m.smallCellHeight);
  if (kSize == 1) SetCellSize(window, m.cellWidth, m.cellHeight);
  if (kSize == 2) SetCellSize(window, m.largeCellWidth, m.largeCellHeight);
  // Small, medium and large post -3, -4 and -5, after the new cell size is stored.
  X11_PostWindowCommand(window, -3 - kSize);
}

struct MenuItem {
  std::string_view label;
  XtCallbackProc callback;
};
const MenuItem kMenuItems[] = {
    {"Commandline", &CommandlineItem},
    {"Reset Position", &ResetItem},
    {"Freeze", &CommandItem<122, -1>},
    {"Freeze Parameter", &CommandItem<129, -8>},
    {"Small Font", &FontItem<0>},
    {"Medium Font", &FontItem<1>},
    {"Large Font", &FontItem<2>},
    {"Print", &CommandItem<123, -2>},
    {"Print all", &CommandItem<131, -10>},
    {"Store Command", &CommandItem<130, -9>},
};

}  // namespace

XtCallbackProc X11_WindowMenuItemCallback(std::string_view label) {
  // Labels have to match exactly, including case; whatever isn't in the table is passed on to the
  // edit items.
  for (const MenuItem& item : kMenuItems)
    if (item.label == label) return item.callback;
  return X11_EditItemCallback(label);
}

// The window's manage button: a help pick, else the command line of the
// window.
void X11_ManageButtonCallback(Widget widget, XtPointer client, XtPointer call) {
  // The pick is checked here with code 22 and the button's event, before CommandlineItem would
  // answer it with 121.
  if (X11_PickEventIfActive(22, EventOf(call))) return;
  CommandlineItem(widget, client, call);
}

// The split buttons only answer a pick; their drags are handled elsewhere.
void X11_SplitButtonCallback(Widget, XtPointer, XtPointer call) { X11_PickEventIfActive(21, EventOf(call)); }
