// Window frame services: scroll ranges and scroll-mark icons, margins, the
// paging strips and their repeating arrows, showing, hiding and resizing
// windows, column tabs and split drags, the stacking-order report and the
// hiding of all windows while the main window is iconified.
#include <X11/Xatom.h>
#include <Xm/BulletinB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>
#include <Xm/SeparatoG.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "core/host/state.h"
#include "platform/x11/x11console.h"
#include "platform/x11/x11priv.h"

namespace {

// A dragWindow of -1 means that no tab is being dragged. The delays are in milliseconds and hold
// until X11_ReadRepeatDelays finds positive values in a scroll bar.
struct FrameModule {
  int dragWindow = -1, dragTab = 0;  // the column tab being dragged
  std::vector<int> savedOrder;       // bottom to top, while the main window is iconified
  bool iconified = false;
  // Arrow repeat.
  XtIntervalId repeatTimer = 0;
  int repeatWindow = -1, repeatCode = 0;
  int initialDelay = 250, repeatDelay = 50;
};

FrameModule g;

// A repeat timer still pending at this point no longer matches repeatTimer, so RepeatExpired
// returns without setting another.
void Reset() { g = FrameModule{}; }
KvnResetRegistration g_reset(&Reset);

// One line or column is 4096 bar units, so the slider can move in fractions of a line. kScrollFull
// is 1000 such steps.
constexpr int kScrollUnit = 4096;
constexpr int kScrollFull = 4096000;

// Ignores a null widget, which lets callers pass the optional parts of a window without testing
// each one.
void SetValues(Widget w, X11Args& a) {
  if (w && a.count() > 0) XtSetValues(w, a.list(), a.count());
}

// The variable must be a Dimension, because XtGetValues writes the resource in its own type. The
// widget is not checked here, so it must exist.
int Height(Widget w) {
  Dimension h = 0;
  X11Args a;
  a.Ptr(XmNheight, &h);
  XtGetValues(w, a.list(), a.count());
  return h;
}

// The bar's values; Motif wants a slider of at least one unit that ends
// inside the range.
void SetBar(Widget bar, int maximum, int value, int slider, bool sensitive) {
  if (!bar) return;
  // The order matters, since each limit depends on the one before: maximum 100, value 90 and
  // slider 30 give a slider of 10, and a value of 100 becomes 99 with a slider of 1.
  maximum = std::max(maximum, 1);
  value = std::clamp(value, 0, maximum - 1);
  slider = std::clamp(slider, 1, maximum - value);
  X11Args a;
  // All three go out in one call; set singly, a new value could be checked against the old
  // maximum.
  a.Set(XmNmaximum, maximum).Set(XmNvalue, value).Set(XmNsliderSize, slider);
  SetValues(bar, a);
  XtSetSensitive(bar, sensitive);
}

void SetLabelIcon(Widget w, const char* normal, const char* armed) {
  if (!w) return;
  const X11IconColours colours = X11_StatusIconColours();
  Pixmap label = X11_IconLabelPixmap(normal, colours);
  // Without a pixmap the widget keeps its present label. A missing armed picture only leaves out
  // the pressed look.
  if (!label) return;
  X11Args a;
  a.Set(XmNlabelType, XmPIXMAP).Set(XmNlabelPixmap, label);
  if (armed) {
    Pixmap arm = X11_IconLabelPixmap(armed, colours);
    if (arm) a.Set(XmNarmPixmap, arm);
  }
  SetValues(w, a);
}

void SetDragIcons(XWindowRecord& rec, int state) {
  static const char* const kHorizontal[] = {"[:rightleftdrag1]", "[:rightleftdrag2]", "[:rightleftdrag3]",
                                            "[:rightleftdrag4]"};
  static const char* const kVertical[] = {"[:updowndrag1]", "[:updowndrag2]", "[:updowndrag3]", "[:updowndrag4]"};
  // A mark state can be as high as 15 in the stream; those above 3 show the first icon.
  const int i = state >= 0 && state <= 3 ? state : 0;
  SetLabelIcon(rec.hPageDrag, kHorizontal[i], nullptr);
  SetLabelIcon(rec.vPageDrag, kVertical[i], nullptr);
}

// The set number comes from X11_LayoutVerticalPaging and grows as the strip gets smaller. Sets 0
// and 1 differ only in the drag icon.
void SetVerticalPagingIcons(XWindowRecord& rec, int set) {
  struct Icons {
    const char *up, *upArmed, *drag, *down, *downArmed;
  };
  static const Icons kSets[] = {
      {"[:uppage1]", "[:uppage2]", "[:updowndrag1]", "[:downpage1]", "[:downpage2]"},
      {"[:uppage1]", "[:uppage2]", "[:updowndraga1]", "[:downpage1]", "[:downpage2]"},
      {"[:uppagea1]", "[:uppagea2]", "[:updowndraga1]", "[:downpagea1]", "[:downpagea2]"},
      {"[:uppageb1]", "[:uppageb2]", "[:updowndragb1]", "[:downpageb1]", "[:downpageb2]"},
  };
  const Icons& icons = kSets[std::clamp(set, 0, 3)];
  SetLabelIcon(rec.vPageUp, icons.up, icons.upArmed);
  SetLabelIcon(rec.vPageDrag, icons.drag, nullptr);
  SetLabelIcon(rec.vPageDown, icons.down, icons.downArmed);
}

// ---- Arrow repeat --------------------------------------------------------------------------

void RepeatExpired(XtPointer, XtIntervalId* id) {
  // Only the timer that was set last may act; an expiry of any other one is dropped here.
  if (!id || *id != g.repeatTimer) return;
  X11Session& s = X11_Session();
  // An Xt timer fires once, so each expiry sets the next. It is renewed even when no step is
  // posted, so the repeat goes on once the core asks again.
  g.repeatTimer = XtAppAddTimeOut(s.app, static_cast<unsigned long>(g.repeatDelay), &RepeatExpired, nullptr);
  // One step per empty request of the core: a core that does not poll gets
  // no flood of scroll events.
  if (X11_RepeatAcknowledged()) {
    X11_SetRepeatAcknowledged(false);
    X11_PostScroll(g.repeatWindow, g.repeatCode, 0);
  }
}

void CancelRepeat() {
  if (g.repeatTimer) XtRemoveTimeOut(g.repeatTimer);
  g.repeatTimer = 0;
}

// The first step is posted at once; with the default delays the next may follow after 250 ms and
// then every 50 ms. In pick mode the click is only reported and nothing scrolls.
void ArrowArm(Widget, XtPointer client, XtPointer) {
  if (X11_PickMode()) {
    X11_PostWords({0x621C, 24});
    return;
  }
  // Keeps at most one timer running, even if an arm arrives without a disarm before it.
  CancelRepeat();
  const long data = X11_ClientValue(client);
  // The client data holds the window in the low byte and the arrow in bits 0x300, which
  // X11_ArrowScrollCode decodes.
  g.repeatWindow = static_cast<int>(data & 0xFF);
  g.repeatCode = X11_ArrowScrollCode(static_cast<int>(data));
  // Cleared along with the first step, so a repeat waits until the core has asked for input once
  // more.
  X11_SetRepeatAcknowledged(false);
  g.repeatTimer = XtAppAddTimeOut(X11_Session().app, static_cast<unsigned long>(g.initialDelay), &RepeatExpired, nullptr);
  X11_PostScroll(g.repeatWindow, g.repeatCode, 0);
}

void ArrowDisarm(Widget, XtPointer, XtPointer) { CancelRepeat(); }

// ---- Frames ---------------------------------------------------------------------------------

// The window numbers of the records whose frames are children of the root,
// bottom to top.
std::vector<int> StackingOrder() {
  // Has to come before the loop, which recognises a window by the frameWindow in its record.
  X11_FindWindowFrames();
  std::vector<int> order;
  X11Session& s = X11_Session();
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists the children from the bottom up, and the result keeps that order. If the
  // query fails the order is empty.
  if (!XQueryTree(s.display, s.root, &root, &parent, &children, &count)) return order;
  for (unsigned int i = 0; i < count; ++i) {
    for (int w = 0; w < kX11Windows; ++w) {
      XWindowRecord* rec = X11_LiveWindow(w);
      // A record without a frame holds zero and is left out, as is one whose frame is not a direct
      // child of the root.
      if (rec && rec->frameWindow && rec->frameWindow == children[i]) {
        order.push_back(w);
        break;
      }
    }
  }
  if (children) XFree(children);
  return order;
}

void PopUp(XWindowRecord& rec) {
  XtPopup(rec.shell, XtGrabNone);
}

}  // namespace

