// The core's windows as frames of kvnview-win, reached from its command
// line: keys typed there run as commands, the window that a command opens
// shows the rows the core paints, and the message line shows the core's
// answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/display/winfonts.h"
#include "tests/win32/typed_events.h"
#include "tests/win32/win_program.h"

namespace {

std::string TempDirectory(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  DeleteFileA((dir + "\\up.txt").c_str());
  return dir;
}

// The first descendant of a window with a class (and a text, when given).
HWND Descendant(HWND parent, const std::string& className, const std::string& text = {}) {
  struct Search {
    std::string className, text;
    HWND found = nullptr;
  } search{className, text};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::ClassOf(window) != s.className) return TRUE;
        if (!s.text.empty() && wintest::TextOf(window) != s.text) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string EditText(HWND edit) {
  char text[512] = {};
  SendMessageA(edit, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

// Keys as the keyboard gives them, to the window that has the focus.
void Type(const std::string& text) {
  for (char c : text) {
    const SHORT scan = VkKeyScanA(c);
    const WORD key = LOBYTE(scan);
    const bool shift = (HIBYTE(scan) & 1) != 0;
    std::vector<INPUT> inputs;
    const auto add = [&inputs](WORD vk, bool up) {
      INPUT i{};
      i.type = INPUT_KEYBOARD;
      i.ki.wVk = vk;
      i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(i);
    };
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
}

void PressKey(WORD key) {
  INPUT i[2] = {};
  i[0].type = i[1].type = INPUT_KEYBOARD;
  i[0].ki.wVk = i[1].ki.wVk = key;
  i[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, i, sizeof(INPUT));
}

// A click in the middle of a window, as the mouse gives it.
void ClickOn(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT i[2] = {};
  i[0].type = i[1].type = INPUT_MOUSE;
  i[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  i[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, i, sizeof(INPUT));
}

// Whether the pixels show the text in the font somewhere with its top on a
// row that is a multiple of `rowHeight`: the ink of the glyphs in one
// colour on a background of another, whatever the two colours are.
bool ShowsText(const wintest::Pixels& shown, const std::string& text, HFONT font, int rowHeight) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ oldFont = SelectObject(memory, font);
  SIZE extent{};
  GetTextExtentPoint32A(memory, text.c_str(), static_cast<int>(text.size()), &extent);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, extent.cx, extent.cy);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  SetTextColor(memory, RGB(0, 0, 0));
  SetBkColor(memory, RGB(255, 255, 255));
  SetBkMode(memory, OPAQUE);
  TextOutA(memory, 0, 0, text.c_str(), static_cast<int>(text.size()));
  const wintest::Pixels drawn = wintest::CopyPixels(memory, 0, 0, extent.cx, extent.cy);
  SelectObject(memory, oldBitmap);
  SelectObject(memory, oldFont);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const int w = drawn.width, h = drawn.height;
  int paperX = -1, paperY = -1, inkX = -1, inkY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = drawn.At(x, y) == 0;
      if (ink && inkX < 0) inkX = x, inkY = y;
      if (!ink && paperX < 0) paperX = x, paperY = y;
    }
  if (inkX < 0 || paperX < 0) return false;
  for (int top = 0; top + h <= shown.height; top += rowHeight)
    for (int left = 0; left + w <= shown.width; ++left) {
      const std::uint32_t ink = shown.At(left + inkX, top + inkY);
      const std::uint32_t paper = shown.At(left + paperX, top + paperY);
      if (ink == paper) continue;
      bool same = true;
      for (int y = 0; y < h && same; ++y)
        for (int x = 0; x < w && same; ++x)
          same = shown.At(left + x, top + y) == (drawn.At(x, y) == 0 ? ink : paper);
      if (same) return true;
    }
  return false;
}

wintest::Pixels Shot(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return wintest::Screenshot(r);
}

class Win32Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    // The program's fonts, made here as the program makes them, for the
    // glyphs that the screen must show.
    WIN32_CreateFonts(nullptr);
  }
  void TearDown() override {
    WIN32_RemoveFontFile();
    // The other tests start without the fonts (the handles go with the
    // process).
    WIN32_Fonts() = Win32FontSet{};
  }
};

