// The button row of a window (operation 39): local buttons, a labelled
// input field, text buttons and a small gauge above the window's content.
#include <Xm/DrawingA.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"

namespace {

constexpr int kLocalButtons = 50;

struct ButtonRowModule {
  std::map<Widget, std::array<std::uint8_t, 4>> gauges;  // by drawing area
};

ButtonRowModule g;

void Reset() { g = ButtonRowModule{}; }
KvnResetRegistration g_reset(&Reset);

struct Geometry {
  Position x = 0;
  Dimension width = 0, height = 0;
};

Geometry GeometryOf(Widget w) {
  Geometry out;
  X11Args a;
  a.Ptr(XmNx, &out.x).Ptr(XmNwidth, &out.width).Ptr(XmNheight, &out.height);
  XtGetValues(w, a.list(), a.count());
  return out;
}

bool Same(Widget w, int x, int width, int height) {
  if (!w) return false;
  const Geometry g2 = GeometryOf(w);
  return g2.x == x && g2.width == width && (height < 0 || g2.height == height);
}

void Drop(Widget& w) {
  if (w) XtDestroyWidget(w);
  w = nullptr;
}

// Client data of the row's buttons: the window in the low byte, the button
// number above it (255 for the text buttons).
void RowButtonPressed(Widget, XtPointer client, XtPointer) {
  const long value = X11_ClientValue(client);
  const int window = static_cast<int>(value & 0xFF);
  const int item = 0x8000 + static_cast<int>((value >> 8) & 0xFF);
  if (X11_PickMode()) {
    X11_SetPickMode(false);
    X11_UpdatePointerState();
    X11_PostWords({0x621D, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(item)});
    return;
  }
  X11_PostControlEvent(window, item);
}

void FieldText(Widget w, XtPointer client, XtPointer) {
  char* raw = XmTextFieldGetString(w);
  X11_PostFieldText(static_cast<int>(X11_ClientValue(client)), raw ? raw : "");
  if (raw) XtFree(raw);
}

void GaugeExpose(Widget w, XtPointer, XtPointer) {
  auto it = g.gauges.find(w);
  if (it != g.gauges.end()) X11_DrawGauge(w, it->second.data(), it->second.size());
}
void GaugeDestroyed(Widget w, XtPointer, XtPointer) { g.gauges.erase(w); }

X11Args& RowColours(X11Args& a) {
  const X11Session& s = X11_Session();
  return a.Set(XmNbackground, s.statusBackground).Set(XmNforeground, s.statusForeground)
      .Set(XmNtopShadowColor, s.statusTopShadow).Set(XmNbottomShadowColor, s.statusBottomShadow);
}

Widget MakeLabel(Widget row, int x, int width, int height, const std::string& text) {
  XmString label = XmStringCreateLocalized(XmStr(text.c_str()));
  X11Args a;
  RowColours(a);
  a.Set(XmNx, x).Set(XmNy, 0).Set(XmNwidth, std::max(width, 1)).Set(XmNheight, std::max(height, 1))
      .Set(XmNrecomputeSize, False).Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0)
      .Ptr(XmNfontList, X11_FontLists().small).Ptr(XmNlabelString, label);
  Widget w = XmCreateLabel(row, XmStr("browser_label"), a.list(), a.count());
  XmStringFree(label);
  XtManageChild(w);
  return w;
}

void SetLabel(Widget w, const std::string& text, const char* tag) {
  XmString label = tag ? XmStringCreate(XmStr(text.c_str()), XmStr(tag)) : XmStringCreateLocalized(XmStr(text.c_str()));
  X11Args a;
  a.Ptr(XmNlabelString, label);
  XtSetValues(w, a.list(), a.count());
  XmStringFree(label);
}

Widget MakeTextButton(Widget row, int window, int x, int width, int height, const std::string& text, const char* tag) {
  XmString label = XmStringCreate(XmStr(text.c_str()), XmStr(tag));
  X11Args a;
  RowColours(a);
  a.Set(XmNx, x).Set(XmNy, 1).Set(XmNwidth, std::max(width, 1)).Set(XmNheight, std::max(height, 1))
      .Set(XmNalignment, XmALIGNMENT_BEGINNING).Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0)
      .Set(XmNrecomputeSize, False).Set(XmNtraversalOn, False).Ptr(XmNfontList, X11_FontLists().general)
      .Ptr(XmNlabelString, label);
  Widget w = XmCreatePushButton(row, XmStr("button_text"), a.list(), a.count());
  XmStringFree(label);
  XtAddCallback(w, XmNactivateCallback, &RowButtonPressed, X11_ClientData(window | (0xFF << 8)));
  XtManageChild(w);
  return w;
}

}  // namespace

