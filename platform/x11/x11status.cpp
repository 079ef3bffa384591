// Status bar of the main window: the message area on the left, which doubles
// as a progress bar, and the row of fixed-width fields on its right (the
// core's state fields), set by the status requests; the scale areas of the
// windows with their text and progress; tool tips for window areas, toolbar
// buttons and the status message.
#include <X11/Shell.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>

#include <algorithm>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

namespace {

// The label is a child of the frame. Either may be null when its creation failed, so users of a
// field test the widget they need.
struct StatusField {
  Widget frame = nullptr;
  Widget label = nullptr;
};

// One tip shell and one timer serve window areas, toolbar buttons and the status message alike, so
// at most one tip is shown or awaited at a time.
struct Tooltip {
  Widget shell = nullptr, label = nullptr;
  // Zero when no timer is pending. The expiry callbacks compare their own id with this one to
  // recognise a timer that has been replaced.
  XtIntervalId timer = 0;
  bool shown = false;
  int x = 0, y = 0;  // pointer root position plus 10
  int window = -1;   // the window whose area has a tip
  // Left and top belong to the area, right and bottom lie just outside it.
  int left = 0, top = 0, right = 0, bottom = 0;  // the area in pixels
  std::string text;
  // Bit 1 shows the tip at once, bit 2 keeps a tip that is already up, and bit 4 aligns the text
  // to the right.
  int flags = 0;
  int pointerX = -1, pointerY = -1;  // the last position inside a pane
  int toolbarItem = -1;
};

struct StatusState {
  std::string text;
  int colourMode = 0;  // 0 normal, 1 alert
  std::vector<StatusField> fields;  // field 1 first
  // The end value decides whether progress is shown at all; a start of -1 then means from the left
  // edge.
  int progressStart = -1, progressEnd = -1;  // -1 off, else 0 to 200
  std::string progressText;
  // Created by FillGc on first use and shared by all fills, so a painter must not leave a clip
  // behind in it.
  GC gc = nullptr;  // fills of the message and scale areas
  Tooltip tip;
  std::string (*toolbarTip)(int item) = nullptr;
};

StatusState g;

void Reset() {
  // The tool-tip timer belongs to the application context; it is not
  // called after a reset (its id no longer matches).
  g = StatusState{};
}
KvnResetRegistration g_reset(&Reset);

// Units of the field width codes 1 to 24; each further code adds 70.
constexpr std::array<int, 24> kWidthUnits = {150, 150, 130, 130, 120, 120, 100, 100, 100, 100, 100, 100,
                                             90,  90,  90,  90,  90,  90,  80,  80,  80,  80,  80,  80};

void DestroyFields() {
  X11Session& s = X11_Session();
  // With the display closed the widgets are not touched; the entries are just forgotten below.
  if (X11_DisplayOpen() && !g.fields.empty()) {
    // The message area lets go of the first field before it goes.
    if (s.statusFrame) {
      X11Args a;
      a.Set(XmNrightAttachment, XmATTACH_FORM);
      XtSetValues(s.statusFrame, a.list(), a.count());
    }
    for (StatusField& f : g.fields) {
      if (!f.frame) continue;
      XtUnmanageChild(f.frame);
      // Destroying the frame takes the label inside it along.
      XtDestroyWidget(f.frame);
    }
  }
  g.fields.clear();
  // A new layout also switches a running progress bar off.
  g.progressStart = g.progressEnd = -1;
}

// Builds the fields of a layout: one width code per byte, the first one the
// message area's.  The fields line up from the right edge of the bar, each
// attached to the next one; the message area keeps the rest of the width.
void Layout(std::string_view codes) {
  // Comes before the tests, so the old fields are gone even if no new ones can be built.
  DestroyFields();
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.statusBar || !s.statusFrame) return;
  // The first code belongs to the message area and makes no field: four codes give three fields,
  // and field i takes code i + 1.
  const std::size_t count = codes.empty() ? 0 : codes.size() - 1;
  g.fields.resize(count);
  // From the right: the form knows each field's right neighbour when the
  // field is made.
  Widget right = nullptr;
  // Testing before the decrement lets the unsigned index run down to 0 without wrapping: for three
  // fields it is 2, 1, 0.
  for (std::size_t i = count; i-- > 0;) {
    const int width = X11_StatusFieldWidth(static_cast<std::uint8_t>(codes[i + 1]), X11_Metrics().dialogCellWidth);
    StatusField& f = g.fields[i];
    {
      X11Args a;
      a.Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1)
          .Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNtopOffset, 2)
          .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNbottomOffset, 2).Set(XmNrightOffset, 2)
          .Set(XmNwidth, width + 2).Set(XmNbackground, s.statusBackground);
      // Still null for the rightmost field, which is attached to the bar itself.
      if (right) {
        a.Set(XmNrightAttachment, XmATTACH_WIDGET).Ptr(XmNrightWidget, right);
      } else {
        a.Set(XmNrightAttachment, XmATTACH_FORM);
      }
      f.frame = XmCreateFrame(s.statusBar, XmStr("statusbar_frame"), a.list(), a.count());
    }
    // Leaves right unchanged, so the next field is attached to the last frame that was really
    // made.
    if (!f.frame) continue;
    {
      X11Args a;
      // Without recomputeSize off, a label would change its width with each new text and push its
      // neighbours about.
      a.Set(XmNrecomputeSize, False).Set(XmNalignment, XmALIGNMENT_BEGINNING)
          .Ptr(XmNfontList, X11_FontLists().general).Set(XmNmarginWidth, 2).Set(XmNmarginHeight, 0)
          .Set(XmNwidth, width).Set(XmNbackground, s.statusBackground).Set(XmNforeground, s.statusForeground);
      f.label = XmCreateLabel(f.frame, XmStr("statusbar_label"), a.list(), a.count());
    }
    if (f.label) {
      XtOverrideTranslations(f.label, X11_Translations(X11Table::StatusField));
      XtManageChild(f.label);
    }
    right = f.frame;
  }
  std::vector<Widget> frames;
  for (const StatusField& f : g.fields)
    if (f.frame) frames.push_back(f.frame);
  // Managing all frames in one call lets the form compute its layout once instead of once for each
  // field.
  if (!frames.empty()) XtManageChildren(frames.data(), static_cast<Cardinal>(frames.size()));
  // The message area gives way once the fields stand.
  {
    X11Args a;
    // After the loop this is the leftmost frame, or null without fields, in which case the message
    // area reaches to the edge of the bar.
    if (right) {
      a.Set(XmNrightAttachment, XmATTACH_WIDGET).Ptr(XmNrightWidget, right);
    } else {
      a.Set(XmNrightAttachment, XmATTACH_FORM);
    }
    XtSetValues(s.statusFrame, a.list(), a.count());
  }
}

