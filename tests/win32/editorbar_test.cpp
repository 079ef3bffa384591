// An editor window of this process used as a user uses it: the buttons of
// its bar labelled by the core and clicked, the bar showing a message in
// its colours, the notice window clicked, the Edit menu's items enabled
// for what has the focus, and the system Find and Replace dialogs typed
// into and pressed.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/display/winbars.h"
#include "platform/win32/display/wincontrol.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfind.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winmenu.h"
#include "platform/win32/display/winpaint.h"
#include "platform/win32/display/winpump.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/display/winstatus.h"
#include "platform/win32/display/winwindow.h"
#include "tests/win32/win_program.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

constexpr int kEditor = 7;
constexpr int kList = 8;
constexpr std::uint16_t kTopLevel = 0x1000;
constexpr std::uint16_t kEditorWithBar = 0x10 | 0x200;

Bytes CreateRequest(int number, std::uint16_t flags, const std::string& title) {
  Bytes b = {static_cast<std::uint8_t>(number), 0, 0, static_cast<std::uint8_t>(flags),
             static_cast<std::uint8_t>(flags >> 8), 0, 0, 0x0F, 3, 8, 16, 80, 25, 0, 0, 20, 0, 20, 0, 60, 12, 0, 0};
  b.insert(b.end(), title.begin(), title.end());
  b.push_back(0);
  b.push_back(0);
  return b;
}

Words Posted() {
  Words w;
  for (int i = kInputFirstPending; i < SYS_InputFill(); ++i) w.push_back(SYS_InputWord(i));
  return w;
}

void ClearPosted() {
  SYS_InitInputQueue();
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
}

