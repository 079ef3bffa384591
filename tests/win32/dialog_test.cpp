// Dialog panes of kvnview-win: the controls that a build request makes at
// their grid places, with the pictures of their buttons, the updates that
// change them, the events that typing, Tab, buttons, lists and Escape post
// for the core, the scrolling of the pane and the element area's edge.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/windialog.h"
#include "platform/win32/display/windlglist.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/display/winstyles.h"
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

// The program's window classes ("KVNDIALOGTEXT", "KVNDIALOGBAR", "KVNBOX"
// among them; another test may have registered them already) and its
// dialog fonts.
bool ProgramClassesAndFonts() {
  WNDCLASSA known{};
  static const bool registered = GetClassInfoA(WIN32_Display().instance, "KVNCHILD", &known) != 0 ||
                                 WIN32_RegisterClasses() != 0;
  if (!WIN32_Fonts().dialog[0]) WIN32_CreateFonts(nullptr);
  return registered && WIN32_Fonts().dialog[0] != nullptr;
}

int TextWidth(HFONT font, const std::string& text) {
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

HFONT FontOf(HWND control) { return reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)); }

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

// The first and the last column of a part of a picture (x0 to x1, y0 to
// y1, exclusive) that holds anything but the background; -1 for none.
struct InkSpan {
  int first = -1, last = -1;
};
InkSpan InkColumns(const wintest::Pixels& p, COLORREF background, int x0, int y0, int x1, int y1) {
  InkSpan span;
  for (int x = x0; x < x1; ++x)
    for (int y = y0; y < y1; ++y)
      if (p.At(x, y) != wintest::Rgb(background)) {
        if (span.first < 0) span.first = x;
        span.last = x;
        break;
      }
  return span;
}

bool Near(std::uint32_t a, COLORREF b) {
  const std::uint32_t want = wintest::Rgb(b);
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 6) return false;
  return true;
}

// A dynamic text shows its whole text: a text too wide for the dialog font
// gets a smaller one instead of being cut at the control's edge; one that
// fits keeps the dialog font.
TEST_F(Win32DialogPane, DynamicTextTakesTheLargestDialogFontThatFits) {
  ASSERT_TRUE(ProgramClassesAndFonts());
  const Win32FontSet& f = WIN32_Fonts();
  const std::string wide(12, 'W');
  const int full = TextWidth(f.dialog[0], wide);
  const int smallest = TextWidth(f.dialog[3] ? f.dialog[3] : f.dialog[2], wide);
  ASSERT_LT(smallest + 8, full) << "the fallback fonts are smaller";
  // A control narrower than the text in the dialog font, wide enough for
  // the smallest one.
  const int columns = (smallest + full) / f.dialogCharWidth;  // half characters
  Bytes b = {49, kNumber};
  Element(b, 7, static_cast<std::uint8_t>(columns - 1), 3, 0, 0, "");
  Element(b, 7, 79, 7, 0, 4, "");
  b.push_back(0);
  Screen(b);
  HWND narrow = GetDlgItem(pane_, 0x1000), roomy = GetDlgItem(pane_, 0x1001);
  ASSERT_TRUE(narrow && roomy);
  RECT r{};
  GetClientRect(narrow, &r);
  ASSERT_LT(r.right + 4, full);
  ASSERT_GE(r.right, smallest + 2);
  Bytes u = {50, kNumber};
  Entry(u, 7, 0, 0, wide);
  Entry(u, 7, 1, 0, wide);
  u.push_back(0);
  Screen(u);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Cut at the edge, the last W would leave ink in the last columns.
  EXPECT_TRUE(PumpUntil([&] {
    const wintest::Pixels p = Shown(narrow);
    const InkSpan ink = InkColumns(p, face, 0, 0, p.width, p.height);
    return ink.first >= 0 && ink.last < p.width - 2;
  })) << "the text is cut: " << InkColumns(Shown(narrow), face, 0, 0, r.right, r.bottom).last << " of " << r.right;
  // The roomy one in the dialog font: as wide as the text is in it.
  EXPECT_TRUE(PumpUntil([&] {
    const wintest::Pixels p = Shown(roomy);
    const InkSpan ink = InkColumns(p, face, 0, 0, p.width, p.height);
    return ink.first >= 0 && std::abs(ink.last + 1 - ink.first - full) <= 3;
  }));
}

