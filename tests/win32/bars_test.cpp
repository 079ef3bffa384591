// The local button bar of kvnview-win: the buttons of request 39 placed,
// disabled, hidden when a later request has fewer; their presses and
// picks; the inline edit field reporting its text and emptied by Escape.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winbars.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// The window number shared by the request, the frame's window word, the record and the second word
// of the posted events.
constexpr int kNumber = 9;

// Takes the body by value because it appends the closing byte 14 before measuring, so the
// little-endian length in front counts that byte but not itself. A bar with the single item "A"
// has 8 body bytes, 9 with the 14, and goes out as 09 00 and then the body. The reply is not
// looked at.
void Screen(Bytes body) {
  body.push_back(14);
  Bytes request(2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
  request.insert(request.end(), body.begin(), body.end());
  Bytes out(1024, 0xEE);
  std::uint32_t state = 0;
  WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
}

// An item is its kind, two zero bytes and the text with its terminator. The last zero stands where
// the next kind would, so an item's kind must not be 0. {3, "Find:"} gives 39, 9, 3, 0, 0,
// "Find:", 0, 0.
Bytes Bar(const std::vector<std::pair<std::uint8_t, std::string>>& items) {
  Bytes b = {39, kNumber};
  for (const auto& [kind, text] : items) {
    b.insert(b.end(), {kind, 0, 0});
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
  }
  b.push_back(0);
  return b;
}

std::vector<std::string> g_boxes;
// Answers at once instead of opening a modal box, which would block the test; TearDown fails if
// anything was recorded.
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}
LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

class Win32LocalBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Win32DisplayState& d = WIN32_Display();
    d.instance = GetModuleHandleA(nullptr);
    d.pickMode = false;
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    // A static initializer runs once per process. SetUp runs for each test, and registering the
    // same class name a second time would fail.
    static const bool registered = [] {
      WNDCLASSA frame{};
      frame.lpfnWndProc = &FrameProc;
      // Room for the LONG that SetWindowLongA stores at offset 0 below; without these extra bytes
      // that call fails.
      frame.cbWndExtra = 4;
      frame.hInstance = GetModuleHandleA(nullptr);
      frame.lpszClassName = "KvnBarTestFrame";
      WNDCLASSA bar{};
      bar.lpfnWndProc = &WIN32_LocalButtonBarWndProc;
      bar.hInstance = GetModuleHandleA(nullptr);
      bar.lpszClassName = "KvnBarTestBar";
      return RegisterClassA(&frame) != 0 && RegisterClassA(&bar) != 0;
    }();
    ASSERT_TRUE(registered);
    WIN32_CreateRecordTable();
    frame_ = CreateWindowA("KvnBarTestFrame", "bar", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 700, 200, nullptr,
                           nullptr, d.instance, nullptr);
    ASSERT_NE(frame_, nullptr);
    SetWindowLongA(frame_, 0, kNumber + kWin32WindowWordBase);
    bar_ = CreateWindowA("KvnBarTestBar", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 680, 22, frame_, nullptr, d.instance,
                         nullptr);
    ASSERT_NE(bar_, nullptr);
    // Cleared before the two handles are entered, so nothing from an earlier test remains beside
    // them.
    WIN32_ClearRecord(kNumber);
    WIN32_Record(kNumber)->frame = frame_;
    WIN32_Record(kNumber)->buttonBar = bar_;
    SYS_InitInputQueue();
    // While busy is set, posted events stay in the queue, where Posted can read them.
    SCR_SetBusy();
    d.frontEnd = Win32FrontEnd::Waiting;
  }
  void TearDown() override {
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
    WIN32_SetBoxHook(nullptr);
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
    WIN32_Display().pickMode = false;
    SCR_ClearBusy();
    // The frame is null if SetUp stopped early. Destroying it also destroys the bar and its child
    // windows.
    if (IsWindow(frame_)) DestroyWindow(frame_);
    WIN32_ClearRecord(kNumber);
  }
  // Reading also empties the queue and sets the front end back to Waiting, so each call returns
  // just the events since the previous one.
  static std::vector<std::uint16_t> Posted() {
    std::vector<std::uint16_t> words;
    for (int i = 2; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
    return words;
  }
  HWND frame_ = nullptr;
  HWND bar_ = nullptr;
};

