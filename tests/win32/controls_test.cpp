// Text windows of this process handled as a user handles them: edges
// dragged, maximised, minimised with the frame, closed, splitters and
// scroll controls used, softkeys clicked and text pasted into the command
// line; the input words the core gets for each.  And the waits of the
// message pump.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/display/winclip.h"
#include "platform/win32/display/wincommand.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/winwindow.h"
#include "tests/win32/win_program.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kTopLevel = 0x1000;
constexpr std::uint16_t kTextWindow = 0x08;

// A create request (after its code) for a text window of 40 x 10 cells of
// 8 x 16 pixels with both scroll bars and the button groups, at 20, 20.
Bytes CreateRequest(int number, std::uint16_t flags, const std::string& title, std::uint8_t bars = 0x0F) {
  Bytes b = {static_cast<std::uint8_t>(number), 0, 0, static_cast<std::uint8_t>(flags),
             static_cast<std::uint8_t>(flags >> 8), 0, 0, bars, 3, 8, 16, 80, 25, 0, 0, 20, 0, 20, 0, 40, 10, 0, 0};
  b.insert(b.end(), title.begin(), title.end());
  b.push_back(0);
  b.push_back(0);
  return b;
}

// The input words that the core has been given since the queue was
// cleared.
std::vector<std::uint16_t> Words() {
  std::vector<std::uint16_t> words;
  for (int i = kInputFirstPending; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
  return words;
}

// How often a run of words came.
int Count(const std::vector<std::uint16_t>& run) {
  const std::vector<std::uint16_t> w = Words();
  int n = 0;
  for (std::size_t i = 0; i + run.size() <= w.size(); ++i)
    if (std::equal(run.begin(), run.end(), w.begin() + static_cast<std::ptrdiff_t>(i))) ++n;
  return n;
}

// Dispatches this thread's messages until `ready` holds (at most the time).
template <typename Ready>
bool PumpUntil(Ready ready, DWORD timeoutMs = 5000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (ready()) return true;
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void Mouse(DWORD flags) {
  INPUT i{};
  i.type = INPUT_MOUSE;
  i.mi.dwFlags = flags;
  SendInput(1, &i, sizeof i);
}

POINT Centre(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

HWND ChildById(HWND parent, int id) { return GetDlgItem(parent, id); }

// A frame of this process with its MDI client, command area and a Window
// menu, made as the start-up makes them; the core waits for input.
class Win32Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    d.instance = GetModuleHandleA(nullptr);
    // The classes are registered once for the process (another test may
    // have done it).
    WNDCLASSA known{};
    static const bool registered =
        GetClassInfoA(d.instance, "KVNCHILD", &known) != 0 || WIN32_RegisterClasses() != 0;
    ASSERT_TRUE(registered);
    d.mdiClient = nullptr;
    d.commandArea = nullptr;
    frame_ = CreateWindowA("KVN", "KORVANE", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 800, nullptr, nullptr,
                           d.instance, nullptr);
    ASSERT_NE(frame_, nullptr);
    d.frame = d.owner = frame_;
    // A wait timer that an earlier test left running on its frame is
    // forgotten with that frame.
    WIN32_StopTimers();
    // The main menu as the core sends it: a Window menu whose built-in
    // items (Cascade ...) come before the list of the windows.
    const std::uint8_t menu[] = {1, 4, 0, 0, 3, '&', 'W', 'i', 'n', 'd', 'o', 'w', 0, 8, 0, 0, 0, 0};
    WIN32_BuildMenu(menu, 0);
    menu_ = GetMenu(frame_);
    windows_ = WIN32_WindowMenu();
    ASSERT_NE(windows_, nullptr);
    d.layoutPending = false;
    WIN32_LayoutFrame(frame_);
    PumpUntil([] { return true; });
    SYS_InitInputQueue();
    // The core is busy: what is posted stays in its queue to be looked at.
    SCR_SetBusy(1);
    d.frontEnd = Win32FrontEnd::Waiting;
  }
  void TearDown() override {
    Win32DisplayState& d = WIN32_Display();
    for (int n : opened_) {
      const std::uint8_t close[] = {static_cast<std::uint8_t>(n)};
      WIN32_CloseWindow(close, 0);
    }
    d.frontEnd = Win32FrontEnd::Running;
    SCR_ClearBusy();
    if (IsWindow(frame_)) DestroyWindow(frame_);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    d.frame = d.owner = d.mdiClient = d.commandArea = d.commandLine = d.prompt = d.messageLine = nullptr;
  }
  HWND Open(int number, std::uint16_t flags, const std::string& title, std::uint8_t bars = 0x0F) {
    WIN32_CreateWindow(CreateRequest(number, flags, title, bars), 0);
    opened_.push_back(number);
    const Win32WindowRecord* r = WIN32_Record(number);
    HWND frame = r ? r->frame : nullptr;
    PumpUntil([] { return true; });
    SYS_InitInputQueue();
    return frame;
  }
  // A screen request of the frame controls, its code first.
  static void Request(const Bytes& b) {
    const std::span<const std::uint8_t> s(b);
    switch (b[0]) {
      case 32: WIN32_SoftkeyRequest(s, 1); break;
      case 33: WIN32_ScrollBarRequest(s, 1); break;
      case 34: WIN32_PaneRequest(s, 1); break;
      case 41: WIN32_InlineEditRequest(s, 1); break;
      case 44: WIN32_TitleRequest(s, 1); break;
      case 47: WIN32_ShowRequest(s, 1); break;
      case 62: WIN32_MarkerRequest(s, 1); break;
      case 77: WIN32_ScaleRequest(s, 1); break;
      default: FAIL() << int(b[0]);
    }
  }

  HWND frame_ = nullptr;
  HMENU menu_ = nullptr, windows_ = nullptr;
  std::vector<int> opened_;
};

TEST_F(Win32Controls, DraggedEdgesSnapToWholeCells) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  // Text windows are their text area plus what the window has around it.
  RECT outer{}, text{};
  GetWindowRect(w, &outer);
  GetClientRect(WIN32_Record(3)->contentArea, &text);
  const int extra = (outer.right - outer.left) - text.right;
  EXPECT_EQ(text.right, 40 * 8) << "the 40 columns asked for";
  struct Case {
    WPARAM edge;
    int remainder;  // pixels past 20 cells of 8
    int cells;
  };
  for (const Case& c : {Case{WMSZ_RIGHT, 4, 21}, Case{WMSZ_RIGHT, 3, 20}, Case{WMSZ_BOTTOMRIGHT, 7, 21},
                        Case{WMSZ_LEFT, 4, 21}, Case{WMSZ_TOPLEFT, 2, 20}}) {
    RECT r{100, 100, 100 + extra + 20 * 8 + c.remainder, 500};
    SendMessageA(w, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right - r.left, extra + c.cells * 8) << c.edge << " " << c.remainder;
    if (c.edge == WMSZ_LEFT || c.edge == WMSZ_TOPLEFT) {
      EXPECT_EQ(r.right, 100 + extra + 20 * 8 + c.remainder) << "the right edge stays";
    } else {
      EXPECT_EQ(r.left, 100) << "the left edge stays";
    }
  }
}

