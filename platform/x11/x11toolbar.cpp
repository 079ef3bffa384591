// The toolbar of the main window (operation 52) and the softkey rows of the
// main window (operation 32) and of text windows (operation 45).
#include <Xm/PushB.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "platform/x11/x11priv.h"
#include "window/icontext.h"

namespace {

// Requests may list more entries than this. The surplus is parsed and counted but sets no key, and
// the loops over the widget arrays stop here.
constexpr int kSoftkeys = 50;

// The index of an entry in the items list is also the XmNuserData of its button, which is how a
// button leads to its tip. Entries must therefore not be reordered or erased singly.
struct ToolItem {
  Widget button = nullptr;
  std::string tip;
};

struct ToolbarModule {
  std::vector<ToolItem> items;
  // The x position of the next button. It starts at 2 and grows by 28 for a button and by 10 for a
  // gap, so a button, a gap and a button stand at 2 and 40.
  int cursor = 2;
  // No request can count -1 entries, so the first one after a reset always manages the row.
  int mainCount = -1;  // the number of entries of the last main softkey request
  // One word per key as SetSoftkey leaves it: the flags byte of the last request, plus the bits
  // 0x300 for the font list in use.
  std::array<std::uint32_t, kSoftkeys> mainStates{};
  std::vector<Pixmap> pixmaps;  // of the current toolbar's buttons
};

ToolbarModule g;

void Reset() { g = ToolbarModule{}; }
KvnResetRegistration g_reset(&Reset);

// The client value is 0 for the stop button and id + 256 for the others, so id 5 arrives as 261
// and is posted as 0x4205. Stop is posted as 0x5000.
void ToolChosen(Widget, XtPointer client, XtPointer) {
  const long n = X11_ClientValue(client);
  X11_PopdownTooltips();
  const std::uint16_t word = n == 0 ? 0x5000 : static_cast<std::uint16_t>(n + 0x4100);
  // A press taken by the pick ends here, before the stop button is made insensitive and before a
  // word is posted.
  if (X11_PickIfActive(word)) return;
  if (n == 0) {
    // An insensitive button gives no further activations, so repeated clicks do not post the stop
    // word again.
    if (Widget stop = X11_Session().stopButton) XtSetSensitive(stop, False);
  }
  X11_PostWords({word});
}

Pixel ShadowColour(const char* resource) {
  Pixel p = 0;
  X11Args a;
  a.Ptr(resource, &p);
  XtGetValues(X11_Session().toolbar, a.list(), a.count());
  return p;
}

// A text icon: up to two characters of the fixed font, optionally with a
// colour letter and a built-in icon drawn first ("AB,r,:name").
void DrawTextIcon(Pixmap pixmap, const X11IconColours& colours, std::string_view text) {
  X11Session& s = X11_Session();
  std::string_view chars = text, colour, icon;
  // "AB,r,:name" splits into the characters "AB", the colour "r" and the icon ":name". Without a
  // second comma the icon stays empty, and a third comma would remain part of the icon name.
  if (const std::size_t c1 = text.find(','); c1 != std::string_view::npos) {
    chars = text.substr(0, c1);
    colour = text.substr(c1 + 1);
    if (const std::size_t c2 = colour.find(','); c2 != std::string_view::npos) {
      icon = colour.substr(c2 + 1);
      colour = colour.substr(0, c2);
    }
  }
  // The icon goes first so that the characters lie on top of it.
  if (!icon.empty()) {
    if (icon.front() == ':') icon.remove_prefix(1);
    X11_DrawNamedIcon(pixmap, colours, icon, 0, 0, false);
  }
  Pixel ink = colours.ink;
  if (!colour.empty()) {
    // Only the first letter counts. The three named colours are tested before the palette range;
    // any other negative result gives the background colour, in which the characters do not show
    // on the plain fill.
    const int c = X11_IconLetterColour(colour.front());
    ink = c == kIconInk ? colours.ink
          : c == kIconLight ? colours.light
          : c == kIconDark ? colours.dark
          : c >= 0 ? static_cast<Pixel>(X11_PaletteEntry(c).pixel)
                   : colours.background;
  }
  XFontStruct* font = X11_SlotFont(0);
  GC gc = XCreateGC(s.display, pixmap, 0, nullptr);
  XSetForeground(s.display, gc, ink);
  if (font) XSetFont(s.display, gc, font->fid);
  // The pixmap is 16 pixels wide and a character cell 8, so a single character is centred at (16 -
  // 8) / 2 = 4, while two start at 0 and 8.
  const int x0 = chars.size() == 1 ? 4 : 0;
  for (std::size_t i = 0; i < chars.size() && i < 2; ++i) {
    // The cast keeps bytes from 0x80 up out of the comparison: as negative chars they would be
    // blanked like control characters.
    const char c = static_cast<unsigned char>(chars[i]) < 0x20 ? ' ' : chars[i];
    XDrawString(s.display, pixmap, gc, x0 + static_cast<int>(i) * 8, font ? font->ascent : 12, &c, 1);
  }
  XFreeGC(s.display, gc);
}

// The background is painted into the pixmap, so the normal and the armed look of a button need one
// pixmap each. The result belongs to the module's pixmap list, and callers must not free it.
Pixmap IconPixmap(std::string_view icon, bool inline_, Pixel background, bool insensitive = false) {
  X11Session& s = X11_Session();
  Pixmap pixmap = XCreatePixmap(s.display, s.pixmapDrawable, 16, 16, static_cast<unsigned>(s.depth));
  const X11IconColours colours{X11_PaletteEntry(64).pixel, background, ShadowColour(XmNtopShadowColor),
                               ShadowColour(XmNbottomShadowColor)};
  GC gc = XCreateGC(s.display, pixmap, 0, nullptr);
  // The content of a new pixmap is undefined, and the drawing below does not promise to cover all
  // of it, so it is filled first.
  XSetForeground(s.display, gc, background);
  XFillRectangle(s.display, pixmap, gc, 0, 0, 16, 16);
  XFreeGC(s.display, gc);
  std::string text(icon);
  // The order of the cases matters. Bracketed text and text after a newline go to the icon text
  // drawer as they are, ":stop" or "=..." gets its brackets back as "[:stop]", then a known icon
  // name is tried, and what remains is drawn as characters.
  if (inline_) {
    X11_DrawIconText(pixmap, colours, text, 0, 0, insensitive);
  } else if (!text.empty() && text.front() == '\n') {
    X11_DrawIconText(pixmap, colours, text.substr(1), 0, 0, insensitive);
  } else if (!text.empty() && (text.front() == ':' || text.front() == '=')) {
    X11_DrawIconText(pixmap, colours, "[" + text + "]", 0, 0, insensitive);
  } else if (X11_IconExists(text)) {
    X11_DrawNamedIcon(pixmap, colours, text, 0, 0, insensitive);
  } else {
    DrawTextIcon(pixmap, colours, text);
  }
  g.pixmaps.push_back(pixmap);
  return pixmap;
}

// Leaves the module ready for AddButton at the left edge. The list of old pixmaps is a static
// outside the module state, so a program reset does not empty it.
void ClearToolbar() {
  X11Session& s = X11_Session();
  X11_PopdownTooltips();
  for (ToolItem& item : g.items)
    if (item.button) XtDestroyWidget(item.button);
  g.items.clear();
  // The buttons are destroyed at the end of this dispatch: their pixmaps
  // are freed with the next toolbar.
  static std::vector<Pixmap> previous;
  for (Pixmap p : previous) XFreePixmap(s.display, p);
  previous = std::move(g.pixmaps);
  // A moved-from vector has no specified content, so it is emptied explicitly before new pixmaps
  // are added.
  g.pixmaps.clear();
  g.cursor = 2;
  // The pointer is cleared along with the widget, because ToolChosen uses it whenever it is not
  // null.
  s.stopButton = nullptr;
}

void AddButton(std::uint16_t id, const std::string& tip, std::string_view icon, bool inline_) {
  X11Session& s = X11_Session();
  const Pixel normal = X11_PaletteEntry(72).pixel, armed = X11_PaletteEntry(71).pixel;
  X11Args a;
  // The position, the fixed size and XmNrecomputeSize False keep the button at 28 by 28 whatever
  // its pixmap measures. XmNuserData takes the list size before the push below, which is the index
  // the entry will get.
  a.Set(XmNx, g.cursor).Set(XmNy, 2).Set(XmNwidth, 28).Set(XmNheight, 28).Set(XmNmarginWidth, 0)
      .Set(XmNmarginHeight, 0).Set(XmNrecomputeSize, False).Set(XmNalignment, XmALIGNMENT_CENTER)
      .Set(XmNtraversalOn, False).Set(XmNshadowThickness, 2).Set(XmNhighlightThickness, 1)
      .Set(XmNlabelType, XmPIXMAP)
      .Set(XmNlabelPixmap, IconPixmap(icon, inline_, normal))
      .Set(XmNarmPixmap, IconPixmap(icon, inline_, armed))
      .Set(XmNbackground, normal).Set(XmNarmColor, armed)
      .Set(XmNuserData, static_cast<long>(g.items.size()));
  // Id 0xFFFF marks the stop button. Its client value 0 cannot clash with another button, whose
  // value is at least 256.
  const bool stop = id == 0xFFFF;
  if (stop && icon == ":stop") a.Set(XmNlabelInsensitivePixmap, IconPixmap(":stopdis", false, normal));
  Widget button = XmCreatePushButton(s.toolbarForm, XmStr("toolbutton"), a.list(), a.count());
  XtOverrideTranslations(button, X11_Translations(X11Table::ToolbarButton));
  XtAddCallback(button, XmNactivateCallback, &ToolChosen, X11_ClientData(stop ? 0 : id + 256));
  if (stop) {
    s.stopButton = button;
    // Stop can be pressed only while the busy flag is set, also when the toolbar is redefined in
    // the middle of an operation.
    XtSetSensitive(button, X11_BusyFlag());
  }
  XtManageChild(button);
  g.items.push_back({button, tip});
  g.cursor += 28;
}

// Handed to the tooltip code as its source of texts. An index outside the current toolbar, such as
// one kept from a longer earlier one, gives an empty tip.
std::string ToolTip(int item) {
  return item >= 0 && static_cast<std::size_t>(item) < g.items.size() ? g.items[static_cast<std::size_t>(item)].tip
                                                                       : std::string();
}

// ---- Softkeys -----------------------------------------------------------------------------

const char* FontTag(int kind) {
  switch (kind) {
    case 7: case 8: case 10: return "path";
    case 11: return "italic";
    case 12: case 15: return "bold";
    default: return "normal";
  }
}

// Bit 0x80 of the flags makes the key insensitive. The state is read for the font bits now in use
// and rewritten at the end, so it must belong to this same key.
void SetSoftkey(Widget key, std::uint32_t& state, std::uint8_t flags, const char* text) {
  if (!key) return;
  // The key's own sensitivity is compared, not the last flags: blanking the
  // row while a command line is sent makes every key insensitive behind the
  // back of the kept states.
  const bool sensitive = !(flags & 0x80);
  if (static_cast<bool>(XtIsSensitive(key)) != sensitive) XtSetSensitive(key, sensitive);
  XmString label = XmStringCreateLtoR(XmStr(text), XmStr(FontTag(flags & 0x1F)));
  const X11FontLists& fonts = X11_FontLists();
  const int room = X11_Metrics().softkeyWidth - 2;
  std::uint32_t fontBits = 0;
  // The widest font list that fits is chosen. With a room of 98 pixels, a label of 110 in the
  // general and 90 in the small list gives 0x100; if the small one also exceeds 98, the result is
  // 0x300, the tiny list.
  if (fonts.general && XmStringWidth(fonts.general, label) > room)
    fontBits = fonts.small && XmStringWidth(fonts.small, label) > room ? 0x300 : 0x100;
  X11Args a;
  a.Ptr(XmNlabelString, label);
  // The font list is passed on only when it changes. State 0 stands for the general list.
  if (fontBits != (state & 0x300))
    a.Ptr(XmNfontList, fontBits == 0x300 ? fonts.tiny : fontBits == 0x100 ? fonts.small : fonts.general);
  XtSetValues(key, a.list(), a.count());
  // The widget keeps its own copy of the label, so this one must be freed here.
  XmStringFree(label);
  state = flags | fontBits;
}

void SoftkeyPressed(Widget, XtPointer client, XtPointer) {
  const int i = static_cast<int>(X11_ClientValue(client));
  // In pick mode the press names the key instead of running it: key 3 posts 259 as the last word.
  // One press ends the mode.
  if (X11_PickMode()) {
    X11_SetPickMode(false);
    X11_UpdatePointerState();
    X11_PostWords({0x621D, 0xFFFF, static_cast<std::uint16_t>(256 + i)});
    return;
  }
  X11_ReportCommandLine(256 + i, -1);
}

}  // namespace

