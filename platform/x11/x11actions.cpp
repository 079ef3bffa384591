// Client callbacks and actions: the Xt action procedures of the display
// back end and the support operations of the main window.
#include <Xm/Text.h>

#include <algorithm>
#include <string_view>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

namespace {

struct ActionModule {
  bool dragInProgress = false;
};
ActionModule g;
void Reset() { g = ActionModule{}; }
KvnResetRegistration g_reset(&Reset);

std::string_view Param(String* params, Cardinal* count) {
  return count && *count >= 1 && params && params[0] ? std::string_view(params[0]) : std::string_view();
}

int WindowOfUserData(Widget widget) {
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  return static_cast<int>(X11_ClientValue(data));
}

std::pair<int, int> PaneSize(const XWindowRecord& rec) {
  Dimension w = 0, h = 0;
  X11Args a;
  a.Ptr(XmNwidth, &w).Ptr(XmNheight, &h);
  XtGetValues(rec.pane, a.list(), a.count());
  return {w, h};
}

// Window shells change their map state or get the focus.
void GenericClientMappingCallback(Widget widget, XEvent*, String* params, Cardinal* count) {
  int window = -1;
  for (int w = 0; w < kX11Windows && window < 0; ++w) {
    const XWindowRecord* rec = X11_LiveWindow(w);
    if (rec && rec->shell == widget) window = w;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  const std::string_view p = Param(params, count);
  if (p == "1") {
    if (rec->windowState != 2) return;
    rec->windowState = 0;
    X11_PostWindowEvent(window, 11, 0, 0);
  } else if (p == "0") {
    if (rec->windowState != 0) return;
    rec->windowState = 2;
    X11_PostWindowEvent(window, 9, 0, 0);
  } else if (p == "2") {
    if (!(rec->style & 0x10)) X11_PostWindowEvent(window, 6, 0, 0);
  }
}

}  // namespace

// A pure dialog window's form was resized: its size in dialog cells.
void DialogClientResizeCallback(Widget widget, XEvent*, String*, Cardinal*) {
  if (!widget || !X11_DisplayOpen()) return;
  const int window = WindowOfUserData(widget);
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->pane) return;
  const auto [width, height] = PaneSize(*rec);
  const X11Metrics& m = X11_Metrics();
  const int cw = std::max(m.dialogCellWidth, 1), ch = std::max(m.dialogCellHeight, 1);
  X11_PostSize(window, std::max(1, (cw + width - 11) / cw), std::max(1, (ch + height - 11) / ch));
}

// An edit window's text was resized (and once at the creation of a window
// with softkeys): the softkeys that fit and the size in cells.
void EditClientResizeCallback(Widget widget, XEvent*, String*, Cardinal*) {
  if (!widget || !X11_DisplayOpen()) return;
  const int window = WindowOfUserData(widget);
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->pane) return;
  const auto [width, height] = PaneSize(*rec);
  const X11Metrics& m = X11_Metrics();
  rec->softkeyFit = static_cast<std::uint32_t>(std::clamp(width / std::max(m.softkeyWidth, 1), 1, 50));
  for (std::size_t i = rec->softkeyFit; i < rec->softkeys.size(); ++i)
    if (rec->softkeys[i]) XtUnmanageChild(rec->softkeys[i]);
  const int cw = static_cast<int>(std::max<std::uint32_t>(rec->cellWidth, 1));
  const int ch = static_cast<int>(std::max<std::uint32_t>(rec->cellHeight, 1));
  const int columns = std::max(1, (cw + width - m.scrollThickness - 5) / cw);
  const int lines = std::max(1, (ch + height - m.scrollThickness - 5) / ch);
  X11_PostWords({0x6212, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(columns),
                 static_cast<std::uint16_t>(lines), static_cast<std::uint16_t>(rec->softkeyFit)});
}

void X11_CommitField(Widget field, int window, int item) {
  XWindowRecord* rec = X11_WindowRecord(window);
  if (!field || !X11_DisplayOpen()) return;
  if (char* text = XmTextGetString(field)) {
    X11_PostFieldValue(window, 0, item, text);
    XtFree(text);
  }
  if (rec) rec->focusField = nullptr;
}

void X11_CommitPendingField(int window) {
  XWindowRecord* rec = X11_WindowRecord(window);
  if (rec && rec->focusField) X11_CommitField(rec->focusField, window, static_cast<int>(rec->focusItem));
}

