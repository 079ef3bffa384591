// Dialog panes of kvnview-win: the controls that a build request makes at
// their grid places, with the pictures of their buttons, the updates that
// change them, the events that typing, Tab, buttons, lists and Escape post
// for the core, the scrolling of the pane and the element area's edge.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/windialog.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "window/scr.h"
#include "window/wininput.h"
#include "tests/win32/win_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kNumber = 5;

// One stream of requests, ended as the core ends one.
void Screen(Bytes body) {
  body.push_back(14);
  Bytes request(2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
  request.insert(request.end(), body.begin(), body.end());
  Bytes out(1024, 0xEE);
  std::uint32_t state = 0;
  WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
}

void Element(Bytes& b, std::uint8_t kind, std::uint8_t right, std::uint8_t bottom, std::uint8_t left, std::uint8_t top,
             const std::string& text) {
  b.insert(b.end(), {kind, right, bottom, left, top});
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
}

void Entry(Bytes& b, std::uint8_t kind, std::uint16_t element, std::uint8_t state, const std::string& text) {
  b.insert(b.end(), {kind, static_cast<std::uint8_t>(element), static_cast<std::uint8_t>(element >> 8), state});
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
}

std::string TextOf(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The input words of one element-value event.
std::vector<std::uint16_t> ValueEvent(int element, const std::string& text) {
  std::vector<std::uint16_t> w{0x6211, kNumber, static_cast<std::uint16_t>(text.size()), 0,
                               static_cast<std::uint16_t>(element)};
  for (std::size_t i = 0; i < text.size(); i += 2)
    w.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i]) |
                                           (i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) << 8 : 0)));
  return w;
}

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}

// Runs the message loop until `ready` holds or five seconds have passed.
template <typename Ready>
bool PumpUntil(Ready ready) {
  const ULONGLONG deadline = GetTickCount64() + 5000;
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

// What the screen shows of a window.
wintest::Pixels Shown(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return wintest::Screenshot(r);
}

int CountColour(const wintest::Pixels& p, COLORREF colour) {
  int n = 0;
  for (std::uint32_t v : p.rgb) n += v == wintest::Rgb(colour) ? 1 : 0;
  return n;
}

// The screen colour of the first index other than the background in a
// named picture.
COLORREF PictureInk(const char* name) {
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(*WIN32_DescriptionText(name), false);
  for (const auto& row : indexes)
    for (std::uint8_t i : row)
      if (i != 7 && i != 0) return WIN32_PaletteColour(kWin32PicturePaletteBase + i);
  return 0;
}

HICON IconOf(HWND button) {
  return reinterpret_cast<HICON>(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0));
}

LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// A frame that carries the window's number and a pane of the dialog
// pane's procedure, as a dialog window has them.
class Win32DialogPane : public ::testing::Test {
 protected:
  void SetUp() override {
    Win32DisplayState& d = WIN32_Display();
    d.instance = GetModuleHandleA(nullptr);
    d.settings = Win32DisplaySettings{};
    d.pickMode = false;
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    static const bool registered = [] {
      WNDCLASSA frame{};
      frame.lpfnWndProc = &FrameProc;
      frame.cbWndExtra = 4;
      frame.hInstance = GetModuleHandleA(nullptr);
      frame.lpszClassName = "KvnDialogTestFrame";
      WNDCLASSA pane{};
      pane.lpfnWndProc = &WIN32_DialogPaneWndProc;
      pane.hInstance = GetModuleHandleA(nullptr);
      pane.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      pane.lpszClassName = "KvnDialogTestPane";
      return RegisterClassA(&frame) != 0 && RegisterClassA(&pane) != 0;
    }();
    ASSERT_TRUE(registered);
    WIN32_CreateRecordTable();
    frame_ = CreateWindowA("KvnDialogTestFrame", "dialog", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 500, 300, nullptr,
                           nullptr, d.instance, nullptr);
    ASSERT_NE(frame_, nullptr);
    SetWindowLongA(frame_, 0, kNumber + kWin32WindowWordBase);
    pane_ = CreateWindowA("KvnDialogTestPane", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 480, 260, frame_, nullptr,
                          d.instance, nullptr);
    ASSERT_NE(pane_, nullptr);
    WIN32_ClearRecord(kNumber);
    WIN32_Record(kNumber)->elementArea = pane_;
    SYS_InitInputQueue();
    SCR_SetBusy();
    d.frontEnd = Win32FrontEnd::Waiting;
  }
  void TearDown() override {
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
    WIN32_SetBoxHook(nullptr);
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
    SCR_ClearBusy();
    if (IsWindow(frame_)) DestroyWindow(frame_);
    WIN32_ClearRecord(kNumber);
  }
  static std::vector<std::uint16_t> Posted() {
    std::vector<std::uint16_t> words;
    for (int i = 2; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
    return words;
  }
  // An edit field over 20 characters of the first line, a button "Run" of
  // 10 below it, a three-item drag list and an edit that reports every
  // change.
  void Build() {
    Bytes b = {49, kNumber};
    Element(b, 6, 39, 3, 0, 0, "");
    Element(b, 40, 19, 7, 0, 4, "Run");
    Element(b, 18, 39, 23, 0, 8, "first,second,third");
    Element(b, 25, 79, 3, 42, 0, "");
    b.push_back(0);
    Screen(b);
  }
  RECT PlaceOf(HWND control) const {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, pane_, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  HWND frame_ = nullptr;
  HWND pane_ = nullptr;
};

TEST_F(Win32DialogPane, ControlsStandAtTheirGridPlacesWithTheirTexts) {
  Build();
  HWND edit = GetDlgItem(pane_, 0x2000);
  HWND button = GetDlgItem(pane_, 0x6001);
  HWND list = GetDlgItem(pane_, 0x3002);
  HWND hot = GetDlgItem(pane_, 0x7003);
  ASSERT_TRUE(edit && button && list && hot);
  const Win32FontSet& f = WIN32_Fonts();
  const int cw = f.dialogCharWidth, ch = f.dialogLineHeight, m = f.margin;
  const RECT e = PlaceOf(edit);
  EXPECT_EQ(e.left, m);
  EXPECT_EQ(e.top, m);
  EXPECT_EQ(e.right, m + 40 * cw / 2);
  EXPECT_EQ(e.bottom, m + 4 * ch / 4);
  const RECT b = PlaceOf(button);
  EXPECT_EQ(b.top, m + 4 * ch / 4);
  EXPECT_EQ(b.right, m + 20 * cw / 2);
  EXPECT_EQ(TextOf(button), "Run");
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(PlaceOf(hot).left, m + 42 * cw / 2);
  // A new build (not a continuation) replaces the controls.
  Bytes again = {49, kNumber};
  Element(again, 32, 19, 3, 0, 0, "Only");
  again.push_back(0);
  Screen(again);
  EXPECT_EQ(GetDlgItem(pane_, 0x2000), nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(pane_, 0x6000)), "Only");
}

TEST_F(Win32DialogPane, TypedTextIsReportedOnlyOnLeavingUnlessTheFieldReportsEveryChange) {
  Build();
  HWND edit = GetDlgItem(pane_, 0x2000);
  HWND hot = GetDlgItem(pane_, 0x7003);
  SetFocus(edit);
  SendMessageA(edit, WM_CHAR, 'a', 0);
  SendMessageA(edit, WM_CHAR, 'b', 0);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(WIN32_Record(kNumber)->pendingEdit, edit);
  // Tab moves on and commits.
  SendMessageA(edit, WM_KEYDOWN, VK_TAB, 0);
  EXPECT_NE(GetFocus(), edit);
  EXPECT_EQ(Posted(), ValueEvent(0, "ab"));
  EXPECT_EQ(WIN32_Record(kNumber)->pendingEdit, nullptr);
  // Kind 25: every change.
  SendMessageA(hot, WM_CHAR, 'x', 0);
  EXPECT_EQ(Posted(), ValueEvent(3, "x"));
  SendMessageA(hot, WM_CHAR, 'y', 0);
  EXPECT_EQ(Posted(), ValueEvent(3, "xy"));
}

TEST_F(Win32DialogPane, AButtonCommitsThePendingEditAndIsChosen) {
  Build();
  HWND edit = GetDlgItem(pane_, 0x2000);
  SetFocus(edit);
  SendMessageA(edit, WM_CHAR, 'z', 0);
  SendMessageA(GetDlgItem(pane_, 0x6001), BM_CLICK, 0, 0);
  std::vector<std::uint16_t> expected = ValueEvent(0, "z");
  expected.insert(expected.end(), {0x620A, kNumber, 1});
  EXPECT_EQ(Posted(), expected);
  // In pick mode the click is a pick.
  WIN32_Display().pickMode = true;
  SendMessageA(GetDlgItem(pane_, 0x6001), BM_CLICK, 0, 0);
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x621D, kNumber, 1}));
  WIN32_Display().pickMode = false;
}