Pixel FieldColour(int colour) {
  switch (colour) {
    case 1: return X11_PaletteEntry(24).pixel;
    case 2: return X11_PaletteEntry(40).pixel;
    case 3: return X11_PaletteEntry(75).pixel;
    case 4: return X11_PaletteEntry(70).pixel;
    case 5: return X11_PaletteEntry(68).pixel;
    case 6: return X11_PaletteEntry(67).pixel;
    default: return X11_Session().statusBackground;
  }
}

void SetField(std::size_t index, int colour, const char* text) {
  // A field outside the current layout is ignored, as is one whose label could not be made.
  if (index >= g.fields.size() || !g.fields[index].label || !X11_DisplayOpen()) return;
  Widget label = g.fields[index].label;
  XmString string = XmStringCreateLocalized(XmStr(text ? text : ""));
  X11Args a;
  a.Ptr(XmNlabelString, string);
  XtSetValues(label, a.list(), a.count());
  // The label keeps its own copy of the string, so this one has to be freed here.
  XmStringFree(string);
  // Sets the background and derives matching foreground and shadow colours from it, so the text
  // stays readable on each field colour.
  XmChangeColor(label, FieldColour(colour));
}

}  // namespace

// The units add up over all codes up to the given one. Code 3 with 8 pixel cells gives 150 + 150 +
// 130 = 430 units, 430 * 8 / 120 = 28 after rounding down, and 32 with the fixed 4 pixels.
// Multiplying before dividing keeps the precision.
int X11_StatusFieldWidth(int code, int cellWidth) {
  if (code <= 0) return 4;
  int units = 0;
  for (int i = 0; i < code; ++i)
    units += i < static_cast<int>(kWidthUnits.size()) ? kWidthUnits[static_cast<std::size_t>(i)] : 70;
  return units * cellWidth / 120 + 4;
}