// The edge dragged with the mouse through the system's sizing loop: the
// text area ends on whole cells, a remainder of half a cell or more
// counting as one more.
TEST_F(Win32Controls, AnEdgeDraggedWithTheMouseSnaps) {
  HWND w = Open(3, kTextWindow, "B::List");
  ASSERT_NE(w, nullptr);
  HWND text = WIN32_Record(3)->contentArea;
  struct Drag {
    int by, cells;
  };
  for (const Drag& drag : {Drag{3 * 8 + 3, 3}, Drag{2 * 8 + 4, 3}, Drag{-(8 + 2), -1}}) {
    RECT area{};
    GetClientRect(text, &area);
    const int before = area.right;
    RECT outer{};
    GetWindowRect(w, &outer);
    const int y = (outer.top + outer.bottom) / 2;
    // The whole drag is queued, and the sizing loop takes it.
    SetCursorPos(outer.right - 2, y);
    Mouse(MOUSEEVENTF_LEFTDOWN);
    for (int step = 1; step <= 4; ++step) {
      SetCursorPos(outer.right - 2 + drag.by * step / 4, y);
      Mouse(MOUSEEVENTF_MOVE);
    }
    Mouse(MOUSEEVENTF_LEFTUP);
    const int wanted = before + drag.cells * 8;
    EXPECT_TRUE(PumpUntil([&] {
      GetClientRect(text, &area);
      return area.right == wanted;
    })) << "dragged by " << drag.by << ": " << area.right << " wide, not " << wanted;
  }
}

TEST_F(Win32Controls, ShowStatesArePostedOnceEach) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_MAXIMIZE);
  ShowWindow(w, SW_MAXIMIZE);
  PumpUntil([] { return true; });
  EXPECT_EQ(Count({0x620B, 3, 10}), 1) << "maximised twice, reported once";
  ShowWindow(w, SW_RESTORE);
  ShowWindow(w, SW_RESTORE);
  PumpUntil([] { return true; });
  EXPECT_EQ(Count({0x620B, 3, 11}), 1) << "restored once";
  // An MDI child the same way.
  HWND child = Open(4, kTextWindow, "B::Data");
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(GetParent(child), WIN32_Display().mdiClient);
  SendMessageA(WIN32_Display().mdiClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0);
  SendMessageA(WIN32_Display().mdiClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0);
  PumpUntil([] { return true; });
  EXPECT_EQ(Count({0x620B, 4, 10}), 1);
}

TEST_F(Win32Controls, MinimisingTheFrameReportsItsTopLevelWindow) {
  HWND w = Open(5, kTextWindow | kTopLevel, "B::Register");
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(GetWindow(w, GW_OWNER), frame_);
  ASSERT_TRUE(IsWindowVisible(w));
  SendMessageA(frame_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(PumpUntil([] { return Count({0x620B, 5, 9}) == 1; })) << "event 9 for the top-level window";
  EXPECT_TRUE(IsIconic(frame_));
}

TEST_F(Win32Controls, ClosingRemovesExactlyItsWindowMenuItem) {
  Open(3, kTextWindow, "B::List");
  Open(4, kTextWindow | kTopLevel, "B::Data");
  const int before = GetMenuItemCount(windows_);
  ASSERT_NE(GetMenuState(windows_, 3 + 256, MF_BYCOMMAND), static_cast<UINT>(-1));
  ASSERT_NE(GetMenuState(windows_, 4 + 256, MF_BYCOMMAND), static_cast<UINT>(-1));
  const std::uint8_t close[] = {3};
  WIN32_CloseWindow(close, 0);
  opened_.erase(opened_.begin());
  EXPECT_EQ(GetMenuItemCount(windows_), before - 1);
  EXPECT_EQ(GetMenuState(windows_, 3 + 256, MF_BYCOMMAND), static_cast<UINT>(-1)) << "its item is gone";
  EXPECT_NE(GetMenuState(windows_, 4 + 256, MF_BYCOMMAND), static_cast<UINT>(-1)) << "the other one stays";
  EXPECT_NE(GetMenuState(windows_, 97, MF_BYCOMMAND), static_cast<UINT>(-1)) << "the menu's own items stay";
  EXPECT_EQ(WIN32_Record(3)->frame, nullptr);
}

TEST_F(Win32Controls, ASplitterDraggedPostsColumnsAndZeroPastTheLeft) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  Request({34, 3, 1, 6});
  HWND splitter = ChildById(w, kWin32LeftSplitId);
  ASSERT_NE(splitter, nullptr) << "the left pane's splitter box";
  RECT box{};
  GetWindowRect(splitter, &box);
  RECT client{};
  GetClientRect(w, &client);
  MapWindowPoints(w, nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_EQ(box.right - client.left, 6 * 8) << "the splitter ends the 6-column pane";
  const POINT p = Centre(splitter);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == splitter; }));
  // Into column 11 of the frame's client area, then past its left edge.
  SetCursorPos(client.left + 10 * 8 + 3, p.y);
  Mouse(MOUSEEVENTF_MOVE);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6205, 3, 1, 11}) >= 1; })) << "column 11";
  SetCursorPos(client.left - 40, p.y);
  Mouse(MOUSEEVENTF_MOVE);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6205, 3, 1, 0}) >= 1; })) << "column 0 left of the frame";
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([&] { return GetCapture() != splitter; }));
}