// ---- Scroll ranges -----------------------------------------------------------------------------

X11ScrollValues X11_ScrollRange(int total, int position, int visible) {
  // Cuts the range to the text. With total 100, position 95 and visible 10 leave 5 visible;
  // position 120 is moved to 99 with 1 visible.
  if (position + visible > total) {
    visible = total - position;
    if (visible < 0) {
      position = std::max(total - 1, 0);
      visible = 1;
    }
  }
  // The extra 100 units keep the maximum above zero for an empty text. Totals read as 16-bit
  // values reach about 268 million units, which still fits an int.
  return {total * kScrollUnit + 100, position * kScrollUnit, visible * kScrollUnit, position, visible};
}

int X11_ArrowScrollCode(int clientData) {
  switch (clientData & 0x300) {
    case 0x200: return 17;
    case 0x100: return 24;
    case 0x300: return 18;
    default: return 20;
  }
}

// clientData must carry the window number in its low byte and the arrow in bits 0x300, since
// ArrowArm takes both from it.
void X11_AddArrowCallbacks(Widget button, int clientData) {
  XtAddCallback(button, XmNarmCallback, &ArrowArm, X11_ClientData(clientData));
  XtAddCallback(button, XmNdisarmCallback, &ArrowDisarm, X11_ClientData(clientData));
}

