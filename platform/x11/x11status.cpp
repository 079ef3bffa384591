// Status bar of the main window: the message area on the left and the row of
// fixed-width fields on its right (the core's state fields), set by the
// status requests.
//
// Minimal for now: the progress display and tool tips come with the
// status-bar work.
#include <Xm/Frame.h>
#include <Xm/Label.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/state.h"
#include "platform/x11/x11priv.h"

namespace {

struct StatusField {
  Widget frame = nullptr;
  Widget label = nullptr;
};

struct StatusState {
  std::string text;
  int colourMode = 0;  // 0 normal, 1 alert
  std::vector<StatusField> fields;  // field 1 first
};

StatusState g;

void Reset() { g = StatusState{}; }
KvnResetRegistration g_reset(&Reset);

// Units of the field width codes 1 to 24; each further code adds 70.
constexpr std::array<int, 24> kWidthUnits = {150, 150, 130, 130, 120, 120, 100, 100, 100, 100, 100, 100,
                                             90,  90,  90,  90,  90,  90,  80,  80,  80,  80,  80,  80};

void DestroyFields() {
  X11Session& s = X11_Session();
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
      XtDestroyWidget(f.frame);
    }
  }
  g.fields.clear();
}

// Builds the fields of a layout: one width code per byte, the first one the
// message area's.  The fields line up from the right edge of the bar, each
// attached to the next one; the message area keeps the rest of the width.
void Layout(std::string_view codes) {
  DestroyFields();
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.statusBar || !s.statusFrame) return;
  const std::size_t count = codes.empty() ? 0 : codes.size() - 1;
  g.fields.resize(count);
  // From the right: the form knows each field's right neighbour when the
  // field is made.
  Widget right = nullptr;
  for (std::size_t i = count; i-- > 0;) {
    const int width = X11_StatusFieldWidth(static_cast<std::uint8_t>(codes[i + 1]), X11_Metrics().dialogCellWidth);
    StatusField& f = g.fields[i];
    {
      X11Args a;
      a.Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1)
          .Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNtopOffset, 2)
          .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNbottomOffset, 2).Set(XmNrightOffset, 2)
          .Set(XmNwidth, width + 2).Set(XmNbackground, s.statusBackground);
      if (right) {
        a.Set(XmNrightAttachment, XmATTACH_WIDGET).Ptr(XmNrightWidget, right);
      } else {
        a.Set(XmNrightAttachment, XmATTACH_FORM);
      }
      f.frame = XmCreateFrame(s.statusBar, XmStr("statusbar_frame"), a.list(), a.count());
    }
    if (!f.frame) continue;
    {
      X11Args a;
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
  if (!frames.empty()) XtManageChildren(frames.data(), static_cast<Cardinal>(frames.size()));
  // The message area gives way once the fields stand.
  {
    X11Args a;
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
  if (index >= g.fields.size() || !g.fields[index].label || !X11_DisplayOpen()) return;
  Widget label = g.fields[index].label;
  XmString string = XmStringCreateLocalized(XmStr(text ? text : ""));
  X11Args a;
  a.Ptr(XmNlabelString, string);
  XtSetValues(label, a.list(), a.count());
  XmStringFree(string);
  XmChangeColor(label, FieldColour(colour));
}

}  // namespace

int X11_StatusFieldWidth(int code, int cellWidth) {
  if (code <= 0) return 4;
  int units = 0;
  for (int i = 0; i < code; ++i)
    units += i < static_cast<int>(kWidthUnits.size()) ? kWidthUnits[static_cast<std::size_t>(i)] : 70;
  return units * cellWidth / 120 + 4;
}

void X11_SetStatusText(const char* text, int colourMode) {
  g.text = text ? text : "";
  g.colourMode = colourMode;
  X11_PaintStatusBar();
}

void X11_SetStatusField(int field, int colour, const char* text) {
  if (field == 255) {
    Layout(text ? std::string_view(text) : std::string_view());
  } else if (field == 0) {
    X11_SetStatusText(text, colour == 1 ? 1 : 0);
  } else {
    SetField(static_cast<std::size_t>(field - 1), colour, text);
  }
}

Widget X11_StatusFieldLabel(int field) {
  return field >= 1 && field <= static_cast<int>(g.fields.size()) ? g.fields[static_cast<std::size_t>(field - 1)].label
                                                                  : nullptr;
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