TEST_F(Win32LocalBar, ButtonsArePlacedDisabledAndHiddenWhenFewerFollow) {
  // The third kind is 0xA0: the same 32 with the top bit set, which disables the button. The
  // bracketed prefix of the fourth text is not part of its caption.
  Screen(Bar({{32, "One"}, {32, "Two"}, {0x80 | 32, "Off"}, {32, "[STOP]Four"}, {32, "Five"}, {32, "Six"}}));
  Win32WindowRecord& r = *WIN32_Record(kNumber);
  // Indexes count from 0, so 5 is "Six"; the assertion stops the test before a missing window is
  // used.
  ASSERT_NE(r.localButtonWindows[5], nullptr);
  EXPECT_EQ(r.localButtonCount, 6u);
  EXPECT_FALSE(IsWindowEnabled(r.localButtonWindows[2]));
  EXPECT_TRUE(IsWindowEnabled(r.localButtonWindows[1]));
  char text[32] = {};
  GetWindowTextA(r.localButtonWindows[3], text, sizeof text);
  EXPECT_STREQ(text, "Four");
  RECT a{}, b{};
  GetWindowRect(r.localButtonWindows[0], &a);
  GetWindowRect(r.localButtonWindows[1], &b);
  // A RECT's right edge is exclusive, so equal values mean neither gap nor overlap.
  EXPECT_EQ(b.left, a.right);  // side by side
  // Button 5 pressed: element 0x8005; in pick mode a pick of it.
  SendMessageA(r.localButtonWindows[5], BM_CLICK, 0, 0);
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x620A, kNumber, 0x8005}));
  WIN32_Display().pickMode = true;
  SendMessageA(r.localButtonWindows[5], BM_CLICK, 0, 0);
  EXPECT_EQ(Posted(), (std::vector<std::uint16_t>{0x621D, kNumber, 0x8005}));
  WIN32_Display().pickMode = false;
  // Three after six: the rest hidden, the count kept.
  Screen(Bar({{32, "A"}, {32, "B"}, {32, "C"}}));
  EXPECT_TRUE(IsWindowVisible(r.localButtonWindows[2]));
  EXPECT_FALSE(IsWindowVisible(r.localButtonWindows[3]));
  EXPECT_FALSE(IsWindowVisible(r.localButtonWindows[5]));
  EXPECT_EQ(r.localButtonCount, 6u);
}

TEST_F(Win32LocalBar, TheInlineEditReportsItsTextAndEscapeEmptiesIt) {
  Screen(Bar({{3, "Find:"}}));
  HWND edit = GetDlgItem(bar_, 0x105);
  ASSERT_NE(edit, nullptr);
  SendMessageA(edit, WM_CHAR, 'a', 0);
  const std::vector<std::uint16_t> typed = Posted();
  // Event, window number, text length and one word of text: a single 'a' fills the low byte and
  // leaves the upper one 0.
  ASSERT_EQ(typed.size(), 4u);
  EXPECT_EQ(typed[0], 0x620E);
  EXPECT_EQ(typed[2], 1);
  EXPECT_EQ(typed[3], 'a');
  SendMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  char text[16] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "");
  const std::vector<std::uint16_t> escaped = Posted();
  // The emptied field reports itself; then the empty text of Escape.
  ASSERT_GE(escaped.size(), 3u);
  // Only the last three words are compared, because an earlier report may precede them; the size
  // check keeps end() - 3 inside the vector.
  EXPECT_EQ(std::vector<std::uint16_t>(escaped.end() - 3, escaped.end()),
            (std::vector<std::uint16_t>{0x620E, kNumber, 0}));
}

}  // namespace
