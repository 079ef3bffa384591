// Editor windows of kvnview-win: a text loaded in chunks by the editor
// request, typed into, and sent back at the next event wait in chunks with
// single line feeds (a lone carriage return kept); the caret report; and
// find and replace-all in the control.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/windefer.h"
#include "platform/win32/display/winedit.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kNumber = 6;

void Screen(Bytes body) {
  body.push_back(14);
  Bytes request(2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
  request.insert(request.end(), body.begin(), body.end());
  Bytes out(1024, 0xEE);
  std::uint32_t state = 0;
  WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
}

Bytes Chunk(std::uint8_t kind, const std::string& text, std::uint32_t length = 0, std::uint32_t lineFeeds = 0) {
  Bytes b = {40, kNumber, kind};
  if (kind & 1) {
    std::uint8_t n[8];
    StoreU32LE(n, length);
    StoreU32LE(n + 4, lineFeeds);
    b.insert(b.end(), n, n + 8);
  }
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}
LRESULT CALLBACK FrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// An editor's frame and edit control as the editor frame makes them (a
// plain edit control: the frame's procedure is tested with the program).
class Win32Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    Win32DisplayState& d = WIN32_Display();
    d.instance = GetModuleHandleA(nullptr);
    d.richEditAvailable = false;
    g_boxes.clear();
    WIN32_SetBoxHook(&RecordBox);
    static const bool registered = [] {
      WNDCLASSA frame{};
      frame.lpfnWndProc = &FrameProc;
      frame.cbWndExtra = 4;
      frame.hInstance = GetModuleHandleA(nullptr);
      frame.lpszClassName = "KvnEditorTestFrame";
      return RegisterClassA(&frame) != 0;
    }();
    ASSERT_TRUE(registered);
    WIN32_CreateRecordTable();
    frame_ = CreateWindowA("KvnEditorTestFrame", "editor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 400, 300,
                           nullptr, nullptr, d.instance, nullptr);
    ASSERT_NE(frame_, nullptr);
    SetWindowLongA(frame_, 0, kNumber + kWin32WindowWordBase);
    edit_ = CreateWindowA("EDIT", nullptr, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL, 0, 0,
                          380, 260, frame_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(0x104)), d.instance, nullptr);
    ASSERT_NE(edit_, nullptr);
    WIN32_ClearRecord(kNumber);
    Win32WindowRecord& r = *WIN32_Record(kNumber);
    r.frame = frame_;
    r.contentArea = edit_;
    r.flags = 0x210;  // an editor with a button bar: it reports its caret
    SYS_InitInputQueue();
    SCR_SetBusy();
    d.frontEnd = Win32FrontEnd::Waiting;
    // Nothing left for the event wait by earlier requests.
    WIN32_Deferred() = Win32Deferred{};
  }
  void TearDown() override {
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front();
    WIN32_SetBoxHook(nullptr);
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
    WIN32_Display().richEditAvailable = true;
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
  std::string Text() const {
    char text[4096] = {};
    GetWindowTextA(edit_, text, sizeof text);
    return text;
  }
  // The texts of the 0x620D chunks in the words, by offset.
  static std::vector<std::pair<std::uint32_t, std::string>> Chunks(const std::vector<std::uint16_t>& w) {
    std::vector<std::pair<std::uint32_t, std::string>> chunks;
    for (std::size_t i = 0; i + 5 <= w.size();) {
      if (w[i] != 0x620D) break;
      const std::uint32_t offset = w[i + 2] | static_cast<std::uint32_t>(w[i + 3]) << 16;
      const std::size_t n = w[i + 4];
      std::string text;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint16_t word = w[i + 5 + k / 2];
        text.push_back(static_cast<char>(k % 2 ? word >> 8 : word & 0xFF));
      }
      chunks.emplace_back(offset, text);
      i += 5 + (n + 1) / 2;
    }
    return chunks;
  }
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(Win32Editor, ALoadedTextIsTypedIntoAndSentBackWithLineFeeds) {
  Screen(Chunk(1, "first line\nsec", 25, 2));
  EXPECT_EQ(Text(), "");  // loaded only with the last chunk
  Screen(Chunk(2, "ond line\nlast"));
  EXPECT_EQ(Text(), "first line\r\nsecond line\r\nlast");
  Posted();  // the caret report of the load
  // Typed at the end: a word and a lone carriage return.
  SendMessageA(edit_, EM_SETSEL, 32, 32);
  SendMessageA(edit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(" typed\r!"));
  Screen({40, kNumber, 16});
  // Nothing inside the request: the text goes at the next event wait.
  EXPECT_TRUE(Chunks(Posted()).empty());
  WIN32_RunDeferredActions();
  const auto chunks = Chunks(Posted());
  const std::string sent = "first line\nsecond line\nlast typed\r!";
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], (std::pair<std::uint32_t, std::string>{0, sent}));
  EXPECT_EQ(chunks[1], (std::pair<std::uint32_t, std::string>{static_cast<std::uint32_t>(sent.size()), ""}));
  // Unchanged since: the empty chunk of offset -1.
  Screen({40, kNumber, 16});
  WIN32_RunDeferredActions();
  EXPECT_EQ(Chunks(Posted()), (std::vector<std::pair<std::uint32_t, std::string>>{{0xFFFFFFFFu, ""}}));
}

TEST_F(Win32Editor, GoToReplaceLineAndTheCaretReport) {
  Screen(Chunk(3, "alpha\nbeta\ngamma", 16, 2));
  Posted();
  // Line 2, column 3.
  Screen({40, kNumber, 4, 2, 0, 3, 0});
  DWORD start = 0;
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  EXPECT_EQ(start, 7u + 2u);  // "alpha", CR and LF, then two characters
  WIN32_ReportEditorCaret(frame_, 0x8001);
  const std::vector<std::uint16_t> w = Posted();
  ASSERT_GE(w.size(), 5u);
  EXPECT_EQ(w[0], 0x6211);
  EXPECT_EQ(w[1], kNumber);
  EXPECT_EQ(w[2], 4);  // "beta"
  EXPECT_EQ(w[3], 2);  // the column
  EXPECT_EQ(w[4], 0x8001);
  // Line 0: the caret's line; then that line replaced.
  Screen({40, kNumber, 5, 0, 0, 0, 0});
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  EXPECT_EQ(start, 7u);
  Screen({40, kNumber, 6, 'B', 'E', 'T', 'A', 0});
  EXPECT_EQ(Text(), "alpha\r\nBETA\r\ngamma");
}

TEST_F(Win32Editor, FindAndReplaceAll) {
  Screen(Chunk(3, "one two one\nthree one", 21, 1));
  SendMessageA(edit_, EM_SETSEL, 0, 0);
  EXPECT_EQ(WIN32_EditorFind(edit_, "one", true, false, false, false), 1);
  DWORD from = 0, to = 0;
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 3u);
  // Found again from the selected match: the next one.
  EXPECT_EQ(WIN32_EditorFind(edit_, "one", true, false, false, false), 1);
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), 0);
  EXPECT_EQ(from, 8u);
  EXPECT_EQ(WIN32_EditorFind(edit_, "absent", true, false, false, false), 0);
  WIN32_EditorReplaceAll(false, edit_, "one", "1", false);
  EXPECT_EQ(Text(), "1 two 1\r\nthree 1");
}

}  // namespace
