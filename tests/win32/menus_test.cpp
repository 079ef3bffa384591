// The menus, tool bar and status bar of kvnview-win's frame, built from the
// core's requests: owner-drawn items with their icons, mnemonics and
// right-aligned key texts, the accelerators from the key names, the
// built-in Edit and Window items, the tool-bar buttons and the break
// button, the status fields and their clicks, and the pictures of icons.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winicons.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winmenutext.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpicture.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/wintoolbar.h"
#include "tests/win32/win_program.h"
#include "core/host/os.h"
#include "core/host/platform.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}

// Builds request bytes: numbers as bytes, texts with their zero.
struct Request {
  Bytes b;
  Request& Byte(int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Request& Word(int v) { return Byte(v & 0xFF).Byte(v >> 8 & 0xFF); }
  Request& Text(std::string_view t) {
    b.insert(b.end(), t.begin(), t.end());
    return Byte(0);
  }
  Request& Item(int entry, int id, std::string_view text, int special = 0) {
    Byte(entry).Word(id);
    if (special) Byte(special);
    return Text(text);
  }
};

// A bitmap to paint into.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  std::uint32_t At(int x, int y) const {
    GdiFlush();
    return static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

const Win32MenuItemRecord* RecordOf(HMENU menu, int position) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_FTYPE | MIIM_ID;
  if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return nullptr;
  if (!(info.fType & MFT_OWNERDRAW) || !WIN32_IsMenuRecord(info.dwItemData)) return nullptr;
  return reinterpret_cast<const Win32MenuItemRecord*>(info.dwItemData);
}

int PositionOf(HMENU menu, UINT id) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i)
    if (GetMenuItemID(menu, i) == id) return i;
  return -1;
}

// The program's window classes, registered for this suite when no other
// suite of the process did so, and taken back after it.
constexpr const char* kClassNames[] = {
    "KVN",          "KVNCHILD",     "KVNDIALOG",    "KVNEDITCHILD",  "KVNTOOLTIP",    "KVNDATA",
    "KVNDIALOG2",   "KVNSUBDIALOG", "KVNBOX",       "KVNDIALOGTEXT", "KVNDIALOGBAR",  "KVNSCALE",
    "KVNSPLIT",     "KVNSCROLLDRAG", "KVNSCROLLBUTTON", "KVNTABS",   "KVNSOFTKEYS",   "KVNSOFTBUTTON",
    "KVNSTATUSBAR", "KVNCOMMAND",   "KVNMESSAGE",   "KVNPROMPT"};
bool g_registeredHere = false;

class Win32Menus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA known{};
    if (GetClassInfoA(instance, "KVN", &known)) return;
    g_registeredHere = WIN32_RegisterClasses() != 0;
  }
  static void TearDownTestSuite() {
    if (!g_registeredHere) return;
    for (const char* name : kClassNames) UnregisterClassA(name, GetModuleHandleA(nullptr));
    g_registeredHere = false;
  }
  void SetUp() override {
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    d.instance = GetModuleHandleA(nullptr);
    d.mdiMode = true;
    d.busy = false;
    d.owner = nullptr;
    WNDCLASSA known{};
    ASSERT_TRUE(GetClassInfoA(d.instance, "KVN", &known));
    d.mdiClient = nullptr;
    d.commandArea = nullptr;
    frame_ = CreateWindowA("KVN", "KORVANE", WS_OVERLAPPEDWINDOW, 10, 10, 800, 500, nullptr, nullptr, d.instance,
                           nullptr);
    ASSERT_NE(frame_, nullptr);
    d.frame = frame_;
    d.layoutPending = false;
    WIN32_LayoutFrame(frame_);
    SYS_InitInputQueue();
  }
  void TearDown() override {
    Win32DisplayState& d = WIN32_Display();
    d.frontEnd = Win32FrontEnd::Running;
    if (IsWindow(frame_)) DestroyWindow(frame_);
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    d.frame = nullptr;
    WIN32_SetBoxHook(nullptr);
  }
  // The main menu of the tests: File with an accelerated and a checked item,
  // Edit with a translation, Window; in two requests.
  void BuildMainMenu() {
    Request first;
    first.Byte(1)
        .Item(4, 0, "&File", 1)
        .Item(2, 5, "[:load]&Open..., CTRL+O")
        .Item(0x22, 6, "Chec&ked;F3")
        .Item(16, 0xFFFF, "")
        .Item(0x82, 7, "&Greyed")
        .Item(8, 0, "")
        .Item(4, 0, "&Edit", 2)
        .Item(10, 0, "Cut\x01" "Aus&schneiden")
        .Item(8, 0, "")
        .Byte(255);
    WIN32_BuildMenu(first.b, 0);
    EXPECT_EQ(GetMenu(frame_), nullptr) << "the menu shows only after its last request";
    Request second;
    second.Byte(255).Item(4, 0, "&Window", 3).Item(8, 0, "").Byte(0);
    WIN32_BuildMenu(second.b, 0);
  }
  HWND frame_ = nullptr;
};