void X11_ReadRepeatDelays(Widget scrollBar) {
  int initial = 0, repeat = 0;
  X11Args a;
  a.Ptr(XmNinitialDelay, &initial).Ptr(XmNrepeatDelay, &repeat);
  XtGetValues(scrollBar, a.list(), a.count());
  // A zero or negative delay keeps the present one, so the repeat never runs without a pause.
  if (initial > 0) g.initialDelay = initial;
  if (repeat > 0) g.repeatDelay = repeat;
}

std::size_t X11_SetScrollBar(std::span<const std::uint8_t> s, std::size_t pos) {
  // The record is a window byte and a flag byte, then an optional mark state, then three
  // little-endian words. The result is the position behind it, or kX11StreamCut if the data ends
  // too soon.
  if (pos + 2 > s.size()) return kX11StreamCut;
  const int window = s[pos];
  std::uint8_t flags = s[pos + 1];
  pos += 2;
  int markState = -1;
  // With 0x20 set, this byte carries only the mark state and the real flags follow. Bytes 03 22 02
  // mean window 3, mark state 2, flags 02, and then the three words.
  if (flags & 0x20) {
    markState = flags & 0x0F;
    if (pos >= s.size()) return kX11StreamCut;
    flags = s[pos++];
  }
  int total = 0, position = 0, visible = 0;
  // Flags 0x80 and 0x40 come without numbers, so six bytes are read only if neither is set.
  if (!(flags & 0xC0)) {
    if (pos + 6 > s.size()) return kX11StreamCut;
    total = LoadU16LE(s.data() + pos);
    position = LoadU16LE(s.data() + pos + 2);
    visible = LoadU16LE(s.data() + pos + 4);
    pos += 6;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  // The record is fully read before this test, so the stream position stays right even when the
  // window is gone.
  if (!rec || !X11_DisplayOpen()) return pos;
  if (markState >= 0 && static_cast<std::uint32_t>(markState) != rec->scrollMarkState) {
    rec->scrollMarkState = static_cast<std::uint32_t>(markState);
    SetDragIcons(*rec, markState);
  }
  const bool horizontal = flags & 0x01;
  Widget bar = horizontal ? rec->hScrollBar : rec->vScrollBar;
  const std::uint32_t before = rec->scrollFlags;
  if (flags & 0x80) {
    // The bit that shows the bar is taken back only for windows with style bit 0x02. Otherwise the
    // bar keeps its place and is merely greyed, with a slider that fills it.
    if (rec->style & 0x02) rec->scrollFlags &= ~static_cast<std::uint32_t>(flags);
    SetBar(bar, kScrollFull, 0, kScrollFull, false);
  } else {
    rec->scrollFlags |= flags;
    if (flags & 0x40) {
      // The range is not known here, so the slider is put in the middle: 1363968 is 333 * 4096, a
      // third of kScrollFull for both its start and its length.
      SetBar(bar, kScrollFull, 1363968, 1363968, true);
    } else {
      const X11ScrollValues v = X11_ScrollRange(total, position, visible);
      SetBar(bar, v.maximum, v.value, v.slider, true);
    }
  }
  // The geometry is touched only when a flag changed; plain scrolling just moves the slider.
  if (rec->scrollFlags != before) {
    const X11Metrics& m = X11_Metrics();
    if (horizontal) {
      // Bit 1 stands for the horizontal bar and bit 2 for the vertical one. The split button and
      // scale beside the bar take the same thickness, so the row stays even.
      const int t = (rec->scrollFlags & 1) ? m.scrollThickness : m.hiddenScroll;
      for (Widget w : {rec->hScrollBar, rec->hSplitButton, rec->hScaleForm}) {
        X11Args a;
        a.Set(XmNheight, t);
        SetValues(w, a);
      }
      X11Args b;
      // The other bar ends where this one begins, so its offset has to follow the thickness.
      b.Set(XmNbottomOffset, t);
      SetValues(rec->vScrollBar, b);
    } else {
      const int t = (rec->scrollFlags & 2) ? m.scrollThickness : m.hiddenScroll;
      for (Widget w : {rec->vScrollBar, rec->vSplitButton, rec->vScaleForm}) {
        X11Args a;
        a.Set(XmNwidth, t);
        SetValues(w, a);
      }
      X11Args b;
      b.Set(XmNrightOffset, t);
      SetValues(rec->hScrollBar, b);
    }
  }
  return pos;
}

// ---- Margins and the vertical paging strip -----------------------------------------------------

void X11_LayoutVerticalPaging(XWindowRecord& rec, int paneHeight) {
  const X11Metrics& m = X11_Metrics();
  // scale is a running offset from the top: first the taller of scale and split button, then the
  // paging strip if flag 8 is set, and the scroll bar below them.
  int scale = static_cast<int>(rec.vScaleHeight);
  if (rec.vSplitButton) scale = std::max(scale, m.splitButton);
  if ((rec.scrollFlags & 8) && rec.vPageFrame) {
    const X11PagingSizes sizes = X11_PagingStripSizes(paneHeight - scale);
    // Small buttons need small icons: under 8 pixels set 3, from 8 to 15 set 2. Larger buttons
    // take set 1 if the drag field has shrunk to one pixel, else set 0.
    const int set = sizes.button < 8 ? 3 : sizes.button < 16 ? 2 : sizes.drag == 1 ? 1 : 0;
    // The strip holds two buttons, the drag field and 4 pixels more: buttons of 16 and a drag
    // field of 10 give 46.
    const int block = 2 * sizes.button + sizes.drag + 4;
    {
      X11Args a;
      a.Set(XmNtopOffset, scale).Set(XmNheight, block);
      SetValues(rec.vPageFrame, a);
    }
    for (Widget w : {rec.vPageUp, rec.vPageDown}) {
      X11Args a;
      a.Set(XmNheight, sizes.button);
      SetValues(w, a);
    }
    {
      X11Args a;
      a.Set(XmNheight, sizes.drag);
      SetValues(rec.vPageDrag, a);
    }
    scale += block;
    // The icons are replaced only when the set changes, so a resize does not fetch the pixmaps
    // again each time.
    if (set != rec.vPageIconSet) {
      rec.vPageIconSet = set;
      SetVerticalPagingIcons(rec, set);
    }
  }
  X11Args a;
  a.Set(XmNtopOffset, scale);
  SetValues(rec.vScrollBar, a);
}

std::size_t X11_SetMargins(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos + 2 > s.size()) return kX11StreamCut;
  const int window = s[pos];
  const std::uint8_t flags = s[pos + 1];
  pos += 2;
  // -1 marks a margin that the record does not mention, while 0 is a real request for no margin.
  int columns = -1, lines = -1;
  if (flags & 1) {
    if (pos >= s.size()) return kX11StreamCut;
    columns = s[pos++];
  }
  if (flags & 2) {
    if (pos >= s.size()) return kX11StreamCut;
    lines = s[pos++];
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !X11_DisplayOpen()) return pos;
  const X11Metrics& m = X11_Metrics();
  if (columns >= 0) {
    // The margin is stored in pixels: 6 columns of 8 pixels give 48. The tab and drag computations
    // count from this value.
    rec->hScaleWidth = static_cast<std::uint32_t>(columns) * rec->cellWidth;
    int left = static_cast<int>(rec->hScaleWidth);
    if (rec->hSplitButton) left = std::max(left, m.splitButton);
    {
      X11Args a;
      // X does not accept a width of zero, so the form keeps one pixel; an empty scale is
      // unmanaged just below instead, unless it shares its place with a split button.
      a.Set(XmNwidth, std::max(1, static_cast<int>(rec->hScaleWidth)));
      SetValues(rec->hScaleForm, a);
      if (rec->hScaleForm && !rec->hSplitButton) {
        if (rec->hScaleWidth > 0) XtManageChild(rec->hScaleForm);
        else XtUnmanageChild(rec->hScaleForm);
      }
    }
    // With flag 4 the horizontal paging strip sits between the scale and the scroll bar and pushes
    // the bar further right.
    if (rec->scrollFlags & 4) {
      X11Args a;
      a.Set(XmNleftOffset, left);
      SetValues(rec->hPageFrame, a);
      left += m.pagingStrip;
    }
    X11Args a;
    a.Set(XmNleftOffset, left);
    SetValues(rec->hScrollBar, a);
  }
  if (lines >= 0) {
    rec->vScaleHeight = static_cast<std::uint32_t>(lines) * rec->cellHeight;
    if (rec->vScaleForm) {
      X11Args a;
      a.Set(XmNheight, std::max(1, static_cast<int>(rec->vScaleHeight)));
      SetValues(rec->vScaleForm, a);
      if (!rec->vSplitButton) {
        if (rec->vScaleHeight > 0) XtManageChild(rec->vScaleForm);
        else XtUnmanageChild(rec->vScaleForm);
      }
    }
    // The pane is needed for its height, from which the strip's sizes are worked out again.
    if (rec->pane) X11_LayoutVerticalPaging(*rec, Height(rec->pane));
  }
  return pos;
}

