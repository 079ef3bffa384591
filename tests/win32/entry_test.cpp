// The start-up of kvnview-win: failures that end it with exit code 2, seen
// from the program itself and from a test that stands in for a class.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/host/platform.h"
#include "drivers/cfg.h"
#include "platform/win32/display/winentry.h"
#include "platform/win32/display/winrecords.h"
#include "platform/win32/display/winscreen.h"
#include "platform/win32/services/winservices.h"
#include "platform/win32/win32.h"
#include "tests/win32/win_program.h"

namespace {

struct Exited {
  int code;
};
std::vector<std::string> g_boxes;
int RecordBox(Win32BoxKind, const std::string& text) {
  g_boxes.push_back(text);
  return 1;
}
void ThrowExit(int code) { throw Exited{code}; }
bool RefuseChild(const char* name) { return std::strcmp(name, "KVNCHILD") != 0; }

TEST(Win32Start, AClassThatCannotBeRegisteredEndsWithCode2) {
  g_boxes.clear();
  WIN32_SetBoxHook(&RecordBox);
  OS_SetExitHook(&ThrowExit);
  WIN32_SetClassRegistrar(&RefuseChild);
  int code = -1;
  try {
    WIN32_Main(GetModuleHandleA(nullptr), nullptr, "", SW_HIDE);
  } catch (const Exited& e) {
    code = e.code;
  }
  WIN32_SetClassRegistrar(nullptr);
  WIN32_SetBoxHook(nullptr);
  OS_SetExitHook(nullptr);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "FATAL ERROR: cannot create classes");
  EXPECT_TRUE(WIN32_Display().isNtFamily);
  EXPECT_TRUE(WIN32_Display().isVistaOrLater);
}

// The core's console on Windows: a report and a configuration error in a
// warning box, a question with Yes and No whose answer the caller gets.
TEST(Win32Console, ReportsAndQuestionsAreBoxes) {
  struct Shown {
    Win32BoxKind kind;
    std::string text;
  };
  static std::vector<Shown> shown;
  static int answer = 0;
  shown.clear();
  WIN32_SetBoxHook([](Win32BoxKind kind, const std::string& text) {
    shown.push_back({kind, text});
    return answer;
  });
  OS_ConsolePrint("a report");
  answer = 1;
  EXPECT_EQ(OS_ConsoleAsk("go on?"), 1);
  answer = 0;
  EXPECT_EQ(OS_ConsoleAsk("really?"), 0);
  OS_SetConfigNameHook([]() -> const std::string& {
    static const std::string name = "C:\\cfg.kvn";
    return name;
  });
  OS_ConfigError("bad line (illegal command)");
  OS_SetConfigNameHook(&CFG_ConfigFileName);  // as the start-up registers it
  WIN32_SetBoxHook(nullptr);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].kind, Win32BoxKind::Warning);
  EXPECT_EQ(shown[0].text, "a report");
  EXPECT_EQ(shown[1].kind, Win32BoxKind::Question);
  EXPECT_EQ(shown[1].text, "go on?");
  EXPECT_EQ(shown[2].kind, Win32BoxKind::Question);
  EXPECT_EQ(shown[3].kind, Win32BoxKind::ConfigError);
  EXPECT_EQ(shown[3].text.rfind("bad line (illegal command)\nCONFIG: C:\\cfg.kvn\nKVNSYS: ", 0), 0u) << shown[3].text;
}