void X11_SetStatusText(const char* text, int colourMode) {
  // Kept beyond the painting, because later exposures and the status tool tip need the text again.
  // While progress is shown, the new message waits here unseen.
  g.text = text ? text : "";
  g.colourMode = colourMode;
  X11_PaintStatusBar();
}

void X11_SetStatusField(int field, int colour, const char* text) {
  // Field 255 is no field but a new layout, with the width codes in the text. Field 0 is the
  // message area, where colour 1 means alert and other colours mean normal.
  if (field == 255) {
    Layout(text ? std::string_view(text) : std::string_view());
  } else if (field == 0) {
    X11_SetStatusText(text, colour == 1 ? 1 : 0);
  } else {
    // Fields count from 1, the vector from 0. A negative field turns into a huge index, which
    // SetField refuses.
    SetField(static_cast<std::size_t>(field - 1), colour, text);
  }
}

Widget X11_StatusFieldLabel(int field) {
  return field >= 1 && field <= static_cast<int>(g.fields.size()) ? g.fields[static_cast<std::size_t>(field - 1)].label
                                                                  : nullptr;
}

namespace {

GC FillGc() {
  X11Session& s = X11_Session();
  // Needs an open display, which the painters test before they come here.
  if (!g.gc) g.gc = XCreateGC(s.display, s.root, 0, nullptr);
  return g.gc;
}

int WidthOf(Widget w) {
  // Must have the type of the resource: XtGetValues stores exactly a Dimension through the
  // pointer, which would fill just part of an int.
  Dimension width = 0;
  X11Args a;
  a.Ptr(XmNwidth, &width);
  XtGetValues(w, a.list(), a.count());
  return width;
}

// A progress bar over a window of the width: the filled part in the
// status bar's bottom shadow colour, the text over it in the foreground and,
// inside the filled part, in white.
void PaintProgress(Window w, int width, int height, int startValue, int endValue, const std::string& text) {
  X11Session& s = X11_Session();
  Display* d = s.display;
  GC gc = FillGc();
  const X11ProgressSpan span = X11_ProgressSpanOf(startValue, endValue, width);
  XSetForeground(d, gc, s.statusBackground);
  XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned int>(std::max(width, 1)), static_cast<unsigned int>(std::max(height, 1)));
  if (span.end > span.start) {
    XSetForeground(d, gc, s.statusBottomShadow);
    XFillRectangle(d, w, gc, span.start, 0, static_cast<unsigned int>(span.end - span.start), static_cast<unsigned int>(std::max(height, 1)));
  }
  XFontStruct* font = X11_SlotFont(0);
  if (!font) return;
  XSetFont(d, gc, font->fid);
  // Centres the line of text: with height 20, ascent 11 and descent 3 it is (20 - 14) / 2 + 11 =
  // 14.
  const int baseline = (height - (font->ascent + font->descent)) / 2 + font->ascent;
  XSetForeground(d, gc, s.statusForeground);
  XDrawString(d, w, gc, 2, baseline, text.data(), static_cast<int>(text.size()));
  if (span.end > span.start) {
    XRectangle clip{static_cast<short>(span.start), 0, static_cast<unsigned short>(span.end - span.start),
                    static_cast<unsigned short>(std::max(height, 1))};
    // The text is drawn a second time, clipped to the filled part, so a letter that straddles the
    // edge of the bar changes colour in the middle.
    XSetClipRectangles(d, gc, 0, 0, &clip, 1, Unsorted);
    XSetForeground(d, gc, WhitePixel(d, s.screen));
    XDrawString(d, w, gc, 2, baseline, text.data(), static_cast<int>(text.size()));
    // The context is shared, so a clip left here would cut off the next painting.
    XSetClipMask(d, gc, None);
  }
}

