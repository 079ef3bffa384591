// X window records and window creation.
//
// Every character-cell window of the core becomes one top-level X window:
// a popup shell, a main window, a work form and, by the window's style, a
// drawing pane or an editable text with scroll bars, paging strips, split
// buttons and scale areas, a dialog area, a button row, a softkey row and a
// window menu.  All later requests and callbacks find the window's state
// through its number, the index of its XWindowRecord.
#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/MainW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/CascadeBG.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>
#include <Xm/SeparatoG.h>
#include <Xm/Text.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "core/host/state.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

// State shared by the functions below. A pointer to a record stays valid until the next program
// state reset, which frees the whole array.
struct WindowModule {
  // The records live on the heap: 128 of them are large.  They are made on
  // first use, so that a program state reset costs nothing.
  std::unique_ptr<std::array<XWindowRecord, kX11Windows>> records;
  // Pixels added to the default position. X and y placement both advance it by 10, and it returns
  // to 0 once it passes 199.
  int cascade = 0;  // cascade offset of windows placed next to the main window
};

WindowModule g;

// Frees the records without touching the widgets they name, so no record pointer may be held
// across a reset.
void Reset() { g = WindowModule{}; }
KvnResetRegistration g_reset(&Reset);

// The create-window request as sent.
struct CreateRequest {
  int window = 0;
  // Bit 0 creates the window hidden, bit 1 lets it start as an icon.
  int flags = 0;
  // The value 255 means that a zero-terminated icon name follows in the request.
  int icon = 0;
  std::string iconName;
  // Bits used here: 0x04 dialog area, 0x78 any kind of cell pane, 0x10 among them the editable
  // text, 0x80 centred, 0x0200 softkey row. With 0x04 and none of 0x78 the window is a pure
  // dialog.
  std::uint32_t style = 0;
  int dropTarget = 0;
  // Bit 0 asks for a full horizontal scroll bar, bit 1 for a full vertical one, bit 2 for the
  // horizontal paging strip and bit 3 for the vertical one.
  int scrollFlags = 0;
  // Bit 0 says that x is given, bit 1 that y is; otherwise a default position is worked out.
  int positionFlags = 0;
  // Pixels per cell, used for windows with a cell pane only. Pure dialogs take the dialog cell
  // size of the metrics.
  int cellWidth = 0, cellHeight = 0;
  int hSplit = 0, vSplit = 0;
  int x = 0, y = 0;
  int columns = 0, lines = 0;
  // Size of the scale areas in cells; 0 means none.
  int scaleColumns = 0, scaleLines = 0;
  // Sent only when a cell pane and a dialog area occur together, and otherwise left at 0.
  int dialogLines = 0;
  std::string title;
  int buttonRow = 0;
};

// Returns false as soon as the data ends too early. The request may then be partly filled and must
// not be used.
bool Parse(std::span<const std::uint8_t> s, CreateRequest& r) {
  std::size_t pos = 0;
  auto need = [&](std::size_t n) { return pos + n <= s.size(); };
  // Copies up to the zero byte and steps over it; a text without its zero byte counts as cut.
  auto text = [&](std::string& out) {
    std::size_t start = pos;
    while (pos < s.size() && s[pos] != 0) ++pos;
    if (pos >= s.size()) return false;
    out.assign(reinterpret_cast<const char*>(s.data() + start), pos - start);
    ++pos;
    return true;
  };
  if (!need(3)) return false;
  r.window = s[0];
  r.flags = s[1];
  r.icon = s[2];
  pos = 3;
  // The name, when present, shifts everything after it, so the fixed block is addressed from the
  // current position rather than from the start of the data.
  if (r.icon == 255 && !text(r.iconName)) return false;
  // One check covers the whole fixed block of 20 bytes, offsets 0 to 19. Bytes 3, 8 and 9 of it
  // are not read.
  if (!need(20)) return false;
  const std::uint8_t* b = s.data() + pos;
  r.style = LoadU16LE(b);
  r.dropTarget = b[2];
  r.scrollFlags = b[4];
  r.positionFlags = b[5];
  r.cellWidth = b[6];
  r.cellHeight = b[7];
  r.hSplit = b[10];
  r.vSplit = b[11];
  r.x = LoadU16LE(b + 12);
  r.y = LoadU16LE(b + 14);
  r.columns = b[16];
  r.lines = b[17];
  r.scaleColumns = b[18];
  r.scaleLines = b[19];
  pos += 20;
  // This byte exists only for this combination of styles. Reading it unconditionally would take
  // the first letter of the title for a line count.
  if ((r.style & 0x78) && (r.style & 0x04)) {
    if (!need(1)) return false;
    r.dialogLines = s[pos++];
  }
  if (!text(r.title)) return false;
  if (!need(1)) return false;
  r.buttonRow = s[pos];
  return true;
}

// Names other than top, bottom and left are taken as right, so a misspelt side would silently
// attach the right edge.
void Attach(X11Args& a, const char* side, unsigned char how, int offset = 0) {
  std::string name(side);
  if (name == "top") a.Set(XmNtopAttachment, how).Set(XmNtopOffset, offset);
  else if (name == "bottom") a.Set(XmNbottomAttachment, how).Set(XmNbottomOffset, offset);
  else if (name == "left") a.Set(XmNleftAttachment, how).Set(XmNleftOffset, offset);
  else a.Set(XmNrightAttachment, how).Set(XmNrightOffset, offset);
}

// The upper edge of the pane area: the form, or the lowest of dialog area
// and button row.
void AttachTop(X11Args& a, Widget above) {
  if (above) a.Set(XmNtopAttachment, XmATTACH_WIDGET).Ptr(XmNtopWidget, above);
  else a.Set(XmNtopAttachment, XmATTACH_FORM);
}

// The drag part is made as a label, because it is moved through translations and has no
// activation; the two outer parts are push buttons.
Widget PagingButton(Widget parent, const char* name, Pixel select, bool label) {
  X11Args a;
  a.Set(XmNbackground, select).Set(XmNshadowThickness, 0).Set(XmNhighlightThickness, 0)
      .Set(XmNrecomputeSize, False).Set(XmNalignment, XmALIGNMENT_CENTER).Set(XmNtraversalOn, False);
  // The arm colour equals the background, so pressing the button does not change its fill.
  if (!label) a.Set(XmNarmColor, select);
  // Without a label string Motif would show the widget's name as its text. The widget copies the
  // string, which is freed after creation.
  XmString blank = XmStringCreateLocalized(XmStr(""));
  a.Ptr(XmNlabelString, blank);
  Widget w = label ? XmCreateLabel(parent, XmStr(name), a.list(), a.count())
                   : XmCreatePushButton(parent, XmStr(name), a.list(), a.count());
  XmStringFree(blank);
  XtManageChild(w);
  return w;
}

