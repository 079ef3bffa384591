// Icons and image drawing: icon texts painted into client-side images, the
// icons of window shells and paging buttons, the program icon and the
// entries of the windows pane.
#include <Xm/PushBG.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "core/host/state.h"
#include "platform/x11/x11priv.h"
#include "window/icontext.h"

namespace {

// Entries stay until Reset, so repeated requests for one icon text and background share a pixmap.
// The cache owns it, and callers must not free the id they get.
struct IconModule {
  std::map<std::string, Pixmap> labels;  // label pixmaps by icon text, for the session
};

IconModule g;

void Reset() { g = IconModule{}; }
KvnResetRegistration g_reset(&Reset);

// The four icon roles are resolved from the caller's colours first; any other number is a palette
// index.
unsigned long ColourOf(const X11IconColours& c, int colour, bool mono) {
  switch (colour) {
    case kIconInk: return c.ink;
    case kIconLight: return c.light;
    case kIconDark: return c.dark;
    case kIconBackground: return c.background;
    default: break;
  }
  if (!mono) return X11_PaletteEntry(colour).pixel;
  // One bit per pixel: dark colours are set.
  const X11Rgb rgb = X11_PaletteEntry(colour).rgb;
  // The weights add up to 1000, so the brightness stays on the scale of the channels and 32768 is
  // its middle. Full red of 65535 gives 19594 and sets the bit; full green gives 38469 and leaves
  // it clear.
  return (299 * rgb.red + 587 * rgb.green + 114 * rgb.blue) / 1000 < 32768 ? 1 : 0;
}

// Returns an image with its own buffer, or null on failure. The caller releases it with
// XDestroyImage.
XImage* CreateImageOfDepth(int width, int height, int depth) {
  X11Session& s = X11_Session();
  if (depth == s.depth) return X11_CreateImage(width, height);
  // A row length of 0 lets Xlib work it out from the width, depth and 8-bit padding, and the
  // allocation below relies on that result. At depth 1, a 16-pixel row takes 2 bytes, so 16 rows
  // need 32.
  XImage* image = XCreateImage(s.display, DefaultVisual(s.display, s.screen), static_cast<unsigned int>(depth), ZPixmap,
                               0, nullptr, static_cast<unsigned int>(width), static_cast<unsigned int>(height), 8, 0);
  if (!image) return nullptr;
  // XDestroyImage releases the buffer with free().
  image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height), 1));
  if (!image->data) {
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// Paints an icon in any form onto a drawable of the depth at (x, y).
void PutIcon(Drawable d, int depth, const X11IconColours& colours, std::string_view rows, int size, int x, int y,
             bool insensitive) {
  X11Session& s = X11_Session();
  XImage* image = CreateImageOfDepth(size, size, depth);
  if (!image) return;
  X11_DrawIcon(image, colours, rows, size, size, 0, 0, depth == 1);
  // This must follow the drawing: it replaces every second pixel with the background, which greys
  // the finished icon.
  if (insensitive) X11_FillChecker(image, colours.background, size, size, 0, 0);
  // A graphics context fits only drawables of the same root and depth, so one is made for this
  // drawable instead of sharing one across depths.
  GC gc = XCreateGC(s.display, d, 0, nullptr);
  XPutImage(s.display, d, gc, image, 0, 0, x, y, static_cast<unsigned int>(size), static_cast<unsigned int>(size));
  XFreeGC(s.display, gc);
  XDestroyImage(image);
}

}  // namespace

void X11_DrawIcon(XImage* image, const X11IconColours& colours, std::string_view rows, int width, int height, int x0,
                  int y0, bool mono) {
  if (!image) return;
  // The ends are clipped to both the icon's box and the image, so a partly outside icon is cut off
  // and a run longer than the box cannot spill over.
  const int x1 = std::min(x0 + width, image->width), y1 = std::min(y0 + height, image->height);
  const unsigned long background = mono ? 0 : colours.background;
  for (int y = std::max(y0, 0); y < y1; ++y)
    for (int x = std::max(x0, 0); x < x1; ++x) XPutPixel(image, x, y, background);
  X11_ReadIconText(rows, [&](const IconRun& run) {
    const int y = y0 + run.y;
    if (y < std::max(y0, 0) || y >= y1) return;
    const unsigned long pixel = ColourOf(colours, run.colour, mono);
    // With x0 = -2, a run at 0 of 5 pixels ends at 3 and starts at 0, so only its last three
    // pixels are drawn.
    const int last = std::min(x0 + run.x + run.count, x1);
    for (int x = std::max(x0 + run.x, 0); x < last; ++x) XPutPixel(image, x, y, pixel);
  });
}

// xEnd and yEnd are end coordinates, not sizes as in X11_DrawIcon. Odd rows start one pixel later,
// which makes the pattern. A negative x is skipped rather than moved to 0, so clipping does not
// shift the pattern.
void X11_FillChecker(XImage* image, unsigned long pixel, int xEnd, int yEnd, int x0, int y0) {
  if (!image) return;
  xEnd = std::min(xEnd, image->width);
  yEnd = std::min(yEnd, image->height);
  for (int y = std::max(y0, 0); y < yEnd; ++y)
    for (int x = x0 + (y & 1); x < xEnd; x += 2)
      if (x >= 0) XPutPixel(image, x, y, pixel);
}

X11IconColours X11_StatusIconColours() {
  const X11Session& s = X11_Session();
  return {s.statusForeground, s.statusSelect, s.statusTopShadow, s.statusBottomShadow};
}