TEST_F(Win32Menus, TheMenuBarFromTwoRequests) {
  BuildMainMenu();
  HMENU bar = GetMenu(frame_);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 3);
  char name[32] = {};
  GetMenuStringA(bar, 0, name, sizeof name, MF_BYPOSITION);
  EXPECT_STREQ(name, "&File");
  // File: the items as owner-drawn records, the checked and greyed states.
  HMENU file = GetSubMenu(bar, 0);
  ASSERT_EQ(file, WIN32_FileMenu());
  const Win32MenuItemRecord* open = RecordOf(file, 0);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->label, "&Open...\tCTRL+O");
  EXPECT_EQ(open->icon, ":load");
  EXPECT_EQ(GetMenuItemID(file, 0), 517u);
  EXPECT_EQ(RecordOf(file, 1)->label, "Chec&ked\tF3");
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_EQ(RecordOf(file, 2)->kind, kWin32ItemSeparator);
  EXPECT_TRUE(GetMenuState(file, 3, MF_BYPOSITION) & MF_GRAYED);
  // Edit: the built-in items, one of them translated, Find the default.
  HMENU edit = GetSubMenu(bar, 1);
  EXPECT_EQ(GetMenuItemID(edit, 0), 91u);
  const int cut = PositionOf(edit, 89);
  ASSERT_GE(cut, 0);
  EXPECT_EQ(RecordOf(edit, cut)->label, "Aus&schneiden\tCtrl+X");
  EXPECT_EQ(RecordOf(edit, PositionOf(edit, 88))->label, "&Copy\tCtrl+C");
  EXPECT_EQ(GetMenuDefaultItem(edit, FALSE, 0), 94u);
  // Window: the arrangement items in the MDI mode, then the window list.
  HMENU window = GetSubMenu(bar, 2);
  EXPECT_EQ(window, WIN32_WindowMenu());
  EXPECT_GE(PositionOf(window, 97), 0);
  EXPECT_GE(PositionOf(window, 100), 0);
  // The accelerators: Ctrl+O and the five fixed ones.
  const auto accels = WIN32_Accelerators();
  ASSERT_EQ(accels.size(), 6u);
  EXPECT_EQ(accels[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(accels[0].key, 'O');
  EXPECT_EQ(accels[0].cmd, 517);
  EXPECT_EQ(CopyAcceleratorTableA(WIN32_AcceleratorTable(), nullptr, 0), 6);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(Win32Menus, CtrlOChoosesTheItemAndTheCoreGetsItsCommand) {
  BuildMainMenu();
  BYTE keys[256] = {};
  ASSERT_TRUE(GetKeyboardState(keys));
  BYTE pressed[256];
  std::copy(std::begin(keys), std::end(keys), std::begin(pressed));
  pressed[VK_CONTROL] = 0x80;
  SetKeyboardState(pressed);
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  MSG key{frame_, WM_KEYDOWN, 'O', 0x00180001, 0, {}};
  const int translated = TranslateAcceleratorA(frame_, WIN32_AcceleratorTable(), &key);
  SetKeyboardState(keys);
  EXPECT_NE(translated, 0);
  ASSERT_EQ(SYS_InputFill(), 3);
  EXPECT_EQ(SYS_InputWord(2), 0x4205);  // 0x4200 + the menu file's identifier 5
}

TEST_F(Win32Menus, WithoutMdiNoArrangementItems) {
  WIN32_Display().mdiMode = false;
  BuildMainMenu();
  HMENU window = WIN32_WindowMenu();
  ASSERT_NE(window, nullptr);
  for (int id = 97; id <= 100; ++id) EXPECT_LT(PositionOf(window, static_cast<UINT>(id)), 0) << id;
  WIN32_Display().mdiMode = true;
}

TEST_F(Win32Menus, HiddenWindowsAreGreyedInTheWindowList) {
  HWND shown = CreateWindowA("KVNCHILD", "Shown", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 50, nullptr, nullptr,
                             WIN32_Display().instance, nullptr);
  HWND hidden = CreateWindowA("KVNCHILD", "Hidden", WS_OVERLAPPEDWINDOW, 0, 0, 100, 50, nullptr, nullptr,
                              WIN32_Display().instance, nullptr);
  WIN32_Record(3)->frame = shown;
  WIN32_Record(9)->frame = hidden;
  BuildMainMenu();
  HMENU window = WIN32_WindowMenu();
  const int a = PositionOf(window, 256 + 3), b = PositionOf(window, 256 + 9);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(RecordOf(window, a)->label, "Shown");
  EXPECT_FALSE(GetMenuState(window, static_cast<UINT>(a), MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(window, static_cast<UINT>(b), MF_BYPOSITION) & MF_GRAYED);
  WIN32_Record(3)->frame = nullptr;
  WIN32_Record(9)->frame = nullptr;
  DestroyWindow(shown);
  DestroyWindow(hidden);
}

TEST_F(Win32Menus, RecentFilesFollowTheFileMenu) {
  BuildMainMenu();
  Request recent;
  recent.Text("[:load]one.cmm").Text("two.cmm").Byte(0);
  WIN32_SetRecentFiles(recent.b, 0);
  HMENU file = WIN32_FileMenu();
  const int one = PositionOf(file, 384), two = PositionOf(file, 385);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  EXPECT_EQ(RecordOf(file, one)->label, "one.cmm");
  EXPECT_EQ(RecordOf(file, one)->icon, ":load");
  Request fewer;
  fewer.Text("three.cmm").Byte(0);
  WIN32_SetRecentFiles(fewer.b, 0);
  EXPECT_EQ(RecordOf(file, PositionOf(file, 384))->label, "three.cmm");
  EXPECT_LT(PositionOf(file, 385), 0);
}

TEST_F(Win32Menus, TheMnemonicSearch) {
  BuildMainMenu();
  HMENU file = WIN32_FileMenu();
  EXPECT_EQ(WIN32_MenuChar(file, 'o'), MAKELRESULT(0, MNC_EXECUTE));
  EXPECT_EQ(WIN32_MenuChar(file, 'K'), MAKELRESULT(1, MNC_EXECUTE));
  EXPECT_EQ(WIN32_MenuChar(file, 'z'), 0);
  HMENU edit = GetSubMenu(GetMenu(frame_), 1);
  EXPECT_EQ(WIN32_MenuChar(edit, 's'), MAKELRESULT(PositionOf(edit, 89), MNC_EXECUTE));
}

TEST_F(Win32Menus, AnItemIsDrawnWithItsIconAndItsKeyTextAtTheRight) {
  BuildMainMenu();
  HMENU file = WIN32_FileMenu();
  MEASUREITEMSTRUCT measure{};
  measure.CtlType = ODT_MENU;
  measure.itemID = 517;
  measure.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(file, 0));
  WIN32_MeasureMenuItem(frame_, measure);
  EXPECT_GE(measure.itemHeight, 20u);
  EXPECT_GT(measure.itemWidth, 25u);
  const int width = 240, height = 22;
  Canvas canvas(width, height);
  DRAWITEMSTRUCT draw{};
  draw.CtlType = ODT_MENU;
  draw.itemID = 517;
  draw.itemAction = ODA_DRAWENTIRE;
  draw.hDC = canvas.dc();
  draw.rcItem = RECT{0, 0, width, height};
  draw.itemData = measure.itemData;
  WIN32_DrawMenuItem(draw);
  // The icon: 16 x 16 in the middle of the 20-pixel column, the colours of
  // its picture text where the mask is opaque.
  const std::string text = *WIN32_DescriptionText(":load");
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(text, true);
  const Win32PictureMask mask = WIN32_MakeMask(text);
  int opaque = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      if (mask[static_cast<std::size_t>(r * 2 + c / 8)] & (0x80 >> (c & 7))) continue;
      ++opaque;
      const int i = indexes[r][c];
      const COLORREF want = i == 7 ? GetSysColor(COLOR_MENU) : WIN32_PaletteColour(kWin32PicturePaletteBase + i);
      EXPECT_EQ(canvas.At(2 + c, 3 + r), wintest::Rgb(want)) << r << "," << c;
    }
  EXPECT_GT(opaque, 20);
  // The label from 22 pixels in, the key text ending before the check-mark
  // width at the right, nothing between them.
  const std::uint32_t ink = wintest::Rgb(GetSysColor(COLOR_MENUTEXT));
  int leftmost = width, rightmost = -1;
  for (int x = 20; x < width; ++x)
    for (int y = 0; y < height; ++y)
      if (canvas.At(x, y) == ink) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
  EXPECT_GE(leftmost, 22);
  EXPECT_LT(leftmost, 30);
  const int end = width - 2 - GetSystemMetrics(SM_CXMENUCHECK);
  EXPECT_LE(rightmost, end);
  EXPECT_GT(rightmost, end - 4);
  int gap = 0, longest = 0;
  for (int x = leftmost; x <= rightmost; ++x) {
    bool any = false;
    for (int y = 0; y < height; ++y) any = any || canvas.At(x, y) == ink;
    gap = any ? 0 : gap + 1;
    longest = std::max(longest, gap);
  }
  EXPECT_GT(longest, 60) << "the key text stands apart at the right";
}

// The items' backgrounds in the painter's colours: the icon column in the
// button face (palette 2) beside the menu colour, a selected item in the
// highlight (palette 30) with the highlight text (palette 31), a separator's
// column in the button face when it differs from the menu colour.
TEST_F(Win32Menus, ItemBackgroundsTakeThePaintersColours) {
  BuildMainMenu();
  Win32Palette& palette = WIN32_Display().settings.palette;
  const auto set = [&](int i, int red, int green, int blue) {
    Win32PaletteEntry& e = palette[static_cast<std::size_t>(i)];
    e.systemIndex = -1;
    e.red = static_cast<std::uint16_t>(red);
    e.green = static_cast<std::uint16_t>(green);
    e.blue = static_cast<std::uint16_t>(blue);
  };
  set(2, 10, 200, 30);
  set(30, 200, 20, 150);
  set(31, 250, 250, 5);
  WIN32_ComputePalette();
  WIN32_CreatePaintObjects();
  const std::uint32_t face = 0x0AC81E, highlight = 0xC81496, highlightText = 0xFAFA05;
  const std::uint32_t menu = wintest::Rgb(GetSysColor(COLOR_MENU));
  HMENU file = WIN32_FileMenu();
  const int width = 200, height = 22;
  const auto draw = [&](int position, UINT state) {
    auto canvas = std::make_unique<Canvas>(width, height);
    DRAWITEMSTRUCT d{};
    d.CtlType = ODT_MENU;
    d.itemAction = ODA_DRAWENTIRE;
    d.itemState = state;
    d.hDC = canvas->dc();
    d.rcItem = RECT{0, 0, width, height};
    d.itemData = reinterpret_cast<ULONG_PTR>(RecordOf(file, position));
    WIN32_DrawMenuItem(d);
    return canvas;
  };
  const auto count = [&](const Canvas& c, int left, int right, std::uint32_t colour) {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = left; x < right; ++x) n += c.At(x, y) == colour ? 1 : 0;
    return n;
  };
  // "Checked" (position 1) has no icon: its column is all background.
  const auto plain = draw(1, 0);
  EXPECT_EQ(count(*plain, 0, 20, face), 20 * height) << "the icon column";
  EXPECT_EQ(plain->At(width - 1, 0), menu);
  const auto chosen = draw(1, ODS_SELECTED);
  EXPECT_EQ(chosen->At(1, 1), highlight);
  EXPECT_EQ(chosen->At(width - 1, 0), highlight);
  EXPECT_GT(count(*chosen, 22, width, highlightText), 10) << "the label in the highlight text";
  const auto separator = draw(2, 0);
  EXPECT_EQ(count(*separator, 0, 20, face), 20 * height) << "the separator's column";
  EXPECT_EQ(separator->At(width - 1, 0), menu);
  WIN32_Display().settings = Win32DisplaySettings{};
  WIN32_ComputePalette();
  WIN32_CreatePaintObjects();
}

