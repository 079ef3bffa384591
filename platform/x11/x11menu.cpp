// Menus: the main menu bar and the popup menus that the core describes
// (operation 20), the command-history pane (operation 66), the windows
// pane, the accelerators of the main menu and the popup-menu cache.
//
// A description is a kind byte (1 the menu bar, 255 the continuation of the
// previous request, else a popup with four anchor bytes) and items of
//   flags, u16 identifier, [role byte 1-31], label text
// ended by flags 0 (the end) or 255 (continued in the next request).
#include <Xm/CascadeBG.h>
#include <Xm/LabelG.h>
#include <Xm/MainW.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>
#include <Xm/ToggleBG.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "platform/x11/x11priv.h"

namespace {

constexpr int kStackDepth = 10;  // the root and nine submenus
constexpr std::size_t kHistoryShown = 16;
constexpr std::size_t kItemTextMax = 527;
constexpr std::uint16_t kNoIdentifier = 0xFFFF;

struct MenuModule {
  int kind = 0;
  std::array<Widget, kStackDepth> stack{};
  int depth = 0;
  bool continued = false;  // the description in progress spans requests
  Widget bar = nullptr;    // the menu bar being built
  Widget popup = nullptr;  // the popup being built
  std::vector<std::uint8_t> popupItems;
  Widget historyPane = nullptr, nextHistoryPane = nullptr, nextWindowsPane = nullptr;
  X11AcceleratorText accelerators;
  XtTranslations acceleratorTable = nullptr;
  std::array<std::string, 256> history;
  std::string indent;
  X11PopupCache cache;
};

MenuModule g;

void Reset() { g = MenuModule{}; }
KvnResetRegistration g_reset(&Reset);

void Post(std::uint16_t word) {
  X11_PopdownTooltips();
  if (X11_PickIfActive(word)) return;
  if (word == 0x5000) {
    if (Widget stop = X11_Session().stopButton) XtSetSensitive(stop, False);
  }
  X11_PostWords({word});
}

void ItemChosen(Widget, XtPointer client, XtPointer) {
  const long id = X11_ClientValue(client);
  Post(id == kNoIdentifier ? 0x5000 : static_cast<std::uint16_t>(id + 256 + 0x4100));
}

void HistoryChosen(Widget, XtPointer client, XtPointer) {
  Post(static_cast<std::uint16_t>(0x4180 + X11_ClientValue(client)));
}

// Brings a window to the front: pops it down and up again.
void WindowEntryChosen(Widget, XtPointer client, XtPointer) {
  XWindowRecord* rec = X11_LiveWindow(static_cast<int>(X11_ClientValue(client)));
  if (!rec || (rec->windowState & 1)) return;
  XtPopdown(rec->shell);
  X11Args a;
  a.Set(XmNinitialState, NormalState);
  XtSetValues(rec->shell, a.list(), a.count());
  XtPopup(rec->shell, XtGrabNone);
}

void DestroyOnPopdown(Widget shell, XtPointer, XtPointer) { XtDestroyWidget(shell); }

XmString Localized(const std::string& text) { return XmStringCreateLocalized(XmStr(text.c_str())); }

// The shortest run of blanks wider than 17 pixels in the menu font (at
// most 21): labels without an icon line up with those that have one.
std::string MeasureIndent() {
  XmFontList font = X11_FontLists().menu;
  std::string blanks;
  while (blanks.size() < 21) {
    blanks += ' ';
    if (!font) continue;
    XmString s = Localized(blanks);
    const Dimension width = XmStringWidth(font, s);
    XmStringFree(s);
    if (width > 17) break;
  }
  return blanks;
}

void ChangeColour(Widget pane) {
  if (X11_Settings().scheme) XmChangeColor(pane, X11_Session().menuBackground);
}

void ManageChildren(Widget pane) {
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args a;
  a.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(pane, a.list(), a.count());
  if (count) XtManageChildren(children, count);
}

Widget Separator(Widget pane) {
  X11Args a;
  a.Set(XmNseparatorType, XmSHADOW_ETCHED_IN);
  return XmCreateSeparatorGadget(pane, XmStr("separator_item"), a.list(), a.count());
}

// Entries 240-255 of the history pane: the last history names.
void RebuildHistory() {
  Widget pane = g.historyPane;
  if (!pane) return;
  WidgetList children = nullptr;
  Cardinal count = 0;
  X11Args get;
  get.Ptr(XmNchildren, &children).Ptr(XmNnumChildren, &count);
  XtGetValues(pane, get.list(), get.count());
  for (Cardinal i = 0; i < count; ++i) {
    XtPointer user = nullptr;
    X11Args u;
    u.Ptr(XmNuserData, &user);
    XtGetValues(children[i], u.list(), u.count());
    const long v = X11_ClientValue(user);
    if (v >= 240 && v <= 255) XtDestroyWidget(children[i]);
  }
  std::vector<Widget> made;
  for (std::size_t i = 0; i < kHistoryShown && !g.history[i].empty(); ++i) {
    const X11MenuText t = X11_ProcessMenuText(g.history[i], false, 2);
    XmString label = Localized(t.icon.empty() ? g.indent + g.history[i] : t.label);
    X11Args a;
    a.Ptr(XmNlabelString, label).Ptr(XmNfontList, X11_FontLists().menu).Set(XmNuserData, static_cast<long>(240 + i));
    Widget entry = XmCreatePushButtonGadget(pane, XmStr("history"), a.list(), a.count());
    XmStringFree(label);
    XtAddCallback(entry, XmNactivateCallback, &HistoryChosen, X11_ClientData(static_cast<long>(i)));
    made.push_back(entry);
  }
  if (!made.empty()) XtManageChildren(made.data(), static_cast<Cardinal>(made.size()));
}

// One item of the current pane.
void CreateItem(std::uint8_t flags, std::uint16_t id, int role, const char* rawText) {
  const int kind = flags & 0x1F;
  const bool main = g.kind == 1;
  Widget pane = g.stack[static_cast<std::size_t>(g.depth)];
  const bool atBarRoot = main && g.depth == 0;
  std::string text(rawText);
  if (text.size() > kItemTextMax) text.resize(kItemTextMax);
  if (kind == 8) {
    if (g.depth == 0) return;
    if (pane == g.nextHistoryPane || pane == g.nextWindowsPane) Separator(pane);
    ManageChildren(pane);
    --g.depth;
    return;
  }
  if (kind == 16) {
    if (!atBarRoot) Separator(pane);
    return;
  }
  if (kind == 9) {
    XmString label = Localized(text);
    X11Args a;
    a.Ptr(XmNlabelString, label).Ptr(XmNfontList, X11_FontLists().small).Set(XmNalignment, XmALIGNMENT_BEGINNING);
    XmCreateLabelGadget(pane, XmStr(text.c_str()), a.list(), a.count());
    XmStringFree(label);
    Separator(pane);
    return;
  }
  if (kind < 2 || kind > 7) return;
  const X11MenuText t = X11_ProcessMenuText(text, main, kind);
  std::string shown = t.label;
  X11IconLabel pixmaps;
  if (!t.icon.empty()) {
    const X11Session& s = X11_Session();
    const X11LabelColours colours{s.menuForeground, s.menuBackground, s.menuTopShadow, s.menuBottomShadow,
                                  s.menuBackground};
    const std::size_t at = t.mnemonic ? t.label.find(t.mnemonic) : std::string::npos;
    const bool disabled = (flags & 0x80) != 0;
    // A greyed row (a cascade too) needs its own insensitive picture.
    const unsigned wanted = disabled    ? kX11LabelNormal | kX11LabelInsensitive
                            : kind >= 4 ? kX11LabelNormal
                                        : kX11LabelNormal | kX11LabelArmed;
    pixmaps = X11_BuildIconLabel(t.icon, t.label, at == std::string::npos ? -1 : static_cast<int>(at), colours,
                                 X11_FontLists().menu, nullptr, 0, wanted);
  }
  // Items without an icon line up after the indent that an icon takes.
  if (!pixmaps.normal && !atBarRoot) shown = g.indent + shown;
  XmString label = Localized(shown);
  XmString key = t.acceleratorText.empty() ? nullptr : Localized(t.acceleratorText);
  X11Args a;
  a.Ptr(XmNlabelString, label).Ptr(XmNfontList, X11_FontLists().menu);
  if (key) a.Ptr(XmNacceleratorText, key);
  if (t.mnemonic) {
    const char m[2] = {t.mnemonic, 0};
    const KeySym sym = XStringToKeysym(m);
    if (sym != NoSymbol) a.Set(XmNmnemonic, static_cast<XtArgVal>(sym));
  }
  Widget item = nullptr;
  if (kind <= 3) {
    if (flags & 0x20) {
      a.Set(XmNset, True);
      item = XmCreateToggleButtonGadget(pane, XmStr(shown.c_str()), a.list(), a.count());
      XtAddCallback(item, XmNvalueChangedCallback, &ItemChosen, X11_ClientData(id));
    } else {
      item = XmCreatePushButtonGadget(pane, XmStr(shown.c_str()), a.list(), a.count());
      XtAddCallback(item, XmNactivateCallback, &ItemChosen, X11_ClientData(id));
    }
    if (main && !t.translation.empty()) g.accelerators.Add(t.translation, id);
  } else if (g.depth + 1 < kStackDepth) {
    X11Args pa;
    if (kind >= 6) pa.Set(XmNtearOffModel, XmTEAR_OFF_ENABLED);
    Widget sub = XmCreatePulldownMenu(pane, XmStr(shown.c_str()), pa.list(), pa.count());
    ChangeColour(sub);
    a.Ptr(XmNsubMenuId, sub);
    item = XmCreateCascadeButtonGadget(pane, XmStr(shown.c_str()), a.list(), a.count());
    g.stack[static_cast<std::size_t>(++g.depth)] = sub;
    if (main && role == 1) g.nextHistoryPane = sub;
    if (main && role == 3) g.nextWindowsPane = sub;
    if (atBarRoot && role == 4) {
      X11Args h;
      h.Ptr(XmNmenuHelpWidget, item);
      XtSetValues(pane, h.list(), h.count());
    }
  } else {
    // Nesting deeper than nine: the submenu's items go into this pane.
    OS_ConsolePrint("menu nesting too deep");
  }
  XmStringFree(label);
  if (key) XmStringFree(key);
  if (item) X11_ShowIconLabel(item, pixmaps);
  if (item && (flags & 0x80)) XtSetSensitive(item, False);
}

// Reads items until the end or the continuation mark; true at the end.
// A cut request ends the description.
bool ReadItems(std::span<const std::uint8_t> s, std::size_t& pos) {
  while (pos < s.size()) {
    const std::uint8_t flags = s[pos++];
    if (flags == 0) return true;
    if (flags == 255) return false;
    if (pos + 2 > s.size()) return true;
    const std::uint16_t id = LoadU16LE(s.data() + pos);
    pos += 2;
    int role = 0;
    if (pos < s.size() && s[pos] >= 1 && s[pos] <= 31) role = s[pos++];
    const void* zero = pos < s.size() ? std::memchr(s.data() + pos, 0, s.size() - pos) : nullptr;
    if (!zero) return true;
    const char* text = reinterpret_cast<const char*>(s.data() + pos);
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data()) + 1;
    CreateItem(flags, id, role, text);
  }
  return true;
}