int HeightOf(Widget w) {
  Dimension height = 0;
  X11Args a;
  a.Ptr(XmNheight, &height);
  XtGetValues(w, a.list(), a.count());
  return height;
}

void PaintScale(int window) {
  XWindowRecord* rec = X11_LiveWindow(window);
  // An area without a window yet is not painted; X11_ScaleExpose paints it when it is exposed.
  if (!rec || !rec->hScaleDraw || !XtIsManaged(rec->hScaleDraw) || !XtWindow(rec->hScaleDraw) || !X11_DisplayOpen()) return;
  X11Session& s = X11_Session();
  Display* d = s.display;
  const Window w = XtWindow(rec->hScaleDraw);
  const int width = WidthOf(rec->hScaleDraw), height = HeightOf(rec->hScaleDraw);
  GC gc = FillGc();
  if (rec->hScalePosition >= 0) {
    // A position from 0 upwards is a progress value; the start of -1 makes the bar begin at the
    // left edge.
    PaintProgress(w, width, height, -1, rec->hScalePosition, rec->hScaleState);
    return;
  }
  // Position -2 means text without a bar, in white on palette entry 5. For -1 the area is only
  // cleared.
  XSetForeground(d, gc, rec->hScalePosition == -2 ? X11_PaletteEntry(5).pixel : s.statusBackground);
  XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned int>(std::max(width, 1)), static_cast<unsigned int>(std::max(height, 1)));
  if (rec->hScalePosition != -2) return;
  XFontStruct* font = X11_SlotFont(0);
  if (!font) return;
  XSetFont(d, gc, font->fid);
  XSetForeground(d, gc, WhitePixel(d, s.screen));
  const int baseline = (height - (font->ascent + font->descent)) / 2 + font->ascent;
  XDrawString(d, w, gc, 2, baseline, rec->hScaleState.data(), static_cast<int>(rec->hScaleState.size()));
}

// ---- Tool tips ----------------------------------------------------------------------------------

void CancelTipTimer() {
  if (g.tip.timer) XtRemoveTimeOut(g.tip.timer);
  g.tip.timer = 0;
}

