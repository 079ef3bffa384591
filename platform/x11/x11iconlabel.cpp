// Icon labels: a 16-by-16 icon followed by a text, drawn into the pixmaps
// that menu items, dialog buttons and row buttons show instead of their text.
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"
#include "window/icontext.h"

namespace {

// Pixmaps live as long as the program: the widgets that show them are
// rebuilt with the same labels again and again.
struct IconLabelModule {
  // The key is icon, text, underline position, background, foreground, insensitive flag and font.
  // The background keeps the normal and armed pictures apart; if both colours are equal, they
  // share one pixmap.
  std::map<std::tuple<std::string, std::string, int, unsigned long, unsigned long, bool, std::uintptr_t>, Pixmap> pixmaps;
};

IconLabelModule g;

void Reset() { g = IconLabelModule{}; }
KvnResetRegistration g_reset(&Reset);

// Returns a new pixmap that the caller has to keep. A text of 50 by 13 gives 66 by 16, with the
// text at x 16 and y 1. A text 20 high makes the pixmap 20 high and moves the icon down by 2.
// Without a font just the icon is drawn.
Pixmap Draw(const std::string& rows, const std::string& text, int underline, const X11LabelColours& c, XmFontList font,
            unsigned long background, bool insensitive) {
  X11Session& s = X11_Session();
  XmString label = XmStringCreateLocalized(XmStr(text.c_str()));
  const int textWidth = font ? static_cast<int>(XmStringWidth(font, label)) : 0;
  const int textHeight = font ? static_cast<int>(XmStringHeight(font, label)) : 0;
  const int width = textWidth + 16, height = std::max(16, textHeight);
  Pixmap p = XCreatePixmap(s.display, s.root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           static_cast<unsigned>(s.depth));
  GC gc = XCreateGC(s.display, p, 0, nullptr);
  XSetForeground(s.display, gc, background);
  // A new pixmap has undefined contents, so it is filled before anything is drawn on it.
  XFillRectangle(s.display, p, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  const X11IconColours icon{c.foreground, background, c.light, c.dark};
  X11_DrawIconText(p, icon, "[" + rows + "]", 0, (height - 16) / 2, insensitive);
  if (font && !text.empty()) {
    XSetForeground(s.display, gc, c.foreground);
    XSetBackground(s.display, gc, background);
    // The stipple lets only part of the text's pixels through, which greys it. If there is no
    // stipple the text is drawn solid.
    if (insensitive && s.stipple50) {
      XSetStipple(s.display, gc, s.stipple50);
      XSetFillStyle(s.display, gc, FillStippled);
    }
    XRectangle clip{0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
    const Position y = static_cast<Position>((height - textHeight) / 2);
    // The position is a byte index into the text. A negative one, or one past the end, draws the
    // text without an underline.
    if (underline >= 0 && static_cast<std::size_t>(underline) < text.size()) {
      XmString under = XmStringCreateLocalized(XmStr(text.substr(static_cast<std::size_t>(underline), 1).c_str()));
      XmStringDrawUnderline(s.display, p, font, label, gc, 16, y, static_cast<Dimension>(textWidth),
                            XmALIGNMENT_BEGINNING, XmSTRING_DIRECTION_L_TO_R, &clip, under);
      XmStringFree(under);
    } else {
      XmStringDraw(s.display, p, font, label, gc, 16, y, static_cast<Dimension>(textWidth), XmALIGNMENT_BEGINNING,
                   XmSTRING_DIRECTION_L_TO_R, &clip);
    }
  }
  XFreeGC(s.display, gc);
  XmStringFree(label);
  return p;
}

}  // namespace

X11IconLabel X11_BuildIconLabel(std::string_view icon, std::string_view text, int underline, const X11LabelColours& c,
                                XmFontList font, XmFontList small, int widthLimit, unsigned wanted) {
  X11IconLabel out;
  // An empty result has no pixmaps, and X11_ShowIconLabel then leaves the widget as it was.
  if (!X11_DisplayOpen() || icon.empty()) return out;
  // A ":" name that is not a built-in icon gives no pixmaps at all.
  const std::string rows = X11_IconRows("[" + std::string(icon) + "]");
  if (rows.empty()) return out;
  const std::string shown(text);
  // With a limit of 100, a text 90 wide needs 90 + 16 = 106 and switches to the small font, whose
  // width is not measured again. A limit of 0 or less turns the test off.
  if (widthLimit > 0 && font && small) {
    XmString label = XmStringCreateLocalized(XmStr(shown.c_str()));
    if (static_cast<int>(XmStringWidth(font, label)) + 16 > widthLimit) font = small;
    XmStringFree(label);
  }
  // Draws a picture on its first request and afterwards returns the stored one. The font is part
  // of the key, after the choice above, so that normal and small versions do not mix.
  auto make = [&](unsigned long background, bool insensitive) {
    auto key = std::make_tuple(std::string(icon), shown, underline, background, c.foreground, insensitive,
                               reinterpret_cast<std::uintptr_t>(font));
    auto it = g.pixmaps.find(key);
    if (it != g.pixmaps.end()) return it->second;
    const Pixmap p = Draw(rows, shown, underline, c, font, background, insensitive);
    g.pixmaps[key] = p;
    return p;
  };
  // Just the pictures asked for are made. The insensitive one uses the normal background and
  // differs by its flag.
  if (wanted & kX11LabelNormal) out.normal = make(c.background, false);
  if (wanted & kX11LabelArmed) out.armed = make(c.armed, false);
  if (wanted & kX11LabelInsensitive) out.insensitive = make(c.background, true);
  return out;
}

void X11_ShowIconLabel(Widget w, const X11IconLabel& label) {
  if (!w || !label.normal) return;
  X11Args a;
  // The label type has to change along with the pixmap, as a label of string type would go on
  // showing its text.
  a.Set(XmNlabelType, XmPIXMAP).Set(XmNlabelPixmap, label.normal);
  if (label.armed) a.Set(XmNarmPixmap, label.armed);
  if (label.insensitive) a.Set(XmNlabelInsensitivePixmap, label.insensitive);
  XtSetValues(w, a.list(), a.count());
}

// "[disk]Save" gives "disk" and " Save"; the added space sets the text off from the icon. A text
// that starts with "[[" or has no "]" comes back whole, with an empty icon.
std::pair<std::string, std::string> X11_SplitIconLabel(std::string_view text) {
  if (text.size() < 2 || text[0] != '[' || text[1] == '[') return {std::string(), std::string(text)};
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) return {std::string(), std::string(text)};
  return {std::string(text.substr(1, close - 1)), " " + std::string(text.substr(close + 1))};
}