// A click (press and release without moving) on the pane leaves its
// context menu posted, as a click posts a Motif menu: the release of the
// click, already on its way when the core answers, is taken from the
// queue, so the menu does not take it for the end of a drag over no entry
// and unpost.  A button still held releases over the menu as usual.
void DropClickRelease(Widget anchor) {
  X11Session& s = X11_Session();
  if (!anchor || !XtWindow(anchor)) return;
  XSync(s.display, False);
  XEvent release;
  while (XCheckTypedWindowEvent(s.display, XtWindow(anchor), ButtonRelease, &release)) {
  }
}

void PositionAtAnchor(Widget menu) {
  X11Session& s = X11_Session();
  if (!s.popupWidget) return;
  XmMenuPosition(menu, &s.popupEvent);
  DropClickRelease(s.popupWidget);
}

void FinishMainMenu() {
  X11Session& s = X11_Session();
  // Close panes a cut description left open.
  while (g.depth > 0) ManageChildren(g.stack[static_cast<std::size_t>(g.depth--)]);
  g.historyPane = g.nextHistoryPane;
  s.windowsPane = g.nextWindowsPane;
  s.windowEntryCallback = &WindowEntryChosen;
  RebuildHistory();
  for (int w = 0; w < kX11Windows; ++w) {
    XWindowRecord* rec = X11_LiveWindow(w);
    if (!rec) continue;
    rec->windowListEntry = X11_CreateWindowEntry(w, rec->title.c_str(), rec->entryPixmaps[0], rec->entryPixmaps[1],
                                                 rec->entryPixmaps[2], rec->windowState & 1);
  }
  ManageChildren(g.bar);
  XtManageChild(g.bar);
  Widget old = s.menuBar;
  XmMainWindowSetAreas(s.mainWindow, g.bar, s.toolbar, nullptr, nullptr, s.mainForm);
  X11Args a;
  a.Ptr(XmNmenuBar, g.bar);
  XtSetValues(s.mainWindow, a.list(), a.count());
  s.menuBar = g.bar;
  g.bar = nullptr;
  if (old && old != s.menuBar) XtDestroyWidget(old);
  g.acceleratorTable = g.accelerators.HasLines() ? XtParseTranslationTable(g.accelerators.text().c_str()) : nullptr;
  // The keys of the main menu's items work while typing in the command line too.
  if (g.acceleratorTable && s.commandLine) XtOverrideTranslations(s.commandLine, g.acceleratorTable);
  X11_SetMainMinHeight(s.toolbar && XtIsManaged(s.toolbar), s.statusFrame && XtIsManaged(s.statusFrame));
}

