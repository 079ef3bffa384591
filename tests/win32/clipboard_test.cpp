// The clipboard of kvnview-win: texts the core puts there in one piece or
// in pieces, as the X side reads them with xclip, texts put there on the X
// side pasted for the command line, and the texts of dragging and dropping.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/host/bytes.h"
#include "platform/win32/display/winclip.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "window/scr.h"
#include "window/wininput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Screen(const Bytes& body) {
  Bytes request(2);
  StoreU16LE(request.data(), static_cast<std::uint16_t>(body.size()));
  request.insert(request.end(), body.begin(), body.end());
  Bytes out(1024, 0xEE);
  std::uint32_t state = 0;
  WIN32_ScreenDriver(DrvRecord(request), DrvRecord(out), state);
}

Bytes WithText(Bytes head, const std::string& text) {
  head.insert(head.end(), text.begin(), text.end());
  head.push_back(0);
  return head;
}

// The CF_TEXT on the clipboard, as a Windows program reads it.
std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<no clipboard>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* p = static_cast<const char*>(GlobalLock(data))) {
      text = p;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// Runs a program of the X side (its path in the Unix file system) with its
// output in a file, and answers that output.
std::string RunUnix(const std::string& program, const std::string& arguments, const std::string& input = "") {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string outName = std::string(temp) + "kvn_xclip_out.txt";
  const std::string inName = std::string(temp) + "kvn_xclip_in.txt";
  {
    std::ofstream in(inName, std::ios::binary);
    in << input;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(outName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = CreateFileA(inName.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  std::string line = program + " " + arguments;
  const std::string path = "Z:" + program;
  const bool started =
      CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) != 0;
  CloseHandle(out);
  CloseHandle(in);
  if (!started) return "<not started>";
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream result(outName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
}

class Win32Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    SYS_InitInputQueue();
    SCR_SetBusy();
    WIN32_Display().frontEnd = Win32FrontEnd::Running;
  }
  void TearDown() override { SCR_ClearBusy(); }
  static std::vector<std::uint16_t> Posted() {
    std::vector<std::uint16_t> words;
    for (int i = 2; i < SYS_InputFill(); ++i) words.push_back(SYS_InputWord(i));
    SYS_InitInputQueue();
    return words;
  }
};

TEST_F(Win32Clipboard, PiecesAreJoinedAndAPieceOfKindZeroStartsAfresh) {
  Screen(WithText({59, 0}, "first "));
  Screen(WithText({59, 1}, "second "));
  Screen(WithText({59, 2}, "third"));
  EXPECT_EQ(ClipboardText(), "first second third");
  Screen(WithText({59, 0}, "new "));
  Screen(WithText({59, 2}, "text"));
  EXPECT_EQ(ClipboardText(), "new text");
  // One piece, cut at its buffer.
  Screen(WithText({46}, "one piece"));
  EXPECT_EQ(ClipboardText(), "one piece");
  Screen(WithText({46}, std::string(600, 'x')));
  EXPECT_EQ(ClipboardText(), std::string(kWin32ClipboardBuffer - 1, 'x'));
}

TEST_F(Win32Clipboard, TheXSideReadsWhatTheCorePutThere) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // The clipboard belongs to the frame, as in the program.
  Win32DisplayState& d = WIN32_Display();
  HWND frame = CreateWindowA("STATIC", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  d.frame = frame;
  std::string shown;
  // The X selection follows the Windows clipboard once the desktop's
  // clipboard manager listens; it starts with the first window of the
  // program, and a text put there before it listened stays on the Windows
  // side.  So the text is put there again now and then until it shows.
  for (int i = 0; i < 100 && shown != "Data.dump 0x100"; ++i) {
    if (i % 5 == 0) Screen(WithText({46}, "Data.dump 0x100"));
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    Sleep(300);
    shown = RunUnix("/usr/bin/xclip", "-o -selection clipboard");
  }
  d.frame = nullptr;
  DestroyWindow(frame);
  // No owner of the X selection at all: wine's bridge of the clipboard did
  // not run in this session, which says nothing of this program.
  if (shown.empty()) GTEST_SKIP() << "the X selection never had an owner";
  EXPECT_EQ(shown, "Data.dump 0x100");
}

TEST_F(Win32Clipboard, AnXClipboardTextPastesIntoTheCommandLine) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string lines = "PRINT 1\r\nPRINT 2\r\nPRINT 3\r\n";
  RunUnix("/usr/bin/xclip", "-i -selection clipboard", lines);
  std::string seen;
  for (int i = 0; i < 50 && seen != lines; ++i) {
    seen = ClipboardText();
    if (seen != lines) Sleep(100);
  }
  ASSERT_EQ(seen, lines);
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  Screen({54});
  WIN32_Display().frontEnd = Win32FrontEnd::Running;
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[0], 0x6213);
  EXPECT_EQ(words[1], 0);  // window 0
  EXPECT_EQ(words[2], 7);  // a paste
  EXPECT_EQ(words[3], lines.size());
  std::string text;
  for (std::size_t i = 4; i < words.size(); ++i) {
    text.push_back(static_cast<char>(words[i] & 0xFF));
    text.push_back(static_cast<char>(words[i] >> 8));
  }
  EXPECT_EQ(text.substr(0, lines.size()), lines);
  // The clipboard taken back: xclip, which serves it until then, ends.
  Screen(WithText({46}, "done"));
}

TEST_F(Win32Clipboard, ATextOf255CharactersOrMoreIsNotPasted) {
  Screen(WithText({46}, std::string(255, 'p')));
  WIN32_Display().frontEnd = Win32FrontEnd::Waiting;
  Screen({54});
  EXPECT_TRUE(Posted().empty());
  Screen(WithText({46}, std::string(254, 'p')));
  Screen({54});
  const std::vector<std::uint16_t> words = Posted();
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(words[3], 254);
  WIN32_Display().frontEnd = Win32FrontEnd::Running;
}

TEST(Win32Drop, DroppedTextsEndAtTheFirstLineAndDragTextsWidenByCodePage) {
  EXPECT_EQ(WIN32_DroppedLine(std::string_view("one\ntwo", 7)), "one");
  EXPECT_EQ(WIN32_DroppedLine(std::string_view("ab\0cd", 5)), "ab");
  EXPECT_EQ(WIN32_DroppedLine(std::string(5000, 'd')).size(), 4096u);
  EXPECT_EQ(WIN32_DragUnicode("abc"), L"abc");
  EXPECT_TRUE(WIN32_DragUnicode("").empty());
  // A byte above 127 goes through the ANSI code page, not as it is.
  const std::wstring wide = WIN32_DragUnicode("\x80");
  ASSERT_EQ(wide.size(), 1u);
  if (GetACP() == 1252) {
    EXPECT_EQ(wide[0], L'\x20AC');  // the euro sign
  }
}

}  // namespace