// As a user works: the script brings the simulator up and ends; the keys of
// a command typed into the command line land there, Enter runs it,
// and the dump window shows the memory rows from the address on.  A command
// the core refuses shows its message in the message line.
TEST_F(Win32Windows, ATypedCommandOpensItsWindowWithTheRows) {
  const std::string dir = TempDirectory("kvn_windows");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\nOPEN #1 up.txt /Create\nCLOSE #1\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr;
  HWND line = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    line = frame ? Descendant(frame, "Edit") : nullptr;
    return line && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  })) << run.Output();
  const Win32FontSet& fonts = WIN32_Fonts();

  ClickOn(line);
  Type("Data.dump 0x1000");
  EXPECT_TRUE(run.WaitFor([&] { return EditText(line) == "Data.dump 0x1000"; })) << EditText(line);
  PressKey(VK_RETURN);
  HWND dump = nullptr;
  HWND rows = nullptr;
  const bool shown = run.WaitFor([&] {
    dump = Descendant(frame, "KVNCHILD", "B::Data.dump 0x1000");
    rows = dump ? Descendant(dump, "KVNDATA") : nullptr;
    if (!rows) return false;
    const wintest::Pixels shot = Shot(rows);
    return ShowsText(shot, "C:00001000", fonts.slots[0], fonts.medium.height) &&
           ShowsText(shot, "C:00001010", fonts.slots[0], fonts.medium.height);
  });
  EXPECT_TRUE(shown) << "the dump window shows the rows of 0x1000 and 0x1010" << (dump ? "" : " (no window)")
                     << (rows ? "" : " (no rows)");
  if (!shown && rows) {
    const wintest::Pixels shot = Shot(rows);
    std::ofstream out(dir + "\\rows.ppm", std::ios::binary);
    out << "P6 " << shot.width << " " << shot.height << " 255\n";
    for (std::uint32_t v : shot.rgb) out.put(static_cast<char>(v >> 16)).put(static_cast<char>(v >> 8)).put(static_cast<char>(v));
  }
  if (rows) {
    // The rows come in address order, one cell row apart.
    const wintest::Pixels shot = Shot(rows);
    EXPECT_FALSE(ShowsText(shot, "C:00000FF0", fonts.slots[0], fonts.medium.height));
  }
  EXPECT_EQ(EditText(line), "") << "the command line is empty after the command ran";

  HWND message = Descendant(frame, "KVNMESSAGE");
  ASSERT_TRUE(message);
  // The new window has the focus now; the user clicks the command line.
  ClickOn(line);
  Type("Data.dump nosuchsym");
  PressKey(VK_RETURN);
  EXPECT_TRUE(run.WaitFor([&] {
    return ShowsText(Shot(message), "error occurred", fonts.messageLine, 1);
  })) << "the core's answer in the message line";

  // The refused command stays in the line; Escape empties it.
  EXPECT_TRUE(run.WaitFor([&] { return EditText(line) == "Data.dump nosuchsym"; })) << EditText(line);
  PressKey(VK_ESCAPE);
  EXPECT_TRUE(run.WaitFor([&] { return EditText(line).empty(); })) << EditText(line);
  Type("QUIT 7");
  PressKey(VK_RETURN);
  EXPECT_EQ(run.Wait(), 7) << run.Output();
  for (const char* name : {"cfg.kvn", "kvn.cmm", "up.txt", "rows.ppm"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

// Row n of the cells of a picture.
wintest::Pixels Row(const wintest::Pixels& shot, int n, int rowHeight) {
  wintest::Pixels row;
  row.width = shot.width;
  row.height = rowHeight;
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(shot.width) * n * rowHeight;
  if ((n + 1) * rowHeight > shot.height) return wintest::Pixels{};
  row.rgb.assign(shot.rgb.begin() + first, shot.rgb.begin() + first + static_cast<std::ptrdiff_t>(shot.width) * rowHeight);
  return row;
}

// The address of the first row of memory in a dump's picture (below its
// header row): the first of 0x1000, 0x1010 ... 0x2000 it shows, or 0.
unsigned FirstAddress(const wintest::Pixels& shot, HFONT font, int rowHeight) {
  const wintest::Pixels row = Row(shot, 1, rowHeight);
  if (row.rgb.empty()) return 0;
  for (unsigned a = 0x1000; a <= 0x2000; a += 0x10) {
    char text[16];
    std::snprintf(text, sizeof text, "C:%08X", a);
    if (ShowsText(row, text, font, rowHeight)) return a;
  }
  return 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text;
}

// The wheel and the scroll bar move a dump window through memory: each
// time the rows shown under the header are the ones the core lays out from
// its new first address, one row of 16 bytes apart, and a line down moves
// them by one row.
TEST_F(Win32Windows, TheWheelAndTheScrollBarMoveTheRowsTheCoreShows) {
  const std::string dir = TempDirectory("kvn_scroll");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\nData.dump 0x1000\nOPEN #1 up.txt /Create\nCLOSE #1\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, dump = nullptr, rows = nullptr;
  const Win32FontSet& fonts = WIN32_Fonts();
  const int row = fonts.medium.height;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    dump = frame ? Descendant(frame, "KVNCHILD", "B::Data.dump 0x1000") : nullptr;
    rows = dump ? Descendant(dump, "KVNDATA") : nullptr;
    return rows && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES &&
           FirstAddress(Shot(rows), fonts.slots[0], row) == 0x1000;
  })) << run.Output();
  // One notch of the wheel over the rows.
  RECT r{};
  GetWindowRect(rows, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT wheel{};
  wheel.type = INPUT_MOUSE;
  wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
  wheel.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
  SendInput(1, &wheel, sizeof wheel);
  unsigned first = 0;
  EXPECT_TRUE(run.WaitFor([&] {
    first = FirstAddress(Shot(rows), fonts.slots[0], row);
    return first > 0x1000;
  })) << "the rows moved on";
  {
    char next[16];
    std::snprintf(next, sizeof next, "C:%08X", first + 0x10);
    const wintest::Pixels second = Row(Shot(rows), 2, row);
    EXPECT_TRUE(!second.rgb.empty() && ShowsText(second, next, fonts.slots[0], row)) << "the next row follows it";
  }
  // A click on the lower arrow of the vertical scroll bar: one row on.
  HWND bar = nullptr;
  EnumChildWindows(
      dump,
      [](HWND w, LPARAM data) -> BOOL {
        if (wintest::ClassOf(w) == "ScrollBar" && (GetWindowLongA(w, GWL_STYLE) & SBS_VERT) && IsWindowVisible(w)) {
          *reinterpret_cast<HWND*>(data) = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&bar));
  ASSERT_NE(bar, nullptr);
  RECT b{};
  GetWindowRect(bar, &b);
  SetCursorPos((b.left + b.right) / 2, b.bottom - GetSystemMetrics(SM_CYVSCROLL) / 2);
  INPUT click[2] = {};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, click, sizeof(INPUT));
  const unsigned wanted = first + 0x10;
  EXPECT_TRUE(run.WaitFor([&] { return FirstAddress(Shot(rows), fonts.slots[0], row) == wanted; }))
      << "a line down shows " << std::hex << wanted << " first, not " << FirstAddress(Shot(rows), fonts.slots[0], row);
  HWND line = Descendant(frame, "Edit");
  ASSERT_NE(line, nullptr);
  ClickOn(line);
  Type("QUIT");
  PressKey(VK_RETURN);
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  for (const char* name : {"cfg.kvn", "kvn.cmm", "up.txt"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

// The same keys as kvnview's test types give the core the same events: its
// input log holds one command-line event per key and the line sent to run
// on Enter, as the list both tests compare with says.
TEST_F(Win32Windows, TypedKeysGiveTheCoreTheEventsThatKvnviewGives) {
  const std::string dir = TempDirectory("kvn_events");
  DeleteFileA((dir + "\\events.log").c_str());
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\nQDIAG events.log\nOPEN #1 up.txt /Create\nCLOSE #1\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr;
  HWND line = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    line = frame ? Descendant(frame, "Edit") : nullptr;
    return line && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  })) << run.Output();
  ClickOn(line);
  PressKey(VK_ESCAPE);
  Type("Data.dump 0x1000");
  PressKey(VK_RETURN);
  EXPECT_TRUE(run.WaitFor([&] { return Descendant(frame, "KVNCHILD", "B::Data.dump 0x1000") != nullptr; }));
  // The log is closed by the next command and read when it has come.
  Type("QDIAG");
  PressKey(VK_RETURN);
  std::vector<std::string> events;
  EXPECT_TRUE(run.WaitFor([&] {
    const std::string log = ReadAll(dir + "\\events.log");
    if (log.find(" 6202 0005 0005 0001 ") == std::string::npos) return false;
    events = typedevents::FromLog(log);
    return true;
  }));
  EXPECT_EQ(events, typedevents::Expected("Data.dump 0x1000"));
  Type("QUIT");
  PressKey(VK_RETURN);
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  for (const char* name : {"cfg.kvn", "kvn.cmm", "up.txt", "events.log"}) DeleteFileA((dir + "\\" + name).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