// The data is a first byte, 255 to append to the present toolbar, then entries of flags, a 16-bit
// id, a tip and an icon, both zero-terminated. A cut entry ends the loop, and the buttons made
// before it stay.
void X11_DefineToolbar(std::span<const std::uint8_t> s, std::size_t pos) {
  if (!X11_DisplayOpen() || !X11_Session().toolbarForm || pos >= s.size()) return;
  X11_SetToolbarTipSource(&ToolTip);
  if (s[pos++] != 255) ClearToolbar();
  while (pos < s.size()) {
    const std::uint8_t flags = s[pos++];
    if (flags == 0 || flags == 255) break;
    if (pos + 2 > s.size()) break;
    const std::uint16_t id = LoadU16LE(s.data() + pos);
    pos += 2;
    // The position moves past the terminator only on success; without a zero byte before the end
    // of the data it stays put and the caller stops.
    auto text = [&](std::string& out) {
      const void* zero = pos < s.size() ? std::memchr(s.data() + pos, 0, s.size() - pos) : nullptr;
      if (!zero) return false;
      const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data());
      out.assign(reinterpret_cast<const char*>(s.data() + pos), end - pos);
      pos = end + 1;
      return true;
    };
    std::string tip, icon;
    if (!text(tip)) break;
    // "[:stop]" becomes ":stop" with the inline mark set. A closing bracket is dropped even
    // without an opening one.
    const bool inline_ = pos < s.size() && s[pos] == '[';
    if (inline_) ++pos;
    if (!text(icon)) break;
    if (!icon.empty() && icon.back() == ']') icon.pop_back();
    const int kind = flags & 0x1F;
    // Both strings have been consumed by now, so an entry of another kind is skipped without
    // losing the place of the next.
    if (kind == 2) AddButton(id, tip, icon, inline_);
    else if (kind == 16) g.cursor += 10;
  }
  // The main window gave the toolbar the height of the empty form: managing
  // it again makes it take the buttons' height.
  X11Session& session = X11_Session();
  if (session.toolbar && XtIsManaged(session.toolbar)) {
    XtUnmanageChild(session.toolbar);
    XtManageChild(session.toolbar);
  }
}

