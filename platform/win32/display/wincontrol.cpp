// The frame controls of text windows.
#include "platform/win32/display/wincontrol.h"

#include <string>
#include <vector>

#include "platform/win32/display/winctlread.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winwindow.h"

namespace {

// Creates, places and paints the child windows around a window's text, and carries out the
// requests that change them. A request handler reads its bytes, looks up the window's record by
// number and returns without effect if either step gives nothing. Sizes and flags go into the
// record first, so they are kept even while no frame exists. WIN32_CreateFrameControls then fills
// the empty control slots, and WIN32_LayoutWindow computes all positions from the record, so
// creation has to come before layout. The window procedures at the end paint from the record or
// from the window text.
HMENU Id(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

HWND& Pane(Win32WindowRecord& r, Win32Pane p) { return r.paneControls[static_cast<int>(p)]; }

// Any one of the four bits 0x08 to 0x40 is enough. Without them a window gets no bars, groups,
// panes or size box, and its content area takes the full width.
bool HasFrameControls(const Win32WindowRecord& r) { return (r.flags & 0x78) != 0; }

// The child starts visible but with zero size, so nothing shows until a layout gives it a place.
HWND MakeChild(const char* className, DWORD style, HWND parent, int id) {
  return CreateWindowA(className, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent, Id(id),
                       WIN32_Display().instance, nullptr);
}

// RDW_UPDATENOW paints before the call returns. A caller passes false for erase when the control's
// own painting covers its area, which avoids a flash of background.
void Repaint(HWND window, bool erase = true) {
  if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | (erase ? RDW_ERASE : 0));
}

// Walks the slots by number, so HFirst to VLast must stay adjacent in Win32Pane, with the six
// group controls and nothing else between them.
void RepaintGroups(Win32WindowRecord& r) {
  for (int p = static_cast<int>(Win32Pane::HFirst); p <= static_cast<int>(Win32Pane::VLast); ++p)
    Repaint(r.paneControls[p]);
}

// The positions of one layout, applied together.
class Moves {
 public:
  // Layout code may pass slots that were never created, because null windows are dropped here.
  // Negative sizes become 0: a bar left with 10 pixels after a 17 pixel deduction gets 0, not -7.
  void Add(HWND window, int x, int y, int w, int h) {
    if (window) moves_.push_back({window, x, y, w > 0 ? w : 0, h > 0 ? h : 0});
  }
  void Apply() {
    // Moving the windows as one batch lets the system redraw them together, so no half-finished
    // layout is seen.
    HDWP batch = BeginDeferWindowPos(static_cast<int>(moves_.size()));
    for (const Move& m : moves_) {
      // DeferWindowPos may return a different handle, so the result has to replace the old one
      // before the next call.
      if (batch) batch = DeferWindowPos(batch, m.window, nullptr, m.x, m.y, m.w, m.h, SWP_NOZORDER | SWP_NOACTIVATE);
      else MoveWindow(m.window, m.x, m.y, m.w, m.h, TRUE);
    }
    if (batch) EndDeferWindowPos(batch);
  }

 private:
  struct Move {
    HWND window;
    int x, y, w, h;
  };
  std::vector<Move> moves_;
};

// The element area and the button bar across the top of a window; the
// height they take.
int PlaceTopBars(Moves& m, const Win32WindowRecord& r, int width) {
  // The button bar goes below the element area if both exist. With heights 30 and 24 the bar
  // starts at 30 and the result is 54, which the callers use as the top of the content area.
  int top = 0;
  if (r.elementArea) {
    m.Add(r.elementArea, 0, 0, width, r.elementAreaHeight);
    top += r.elementAreaHeight;
  }
  if (r.buttonBar) {
    m.Add(r.buttonBar, 0, top, width, static_cast<int>(r.buttonBarHeight));
    top += static_cast<int>(r.buttonBarHeight);
  }
  return top;
}

void SetBar(HWND bar, const Win32ScrollValues& v) {
  if (!bar) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_DISABLENOSCROLL greys a bar that has nothing to scroll instead of hiding it. Whether a bar
  // is shown is decided by WIN32_LayoutWindow alone.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = v.minimum;
  si.nMax = v.maximum;
  si.nPage = static_cast<UINT>(v.page);
  si.nPos = v.position;
  SetScrollInfo(bar, SB_CTL, &si, TRUE);
}

}  // namespace