void ShowTip(const std::string& text, bool rightAligned) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.shell) return;
  Tooltip& t = g.tip;
  // The shell is built for the first tip and kept. Later tips change just its label and position.
  if (!t.shell) {
    X11Args a;
    a.Set(XmNx, t.x).Set(XmNy, t.y).Set(XmNwidth, 10).Set(XmNheight, 10).Set(XmNtraversalOn, False)
        .Set(XmNforeground, X11_PaletteEntry(64).pixel).Set(XmNbackground, X11_PaletteEntry(79).pixel)
        .Set(XmNallowShellResize, True);
    t.shell = XtCreatePopupShell("tooltip", overrideShellWidgetClass, s.shell, a.list(), a.count());
    X11Args r;
    r.Set(XmNrowColumnType, XmWORK_AREA).Set(XmNspacing, 0).Set(XmNmarginHeight, 0).Set(XmNmarginWidth, 0)
        .Set(XmNbackground, X11_PaletteEntry(79).pixel);
    Widget rc = XmCreateRowColumn(t.shell, XmStr("tooltip_rc"), r.list(), r.count());
    X11Args f;
    f.Set(XmNshadowType, XmSHADOW_OUT).Set(XmNshadowThickness, 1).Set(XmNbackground, X11_PaletteEntry(79).pixel);
    Widget frame = XmCreateFrame(rc, XmStr("tooltip_frame"), f.list(), f.count());
    X11Args l;
    l.Ptr(XmNfontList, X11_FontLists().small).Set(XmNforeground, X11_PaletteEntry(64).pixel)
        .Set(XmNbackground, X11_PaletteEntry(79).pixel);
    t.label = XmCreateLabel(frame, XmStr("tooltip_label"), l.list(), l.count());
    // Managed from the inside out, so that each parent finds its child in place when it computes
    // its size.
    XtManageChild(t.label);
    XtManageChild(frame);
    XtManageChild(rc);
  }
  // This call turns newline characters into separate lines, which the broken-up status message
  // depends on.
  XmString label = XmStringCreateLtoR(XmStr(text.c_str()), XmSTRING_DEFAULT_CHARSET);
  X11Args a;
  a.Ptr(XmNlabelString, label).Set(XmNalignment, rightAligned ? XmALIGNMENT_END : XmALIGNMENT_BEGINNING);
  XtSetValues(t.label, a.list(), a.count());
  XmStringFree(label);
  // Follows the change of the label, because the size of the shell depends on the text.
  X11_KeepTipOnScreen(t.shell, t.x, t.y);
  XtPopup(t.shell, XtGrabNone);
  t.shown = true;
  t.timer = 0;
}

void StartTipTimer(unsigned long delay, XtTimerCallbackProc expired) {
  // Only one id is remembered; without this an older timer would go on running with no way to
  // cancel it.
  CancelTipTimer();
  g.tip.timer = XtAppAddTimeOut(X11_Session().app, delay, expired, nullptr);
}

void AreaTimerExpired(XtPointer, XtIntervalId* id) {
  if (!id || *id != g.tip.timer) return;
  g.tip.timer = 0;
  // The area may have been withdrawn while the timer ran, which leaves window at -1.
  if (g.tip.window >= 0) ShowTip(g.tip.text, g.tip.flags & 4);
}

void ToolbarTimerExpired(XtPointer, XtIntervalId* id) {
  if (!id || *id != g.tip.timer) return;
  g.tip.timer = 0;
  if (g.tip.toolbarItem >= 0 && g.toolbarTip) {
    const std::string text = g.toolbarTip(g.tip.toolbarItem);
    if (!text.empty()) ShowTip(text, false);
  }
}

void StatusTimerExpired(XtPointer, XtIntervalId* id) {
  if (!id || *id != g.tip.timer) return;
  g.tip.timer = 0;
  if (g.text.empty()) return;
  // Long messages are broken into lines of 200 characters.
  std::string text;
  // A message of 450 characters becomes lines of 200, 200 and 50; the newline goes before every
  // piece but the first.
  for (std::size_t i = 0; i < g.text.size(); i += 200) {
    if (i) text += '\n';
    text += g.text.substr(i, 200);
  }
  ShowTip(text, false);
}

bool InArea(int x, int y) {
  const Tooltip& t = g.tip;
  return x >= t.left && x < t.right && y >= t.top && y < t.bottom;
}

std::string_view Param(String* params, Cardinal* count) {
  return count && *count >= 1 && params && params[0] ? std::string_view(params[0]) : std::string_view();
}

void KeepTipPosition(XEvent* event) {
  if (!event) return;
  int x = 0, y = 0;
  switch (event->type) {
    case MotionNotify: x = event->xmotion.x_root; y = event->xmotion.y_root; break;
    case EnterNotify: case LeaveNotify: x = event->xcrossing.x_root; y = event->xcrossing.y_root; break;
    case ButtonPress: case ButtonRelease: x = event->xbutton.x_root; y = event->xbutton.y_root; break;
    default: return;
  }
  // The distance of 10 pixels keeps the tip from opening right under the pointer. Other event
  // types leave the last position as it is.
  g.tip.x = x + 10;
  g.tip.y = y + 10;
}