// Pull-down lists and combo boxes show their text in the largest dialog
// font in which it fits their text field, after every update that changes
// it; a refilled pull-down list selects the very text it had.
TEST_F(Win32DialogPane, PullDownsAndComboBoxesFitTheirFontToTheirText) {
  ASSERT_TRUE(ProgramClassesAndFonts());
  const Win32FontSet& f = WIN32_Fonts();
  const HFONT dialogFont = f.dialog[0];
  Bytes b = {49, kNumber};
  Element(b, 9, 31, 3, 0, 0, "");
  Element(b, 20, 31, 7, 0, 4, "");
  Element(b, 32, 23, 11, 0, 8, "Other");
  b.push_back(0);
  Screen(b);
  HWND pull = GetDlgItem(pane_, 0x4000), combo = GetDlgItem(pane_, 0x5001);
  ASSERT_TRUE(pull && combo);
  // A text too wide for the text fields in the dialog font, not in the
  // smallest fallback.
  const int field = std::min(WIN32_ComboTextWidth(pull), WIN32_ComboTextWidth(combo));
  std::string wide = "WWWW";
  while (TextWidth(dialogFont, wide + "W") <= field + 4) wide += 'W';
  wide += 'W';
  ASSERT_LE(TextWidth(f.dialog[3] ? f.dialog[3] : f.dialog[2], wide), field) << wide;
  const auto height = [](HWND c) {
    RECT r{};
    GetWindowRect(c, &r);
    return r.bottom - r.top;
  };
  const LONG pullHeight = height(pull), comboHeight = height(combo);
  Bytes fill = {50, kNumber};
  Entry(fill, 9, 0, 255, "ab," + wide);
  fill.push_back(0);
  Screen(fill);
  const struct Step {
    const char* what;
    std::uint8_t kind, element, state;
    std::string data;
    std::string shown;
    bool fitted;  // a smaller font than the dialog font
  } steps[] = {
      {"long item selected", 9, 0, 0, wide, wide, true},
      {"short item selected", 9, 0, 0, "ab", "ab", false},
      {"long item again", 9, 0, 0, wide, wide, true},
      {"refilled, a longer item first", 9, 0, 255, wide + "x," + wide + ",cd", wide, true},
      {"text absent: nothing selected", 9, 0, 0, "zz", "", false},
      {"combo box, long text", 20, 1, 0, wide, wide, true},
      {"combo box, short text", 20, 1, 0, "cd", "cd", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Bytes u = {50, kNumber};
    Entry(u, s.kind, s.element, s.state, s.data);
    u.push_back(0);
    Screen(u);
    HWND c = s.kind == 9 ? pull : combo;
    EXPECT_EQ(TextOf(c), s.shown);
    const HFONT font = FontOf(c);
    EXPECT_EQ(font != dialogFont, s.fitted);
    EXPECT_LE(TextWidth(font, s.shown), WIN32_ComboTextWidth(c));
    EXPECT_EQ(height(c), c == pull ? pullHeight : comboHeight) << "the selection field keeps its height";
  }
  // The refill selected the item equal to the kept text, not the longer
  // one it begins.
  EXPECT_EQ(SendMessageA(pull, CB_GETCOUNT, 0, 0), 3);
  Bytes again = {50, kNumber};
  Entry(again, 9, 0, 0, wide);
  Entry(again, 9, 0, 255, wide + "x," + wide);
  again.push_back(0);
  Screen(again);
  EXPECT_EQ(SendMessageA(pull, CB_GETCURSEL, 0, 0), 1);
  // What the screen shows: the whole long text inside the text field.
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(SendMessageA(pull, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
  SetFocus(GetDlgItem(pane_, 0x6002));
  // The rows of the selection field's text.
  RECT item = info.rcItem;
  item.bottom = item.top + static_cast<LONG>(SendMessageA(pull, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
  InflateRect(&item, -1, -1);
  std::string seen;
  const auto cut = [&] {
    const wintest::Pixels p = Shown(pull);
    RECT outer{};
    GetWindowRect(pull, &outer);
    POINT origin{0, 0};
    ClientToScreen(pull, &origin);
    const int dx = origin.x - outer.left, dy = origin.y - outer.top;
    const InkSpan ink =
        InkColumns(p, GetSysColor(COLOR_WINDOW), item.left + dx, item.top + dy, item.right + dx, item.bottom + dy);
    seen = std::to_string(ink.first) + ".." + std::to_string(ink.last) + " in " + std::to_string(item.left + dx) + ".." +
           std::to_string(item.right + dx) + " rows " + std::to_string(item.top + dy) + ".." + std::to_string(item.bottom + dy);
    return ink.first >= 0 && ink.last < item.right + dx - 2;
  };
  InvalidateRect(pull, nullptr, TRUE);
  EXPECT_TRUE(PumpUntil(cut)) << seen;
  // While the user types in the combo box its text and font stay.
  HWND inner = GetWindow(combo, GW_CHILD);
  SendMessageA(inner, WM_CHAR, 'q', 0);
  ASSERT_EQ(WIN32_Record(kNumber)->pendingEdit, combo);
  const std::string typed = TextOf(combo);
  Bytes busy = {50, kNumber};
  Entry(busy, 20, 1, 0, wide);
  busy.push_back(0);
  Screen(busy);
  EXPECT_EQ(TextOf(combo), typed);
  EXPECT_EQ(FontOf(combo), dialogFont);
}

// A bar's marker is drawn by the shared marker painter: with gradients a
// band from the fill colour to a light tint at the marker's place, without
// them a line in the text colour.
TEST_F(Win32DialogPane, ABarDrawsItsMarkerWithTheMarkerPainter) {
  ASSERT_TRUE(ProgramClassesAndFonts());
  Win32SystemFunctions& sys = WIN32_System();
  const Win32SystemFunctions kept = sys;
  Bytes b = {49, kNumber};
  Element(b, 8, 39, 3, 0, 0, "");
  b.push_back(0);
  Screen(b);
  HWND bar = GetDlgItem(pane_, 0x1000);
  ASSERT_NE(bar, nullptr);
  RECT r{};
  GetClientRect(bar, &r);
  const int inner = r.right - 4;
  // Full, the marker at a = 100 (its window character 101).
  const Bytes u = {50, kNumber, 8, 0, 0, 0, 100, 200, 0};
  Screen(u);
  const int at = 2 + *WIN32_BarMarker(inner, 101, WIN32_BarFilled(inner, 201));
  const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT), text = GetSysColor(COLOR_BTNTEXT);
  const COLORREF tint = RGB(GetRValue(fill) * 60 / 100 + 102, GetGValue(fill) * 60 / 100 + 102,
                            GetBValue(fill) * 60 / 100 + 102);
  ASSERT_NE(wintest::Rgb(fill), wintest::Rgb(text));
  const auto gradient = reinterpret_cast<Win32SystemFunctions::GradientFillFn>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("Msimg32.dll"), "GradientFill")));
  ASSERT_NE(gradient, nullptr);
  const struct {
    bool shaded;
    COLORREF atMarker, beside;  // at the place and one pixel to its left
  } cases[] = {{false, text, fill}, {true, tint, fill}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shaded ? "with gradients" : "solid");
    sys.gradientFill = c.shaded ? gradient : nullptr;
    sys.visualStyles = c.shaded;
    InvalidateRect(bar, nullptr, TRUE);
    const int y = r.bottom / 2;
    EXPECT_TRUE(PumpUntil([&] {
      const wintest::Pixels p = Shown(bar);
      const bool band = !c.shaded || (!Near(p.At(at - 1, y), fill) && !Near(p.At(at + 2, y), fill));
      return Near(p.At(at, y), c.atMarker) && band && p.At(at - 7, y) == wintest::Rgb(fill) &&
             p.At(at + 7, y) == wintest::Rgb(fill);
    })) << std::hex << Shown(bar).At(at, y) << " at " << std::dec << at;
    const wintest::Pixels p = Shown(bar);
    EXPECT_NE(p.At(at - 1, y), wintest::Rgb(text)) << "one marker, not two";
    if (!c.shaded) {
      EXPECT_EQ(p.At(at - 1, y), wintest::Rgb(c.beside));
    }
  }
  sys = kept;
}