// Compares the window's cell height with the display's normal one. A smaller or larger cell takes
// the matching system font, and slot 0 stays the choice when the heights are equal or that font is
// missing.
HFONT WIN32_CellFont(const Win32WindowRecord& r) {
  const Win32FontSet& f = WIN32_Fonts();
  const int normal = WIN32_Display().cellHeight;
  HFONT font = f.slots[0];
  if (r.cellHeight < normal && f.smallSys) font = f.smallSys;
  if (r.cellHeight > normal && f.largeSys) font = f.largeSys;
  return font;
}

// Can be called again after every change of flags: a slot that already holds a window is left
// alone, and nothing is destroyed when a flag is cleared. The layout therefore has to hide or
// shrink controls that are no longer wanted.
void WIN32_CreateFrameControls(Win32WindowRecord& r, HWND frame) {
  if (!frame || !HasFrameControls(r)) return;
  const auto make = [&](Win32Pane p, const char* className, DWORD style, int id) {
    HWND& slot = Pane(r, p);
    if (!slot) slot = MakeChild(className, style, frame, id);
  };
  if (r.scrollBarFlags & 4) {
    make(Win32Pane::HFirst, "KVNSCROLLBUTTON", 0, kWin32GroupFirstId);
    make(Win32Pane::HDrag, "KVNSCROLLDRAG", 0, kWin32GroupFirstId + 1);
    make(Win32Pane::HLast, "KVNSCROLLBUTTON", 0, kWin32GroupFirstId + 2);
  }
  if (r.scrollBarFlags & 8) {
    make(Win32Pane::VFirst, "KVNSCROLLBUTTON", 0, kWin32GroupFirstId + 3);
    make(Win32Pane::VDrag, "KVNSCROLLDRAG", 0, kWin32GroupFirstId + 4);
    make(Win32Pane::VLast, "KVNSCROLLBUTTON", 0, kWin32GroupFirstId + 5);
  }
  const Win32ScrollValues empty{0, 1000, 1000, 0};
  // Both bars are made whatever bits 1 and 2 of scrollBarFlags say. Those bits only decide the
  // thickness and visibility the layout gives them.
  if (!r.hScrollBar) {
    r.hScrollBar = MakeChild("SCROLLBAR", SBS_HORZ, frame, kWin32HScrollId);
    SetBar(r.hScrollBar, empty);
  }
  if (!r.vScrollBar) {
    r.vScrollBar = MakeChild("SCROLLBAR", SBS_VERT, frame, kWin32VScrollId);
    SetBar(r.vScrollBar, empty);
  }
  if (r.leftPaneEnabled) {
    make(Win32Pane::LeftScale, "KVNSCALE", 0, kWin32LeftScaleId);
    make(Win32Pane::LeftSplit, "KVNSPLIT", 0, kWin32LeftSplitId);
  }
  if (r.topPaneEnabled) {
    make(Win32Pane::TopScale, "KVNSCALE", 0, kWin32TopScaleId);
    make(Win32Pane::TopSplit, "KVNSPLIT", 0, kWin32TopSplitId);
  }
  make(Win32Pane::SizeBox, "SCROLLBAR", SBS_SIZEBOX | SBS_SIZEBOXBOTTOMRIGHTALIGN, 0x106);
}