void FindEntry(Widget, XtPointer client, XtPointer) { X11_OpenFindDialog(static_cast<int>(X11_ClientValue(client))); }

// The menu is a child of the manage button and goes away with the window. The record is reached
// through its number, which each item carries both as user data and as client data.
void BuildWindowMenu(XWindowRecord& rec, Widget button, int window, bool scheme, Pixel menuBackground) {
  X11FontLists& fonts = X11_FontLists();
  Widget menu = XmCreatePopupMenu(button, XmStr("popupmenu"), nullptr, 0);
  X11Args auto_;
  auto_.Set(XmNautoUnmanage, True);
  XtSetValues(menu, auto_.list(), auto_.count());
  auto item = [&](Widget parent, const char* name, const char* label, char mnemonic) {
    XmString text = XmStringCreateLocalized(XmStr(label));
    X11Args a;
    a.Ptr(XmNlabelString, text).Ptr(XmNfontList, fonts.menu).Set(XmNuserData, window);
    if (mnemonic) a.Set(XmNmnemonic, static_cast<KeySym>(mnemonic));
    Widget w = XmCreatePushButtonGadget(parent, XmStr(name), a.list(), a.count());
    XmStringFree(text);
    // The callback is looked up by the visible label, so changing a label here also changes what
    // the lookup receives. An item without a match gets no callback from this step.
    if (XtCallbackProc callback = X11_WindowMenuItemCallback(label))
      XtAddCallback(w, XmNactivateCallback, callback, X11_ClientData(window));
    XtManageChild(w);
    return w;
  };
  auto separator = [&](Widget parent) {
    X11Args a;
    a.Set(XmNseparatorType, XmSHADOW_ETCHED_IN);
    XtManageChild(XmCreateSeparatorGadget(parent, XmStr("separator_item"), a.list(), a.count()));
  };
  Widget edit = XmCreatePulldownMenu(menu, XmStr("Edit"), nullptr, 0);
  // The Find entry gets its own callback here, which opens the find dialog for this window.
  XtAddCallback(item(edit, "Find", "Find...", 0), XmNactivateCallback, &FindEntry, X11_ClientData(window));
  separator(edit);
  item(edit, "Store", "Store Position", 0);
  item(edit, "Recall", "Recall Position", 0);
  separator(edit);
  item(edit, "Cut", "Cut", 0);
  item(edit, "Copy", "Copy", 0);
  item(edit, "Paste", "Paste", 0);
  item(edit, "Delete", "Delete", 0);
  item(edit, "Undo", "Undo", 0);
  {
    XmString text = XmStringCreateLocalized(XmStr("Edit"));
    X11Args a;
    // The pulldown becomes reachable only through this cascade button, which names it as its
    // submenu.
    a.Ptr(XmNlabelString, text).Ptr(XmNsubMenuId, edit).Ptr(XmNfontList, fonts.menu);
    XtManageChild(XmCreateCascadeButtonGadget(menu, XmStr("Edit"), a.list(), a.count()));
    XmStringFree(text);
  }
  item(menu, "Commandline", "Commandline", 'C');
  item(menu, "Reset", "Reset Position", 0);
  item(menu, "Freeze", "Freeze", 'F');
  item(menu, "FreezeParam", "Freeze Parameter", 0);
  separator(menu);
  item(menu, "Small", "Small Font", 0);
  item(menu, "Medium", "Medium Font", 0);
  item(menu, "Large", "Large Font", 0);
  separator(menu);
  item(menu, "Print", "Print", 'P');
  // The widget name is the same as that of the entry before it; the label is what tells the two
  // apart in the callback lookup.
  item(menu, "Print", "Print all", 0);
  item(menu, "Clipboard", "To Clipboard", 0);
  item(menu, "Clipboardall", "To Clipboard all", 0);
  separator(menu);
  item(menu, "StoreCommand", "Store Command", 0);
  if (scheme) {
    // XmChangeColor also works out matching shadow and select colours. The submenu is a pane of
    // its own and needs its own call.
    XmChangeColor(menu, menuBackground);
    XmChangeColor(edit, menuBackground);
  }
  rec.popupMenu = menu;
}

// The size of a window's cell pane in whole cells, a partly shown cell
// counted.
std::pair<int, int> PaneCells(const XWindowRecord& rec) {
  Dimension pw = 0, ph = 0;
  X11Args a;
  a.Ptr(XmNwidth, &pw).Ptr(XmNheight, &ph);
  XtGetValues(rec.pane, a.list(), a.count());
  // The divisor is kept at 1 or more, since an untouched record may hold a cell size of 0.
  const int cw = static_cast<int>(std::max<std::uint32_t>(rec.cellWidth, 1));
  const int ch = static_cast<int>(std::max<std::uint32_t>(rec.cellHeight, 1));
  // Rounds up: a pane of 85 pixels with cells of 8 gives (85 + 7) / 8 = 11 columns, ten whole ones
  // and a part.
  return {(pw + cw - 1) / cw, (ph + ch - 1) / ch};
}

// The pane was resized (its shell by the user or the window manager): the
// core learns the new size in cells and fills it.
void PaneResizeCallback(Widget, XtPointer client, XtPointer) {
  const int window = static_cast<int>(X11_ClientValue(client));
  // The window is found by number, not through a stored pointer, so a resize that arrives after
  // the window was closed finds no live record and is dropped.
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->pane) return;
  const auto [columns, lines] = PaneCells(*rec);
  X11_PostSize(window, columns, lines);
  Dimension height = 0;
  X11Args a;
  a.Ptr(XmNheight, &height);
  XtGetValues(rec->pane, a.list(), a.count());
  // The vertical paging strip depends on the pane's height in pixels, not in cells, so it is laid
  // out again from the height just read.
  X11_LayoutVerticalPaging(*rec, height);
}

}  // namespace

// Returns the slot whether or not a window is using it, and null for a number out of range.
// Callers that need an existing window use X11_LiveWindow.
XWindowRecord* X11_WindowRecord(int window) {
  if (window < 0 || window >= kX11Windows) return nullptr;
  if (!g.records) g.records = std::make_unique<std::array<XWindowRecord, kX11Windows>>();
  return &(*g.records)[static_cast<std::size_t>(window)];
}

// A window counts as live once its shell is stored, which creation does only after the pop-up.
// Until then, callbacks that look it up here find nothing.
XWindowRecord* X11_LiveWindow(int window) {
  XWindowRecord* rec = X11_WindowRecord(window);
  return rec && rec->shell ? rec : nullptr;
}