TEST_F(Win32Menus, APopupMenuWaitsForTheNextEventWait) {
  Request popup;
  popup.Byte(3).Word(10).Word(10).Item(2, 1, "&One").Item(9, 2, "Title").Byte(0);
  WIN32_BuildMenu(popup.b, 0);
  EXPECT_EQ(GetMenu(frame_), nullptr);
  EXPECT_TRUE(g_boxes.empty());
  // The next event wait shows it at the pointer; a timer of the menu's own
  // loop looks at it and closes it.
  static bool shown;
  shown = false;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    HWND menu = FindWindowA("#32768", nullptr);
    shown = shown || (menu && IsWindowVisible(menu));
    if (shown) EndMenu();
  });
  WIN32_TrackPendingPopup();
  KillTimer(nullptr, timer);
  EXPECT_TRUE(shown) << "the pop-up menu was shown";
}

TEST_F(Win32Menus, ToolBarButtonsAndTheBreakButton) {
  HWND bar = WIN32_ToolBar();
  ASSERT_NE(bar, nullptr);
  Request first;
  first.Byte(1).Byte(2).Word(3).Text("Go").Text("[:go]").Byte(16).Word(0).Text("").Text("");
  first.Byte(2).Word(0xFFFF).Text("Break").Text("STOP").Byte(0);
  WIN32_ToolBarRequest(first.b, 0);
  HWND built = WIN32_ToolBar();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(SendMessageA(built, TB_BUTTONCOUNT, 0, 0), 3);
  EXPECT_STREQ(WIN32_ToolBarTip(515), "Go");
  EXPECT_FALSE(SendMessageA(built, TB_ISBUTTONENABLED, kWin32BreakCommand, 0));
  WIN32_Display().busy = true;
  WIN32_UpdateBreakButton();
  EXPECT_TRUE(SendMessageA(built, TB_ISBUTTONENABLED, kWin32BreakCommand, 0));
  WIN32_Display().busy = false;
  WIN32_UpdateBreakButton();
  EXPECT_FALSE(SendMessageA(built, TB_ISBUTTONENABLED, kWin32BreakCommand, 0));
  // Customising: the frame allows it and describes each button from the
  // table, with its text; past the table it has nothing to say.
  const auto notify = [&](UINT code, NMTOOLBARA& n) {
    n.hdr.hwndFrom = built;
    n.hdr.idFrom = kWin32ToolBarId;
    n.hdr.code = code;
    return SendMessageA(frame_, WM_NOTIFY, kWin32ToolBarId, reinterpret_cast<LPARAM>(&n));
  };
  NMTOOLBARA query{};
  EXPECT_EQ(notify(TBN_QUERYINSERT, query), 1);
  EXPECT_EQ(notify(TBN_QUERYDELETE, query), 1);
  char text[64] = {};
  NMTOOLBARA info{};
  info.iItem = 0;
  info.pszText = text;
  info.cchText = sizeof text;
  EXPECT_EQ(notify(TBN_GETBUTTONINFOA, info), 1);
  EXPECT_EQ(info.tbButton.idCommand, 515);
  EXPECT_STREQ(text, "Go");
  info.iItem = 3;
  EXPECT_EQ(notify(TBN_GETBUTTONINFOA, info), 0);
  // Mode 255 adds to the present tool bar.
  Request more;
  more.Byte(255).Byte(2).Word(4).Text("Step").Text(":step").Byte(0);
  WIN32_ToolBarRequest(more.b, 0);
  EXPECT_EQ(WIN32_ToolBar(), built);
  EXPECT_EQ(SendMessageA(built, TB_BUTTONCOUNT, 0, 0), 4);
  // Another mode builds it anew.
  Request anew;
  anew.Byte(1).Byte(2).Word(4).Text("Step").Text(":step").Byte(0);
  WIN32_ToolBarRequest(anew.b, 0);
  EXPECT_EQ(SendMessageA(WIN32_ToolBar(), TB_BUTTONCOUNT, 0, 0), 1);
  EXPECT_EQ(WIN32_ToolBarTip(515), nullptr);
}

