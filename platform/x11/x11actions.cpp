// Client callbacks and actions: the Xt action procedures of the display
// back end and the support operations of the main window.
#include <algorithm>

#include "platform/x11/x11priv.h"

namespace {

// Minimal for now: these actions are registered so that the translation
// tables bind them; their effects come with the window parts that own them
// (menus, dialogs, window command lines, frames and tool tips).
void PendingAction(Widget, XEvent*, String*, Cardinal*) {}

}  // namespace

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
      {XmStr("DialogClientActivateCallback"), &PendingAction},
      {XmStr("DialogMenuHelpCallback"), &PendingAction},
      {XmStr("DialogTextHelpCallback"), &PendingAction},
      {XmStr("DialogTextEscapeCallback"), &PendingAction},
      {XmStr("DialogGaugeHelpCallback"), &PendingAction},
      {XmStr("DialogClientResizeCallback"), &PendingAction},
      {XmStr("BrowserTextHelpCallback"), &PendingAction},
      {XmStr("BrowserTextEscapeCallback"), &BrowserTextEscapeCallback},
      {XmStr("EditClientResizeCallback"), &PendingAction},
      {XmStr("DrawClientClickCallback"), &PendingAction},
      {XmStr("DrawClientKeyCallback"), &DrawClientKeyCallback},
      {XmStr("DrawClientSplitCallback"), &PendingAction},
      {XmStr("DrawClientScrollCallback"), &PendingAction},
      {XmStr("DrawClientWheelCallback"), &DrawClientWheelCallback},
      {XmStr("DrawClientTabsCallback"), &PendingAction},
      {XmStr("GenericClientMappingCallback"), &PendingAction},
      {XmStr("GenericClientEscapeCallback"), &PendingAction},
      {XmStr("ClientManagerPopup"), &PendingAction},
      {XmStr("PageManagerPopup"), &PendingAction},
      {XmStr("ToolbarButtonEnter"), &PendingAction},
      {XmStr("DrawClientEnter"), &PendingAction},
      {XmStr("StatusBarEnter"), &PendingAction},
      {XmStr("StatusBarPopup"), &PendingAction},
      {XmStr("StatusBarDoubleClick"), &PendingAction},
      {XmStr("MenuAccel"), &PendingAction},
      {XmStr("WindowMappingCallback"), &PendingAction},
      {XmStr("ContextHelpCallback"), &PendingAction},
      {XmStr("ScreenHelpTooltipPopdown"), &PendingAction},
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