TEST_F(Win32DialogPane, EscapeClosesUnlessNoEscapeIsSet) {
  Build();
  HWND edit = GetDlgItem(pane_, 0x2000);
  SendMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x6203, kNumber}));
  WIN32_Display().settings.noEscape = true;
  SendMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(Win32DialogPane, UpdatesSetTextsAndSelections) {
  Build();
  Bytes u = {50, kNumber};
  Entry(u, 6, 0, 0, "hello");
  Entry(u, 18, 2, 0, "second");
  u.push_back(0);
  Screen(u);
  EXPECT_EQ(TextOf(GetDlgItem(pane_, 0x2000)), "hello");
  HWND list = GetDlgItem(pane_, 0x3002);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
  // A list's selection changed by the user is reported with its text.
  SendMessageA(list, LB_SETCURSEL, 2, 0);
  SendMessageA(pane_, WM_COMMAND, MAKEWPARAM(0x3002, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  EXPECT_EQ(Posted(), ValueEvent(2, "third"));
  // An entry of a kind without an update layout ends the request there:
  // the entries before it still apply.
  Bytes bad = {50, kNumber};
  Entry(bad, 6, 0, 0, "before");
  bad.insert(bad.end(), {11, 0, 0, 0, 'z', 0, 0});
  Screen(bad);
  EXPECT_EQ(TextOf(GetDlgItem(pane_, 0x2000)), "before");
}

TEST_F(Win32DialogPane, ButtonsShowTheirPictureOrTheirLabel) {
  struct Case {
    const char* text;
    bool bitmaps;
    bool picture;
    const char* caption;  // without a picture
  };
  const Case cases[] = {
      {"[:stop]Halt", true, true, ""},
      {"Go", true, false, "Go"},
      {"[[x] y", true, false, "[x] y"},           // a literal bracket
      {"[:nosuchicon]Lost", true, false, "Lost"},  // no such picture: the label
      {"[:stop]Halt", false, false, "Halt"},       // "NOBITMAP": labels only
  };
  const COLORREF ink = PictureInk(":stop");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.bitmaps ? "" : " without bitmaps"));
    WIN32_Display().settings.bitmaps = c.bitmaps;
    Bytes b = {49, kNumber};
    Element(b, 40, 23, 7, 0, 0, c.text);
    b.push_back(0);
    Screen(b);
    HWND button = GetDlgItem(pane_, 0x6000);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(WIN32_Record(kNumber)->dialogImageCount, c.picture ? 1u : 0u);
    if (!WIN32_System().visualStyles) {
      EXPECT_EQ(IconOf(button) != nullptr, c.picture);
      EXPECT_EQ(TextOf(button), c.picture ? "" : c.caption);
    }
    // What the button shows: the picture's colours only with a picture.
    InvalidateRect(button, nullptr, TRUE);
    if (c.picture) EXPECT_TRUE(PumpUntil([&] { return CountColour(Shown(button), ink) > 4; }));
    else EXPECT_TRUE(PumpUntil([&] { return CountColour(Shown(button), GetSysColor(COLOR_BTNFACE)) > 100; }));
    EXPECT_EQ(CountColour(Shown(button), ink) > 4, c.picture);
  }
  WIN32_Display().settings.bitmaps = true;
}