void FinishPopup(bool inOneRequest) {
  X11Session& s = X11_Session();
  Widget menu = g.popup;
  g.popup = nullptr;
  while (g.depth > 0) ManageChildren(g.stack[static_cast<std::size_t>(g.depth--)]);
  if (inOneRequest && X11_Settings().menuCache) {
    if (void* old = g.cache.Store(menu, s.popupWidget, g.popupItems)) XtDestroyWidget(static_cast<Widget>(old));
  } else {
    XtAddCallback(XtParent(menu), XmNpopdownCallback, &DestroyOnPopdown, nullptr);
  }
  ManageChildren(menu);
  PositionAtAnchor(menu);
  XtManageChild(menu);
  s.popupWidget = nullptr;
}

}  // namespace

void X11_DefineMenu(std::span<const std::uint8_t> s, std::size_t pos) {
  X11Session& session = X11_Session();
  if (!X11_DisplayOpen() || !session.realized || pos >= s.size()) return;
  const std::uint8_t kind = s[pos++];
  bool oneRequest = true;
  if (kind == 255) {
    if (!(g.bar || g.popup)) return;
    oneRequest = false;
  } else {
    if (g.popup) XtDestroyWidget(g.popup);
    if (g.bar) XtDestroyWidget(g.bar);
    g.bar = g.popup = nullptr;
    g.kind = kind;
    g.depth = 0;
    g.continued = false;
    g.accelerators.Reset();
    g.indent = MeasureIndent();
    if (kind == 1) {
      g.nextHistoryPane = g.nextWindowsPane = nullptr;
      X11Args a;
      a.Set(XmNresizePolicy, XmRESIZE_ANY).Ptr(XmNfontList, X11_FontLists().menu);
      g.bar = XmCreateMenuBar(session.mainWindow, XmStr("korvanemenu"), a.list(), a.count());
      ChangeColour(g.bar);
      g.stack[0] = g.bar;
    } else {
      if (pos + 4 > s.size()) return;
      pos += 4;
      // The stored items leave out the terminating zero of the description.
      std::span<const std::uint8_t> items = s.subspan(pos, s.size() - pos - (s.back() == 0 ? 1 : 0));
      if (X11_Settings().menuCache) {
        if (X11PopupCache::Slot* hit = g.cache.Find(session.popupWidget, items)) {
          Widget menu = static_cast<Widget>(hit->menu);
          PositionAtAnchor(menu);
          XtManageChild(menu);
          session.popupWidget = nullptr;
          return;
        }
      }
      g.popupItems.assign(items.begin(), items.end());
      Widget parent = session.popupWidget ? session.popupWidget : session.shell;
      g.popup = XmCreatePopupMenu(parent, XmStr("popupmenu"), nullptr, 0);
      ChangeColour(g.popup);
      g.stack[0] = g.popup;
    }
  }
  if (!ReadItems(s, pos)) {
    g.continued = true;
    return;
  }
  if (g.kind == 1 && g.bar) FinishMainMenu();
  else if (g.popup) FinishPopup(oneRequest && !g.continued);
}

