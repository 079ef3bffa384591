// Start-up utilities of the display back end: the line graphics context
// and the answer of the notice question.
#include "drivers/drv.h"
#include "platform/x11/x11priv.h"

GC X11_CreateLineGC() {
  X11Session& s = X11_Session();
  GC gc = XCreateGC(s.display, s.pixmapDrawable, 0, nullptr);
  XSetLineAttributes(s.display, gc, 0, LineSolid, CapButt, JoinMiter);
  if (s.stipple50) XSetStipple(s.display, gc, s.stipple50);
  return gc;
}

// okCallback (client data 1) and cancelCallback (client data 0) of the
// notice question shown when the main window is closed while the core
// cannot take input.
void X11_NoticeAnswer(Widget, XtPointer answer, XtPointer) {
  if (X11_ClientValue(answer) == 1) DRV_FatalExit("Communication with KORVANE aborted.");
}
