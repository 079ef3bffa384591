// Status bar of the main window.
//
// Minimal for now: the main text of the status requests (the message area,
// field 0) is shown on the status bar; its further fields, their layout, the
// progress display and tool tips come with the status-bar work.
#include <string>

#include "core/state.h"
#include "platform/x11/x11priv.h"

namespace {

struct StatusState {
  std::string text;
  int colourMode = 0;  // 0 normal, 1 alert
};

StatusState g;

void Reset() { g = StatusState{}; }
KvnResetRegistration g_reset(&Reset);

}  // namespace

void X11_SetStatusText(const char* text, int colourMode) {
  g.text = text ? text : "";
  g.colourMode = colourMode;
  X11_PaintStatusBar();
}

void X11_SetStatusField(int field, int colour, const char* text) {
  // Minimal for now: the layout (field 255) and the fields right of the
  // message area are not shown yet.
  if (field != 0) return;
  X11_SetStatusText(text, colour == 1 ? 1 : 0);
}

void X11_PaintStatusBar() {
  X11Session& s = X11_Session();
  X11Gcs& gcs = X11_Gcs();
  if (!X11_DisplayOpen() || !s.statusLabel || !XtWindow(s.statusLabel) || !gcs.status) return;
  Window w = XtWindow(s.statusLabel);
  XClearWindow(s.display, w);
  const X11Metrics& m = X11_Metrics();
  GC gc = g.colourMode == 1 ? gcs.error : gcs.status;
  XFontStruct* font = X11_SlotFont(0);
  if (g.colourMode == 1 && font) XSetFont(s.display, gc, font->fid);
  int ascent = font ? font->ascent : m.cellHeight;
  XDrawString(s.display, w, gc, m.cellWidth / 2, 1 + ascent, g.text.data(), static_cast<int>(g.text.size()));
}

void X11_StatusBarExpose(Widget, XtPointer, XtPointer) { X11_PaintStatusBar(); }