bool Contains(const Words& all, const Words& run) {
  return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

// The messages of this thread through the layer's own dispatch (which
// gives the find dialog its keys) until `ready` holds.
template <typename Ready>
bool PumpUntil(Ready ready, DWORD timeoutMs = 5000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) WIN32_DispatchMessage(m);
    if (ready()) return true;
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

void MouseAt(POINT p, DWORD down, DWORD up) {
  SetCursorPos(p.x, p.y);
  INPUT i[2] = {};
  i[0].type = i[1].type = INPUT_MOUSE;
  i[0].mi.dwFlags = down;
  i[1].mi.dwFlags = up;
  SendInput(2, i, sizeof(INPUT));
}
void ClickAt(POINT p) { MouseAt(p, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

POINT Centre(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Key(WORD key, bool up) {
  INPUT i{};
  i.type = INPUT_KEYBOARD;
  i.ki.wVk = key;
  i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &i, sizeof i);
}

void Type(const std::string& text) {
  for (char c : text) {
    const SHORT scan = VkKeyScanA(c);
    const bool shift = (HIBYTE(scan) & 1) != 0;
    if (shift) Key(VK_SHIFT, false);
    Key(LOBYTE(scan), false);
    Key(LOBYTE(scan), true);
    if (shift) Key(VK_SHIFT, true);
  }
}

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

std::string TextOf(HWND w) {
  char text[512] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The frame as the start-up makes it, an editor window with a button bar
// and a list window with frame controls, both top-level; the core waits.
class Win32EditorBar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    d.instance = GetModuleHandleA(nullptr);
    d.richEditAvailable = RichEdit();
    if (RichEdit()) {
      ASSERT_NE(LoadLibraryA("Riched20.dll"), nullptr);
    }
    d.pickMode = false;
    d.busy = false;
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
    WIN32_StopTimers();
    WIN32_ComputePalette();
    WIN32_CreatePaintObjects();
    d.layoutPending = false;
    WIN32_LayoutFrame(frame_);
    editor_ = Open(kEditor, kEditorWithBar | kTopLevel, "EDIT t.c");
    ASSERT_NE(editor_, nullptr);
    edit_ = WIN32_Record(kEditor)->contentArea;
    ASSERT_NE(edit_, nullptr);
    SCR_SetBusy(1);
    ClearPosted();
  }
  void TearDown() override {
    Win32DisplayState& d = WIN32_Display();
    if (HWND find = WIN32_FindDialog()) SendMessageA(find, WM_COMMAND, IDCANCEL, 0);
    WIN32_DestroyLargeTip();
    for (int n : opened_) {
      const std::uint8_t close[] = {static_cast<std::uint8_t>(n)};
      WIN32_CloseWindow(close, 0);
    }
    d.frontEnd = Win32FrontEnd::Running;
    d.pickMode = false;
    d.richEditAvailable = true;
    SCR_ClearBusy();
    if (IsWindow(frame_)) DestroyWindow(frame_);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    d.frame = d.owner = d.mdiClient = d.commandArea = d.commandLine = d.prompt = d.messageLine = nullptr;
    d.lastActive = nullptr;
  }
  HWND Open(int number, std::uint16_t flags, const std::string& title) {
    WIN32_CreateWindow(CreateRequest(number, flags, title), 0);
    opened_.push_back(number);
    const Win32WindowRecord* r = WIN32_Record(number);
    PumpUntil([] { return true; });
    return r ? r->frame : nullptr;
  }
  static void Screen(Bytes body) {
    body.push_back(14);
    Bytes request(2);
    request[0] = static_cast<std::uint8_t>(body.size());
    request[1] = static_cast<std::uint8_t>(body.size() >> 8);
    request.insert(request.end(), body.begin(), body.end());
    Bytes out(1024, 0xEE);
    std::uint32_t state = 0;
    WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
  }
  static Bytes Labels(const std::vector<std::string>& labels) {
    Bytes b = {45, kEditor};
    for (const std::string& l : labels) {
      b.push_back(1);
      b.insert(b.end(), l.begin(), l.end());
      b.push_back(0);
    }
    b.push_back(0);
    return b;
  }
  void Load(const std::string& text) {
    Bytes b = {40, kEditor, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    b[3] = static_cast<std::uint8_t>(text.size());
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    Screen(b);
    ClearPosted();
  }
  Win32WindowRecord& Editor() { return *WIN32_Record(kEditor); }
  // The text control: a plain edit control, or rich edit.
  virtual bool RichEdit() const { return false; }
  void FindAndReplace();

  HWND frame_ = nullptr, editor_ = nullptr, edit_ = nullptr;
  std::vector<int> opened_;
};

TEST_F(Win32EditorBar, LabelsShowTheirButtonsAndAClickReportsTheCaretLine) {
  Win32WindowRecord& r = Editor();
  ASSERT_NE(r.editorBar, nullptr);
  for (HWND b : r.editorButtons) {
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(IsWindowVisible(b)) << "the bar starts with its buttons hidden";
  }
  // Labels after the core put a message into the bar: back to buttons.
  Screen({40, kEditor, 8, 'b', 'u', 's', 'y', 0});
  EXPECT_EQ(r.editorBarMode, 2u);
  Screen(Labels({"Save", "A&B", "Quit"}));
  EXPECT_EQ(r.editorBarMode, 1u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(IsWindowVisible(r.editorButtons[i]) != FALSE, i < 3) << "button " << i;
  EXPECT_EQ(TextOf(r.editorButtons[1]), "A&&B") << "the ampersand is shown, not an underline";
  // A real click on the second button with the caret after "ab" of line 2.
  Load("first\nabcd\nlast");
  SendMessageA(edit_, EM_SETSEL, 9, 9);
  ClearPosted();
  ClickAt(Centre(r.editorButtons[1]));
  ASSERT_TRUE(PumpUntil([] { return Contains(Posted(), {0x6211, kEditor, 4, 2, 0x8101}); })) << Posted().size();
  EXPECT_TRUE(Contains(Posted(), {0x6211, kEditor, 4, 2, 0x8101, 'a' | 'b' << 8, 'c' | 'd' << 8}));
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == edit_; })) << "the focus back in the text";
  EXPECT_TRUE(IsWindowVisible(r.editorButtons[1])) << "pressing a button keeps the bar's buttons";
  // In pick mode the same click asks for help on the button.
  WIN32_Display().pickMode = true;
  ClearPosted();
  ClickAt(Centre(r.editorButtons[1]));
  ASSERT_TRUE(PumpUntil([] { return Contains(Posted(), {0x621D, kEditor, 0x8101}); }));
  EXPECT_FALSE(Contains(Posted(), {0x6211}));
  WIN32_Display().pickMode = false;
  // The focus leaving the editor takes the buttons away until the next
  // labels.
  SetFocus(edit_);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit_; }));
  SetFocus(frame_);
  ASSERT_TRUE(PumpUntil([&] { return r.editorBarMode == 0; }));
  for (HWND b : r.editorButtons) EXPECT_FALSE(IsWindowVisible(b));
  Screen(Labels({"Save"}));
  EXPECT_TRUE(IsWindowVisible(r.editorButtons[0]));
  EXPECT_EQ(r.editorBarMode, 1u);
}