// A start-up that cannot go on shows its text, the configuration file's
// name and the system directory in one box titled with the caption and
// ends with exit code 2 when the user chooses OK.
TEST(Win32Start, ConfigurationErrorsShowABoxAndEndWithCode2) {
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  const std::string config = std::string(temp) + "kvn_bad_screen.kvn";
  {
    std::ofstream file(config);
    file << "SCREEN=\nNOSUCHOPTION\n\n";
  }
  struct Case {
    std::string arguments;
    std::string text;
  };
  const Case cases[] = {
      {"-c \"" + config + "\"", "NOSUCHOPTION (error:syntax error)\nCONFIG: " + config},
      {"-c no-such-config.kvn", "no-such-config.kvn not found\nCONFIG: no-such-config.kvn"},
      // A command line longer than its field is refused, not cut.
      {std::string(300, 'w'), "the command line is longer than 255 characters"},
  };
  for (const Case& c : cases) {
    wintest::WinProgram run(c.arguments);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 2) << c.arguments << "\n" << run.Output();
    ASSERT_EQ(run.Boxes().size(), 1u) << c.arguments;
    EXPECT_EQ(run.Boxes()[0].caption, "KORVANE");
    // The configuration errors go on with the system directory and the
    // offer of the manual.
    const std::string& shown = run.Boxes()[0].text;
    if (c.text.find("\nCONFIG: ") == std::string::npos) {
      EXPECT_EQ(shown, c.text);
    } else {
      EXPECT_EQ(shown.rfind(c.text + "\nKVNSYS: ", 0), 0u) << shown;
      EXPECT_NE(shown.find("\n\n[OK] to quit\n[Cancel] to open online manual"), std::string::npos) << shown;
    }
  }
  DeleteFileA(config.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The tests run on the X server of the test run (the wine fixture starts
// it), which the programs they start show their windows on.
bool HasTestDisplay() { return std::getenv("DISPLAY") != nullptr; }

// Whether the pixels show the text as Windows draws it in the font and the
// colours, somewhere in the rectangle (x0, y0)-(x1, y1).
bool ShowsText(const wintest::Pixels& shown, int x0, int y0, int x1, int y1, const std::string& text, HFONT font,
               COLORREF ink, COLORREF paper) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(memory, font);
  SIZE extent{};
  GetTextExtentPoint32A(memory, text.c_str(), static_cast<int>(text.size()), &extent);
  const int w = extent.cx + 8;
  const int h = extent.cy + 8;
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HBRUSH brush = CreateSolidBrush(paper);
  const RECT all{0, 0, w, h};
  FillRect(memory, &all, brush);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, ink);
  TextOutA(memory, 4, 4, text.c_str(), static_cast<int>(text.size()));
  const wintest::Pixels drawn = wintest::CopyPixels(memory, 0, 0, w, h);
  SelectObject(memory, oldBitmap);
  SelectObject(memory, oldFont);
  DeleteObject(brush);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // The ink of the text: its box and its pixels.
  const std::uint32_t background = wintest::Rgb(paper);
  int left = w, top = h, right = -1, bottom = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (drawn.At(x, y) != background) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return false;
  x1 = std::min(x1, shown.width - 1);
  y1 = std::min(y1, shown.height - 1);
  for (int y = y0; y + (bottom - top) <= y1; ++y) {
    for (int x = x0; x + (right - left) <= x1; ++x) {
      bool same = true;
      for (int dy = 0; same && dy <= bottom - top; ++dy)
        for (int dx = 0; same && dx <= right - left; ++dx)
          same = shown.At(x + dx, y + dy) == drawn.At(left + dx, top + dy);
      if (same) return true;
    }
  }
  return false;
}

struct FrameCheck {
  bool caption = false;     // the caption text in the title bar
  bool titleBar = false;    // the title bar in the active caption colour
  bool client = false;      // the client area: the MDI client above the command area
  bool outside = false;     // the screen beside the frame is not the frame
  std::string layout;       // where the children were, when they were wrong
};

