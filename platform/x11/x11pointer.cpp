// Pointer state, window frames and the main window geometry.
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

void X11_UpdatePointerState() {
  // Minimal for now: the pointer shape; the Find dialog's button and the
  // toolbar's stop button follow the busy state once they exist.
  if (!X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  Cursor cursor = X11_BusyFlag() ? s.busyCursor : X11_PickMode() ? s.helpCursor : None;
  if (s.shell && XtWindow(s.shell)) XDefineCursor(s.display, XtWindow(s.shell), cursor);
  for (int w = 0; w < kX11Windows; ++w) {
    XWindowRecord* rec = X11_LiveWindow(w);
    if (rec && XtWindow(rec->shell)) XDefineCursor(s.display, XtWindow(rec->shell), cursor);
  }
}

Window X11_FindFrame(Window window) {
  X11Session& s = X11_Session();
  Window current = window;
  for (int level = 0; level < 11; ++level) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(s.display, current, &root, &parent, &children, &count)) return current;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
  OS_ConsolePrint("cannot get client X-Window");
  return current;
}

void X11_CorrectFrame(Window window, int x, int y, bool xGiven, bool yGiven) {
  if (!X11_DisplayOpen() || !window) return;
  X11Session& s = X11_Session();
  XSync(s.display, False);
  Window frame = X11_FindFrame(window);
  XWindowAttributes attributes{};
  XGetWindowAttributes(s.display, frame, &attributes);
  if (attributes.x == 0 && attributes.y == 0) XGetWindowAttributes(s.display, frame, &attributes);
  if (!xGiven) x = attributes.x;
  if (!yGiven) y = attributes.y;
  if (attributes.x != x || attributes.y != y) XMoveWindow(s.display, frame, x, y);
}

std::size_t X11_SetMainGeometry(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 7 > s.size()) return kX11StreamCut;
  const std::uint8_t* r = s.data() + pos;
  int columns = r[0], rows = r[1];
  int x = LoadU16LE(r + 2), y = LoadU16LE(r + 4);
  X11Session& session = X11_Session();
  if (X11_DisplayOpen() && session.shell) {
    const X11Metrics& m = X11_Metrics();
    X11Args a;
    if (columns != 255) a.Set(XmNwidth, static_cast<Dimension>(columns * m.cellWidth));
    if (rows != 255) a.Set(XmNheight, static_cast<Dimension>(rows * m.cellHeight));
    if (x != 0xFFFF) a.Set(XmNx, static_cast<Position>(x));
    if (y != 0xFFFF) a.Set(XmNy, static_cast<Position>(y));
    if (a.count() > 0) XtSetValues(session.shell, a.list(), a.count());
    if (X11_Settings().frameCorrection && XtWindow(session.shell))
      X11_CorrectFrame(XtWindow(session.shell), x, y, x != 0xFFFF, y != 0xFFFF);
  }
  return pos + 7;
}

std::size_t X11_OfferSelection(std::span<const std::uint8_t> s, std::size_t pos) {
  // Minimal for now: the request is read; offering the PRIMARY selection
  // comes with the selection services.
  if (pos >= s.size()) return kX11StreamCut;
  ++pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  return pos < s.size() ? pos + 1 : kX11StreamCut;
}