// The three parts of a strip share its length less 4 pixels: 64 gives 20 for each button and 20
// for the drag part. With less room than a full strip the drag part shrinks to 1, so 30 available
// pixels give buttons of 13; no part falls below 1.
X11PagingSizes X11_PagingStripSizes(int available) {
  const int strip = X11_Metrics().pagingStrip;
  if (available >= strip) return {(strip - 4) / 3, (strip - 4) / 3};
  return {std::max(1, (available - 4) / 2), 1};
}

// False means only that the request was cut short. Ignored requests and failed widget creation
// also return true, as their data was read completely. The record is filled step by step but
// becomes live only in step 19.
bool X11_CreateWindow(std::span<const std::uint8_t> args) {
  CreateRequest r;
  if (!Parse(args, r)) return false;
  if (r.window >= kX11Windows) return true;  // no record for such a number: ignored
  if (!X11_DisplayOpen()) return true;
  X11Session& s = X11_Session();
  const X11Settings& settings = X11_Settings();
  const X11Metrics& m = X11_Metrics();
  X11FontLists& fonts = X11_FontLists();
  const int w = r.window;

  // 1. A main window kept invisible is realised now.
  if (!s.realized) {
    // The main shell must have X windows before the first child window is made: the drawable for
    // later pixmaps is the window of its main pane, which does not exist until then.
    XtRealizeWidget(s.shell);
    s.realized = true;
    s.pixmapDrawable = XtWindow(s.mainPane);
  }
  X11_SetHiddenMain(false);

  // 2-3. The record and the pane size.
  XWindowRecord& rec = *X11_WindowRecord(w);
  // Starts from an empty record, so that nothing of an earlier window with this number, such as
  // softkey states or dialog items, shows through.
  rec = XWindowRecord{};
  rec.hScalePosition = -1;
  rec.style = r.style;
  rec.dropTarget = static_cast<std::uint32_t>(r.dropTarget);
  rec.scrollFlags = static_cast<std::uint32_t>(r.scrollFlags);
  rec.hSplit = static_cast<std::uint32_t>(r.hSplit);
  rec.vSplit = static_cast<std::uint32_t>(r.vSplit);
  // Any of the four bits gives a pane of character cells. The editable text below is one of them,
  // so edit implies cellPane.
  const bool cellPane = r.style & 0x78;
  const bool edit = r.style & 0x10;
  // A cell of no pixels would make every cell computation divide by zero.
  rec.cellWidth = static_cast<std::uint32_t>(std::max(1, cellPane ? r.cellWidth : m.dialogCellWidth));
  rec.cellHeight = static_cast<std::uint32_t>(std::max(1, cellPane ? r.cellHeight : m.dialogCellHeight));
  // Pane size in pixels: 80 columns of 8 pixels give 640. Decoration is added in step 6.
  const int W = r.columns * static_cast<int>(rec.cellWidth);
  const int H = r.lines * static_cast<int>(rec.cellHeight);

  // 4. Position.
  int x = r.x, y = r.y;
  const bool xGiven = r.positionFlags & 1, yGiven = r.positionFlags & 2;
  // Pure dialogs and windows with bit 0x80 are centred on the screen. With a width of 1280 and a
  // pane of 640, x is (1280 - 640 - 10) / 2 = 315.
  if (!cellPane || (r.style & 0x80)) {
    if (!xGiven) x = (s.width - W - 10) / 2;
    if (!yGiven) y = (s.height - H - 10) / 2;
  } else {
    // XtGetValues writes through these addresses with the exact size of the resource, so the
    // variables must be Position and Dimension, not int.
    Position mainX = 0, mainY = 0;
    Dimension mainHeight = 0;
    X11Args a;
    a.Ptr(XmNx, &mainX).Ptr(XmNy, &mainY).Ptr(XmNheight, &mainHeight);
    XtGetValues(s.shell, a.list(), a.count());
    if (!xGiven) {
      x = mainX < s.height / 2 ? mainX + g.cascade : g.cascade + 20;
      // The offset grows before y is worked out, so a window with neither coordinate given uses
      // two steps and y already sees the first.
      g.cascade += 10;
    }
    if (!yGiven) {
      // Below the main window if that sits in the upper third of the screen, otherwise near the
      // top. With a cascade of 10 and a main window at y 100 that is 300 high, y becomes 10 + 300
      // + 100 + 20 = 430.
      y = mainY < s.height / 3 ? (g.cascade % 100) + mainHeight + mainY + 20 : (g.cascade % 100) + 20;
      g.cascade += 10;
    }
    if (g.cascade > 199) g.cascade = 0;
  }

  // 5. Scale areas and state.
  rec.hScaleWidth = static_cast<std::uint32_t>(r.scaleColumns) * rec.cellWidth;
  rec.vScaleHeight = static_cast<std::uint32_t>(r.scaleLines) * rec.cellHeight;
  rec.created = 1;
  rec.activeState = 0;
  // Height of the dialog area above the pane, 0 without one. Four lines of 20 pixels give 82.
  const int D = (cellPane && (r.style & 0x04)) ? r.dialogLines * m.dialogCellHeight + 2 : 0;
  rec.windowState = static_cast<std::uint32_t>(r.flags & 3);
  rec.buttonRowFlag = static_cast<std::uint32_t>(r.buttonRow);
  // An empty title becomes a blank and a long one is cut to 255 characters. The text is kept in
  // the record because the widget arguments below point into it.
  rec.title = r.title.empty() ? " " : r.title.substr(0, 255);

  // 6. Decoration sizes.
  int extraW = 10, extraH = 10;
  // The thickness of both bars is settled here, since the split buttons, scale areas, strips and
  // the pane's own edges are all aligned to it.
  int vBarWidth = m.scrollThickness, hBarHeight = m.scrollThickness;
  int scaleW = static_cast<int>(rec.hScaleWidth), scaleH = static_cast<int>(rec.vScaleHeight);
  if (rec.buttonRowFlag) extraH += m.buttonRowHeight;
  // An editable text has both scroll bars whatever the scroll flags say, so their thickness is
  // added in both directions.
  if (edit) {
    extraH += m.scrollThickness;
    extraW = m.scrollThickness + 10;
    if (r.style & 0x0200) extraH += m.buttonRowHeight;
  } else if (cellPane) {
    // A bar that was not asked for is made thin, not left out: the pane's frame is attached to
    // both bars and needs them as neighbours.
    if (!(rec.scrollFlags & 1)) hBarHeight = m.hiddenScroll;
    if (!(rec.scrollFlags & 2)) vBarWidth = m.hiddenScroll;
    // A split button takes the corner of the scale area, which is widened to hold it. Only the
    // local size changes; the record keeps the size of the scale itself.
    if (rec.hSplit && scaleW < m.splitButton) scaleW = m.splitButton;
    if (rec.vSplit && scaleH < m.splitButton) scaleH = m.splitButton;
    extraW = vBarWidth + 10;
    extraH += hBarHeight;
  }
  if (r.style & 0x04) extraH += D;
  // Xt refuses to realise a widget of zero width or height, hence the lower limit of 1.
  const int shellW = std::max(1, W + extraW), shellH = std::max(1, H + extraH);

  // 7. Icon pixmap.
  const int iconSize = settings.smallIcons ? 16 : 48;
  const unsigned int iconDepth = settings.colourIcons ? static_cast<unsigned int>(s.depth) : 1;
  // The pixmap is made on the root window because the shell has no X window yet. Depth 1 gives a
  // plain bitmap when colour icons are off. It must be freed on each failure path below, until the
  // record takes it over in step 19.
  Pixmap icon = XCreatePixmap(s.display, s.root, static_cast<unsigned int>(iconSize), static_cast<unsigned int>(iconSize), iconDepth);
  X11_DrawWindowIcon(icon, iconSize, static_cast<int>(iconDepth), r.icon, r.iconName);

  // 8. The shell.
  Widget shell;
  {
    // XmDO_NOTHING keeps Motif from destroying the shell when the user closes it; the callback of
    // step 15 decides instead.
    X11Args a;
    a.Set(XmNtitle, reinterpret_cast<XtArgVal>(rec.title.c_str()))
        .Set(XmNiconName, reinterpret_cast<XtArgVal>(rec.title.c_str()))
        .Set(XmNdeleteResponse, XmDO_NOTHING)
        .Set(XmNinitialState, (r.flags & 2) ? IconicState : NormalState)
        .Set(XmNiconPixmap, icon)
        .Set(XmNx, static_cast<Position>(x))
        .Set(XmNy, static_cast<Position>(y))
        .Set(XmNbackground, s.statusBackground);
    // A transient shell is tied to the main window by the window manager, while a top-level shell
    // is handled as a window of its own.
    shell = XtCreatePopupShell("childwindow", settings.transient ? transientShellWidgetClass : topLevelShellWidgetClass,
                               s.shell, a.list(), a.count());
  }
  // The record has no shell at this point, so the number stays without a live window after the
  // return.
  if (!shell) {
    OS_ConsolePrint("FATAL child create error");
    XFreePixmap(s.display, icon);
    return true;
  }

  // 9. Main window and work form.
  const Pixel formBackground = cellPane ? s.statusBackground : s.menuBackground;
  Widget childMain;
  {
    X11Args a;
    a.Set(XmNwidth, shellW).Set(XmNheight, shellH).Set(XmNx, x).Set(XmNy, y).Set(XmNbackground, s.statusBackground);
    childMain = XmCreateMainWindow(shell, XmStr("childmain"), a.list(), a.count());
  }
  Widget form;
  {
    // The form must not resize itself to its children, or managing a strip or dialog item would
    // alter the size worked out above. It carries the window number as user data because in a pure
    // dialog it is the pane itself.
    X11Args a;
    a.Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNborderWidth, 3).Set(XmNnoResize, True)
        .Set(XmNresizePolicy, XmRESIZE_NONE).Set(XmNborderColor, formBackground).Set(XmNbackground, formBackground)
        .Ptr(XmNbuttonFontList, fonts.general).Ptr(XmNlabelFontList, fonts.general).Ptr(XmNtextFontList, fonts.general)
        .Set(XmNuserData, w);
    form = XmCreateForm(childMain, XmStr(rec.title.c_str()), a.list(), a.count());
  }
  if (!form) {
    OS_ConsolePrint("FATAL child form create error");
    // Destroying the shell takes all widgets made below it along; only the pixmap has to be freed
    // by hand.
    XtDestroyWidget(shell);
    XFreePixmap(s.display, icon);
    return true;
  }
  XmChangeColor(form, formBackground);
  rec.workForm = form;

  // 10. Dialog area.
  Widget above = nullptr;  // the lowest widget above the pane area
  if (r.style & 0x04) {
    if (cellPane) {
      X11Args a;
      Attach(a, "top", XmATTACH_FORM);
      Attach(a, "left", XmATTACH_FORM);
      Attach(a, "right", XmATTACH_FORM);
      // Attaching the bottom edge to the top of the form with offset -D fixes the area's height at
      // D pixels, however tall the window grows.
      a.Set(XmNbottomAttachment, XmATTACH_OPPOSITE_FORM).Set(XmNbottomOffset, -D)
          .Ptr(XmNbuttonFontList, fonts.general).Ptr(XmNlabelFontList, fonts.general).Ptr(XmNtextFontList, fonts.general)
          .Set(XmNbackground, formBackground);
      rec.dialogForm = XmCreateForm(form, XmStr("local_dialog"), a.list(), a.count());
      XtManageChild(rec.dialogForm);
      above = rec.dialogForm;
    } else {
      // In a pure dialog one form serves as dialog area and as pane. Code that works on the pane
      // must therefore expect a form here and not a drawing area.
      rec.dialogForm = form;
      rec.pane = form;
      XtOverrideTranslations(form, X11_Translations(X11Table::DialogClient));
    }
    rec.dialogItems.assign(kX11DialogItems, X11DialogItem{});
  }

  // 11. Windows with a cell pane.
  Widget managebutton = nullptr;
  if (cellPane) {
    if (rec.buttonRowFlag) {
      X11Args a;
      AttachTop(a, above);
      Attach(a, "left", XmATTACH_FORM);
      Attach(a, "right", XmATTACH_FORM);
      a.Set(XmNheight, m.buttonRowHeight).Set(XmNbackground, formBackground);
      rec.buttonRow = XmCreateForm(form, XmStr("local_buttons"), a.list(), a.count());
      XtManageChild(rec.buttonRow);
      above = rec.buttonRow;
    }
    if (edit) {
      X11Args a;
      AttachTop(a, above);
      Attach(a, "left", XmATTACH_FORM);
      Attach(a, "right", XmATTACH_FORM);
      Attach(a, "bottom", XmATTACH_FORM);
      // With this policy the text widget supplies the scroll bars and does the scrolling itself,
      // so the scroll bar code of the other branch is not needed here.
      a.Set(XmNscrollingPolicy, XmAPPLICATION_DEFINED).Set(XmNvisualPolicy, XmVARIABLE)
          .Set(XmNscrollBarDisplayPolicy, XmSTATIC).Set(XmNshadowThickness, 0).Set(XmNy, 21);
      Widget frame = XmCreateScrolledWindow(form, XmStr("editframe"), a.list(), a.count());
      X11Args t;
      t.Set(XmNeditMode, XmMULTI_LINE_EDIT).Set(XmNwordWrap, False).Set(XmNeditable, True)
          .Set(XmNcursorPositionVisible, True).Ptr(XmNfontList, fonts.fixed).Set(XmNuserData, w)
          .Set(XmNwidth, std::max(1, W)).Set(XmNheight, std::max(1, H));
      rec.pane = XmCreateText(frame, XmStr("editchild"), t.list(), t.count());
      if (!rec.pane) {
        OS_ConsolePrint("FATAL child drawpane create error");
        XtDestroyWidget(shell);
        XFreePixmap(s.display, icon);
        // The record already points to widgets that are being destroyed, so it is emptied before
        // the return.
        rec = XWindowRecord{};
        return true;
      }
      XtOverrideTranslations(rec.pane, X11_Translations(X11Table::EditClient));
      if (settings.scheme) XmChangeColor(rec.pane, s.commandBackground);
      X11_AddEditPaneCallbacks(rec.pane, w);
      XtManageChild(rec.pane);
      XtManageChild(frame);
    } else {
      const Pixel select = s.statusSelect;
      // Vertical side: split button, scale area, paging strip, scroll bar.
      int top = scaleH;
      if (rec.vSplit) {
        X11Args a;
        Attach(a, "top", XmATTACH_FORM);
        Attach(a, "right", XmATTACH_FORM);
        // Bit 8 of the client data tells the split drag that it counts lines.
        a.Set(XmNwidth, vBarWidth).Set(XmNheight, scaleH).Set(XmNuserData, w | 0x100);
        rec.vSplitButton = XmCreatePushButton(form, XmStr("splitvert"), a.list(), a.count());
        XtOverrideTranslations(rec.vSplitButton, X11_Translations(X11Table::Split));
        XtAddCallback(rec.vSplitButton, XmNactivateCallback, &X11_SplitButtonCallback, X11_ClientData(w));
        XtManageChild(rec.vSplitButton);
      }
      {
        // The scale form is created even when it is not needed, with a height of at least 1, but
        // it is managed only if there is a scale and no split button, as both would stand in the
        // same corner.
        X11Args a;
        Attach(a, "top", XmATTACH_FORM);
        Attach(a, "right", XmATTACH_FORM);
        a.Set(XmNwidth, vBarWidth).Set(XmNheight, std::max(1, static_cast<int>(rec.vScaleHeight)));
        rec.vScaleForm = XmCreateForm(form, XmStr("scalevert"), a.list(), a.count());
        if (rec.vScaleHeight > 0 && !rec.vSplit) XtManageChild(rec.vScaleForm);
      }
      if (rec.scrollFlags & 8) {
        // Sized from the requested pane height; step 24 lays the strip out again once the real
        // height is known.
        X11PagingSizes sizes = X11_PagingStripSizes(H - static_cast<int>(rec.vScaleHeight));
        // Two buttons, the drag part and 4 more pixels: with sizes of 20 this is 2 * 20 + 20 + 4 =
        // 64.
        int length = 2 * sizes.button + sizes.drag + 4;
        X11Args a;
        Attach(a, "top", XmATTACH_FORM, top);
        Attach(a, "right", XmATTACH_FORM, 1);
        a.Set(XmNwidth, std::max(1, vBarWidth - 2)).Set(XmNheight, length)
            .Set(XmNshadowType, XmSHADOW_IN).Set(XmNshadowThickness, 1);
        rec.vPageFrame = XmCreateFrame(form, XmStr("scrollframevert"), a.list(), a.count());
        X11Args f;
        f.Set(XmNwidth, std::max(1, vBarWidth - 4)).Set(XmNbackground, select);
        rec.vPageForm = XmCreateForm(rec.vPageFrame, XmStr("scrollformvert"), f.list(), f.count());
        rec.vPageUp = PagingButton(rec.vPageForm, "scrollbuttonupvert", select, false);
        rec.vPageDrag = PagingButton(rec.vPageForm, "scrollbuttondragvert", select, true);
        rec.vPageDown = PagingButton(rec.vPageForm, "scrollbuttondownvert", select, false);
        // The client value holds the window number in its low byte, 0x100 for vertical and 0x200
        // for the forward direction. Window 5 uses 0x105 for up and 0x305 for down, and 5 and
        // 0x205 for left and right.
        X11_AddArrowCallbacks(rec.vPageUp, w + 0x100);
        X11_AddArrowCallbacks(rec.vPageDown, w + 0x300);
        // The attachments are set after creation because each part is attached to the one before
        // it, which has to exist first.
        X11Args u, d, dn;
        u.Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNheight, sizes.button);
        XtSetValues(rec.vPageUp, u.list(), u.count());
        d.Set(XmNtopAttachment, XmATTACH_WIDGET).Ptr(XmNtopWidget, rec.vPageUp).Set(XmNleftAttachment, XmATTACH_FORM)
            .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNheight, sizes.drag).Set(XmNuserData, w + 0x100);
        XtSetValues(rec.vPageDrag, d.list(), d.count());
        XtOverrideTranslations(rec.vPageDrag, X11_Translations(X11Table::ScrollDrag));
        dn.Set(XmNtopAttachment, XmATTACH_WIDGET).Ptr(XmNtopWidget, rec.vPageDrag).Set(XmNleftAttachment, XmATTACH_FORM)
            .Set(XmNrightAttachment, XmATTACH_FORM).Set(XmNheight, sizes.button);
        XtSetValues(rec.vPageDown, dn.list(), dn.count());
        XtManageChild(rec.vPageForm);
        XtManageChild(rec.vPageFrame);
        // Moves the start of the vertical scroll bar below the strip.
        top += length;
      }
      // Horizontal side: split button, scale area, paging strip.
      int left = scaleW;
      if (rec.hSplit) {
        X11Args a;
        Attach(a, "bottom", XmATTACH_FORM);
        Attach(a, "left", XmATTACH_FORM);
        a.Set(XmNwidth, m.splitButton).Set(XmNheight, hBarHeight).Set(XmNuserData, w);
        rec.hSplitButton = XmCreatePushButton(form, XmStr("splithorz"), a.list(), a.count());
        XtOverrideTranslations(rec.hSplitButton, X11_Translations(X11Table::Split));
        XtAddCallback(rec.hSplitButton, XmNactivateCallback, &X11_SplitButtonCallback, X11_ClientData(w));
        XtManageChild(rec.hSplitButton);
      }
      {
        // Made in each drawing window like its vertical counterpart, and shown under the same
        // conditions. Its drawing area is repainted through the expose callback.
        X11Args a;
        Attach(a, "bottom", XmATTACH_FORM);
        Attach(a, "left", XmATTACH_FORM);
        a.Set(XmNwidth, std::max(1, static_cast<int>(rec.hScaleWidth))).Set(XmNheight, hBarHeight);
        rec.hScaleForm = XmCreateForm(form, XmStr("scalehorz"), a.list(), a.count());
        X11Args f;
        Attach(f, "top", XmATTACH_FORM);
        Attach(f, "bottom", XmATTACH_FORM);
        Attach(f, "left", XmATTACH_FORM);
        Attach(f, "right", XmATTACH_FORM);
        f.Set(XmNshadowType, XmSHADOW_IN);
        rec.hScaleFrame = XmCreateFrame(rec.hScaleForm, XmStr("scaleframehorz"), f.list(), f.count());
        rec.hScaleDraw = XmCreateDrawingArea(rec.hScaleFrame, XmStr("scaledrawhorz"), nullptr, 0);
        XtAddCallback(rec.hScaleDraw, XmNexposeCallback, &X11_ScaleExpose, X11_ClientData(w));
        XtManageChild(rec.hScaleDraw);
        XtManageChild(rec.hScaleFrame);
        if (rec.hScaleWidth > 0 && !rec.hSplit) XtManageChild(rec.hScaleForm);
      }
      if (rec.scrollFlags & 4) {
        // Unlike the vertical strip, this one has a fixed length and is not shortened for narrow
        // windows.
        const int strip = m.pagingStrip;
        const int button = (strip - 4) / 3;
        X11Args a;
        Attach(a, "bottom", XmATTACH_FORM, 1);
        Attach(a, "left", XmATTACH_FORM, left);
        a.Set(XmNwidth, strip).Set(XmNheight, std::max(1, hBarHeight - 2)).Set(XmNshadowType, XmSHADOW_IN)
            .Set(XmNshadowThickness, 1);
        rec.hPageFrame = XmCreateFrame(form, XmStr("scrollframehorz"), a.list(), a.count());
        X11Args f;
        f.Set(XmNheight, std::max(1, hBarHeight - 4)).Set(XmNbackground, s.statusBackground);
        rec.hPageForm = XmCreateForm(rec.hPageFrame, XmStr("scrollformhorz"), f.list(), f.count());
        rec.hPageLeft = PagingButton(rec.hPageForm, "scrollbuttonlefthorz", select, false);
        rec.hPageDrag = PagingButton(rec.hPageForm, "scrollbuttondraghorz", select, true);
        rec.hPageRight = PagingButton(rec.hPageForm, "scrollbuttonrighthorz", select, false);
        X11_AddArrowCallbacks(rec.hPageLeft, w);
        X11_AddArrowCallbacks(rec.hPageRight, w + 0x200);
        const X11IconColours colours = X11_StatusIconColours();
        // The drag part is a label and has no armed look, so a null name leaves that pixmap out.
        auto icon2 = [&](Widget b, const char* normal, const char* armed) {
          X11Args ia;
          ia.Set(XmNlabelType, XmPIXMAP).Set(XmNlabelPixmap, X11_IconLabelPixmap(normal, colours));
          if (armed) ia.Set(XmNarmPixmap, X11_IconLabelPixmap(armed, colours));
          XtSetValues(b, ia.list(), ia.count());
        };
        icon2(rec.hPageLeft, "[:leftpage1]", "[:leftpage2]");
        icon2(rec.hPageDrag, "[:rightleftdrag1]", nullptr);
        icon2(rec.hPageRight, "[:rightpage1]", "[:rightpage2]");
        X11Args l, d, rt;
        l.Set(XmNleftAttachment, XmATTACH_FORM).Set(XmNtopAttachment, XmATTACH_FORM).Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNwidth, button);
        XtSetValues(rec.hPageLeft, l.list(), l.count());
        d.Set(XmNleftAttachment, XmATTACH_WIDGET).Ptr(XmNleftWidget, rec.hPageLeft).Set(XmNtopAttachment, XmATTACH_FORM)
            .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNwidth, button).Set(XmNuserData, w);
        XtSetValues(rec.hPageDrag, d.list(), d.count());
        XtOverrideTranslations(rec.hPageDrag, X11_Translations(X11Table::ScrollDrag));
        rt.Set(XmNleftAttachment, XmATTACH_WIDGET).Ptr(XmNleftWidget, rec.hPageDrag).Set(XmNtopAttachment, XmATTACH_FORM)
            .Set(XmNbottomAttachment, XmATTACH_FORM).Set(XmNwidth, button);
        XtSetValues(rec.hPageRight, rt.list(), rt.count());
        XtManageChild(rec.hPageForm);
        XtManageChild(rec.hPageFrame);
        left += strip;
      }
      auto scrollBar = [&](const char* name, bool horizontal) {
        X11Args a;
        // Motif requires the value to be at most the maximum less the slider size. Here that limit
        // is 4096000 - 1363968 = 2732032, and the starting value lies below it, so there is room
        // to scroll both ways.
        a.Set(XmNorientation, horizontal ? XmHORIZONTAL : XmVERTICAL)
            .Set(XmNminimum, 0).Set(XmNmaximum, 4096000).Set(XmNvalue, 1363968).Set(XmNsliderSize, 1363968)
            .Set(XmNshadowThickness, 1).Set(XmNhighlightThickness, 1);
        if (horizontal) {
          Attach(a, "bottom", XmATTACH_FORM);
          Attach(a, "left", XmATTACH_FORM, left);
          // Each bar stops short by the thickness of the other, which leaves the lower right
          // corner free for the manage button.
          Attach(a, "right", XmATTACH_FORM, vBarWidth);
          a.Set(XmNheight, hBarHeight);
        } else {
          Attach(a, "right", XmATTACH_FORM);
          Attach(a, "top", XmATTACH_FORM, top);
          Attach(a, "bottom", XmATTACH_FORM, hBarHeight);
          a.Set(XmNwidth, vBarWidth);
        }
        Widget bar = XmCreateScrollBar(form, XmStr(name), a.list(), a.count());
        // One callback serves all six reasons and receives only the window number, so it has to
        // tell bar and action apart from its other arguments.
        for (const char* reason : {XmNincrementCallback, XmNdecrementCallback, XmNpageIncrementCallback,
                                   XmNpageDecrementCallback, XmNdragCallback, XmNvalueChangedCallback})
          XtAddCallback(bar, reason, &X11_ScrollCallback, X11_ClientData(w));
        XtManageChild(bar);
        return bar;
      };
      // The lambda captures the two running offsets by reference, so the bars may be made only now
      // that the strips have advanced them.
      rec.vScrollBar = scrollBar("scrollvert", false);
      X11_ReadRepeatDelays(rec.vScrollBar);
      rec.hScrollBar = scrollBar("scrollhorz", true);
      Widget paneFrame;
      {
        X11Args a;
        // The frame fills the space between the areas above, the left edge and the two bars, and
        // grows with the window. The bars must exist before it, as it names them as neighbours.
        AttachTop(a, above);
        Attach(a, "left", XmATTACH_FORM);
        a.Set(XmNrightAttachment, XmATTACH_WIDGET).Ptr(XmNrightWidget, rec.vScrollBar)
            .Set(XmNbottomAttachment, XmATTACH_WIDGET).Ptr(XmNbottomWidget, rec.hScrollBar)
            .Set(XmNshadowType, XmSHADOW_IN);
        paneFrame = XmCreateFrame(form, XmStr("drawpane_frame"), a.list(), a.count());
      }
      {
        X11Args a;
        // The pane takes part in keyboard traversal, so that it can hold the
        // keyboard focus of its window (step 19) and its key bindings see
        // the keys typed while the pointer is over it.
        a.Ptr(XmNtranslations, X11_Translations(X11Table::DrawPane)).Set(XmNtraversalOn, True)
            .Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0).Set(XmNuserData, w)
            .Set(XmNwidth, std::max(1, W)).Set(XmNheight, std::max(1, H)).Set(XmNbackground, s.statusBackground);
        rec.pane = XmCreateDrawingArea(paneFrame, XmStr("drawpane"), a.list(), a.count());
      }
      if (!rec.pane) {
        OS_ConsolePrint("FATAL child drawpane create error");
        XtDestroyWidget(shell);
        XFreePixmap(s.display, icon);
        rec = XWindowRecord{};
        return true;
      }
      // The drawing area's own traversal bindings of the arrow and Home
      // keys come after its translations: the pane's bindings are laid
      // over them once more, so these keys scroll.
      XtOverrideTranslations(rec.pane, X11_Translations(X11Table::DrawPane));
      XtAddCallback(rec.pane, XmNexposeCallback, &X11_PaneExpose, X11_ClientData(w));
      XtManageChild(rec.pane);
      XtManageChild(paneFrame);
    }
    {
      // Size hints for the window manager: a width is the decoration plus a whole number of cells,
      // so interactive resizing goes in steps of one column or line and the size shown to the user
      // can be in cells.
      X11Args a;
      a.Set(XmNbaseWidth, extraW).Set(XmNbaseHeight, extraH)
          .Set(XmNwidthInc, static_cast<int>(rec.cellWidth)).Set(XmNheightInc, static_cast<int>(rec.cellHeight));
      XtSetValues(shell, a.list(), a.count());
    }
    {
      XmString blank = XmStringCreateLocalized(XmStr(""));
      X11Args a;
      a.Set(XmNwidth, m.scrollThickness).Set(XmNheight, m.scrollThickness).Ptr(XmNlabelString, blank)
          .Set(XmNrecomputeSize, False).Set(XmNalignment, XmALIGNMENT_CENTER).Set(XmNshadowThickness, 1)
          .Set(XmNhighlightThickness, 1).Set(XmNtraversalOn, False).Set(XmNuserData, w);
      // In an editable window with a button row the manage button sits in that row, centred by its
      // offset: a row of 30 and a button of 16 give 7. Otherwise it takes the corner between the
      // scroll bars.
      if (edit && rec.buttonRow) {
        Attach(a, "right", XmATTACH_FORM);
        a.Set(XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET).Ptr(XmNbottomWidget, rec.buttonRow)
            .Set(XmNbottomOffset, (m.buttonRowHeight - m.scrollThickness) / 2);
      } else {
        Attach(a, "right", XmATTACH_FORM);
        Attach(a, "bottom", XmATTACH_FORM);
      }
      managebutton = XmCreatePushButton(form, XmStr("managebutton"), a.list(), a.count());
      XmStringFree(blank);
      XtOverrideTranslations(managebutton, X11_Translations(X11Table::ClientManager));
      XtAddCallback(managebutton, XmNactivateCallback, &X11_ManageButtonCallback, X11_ClientData(w));
      XtManageChild(managebutton);
    }
  }

  // 12. Softkey row.
  if (r.style & 0x0200) {
    X11Args a;
    a.Set(XmNheight, m.buttonRowHeight).Set(XmNnoResize, True).Set(XmNuserData, w)
        .Set(XmNbackground, s.statusBackground);
    // The row is a child of the main window widget and not of the work form, since it is installed
    // below as the message window, outside the work area.
    rec.softkeyForm = XmCreateForm(childMain, XmStr("local_softbuttons"), a.list(), a.count());
    X11Args f;
    Attach(f, "top", XmATTACH_FORM, 2);
    Attach(f, "bottom", XmATTACH_FORM, 2);
    Attach(f, "left", XmATTACH_FORM, 2);
    Attach(f, "right", XmATTACH_FORM, 2);
    f.Set(XmNshadowType, XmSHADOW_IN);
    // The message frame is created but not managed here. The keys and this frame take turns in the
    // same row.
    rec.softkeyFrame = XmCreateFrame(rec.softkeyForm, XmStr("local_mframe"), f.list(), f.count());
    X11Args l;
    l.Set(XmNalignment, XmALIGNMENT_BEGINNING).Ptr(XmNfontList, fonts.general)
        .Set(XmNbackground, s.statusBackground).Set(XmNforeground, s.statusForeground);
    rec.softkeyMessage = XmCreateLabel(rec.softkeyFrame, XmStr("local_message"), l.list(), l.count());
    XtManageChild(rec.softkeyMessage);
    // All 50 keys are made in advance, side by side and unmanaged; with a key width of 90, key 3
    // stands at x 270. X11_SetSoftkeys later only labels them and manages as many as were sent.
    for (int i = 0; i < 50; ++i) {
      X11Args k;
      k.Set(XmNx, i * m.softkeyWidth).Set(XmNy, 0).Set(XmNwidth, m.softkeyWidth).Set(XmNheight, m.buttonRowHeight)
          .Set(XmNrecomputeSize, False).Set(XmNtraversalOn, False)
          .Ptr(XmNfontList, fonts.general).Set(XmNbackground, s.statusBackground).Set(XmNforeground, s.statusForeground);
      rec.softkeys[static_cast<std::size_t>(i)] = XmCreatePushButton(rec.softkeyForm, XmStr("local_softbutton"), k.list(), k.count());
    }
    X11_AddLocalSoftkeyCallbacks(rec);
    // One key is managed for the time of the pop-up so that the row has a child to take its height
    // from. Step 17 unmanages it again, before the core has sent any keys.
    XtManageChild(rec.softkeys[0]);
    XtManageChild(rec.softkeyForm);
    X11Args mw;
    mw.Ptr(XmNmessageWindow, rec.softkeyForm);
    XtSetValues(childMain, mw.list(), mw.count());
  }

  // 13. A pane that takes dropped text.
  if (rec.dropTarget && rec.pane) X11_RegisterPaneDropSite(rec.pane);
  // 14. Translations.
  XtOverrideTranslations(shell, X11_Translations(X11Table::GenericMapping));
  XtOverrideTranslations(childMain, X11_Translations(X11Table::Key));
  // The Escape bindings are left out for editable text (0x10) and for windows with bit 0x2000.
  if (rec.pane && !(r.style & 0x2010)) XtOverrideTranslations(rec.pane, X11_Translations(X11Table::Escape));
  // Laid over last, so that a menu accelerator wins over an earlier binding of the same key. Pane
  // and main window both need them, since either may receive the key.
  if (XtTranslations accelerators = X11_MenuAccelerators()) {
    XtOverrideTranslations(childMain, accelerators);
    if (rec.pane) XtOverrideTranslations(rec.pane, accelerators);
  }

  XmMainWindowSetAreas(childMain, nullptr, nullptr, nullptr, nullptr, form);
  // Children are managed before their parents, so the main window widget learns the form's size
  // once, when it is managed itself.
  XtManageChild(form);
  XtManageChild(childMain);

  // 15. The window manager's close.
  XmAddWMProtocolCallback(shell, s.wmDeleteAtom, &X11_WindowDeleteCallback, X11_ClientData(w));

  // 16. Window menu.
  if (managebutton) BuildWindowMenu(rec, managebutton, w, settings.scheme, s.menuBackground);

  // 17. Pop up.
  XtPopup(shell, XtGrabNone);
  if (rec.softkeyForm) XtUnmanageChild(rec.softkeys[0]);
  XFlush(s.display);

  // 18. Frame position correction.
  if (settings.frameCorrection) X11_CorrectFrame(XtWindow(shell), x, y, true, true);

  // 19. Focus and the record's handles.
  if (rec.pane) XmProcessTraversal(rec.pane, XmTRAVERSE_CURRENT);
  // From here on X11_LiveWindow finds the window, and the record owns the icon pixmap, which
  // X11_CloseWindow frees.
  rec.shell = shell;
  rec.shellWindow = XtWindow(shell);
  rec.paneWindow = rec.pane ? XtWindow(rec.pane) : 0;
  rec.iconPixmap = icon;

  // 20. The first size reports of windows with softkeys and of pure dialogs.
  if (rec.pane && (r.style & 0x0200)) EditClientResizeCallback(rec.pane, nullptr, nullptr, nullptr);
  // The mask covers the dialog bit and the four pane bits, so only a window with a dialog area and
  // no cell pane matches.
  if (rec.pane && (r.style & 0x007C) == 0x0004) DialogClientResizeCallback(rec.pane, nullptr, nullptr, nullptr);

  // 21. Created hidden, or while the main window is iconified: popped down
  // again; restoring the main window then pops the windows up in table order.
  if ((r.flags & 1) || X11_MainIconified()) {
    XtPopdown(shell);
    X11_ForgetStackingOrder();
  }

  // 22. The window's entry in the windows pane.
  rec.windowListEntry = X11_CreateWindowEntry(w, rec.title.c_str(), rec.entryPixmaps[0], rec.entryPixmaps[1],
                                              rec.entryPixmaps[2], r.flags & 1);

  // 23. Cursors.
  if (X11_BusyFlag() && rec.shellWindow) XDefineCursor(s.display, rec.shellWindow, s.busyCursor);
  if (rec.hSplitButton && XtWindow(rec.hSplitButton)) XDefineCursor(s.display, XtWindow(rec.hSplitButton), s.hSplitCursor);
  if (rec.vSplitButton && XtWindow(rec.vSplitButton)) XDefineCursor(s.display, XtWindow(rec.vSplitButton), s.vSplitCursor);

  // 24. Every later size of the pane goes to the core; a pane that did not
  // get the requested size reports its size now.
  if (cellPane && rec.pane) {
    // Added only after the pop-up, so the sizes passed through during the first layout are not
    // posted one by one.
    XtAddCallback(rec.pane, XmNresizeCallback, &PaneResizeCallback, X11_ClientData(w));
    const auto [columns, lines] = PaneCells(rec);
    // If 80 by 25 was requested and the pane came out at 78 columns, the core is told 78; if the
    // sizes agree, nothing is posted.
    if (columns != r.columns || lines != r.lines) X11_PostSize(w, columns, lines);
    // Set to -1 before the layout call below, so that no icon set counts as already shown.
    rec.vPageIconSet = -1;
    Dimension paneHeight = 0;
    X11Args a;
    a.Ptr(XmNheight, &paneHeight);
    XtGetValues(rec.pane, a.list(), a.count());
    X11_LayoutVerticalPaging(rec, paneHeight);
  }
  return true;
}

// Does nothing for a number without a live window, so a second close is harmless. With the display
// closed only the record is emptied, without any X call.
void X11_CloseWindow(int window) {
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  X11Session& s = X11_Session();
  if (X11_DisplayOpen()) {
    X11_PopdownTooltips();
    // The entry belongs to the windows pane of the main window and not to this shell, so
    // destroying the shell would leave it behind.
    if (rec->windowListEntry) XtDestroyWidget(rec->windowListEntry);
    // Menu and drag code may still hold these widgets, so both are told to forget them while the
    // pointers are valid.
    X11_ForgetPopupMenus(rec->shell);
    X11_ForgetDragSource(rec->pane);
    // Inside a callback Xt delays the real destruction to the end of the dispatch. Callbacks still
    // running until then find an emptied record and treat the window as gone.
    XtDestroyWidget(rec->shell);
    if (rec->iconPixmap) XFreePixmap(s.display, rec->iconPixmap);
  }
  *rec = XWindowRecord{};
}
