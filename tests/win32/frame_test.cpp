// The frame window "KVN": closing it (through the core, or with the link
// failed after a confirmation), the refused shutdown query, its smallest
// size, and a start that ends when a fixed face lacks its cell.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/host/drvslot.h"
#include "core/host/platform.h"
#include "platform/win32/display/winconsole.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winfonts.h"
#include "platform/win32/display/winframe.h"
#include "platform/win32/display/winrecords.h"
#include "tests/win32/win_program.h"
#include "window/wininput.h"

namespace {

std::vector<std::string> g_frameBoxes;
int g_answer = 1;
int AnswerBox(Win32BoxKind, const std::string& text) {
  g_frameBoxes.push_back(text);
  return g_answer;
}

std::string TempDirectory(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  // What an earlier run of the same process number left.
  for (const char* file : {"go", "up.txt"}) DeleteFileA((dir + "\\" + file).c_str());
  return dir;
}

// A program on the simulator whose script waits for the file "go".
std::string WaitingProgram(const std::string& name, const std::string& screen = "") {
  const std::string dir = TempDirectory(name);
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n" << screen << "\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "OPEN #1 up.txt /Create\nCLOSE #1\nWAIT OS.FILE(go) 60.s\nQUIT 5\n";
  return dir;
}

HWND ShownFrame(wintest::WinProgram& run, const std::string& dir) {
  HWND frame = nullptr;
  run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    return frame && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  });
  return frame;
}

TEST(Win32Frame, ClosingWithTheLinkWorkingLetsTheCoreQuit) {
  // The script ends and leaves the program waiting at its command line.
  const std::string dir = TempDirectory("kvn_close");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "OPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = ShownFrame(run, dir);
  ASSERT_NE(frame, nullptr);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  // The core quits in its own way.
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
  for (const wintest::Box& b : run.Boxes()) EXPECT_EQ(b.text.find("Communication"), std::string::npos) << b.text;
}

TEST(Win32Frame, TheShutdownQueryIsRefused) {
  const std::string dir = WaitingProgram("kvn_shutdown");
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = ShownFrame(run, dir);
  ASSERT_NE(frame, nullptr);
  struct Answer {
    bool came = false;
    LRESULT value = 1;
  } answer;
  ASSERT_TRUE(SendMessageCallbackA(
      frame, WM_QUERYENDSESSION, 0, 0,
      [](HWND, UINT, ULONG_PTR data, LRESULT result) {
        auto* a = reinterpret_cast<Answer*>(data);
        a->came = true;
        a->value = result;
      },
      reinterpret_cast<ULONG_PTR>(&answer)));
  // The answer arrives while this thread looks at its messages; the box is
  // answered meanwhile.
  EXPECT_TRUE(run.WaitFor([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    return answer.came;
  }));
  EXPECT_EQ(answer.value, 0) << "log-off and shutdown refused";
  ASSERT_FALSE(run.Boxes().empty());
  EXPECT_EQ(run.Boxes()[0].text, "QUIT KORVANE");
  EXPECT_TRUE(run.Running());
  std::ofstream(dir + "\\go").put('\n');
  EXPECT_EQ(run.Wait(), 5);
}

TEST(Win32Frame, AFaceWithoutItsCellEndsTheStart) {
  const std::string dir = WaitingProgram("kvn_noface", "FONT=NoSuchFixedFace\n");
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  EXPECT_EQ(run.Wait(), 2);
  ASSERT_FALSE(run.Boxes().empty());
  EXPECT_EQ(run.Boxes()[0].text.rfind("Fixed width font NoSuchFixedFace not found (got ", 0), 0u) << run.Boxes()[0].text;
}