void X11_KeepTipOnScreen(Widget tip, int x, int y) {
  if (!tip || !X11_DisplayOpen()) return;
  Dimension width = 0;
  X11Args get;
  get.Ptr(XmNwidth, &width);
  XtGetValues(tip, get.list(), get.count());
  const int screen = X11_Session().width;
  if (x + width > screen) x = std::max(0, screen - static_cast<int>(width));
  X11Args a;
  a.Set(XmNx, static_cast<Position>(x)).Set(XmNy, static_cast<Position>(y));
  XtSetValues(tip, a.list(), a.count());
}

bool X11_DragInProgress() { return g.dragInProgress; }
void X11_SetDragInProgress(bool on) { g.dragInProgress = on; }

// The command area changed its size: tells the core how many main softkeys
// fit now.
void ScreenCommandLineResizeCallback(Widget widget, XEvent*, String*, Cardinal*) {
  if (!widget || !X11_DisplayOpen()) return;
  Dimension width = 0;
  X11Args a;
  a.Ptr(XmNwidth, &width);
  XtGetValues(widget, a.list(), a.count());
  const int fit = (static_cast<int>(width) - 10) / std::max(1, X11_Metrics().softkeyWidth);
  const X11Session& s = X11_Session();
  X11_PostScreenSize(s.width, s.height, fit);
}

void X11_RegisterActions(XtAppContext app) {
  static XtActionsRec actions[] = {
      {XmStr("ScreenCommandLineHistory"), &ScreenCommandLineHistory},
      {XmStr("ScreenCommandLineResizeCallback"), &ScreenCommandLineResizeCallback},
      {XmStr("DialogClientActivateCallback"), &X11_DialogClientActivate},
      {XmStr("DialogMenuHelpCallback"), &X11_DialogMenuHelp},
      {XmStr("DialogTextHelpCallback"), &DialogTextHelpCallback},
      {XmStr("DialogTextEscapeCallback"), &DialogTextEscapeCallback},
      {XmStr("DialogGaugeHelpCallback"), &DialogGaugeHelpCallback},
      {XmStr("DialogClientResizeCallback"), &DialogClientResizeCallback},
      {XmStr("BrowserTextHelpCallback"), &BrowserTextHelpCallback},
      {XmStr("BrowserTextEscapeCallback"), &BrowserTextEscapeCallback},
      {XmStr("EditClientResizeCallback"), &EditClientResizeCallback},
      {XmStr("DrawClientClickCallback"), &DrawClientClickCallback},
      {XmStr("DrawClientKeyCallback"), &DrawClientKeyCallback},
      {XmStr("DrawClientSplitCallback"), &DrawClientSplitCallback},
      {XmStr("DrawClientScrollCallback"), &DrawClientScrollCallback},
      {XmStr("DrawClientWheelCallback"), &DrawClientWheelCallback},
      {XmStr("DrawClientTabsCallback"), &DrawClientTabsCallback},
      {XmStr("GenericClientMappingCallback"), &GenericClientMappingCallback},
      {XmStr("GenericClientEscapeCallback"), &GenericClientEscapeCallback},
      {XmStr("ClientManagerPopup"), &ClientManagerPopup},
      {XmStr("PageManagerPopup"), &PageManagerPopup},
      {XmStr("ToolbarButtonEnter"), &ToolbarButtonEnter},
      {XmStr("DrawClientEnter"), &DrawClientEnter},
      {XmStr("StatusBarEnter"), &StatusBarEnter},
      {XmStr("StatusBarPopup"), &StatusBarPopup},
      {XmStr("StatusBarDoubleClick"), &StatusBarDoubleClick},
      {XmStr("MenuAccel"), &MenuAccel},
      {XmStr("WindowMappingCallback"), &WindowMappingCallback},
      {XmStr("ContextHelpCallback"), &ContextHelpCallback},
      {XmStr("ScreenHelpTooltipPopdown"), &ScreenHelpTooltipPopdown},
      {XmStr("ScreenCommandLineTab"), &ScreenCommandLineTab},
      {XmStr("ScreenCommandLineBackTab"), &ScreenCommandLineBackTab},
      {XmStr("ScreenCommandLineEscape"), &ScreenCommandLineEscape},
  };
  XtAppAddActions(app, actions, XtNumber(actions));
}

void X11_SetMainMinHeight(bool toolbar, bool statusbar) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.shell) return;
  auto height = [](Widget w) -> int {
    if (!w) return 0;
    Dimension h = 0;
    X11Args a;
    a.Ptr(XmNheight, &h);
    XtGetValues(w, a.list(), a.count());
    return h;
  };
  int minHeight = height(s.commandFrame) + height(s.menuBar);
  if (toolbar) minHeight += height(s.toolbar);
  if (statusbar) minHeight += height(s.statusBar);
  X11Args a;
  a.Set(XmNminHeight, minHeight);
  XtSetValues(s.shell, a.list(), a.count());
}