// The three message kinds as the bar shows them: a sunken field, plain in
// the face colour with the text in palette colour 0, or filled with one of
// the two highlight colours and the text in palette colour 15.
TEST_F(Win32EditorBar, MessagesAreShownInTheirColours) {
  Win32WindowRecord& r = Editor();
  Screen(Labels({"One", "Two"}));
  struct Case {
    std::uint8_t kind;
    int paper;  // palette colour, -1 the button face
    int ink;
  };
  for (const Case& c : {Case{8, -1, 0}, Case{9, 24, 15}, Case{10, 49, 15}}) {
    Screen({40, kEditor, c.kind, 'W', 'W', 'W', 'W', 'W', 'W', 'W', 'W', 0});
    EXPECT_EQ(r.editorBarMode, c.kind - 6u);
    EXPECT_FALSE(IsWindowVisible(r.editorButtons[0])) << "the buttons give way to the message";
    RedrawWindow(r.editorBar, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT bar{};
    GetWindowRect(r.editorBar, &bar);
    const std::uint32_t paper = wintest::Rgb(c.paper < 0 ? GetSysColor(COLOR_BTNFACE) : WIN32_PaletteColour(c.paper));
    const std::uint32_t ink = wintest::Rgb(WIN32_PaletteColour(c.ink));
    // Wine hands what was painted to the X server a moment later.
    wintest::Pixels shot;
    PumpUntil([&] {
      shot = wintest::Screenshot(bar);
      return shot.At(shot.width - 20, shot.height / 2 + 1) == paper;
    });
    // Right of the text the field shows its paper; the text has ink.
    EXPECT_EQ(shot.At(shot.width - 20, shot.height / 2 + 1), paper) << int(c.kind);
    int inked = 0;
    for (int x = 4; x < 120 && x < shot.width; ++x)
      for (int y = 4; y < shot.height - 2; ++y) inked += shot.At(x, y) == ink;
    EXPECT_GT(inked, 10) << "the message's letters, kind " << int(c.kind);
    // The top 3 pixels stay the bar's face above the sunken field.
    EXPECT_EQ(shot.At(shot.width / 2, 1), wintest::Rgb(GetSysColor(COLOR_BTNFACE))) << int(c.kind);
  }
}

// The notice window: two lines, the first in palette colour 0 and the
// second in palette colour 68; a click in its upper half closes it, one in
// its lower half closes it and tells the core, other buttons and clicks
// outside only close it.
TEST_F(Win32EditorBar, TheNoticeWindowClosesOnClicksAndReportsTheLowerHalf) {
  const auto show = [] {
    const std::uint8_t request[] = {'W', 'W', 'W', 'W', 'W', 'W', 0, 'M', 'M', 'M', 'M', 'M', 'M', 0};
    SetCursorPos(300, 300);
    WIN32_ShowLargeTip(request, 0);
    HWND notice = WIN32_LargeTip();
    if (notice) {
      RedrawWindow(notice, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
      PumpUntil([] { return true; });
    }
    return notice;
  };
  HWND notice = show();
  ASSERT_NE(notice, nullptr);
  RECT place{};
  GetClientRect(notice, &place);
  MapWindowPoints(notice, nullptr, reinterpret_cast<POINT*>(&place), 2);
  wintest::Pixels shot;
  PumpUntil([&] {
    shot = wintest::Screenshot(place);
    return shot.At(1, 1) == wintest::Rgb(WIN32_PaletteColour(79));
  });
  const auto count = [&](std::uint32_t colour, int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < shot.width; ++x) n += shot.At(x, y) == colour;
    return n;
  };
  const int half = shot.height / 2;
  const std::uint32_t first = wintest::Rgb(WIN32_PaletteColour(0)), second = wintest::Rgb(WIN32_PaletteColour(68));
  EXPECT_EQ(shot.At(1, 1), wintest::Rgb(WIN32_PaletteColour(79))) << "the paper";
  EXPECT_GT(count(first, 0, half), 10);
  EXPECT_EQ(count(second, 0, half), 0);
  EXPECT_GT(count(second, half, shot.height), 10);
  EXPECT_EQ(count(first, half, shot.height), 0);

  struct Case {
    const char* what;
    int dy;  // from the top of the client area; -30 outside
    DWORD down, up;
    bool event;
  };
  for (const Case& c : {Case{"upper half", 2, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, false},
                        Case{"lower half", -2, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, true},
                        Case{"right button", -2, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, false},
                        Case{"outside", -30, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, false}}) {
    notice = show();
    ASSERT_NE(notice, nullptr) << c.what;
    RECT r{};
    GetWindowRect(notice, &r);
    ClearPosted();
    const POINT at{r.left + 4, c.dy == -30 ? r.top - 30 : (c.dy < 0 ? r.bottom + c.dy - 2 : r.top + c.dy + 2)};
    MouseAt(at, c.down, c.up);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(notice); })) << c.what;
    EXPECT_EQ(WIN32_LargeTip(), nullptr) << c.what;
    PumpUntil([] { return true; }, 100);
    EXPECT_EQ(Contains(Posted(), {0x621E}), c.event) << c.what;
  }
}