// A frame of this process, made as the start-up makes it.
class Win32FrameHere : public ::testing::Test {
 protected:
  void SetUp() override {
    g_frameBoxes.clear();
    g_answer = 1;
    WIN32_SetBoxHook(&AnswerBox);
    Win32DisplayState& d = WIN32_Display();
    d.settings = Win32DisplaySettings{};
    d.instance = GetModuleHandleA(nullptr);
    static const bool registered = WIN32_RegisterClasses() != 0;
    ASSERT_TRUE(registered);
    d.mdiClient = nullptr;
    d.commandArea = nullptr;
    frame_ = CreateWindowA("KVN", "KORVANE", WS_OVERLAPPEDWINDOW, 10, 10, 640, 480, nullptr, nullptr, d.instance,
                           nullptr);
    ASSERT_NE(frame_, nullptr);
    d.frame = frame_;
  }
  void TearDown() override {
    DRV_SetLinkErrorFlag(false);
    if (IsWindow(frame_)) DestroyWindow(frame_);
    MSG m;
    while (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    WIN32_Display().frame = nullptr;
    WIN32_SetBoxHook(nullptr);
  }
  HWND frame_ = nullptr;
};

TEST_F(Win32FrameHere, ClosingWhileTheLinkHasFailedAsksFirst) {
  const std::string question = "Communication with KORVANE failed.\n\nAbort Driver anyway ? ";
  DRV_SetLinkErrorFlag(true);
  // No: the frame stays.
  g_answer = 0;
  SendMessageA(frame_, WM_CLOSE, 0, 0);
  ASSERT_EQ(g_frameBoxes.size(), 1u);
  EXPECT_EQ(g_frameBoxes[0], question);
  EXPECT_TRUE(IsWindow(frame_));
  // Yes: the frame goes and the program's message loop is told to end.
  g_answer = 1;
  SendMessageA(frame_, WM_CLOSE, 0, 0);
  EXPECT_EQ(g_frameBoxes.size(), 2u);
  EXPECT_FALSE(IsWindow(frame_));
  MSG m;
  EXPECT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // With the link working there is no question.
  DRV_SetLinkErrorFlag(false);
}

TEST_F(Win32FrameHere, MenuCommandsBecomeInputWords) {
  struct Case {
    int id;
    std::uint16_t word;
  };
  const Case cases[] = {{384, 0x4180}, {4095, 0x4FFF}, {240, 0x4100}, {255, 0x410F}, {208, 0x5000}};
  Win32DisplayState& d = WIN32_Display();
  for (const Case& c : cases) {
    SYS_InitInputQueue();
    // Only while the core waits for input.
    d.frontEnd = Win32FrontEnd::Running;
    SendMessageA(frame_, WM_COMMAND, static_cast<WPARAM>(c.id), 0);
    EXPECT_EQ(SYS_InputFill(), 2) << c.id;
    d.frontEnd = Win32FrontEnd::Waiting;
    SendMessageA(frame_, WM_COMMAND, static_cast<WPARAM>(c.id), 0);
    EXPECT_EQ(SYS_InputFill(), 3) << c.id;
    EXPECT_EQ(SYS_InputWord(2), c.word) << c.id;
    EXPECT_EQ(d.frontEnd, Win32FrontEnd::Busy) << c.id;
  }
  d.frontEnd = Win32FrontEnd::Running;
}

TEST_F(Win32FrameHere, TheWindowListRestoresItsWindow) {
  // Item 300 is window 44: restored from its icon and brought to the top.
  HWND window = CreateWindowA("KVNCHILD", "44", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 200, 100, nullptr, nullptr,
                              WIN32_Display().instance, nullptr);
  ASSERT_NE(window, nullptr);
  Win32WindowRecord* record = WIN32_Record(44);
  ASSERT_NE(record, nullptr);
  record->frame = window;
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  SendMessageA(frame_, WM_COMMAND, 300, 0);
  EXPECT_FALSE(IsIconic(window));
  record->frame = nullptr;
  DestroyWindow(window);
}

TEST_F(Win32FrameHere, ChildrenAndTheSmallestSize) {
  const Win32DisplayState& d = WIN32_Display();
  ASSERT_NE(d.mdiClient, nullptr);
  ASSERT_NE(d.commandArea, nullptr);
  EXPECT_EQ(wintest::ClassOf(d.mdiClient), "MDIClient");
  EXPECT_EQ(GetDlgCtrlID(d.mdiClient), 3244);
  EXPECT_EQ(GetDlgCtrlID(d.commandArea), 262);
  // Two command lines, the message line and 13 pixels.
  const Win32FontSet& f = WIN32_Fonts();
  EXPECT_EQ(d.commandAreaHeight, 2 * (f.message.height + 2) + f.message.height + 13);
  struct Case {
    WPARAM edge;
    RECT asked, got;
  };
  const int lowest = WIN32_FrameChromeHeight();
  const Case cases[] = {
      {WMSZ_RIGHT, {100, 100, 110, 600}, {100, 100, 130, 600}},
      {WMSZ_LEFT, {100, 100, 110, 600}, {80, 100, 110, 600}},
      {WMSZ_BOTTOM, {100, 100, 500, 110}, {100, 100, 500, 100 + lowest}},
      {WMSZ_TOP, {100, 100, 500, 110}, {100, 110 - lowest, 500, 110}},
      {WMSZ_BOTTOMRIGHT, {0, 0, 400, 300 + lowest}, {0, 0, 400, 300 + lowest}},
  };
  for (const Case& c : cases) {
    RECT r = c.asked;
    EXPECT_EQ(SendMessageA(frame_, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&r)), 1);
    EXPECT_TRUE(EqualRect(&r, &c.got)) << c.edge << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

}  // namespace