// Gives coordinates relative to the window of the event, as InArea needs them, whereas
// KeepTipPosition takes root coordinates for placing the shell.
bool PanePosition(XEvent* event, int& x, int& y) {
  if (!event) return false;
  switch (event->type) {
    case MotionNotify: x = event->xmotion.x; y = event->xmotion.y; return true;
    case EnterNotify: case LeaveNotify: x = event->xcrossing.x; y = event->xcrossing.y; return true;
    default: return false;
  }
}

void PopupAction(Widget widget, XEvent* event, int offset) {
  if (!event) return;
  for (std::size_t i = 0; i < g.fields.size(); ++i) {
    if (g.fields[i].label != widget && g.fields[i].frame != widget) continue;
    X11Session& s = X11_Session();
    if (event->type == ButtonPress || event->type == ButtonRelease) s.popupEvent = event->xbutton;
    s.popupWidget = widget;
    // Posts the field's index from 0 plus the offset: the third field gives 2 for StatusBarPopup
    // and 130 for StatusBarDoubleClick.
    X11_PostPopupRequest(static_cast<int>(i) + offset);
    return;
  }
}

}  // namespace

// Values run from 0 to 200 for the full width: an end of 50 in 300 pixels gives 75. The start may
// lie at or behind the end, so callers test for an empty span before they draw.
X11ProgressSpan X11_ProgressSpanOf(int startValue, int endValue, int width) {
  if (endValue < 0 || width <= 0) return {};
  const int end = std::min(endValue * width / 200, width);
  const int start = startValue < 0 ? 0 : std::min(startValue * width / 200, width);
  return {start, end};
}

void X11_PaintStatusBar() {
  X11Session& s = X11_Session();
  X11Gcs& gcs = X11_Gcs();
  if (!X11_DisplayOpen() || !s.statusLabel || !XtWindow(s.statusLabel) || !gcs.status) return;
  Window w = XtWindow(s.statusLabel);
  // Progress takes precedence over the message, which comes back at the first painting after
  // progress is off.
  if (g.progressEnd >= 0) {
    PaintProgress(w, WidthOf(s.statusLabel), HeightOf(s.statusLabel), g.progressStart, g.progressEnd, g.progressText);
    return;
  }
  XClearWindow(s.display, w);
  const X11Metrics& m = X11_Metrics();
  GC gc = g.colourMode == 1 ? gcs.error : gcs.status;
  XFontStruct* font = X11_SlotFont(0);
  if (g.colourMode == 1 && font) XSetFont(s.display, gc, font->fid);
  int ascent = font ? font->ascent : m.cellHeight;
  XDrawString(s.display, w, gc, m.cellWidth / 2, 1 + ascent, g.text.data(), static_cast<int>(g.text.size()));
}

std::size_t X11_SetProgress(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  const int mode = s[pos++];
  int start = -1, end = -1;
  // Mode 254 is followed by an end and a start value, in that order. Mode 255 leaves both at -1
  // and so switches progress off. Any other mode is itself the end value.
  if (mode == 254) {
    if (pos + 2 > s.size()) return kX11StreamCut;
    end = s[pos];
    start = s[pos + 1];
    pos += 2;
  } else if (mode != 255) {
    end = mode;
  }
  const std::size_t textStart = pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  // The text is checked before any state changes, so a cut operation leaves the old progress
  // standing.
  if (pos >= s.size()) return kX11StreamCut;
  g.progressText.assign(reinterpret_cast<const char*>(s.data() + textStart), pos - textStart);
  // Limits only the upper side: 240 becomes 200, while -1 stays -1 and keeps its meaning.
  g.progressStart = std::min(start, 200);
  g.progressEnd = std::min(end, 200);
  if (g.progressEnd >= 0 && !X11_SoftkeysBlanked()) {
    X11_SetSoftkeysBlanked(true);
    X11_MessageLineExpose();
  }
  X11_PaintStatusBar();
  return pos + 1;
}