TEST_F(Win32Menus, TheBarsRequestLaysOutOnlyOnAChange) {
  const Win32DisplayState& d = WIN32_Display();
  ASSERT_NE(d.mdiClient, nullptr);
  // Moved away: a request with the present settings leaves it there.
  MoveWindow(d.mdiClient, 0, 300, 50, 50, FALSE);
  const Bytes same = {1, 1};
  WIN32_BarsRequest(same, 0);
  RECT r{};
  GetWindowRect(d.mdiClient, &r);
  POINT at{r.left, r.top};
  ScreenToClient(frame_, &at);
  EXPECT_EQ(at.y, 300);
  // Without the tool bar the client starts at the top.
  const Bytes noTools = {0, 1};
  WIN32_BarsRequest(noTools, 0);
  GetWindowRect(d.mdiClient, &r);
  at = POINT{r.left, r.top};
  ScreenToClient(frame_, &at);
  EXPECT_EQ(at.y, 0);
  EXPECT_FALSE(IsWindowVisible(WIN32_ToolBar()));
  const Bytes both = {1, 1};
  WIN32_BarsRequest(both, 0);
  GetWindowRect(d.mdiClient, &r);
  at = POINT{r.left, r.top};
  ScreenToClient(frame_, &at);
  EXPECT_EQ(at.y, WIN32_ToolBarHeight());
}

// Where the word is in the input queue (-1: not there).
int QueuedAt(std::uint16_t word) {
  for (int i = 0; i < SYS_InputFill(); ++i)
    if (SYS_InputWord(i) == word) return i;
  return -1;
}

TEST_F(Win32Menus, AChangeOfTheBarsIsReportedAtTheNextWait) {
  const Win32DisplayState& d = WIN32_Display();
  ASSERT_NE(d.mdiClient, nullptr);
  // The host's waits run on this layer's pump for the test, the core
  // busy so that the records stay queued.  (The frame's timers may add
  // empty records meanwhile.)
  struct Pump {
    Pump() {
      OS_RegisterDisplay();
      SCR_SetBusy(1);
    }
    ~Pump() {
      SCR_SetBusy(0);
      OS_SetDisplayHooks(nullptr);
    }
  } pump;
  OS_WaitEvents(0);
  SYS_InitInputQueue();
  const Bytes same = {1, 1}, noStatus = {1, 0};
  WIN32_BarsRequest(same, 0);
  OS_WaitEvents(0);
  EXPECT_EQ(QueuedAt(0x6206), -1) << "nothing changed, nothing reported";
  WIN32_BarsRequest(noStatus, 0);
  EXPECT_EQ(QueuedAt(0x6206), -1) << "the report waits for the event wait";
  OS_WaitEvents(0);
  RECT area{};
  GetClientRect(d.mdiClient, &area);
  const int at = QueuedAt(0x6206);
  ASSERT_GE(at, 0);
  EXPECT_EQ(SYS_InputWord(at + 1), area.right);
  EXPECT_EQ(SYS_InputWord(at + 2), area.bottom);
  // Once only.
  SYS_InitInputQueue();
  OS_WaitEvents(0);
  EXPECT_EQ(QueuedAt(0x6206), -1);
  WIN32_BarsRequest(same, 0);
}