TEST_F(Win32Controls, ScrollBarsFollowTheRequestsAndReportWheelAndArrows) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  const Win32WindowRecord& r = *WIN32_Record(3);
  ASSERT_NE(r.vScrollBar, nullptr);
  const auto info = [](HWND bar) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &si);
    return si;
  };
  // 200 lines, the 25 shown from line 40.
  Request({33, 3, 0x02, 200, 0, 40, 0, 25, 0});
  SCROLLINFO v = info(r.vScrollBar);
  EXPECT_EQ(v.nMax, 199);
  EXPECT_EQ(v.nPos, 40);
  EXPECT_EQ(v.nPage, 25u);
  // The fixed form and the reset of the horizontal bar.
  Request({33, 3, 0x41});
  SCROLLINFO h = info(r.hScrollBar);
  EXPECT_EQ(h.nPos, 333);
  EXPECT_EQ(h.nPage, 333u);
  Request({33, 3, 0x81});
  h = info(r.hScrollBar);
  EXPECT_EQ(h.nPos, 0);
  EXPECT_EQ(h.nPage, 1000u);
  // The wheel over the window: code 52 with the negated delta.
  HWND rows = ChildById(w, kWin32DataId);
  ASSERT_NE(rows, nullptr);
  POINT p = Centre(rows);
  SetCursorPos(p.x, p.y);
  INPUT wheel{};
  wheel.type = INPUT_MOUSE;
  wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
  wheel.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
  SetFocus(w);
  SendInput(1, &wheel, sizeof wheel);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 52, WHEEL_DELTA}) == 1; })) << "one notch down";
  // A click on the lower arrow of the vertical bar: a line down.
  RECT bar{};
  GetWindowRect(r.vScrollBar, &bar);
  SetCursorPos((bar.left + bar.right) / 2, bar.bottom - GetSystemMetrics(SM_CYVSCROLL) / 2);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 2, 0}) >= 1; })) << "line down";
  // The upper button of the vertical group scrolls a page up.
  HWND up = ChildById(w, kWin32GroupFirstId + 3);
  ASSERT_NE(up, nullptr);
  p = Centre(up);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 24, 0}) >= 1; })) << "page up";
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([&] { return GetCapture() != up; }));
}

TEST_F(Win32Controls, DragFieldsAndMarkersReportTheirMoves) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  const Win32WindowRecord& r = *WIN32_Record(3);
  // The arrow state of the groups comes before the flags.
  Request({33, 3, 0x22, 0x01, 100, 0, 0, 0, 10, 0});
  EXPECT_EQ(r.arrowState, 2u);
  HWND field = ChildById(w, kWin32GroupFirstId + 1);
  ASSERT_NE(field, nullptr) << "the horizontal drag field";
  POINT p = Centre(field);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == field; }));
  SetCursorPos(p.x + 7, p.y + 1);
  Mouse(MOUSEEVENTF_MOVE);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 129, 7}) == 1; })) << "mainly across: the x change";
  SetCursorPos(p.x + 8, p.y + 5);
  Mouse(MOUSEEVENTF_MOVE);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 145, 5}) == 1; })) << "mainly down: the y offset from the start";
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6204, 3, 144, 0}) == 1; })) << "the end of the drag";

  // A column marker (in the header line of the top pane) dragged to column
  // 12 of the text area.
  Request({34, 3, 2, 1});
  Request({62, 3, 4, 255});
  HWND marker = r.columnMarkers[0];
  ASSERT_NE(marker, nullptr);
  p = Centre(marker);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == marker; }));
  POINT at{11 * 8 + 2, 5};
  ClientToScreen(r.contentArea, &at);
  SetCursorPos(at.x, at.y);
  Mouse(MOUSEEVENTF_MOVE);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6221, 3, 0, 12}) == 1; })) << "marker 1 at column 12";
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([&] { return GetCapture() != marker; }));
}