void WIN32_LayoutWindow(HWND frame, int number) {
  Win32WindowRecord* rp = WIN32_Record(number);
  // Until layoutReady is set, requests may change the record without moving any window.
  if (!rp || !frame || !rp->layoutReady) return;
  Win32WindowRecord& r = *rp;
  RECT c{};
  GetClientRect(frame, &c);
  Moves m;
  int top = PlaceTopBars(m, r, c.right);
  int right = c.right, bottom = c.bottom;
  if (HasFrameControls(r)) {
    // A bar that is switched off has thickness 0, so the formulas below need no separate case. The
    // corner then moves to the client edge and the content area grows into the space.
    const int h = (r.scrollBarFlags & 1) ? GetSystemMetrics(SM_CYHSCROLL) : 0;
    const int v = (r.scrollBarFlags & 2) ? GetSystemMetrics(SM_CXVSCROLL) : 0;
    const int split = kWin32SplitterSize;
    // The pane width includes its splitter. A pane narrower than the splitter is widened to it, so
    // the splitter stays reachable while the scale beside it gets width 0.
    int left = Pane(r, Win32Pane::LeftScale) && r.leftPaneWidth < split ? split : r.leftPaneWidth;
    int high = Pane(r, Win32Pane::TopScale) && r.topPaneHeight < split ? split : r.topPaneHeight;
    // Without a scale control the pane takes no room in the bottom line, even if the record holds
    // a width. The negative scale width that follows does no harm, since Add drops null windows.
    if (!Pane(r, Win32Pane::LeftScale)) left = 0;
    if (!Pane(r, Win32Pane::TopScale)) high = 0;
    // In a client area of 800 by 600 with bars 17 thick, x is 783 and y is 583. The content area
    // ends there, and the size box fills the 17 by 17 corner.
    const int y = c.bottom - h, x = c.right - v;
    // The bottom line: the left pane's part and splitter, the button group,
    // the main bar.
    m.Add(Pane(r, Win32Pane::LeftScale), 0, y, left - split, h);
    m.Add(Pane(r, Win32Pane::LeftSplit), left - split, y, split, h);
    int at = left;
    if (Pane(r, Win32Pane::HFirst)) {
      // The group gets its share of what the left pane leaves over. `at` then moves past its three
      // parts, and the main bar takes the rest up to x.
      const Win32GroupShare s = WIN32_ShareButtonGroup(x - left, h);
      m.Add(Pane(r, Win32Pane::HFirst), at, y, s.first, h);
      m.Add(Pane(r, Win32Pane::HDrag), at + s.first, y, s.middle, h);
      m.Add(Pane(r, Win32Pane::HLast), at + s.first + s.middle, y, s.last, h);
      at += s.first + s.middle + s.last;
    }
    m.Add(r.hScrollBar, at, y, x - at, h);
    // The right column: the top pane's part and splitter, the group, the
    // main bar and the size box.
    m.Add(Pane(r, Win32Pane::TopScale), x, top, v, high - split);
    m.Add(Pane(r, Win32Pane::TopSplit), x, top + high - split, v, split);
    at = top + high;
    if (Pane(r, Win32Pane::VFirst)) {
      // Same split as in the bottom line but turned: the length runs downwards from the top pane
      // to y, and the column's width is the other measure.
      const Win32GroupShare s = WIN32_ShareButtonGroup(y - at, v);
      m.Add(Pane(r, Win32Pane::VFirst), x, at, v, s.first);
      m.Add(Pane(r, Win32Pane::VDrag), x, at + s.first, v, s.middle);
      m.Add(Pane(r, Win32Pane::VLast), x, at + s.first + s.middle, v, s.last);
      at += s.first + s.middle + s.last;
    }
    m.Add(r.vScrollBar, x, at, v, y - at);
    m.Add(Pane(r, Win32Pane::SizeBox), x, y, v, h);
    if (r.hScrollBar) ShowWindow(r.hScrollBar, h ? SW_SHOWNA : SW_HIDE);
    if (r.vScrollBar) ShowWindow(r.vScrollBar, v ? SW_SHOWNA : SW_HIDE);
    // The size box is shown only when both bars are there, since otherwise no corner is left
    // between them.
    if (HWND box = Pane(r, Win32Pane::SizeBox)) ShowWindow(box, h && v ? SW_SHOWNA : SW_HIDE);
    right = x;
    bottom = y;
  }
  m.Add(r.contentArea, 0, top, right, bottom - top);
  m.Apply();
}