TEST_F(Win32Menus, TheDialogImagesOfAWindowAreReleased) {
  Win32WindowRecord* r = WIN32_Record(5);
  ASSERT_NE(r, nullptr);
  Win32Picture stop = WIN32_IconFromText(":stop");
  ASSERT_NE(stop.icon, nullptr);
  HBITMAP image = std::exchange(stop.image, nullptr), mask = std::exchange(stop.mask, nullptr);
  HICON icon = std::exchange(stop.icon, nullptr);
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 1, 1);
  ASSERT_NE(list, nullptr);
  r->dialogImages[0] = Win32DialogImageEntry{{image, mask, nullptr}, icon, list, 0, "Stop"};
  HBITMAP second = WIN32_PictureBitmap(*WIN32_DescriptionText(":go"), false, false);
  r->dialogImages[1].bitmaps[0] = second;
  r->dialogImageCount = 2;
  WIN32_FreeDialogImages(5);
  EXPECT_EQ(r->dialogImageCount, 0u);
  for (HGDIOBJ gone : {static_cast<HGDIOBJ>(image), static_cast<HGDIOBJ>(mask), static_cast<HGDIOBJ>(second)})
    EXPECT_EQ(GetObjectType(gone), 0u);
  ICONINFO info{};
  EXPECT_FALSE(GetIconInfo(icon, &info));
  EXPECT_TRUE(r->dialogImages[0].label.empty());
  EXPECT_EQ(r->dialogImages[0].imageList, nullptr);
  // Nothing left to release: a second call changes nothing.
  WIN32_FreeDialogImages(5);
  EXPECT_EQ(r->dialogImageCount, 0u);
}

TEST_F(Win32Menus, StatusFieldsTextsAndClicks) {
  HWND bar = WIN32_StatusBar();
  ASSERT_NE(bar, nullptr);
  Request fields;
  fields.Byte(255).Byte(0).Byte(255).Byte(10).Byte(20).Byte(5).Byte(0);
  WIN32_StatusRequest(fields.b, 0);
  const auto f = WIN32_StatusFields();
  ASSERT_EQ(f.size(), 4u);
  RECT client{};
  GetClientRect(bar, &client);
  HDC dc = GetDC(bar);
  SelectObject(dc, WIN32_Fonts().dialog[0]);
  const auto width = [dc](std::string_view t) {
    SIZE s{};
    GetTextExtentPoint32A(dc, t.data(), static_cast<int>(t.size()), &s);
    return static_cast<int>(s.cx);
  };
  EXPECT_EQ(f[3].right, client.right - 20);
  EXPECT_EQ(f[3].left, f[3].right - width("WWXXE") - 8);
  EXPECT_EQ(f[2].right, f[3].left - 2);
  EXPECT_EQ(f[2].left, f[2].right - width("WWXXEEeeeeeejjjjjjjj") - 8);
  EXPECT_EQ(f[1].left, f[1].right - width("WWXXEEeeee") - 8);
  EXPECT_EQ(f[0].left, 0);
  EXPECT_EQ(f[0].right, f[1].left - 2);
  ReleaseDC(bar, dc);
  // Texts: into a field, and emphasised into field 0.
  Request text;
  text.Byte(2).Byte(0).Text("running");
  EXPECT_EQ(WIN32_StatusRequest(text.b, 0), text.b.size());
  EXPECT_EQ(WIN32_StatusFields()[2].text, "running");
  WIN32_StatusText("stopped", true);
  EXPECT_EQ(WIN32_StatusFields()[0].text, "stopped");
  EXPECT_EQ(WIN32_StatusFields()[0].attribute, 1);
  // A double click on field 2 posts 0x6223 with 130.
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  const int x = (f[2].left + f[2].right) / 2;
  // (The core busy: the event stays in the queue instead of being dispatched.)
  SCR_SetBusy(1);
  SendMessageA(bar, WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, 5));
  SCR_SetBusy(0);
  ASSERT_EQ(SYS_InputFill(), 4);
  EXPECT_EQ(SYS_InputWord(2), 0x6223);
  EXPECT_EQ(SYS_InputWord(3), 130);
}

// The fields' attributes 1-6 in the painter's colours, as the X display
// shows them: backgrounds P24, P40, P75, P70, P68, P67, the text in the
// highlight text colour on 1, 2, 5 and 6 and in the normal one on 3 and 4;
// attribute 0 keeps the bar's own background.
TEST_F(Win32Menus, StatusFieldsTakeThePaintersColours) {
  WIN32_ComputePalette();
  WIN32_CreatePaintObjects();
  ShowWindow(frame_, SW_SHOWNOACTIVATE);
  HWND bar = WIN32_StatusBar();
  ASSERT_NE(bar, nullptr);
  Request fields;
  fields.Byte(255).Byte(0);
  for (int i = 0; i < 8; ++i) fields.Byte(8);
  fields.Byte(0);
  WIN32_StatusRequest(fields.b, 0);
  for (int i = 0; i <= 7; ++i) {
    Request text;
    text.Byte(static_cast<std::uint8_t>(i)).Byte(static_cast<std::uint8_t>(i)).Text("IIII");
    WIN32_StatusRequest(text.b, 0);
  }
  UpdateWindow(bar);
  RECT r{};
  GetWindowRect(bar, &r);
  const auto P = [](int i) { return wintest::Rgb(WIN32_PaletteColour(i)); };
  const auto f = WIN32_StatusFields();
  ASSERT_EQ(f.size(), 8u);
  // Wine hands what was painted to the X server a moment later: the screen
  // is looked at until field 1 shows its background.
  wintest::Pixels shot;
  for (const DWORD until = GetTickCount() + 10000; GetTickCount() < until; Sleep(20)) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    shot = wintest::Screenshot(r);
    if (shot.At(f[1].right - 3, shot.height / 2 + 1) == P(24)) break;
  }
  const std::uint32_t face = shot.At(2, 1);  // above the fields' edges
  struct Case {
    int attribute;
    std::uint32_t background, text;
  };
  const Case cases[] = {{0, face, P(0)},   {1, P(24), P(31)}, {2, P(40), P(31)}, {3, P(75), P(0)},
                        {4, P(70), P(0)},  {5, P(68), P(31)}, {6, P(67), P(31)}, {7, face, P(0)}};
  for (const Case& c : cases) {
    const Win32StatusField& field = f[static_cast<std::size_t>(c.attribute)];
    ASSERT_EQ(field.attribute, c.attribute);
    // Inside the sunken edge, right of the text.
    EXPECT_EQ(shot.At(field.right - 3, shot.height / 2 + 1), c.background) << "attribute " << c.attribute;
    int ink = 0;
    for (int y = 3; y < shot.height - 1; ++y)
      for (int x = field.left + 2; x < field.right - 2; ++x) ink += shot.At(x, y) == c.text ? 1 : 0;
    EXPECT_GT(ink, 4) << "the text of attribute " << c.attribute;
  }
}