// ---- Showing, hiding and resizing ------------------------------------------------------------------

std::size_t X11_ShowWindow(std::span<const std::uint8_t> s, std::size_t pos) {
  // Mode 0 hides the window, and every other mode ends by popping it up. Only mode 3 carries two
  // more bytes, the columns and lines.
  if (pos + 2 > s.size()) return kX11StreamCut;
  const int window = s[pos];
  const int mode = s[pos + 1];
  pos += 2;
  int columns = 0, lines = 0;
  if (mode == 3) {
    if (pos + 2 > s.size()) return kX11StreamCut;
    columns = s[pos];
    lines = s[pos + 1];
    pos += 2;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !X11_DisplayOpen()) return pos;
  if (mode == 0) {
    X11Args a;
    // Remembers whether the window was an icon, so that it comes back as one when it is next
    // shown.
    a.Set(XmNinitialState, (rec->windowState & 2) ? IconicState : NormalState);
    SetValues(rec->shell, a);
    // Bit 1 records that the window was hidden on request. WindowMappingCallback tests it and does
    // not bring such a window back with the main window.
    rec->windowState |= 1;
    XtPopdown(rec->shell);
    if (rec->windowListEntry) XtSetSensitive(rec->windowListEntry, False);
    return pos;
  }
  if (mode == 4 || (mode == 2 && (rec->windowState & 2))) {
    // A window manager looks at the initial state only when a withdrawn window is mapped, so the
    // shell is popped down first and comes up in normal state below.
    XtPopdown(rec->shell);
    X11Args a;
    a.Set(XmNinitialState, NormalState);
    SetValues(rec->shell, a);
  }
  if (mode == 3) {
    const X11Metrics& m = X11_Metrics();
    const bool edit = rec->style & 0x10;
    const bool cellPane = rec->style & 0x78;
    // Turns the text size into a shell size with a border allowance of 10: 80 columns of 8 pixels
    // need 650, plus the scroll bar where the style has one.
    int width = columns * static_cast<int>(rec->cellWidth) + (edit || cellPane ? m.scrollThickness + 10 : 10);
    int height = lines * static_cast<int>(rec->cellHeight) + (rec->buttonRowFlag ? m.buttonRowHeight + 10 : 10);
    if (edit || cellPane) height += m.scrollThickness;
    if (edit && (rec->style & 0x0200)) height += m.buttonRowHeight;
    X11Args a;
    a.Set(XmNwidth, std::max(width, 1)).Set(XmNheight, std::max(height, 1));
    SetValues(rec->shell, a);
  }
  PopUp(*rec);
  rec->windowState &= ~1u;
  if (rec->windowListEntry) XtSetSensitive(rec->windowListEntry, True);
  return pos;
}