// Which Edit items are enabled, for the command line, an editor and a
// list window in turn, with and without a selection and clipboard text.
TEST_F(Win32EditorBar, EditItemsFollowWhatHasTheFocus) {
  Win32DisplayState& d = WIN32_Display();
  HWND list = Open(kList, 0x08 | kTopLevel, "B::List");
  ASSERT_NE(list, nullptr);
  HWND line = CreateWindowA("EDIT", "Data.dump", WS_CHILD | WS_VISIBLE, 0, 700, 300, 20, frame_, nullptr, d.instance,
                            nullptr);
  ASSERT_NE(line, nullptr);
  d.commandLine = line;
  Load("alpha beta");
  HMENU bar = CreateMenu(), edit = CreatePopupMenu();
  for (int id = kWin32GotoSelection; id <= kWin32Replace; ++id) AppendMenuA(edit, MF_STRING, id, "item");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "Edit");
  SetMenu(frame_, bar);
  const auto setClipboard = [&](const char* text) {
    ASSERT_TRUE(OpenClipboard(frame_));
    EmptyClipboard();
    if (text) {
      HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
      memcpy(GlobalLock(block), text, strlen(text) + 1);
      GlobalUnlock(block);
      SetClipboardData(CF_TEXT, block);
    }
    CloseClipboard();
  };
  enum Focus { CommandLine, EditorText, List };
  struct Case {
    Focus focus;
    bool selection, clipboard, searched;
    std::vector<int> enabled;  // of 83 to 95
  };
  const std::vector<Case> cases = {
      {CommandLine, false, false, true, {88}},
      {CommandLine, true, true, true, {87, 88, 89, 90}},
      {EditorText, false, false, false, {83, 85, 86, 88, 94, 95}},
      {EditorText, true, true, true, {83, 85, 86, 87, 88, 89, 90, 92, 93, 94, 95}},
      {List, false, false, false, {83, 85, 86, 87, 88, 89, 90, 91, 94}},
      {List, false, true, true, {83, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94}},
  };
  for (const Case& c : cases) {
    setClipboard(c.clipboard ? "pasted" : nullptr);
    // A search text entered, or none yet: through the dialog's field and
    // its Find Next.
    WIN32_OpenFindReplace(kWin32Find, frame_);
    HWND find = WIN32_FindDialog();
    ASSERT_NE(find, nullptr);
    SetDlgItemTextA(find, edt1, c.searched ? "beta" : "");
    SendMessageA(find, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(find, IDOK)));
    SendMessageA(find, WM_COMMAND, IDCANCEL, 0);
    PumpUntil([] { return WIN32_FindDialog() == nullptr; });
    HWND target = c.focus == CommandLine ? line : c.focus == EditorText ? edit_ : list;
    if (c.focus != CommandLine) {
      d.lastActive = c.focus == EditorText ? editor_ : list;
      SetActiveWindow(d.lastActive);
    }
    SetFocus(target);
    PumpUntil([&] { return GetFocus() == target; });
    if (c.focus != List) SendMessageA(target, EM_SETSEL, 0, c.selection ? 3 : 0);
    SendMessageA(target, EM_EMPTYUNDOBUFFER, 0, 0);
    SendMessageA(frame_, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    for (int id = kWin32GotoSelection; id <= kWin32Replace; ++id) {
      const bool enabled = (GetMenuState(bar, static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) == 0;
      const bool wanted = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
      EXPECT_EQ(enabled, wanted) << "focus " << c.focus << " selection " << c.selection << " clipboard "
                                 << c.clipboard << " searched " << c.searched << " item " << id;
    }
  }
  setClipboard(nullptr);
  SetMenu(frame_, nullptr);
  DestroyMenu(bar);
  DestroyWindow(line);
  d.commandLine = nullptr;
}