std::size_t X11_SetButtonRow(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  const int window = s[pos++];
  XWindowRecord* rec = X11_DisplayOpen() ? X11_LiveWindow(window) : nullptr;
  Widget row = rec ? rec->buttonRow : nullptr;
  const X11Metrics& m = X11_Metrics();
  const int W = m.softkeyWidth, H = m.buttonRowHeight, C = m.dialogCellWidth;
  int cursor = 0, count = 0;
  for (;;) {
    if (pos >= s.size()) return kX11StreamCut;
    const std::uint8_t flags = s[pos++];
    if (flags == 0) break;
    if (pos + 2 > s.size()) return kX11StreamCut;
    pos += 2;  // two bytes the row does not use
    const void* zero = pos < s.size() ? std::memchr(s.data() + pos, 0, s.size() - pos) : nullptr;
    if (!zero) return kX11StreamCut;
    const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data());
    const std::string text(reinterpret_cast<const char*>(s.data() + pos), end - pos);
    pos = end + 1;
    const int kind = flags & 0x7F;
    if (!row || kind > 10) continue;
    switch (kind) {
      case 2: case 6: case 7: {
        if (count >= kLocalButtons) break;
        const int width = kind == 2 ? W : kind == 6 ? W / 3 : 2 * W / 3;
        Widget& button = rec->browserWidgets[static_cast<std::size_t>(count)];
        if (button && !Same(button, cursor, width, H)) Drop(button);
        if (!button) {
          X11Args a;
          RowColours(a);
          a.Set(XmNx, cursor).Set(XmNy, 0).Set(XmNwidth, std::max(width, 1)).Set(XmNheight, H)
              .Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNrecomputeSize, False)
              .Set(XmNalignment, XmALIGNMENT_CENTER).Set(XmNtraversalOn, False).Set(XmNshadowThickness, 1)
              .Set(XmNhighlightThickness, 1).Ptr(XmNfontList, X11_FontLists().general);
          button = XmCreatePushButton(row, XmStr("local_button"), a.list(), a.count());
          XtAddCallback(button, XmNactivateCallback, &RowButtonPressed, X11_ClientData(window | (count << 8)));
        } else {
          XtUnmanageChild(button);
        }
        const auto [icon, rest] = X11_SplitIconLabel(text);
        SetLabel(button, icon.empty() ? text : rest, nullptr);
        if (icon.empty()) {
          X11Args t;
          t.Set(XmNlabelType, XmSTRING);
          XtSetValues(button, t.list(), t.count());
        } else {
          const X11Session& ss = X11_Session();
          const X11LabelColours colours{ss.statusForeground, ss.statusBackground, ss.statusTopShadow,
                                        ss.statusBottomShadow, ss.statusBackground};
          X11_ShowIconLabel(button, X11_BuildIconLabel(icon, rest, -1, colours, X11_FontLists().general,
                                                       X11_FontLists().small, W,
                                                       kX11LabelNormal | kX11LabelArmed | kX11LabelInsensitive));
        }
        XtSetSensitive(button, !(flags & 0x80));
        XtManageChild(button);
        ++count;
        cursor += width;
        break;
      }
      case 3: {
        const int labelWidth = static_cast<int>(text.size()) * C;
        if (!Same(rec->rowInputLabel, cursor, labelWidth, H)) {
          Drop(rec->rowInputLabel);
          rec->rowInputLabel = MakeLabel(row, cursor, labelWidth, H, text);
        } else {
          SetLabel(rec->rowInputLabel, text, nullptr);
        }
        const int fieldX = cursor + labelWidth;
        if (!Same(rec->rowInputField, fieldX, 10 * C, H)) {
          Drop(rec->rowInputField);
          X11Args a;
          a.Set(XmNx, fieldX).Set(XmNy, 0).Set(XmNwidth, std::max(10 * C, 1)).Set(XmNheight, H)
              .Set(XmNeditable, True).Set(XmNmaxLength, 255).Set(XmNmarginWidth, 3).Set(XmNborderWidth, 0)
              .Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 1).Ptr(XmNfontList, X11_FontLists().general)
              .Set(XmNuserData, window);
          rec->rowInputField = XmCreateTextField(row, XmStr("browser_text"), a.list(), a.count());
          XtOverrideTranslations(rec->rowInputField, X11_Translations(X11Table::BrowserText));
          X11_GuardTextKeys(rec->rowInputField);
          XtAddCallback(rec->rowInputField, XmNvalueChangedCallback, &FieldText, X11_ClientData(window));
          XtAddCallback(rec->rowInputField, XmNactivateCallback, &FieldText, X11_ClientData(window));
          XtManageChild(rec->rowInputField);
        }
        cursor += labelWidth + 10 * C + 10;
        break;
      }
      case 8: {
        const int width = static_cast<int>(text.size()) * C;
        if (!Same(rec->rowInputLabel, cursor, width, H)) {
          Drop(rec->rowInputLabel);
          rec->rowInputLabel = MakeLabel(row, cursor, width, H, text);
        } else {
          SetLabel(rec->rowInputLabel, text, nullptr);
        }
        cursor += width;
        break;
      }
      case 4: case 5: {
        const char* tag = kind == 5 ? "bold" : "normal";
        if (rec->rowTextButton && GeometryOf(rec->rowTextButton).x == cursor) {
          SetLabel(rec->rowTextButton, text, tag);
        } else {
          Drop(rec->rowTextButton);
          rec->rowTextButton = MakeTextButton(row, window, cursor, 500, H - 2, text, tag);
        }
        break;
      }
      case 9: {
        Widget frame = rec->rowGauge ? XtParent(rec->rowGauge) : nullptr;
        if (!frame || GeometryOf(frame).x != cursor) {
          if (frame) XtDestroyWidget(frame);
          rec->rowGauge = nullptr;
          X11Args f;
          RowColours(f);
          f.Set(XmNx, cursor).Set(XmNy, 2).Set(XmNwidth, std::max(10 * C, 1)).Set(XmNheight, H)
              .Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1);
          frame = XmCreateFrame(row, XmStr("dialog_monframe"), f.list(), f.count());
          X11Args a;
          RowColours(a);
          a.Set(XmNwidth, std::max(10 * C - 4, 1)).Set(XmNheight, std::max(H - 6, 1)).Set(XmNtraversalOn, False);
          rec->rowGauge = XmCreateDrawingArea(frame, XmStr("dialog_mon"), a.list(), a.count());
          g.gauges[rec->rowGauge] = {};
          XtAddCallback(rec->rowGauge, XmNexposeCallback, &GaugeExpose, nullptr);
          XtAddCallback(rec->rowGauge, XmNdestroyCallback, &GaugeDestroyed, nullptr);
          XtManageChild(rec->rowGauge);
          XtManageChild(frame);
        }
        // The state: 1, then the third, first and second text bytes, each
        // less one.
        auto minusOne = [&](std::size_t i) {
          return static_cast<std::uint8_t>(i < text.size() ? static_cast<std::uint8_t>(text[i]) - 1 : 0);
        };
        g.gauges[rec->rowGauge] = {1, minusOne(2), minusOne(0), minusOne(1)};
        if (XtIsRealized(rec->rowGauge)) GaugeExpose(rec->rowGauge, nullptr, nullptr);
        rec->rowGaugeEndX = static_cast<std::uint32_t>(cursor + 10 * C + 4);
        break;
      }
      case 10: {
        const int x = static_cast<int>(rec->rowGaugeEndX);
        if (rec->rowTextButton2 && GeometryOf(rec->rowTextButton2).x == x) {
          SetLabel(rec->rowTextButton2, text, "normal");
        } else {
          Drop(rec->rowTextButton2);
          rec->rowTextButton2 = MakeTextButton(row, window, x, 10 * C, H - 2, text, "normal");
        }
        break;
      }
      default:
        break;
    }
  }
  // Buttons beyond this request are kept for reuse, hidden.
  if (rec && row)
    for (int i = count; i < kLocalButtons; ++i)
      if (Widget b = rec->browserWidgets[static_cast<std::size_t>(i)]; b && XtIsManaged(b)) XtUnmanageChild(b);
  return pos;
}