// ---- Column tabs ------------------------------------------------------------------------------------

std::size_t X11_SetTabs(std::span<const std::uint8_t> s, std::size_t pos) {
  if (pos >= s.size()) return kX11StreamCut;
  const int window = s[pos++];
  std::vector<int> columns;
  // The list ends with 255, so that value cannot be a column. Data that stops before it is treated
  // as cut.
  for (;;) {
    if (pos >= s.size()) return kX11StreamCut;
    const std::uint8_t c = s[pos++];
    if (c == 255) break;
    // The limit also bounds the index into the record's tab arrays, which must have at least 50
    // entries.
    if (columns.size() < 50) columns.push_back(c);  // further entries are read and ignored
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !X11_DisplayOpen()) return pos;
  X11Session& session = X11_Session();
  const int cw = static_cast<int>(rec->cellWidth), ch = static_cast<int>(rec->cellHeight);
  // The tabs lie on the last line of the vertical scale; without a scale the value is negative and
  // is raised to 0 below.
  const int y = static_cast<int>(rec->vScaleHeight) - ch;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Columns count from 1: column 5 with 8 pixel cells and a scale of 48 pixels starts at 48 + 40
    // - 8 = 80.
    const int x = static_cast<int>(rec->hScaleWidth) + columns[i] * cw - cw;
    Widget& tab = rec->tabWidgets[i];
    Widget& sep = rec->tabSeparators[i];
    if (!tab) {
      if (!rec->pane) continue;
      X11Args a;
      // The user data packs the window into the low byte and the tab index above it: tab 2 of
      // window 3 is 515. DrawClientTabsCallback takes it apart again.
      a.Set(XmNuserData, window + static_cast<int>(i << 8)).Set(XmNtraversalOn, False).Set(XmNdefaultPosition, False)
          .Set(XmNresizePolicy, XmRESIZE_NONE).Set(XmNmarginWidth, 0).Set(XmNmarginHeight, 0)
          .Set(XmNshadowThickness, 0).Set(XmNbackground, X11_PaletteEntry(2).pixel)
          .Set(XmNx, x).Set(XmNy, std::max(y, 0)).Set(XmNwidth, std::max(cw, 1)).Set(XmNheight, std::max(ch - 1, 1));
      tab = XmCreateBulletinBoard(rec->pane, XmStr("tabs"), a.list(), a.count());
      XtOverrideTranslations(tab, X11_Translations(X11Table::ColumnTab));
      X11Args sa;
      sa.Set(XmNorientation, XmVERTICAL).Set(XmNx, cw - 2).Set(XmNy, 0).Set(XmNheight, std::max(ch - 1, 1))
          .Set(XmNmargin, 0).Set(XmNseparatorType, XmSHADOW_ETCHED_IN);
      sep = XmCreateSeparatorGadget(tab, XmStr("tabssep"), sa.list(), sa.count());
      XtManageChild(sep);
      XtManageChild(tab);
      // The cursor can be set only once the widget has an X window.
      if (XtWindow(tab)) XDefineCursor(session.display, XtWindow(tab), session.hSplitCursor);
      continue;
    }
    X11Args a;
    a.Set(XmNx, x).Set(XmNy, std::max(y, 0)).Set(XmNwidth, std::max(cw, 1)).Set(XmNheight, std::max(ch - 1, 1));
    SetValues(tab, a);
    Position now = 0;
    X11Args get;
    get.Ptr(XmNx, &now);
    // Reads the position back, because the widget need not end up where it was asked to go. A tab
    // at its place is mapped, any other is hidden.
    XtGetValues(tab, get.list(), get.count());
    if (now == x) {
      X11Args sa;
      sa.Set(XmNseparatorType, XmSHADOW_ETCHED_IN);
      SetValues(sep, sa);
      if (XtWindow(tab)) XMapWindow(session.display, XtWindow(tab));
    } else if (g.dragWindow == window && g.dragTab == static_cast<int>(i)) {
      // The tab being dragged loses its line but stays mapped, since unmapping its window would
      // cut off the drag.
      X11Args sa;
      sa.Set(XmNseparatorType, XmNO_LINE);
      SetValues(sep, sa);
    } else if (XtWindow(tab)) {
      XUnmapWindow(session.display, XtWindow(tab));
    }
  }
  for (std::size_t i = columns.size(); i < rec->tabWidgets.size(); ++i) {
    // Destroying the tab also destroys the separator, its child, so for that one only the pointer
    // is cleared.
    if (rec->tabWidgets[i]) XtDestroyWidget(rec->tabWidgets[i]);
    rec->tabWidgets[i] = nullptr;
    rec->tabSeparators[i] = nullptr;
  }
  return pos;
}