TEST_F(Win32Controls, MarkersInlineEditAndTitles) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  const Win32WindowRecord& r = *WIN32_Record(3);
  Request({62, 3, 4, 9, 255});
  ASSERT_NE(r.columnMarkers[0], nullptr);
  ASSERT_NE(r.columnMarkers[1], nullptr);
  RECT m{};
  GetWindowRect(r.columnMarkers[1], &m);
  MapWindowPoints(nullptr, r.contentArea, reinterpret_cast<POINT*>(&m), 2);
  EXPECT_EQ(m.left, 8 * 8) << "column 9 starts 8 cells in";
  EXPECT_EQ(m.right - m.left, 8);
  EXPECT_EQ(GetDlgCtrlID(r.columnMarkers[1]), 273);
  Request({62, 3, 255});
  EXPECT_EQ(r.columnMarkers[0], nullptr) << "an empty list removes every marker";
  EXPECT_EQ(FindWindowExA(r.contentArea, nullptr, "KVNTABS", nullptr), nullptr);

  // An inline field of width 0 reaches to the right edge of the text area.
  Request({41, 3, 1, 5, 2, 0, 'a', 'b', 0});
  ASSERT_NE(r.inlineEdit, nullptr);
  RECT e{}, area{};
  GetWindowRect(r.inlineEdit, &e);
  MapWindowPoints(nullptr, r.contentArea, reinterpret_cast<POINT*>(&e), 2);
  GetClientRect(r.contentArea, &area);
  EXPECT_EQ(e.left, 5 * 8);
  EXPECT_EQ(e.top, 2 * 16);
  EXPECT_EQ(e.right, area.right);
  EXPECT_EQ(GetFocus(), r.inlineEdit);
  // Enter typed there sends the first line.
  SendMessageA(r.inlineEdit, EM_SETSEL, 2, 2);
  SendMessageA(r.inlineEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("c\r\n"));
  EXPECT_EQ(Count({0x620E, 3, 3, 'a' | 'b' << 8, 'c'}), 1);
  Request({41, 3, 0});
  EXPECT_FALSE(IsWindowVisible(r.inlineEdit));

  Request({44, 3, 0x84, 'B', ':', ':', 'L', '\t', 'x', 0});
  EXPECT_EQ(wintest::TextOf(w), "[B::L x]");
  Request({44, 3, 0x04});
  EXPECT_EQ(wintest::TextOf(w), "[B::L x]") << "never a second pair";
  Request({44, 3, 0x00});
  EXPECT_EQ(wintest::TextOf(w), "B::L x");
}

TEST_F(Win32Controls, SoftkeysSendTheLineAndPastedLinesRun) {
  Win32DisplayState& d = WIN32_Display();
  ASSERT_NE(d.commandLine, nullptr);
  Request({32, 1, 'L', 'i', 's', 't', 0, 1, 'G', 'o', 0, 1, 'A', '&', 'B', 0, 1, 'D', 'a', 't', 'a', 0, 0});
  ASSERT_GE(WIN32_VisibleSoftkeyCount(), 4);
  HWND key = WIN32_Softkey(3);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(IsWindowVisible(key));
  EXPECT_FALSE(IsWindowVisible(WIN32_Softkey(4))) << "no entry, no key";
  EXPECT_EQ(wintest::TextOf(WIN32_Softkey(2)), "A&&B") << "the ampersand shown, not underlining";
  SetWindowTextA(d.commandLine, "Dat");
  SYS_InitInputQueue();
  SetFocus(frame_);
  const POINT p = Centre(key);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  Mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(PumpUntil([] { return Count({0x6202, 3}) == 1; }));
  const std::vector<std::uint16_t> w = Words();
  ASSERT_GE(w.size(), 6u);
  EXPECT_EQ(w[3], 259) << "softkey 3";
  EXPECT_EQ(w[4], 'D' | 'a' << 8);
  EXPECT_EQ(w[5], 't') << "the odd text padded";
  EXPECT_EQ(GetFocus(), d.commandLine) << "the focus back in the command line";

  // Two lines pasted: each is sent to run (sub-code 1) and the line empties.
  SetWindowTextA(d.commandLine, "");
  SYS_InitInputQueue();
  ASSERT_TRUE(OpenClipboard(frame_));
  EmptyClipboard();
  const char text[] = "PRINT 1\r\nPRINT 2";
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
  std::memcpy(GlobalLock(memory), text, sizeof text);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
  SendMessageA(d.commandLine, WM_PASTE, 0, 0);
  PumpUntil([] { return true; });
  EXPECT_EQ(Count({0x6202, 7}), 2) << "two lines of 7 characters";
  const std::vector<std::uint16_t> pasted = Words();
  ASSERT_GE(pasted.size(), 16u);
  EXPECT_EQ(pasted[3], 1) << "sent to run";
  EXPECT_EQ(pasted[11], 1);
  EXPECT_EQ(pasted[4], 'P' | 'R' << 8);
  EXPECT_EQ(pasted[15], '2');
  EXPECT_EQ(wintest::TextOf(d.commandLine), "");
}

TEST_F(Win32Controls, FontItemsChangeOneWindowAndPickModeOnlyAsksForHelp) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  Open(4, kTextWindow | kTopLevel, "B::Data");
  ASSERT_NE(w, nullptr);
  const Win32WindowRecord& other = *WIN32_Record(4);
  ASSERT_NE(WIN32_Fonts().small.height, 16) << "the small cell differs from the window's";
  SendMessageA(w, WM_SYSCOMMAND, 227, 0);  // "Small Font"
  EXPECT_EQ(WIN32_Record(3)->cellHeight, WIN32_Fonts().small.height);
  EXPECT_EQ(WIN32_Record(3)->cellWidth, WIN32_Fonts().small.width);
  EXPECT_EQ(other.cellHeight, 16) << "the other window keeps its cells";
  EXPECT_EQ(Count({0x6208, 3, 0xFFFD}), 1) << "code -3";
  SendMessageA(w, WM_SYSCOMMAND, 229, 0);  // "Large Font"
  EXPECT_EQ(WIN32_Record(3)->cellHeight, WIN32_Fonts().large.height);
  EXPECT_EQ(Count({0x6208, 3, 0xFFFB}), 1) << "code -5";
  SendMessageA(w, WM_SYSCOMMAND, 226, 0);  // "&Print"
  EXPECT_EQ(Count({0x6208, 3, 0xFFFE}), 1);
  // In pick mode the item is a help pick with its code, not carried out.
  SYS_InitInputQueue();
  WIN32_Display().pickMode = true;
  SendMessageA(w, WM_SYSCOMMAND, 226, 0);
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x621C, 123}));
  EXPECT_FALSE(WIN32_Display().pickMode);
}

TEST_F(Win32Controls, InPickModeAMenuCommandBecomesAPickEvent) {
  WIN32_Display().pickMode = true;
  SendMessageA(frame_, WM_COMMAND, 400, 0);
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x621C, 0x4190}));
  EXPECT_FALSE(WIN32_Display().pickMode);
  SendMessageA(frame_, WM_COMMAND, 400, 0);
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x621C, 0x4190, 0x4190})) << "the second time the command itself";
}