TEST_F(Win32Menus, TheNoticeWindowAtThePointer) {
  WIN32_SetPointerPosition(MAKELONG(100, 120));
  Request texts;
  texts.Text("first line").Text("the second, longer line");
  WIN32_ShowLargeTip(texts.b, 0);
  HWND notice = WIN32_LargeTip();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(wintest::ClassOf(notice), "KVNTOOLTIP");
  EXPECT_EQ(GetCapture(), notice);
  RECT r{};
  GetWindowRect(notice, &r);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 130);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, WIN32_Fonts().dialog[0]);
  SIZE wide{};
  GetTextExtentPoint32A(dc, "the second, longer line", 23, &wide);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(r.right - r.left, wide.cx + 6);
  RECT client{};
  // A second request replaces it; a click in its lower half closes it and
  // tells the core.
  WIN32_ShowLargeTip(texts.b, 0);
  EXPECT_FALSE(IsWindow(notice));
  notice = WIN32_LargeTip();
  GetClientRect(notice, &client);
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  SCR_SetBusy(1);
  SendMessageA(notice, WM_LBUTTONDOWN, 0, MAKELPARAM(5, client.bottom - 2));
  SCR_SetBusy(0);
  EXPECT_FALSE(IsWindow(notice));
  EXPECT_EQ(WIN32_LargeTip(), nullptr);
  ASSERT_EQ(SYS_InputFill(), 3);
  EXPECT_EQ(SYS_InputWord(2), 0x621E);
}