// Reads the frame window of the program from the screen.
FrameCheck CheckFrame(HWND frame, const std::string& caption) {
  FrameCheck c;
  RECT outer{};
  GetWindowRect(frame, &outer);
  RECT client{};
  GetClientRect(frame, &client);
  MapWindowPoints(frame, nullptr, reinterpret_cast<POINT*>(&client), 2);
  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const wintest::Pixels shot = wintest::Screenshot(screen);
  const int border = GetSystemMetrics(SM_CYFRAME);
  const int barTop = outer.top + border;
  const int barBottom = outer.top + border + GetSystemMetrics(SM_CYCAPTION) - 2;
  const std::uint32_t active = wintest::Rgb(GetSysColor(COLOR_ACTIVECAPTION));
  // The middle of the title bar, clear of its icon and buttons.
  int bar = 0;
  const int barLeft = outer.left + border + GetSystemMetrics(SM_CXSIZE);
  const int barRight = outer.right - border - 4 * GetSystemMetrics(SM_CXSIZE);
  for (int x = barLeft; x < barRight; ++x) bar += shot.At(x, barBottom - 1) == active ? 1 : 0;
  c.titleBar = barRight > barLeft && bar * 10 >= (barRight - barLeft) * 9;
  const std::uint32_t face = wintest::Rgb(GetSysColor(COLOR_BTNFACE));
  // The client area holds the MDI client (where the core's main rows show)
  // and below it the command area in the button face colour.
  const auto all = [&shot](RECT r, std::uint32_t colour) {
    int hits = 0, samples = 0;
    for (int y = r.top; y < r.bottom; y += 7)
      for (int x = r.left; x < r.right; x += 7, ++samples) hits += shot.At(x, y) == colour ? 1 : 0;
    return samples > 0 && hits == samples;
  };
  const auto placed = [frame](const char* className) {
    RECT r{};
    HWND child = FindWindowExA(frame, nullptr, className, nullptr);
    if (child) GetWindowRect(child, &r);
    return r;
  };
  RECT workspace = placed("MDICLIENT");
  RECT command = placed("KVNCOMMAND");
  // The tool bar above the workspace, the status bar below the command area.
  const RECT tools = placed(TOOLBARCLASSNAMEA);
  const RECT status = placed("KVNSTATUSBAR");
  client.top += tools.bottom - tools.top;
  client.bottom -= status.bottom - status.top;
  InflateRect(&workspace, -4, -4);
  InflateRect(&command, -2, -2);
  c.layout = "client " + std::to_string(client.top) + "-" + std::to_string(client.bottom) + ", workspace " +
             std::to_string(workspace.top) + "-" + std::to_string(workspace.bottom) + ", command " +
             std::to_string(command.top) + "-" + std::to_string(command.bottom);
  // The command area shows the command line and the message line; below
  // them (the softkey row, empty here) it is the button face.
  RECT below = command;
  if (HWND area = FindWindowExA(frame, nullptr, "KVNCOMMAND", nullptr))
    if (HWND message = FindWindowExA(area, nullptr, "KVNMESSAGE", nullptr)) {
      RECT m{};
      GetWindowRect(message, &m);
      below.top = m.bottom + 4;
    }
  c.client = workspace.top - 4 == client.top && command.bottom + 2 == client.bottom && workspace.bottom + 4 == command.top - 2 &&
             below.top > command.top && all(below, face);
  c.outside = outer.right + 4 < screen.right && shot.At(outer.right + 4, (outer.top + outer.bottom) / 2) != face;
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  c.caption = ShowsText(shot, outer.left, barTop, barRight, barBottom, caption, font,
                        GetSysColor(COLOR_CAPTIONTEXT), GetSysColor(COLOR_ACTIVECAPTION));
  DeleteObject(font);
  return c;
}

// As a new user would start it: a start-up script on the built-in
// simulator with its arguments.  The screen shows the frame window with the
// caption of the configuration; the script writes a file, lists the
// directory and reads the file back through the file layer, and its QUIT 3
// ends the program with exit code 3.
TEST(Win32Start, RunsTheStartUpScriptWithItsArguments) {
  ASSERT_TRUE(HasTestDisplay());
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  const std::string dir = std::string(temp) + "kvn_script_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  const std::string caption = "KVN script test";
  {
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\nHEADER=" << caption
                                     << "\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
    std::ofstream(dir + "\\kvn.cmm") << "ENTRY &a &b\n"
                                       "ON ERROR GOTO failed\n"
                                       "SYStem.Up\n"
                                       "OPEN #1 out.txt /Create\n"
                                       "WRITE #1 \"first &a\"\n"
                                       "WRITE #1 \"second \" &b\n"
                                       "CLOSE #1\n"
                                       "OPEN #2 list.txt /Create\n"
                                       "&f=OS.FIRSTFILE(\"*.txt\")\n"
                                       "WHILE \"&f\"!=\"\"\n"
                                       "(\n"
                                       "  WRITE #2 \"&f\"\n"
                                       "  &f=OS.NEXTFILE()\n"
                                       ")\n"
                                       "CLOSE #2\n"
                                       "OPEN #3 out.txt /Read\n"
                                       "READ #3 %LINE &l\n"
                                       "CLOSE #3\n"
                                       "OPEN #4 back.txt /Create\n"
                                       "WRITE #4 \"&l\"\n"
                                       "CLOSE #4\n"
                                       "WAIT OS.FILE(go) 60.s\n"
                                       "QUIT 3\n"
                                       "failed:\n"
                                       "QUIT 4\n";
  }
  wintest::WinProgram run("-c cfg.kvn arg1 \"a b\"", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr;
  // The frame as the screen showed it when it was all there (or last, when
  // it never was): the one look is checked, not a later one taken while a
  // part of it is painted again.
  FrameCheck c;
  const bool shown = run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    if (!frame || wintest::TextOf(frame) != caption) return false;
    c = CheckFrame(frame, caption);
    return c.caption && c.titleBar && c.client && c.outside;
  });
  if (frame) {
    EXPECT_TRUE(c.caption) << "the caption text in the title bar";
    EXPECT_TRUE(c.titleBar) << "the title bar in the active caption colour";
    EXPECT_TRUE(c.client) << "the workspace above the command area: " << c.layout;
    EXPECT_TRUE(c.outside) << "the screen beside the frame";
    // Another caption is not what the title bar shows.
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    RECT outer{};
    GetWindowRect(frame, &outer);
    const wintest::Pixels shot = wintest::Screenshot(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), 200});
    EXPECT_FALSE(ShowsText(shot, outer.left, outer.top, outer.right - 1, outer.top + 40, "KVN script tost", font,
                           GetSysColor(COLOR_CAPTIONTEXT), GetSysColor(COLOR_ACTIVECAPTION)));
    DeleteObject(font);
  }
  EXPECT_TRUE(shown) << "the frame window with its caption";
  std::ofstream(dir + "\\go").put('\n');
  EXPECT_EQ(run.Wait(), 3) << run.Output();
  EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
  EXPECT_EQ(ReadFile(dir + "\\out.txt"), "first arg1\r\nsecond a b\r\n");
  EXPECT_EQ(ReadFile(dir + "\\list.txt"), "list.txt\r\nout.txt\r\n");
  EXPECT_EQ(ReadFile(dir + "\\back.txt"), "first arg1\r\n");
  for (const char* name : {"cfg.kvn", "kvn.cmm", "out.txt", "list.txt", "back.txt", "go"})
    DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