// The layout for a window with a row of buttons at its lower edge. It does not use the scroll bars
// or panes of WIN32_LayoutWindow, but keeps the size box in the lower right corner.
void WIN32_LayoutButtonRow(HWND frame, int number) {
  Win32WindowRecord* rp = WIN32_Record(number);
  if (!rp || !frame) return;
  Win32WindowRecord& r = *rp;
  const Win32FontSet& f = WIN32_Fonts();
  RECT c{};
  GetClientRect(frame, &c);
  const int h = GetSystemMetrics(SM_CYHSCROLL), v = GetSystemMetrics(SM_CXVSCROLL);
  Moves m;
  m.Add(Pane(r, Win32Pane::SizeBox), c.right - v, c.bottom - h, v, h);
  int top = PlaceTopBars(m, r, c.right);
  int bottom = c.bottom;
  if (r.editorBar) {
    const int row = f.barHeight;
    const int width = c.right - v;
    m.Add(r.editorBar, 0, c.bottom - row, width, row);
    // The scale fills the column to the right of the buttons and stops above the size box, hence
    // the row height less h.
    m.Add(r.editorScale, width, c.bottom - row, v, row - h);
    // Despite their names, these two fields receive the height of the row and the number of
    // buttons that fit.
    r.editorFields = static_cast<std::uint32_t>(row);
    const int shown = WIN32_VisibleRowButtons(width, f.buttonWidth);
    r.editorBarPresent = static_cast<std::uint32_t>(shown);
    // Only buttons past the last fitting one are hidden; the others are not shown or moved here.
    for (int i = shown; i < kWin32Softkeys; ++i)
      if (r.editorButtons[i]) ShowWindow(r.editorButtons[i], SW_HIDE);
    InvalidateRect(r.editorBar, nullptr, TRUE);
    bottom -= row;
  }
  m.Add(r.contentArea, 0, top, c.right, bottom - top);
  m.Apply();
}

void WIN32_DestroyHeaderChildren(int number) {
  const Win32WindowRecord* r = WIN32_Record(number);
  HWND pane = r ? r->elementArea : nullptr;
  if (!pane) return;
  // The children are collected before the first is destroyed, because GetWindow cannot step on
  // from a window that no longer exists. At most kWin32HeaderChildren are taken, and they go in
  // reverse order.
  std::vector<HWND> children;
  for (HWND child = GetWindow(pane, GW_CHILD); child && children.size() < kWin32HeaderChildren;
       child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  for (auto child = children.rbegin(); child != children.rend(); ++child) DestroyWindow(*child);
}

void WIN32_ScrollBarRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadScrollBarRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  // The arrow state belongs to the button groups, so they are repainted only when it really
  // changes.
  if (q->arrowGiven && r->arrowState != q->arrowState) {
    r->arrowState = q->arrowState;
    RepaintGroups(*r);
  }
  const std::uint32_t before = r->scrollBarFlags;
  if (q->Reset()) {
    // A reset removes the bar only if bit 2 of the window's flags is set. Otherwise the bar keeps
    // its place and just gets the new values below.
    if (r->flags & 2) r->scrollBarFlags &= ~static_cast<std::uint32_t>(q->BarBits());
  } else {
    r->scrollBarFlags |= q->BarBits();
  }
  if (!r->frame) return;
  // Creation and layout run only for a changed set of bars. An ordinary scroll position update
  // goes straight to SetBar and moves nothing.
  if (r->scrollBarFlags != before) {
    WIN32_CreateFrameControls(*r, r->frame);
    WIN32_LayoutWindow(r->frame, q->window);
  }
  SetBar(q->Horizontal() ? r->hScrollBar : r->vScrollBar, WIN32_ScrollValues(*q));
}

void WIN32_PaneRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadPaneRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  // Bits 1 and 2 say which pane the request is about, and the other pane keeps its size. Sizes
  // arrive in cells: 2 top lines at a cell height of 16 become 32 pixels.
  if (q->flags & 1) {
    r->leftPaneWidth = q->leftColumns * r->cellWidth;
    // Once enabled, a pane stays enabled. A later width of 0 closes it but leaves its splitter in
    // place.
    if (q->leftColumns) r->leftPaneEnabled = 1;
  }
  // Has to be taken before the new height is stored, as it is compared with it below.
  const bool hadTopPane = r->topPaneHeight != 0;
  if (q->flags & 2) {
    r->topPaneHeight = q->topLines * r->cellHeight;
    if (q->topLines) r->topPaneEnabled = 1;
  }
  if (!r->frame) return;
  // The bar above the text draws its lower edge by whether a top pane is
  // there.
  if (hadTopPane != (r->topPaneHeight != 0)) Repaint(r->buttonBar ? r->buttonBar : r->elementArea);
  WIN32_CreateFrameControls(*r, r->frame);
  WIN32_LayoutWindow(r->frame, q->window);
  if (HasFrameControls(*r)) {
    Repaint(r->contentArea);
    Repaint(r->hScrollBar);
    Repaint(r->vScrollBar);
    for (HWND control : r->paneControls) Repaint(control);
  }
}