// A right click on the pane remembers where the pointer was, for the
// pop-up menu that the core answers with, and reports the place; from the
// keyboard the place is where the cursor stands.
TEST_F(Win32DialogPane, TheContextMenuRemembersThePointerPosition) {
  Build();
  SetForegroundWindow(frame_);
  RECT pane{};
  GetWindowRect(pane_, &pane);
  const POINT click{pane.right - 30, pane.bottom - 30};  // no control there
  SetCursorPos(click.x, click.y);
  PumpUntil([] { return true; });
  Posted();
  for (DWORD flags : {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP}) {
    INPUT i{};
    i.type = INPUT_MOUSE;
    i.mi.dwFlags = flags;
    SendInput(1, &i, sizeof i);
  }
  const std::vector<std::uint16_t> want = {0x620B, kNumber, 1, static_cast<std::uint16_t>(click.x),
                                           static_cast<std::uint16_t>(click.y)};
  std::vector<std::uint16_t> posted;
  EXPECT_TRUE(PumpUntil([&] {
    for (int i = 2; i < SYS_InputFill(); ++i) posted.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    return std::search(posted.begin(), posted.end(), want.begin(), want.end()) != posted.end();
  }));
  EXPECT_EQ(WIN32_PointerPosition().x, click.x);
  EXPECT_EQ(WIN32_PointerPosition().y, click.y);
  // From the keyboard (-1): the cursor's place.
  SetCursorPos(pane.left + 40, pane.top + 50);
  SendMessageA(pane_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane_), -1);
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x620B, kNumber, 1, static_cast<std::uint16_t>(pane.left + 40),
                                                  static_cast<std::uint16_t>(pane.top + 50)}));
  EXPECT_EQ(WIN32_PointerPosition().y, pane.top + 50);
}