// Find opened twice stays one dialog; Replace then takes its place.  Typed
// into and pressed: Replace All changes the editor's text, Find Next
// selects the next whole word and tells the core it was found; closing
// the dialog ends the search with a break.
void Win32EditorBar::FindAndReplace() {
  const unsigned lineEnd = RichEdit() ? 1 : 2;  // rich edit counts a line end as one character
  Load("one someone one\ntwo one");
  WIN32_Display().lastActive = editor_;
  WIN32_OpenFindReplace(kWin32Find, frame_);
  HWND find = WIN32_FindDialog();
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(find, chx1))) << "whole word offered in an editor";
  WIN32_OpenFindReplace(kWin32Find, frame_);
  EXPECT_EQ(WIN32_FindDialog(), find);
  WIN32_OpenFindReplace(kWin32Replace, frame_);
  HWND replace = WIN32_FindDialog();
  ASSERT_NE(replace, nullptr);
  EXPECT_NE(replace, find);
  EXPECT_FALSE(IsWindow(find));
  EXPECT_EQ(WIN32_FindDialogKind(), kWin32Replace);

  // Typed: "one" to become "1", whole words only; then Replace All.  The
  // dialog shows the last texts: emptied first.
  SetDlgItemTextA(replace, edt1, "");
  SetDlgItemTextA(replace, edt2, "");
  ClickAt(Centre(GetDlgItem(replace, edt1)));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(replace, edt1); }));
  Type("one");
  ClickAt(Centre(GetDlgItem(replace, edt2)));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(replace, edt2); }));
  Type("1");
  ClickAt(Centre(GetDlgItem(replace, chx1)));
  ASSERT_TRUE(PumpUntil([&] { return IsDlgButtonChecked(replace, chx1) == BST_CHECKED; }));
  ClickAt(Centre(GetDlgItem(replace, psh2)));
  ASSERT_TRUE(PumpUntil([&] { return TextOf(edit_) == "1 someone 1\r\ntwo 1"; })) << TextOf(edit_);

  // Find Next by Enter in the find field: the first whole "two".
  SetDlgItemTextA(replace, edt1, "");
  ClickAt(Centre(GetDlgItem(replace, edt1)));
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(replace, edt1); }));
  Type("two");
  SendMessageA(edit_, EM_SETSEL, 0, 0);
  ClearPosted();
  Key(VK_RETURN, false);
  Key(VK_RETURN, true);
  const Words found = {0x6213, kEditor, (8 | 16 | 4) << 8, 3, 't' | 'w' << 8, 'o'};
  ASSERT_TRUE(PumpUntil([&] { return Contains(Posted(), found); })) << ::testing::PrintToString(Posted());
  DWORD from = 0, to = 0;
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 11u + lineEnd);
  EXPECT_EQ(to, 14u + lineEnd);
  // Searched again from the match: nothing further, bit 4 clear.
  ClearPosted();
  Key(VK_RETURN, false);
  Key(VK_RETURN, true);
  ASSERT_TRUE(PumpUntil([&] { return Contains(Posted(), {0x6213, kEditor, (8 | 4) << 8, 3}); }));

  // Closed with Escape: the dialog forgotten and a break posted.
  ClearPosted();
  Key(VK_ESCAPE, false);
  Key(VK_ESCAPE, true);
  ASSERT_TRUE(PumpUntil([] { return WIN32_FindDialog() == nullptr; }));
  EXPECT_TRUE(PumpUntil([] { return Contains(Posted(), {0x5000}); }));
}