void WIN32_InlineEditRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadInlineEditRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  if (!q->show) {
    if (HWND field = r->inlineEdit) {
      // The focus moves to the text before the field is hidden, so that typing does not go to an
      // invisible window. Focus held elsewhere is left alone.
      if (GetFocus() == field && r->contentArea) SetFocus(r->contentArea);
      SetWindowTextA(field, "");
      ShowWindow(field, SW_HIDE);
    }
    return;
  }
  if (!r->contentArea) return;
  RECT area{};
  GetClientRect(r->contentArea, &area);
  // Column and line count from 0, and width 0 means up to the right edge. With cells 8 wide in an
  // area of 400, column 10 gives x 80 and a width of 320.
  const int x = q->column * r->cellWidth, y = q->line * r->cellHeight;
  const int width = q->width ? q->width * r->cellWidth : area.right - x;
  if (!r->inlineEdit) {
    r->inlineEdit = CreateWindowA("EDIT", "", WS_CHILD | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_MULTILINE, x, y, width,
                                  r->cellHeight, r->contentArea, Id(kWin32InlineEditId), WIN32_Display().instance,
                                  nullptr);
    // A failed field is tried again by the next request.
    if (!r->inlineEdit) return;
  } else {
    RECT now{};
    GetWindowRect(r->inlineEdit, &now);
    // GetWindowRect gives screen coordinates, while x and y are relative to the content area. Both
    // corners are converted so that an unchanged field is not moved and redrawn.
    MapWindowPoints(nullptr, r->contentArea, reinterpret_cast<POINT*>(&now), 2);
    if (now.left != x || now.top != y || now.right - now.left != width || now.bottom - now.top != r->cellHeight)
      MoveWindow(r->inlineEdit, x, y, width, r->cellHeight, TRUE);
  }
  // Set on each request, since the cell height may have changed since the field was made. No
  // redraw is asked for because the new text follows.
  if (HFONT font = WIN32_CellFont(*r)) SendMessageA(r->inlineEdit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ShowWindow(r->inlineEdit, SW_SHOW);
  SetWindowTextA(r->inlineEdit, q->text.c_str());
  SetFocus(r->inlineEdit);
}

void WIN32_TitleRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadTitleRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  // The old flags are needed to see whether bit 8 changed; the new ones are kept even if there is
  // no frame yet.
  const std::uint32_t before = r->titleFlags;
  r->titleFlags = q->flags;
  if (!r->frame) return;
  std::string title;
  if (q->title) {
    title = *q->title;
  } else {
    char now[1024] = {};
    // A request without a title changes only the flags, so the present caption is read back and
    // passed through WIN32_BracketTitle again.
    GetWindowTextA(r->frame, now, sizeof now);
    title = now;
  }
  const Win32SystemFunctions& system = WIN32_System();
  // Acts only when bit 8 flips and the system offers the layered window call.
  if (((before ^ q->flags) & 8) && system.setLayered) {
    const LONG ex = GetWindowLongA(r->frame, GWL_EXSTYLE);
    if (q->flags & 8) {
      SetWindowLongA(r->frame, GWL_EXSTYLE, ex | WS_EX_LAYERED);
      // The layered style must already be set for this call to work. An alpha of 178 out of 255
      // makes the frame about 70 percent opaque.
      system.setLayered(r->frame, 0, 178, LWA_ALPHA);
    } else {
      SetWindowLongA(r->frame, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
    }
  }
  SetWindowTextA(r->frame, WIN32_BracketTitle(title, q->flags).c_str());
}