int X11_TabCount(int window) {
  const XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return 0;
  return static_cast<int>(std::count_if(rec->tabWidgets.begin(), rec->tabWidgets.end(), [](Widget w) { return w; }));
}

void DrawClientTabsCallback(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!widget || !count || *count < 1 || !params[0]) return;
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  const long value = X11_ClientValue(data);
  const int window = static_cast<int>(value & 0xFF), tab = static_cast<int>(value >> 8);
  const std::string_view param = params[0];
  // "1" starts a drag and "2" ends it. Any other parameter is taken as movement and goes on below.
  if (param == "1" || param == "2") {
    if (param == "1") {
      g.dragWindow = window;
      g.dragTab = tab;
    } else {
      g.dragWindow = -1;
    }
    if (X11_PickMode()) X11_PostWords({0x621C, 23});
    return;
  }
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec || !rec->pane || !event || event->type != MotionNotify) return;
  Position paneX = 0, paneY = 0;
  // Measured from the pane in root coordinates, because the tab itself moves during the drag.
  XtTranslateCoords(rec->pane, 0, 0, &paneX, &paneY);
  const int cw = static_cast<int>(std::max<std::uint32_t>(rec->cellWidth, 1));
  // The reverse of the placing in X11_SetTabs: with 8 pixel cells, offsets 0 to 7 behind the scale
  // are column 1 and offset 16 is column 3. Left of the text the result is held at 0.
  const int column = std::max(0, (event->xmotion.x_root - paneX - static_cast<int>(rec->hScaleWidth) + cw) / cw);
  X11_PostWords({0x6221, static_cast<std::uint16_t>(window), static_cast<std::uint16_t>(tab),
                 static_cast<std::uint16_t>(column)});
}