// A negative window means the main window. Returns the position after the list, or kX11StreamCut
// if the list has no end; keys set before the cut keep their new labels, but the row is not
// managed anew.
std::size_t X11_SetSoftkeys(std::span<const std::uint8_t> s, std::size_t pos, int window) {
  XWindowRecord* rec = window >= 0 ? X11_LiveWindow(window) : nullptr;
  X11Session& session = X11_Session();
  const bool open = X11_DisplayOpen();
  int n = 0;
  for (;; ++n) {
    if (pos >= s.size()) return kX11StreamCut;
    const std::uint8_t flags = s[pos++];
    if (flags == 0) break;
    const void* zero = pos < s.size() ? std::memchr(s.data() + pos, 0, s.size() - pos) : nullptr;
    if (!zero) return kX11StreamCut;
    const char* text = reinterpret_cast<const char*>(s.data() + pos);
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data()) + 1;
    // With a closed display, or beyond the last key, the entries are still walked, because the
    // caller needs the position after them.
    if (!open || n >= kSoftkeys) continue;
    const auto i = static_cast<std::size_t>(n);
    if (window < 0) SetSoftkey(session.softkeys[i], g.mainStates[i], flags, text);
    else if (rec) SetSoftkey(rec->softkeys[i], rec->softkeyStates[i], flags, text);
  }
  X11_SetSoftkeysBlanked(false);
  if (!open) return pos;
  auto manage = [&](std::array<Widget, 50>& keys) {
    for (int i = 0; i < kSoftkeys; ++i) {
      Widget key = keys[static_cast<std::size_t>(i)];
      if (!key) continue;
      if (i < n) {
        XtManageChild(key);
        // The message line under the command line covers the row's place.
        if (XtIsRealized(key)) XRaiseWindow(XtDisplay(key), XtWindow(key));
      } else {
        XtUnmanageChild(key);
      }
    }
  };
  if (window < 0) {
    // The row is managed again only when the number of keys changes; labels and sensitivity were
    // already updated in the loop.
    if (n != g.mainCount) {
      manage(session.softkeys);
      g.mainCount = n;
    }
  } else if (rec) {
    manage(rec->softkeys);
    // The message frame shares the row's place, so it gives way when the keys are shown. Mode 1
    // records that they are.
    if (rec->softkeyMode != 1 && rec->softkeyFrame) XtUnmanageChild(rec->softkeyFrame);
    rec->softkeyMode = 1;
  }
  return pos;
}

// The client value is the key's index, from which SoftkeyPressed forms 256 + i. The main window's
// keys must exist by now, as empty slots are passed over.
void X11_AddSoftkeyCallbacks() {
  X11Session& s = X11_Session();
  for (int i = 0; i < kSoftkeys; ++i)
    if (Widget key = s.softkeys[static_cast<std::size_t>(i)]) XtAddCallback(key, XmNactivateCallback, &SoftkeyPressed, X11_ClientData(i));
}