// Mode 0 hides the frame and any other mode shows it. Mode 3 also sets the size in cells, modes 2
// and 4 restore and raise the frame, and mode 4 activates it as well.
void WIN32_ShowRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadShowRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  if (q->mode == 3) {
    r->columns = q->columns;
    r->lines = q->lines;
  }
  HWND frame = r->frame;
  if (!frame) return;
  Win32DisplayState& d = WIN32_Display();
  if (HMENU list = WIN32_WindowMenu())
    EnableMenuItem(list, static_cast<UINT>(q->window + 256), MF_BYCOMMAND | (q->mode ? MF_ENABLED : MF_GRAYED));
  if (q->mode == 0) {
    ShowWindow(frame, SW_HIDE);
    return;
  }
  if (q->mode == 3) {
    // Works from the text outwards: 80 columns of 8 pixels give 640, then the vertical bar, the
    // frame's borders and 4 spare pixels are added.
    int width = q->columns * r->cellWidth, height = q->lines * r->cellHeight;
    if (HasFrameControls(*r)) {
      if (r->scrollBarFlags & 2) width += GetSystemMetrics(SM_CXVSCROLL);
      if (r->scrollBarFlags & 1) height += GetSystemMetrics(SM_CYHSCROLL);
      if (r->buttonBar) height += static_cast<int>(r->buttonBarHeight);
      height += r->elementAreaHeight;
    }
    const SIZE frameExtra = WIN32_FrameExtra();
    width += frameExtra.cx + 4;
    height += frameExtra.cy + 4;
    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    GetWindowPlacement(frame, &place);
    // Only the normal rectangle is changed, and showCmd repeats the present state. A maximized or
    // minimized frame stays so and takes the new size when it is restored.
    place.rcNormalPosition.right = place.rcNormalPosition.left + width;
    place.rcNormalPosition.bottom = place.rcNormalPosition.top + height;
    place.showCmd = IsZoomed(frame) ? SW_SHOWMAXIMIZED : (IsIconic(frame) ? SW_SHOWMINIMIZED : SW_SHOWNA);
    SetWindowPlacement(frame, &place);
  }
  ShowWindow(frame, SW_SHOWNA);
  if (q->mode == 2 || q->mode == 4) {
    if (IsIconic(frame)) ShowWindow(frame, SW_RESTORE);
    BringWindowToTop(frame);
  }
  // The second test matters when there is no MDI client: a frame without parent would otherwise
  // compare equal to it, null with null.
  if (q->mode == 4 && GetParent(frame) == d.mdiClient && d.mdiClient) {
    const HWND focus = GetFocus();
    // If the focus is already in the frame or one of its children it stays there, so an open edit
    // field does not lose it.
    if (focus != frame && !IsChild(frame, focus)) {
      SendMessageA(d.mdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frame), 0);
      SetFocus(frame);
      r->captionActive = 1;
    }
  }
}

void WIN32_MarkerRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadMarkerRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  const int n = static_cast<int>(q->columns.size());
  // Markers beyond the new count are destroyed and their slots cleared, so that a later, longer
  // request creates them afresh. An empty request removes them all.
  for (int j = n; j < kWin32MaxMarkers; ++j)
    if (HWND& marker = r->columnMarkers[j]) {
      DestroyWindow(marker);
      marker = nullptr;
    }
  if (!r->contentArea) return;
  for (int j = n; j >= 1; --j) {
    // Marker columns count from 1: column 5 with cells 8 wide stands 32 pixels to the right of the
    // left pane. The marker sits in the last line of the top pane.
    const int x = r->leftPaneWidth + q->columns[static_cast<std::size_t>(j - 1)] * r->cellWidth - r->cellWidth;
    const int y = r->topPaneHeight - r->cellHeight;
    HWND& marker = r->columnMarkers[j - 1];
    if (marker) MoveWindow(marker, x, y, r->cellWidth, r->cellHeight - 1, TRUE);
    else
      marker = CreateWindowA("KVNTABS", nullptr, WS_CHILD | WS_VISIBLE, x, y, r->cellWidth, r->cellHeight - 1,
                             r->contentArea, Id(kWin32MarkerBaseId + j), WIN32_Display().instance, nullptr);
  }
}

void WIN32_PaletteRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadPaletteRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  for (std::size_t i = 0; i < 256; ++i) {
    HBRUSH& brush = r->paletteBrushes[i];
    // The record owns its 256 brushes, so the old one is deleted before its slot is overwritten.
    // Nothing is repainted here.
    if (brush) DeleteObject(brush);
    brush = CreateSolidBrush(RGB(q->triples[3 * i], q->triples[3 * i + 1], q->triples[3 * i + 2]));
  }
}

void WIN32_ScaleRequest(std::span<const std::uint8_t> s, std::size_t at) {
  const auto q = WIN32_ReadScaleRequest(s, at);
  Win32WindowRecord* r = q ? WIN32_Record(q->window) : nullptr;
  if (!r) return;
  r->scaleValue = q->value;
  q->text.copy(r->scaleText, sizeof r->scaleText - 1);
  r->scaleText[q->text.size()] = 0;
  // No erase is needed, as the paint code fills the bar itself, and frequent updates would flicker
  // with one.
  Repaint(Pane(*r, Win32Pane::LeftScale), false);
}