TEST_F(Win32Menus, AWindowToolTipOverCellsAndItsRemoval) {
  HWND window = CreateWindowA("KVNCHILD", "tips", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                              WIN32_Display().instance, nullptr);
  Win32WindowRecord* record = WIN32_Record(5);
  record->frame = window;
  record->cellWidth = 8;
  record->cellHeight = 16;
  // Columns 2 to 9 of lines 0 and 1.
  Request tip;
  tip.Byte(5).Byte(0).Byte(9).Byte(1).Byte(2).Byte(0).Text("a tip");
  WIN32_ToolTipRequest(tip.b, 0);
  HWND tips = WIN32_WindowToolTip();
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), 1);
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(SendMessageA(tips, TTM_ENUMTOOLSA, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(info.rect.left, 16);
  EXPECT_EQ(info.rect.top, 0);
  EXPECT_EQ(info.rect.right, 80);
  EXPECT_EQ(info.rect.bottom, 32);
  // The frame's activation removes it.
  SendMessageA(frame_, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(WIN32_WindowToolTip(), nullptr);
  EXPECT_FALSE(IsWindow(tips));
  WIN32_ToolTipRequest(tip.b, 0);
  ASSERT_NE(WIN32_WindowToolTip(), nullptr);
  // An empty text removes it.
  tips = WIN32_WindowToolTip();
  Request none;
  none.Byte(5).Byte(0).Byte(9).Byte(1).Byte(2).Byte(0).Text("");
  WIN32_ToolTipRequest(none.b, 0);
  EXPECT_EQ(WIN32_WindowToolTip(), nullptr);
  EXPECT_FALSE(IsWindow(tips));
  record->frame = nullptr;
  DestroyWindow(window);
}

TEST_F(Win32Menus, ButtonImagesWithLabelsAndTheFittingFont) {
  Win32ButtonImageRequest want;
  want.labelWidth = 60;
  const Win32ButtonImage b = WIN32_MakeButtonImage(frame_, "[:stop]Stop", want);
  ASSERT_NE(b.picture.image, nullptr);
  BITMAP size{};
  GetObjectA(b.picture.image, sizeof size, &size);
  EXPECT_EQ(size.bmWidth, 76);
  EXPECT_EQ(size.bmHeight, 16);
  Canvas canvas(76, 16);
  HDC memory = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(memory, b.picture.image);
  BitBlt(canvas.dc(), 0, 0, 76, 16, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  // The picture at the left on the button face, the label after it.
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(*WIN32_DescriptionText(":stop"), false);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const int i = WIN32_PictureDepth() == 4 ? WIN32_FoldPictureIndex(indexes[r][c]) : indexes[r][c];
      const COLORREF want7 = i == 7 ? GetSysColor(COLOR_BTNFACE) : WIN32_PaletteColour(kWin32PicturePaletteBase + i);
      EXPECT_EQ(canvas.At(c, r), wintest::Rgb(want7)) << r << "," << c;
    }
  int ink = 0;
  for (int x = 16; x < 76; ++x)
    for (int y = 0; y < 16; ++y) ink += canvas.At(x, y) == wintest::Rgb(GetSysColor(COLOR_BTNTEXT)) ? 1 : 0;
  EXPECT_GT(ink, 10);
  // "[[" is a literal bracket: no picture, so no image.
  EXPECT_EQ(WIN32_MakeButtonImage(frame_, "[[x] label", want).picture.image, nullptr);
  // A text too wide for the dialog font gets a smaller one; a short one keeps it.
  const auto& fonts = WIN32_Fonts().dialog;
  HDC dc = GetDC(frame_);
  EXPECT_EQ(WIN32_FitFont(dc, "OK", 5, fonts[0]), fonts[0]);
  EXPECT_EQ(WIN32_FitFont(dc, "A long button label", 2000, fonts[0]), fonts[0]);
  EXPECT_NE(WIN32_FitFont(dc, "A long button label", 20, fonts[0]), fonts[0]);
  ReleaseDC(frame_, dc);
  // Without bitmaps no picture is made.
  WIN32_Display().settings.bitmaps = false;
  EXPECT_EQ(WIN32_MakeButtonImage(frame_, "[:stop]Stop", want).picture.image, nullptr);
  WIN32_Display().settings.bitmaps = true;
}

TEST_F(Win32Menus, AnIconHasThePictureColours) {
  Win32Picture p = WIN32_IconFromText(":stop");
  ASSERT_NE(p.icon, nullptr);
  ASSERT_NE(p.image, nullptr);
  Canvas canvas(16, 16);
  HDC memory = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(memory, p.image);
  BitBlt(canvas.dc(), 0, 0, 16, 16, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(*WIN32_DescriptionText(":stop"), true);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const int i = WIN32_PictureDepth() == 4 ? WIN32_FoldPictureIndex(indexes[r][c]) : indexes[r][c];
      const COLORREF want = i == 7 ? GetSysColor(COLOR_BTNFACE) : WIN32_PaletteColour(kWin32PicturePaletteBase + i);
      EXPECT_EQ(canvas.At(c, r), wintest::Rgb(want)) << r << "," << c;
    }
  EXPECT_EQ(WIN32_IconFromText(":nosuchicon").image, nullptr);
  // "NOBITMAP": no mask, so no icon.
  WIN32_Display().settings.bitmaps = false;
  EXPECT_EQ(WIN32_IconFromText(":stop").icon, nullptr);
  WIN32_Display().settings.bitmaps = true;
}

}  // namespace

namespace {

std::string ProgramDirectory(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  for (const char* file : {"up.txt", "touched.txt", "go"}) DeleteFileA((dir + "\\" + file).c_str());
  return dir;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Keys(std::initializer_list<std::pair<WORD, bool>> keys) {
  std::vector<INPUT> inputs;
  for (const auto& [vk, up] : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(i);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

TEST(Win32MenuProgram, TheFirstMenuShowsItsIconsAndCtrlORunsTheItem) {
  const std::string dir = ProgramDirectory("kvn_menus");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.men") << "MENU\n(\n  POPUP \"&File\"\n  (\n"
                                      "    MENUITEM \"[:load]&Touch,CTRL+O\" \"DO touch.cmm\"\n"
                                      "    MENUITEM \"[:exit]E&xit\" \"QUIT\"\n  )\n)\n";
  std::ofstream(dir + "\\touch.cmm") << "OPEN #1 touched.txt /Create\nCLOSE #1\nQUIT 5\n";
  // The script ends: the program waits at its command line.
  std::ofstream(dir + "\\kvn.cmm") << "MENU.ReProgram kvn.men\nOPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr;
  // (The menus of another process are not open to this one: what shows is
  // looked at on the screen.)
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    return frame && Exists(dir + "\\up.txt") && GetMenu(frame);
  })) << run.Output();
  // Clicking the title of the first menu at the left of the menu bar opens
  // it: its first item shows the picture of ":load" in the icon column and
  // its key text at the right.
  SetForegroundWindow(frame);
  RECT client{};
  GetClientRect(frame, &client);
  POINT origin{0, 0};
  ClientToScreen(frame, &origin);
  SetCursorPos(origin.x + 12, origin.y - GetSystemMetrics(SM_CYMENU) / 2);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof(INPUT));
  const std::string text = *WIN32_DescriptionText(":load");
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(text, true);
  const Win32PictureMask mask = WIN32_MakeMask(text);
  // The program's palette entries 64 and up are the standard colours.
  const Win32Palette palette = Win32DisplaySettings::DefaultPalette();
  RECT popup{};
  POINT icon{-1, -1};
  const auto iconShown = [&] {
    const std::vector<HWND> menus = run.Windows("#32768");
    if (menus.empty() || !GetWindowRect(menus[0], &popup)) return false;
    const wintest::Pixels shot = wintest::Screenshot(popup);
    for (int y = 0; y + 16 <= std::min(shot.height, 40); ++y)
      for (int x = 0; x + 16 <= std::min(shot.width, 30); ++x) {
        bool same = true;
        for (int r = 0; r < 16 && same; ++r)
          for (int c = 0; c < 16 && same; ++c) {
            if (mask[static_cast<std::size_t>(r * 2 + c / 8)] & (0x80 >> (c & 7))) continue;
            const int i = indexes[r][c];
            const std::uint32_t want = i == 7 ? wintest::Rgb(GetSysColor(COLOR_MENU))
                                              : wintest::Rgb(palette[static_cast<std::size_t>(64 + i)].colour);
            same = shot.At(x + c, y + r) == want;
          }
        if (same) {
          icon = POINT{x, y};
          return true;
        }
      }
    return false;
  };
  EXPECT_TRUE(run.WaitFor(iconShown, 10000)) << "the icon of the first item";
  if (icon.x >= 0) {
    // The rows of the first item: the label after the icon column, the key
    // text apart from it and ending before the check-mark width at the right.
    const wintest::Pixels shot = wintest::Screenshot(popup);
    const std::uint32_t ink = wintest::Rgb(GetSysColor(COLOR_MENUTEXT));
    std::vector<bool> column(static_cast<std::size_t>(shot.width), false);
    for (int x = icon.x + 18; x < shot.width; ++x)
      for (int y = icon.y; y < icon.y + 16; ++y)
        if (shot.At(x, y) == ink) column[static_cast<std::size_t>(x)] = true;
    int first = -1, last = -1, gap = 0, longest = 0;
    for (int x = 0; x < shot.width; ++x) {
      if (!column[static_cast<std::size_t>(x)]) {
        if (first >= 0) ++gap;
        continue;
      }
      if (first < 0) first = x;
      longest = std::max(longest, gap);
      gap = 0;
      last = x;
    }
    EXPECT_GE(first, icon.x + 18);
    EXPECT_GT(longest, 12) << "the key text stands apart";
    EXPECT_LT(last, shot.width - GetSystemMetrics(SM_CXMENUCHECK)) << "and ends before the check-mark width";
    EXPECT_GT(last, shot.width - GetSystemMetrics(SM_CXMENUCHECK) - 14);
  }
  Keys({{VK_ESCAPE, false}, {VK_ESCAPE, true}, {VK_ESCAPE, false}, {VK_ESCAPE, true}});
  // Ctrl+O chooses the item: the core runs its command.
  SetForegroundWindow(frame);
  Keys({{VK_CONTROL, false}, {'O', false}, {'O', true}, {VK_CONTROL, true}});
  EXPECT_EQ(run.Wait(20000), 5) << run.Output();
  EXPECT_TRUE(Exists(dir + "\\touched.txt"));
}

}  // namespace

namespace {

TEST(Win32MenuProgram, TheToolBarShowsItsPicturesAndTheBreakButtonFollowsARunningScript) {
  const std::string dir = ProgramDirectory("kvn_tools");
  DeleteFileA((dir + "\\down.txt").c_str());
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.men") << "TOOLBAR\n(\n  TOOLITEM \"Stop\" \":stop\" \"STOP\"\n  SEPARATOR\n"
                                      "  TOOLITEM \"Go\" \":go\" \"Go\"\n)\n";
  std::ofstream(dir + "\\kvn.cmm") << "MENU.ReProgram kvn.men\nOPEN #1 up.txt /Create\nCLOSE #1\n"
                                      "WAIT OS.FILE(go) 60.s\nOPEN #1 down.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, tools = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    tools = frame ? FindWindowExA(frame, nullptr, TOOLBARCLASSNAMEA, nullptr) : nullptr;
    return tools && Exists(dir + "\\up.txt") && SendMessageA(tools, TB_BUTTONCOUNT, 0, 0) == 3;
  })) << run.Output();
  // While the script runs, the break button can be pressed.
  EXPECT_TRUE(run.WaitFor([&] { return SendMessageA(tools, TB_ISBUTTONENABLED, kWin32BreakCommand, 0) != 0; }, 10000));
  // The picture of ":go" on the tool bar: every pixel that is not the
  // button face, in its colour.
  const std::string text = *WIN32_DescriptionText(":go");
  const Win32PictureIndexes indexes = WIN32_PictureIndexes(text, false);
  const Win32Palette palette = Win32DisplaySettings::DefaultPalette();
  // (In 8 or, on old systems, 4 bits per pixel.)
  const auto colourOf = [&](int i, bool folded) {
    return wintest::Rgb(palette[static_cast<std::size_t>(64 + (folded ? WIN32_FoldPictureIndex(i) : i))].colour);
  };
  const auto pictureShown = [&] {
    RECT r{};
    GetWindowRect(tools, &r);
    const wintest::Pixels shot = wintest::Screenshot(r);
    for (int y = 0; y + 16 <= shot.height; ++y)
      for (int x = 0; x + 16 <= shot.width; ++x) {
        for (bool folded : {false, true}) {
          bool same = true;
          for (int row = 0; row < 16 && same; ++row)
            for (int c = 0; c < 16 && same; ++c)
              if (indexes[row][c] != 7) same = shot.At(x + c, y + row) == colourOf(indexes[row][c], folded);
          if (same) return true;
        }
      }
    return false;
  };
  EXPECT_TRUE(run.WaitFor(pictureShown, 10000)) << "the picture of the Go button";
  // The script ends: the break button is disabled again.
  std::ofstream(dir + "\\go").put('\n');
  EXPECT_TRUE(run.WaitFor([&] {
    return Exists(dir + "\\down.txt") && SendMessageA(tools, TB_ISBUTTONENABLED, kWin32BreakCommand, 0) == 0;
  }, 20000));
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
}

}  // namespace