std::size_t X11_SetWindowScale(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 2 > s.size()) return kX11StreamCut;
  const int window = s[pos];
  const int code = s[pos + 1];
  pos += 2;
  const std::size_t textStart = pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  if (pos >= s.size()) return kX11StreamCut;
  // Keeps at most 63 bytes of the text, but pos has still run to the terminator, so the next
  // operation is found.
  std::string text(reinterpret_cast<const char*>(s.data() + textStart), std::min<std::size_t>(pos - textStart, 63));
  XWindowRecord* rec = X11_LiveWindow(window);
  // The arguments count as read even if the window is gone; the rest of the request must still be
  // carried out.
  if (!rec || !X11_DisplayOpen()) return pos + 1;
  if (code == 255) {
    rec->hScalePosition = -1;
    if (rec->hScaleDraw) XtUnmanageChild(rec->hScaleDraw);
    if (rec->hScaleFrame) XtUnmanageChild(rec->hScaleFrame);
    return pos + 1;
  }
  // The code is stored as PaintScale expects it: 254 becomes -2 for text alone, anything else a
  // progress value of at most 200.
  rec->hScalePosition = code == 254 ? -2 : std::min(code, 200);
  rec->hScaleState = std::move(text);
  if (rec->hScaleFrame) XtManageChild(rec->hScaleFrame);
  if (rec->hScaleDraw) XtManageChild(rec->hScaleDraw);
  PaintScale(window);
  return pos + 1;
}

void X11_ScaleExpose(Widget, XtPointer client, XtPointer) { PaintScale(static_cast<int>(X11_ClientValue(client))); }

std::size_t X11_SetTooltipArea(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 6 > s.size()) return kX11StreamCut;
  const std::uint8_t* r = s.data() + pos;
  // The far corner comes before the near one in the stream: right and bottom, then left and top.
  const int window = r[0], flags = r[1], right = r[2], bottom = r[3], left = r[4], top = r[5];
  pos += 6;
  const std::size_t textStart = pos;
  while (pos < s.size() && s[pos] != 0) ++pos;
  if (pos >= s.size()) return kX11StreamCut;
  const std::string text(reinterpret_cast<const char*>(s.data() + textStart), pos - textStart);
  if (!X11_DisplayOpen()) return pos + 1;
  Tooltip& t = g.tip;
  const XWindowRecord* rec = X11_WindowRecord(window);
  if (rec) {
    const int cw = static_cast<int>(rec->cellWidth), ch = static_cast<int>(rec->cellHeight);
    // Turns cells into pixels. The last cell belongs to the area, so columns 2 to 4 with 10 pixel
    // cells reach from 20 up to, but not including, 50.
    t.left = left * cw;
    t.right = (right + 1) * cw;
    t.top = top * ch;
    t.bottom = (bottom + 1) * ch;
  }
  t.window = text.empty() || !X11_LiveWindow(window) ? -1 : window;
  // Has to be found out before the stored text is overwritten.
  const bool changed = text != t.text;
  t.text = text;
  t.flags = flags;
  if (text.empty() || X11_DragInProgress()) {
    X11_PopdownTooltips();
    return pos + 1;
  }
  // With bit 2 a visible tip is not popped down first, which avoids flicker; it is rebuilt only if
  // the text differs.
  if ((flags & 2) && t.shown) {
    if (changed) ShowTip(t.text, flags & 4);
    else X11_KeepTipOnScreen(t.shell, t.x, t.y);
    return pos + 1;
  }
  X11_PopdownTooltips();
  // Without bit 1 the tip waits 500 ms, and only if the pointer already rests inside the new area.
  // Otherwise the next pointer event in DrawClientEnter starts the timer.
  if (flags & 1) ShowTip(t.text, flags & 4);
  else if (t.pointerX >= 0 && InArea(t.pointerX, t.pointerY)) StartTipTimer(500, &AreaTimerExpired);
  return pos + 1;
}