TEST_F(Win32Controls, ResizingTheFrameReportsTheWindowArea) {
  MoveWindow(frame_, 0, 0, 900, 700, TRUE);
  RECT area{};
  GetClientRect(WIN32_Display().mdiClient, &area);
  RECT command{};
  GetClientRect(WIN32_Display().commandArea, &command);
  const int keys = (command.right - 2) / (WIN32_Fonts().buttonWidth + 4);
  EXPECT_EQ(Count({0x6206, static_cast<std::uint16_t>(area.right), static_cast<std::uint16_t>(area.bottom),
                   static_cast<std::uint16_t>(keys)}),
            1);
  EXPECT_GT(area.right, 800);
}

TEST_F(Win32Controls, ShowAndResizeGivesTheCellsPlusTheFrame) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  Request({47, 3, 3, 50, 12});
  RECT r{};
  GetWindowRect(w, &r);
  RECT text{};
  GetClientRect(WIN32_Record(3)->contentArea, &text);
  EXPECT_EQ(text.right, 50 * 8) << "the text area is the cells asked for";
  EXPECT_EQ(text.bottom, 12 * 16);
  Request({47, 3, 0});
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_TRUE(GetMenuState(windows_, 3 + 256, MF_BYCOMMAND) & MF_GRAYED) << "its Window-menu item greyed";
  Request({47, 3, 2});
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_FALSE(GetMenuState(windows_, 3 + 256, MF_BYCOMMAND) & MF_GRAYED);
}

TEST_F(Win32Controls, RequestsForAWindowWithoutAFrameOnlyStoreTheirValues) {
  // Window 9 was never created: its cleared record takes the values.
  WIN32_ClearRecord(9);
  Win32WindowRecord& r = *WIN32_Record(9);
  r.cellWidth = 8;
  r.cellHeight = 16;
  Request({33, 9, 0x02, 10, 0, 2, 0, 5, 0});
  Request({34, 9, 3, 4, 2});
  Request({62, 9, 4, 255});
  Bytes scale = {77, 9, 120};
  for (int i = 0; i < 70; ++i) scale.push_back('s');
  scale.push_back(0);
  Request(scale);
  EXPECT_EQ(r.frame, nullptr);
  EXPECT_EQ(r.scrollBarFlags & 2, 2u);
  EXPECT_EQ(r.leftPaneWidth, 32);
  EXPECT_EQ(r.topPaneHeight, 32);
  EXPECT_EQ(r.vScrollBar, nullptr);
  EXPECT_EQ(r.columnMarkers[0], nullptr);
  EXPECT_EQ(r.scaleValue, 120);
  EXPECT_EQ(std::string(r.scaleText), std::string(63, 's')) << "a long scale text is cut";
  // A request cut short is refused and changes nothing.
  Request({33, 9, 0x01, 10});
  EXPECT_EQ(r.scrollBarFlags & 1, 0u);
}

TEST_F(Win32Controls, HatchedCaptionsShowLinesEightPixelsApart) {
  HWND w = Open(3, kTextWindow | kTopLevel, "");
  ASSERT_NE(w, nullptr);
  SetForegroundWindow(w);
  SetActiveWindow(w);
  PumpUntil([] { return true; });
  // Vertical hatching (bit 1).
  Request({44, 3, 0x82, 0});
  PumpUntil([] { return true; });
  RECT outer{};
  GetWindowRect(w, &outer);
  const int fy = GetSystemMetrics(SM_CYFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
  const int top = outer.top + fy + 3, bottom = outer.top + fy + caption - 4;
  const wintest::Pixels shot = wintest::Screenshot(RECT{outer.left, top, outer.right, bottom});
  const COLORREF ink = GetSysColor(WIN32_Record(3)->captionActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
  const std::uint32_t want = GetRValue(ink) << 16 | GetGValue(ink) << 8 | GetBValue(ink);
  std::vector<int> columns;
  for (int x = 0; x < shot.width; ++x) {
    bool line = true;
    for (int y = 0; y < shot.height && line; ++y) line = shot.At(x, y) == want;
    if (line) columns.push_back(x);
  }
  ASSERT_GE(columns.size(), 3u) << "vertical lines across the caption";
  for (std::size_t i = 1; i < columns.size(); ++i) EXPECT_EQ((columns[i] - columns[0]) % 8, 0) << columns[i];
}

TEST_F(Win32Controls, CommandLineKeysAndTheCapturedCharacter) {
  Win32DisplayState& d = WIN32_Display();
  HWND line = d.commandLine;
  ASSERT_NE(line, nullptr);
  SetFocus(line);
  SetWindowTextA(line, "ab");
  SendMessageA(line, EM_SETSEL, 0, 0);
  SYS_InitInputQueue();
  // Left at the start moves nothing and sends nothing; Right moves the
  // caret and sends the line with it.
  SendMessageA(line, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_TRUE(Words().empty());
  SendMessageA(line, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x6202, 2, 1, 0, 'a' | 'b' << 8}));
  // Tab, Shift+Tab (by its sub-code), Up and Down.
  struct Key {
    WPARAM key;
    std::uint16_t subCode;
  };
  for (const Key& k : {Key{VK_TAB, 7}, Key{VK_UP, 2}, Key{VK_DOWN, 3}}) {
    SYS_InitInputQueue();
    SendMessageA(line, WM_KEYDOWN, k.key, 0);
    const std::vector<std::uint16_t> w = Words();
    ASSERT_GE(w.size(), 4u) << k.key;
    EXPECT_EQ(w[0], 0x6202);
    EXPECT_EQ(w[3], k.subCode) << k.key;
  }
  // After request 42 the next character goes to the core as it is and
  // not into the line; the one after it is typed.
  SYS_InitInputQueue();
  WIN32_FocusCommandLine();
  EXPECT_EQ(GetFocus(), line);
  SendMessageA(line, WM_CHAR, 'x', 0);
  SendMessageA(line, WM_CHAR, 'y', 0);
  EXPECT_FALSE(d.keyCapture);
  EXPECT_EQ(wintest::TextOf(line).find('x'), std::string::npos);
  EXPECT_NE(wintest::TextOf(line).find('y'), std::string::npos);
  // Escape empties the line and says so.
  SYS_InitInputQueue();
  SendMessageA(line, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(wintest::TextOf(line), "");
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x6202, 0, 0, 4}));
}