// The frame's Find and Replace commands: in pick mode they ask for help;
// Find from the keyboard in a window that takes its keys itself is that
// window's event; otherwise they open their dialog.
TEST_F(Win32EditorBar, FindCommandsInPickModeAndInWindowsThatTakeTheirKeys) {
  Win32DisplayState& d = WIN32_Display();
  HWND list = Open(kList, 0x08 | kTopLevel, "B::List");
  ASSERT_NE(list, nullptr);
  WIN32_Record(kList)->flags |= 0x2000;
  d.lastActive = list;
  struct Case {
    bool pick;
    int id;
    WORD source;  // 1: an accelerator
    Words words;
    int dialog;  // the kind open after it, 0 none
  };
  for (const Case& c : {Case{true, kWin32Find, 0, {0x621C, 111}, 0}, Case{true, kWin32ReplaceNext, 0, {0x621C, 112}, 0},
                        Case{false, kWin32Find, 1, {0x620B, kList, 262, 0, 0}, 0},
                        Case{false, kWin32Find, 0, {}, kWin32Find}}) {
    d.pickMode = c.pick;
    ClearPosted();
    SendMessageA(frame_, WM_COMMAND, MAKEWPARAM(c.id, c.source), 0);
    // An opened dialog takes the focus, which the window reports.
    if (c.dialog == 0) EXPECT_EQ(Posted(), c.words) << c.id << " pick " << c.pick << " source " << c.source;
    else EXPECT_FALSE(Contains(Posted(), {0x620B, kList, 262})) << "the dialog, not the window's event";
    EXPECT_EQ(WIN32_FindDialogKind(), c.dialog) << c.id << " pick " << c.pick << " source " << c.source;
    EXPECT_FALSE(d.pickMode);
    if (HWND find = WIN32_FindDialog()) SendMessageA(find, WM_COMMAND, IDCANCEL, 0);
  }
}

TEST_F(Win32EditorBar, TheFindAndReplaceDialogsActOnTheEditorText) { FindAndReplace(); }

class Win32RichEditorBar : public Win32EditorBar {
 protected:
  bool RichEdit() const override { return true; }
};

TEST_F(Win32RichEditorBar, TheFindAndReplaceDialogsActOnTheEditorText) {
  ASSERT_EQ(ClassOf(edit_), "RichEdit20A");
  FindAndReplace();
}

// The position items of the Edit menu and the window's Reset Position
// reach a window that is not an editor as its text event with a kind and
// two empty texts; an editor keeps its own positions.
TEST_F(Win32EditorBar, PositionItemsAreTheTextEventOfTheWindow) {
  Win32DisplayState& d = WIN32_Display();
  HWND list = Open(kList, 0x08 | kTopLevel, "B::List");
  ASSERT_NE(list, nullptr);
  struct Case {
    HWND active;
    int item;  // a system-menu command from 224
    Words words;
  };
  for (const Case& c : {Case{list, kWin32GotoSelection, {0x6213, kList, 9, 0}},
                        Case{list, kWin32StorePosition, {0x6213, kList, 4, 0}},
                        Case{list, kWin32RecallPosition, {0x6213, kList, 5, 0}}, Case{list, 232, {0x6213, kList, 8, 0}},
                        Case{editor_, kWin32StorePosition, {}}}) {
    d.lastActive = c.active;
    ClearPosted();
    if (c.item >= 224) WIN32_WindowSysCommand(c.active, c.item);
    else WIN32_EditMenuCommand(c.item);
    EXPECT_EQ(Posted(), c.words) << "item " << c.item;
  }
}

// A window that is not an editor gets the texts and how to search as an
// event and searches itself.
TEST_F(Win32EditorBar, OtherWindowsGetTheSearchAsAnEvent) {
  HWND list = Open(kList, 0x08 | kTopLevel, "B::List");
  ASSERT_NE(list, nullptr);
  struct Case {
    int action;
    bool down, matchCase, wholeWord;
    Words words;
  };
  for (const Case& c : {
           Case{0, true, false, false, {0x6213, kList, 0, 2, 'a' | 'b' << 8}},
           Case{1, false, true, false, {0x6213, kList, 1 | 3 << 8, 2 | 1 << 8, 'a' | 'b' << 8, 'X'}},
           Case{2, true, false, true, {0x6213, kList, 2 | 4 << 8, 2 | 1 << 8, 'a' | 'b' << 8, 'X'}},
       }) {
    ClearPosted();
    WIN32_FindInWindow(c.wholeWord, c.action, "ab", c.matchCase, kList, "X", c.down);
    EXPECT_EQ(Posted(), c.words) << "action " << c.action;
  }
}

}  // namespace