void DrawClientSplitCallback(Widget widget, XEvent* event, String*, Cardinal*) {
  if (!widget || !event || event->type != MotionNotify) return;
  XtPointer data = nullptr;
  X11Args a;
  a.Ptr(XmNuserData, &data);
  XtGetValues(widget, a.list(), a.count());
  const long value = X11_ClientValue(data);
  const int window = static_cast<int>(value & 0xFF);
  XWindowRecord* rec = X11_LiveWindow(window);
  if (!rec) return;
  // Bit 0x100 of the user data tells the vertical split button from the horizontal one; the low
  // byte is the window.
  const bool vertical = value & 0x100;
  Widget scale = vertical ? rec->vScaleForm : rec->hScaleForm;
  if (!scale) return;
  Position sx = 0, sy = 0;
  XtTranslateCoords(scale, 0, 0, &sx, &sy);
  if (vertical) {
    const int ch = static_cast<int>(std::max<std::uint32_t>(rec->cellHeight, 1));
    // Counts lines from 1 at the top of the scale: with 16 pixel cells a pointer 33 pixels down
    // gives (33 + 16) / 16 = 3.
    X11_PostSplit(window, 2, std::max(0, (event->xmotion.y_root - sy + ch) / ch));
  } else {
    const int cw = static_cast<int>(std::max<std::uint32_t>(rec->cellWidth, 1));
    X11_PostSplit(window, 1, std::max(0, (event->xmotion.x_root - sx + cw) / cw));
  }
}