// Counts the wait timer's messages on their way to the frame.
int g_timerMessages = 0;
int g_userMessages = 0;
WNDPROC g_frameProc = nullptr;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_TIMER && w == kWin32WaitTimer) ++g_timerMessages;
  if (message == WM_USER + 20) {
    ++g_userMessages;
    return 0;
  }
  return CallWindowProcA(g_frameProc, window, message, w, l);
}

TEST_F(Win32Controls, WaitsEndByTheirTimerAndDrainsDoNotBlock) {
  g_frameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(frame_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
  PumpUntil([] { return true; });
  g_timerMessages = g_userMessages = 0;
  // Nothing pending: the wait returns through its timer.
  WIN32_WaitMessage(30);
  WIN32_StopTimers();
  EXPECT_EQ(g_timerMessages, 1) << "the wait ended by the timer message";
  // A drain dispatches what is queued and returns with nothing waiting.
  for (int i = 0; i < 3; ++i) PostMessageA(frame_, WM_USER + 20, 0, 0);
  WIN32_DrainMessages();
  EXPECT_EQ(g_userMessages, 3);
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) << "nothing left";
  // With nothing queued it returns at once.
  WIN32_DrainMessages();
  EXPECT_EQ(g_timerMessages, 1);
  SetWindowLongPtrA(frame_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
}

// A tool tip over cells of a text area: a tracking tip shows after the
// pointer rests inside its cells, at 15 pixels past the pointer, with the
// text the area gives it; it follows the pointer while a button is held,
// hides outside its cells and goes with the window that closes.
TEST_F(Win32Controls, ATrackingTipShowsWhereThePointerRestsOverItsCells) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  HWND area = WIN32_Record(3)->contentArea;
  const auto at = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(area, &p);
    SetCursorPos(p.x, p.y);
    Mouse(MOUSEEVENTF_MOVE);
    return p;
  };
  at(300, 120);  // the pointer starts away from the tip's cells
  PumpUntil([] { return true; });
  // Columns 2 to 9 of lines 0 and 1, a tip placed by the layer.
  const Bytes tip = {3, 2, 9, 1, 2, 0, 'a', ' ', 't', 'i', 'p', 0};
  WIN32_ToolTipRequest(tip, 0);
  HWND tips = WIN32_WindowToolTip();
  ASSERT_NE(tips, nullptr);
  EXPECT_FALSE(IsWindowVisible(tips)) << "nothing shows before the pointer rests on the cells";
  POINT p = at(40, 8);
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tips) != FALSE; }));
  // The tip's text starts inside its border.
  POINT shown{};
  ClientToScreen(tips, &shown);
  EXPECT_EQ(shown.x, p.x + 15);
  EXPECT_EQ(shown.y, p.y + 15);
  EXPECT_EQ(wintest::TextOf(tips), "a tip") << "the text the area gives the tip";
  // With the left button held the tip follows, and the core gets the drag.
  Mouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([] { return Count({0x620B, 3, 2, 40, 8}) == 1; }));
  p = at(70, 20);
  EXPECT_TRUE(PumpUntil([] { return Count({0x620B, 3, 8, 70, 20}) == 1; }));
  EXPECT_TRUE(PumpUntil([&] {
    shown = {};
    ClientToScreen(tips, &shown);
    return shown.x == p.x + 15 && shown.y == p.y + 15;
  })) << "at " << shown.x << "," << shown.y;
  Mouse(MOUSEEVENTF_LEFTUP);
  PumpUntil([] { return Count({0x620B, 3, 3, 70, 20}) == 1; });
  // Outside its cells the tip hides; resting on them again shows it again.
  at(200, 100);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tips) == FALSE; }));
  p = at(20, 24);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tips) != FALSE; })) << "shown by the hover timer";
  shown = {};
  ClientToScreen(tips, &shown);
  EXPECT_EQ(shown.x, p.x + 15);
  at(200, 100);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tips) == FALSE; }));
  // Closing a window removes the tip.
  const std::uint8_t close[] = {3};
  WIN32_CloseWindow(close, 0);
  opened_.clear();
  EXPECT_EQ(WIN32_WindowToolTip(), nullptr);
  EXPECT_FALSE(IsWindow(tips));
}

// While a drag of this layer runs there is no window tool tip: starting the
// drag removes the one shown, and one asked for during the drag is removed
// at once; after the drop tips come again.  The drag is the system's own
// loop, held and ended with the real left button.
struct DragProbe {
  Bytes tip;
  int ticks = 0;
  bool dragging = false;
  HWND tipAtStart = reinterpret_cast<HWND>(1), tipAsked = reinterpret_cast<HWND>(1);
};
DragProbe g_dragProbe;

void CALLBACK DuringTheDrag(HWND, UINT, UINT_PTR, DWORD) {
  DragProbe& d = g_dragProbe;
  if (++d.ticks == 2) {
    d.dragging = WIN32_Dragging();
    d.tipAtStart = WIN32_WindowToolTip();
    WIN32_ToolTipRequest(d.tip, 0);
    d.tipAsked = WIN32_WindowToolTip();
    Mouse(MOUSEEVENTF_LEFTUP);
  }
  // A move lets the drag loop look at the button again.
  if (d.ticks >= 2) Mouse(MOUSEEVENTF_MOVE);
}