// A frame that the configuration keeps hidden ("INVISIBLE", or a screen
// slot switched off) is made all the same, and the start-up goes on.
TEST(Win32Start, AFrameKeptHiddenIsMadeAllTheSame) {
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  for (const std::string screen : {"SCREEN=\nINVISIBLE\n", "SCREEN=OFF\n"}) {
    const std::string dir = std::string(temp) + "kvn_hidden_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\n" << screen << "\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
    std::ofstream(dir + "\\kvn.cmm") << "OPEN #1 up.txt /Create\nCLOSE #1\nWAIT OS.FILE(go) 60.s\nQUIT 5\n";
    wintest::WinProgram run("-c cfg.kvn", dir);
    ASSERT_TRUE(run.Started());
    const std::string up = dir + "\\up.txt";
    EXPECT_TRUE(run.WaitFor([&] { return GetFileAttributesA(up.c_str()) != INVALID_FILE_ATTRIBUTES; })) << screen;
    const std::vector<HWND> frames = run.Windows("KVN", false);
    ASSERT_EQ(frames.size(), 1u) << screen;
    EXPECT_FALSE(IsWindowVisible(frames[0])) << screen;
    EXPECT_EQ(wintest::TextOf(frames[0]), "KORVANE");
    std::ofstream(dir + "\\go").put('\n');
    EXPECT_EQ(run.Wait(), 5) << screen << run.Output();
    // The start-up's status texts of a run without display are no boxes.
    EXPECT_TRUE(run.Boxes().empty()) << screen << run.Boxes()[0].text;
    for (const char* name : {"cfg.kvn", "kvn.cmm", "up.txt", "go"}) DeleteFileA((dir + "\\" + name).c_str());
    RemoveDirectoryA(dir.c_str());
  }
}

// The script that kvnview runs in tests/program writes the same bytes here,
// its lines ended as the file system's line-end mode says: CR LF whether
// "EOL=" asks for LF or for CR to end the lines it reads.
TEST(Win32Start, WritesTheBytesThatKvnviewWrites) {
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string fixture = std::string(source) + "/tests/win32/fixtures/filelayer/";
  const auto withCrLf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  char temp[256] = {};
  WIN32_GetTempPath(temp);
  for (const std::string eol : {"", "EOL=LF\n", "EOL=CR\n"}) {
    const std::string dir = std::string(temp) + "kvn_same_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nFILE=\n" << eol
                                     << "\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
    // The script as a Windows user has it, its lines ended with CR LF.
    std::ofstream(dir + "\\kvn.cmm", std::ios::binary) << withCrLf(ReadFile(fixture + "kvn.cmm"));
    wintest::WinProgram run("-c cfg.kvn", dir);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 0) << eol << run.Output();
    EXPECT_TRUE(run.Boxes().empty()) << run.Boxes()[0].text;
    EXPECT_EQ(ReadFile(dir + "\\written.txt"), withCrLf(ReadFile(fixture + "written.txt"))) << eol;
    EXPECT_EQ(ReadFile(dir + "\\copied.txt"), withCrLf(ReadFile(fixture + "copied.txt"))) << eol;
    for (const char* name : {"cfg.kvn", "kvn.cmm", "written.txt", "copied.txt"}) DeleteFileA((dir + "\\" + name).c_str());
    RemoveDirectoryA(dir.c_str());
  }
}

}  // namespace