int X11_DrawIconText(Drawable d, const X11IconColours& colours, std::string_view icon, int x, int y, bool insensitive) {
  if (!X11_DisplayOpen()) return 0;
  PutIcon(d, X11_Session().depth, colours, X11_IconRows(icon), 16, x, y, insensitive);
  return 1;
}

// An unknown name still clears the 16 by 16 square, so no older icon stays visible there, and
// returns 0.
int X11_DrawNamedIcon(Drawable d, const X11IconColours& colours, std::string_view name, int x, int y, bool insensitive) {
  if (!X11_DisplayOpen()) return 0;
  X11Session& s = X11_Session();
  const std::string_view text = X11_BuiltinIcon(name);
  if (text.empty()) {
    GC gc = XCreateGC(s.display, d, 0, nullptr);
    XSetForeground(s.display, gc, colours.background);
    XFillRectangle(s.display, d, gc, x, y, 16, 16);
    XFreeGC(s.display, gc);
    return 0;
  }
  PutIcon(d, s.depth, colours, text.substr(1), 16, x, y, insensitive);
  return 1;
}

Pixmap X11_IconLabelPixmap(const char* icon, const X11IconColours& colours) {
  if (!X11_DisplayOpen() || !icon) return 0;
  X11Session& s = X11_Session();
  // The background is part of the key because it is painted into the pixmap: one icon on two
  // backgrounds needs two entries.
  const std::string key = std::string(icon) + "/" + std::to_string(colours.background);
  if (auto it = g.labels.find(key); it != g.labels.end()) return it->second;
  const std::string rows = X11_IconRows(icon);
  Pixmap p = XCreatePixmap(s.display, s.root, 16, 16, static_cast<unsigned int>(s.depth));
  PutIcon(p, s.depth, colours, rows, 16, 0, 0, false);
  g.labels[key] = p;
  return p;
}

void X11_DrawWindowIcon(Pixmap pixmap, int size, int depth, int icon, std::string_view name) {
  if (!X11_DisplayOpen() || !pixmap) return;
  // Silver paper, black ink, white and grey edges.
  const X11IconColours colours{X11_PaletteEntry(64).pixel, X11_PaletteEntry(72).pixel, X11_PaletteEntry(79).pixel,
                               X11_PaletteEntry(71).pixel};
  std::string rows;
  // The number 255 means that the name itself carries the icon. After '=' comes the compact form,
  // and a name starting with ':' is put in brackets first, so ":a" is looked up as "[:a]".
  if (icon == 255) {
    if (!name.empty() && name[0] == '=') rows = X11_DecodeCompactIcon(name.substr(1));
    else if (!name.empty() && name[0] == ':') rows = X11_IconRows("[" + std::string(name) + "]");
    else rows = X11_IconRows(name);
  } else {
    // Icon numbers count from 1. With windowIcons at 96, icon 1 gives index 0 and 96 gives 95,
    // while 0 or 97 falls back to index 9.
    const int index = icon >= 1 && icon <= X11_Session().windowIcons ? icon - 1 : 9;
    rows = std::string(X11_BuiltinIconText(index).substr(1));
  }
  if (size >= 48) {
    // The program icon goes first because the window's icon is painted over its lower right
    // corner, pixels 32 to 47 each way.
    PutIcon(pixmap, depth, colours, X11_ProgramIconText(), 48, 0, 0, false);
    PutIcon(pixmap, depth, colours, rows, 16, 32, 32, false);
  } else {
    PutIcon(pixmap, depth, colours, rows, 16, 0, 0, false);
  }
}

void X11_DrawProgramIcon(Pixmap pixmap, int depth) {
  if (!X11_DisplayOpen() || !pixmap) return;
  const X11IconColours colours{X11_PaletteEntry(64).pixel, X11_PaletteEntry(72).pixel, X11_PaletteEntry(79).pixel,
                               X11_PaletteEntry(71).pixel};
  PutIcon(pixmap, depth, colours, X11_ProgramIconText(), 48, 0, 0, false);
}

Widget X11_CreateWindowEntry(long clientData, const char* title, Pixmap pixmap, Pixmap arm, Pixmap insensitivePixmap,
                             bool insensitive) {
  X11Session& s = X11_Session();
  if (!X11_DisplayOpen() || !s.windowsPane) return nullptr;
  // Motif copies the label string into the gadget, so it is freed straight after creation.
  XmString label = XmStringCreateLocalized(XmStr(title ? title : ""));
  X11Args a;
  a.Ptr(XmNlabelString, label).Ptr(XmNfontList, X11_FontLists().general).Set(XmNuserData, clientData);
  // The entry becomes a picture only when both the normal and the armed pixmap exist; otherwise
  // the title text is shown.
  if (pixmap && arm) {
    a.Set(XmNlabelPixmap, pixmap).Set(XmNarmPixmap, arm).Set(XmNlabelInsensitivePixmap, insensitivePixmap)
        .Set(XmNlabelType, XmPIXMAP);
  }
  Widget entry = XmCreatePushButtonGadget(s.windowsPane, XmStr("winsel"), a.list(), a.count());
  XmStringFree(label);
  if (!entry) return nullptr;
  if (insensitive) XtSetSensitive(entry, False);
  if (s.windowEntryCallback) XtAddCallback(entry, XmNactivateCallback, s.windowEntryCallback, X11_ClientData(clientData));
  XtManageChild(entry);
  return entry;
}