TEST_F(Win32DialogPane, ATwoStateButtonShowsThePartOfItsState) {
  Bytes b = {49, kNumber};
  Element(b, 3, 23, 7, 0, 0, "[:stop]Stop,[:go]Go");
  Element(b, 3, 23, 15, 0, 8, "Off,On");
  b.push_back(0);
  Screen(b);
  Win32WindowRecord& r = *WIN32_Record(kNumber);
  ASSERT_EQ(r.dialogImageCount, 2u);
  HWND pictured = GetDlgItem(pane_, 0x6000);
  HWND plain = GetDlgItem(pane_, 0x6001);
  // The user data is the first part's entry; the second part's comes before it.
  EXPECT_EQ(GetWindowLongPtrA(pictured, GWLP_USERDATA), 1);
  EXPECT_EQ(r.dialogImages[1].label, "Stop");
  EXPECT_EQ(r.dialogImages[0].label, "Go");
  EXPECT_EQ(TextOf(plain), "Off");
  // Two-state entries carry no data.
  const Bytes u = {50, kNumber, 3, 0, 0, 1, 3, 1, 0, 1, 0};
  Screen(u);
  EXPECT_EQ(TextOf(plain), "On");
  if (!WIN32_System().visualStyles) {
    EXPECT_EQ(IconOf(pictured), r.dialogImages[0].icon);
    Screen({50, kNumber, 3, 0, 0, 0, 0});
    EXPECT_EQ(IconOf(pictured), r.dialogImages[1].icon);
  }
  // A new dialog releases the images of the old one.
  Bytes again = {49, kNumber};
  Element(again, 32, 19, 3, 0, 0, "Only");
  again.push_back(0);
  Screen(again);
  EXPECT_EQ(r.dialogImageCount, 0u);
}