TEST_F(Win32Controls, NoToolTipWhileADragRuns) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  HWND area = WIN32_Record(3)->contentArea;
  ASSERT_NE(area, nullptr);
  g_dragProbe = DragProbe{};
  g_dragProbe.tip = {3, 2, 9, 1, 2, 0, 'a', ' ', 't', 'i', 'p', 0};
  WIN32_ToolTipRequest(g_dragProbe.tip, 0);
  ASSERT_NE(WIN32_WindowToolTip(), nullptr);
  const POINT p = Centre(area);
  SetCursorPos(p.x, p.y);
  Mouse(MOUSEEVENTF_MOVE);
  Mouse(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([] { return (GetKeyState(VK_LBUTTON) & 0x8000) != 0; })) << "the button is held";
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, &DuringTheDrag);
  ASSERT_NE(timer, 0u);
  const std::uint8_t drag[] = {0, 'R', '1', '5', 0};
  WIN32_StartDrag(drag, 0);
  KillTimer(nullptr, timer);
  EXPECT_GE(g_dragProbe.ticks, 2) << "the drag ran until the button was let go";
  EXPECT_TRUE(g_dragProbe.dragging);
  EXPECT_EQ(g_dragProbe.tipAtStart, nullptr) << "the drag's start removed the tip";
  EXPECT_EQ(g_dragProbe.tipAsked, nullptr) << "a tip asked for during the drag";
  EXPECT_FALSE(WIN32_Dragging());
  WIN32_ToolTipRequest(g_dragProbe.tip, 0);
  EXPECT_NE(WIN32_WindowToolTip(), nullptr) << "after the drop";
}

// A tip that the control shows by itself asks the text area for its text.
TEST_F(Win32Controls, AToolTipAsksTheTextAreaForItsText) {
  HWND w = Open(3, kTextWindow | kTopLevel, "B::List");
  ASSERT_NE(w, nullptr);
  const Bytes tip = {3, 0, 4, 0, 0, 0, 'R', '1', '5', 0};
  WIN32_ToolTipRequest(tip, 0);
  HWND tips = WIN32_WindowToolTip();
  ASSERT_NE(tips, nullptr);
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(SendMessageA(tips, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&info)));
  char text[80] = {};
  info.lpszText = text;
  SendMessageA(tips, TTM_GETTEXTA, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_STREQ(text, "R15");
}

// The copies made by "To Clipboard" of an editor window.
std::vector<int> g_copied;
void RecordCopy(int number) { g_copied.push_back(number); }

// The font items of an editor window give its edit control the font of its
// new cells; its clipboard items copy its text instead of asking the core.
TEST_F(Win32Controls, EditorWindowsTakeTheFontItemsAndCopyTheirText) {
  constexpr std::uint16_t kEditor = 0x10;
  HWND w = Open(6, kEditor | kTopLevel, "EDIT t.c");
  ASSERT_NE(w, nullptr);
  Win32WindowRecord& r = *WIN32_Record(6);
  // The edit control of the editor in place of the text area.
  HWND edit = CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 200, 100, w, nullptr,
                            WIN32_Display().instance, nullptr);
  ASSERT_NE(edit, nullptr);
  HWND area = r.contentArea;
  r.contentArea = edit;
  const Win32FontSet& f = WIN32_Fonts();
  ASSERT_NE(f.smallSys, nullptr);
  ASSERT_NE(f.slots[0], nullptr);
  struct Item {
    int command;
    int cellHeight;
    HFONT font;
    std::uint16_t code;
  };
  for (const Item& item : {Item{227, f.small.height, f.smallSys, 0xFFFD}, Item{228, f.medium.height, f.slots[0], 0xFFFC}}) {
    SYS_InitInputQueue();
    SendMessageA(w, WM_SYSCOMMAND, static_cast<WPARAM>(item.command), 0);
    EXPECT_EQ(r.cellHeight, item.cellHeight) << item.command;
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit, WM_GETFONT, 0, 0)), item.font) << item.command;
    EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x6208, 6, item.code})) << item.command;
  }
  WIN32_SetEditorCopy(&RecordCopy);
  g_copied.clear();
  SYS_InitInputQueue();
  SendMessageA(w, WM_SYSCOMMAND, 230, 0);
  SendMessageA(w, WM_SYSCOMMAND, 236, 0);
  EXPECT_EQ(g_copied, (std::vector<int>{6, 6}));
  EXPECT_TRUE(Words().empty()) << "the core is not asked";
  // A text window asks the core for both.
  HWND list = Open(3, kTextWindow | kTopLevel, "B::List");
  SendMessageA(list, WM_SYSCOMMAND, 230, 0);
  SendMessageA(list, WM_SYSCOMMAND, 236, 0);
  EXPECT_EQ(Words(), (std::vector<std::uint16_t>{0x6208, 3, 0xFFFA, 0x6208, 3, 0xFFF5}));
  EXPECT_EQ(g_copied.size(), 2u);
  WIN32_SetEditorCopy(&WIN32_CopyEditorText);
  r.contentArea = area;
  DestroyWindow(edit);
}