// Draws over the caption through the window DC: bit 1 gives slanted lines, bit 2 upright ones. An
// iconic frame or one without these bits is left as it is.
void WIN32_HatchCaption(HWND frame, std::uint32_t flags, bool active) {
  if (!(flags & 3) || !frame || IsIconic(frame)) return;
  HDC dc = GetWindowDC(frame);
  if (!dc) return;
  RECT w{};
  GetWindowRect(frame, &w);
  const int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
  const int caption = GetSystemMetrics(SM_CYCAPTION);
  const int button = GetSystemMetrics(SM_CXSIZE);
  // The strip between the small icon and three caption buttons, in window coordinates. On a narrow
  // frame it can turn out empty, which the test below catches.
  RECT area{fx + GetSystemMetrics(SM_CXSMICON) + 4, fy, (w.right - w.left) - fx - 3 * button, fy + caption - 1};
  InflateRect(&area, -2, -2);
  if (area.right > area.left && area.bottom > area.top) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    HRGN clip = CreateRectRgnIndirect(&area);
    SelectClipRgn(dc, clip);
    const int height = area.bottom - area.top;
    // Slanted lines lean left by the full height, so the loop runs on past the right edge to fill
    // the upper corner. With an area from 100 to 200 and height 20, the last line starts at 212
    // and ends at 192; the clip region cuts off what lies outside.
    for (int x = area.left; x < area.right + height; x += 8) {
      if (flags & 1) {
        MoveToEx(dc, x, area.bottom, nullptr);
        LineTo(dc, x - height, area.top);
      }
      if ((flags & 2) && x < area.right) {
        MoveToEx(dc, x, area.top, nullptr);
        LineTo(dc, x, area.bottom);
      }
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    // The pen must be out of the DC before it is deleted, and the DC is given back last.
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  ReleaseDC(frame, dc);
}

// One procedure paints both scales and tells them apart by control id. The left one is a progress
// bar fed by WIN32_ScaleRequest, the top one just a plain face with an edge.
LRESULT CALLBACK WIN32_ScaleWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, w, l);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  RECT c{};
  GetClientRect(window, &c);
  const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  switch (GetDlgCtrlID(window)) {
    case kWin32LeftScaleId: {
      const Win32WindowRecord* r = WIN32_RecordOfFrame(GetParent(window));
      RECT bar = c;
      bar.top += 2;
      const int value = r ? r->scaleValue : -1;
      const char* text = r ? r->scaleText : "";
      SetBkMode(dc, TRANSPARENT);
      // The value -1 shows an empty bar without text, and -2 a fully shaded bar with centred text.
      // Other values are parts of 200.
      if (value == -1) {
        FillRect(dc, &bar, face);
      } else if (value == -2) {
        FillRect(dc, &bar, GetSysColorBrush(COLOR_BTNSHADOW));
        SetTextColor(dc, WIN32_PaletteColour(15));
        DrawTextA(dc, text, -1, &bar, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
      } else {
        RECT filled = bar;
        // In a bar 120 wide, a value of 50 fills 120 * 50 / 200 = 30 pixels.
        filled.right = bar.left + (bar.right - bar.left) * value / 200;
        RECT rest = bar;
        rest.left = filled.right;
        FillRect(dc, &filled, GetSysColorBrush(COLOR_BTNSHADOW));
        FillRect(dc, &rest, face);
        SetTextColor(dc, WIN32_PaletteColour(0));
        DrawTextA(dc, text, -1, &bar, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
        // The text is drawn a second time in another colour, clipped to the filled part. Letters
        // crossing the boundary change colour exactly there.
        HRGN clip = CreateRectRgnIndirect(&filled);
        SelectClipRgn(dc, clip);
        SetTextColor(dc, WIN32_PaletteColour(31));
        DrawTextA(dc, text, -1, &bar, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
      }
      RECT edge = c;
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
      break;
    }
    case kWin32TopScaleId: {
      RECT inner = c;
      inner.left += 2;
      FillRect(dc, &inner, face);
      RECT edge = c;
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_LEFT);
      break;
    }
    default: FillRect(dc, &c, face); break;
  }
  EndPaint(window, &ps);
  return 0;
}

namespace {

// The first of the dialog fonts (largest first) in which the text fits the
// width.
HFONT FittingDialogFont(HDC dc, const std::string& text, int width) {
  const Win32FontSet& f = WIN32_Fonts();
  HFONT last = nullptr;
  for (HFONT font : f.dialog) {
    if (!font) continue;
    // Remembers the font so that a text too wide for all of them still gets the last one tried.
    // The result is null only if no dialog font exists.
    last = font;
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    if (size.cx <= width) return font;
  }
  return last;
}

}  // namespace

// Paints a box, a line or a title row, chosen by the window's size and the first character of its
// text. Character 11 means an upright line without title, and a tab means column labels.
LRESULT CALLBACK WIN32_BoxWndProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, w, l);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  RECT c{};
  GetClientRect(window, &c);
  const Win32FontSet& f = WIN32_Fonts();
  const int titleHeight = f.barHeight, boxChar = f.dialogCharWidth;
  char raw[512] = {};
  GetWindowTextA(window, raw, sizeof raw);
  const std::string text = raw;
  const bool noTitle = !text.empty() && text[0] == 11;
  if (c.bottom > titleHeight || noTitle) {
    if (c.right < boxChar || noTitle) {
      RECT line{c.left + boxChar / 2, c.top, c.left + boxChar / 2 + 2, c.bottom};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
    } else {
      // The rectangle starts half a title height down, so its upper edge runs through the middle
      // of the title.
      RECT frame{c.left, c.top + titleHeight / 2, c.right, c.bottom - titleHeight / 2};
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    }
  } else {
    RECT line{c.left, (c.top + c.bottom) / 2, c.right, (c.top + c.bottom) / 2 + 2};
    DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
  }
  if (!noTitle && !text.empty()) {
    RECT title{c.left + boxChar, c.top, c.right - boxChar, c.top + titleHeight};
    SetTextColor(dc, WIN32_PaletteColour(0));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    // The opaque background interrupts the etched edge behind the title, and the spaces put around
    // the text widen that gap.
    SetBkMode(dc, OPAQUE);
    if (text[0] == '\t') {
      // Column labels: each word at its character column.
      HGDIOBJ old = SelectObject(dc, f.dialog[0] ? f.dialog[0] : GetStockObject(DEFAULT_GUI_FONT));
      std::size_t i = 1;
      while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i == start) break;
        const std::string word = " " + text.substr(start, i - start) + " ";
        // Positions count from the character after the tab. In a tab followed by "Name   Size",
        // Size starts at index 8 and is placed 7 character widths from the left.
        RECT at{c.left + static_cast<int>(start - 1) * boxChar, title.top, c.right, title.bottom};
        DrawTextA(dc, word.c_str(), static_cast<int>(word.size()), &at, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      }
      SelectObject(dc, old);
    } else {
      const std::string shown = " " + text + " ";
      // The spaces are part of the measured text, so the chosen font leaves room for them too.
      HFONT font = FittingDialogFont(dc, shown, title.right - title.left);
      HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
      DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      SelectObject(dc, old);
    }
  }
  EndPaint(window, &ps);
  return 0;
}

// The row's text becomes the window text that WIN32_BoxWndProc reads when painting. Ids are
// shifted by 4096, and only windows really created are counted.
int WIN32_CreateBoxes(std::span<const Win32BoxRow> rows, HWND parent) {
  int made = 0;
  for (const Win32BoxRow& row : rows) {
    if (CreateWindowA("KVNBOX", row.text, WS_CHILD | WS_VISIBLE, row.x, row.y, row.width, row.height, parent,
                      Id(row.id + 4096), WIN32_Display().instance, nullptr))
      ++made;
  }
  return made;
}

// Paints one owner-drawn label from its window text, with the colours following the selected
// state. DT_NOPREFIX keeps an ampersand visible instead of turning it into an underline.
void WIN32_DrawLabelItem(const DRAWITEMSTRUCT& item) {
  char text[256] = {};
  GetWindowTextA(item.hwndItem, text, sizeof text);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  RECT r = item.rcItem;
  FillRect(item.hDC, &r, GetSysColorBrush(selected ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextA(item.hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}