namespace {

// The status bar of the running program: the fields that the core defines
// for the simulator's state line (the state text of 24 characters, two of
// one, then 5, 4 and 2) stand at the right, each as wide as that many
// characters of the sample text plus 8 pixels, 2 pixels apart, the last
// ending 20 pixels before the right edge; field 0 takes the rest.
TEST(Win32MenuProgram, TheStatusFieldsStandAtTheirWidths) {
  const std::string dir = ProgramDirectory("kvn_status");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\nOPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, bar = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    bar = frame ? FindWindowExA(frame, nullptr, "KVNSTATUSBAR", nullptr) : nullptr;
    return bar && Exists(dir + "\\up.txt");
  })) << run.Output();
  // The widths in the dialog font, as the program makes it with the same
  // (empty) display settings.
  Win32DisplayState& d = WIN32_Display();
  const Win32DisplaySettings settings = d.settings;
  d.settings = Win32DisplaySettings{};
  WIN32_CreateFonts(nullptr);
  d.settings = settings;
  HDC dc = GetDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, WIN32_Fonts().dialog[0]);
  const auto width = [dc](int n) {
    SIZE s{};
    GetTextExtentPoint32A(dc, kWin32StatusSample.data(), n, &s);
    return static_cast<int>(s.cx);
  };
  RECT client{};
  GetClientRect(bar, &client);
  std::vector<int> lefts;  // expected left edges, field 0 first
  int right = client.right - 20;
  for (int code : {2, 4, 5, 1, 1, 24}) {
    lefts.insert(lefts.begin(), right - width(code) - 8);
    right = lefts.front() - 2;
  }
  lefts.insert(lefts.begin(), 0);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  RECT r = client;
  MapWindowPoints(bar, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const std::uint32_t shadow = wintest::Rgb(GetSysColor(COLOR_BTNSHADOW));
  // The left edges are the shadowed columns of the sunken frames.
  std::vector<int> seen;
  const auto fieldsShown = [&] {
    const wintest::Pixels shot = wintest::Screenshot(r);
    seen.clear();
    for (int x = 0; x < shot.width; ++x) {
      bool line = true;
      for (int y = 3; y < shot.height - 2 && line; ++y) line = shot.At(x, y) == shadow;
      if (line) seen.push_back(x);
    }
    return seen == lefts;
  };
  EXPECT_TRUE(run.WaitFor(fieldsShown, 10000)) << ::testing::PrintToString(seen) << " instead of "
                                                << ::testing::PrintToString(lefts);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
}

}  // namespace