// The button row along the bottom of an editor window: as wide as the
// window less the size box, its own size box right of it, as many buttons
// shown as fit; the text above it, and the core told the size of the text
// and the buttons that fit.
TEST_F(Win32Controls, TheButtonRowShowsTheButtonsThatFitAndReportsTheText) {
  constexpr std::uint16_t kEditorWithRow = 0x10 | 0x200;
  HWND w = Open(6, kEditorWithRow | kTopLevel, "EDIT t.c");
  ASSERT_NE(w, nullptr);
  Win32WindowRecord& r = *WIN32_Record(6);
  // The row, its size box and its buttons come with the window.
  ASSERT_NE(r.editorBar, nullptr);
  ASSERT_NE(r.editorScale, nullptr);
  for (HWND button : r.editorButtons) ASSERT_NE(button, nullptr);
  EXPECT_EQ(GetParent(r.editorButtons[0]), r.editorBar);
  // All of them labelled.
  for (HWND button : r.editorButtons) ShowWindow(button, SW_SHOWNA);
  const Win32FontSet& f = WIN32_Fonts();
  const int v = GetSystemMetrics(SM_CXVSCROLL), h = GetSystemMetrics(SM_CYHSCROLL), row = f.barHeight;
  const auto placeOf = [&](HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&place), 2);
    return place;
  };
  struct Case {
    int clientWidth;
    int buttons;  // shown
  };
  for (const Case& c : {Case{4 * f.buttonWidth + v + 10, 4}, Case{f.buttonWidth + v + 30, 1},
                        Case{9 * f.buttonWidth + v, 9}}) {
    SYS_InitInputQueue();
    RECT outer{0, 0, c.clientWidth, 300};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(w, GWL_EXSTYLE)));
    SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(w, &client);
    ASSERT_EQ(client.right, c.clientWidth);
    const RECT bar = placeOf(r.editorBar), box = placeOf(r.editorScale), text = placeOf(r.contentArea);
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.right, client.right - v);
    EXPECT_EQ(bar.top, client.bottom - row);
    EXPECT_EQ(bar.bottom, client.bottom);
    EXPECT_EQ(box.left, client.right - v);
    EXPECT_EQ(box.right, client.right);
    EXPECT_EQ(box.top, client.bottom - row);
    EXPECT_EQ(box.bottom, client.bottom - h);
    EXPECT_EQ(text.top, 0);
    EXPECT_EQ(text.bottom, client.bottom - row) << "the text ends above the row";
    EXPECT_EQ(text.right, client.right);
    EXPECT_EQ(r.editorBarPresent, static_cast<std::uint32_t>(c.buttons)) << c.clientWidth;
    for (int i = 0; i < 50; ++i)
      EXPECT_EQ(IsWindowVisible(r.editorButtons[i]) != FALSE, i < c.buttons) << c.clientWidth << " button " << i;
    // The text in whole cells, a part of one counting as one: the inside of
    // the editor's text control, its scroll bars left out.
    RECT inside{};
    GetClientRect(r.contentArea, &inside);
    const std::uint16_t columns = static_cast<std::uint16_t>((inside.right + 7) / 8);
    const std::uint16_t lines = static_cast<std::uint16_t>((inside.bottom + 15) / 16);
    EXPECT_EQ(Count({0x6212, 6, columns, lines, static_cast<std::uint16_t>(c.buttons)}), 1) << c.clientWidth;
    // Buttons hidden for want of room are shown by the next labels again.
    for (HWND button : r.editorButtons) ShowWindow(button, SW_SHOWNA);
  }
}

// The header pane and the tool bar of a text window sit above its text;
// showing it with a size makes the text that size; the header's children
// are destroyed the last first.
std::vector<HWND> g_destroyed;
WNDPROC g_staticProc = nullptr;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) g_destroyed.push_back(window);
  return CallWindowProcA(g_staticProc, window, message, w, l);
}

TEST_F(Win32Controls, HeaderPaneAndToolBarSitAboveTheText) {
  // Element area of 2 dialog lines (flag bit 2) and 3 local buttons.
  Bytes create = CreateRequest(3, kTextWindow | 0x04 | kTopLevel, "Var.Watch");
  create.insert(create.begin() + 23, 2);
  create.back() = 3;
  WIN32_CreateWindow(create, 0);
  opened_.push_back(3);
  PumpUntil([] { return true; });
  Win32WindowRecord& r = *WIN32_Record(3);
  HWND w = r.frame;
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r.elementArea, nullptr);
  ASSERT_NE(r.buttonBar, nullptr);
  const Win32FontSet& f = WIN32_Fonts();
  EXPECT_EQ(r.elementAreaHeight, 2 * f.dialogLineHeight + 2 * f.margin + 1);
  const auto placeOf = [&](HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&place), 2);
    return place;
  };
  RECT client{};
  GetClientRect(w, &client);
  const RECT header = placeOf(r.elementArea), bar = placeOf(r.buttonBar), text = placeOf(r.contentArea);
  EXPECT_EQ(header.top, 0);
  EXPECT_EQ(header.bottom, r.elementAreaHeight);
  EXPECT_EQ(header.right, client.right);
  EXPECT_EQ(bar.top, header.bottom);
  EXPECT_EQ(bar.bottom - bar.top, static_cast<int>(r.buttonBarHeight));
  EXPECT_EQ(text.top, bar.bottom);
  EXPECT_EQ(text.bottom - text.top, 10 * 16) << "the 10 lines asked for below them";
  Request({47, 3, 3, 50, 12});
  RECT cells{};
  GetClientRect(r.contentArea, &cells);
  EXPECT_EQ(cells.right, 50 * 8);
  EXPECT_EQ(cells.bottom, 12 * 16) << "the header and the tool bar are added to the window";
  // Three children of the header pane, destroyed from the last made.
  std::vector<HWND> made;
  for (int i = 0; i < 3; ++i)
    made.push_back(CreateWindowA("STATIC", "x", WS_CHILD | WS_VISIBLE, 10 * i, 0, 10, 10, r.elementArea, nullptr,
                                 WIN32_Display().instance, nullptr));
  g_destroyed.clear();
  for (HWND child : made)
    g_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProc)));
  WIN32_DestroyHeaderChildren(3);
  EXPECT_EQ(g_destroyed, (std::vector<HWND>{made[2], made[1], made[0]}));
  EXPECT_EQ(GetWindow(r.elementArea, GW_CHILD), nullptr);
  EXPECT_TRUE(IsWindow(r.elementArea)) << "the pane itself stays";
}

}  // namespace