// ---- Stacking order and the main window's map state ---------------------------------------------

void X11_ReportStacking() {
  if (!X11_DisplayOpen()) return;
  std::vector<int> order = StackingOrder();
  std::reverse(order.begin(), order.end());  // from the top down
  X11Session& s = X11_Session();
  std::vector<std::uint8_t> record;
  // Appends the low byte first, so 0x6210 goes out as 10 62. A negative position keeps its two's
  // complement form: -5 becomes FB FF.
  auto word = [&](int v) {
    record.push_back(static_cast<std::uint8_t>(v));
    record.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  word(0x6210);
  word(static_cast<int>(order.size()));
  // Each window adds eight words: number, zero, x, y and four zeros. Two windows make a record of
  // 4 + 32 = 36 bytes.
  for (int w : order) {
    XWindowAttributes attributes{};
    // The frame is a child of the root, so x and y are screen positions.
    XGetWindowAttributes(s.display, X11_WindowRecord(w)->frameWindow, &attributes);
    word(w);
    word(0);
    word(attributes.x);
    word(attributes.y);
    for (int i = 0; i < 4; ++i) word(0);
  }
  X11_DeliverInput(record.data(), record.size());
}

void WindowMappingCallback(Widget, XEvent*, String* params, Cardinal* count) {
  if (!X11_DisplayOpen()) return;
  const bool map = count && *count >= 1 && params[0] && std::string_view(params[0]) == "1";
  if (!map) {
    // The order must be taken before the first shell is popped down, while the frames are still in
    // the tree.
    g.savedOrder = StackingOrder();
    for (int w = 0; w < kX11Windows; ++w) {
      XWindowRecord* rec = X11_LiveWindow(w);
      if (!rec) continue;
      X11Args a;
      a.Set(XmNinitialState, (rec->windowState & 2) ? IconicState : NormalState);
      SetValues(rec->shell, a);
      // Bit 1 of windowState is left alone, so windows hidden here can be told from those hidden
      // by X11_ShowWindow.
      XtPopdown(rec->shell);
    }
    g.iconified = true;
    return;
  }
  // Showing the windows from the bottom up lets each come to lie over the ones before it, which
  // rebuilds the old order. With nothing saved they are shown by number.
  std::vector<int> order = g.savedOrder;
  if (order.empty())
    for (int w = 0; w < kX11Windows; ++w) order.push_back(w);
  for (int w : order) {
    XWindowRecord* rec = X11_LiveWindow(w);
    if (rec && !(rec->windowState & 1)) PopUp(*rec);
  }
  g.savedOrder.clear();
  g.iconified = false;
}

bool X11_MainIconified() { return g.iconified; }
// After this, the return of the main window shows the windows in the order of their numbers.
void X11_ForgetStackingOrder() { g.savedOrder.clear(); }