std::size_t X11_SetHistory(std::span<const std::uint8_t> s, std::size_t pos) {
  for (std::size_t i = 0;; ++i) {
    if (pos >= s.size()) return kX11StreamCut;
    const void* zero = std::memchr(s.data() + pos, 0, s.size() - pos);
    if (!zero) return kX11StreamCut;
    const std::size_t end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - s.data());
    const std::string name(reinterpret_cast<const char*>(s.data() + pos), end - pos);
    pos = end + 1;
    if (name.empty()) break;
    // Names past the shown sixteen are read and dropped.
    if (i < kHistoryShown) g.history[i] = name.substr(0, kItemTextMax);
  }
  if (X11_DisplayOpen()) RebuildHistory();
  return pos;
}

XtTranslations X11_MenuAccelerators() { return g.acceleratorTable; }

void X11_ForgetPopupMenus(Widget shell) {
  // The menus die with the shell: only their slots are freed.
  for (;;) {
    const void* found = nullptr;
    for (const X11PopupCache::Slot& slot : g.cache.slots()) {
      for (Widget w = static_cast<Widget>(const_cast<void*>(slot.anchor)); w && slot.menu && !found; w = XtParent(w))
        if (w == shell) found = slot.anchor;
    }
    if (!found) return;
    g.cache.Forget(found);
  }
}

