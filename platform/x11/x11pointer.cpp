// Pointer state, window frames, the main window geometry and the PRIMARY
// selection.
#include <X11/Xatom.h>
#include <X11/Xmu/Atoms.h>
#include <X11/Xmu/StdSel.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/host/state.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

// Keeps the text offered as the PRIMARY selection and answers other clients that ask for it, sets
// cursors and button sensitivity from the busy and pick state, and reads or corrects window
// positions. A request handler takes the byte stream and a position and returns the position after
// its data, or kX11StreamCut when the data ends early. An offer stores its text before taking
// ownership, because the conversion callback later answers from that stored copy. The position
// functions first climb from a client window to its outermost ancestor below the root, since that
// window is the one whose coordinates are on the screen.
struct SelectionState {
  std::string text;  // at most 511 characters
  // Null when no pane owns the selection; losing it clears this field but leaves the text.
  Widget owner = nullptr;
};
SelectionState g;
void Reset() { g = SelectionState{}; }
KvnResetRegistration g_reset(&Reset);

constexpr std::size_t kSelectionMax = 511;

// The n-th child of a composite widget; null when it has fewer.
Widget Child(Widget w, Cardinal n) {
  // A null widget is accepted, so calls can be nested and a missing level yields null at the end.
  if (!w || !XtIsComposite(w)) return nullptr;
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args a;
  a.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(w, a.list(), a.count());
  return n < count ? children[n] : nullptr;
}