// Typed text that is not reported yet stands out in colour 24, in edit
// fields and in the edit of a combo box (whose colour request goes to the
// combo box first); once reported it is drawn as before.
TEST_F(Win32DialogPane, UnreportedTextStandsOutUntilItIsReported) {
  ASSERT_TRUE(ProgramClassesAndFonts());
  Bytes b = {49, kNumber};
  Element(b, 6, 39, 3, 0, 0, "");
  Element(b, 15, 39, 11, 0, 4, "");
  Element(b, 20, 39, 15, 0, 12, "");
  Element(b, 27, 39, 19, 0, 16, "");  // reports every change: never marked
  Element(b, 32, 19, 23, 0, 20, "Run");
  b.push_back(0);
  Screen(b);
  const COLORREF marked = WIN32_PaletteColour(24);
  ASSERT_NE(wintest::Rgb(marked), wintest::Rgb(GetSysColor(COLOR_WINDOWTEXT)));
  HWND button = GetDlgItem(pane_, 0x6004);
  const struct {
    const char* what;
    int id;
    bool combo;
    bool stands;
  } cases[] = {
      {"edit field", 0x2000, false, true},
      {"multi-line edit", 0x2001, false, true},
      {"combo box", 0x5002, true, true},
      {"combo box reporting every change", 0x5003, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND control = GetDlgItem(pane_, c.id);
    ASSERT_NE(control, nullptr);
    HWND edit = c.combo ? GetWindow(control, GW_CHILD) : control;
    SetFocus(edit);
    for (char ch : std::string("WWWW")) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(ch), 0);
    const auto count = [&] { return CountColour(Shown(control), marked); };
    if (c.stands) {
      EXPECT_TRUE(PumpUntil([&] { return count() > 10; }));
    } else {
      PumpUntil([&] { return CountColour(Shown(control), GetSysColor(COLOR_WINDOWTEXT)) > 10; });
      EXPECT_EQ(count(), 0);
    }
    // The button reports it; the text keeps its place, in the window's text
    // colour.
    SendMessageA(button, BM_CLICK, 0, 0);
    const std::vector<std::uint16_t> posted = Posted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front(), 0x6211);
    EXPECT_TRUE(PumpUntil([&] {
      return count() == 0 && CountColour(Shown(control), GetSysColor(COLOR_WINDOWTEXT)) > 10;
    })) << count();
  }
}

}  // namespace