// ---- Actions ------------------------------------------------------------------------------

void MenuAccel(Widget, XEvent*, String* params, Cardinal* count) {
  if (!params || !count || *count < 1) return;
  const long n = std::strtol(params[0], nullptr, 10);
  if (n == 0) Post(0x5000);
  else if (n >= 256 && n <= 0xFFFF) Post(static_cast<std::uint16_t>(n + 0x4100));
}

void PageManagerPopup(Widget widget, XEvent* event, String*, Cardinal*) {
  if (!event || event->type != ButtonPress) return;
  X11Session& s = X11_Session();
  s.popupEvent = event->xbutton;
  s.popupWidget = widget;
  X11_PostWords({0x6223, 256});
}

void ClientManagerPopup(Widget widget, XEvent* event, String*, Cardinal*) {
  if (!event || event->type != ButtonPress) return;
  X11Session& s = X11_Session();
  s.popupEvent = event->xbutton;
  s.popupWidget = widget;
  XtPointer user = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &user);
  XtGetValues(widget, a.list(), a.count());
  XWindowRecord* rec = X11_LiveWindow(static_cast<int>(X11_ClientValue(user)));
  if (!rec || !rec->popupMenu) return;
  XmMenuPosition(rec->popupMenu, &event->xbutton);
  XtManageChild(rec->popupMenu);
  Widget shell = XtParent(rec->popupMenu);
  XtPopup(shell, XtGrabNone);
  if (XtWindow(shell)) XRaiseWindow(XtDisplay(shell), XtWindow(shell));
}