void X11_PopdownTooltips() {
  CancelTipTimer();
  // The shell is only hidden, so ShowTip can use it again.
  if (g.tip.shell && g.tip.shown) XtPopdown(g.tip.shell);
  g.tip.shown = false;
}

bool X11_TooltipShown() { return g.tip.shown; }
Widget X11_TooltipShell() { return g.tip.shell; }

void X11_SetToolbarTipSource(std::string (*source)(int item)) { g.toolbarTip = source; }

void DrawClientEnter(Widget widget, XEvent* event, String* params, Cardinal* count) {
  const std::string_view p = Param(params, count);
  // Any other parameter, or none, means that the pointer has left: the tip goes and the remembered
  // position becomes invalid.
  if (p != "1" && p != "2" && p != "3") {
    X11_PopdownTooltips();
    g.tip.pointerX = g.tip.pointerY = -1;
    return;
  }
  KeepTipPosition(event);
  // Parameter 3 updates only the place where a tip would open, not the position in the pane.
  if (p == "3") return;
  int x = 0, y = 0;
  if (!PanePosition(event, x, y)) return;
  g.tip.pointerX = x;
  g.tip.pointerY = y;
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  // The user data of the widget holds its window number; movement in other windows does not
  // concern the area.
  if (g.tip.window < 0 || static_cast<int>(X11_ClientValue(data)) != g.tip.window) return;
  if (!InArea(x, y)) X11_PopdownTooltips();
  else if (!g.tip.timer && !g.tip.shown) StartTipTimer(500, &AreaTimerExpired);
}

void ToolbarButtonEnter(Widget widget, XEvent* event, String* params, Cardinal* count) {
  const std::string_view p = Param(params, count);
  if (p != "1" && p != "2") {
    g.tip.toolbarItem = -1;
    X11_PopdownTooltips();
    return;
  }
  if (p == "1") {
    X11_PopdownTooltips();
    // The item is set only after the timer is started. That is in order, because the callback runs
    // from the event loop and so not before this action has returned.
    StartTipTimer(1000, &ToolbarTimerExpired);
    XtPointer data = nullptr;
    X11Args a;
    a.Ptr(XmNuserData, &data);
    XtGetValues(widget, a.list(), a.count());
    g.tip.toolbarItem = static_cast<int>(X11_ClientValue(data));
  }
  KeepTipPosition(event);
}

void StatusBarEnter(Widget, XEvent* event, String* params, Cardinal* count) {
  const std::string_view p = Param(params, count);
  if (p != "1" && p != "2") {
    X11_PopdownTooltips();
    return;
  }
  // Parameter 2 only moves the place of the tip and does not start the delay again.
  if (p == "1") {
    X11_PopdownTooltips();
    if (!g.text.empty()) StartTipTimer(1000, &StatusTimerExpired);
  }
  KeepTipPosition(event);
}

void StatusBarPopup(Widget widget, XEvent* event, String*, Cardinal*) { PopupAction(widget, event, 0); }
void StatusBarDoubleClick(Widget widget, XEvent* event, String*, Cardinal*) { PopupAction(widget, event, 128); }

void ScreenHelpTooltipPopdown(Widget, XEvent* event, String*, Cardinal*) {
  X11Session& s = X11_Session();
  if (!event || event->type != ButtonPress || !s.helpPopupText || !XtWindow(s.helpPopupText)) return;
  Position x = 0, y = 0;
  XtTranslateCoords(s.helpPopupText, 0, 0, &x, &y);
  const int width = WidthOf(s.helpPopupText), height = HeightOf(s.helpPopupText);
  const int px = event->xbutton.x_root, py = event->xbutton.y_root;
  // A click beside the help text is ignored here; root coordinates are compared, since the event
  // may come from another window.
  if (px < x || px >= x + width || py < y || py > y + height) return;
  X11_PopdownTooltips();
  if (s.helpPopup) XtPopdown(s.helpPopup);
  X11_PostWords({0x621E});
}

void X11_StatusBarExpose(Widget, XtPointer, XtPointer) { X11_PaintStatusBar(); }