// Each value is returned in XtMalloc memory: the selection is owned without a done procedure, so
// Xt frees the value itself after the transfer.
Boolean ConvertSelection(Widget widget, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                         unsigned long* length, int* format) {
  Display* d = XtDisplay(widget);
  const std::string& text = g.text;
  auto integers = [&](std::initializer_list<long> values, Atom kind) {
    // Xlib passes format 32 data as an array of long, even where long is 64 bits wide.
    auto* out = reinterpret_cast<long*>(XtMalloc(static_cast<Cardinal>(values.size() * sizeof(long))));
    std::copy(values.begin(), values.end(), out);
    *value = out;
    *length = values.size();
    *type = kind;
    *format = 32;
    return True;
  };
  if (*target == XA_TARGETS(d)) {
    Atom* standard = nullptr;
    unsigned long standardCount = 0;
    Atom standardType = 0;
    int standardFormat = 0;
    XPointer standardValue = nullptr;
    if (XmuConvertStandardSelection(widget, XtLastTimestampProcessed(XtDisplay(widget)), selection, target, &standardType,
                                    &standardValue, &standardCount, &standardFormat))
      standard = reinterpret_cast<Atom*>(standardValue);
    // The own targets come first, then those Xmu supplies: with 10 from Xmu the reply holds 15
    // atoms. If Xmu converts nothing, the count stays 0 and just the five are sent.
    const Atom own[] = {XA_STRING, XA_TEXT(d), XA_LENGTH(d), XA_LIST_LENGTH(d), XA_CHARACTER_POSITION(d)};
    const std::size_t total = std::size(own) + standardCount;
    auto* out = reinterpret_cast<Atom*>(XtMalloc(static_cast<Cardinal>(total * sizeof(Atom))));
    std::copy(std::begin(own), std::end(own), out);
    if (standard) std::copy(standard, standard + standardCount, out + std::size(own));
    XtFree(reinterpret_cast<char*>(standard));
    *value = out;
    *length = total;
    *type = XA_ATOM;
    *format = 32;
    return True;
  }
  if (*target == XA_LIST_LENGTH(d)) return integers({1}, XA_INTEGER);
  if (*target == XA_LENGTH(d)) return integers({static_cast<long>(text.size())}, XA_INTEGER);
  // The span runs from 0 to the text length, so "abc" gives 0 and 3.
  if (*target == XA_CHARACTER_POSITION(d)) return integers({0, static_cast<long>(text.size())}, XA_SPAN(d));
  if (*target == XA_STRING || *target == XA_TEXT(d) || *target == XA_COMPOUND_TEXT(d)) {
    // The terminating zero is copied too, but the reported length leaves it out.
    char* copy = XtMalloc(static_cast<Cardinal>(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *value = copy;
    *length = text.size();
    *type = *target == XA_COMPOUND_TEXT(d) ? XA_COMPOUND_TEXT(d) : XA_STRING;
    *format = 8;
    return True;
  }
  XPointer standardValue = nullptr;
  const Boolean ok = XmuConvertStandardSelection(widget, XtLastTimestampProcessed(XtDisplay(widget)), selection, target, type,
                                                 &standardValue, length, format);
  *value = standardValue;
  return ok;
}

void LoseSelection(Widget widget, Atom*) {
  // An offer sets the new owner before it calls XtOwnSelection, so when the selection moves
  // between two panes the old pane no longer matches here and no loss is posted.
  if (widget == g.owner) {
    g.owner = nullptr;
    X11_PostWords({0x621B});
  }
}

}  // namespace

void X11_UpdatePointerState() {
  if (!X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  const bool busy = X11_BusyFlag();
  // The Find dialog's "Find Next" button: the first child of the second
  // child of its first child (its action area).
  if (Widget next = Child(Child(Child(s.findDialog, 0), 1), 0)) XtSetSensitive(next, !busy);
  if (s.stopButton) XtSetSensitive(s.stopButton, busy);
  // Busy wins over pick mode. None removes the window's own cursor, so it shows its parent's.
  Cursor cursor = X11_BusyFlag() ? s.busyCursor : X11_PickMode() ? s.helpCursor : None;
  // XtWindow is 0 until the widget is realized, and a cursor can be set only on an existing
  // window.
  if (s.shell && XtWindow(s.shell)) XDefineCursor(s.display, XtWindow(s.shell), cursor);
  for (int w = 0; w < kX11Windows; ++w) {
    XWindowRecord* rec = X11_LiveWindow(w);
    if (rec && XtWindow(rec->shell)) XDefineCursor(s.display, XtWindow(rec->shell), cursor);
  }
}

Window X11_FindFrame(Window window) {
  X11Session& s = X11_Session();
  Window current = window;
  // With a client inside a decoration inside a frame, the third query finds the root as parent and
  // returns the frame. The climb is limited to 11 queries; past that, the window reached so far is
  // returned.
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
  // Pushes pending requests through the server, so the position read next reflects them.
  XSync(s.display, False);
  Window frame = X11_FindFrame(window);
  XWindowAttributes attributes{};
  XGetWindowAttributes(s.display, frame, &attributes);
  if (attributes.x == 0 && attributes.y == 0) XGetWindowAttributes(s.display, frame, &attributes);
  // A coordinate not given takes the current value, so the move leaves that axis alone: a frame at
  // (40, 30) with just x = 100 given goes to (100, 30).
  if (!xGiven) x = attributes.x;
  if (!yGiven) y = attributes.y;
  if (attributes.x != x || attributes.y != y) XMoveWindow(s.display, frame, x, y);
}

std::size_t X11_SetMainGeometry(std::span<const std::uint8_t> s, std::size_t pos) {
  // The request takes 7 bytes, of which the first six are read: columns, rows, then x and y with
  // the low byte first.
  if (pos + 7 > s.size()) return kX11StreamCut;
  const std::uint8_t* r = s.data() + pos;
  int columns = r[0], rows = r[1];
  int x = LoadU16LE(r + 2), y = LoadU16LE(r + 4);
  X11Session& session = X11_Session();
  if (X11_DisplayOpen() && session.shell) {
    const X11Metrics& m = X11_Metrics();
    X11Args a;
    // 255 for a size and 0xFFFF for a position mean "leave unchanged". 80 columns of 8-pixel cells
    // give a width of 640.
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
  if (pos >= s.size()) return kX11StreamCut;
  const int window = s[pos++];
  const std::size_t start = pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  // The text must end in a zero byte; without one the request counts as cut short.
  if (pos >= s.size()) return kX11StreamCut;
  const XWindowRecord* rec = X11_LiveWindow(window);
  // The text is skipped even when it cannot be offered, so the caller continues at the right byte.
  if (!rec || !rec->pane || !X11_DisplayOpen()) return pos + 1;
  // Longer texts are cut at the buffer's 511 characters.
  g.text.assign(reinterpret_cast<const char*>(s.data() + start), std::min(pos - start, kSelectionMax));
  g.owner = rec->pane;
  XtOwnSelection(rec->pane, XA_PRIMARY, XtLastTimestampProcessed(X11_Session().display), &ConvertSelection, &LoseSelection, nullptr);
  return pos + 1;
}

void X11_FindWindowFrames() {
  if (!X11_DisplayOpen()) return;
  for (int w = 0; w < kX11Windows; ++w) {
    XWindowRecord* rec = X11_WindowRecord(w);
    // Records without a window get 0, which clears a frame left from earlier.
    rec->frameWindow = rec->shell && rec->shellWindow ? X11_FindFrame(rec->shellWindow) : 0;
  }
}

void X11_ReportFramePosition(int window) {
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->shellWindow || !X11_DisplayOpen()) return;
  XWindowAttributes a{};
  XGetWindowAttributes(X11_Session().display, X11_FindFrame(rec->shellWindow), &a);
  // Coordinates travel as 16-bit words, so a frame at x = -4 is posted as 65532.
  X11_PostWords({0x6207, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(a.x),
                 static_cast<std::uint16_t>(a.y), 0});
}