TEST_F(Win32DialogPane, APictureElementShowsItsBitmapOrItsText) {
  Bytes b = {49, kNumber};
  Element(b, 22, 23, 7, 0, 0, "[:stop]");
  b.push_back(0);
  Screen(b);
  HWND picture = GetDlgItem(pane_, 0x1000);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(GetWindowLongA(picture, GWL_STYLE) & SS_TYPEMASK, SS_BITMAP);
  EXPECT_NE(SendMessageA(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  EXPECT_TRUE(PumpUntil([&] { return CountColour(Shown(picture), PictureInk(":stop")) > 4; }));
  Bytes u = {50, kNumber};
  Entry(u, 22, 0, 0, "plain words");
  u.push_back(0);
  Screen(u);
  EXPECT_EQ(GetWindowLongA(picture, GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
  EXPECT_EQ(TextOf(picture), "plain words");
  EXPECT_TRUE(PumpUntil([&] { return CountColour(Shown(picture), PictureInk(":stop")) == 0; }));
}

TEST_F(Win32DialogPane, ThePaneScrollsItsControlsOverTheContent) {
  Build();
  Win32WindowRecord& r = *WIN32_Record(kNumber);
  const Win32FontSet& f = WIN32_Fonts();
  const int ch = f.dialogLineHeight, m = f.margin;
  r.lines = 30;
  r.columns = 60;
  SendMessageA(pane_, WM_SIZE, 0, MAKELPARAM(480, 260));
  RECT client{};
  GetClientRect(pane_, &client);
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(pane_, SB_VERT, &info));
  EXPECT_EQ(info.nMax, 30 * ch - 1);
  EXPECT_EQ(static_cast<int>(info.nPage), client.bottom);
  HWND edit = GetDlgItem(pane_, 0x2000);
  const struct {
    int code, offset;
  } steps[] = {
      {SB_LINEDOWN, ch},
      {SB_PAGEDOWN, ch + (static_cast<int>(client.bottom) / ch - 2) * ch},
      {SB_BOTTOM, 30 * ch - static_cast<int>(client.bottom)},
      {SB_LINEDOWN, 30 * ch - static_cast<int>(client.bottom)},  // at the end already
      {SB_TOP, 0},
  };
  for (const auto& s : steps) {
    SendMessageA(pane_, WM_VSCROLL, MAKEWPARAM(s.code, 0), 0);
    EXPECT_EQ(r.paneScrollY, s.offset) << s.code;
    EXPECT_EQ(PlaceOf(edit).top, m - s.offset) << s.code;
    EXPECT_EQ(GetScrollPos(pane_, SB_VERT), s.offset);
  }
  // Across: the content is 60 dialog characters wide.
  SendMessageA(pane_, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(r.paneScrollX, f.dialogCharWidth);
  EXPECT_EQ(PlaceOf(edit).left, m - f.dialogCharWidth);
  SendMessageA(pane_, WM_HSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
  // Content that the frame shows whole offers no scrolling.
  r.lines = 4;
  r.columns = 20;
  SendMessageA(pane_, WM_SIZE, 0, MAKELPARAM(480, 260));
  ASSERT_TRUE(GetScrollInfo(pane_, SB_VERT, &info));
  EXPECT_GT(static_cast<int>(info.nPage), info.nMax);
  SendMessageA(pane_, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
  EXPECT_EQ(r.paneScrollY, 0);
  EXPECT_EQ(PlaceOf(edit).top, m);
}

// The element area of a text window without local buttons: the button face
// with a raised bottom edge, etched while the text is scrolled down.
TEST_F(Win32DialogPane, TheElementAreaEdgeShowsWhetherTheTextIsScrolled) {
  static const bool registered = [] {
    WNDCLASSA area{};
    area.lpfnWndProc = &WIN32_ElementAreaWndProc;
    area.hInstance = GetModuleHandleA(nullptr);
    area.lpszClassName = "KvnElementAreaTest";
    return RegisterClassA(&area) != 0;
  }();
  ASSERT_TRUE(registered);
  HWND area = CreateWindowA("KvnElementAreaTest", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 300, 30, frame_, nullptr,
                            WIN32_Display().instance, nullptr);
  ASSERT_NE(area, nullptr);
  ShowWindow(pane_, SW_HIDE);
  Win32WindowRecord& r = *WIN32_Record(kNumber);
  const struct {
    int scrolled;
    int edge;
  } cases[] = {{0, COLOR_3DDKSHADOW}, {44, COLOR_3DHILIGHT}};
  for (const auto& c : cases) {
    r.paneScrollY = c.scrolled;
    InvalidateRect(area, nullptr, TRUE);
    const COLORREF edge = GetSysColor(c.edge), face = GetSysColor(COLOR_BTNFACE);
    EXPECT_TRUE(PumpUntil([&] {
      const wintest::Pixels p = Shown(area);
      return p.At(150, 29) == wintest::Rgb(edge) && p.At(150, 10) == wintest::Rgb(face);
    })) << "scrolled by " << c.scrolled << ": bottom row " << std::hex << Shown(area).At(150, 29);
  }
  r.paneScrollY = 0;
  DestroyWindow(area);
}

// A drag list reordered by the mouse: the third item pressed, dragged onto
// the first and let go there posts the three texts in their new order.
TEST_F(Win32DialogPane, ADragListReorderedByTheMousePostsTheNewOrder) {
  Build();
  HWND list = GetDlgItem(pane_, 0x3002);
  ASSERT_NE(list, nullptr);
  SetForegroundWindow(frame_);
  RECT first{}, third{};
  SendMessageA(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third));
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&first), 2);
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&third), 2);
  const auto mouse = [](DWORD flags) {
    INPUT i{};
    i.type = INPUT_MOUSE;
    i.mi.dwFlags = flags;
    SendInput(1, &i, sizeof i);
    PumpUntil([] { return true; });
  };
  const int x = first.left + 20;
  SetCursorPos(x, (third.top + third.bottom) / 2);
  PumpUntil([] { return true; });
  Posted();
  mouse(MOUSEEVENTF_LEFTDOWN);
  // Moved up in steps, as a hand moves it.
  for (int y = (third.top + third.bottom) / 2; y >= (first.top + first.bottom) / 2; y -= 3) {
    SetCursorPos(x, y);
    mouse(MOUSEEVENTF_MOVE);
  }
  mouse(MOUSEEVENTF_LEFTUP);
  std::vector<std::uint16_t> posted;
  const std::vector<std::uint16_t> want = ValueEvent(2, "third,first,second");
  EXPECT_TRUE(PumpUntil([&] {
    for (int i = 2; i < SYS_InputFill(); ++i) posted.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    return std::search(posted.begin(), posted.end(), want.begin(), want.end()) != posted.end();
  }));
}

// Labels wait for the group box that follows them and are made after it;
// children are kept in the order they were made (the first at the top).
TEST_F(Win32DialogPane, LabelsAreMadeAfterTheGroupBoxThatFollowsThem) {
  // The program's classes, "KVNBOX" among them (another test may have
  // registered them already).
  WNDCLASSA known{};
  static const bool registered = GetClassInfoA(WIN32_Display().instance, "KVNCHILD", &known) != 0 ||
                                 WIN32_RegisterClasses() != 0;
  ASSERT_TRUE(registered);
  Bytes b = {49, kNumber};
  Element(b, 5, 19, 3, 2, 4, "Name");
  Element(b, 4, 39, 15, 0, 0, "Group");
  Element(b, 5, 19, 7, 2, 8, "Size");
  b.push_back(0);
  Screen(b);
  std::vector<int> order;  // element numbers of the pane's children in the order they were made
  for (HWND c = GetWindow(pane_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) order.push_back(GetDlgCtrlID(c) & 0xFFF);
  const auto at = [&](int element) { return std::find(order.begin(), order.end(), element) - order.begin(); };
  ASSERT_EQ(order.size(), 3u);
  EXPECT_LT(at(1), at(0));  // "Group" before "Name"
  EXPECT_LT(at(0), at(2));  // and "Name" before "Size"
}

// A pull-down list drops as wide as its widest item when that is wider
// than the list; short items are not measured.
TEST_F(Win32DialogPane, APullDownDropsAsWideAsItsWidestItem) {
  Bytes b = {49, kNumber};
  Element(b, 9, 9, 3, 0, 0, "a,b");
  Element(b, 9, 9, 7, 0, 4, std::string("a,") + std::string(40, 'W'));
  b.push_back(0);
  Screen(b);
  HWND narrow = GetDlgItem(pane_, 0x4000), wide = GetDlgItem(pane_, 0x4001);
  ASSERT_TRUE(narrow && wide);
  RECT r{};
  GetWindowRect(narrow, &r);
  EXPECT_EQ(SendMessageA(narrow, CB_GETDROPPEDWIDTH, 0, 0), r.right - r.left);
  HDC dc = GetDC(wide);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(wide, WM_GETFONT, 0, 0)));
  SIZE text{};
  GetTextExtentPoint32A(dc, std::string(40, 'W').c_str(), 40, &text);
  SelectObject(dc, old);
  ReleaseDC(wide, dc);
  EXPECT_EQ(SendMessageA(wide, CB_GETDROPPEDWIDTH, 0, 0), text.cx + 4 + GetSystemMetrics(SM_CXVSCROLL));
}

}  // namespace
