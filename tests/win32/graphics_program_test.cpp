// The graphic cells of a real window of kvnview-win on the built-in
// simulator: "Data.Set" writes a ramp of 256 bytes and "Data.DRAW" of it
// opens the graphic window, whose picture is a trace that rises column by
// column over much of the window's height.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/win32/win_program.h"

namespace {

std::string Directory(const std::string& name) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string dir = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  DeleteFileA((dir + "\\up.txt").c_str());
  return dir;
}

HWND WindowTitled(HWND frame, const std::string& title) {
  struct Search {
    std::string title;
    HWND found = nullptr;
  } search{title};
  EnumChildWindows(
      frame,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::TextOf(window) != s.title) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

int Luminance(std::uint32_t rgb) {
  return static_cast<int>((rgb >> 16 & 0xFF) * 3 + (rgb >> 8 & 0xFF) * 6 + (rgb & 0xFF)) / 10;
}

TEST(Win32GraphicsProgram, ARampShowsAsARisingTrace) {
  const std::string dir = Directory("kvn_draw");
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream script(dir + "\\kvn.cmm");
  script << "SYStem.Up\n";
  for (int i = 0; i < 256; i += 32) {
    char line[32];
    std::snprintf(line, sizeof line, "Data.Set D:0x%X", 0x1000 + i);
    script << line;
    for (int k = i; k < i + 32; ++k) script << " 0x" << std::hex << k << std::dec;
    script << "\n";
  }
  script << "WinPOS 0. 0. 80. 24.\nData.DRAW D:0x1000--0x10FF\nOPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  script.close();
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, window = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    window = frame ? WindowTitled(frame, "B::Data.DRAW D:0x1000--0x10FF") : nullptr;
    return window && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  })) << run.Output();
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const int width = r.right - r.left, height = r.bottom - r.top;
  ASSERT_GT(width, 200);
  ASSERT_GT(height, 150);
  // The topmost dark pixel of every column right of the value axis.
  std::vector<int> tops;
  const auto measure = [&] {
    const wintest::Pixels shot = wintest::Screenshot(r);
    tops.assign(static_cast<std::size_t>(width), -1);
    for (int x = 16 * 8 + 4; x < width - 24; ++x)
      for (int y = height / 4; y < height - 24; ++y)
        if (Luminance(shot.At(x, y)) < 80) {
          tops[static_cast<std::size_t>(x)] = y;
          break;
        }
    int lowest = -1, highest = height;
    for (int y : tops)
      if (y >= 0) lowest = std::max(lowest, y), highest = std::min(highest, y);
    return lowest - highest > height / 4;
  };
  EXPECT_TRUE(run.WaitFor(measure, 10000));
  int first = -1, last = -1, previous = -1, falls = 0;
  for (int x = 0; x < width; ++x) {
    const int y = tops[static_cast<std::size_t>(x)];
    if (y < 0) continue;
    if (first < 0) first = x;
    last = x;
    if (previous >= 0 && y > previous + 1) ++falls;
    previous = y;
  }
  ASSERT_GE(first, 0) << "no trace in the window";
  EXPECT_GT(last - first, width / 3);
  EXPECT_EQ(falls, 0);
  EXPECT_GT(tops[static_cast<std::size_t>(first)] - tops[static_cast<std::size_t>(last)], height / 4);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Wait(30000), 0);
}

}  // namespace

namespace {

// The start picture of kvnview-win: before any window opens, its window
// area is white and holds the product name above a rule near its bottom.
TEST(Win32GraphicsProgram, TheStartPictureShowsAtStartUp) {
  const std::string dir = Directory("kvn_splash");
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // With the system directory of the sources: its menus bring the tool bar
  // and the status fields, which change the window area after its first
  // paint.
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\nSYS=Z:" << source
                                   << "/sys\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "OPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, area = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    area = frame ? FindWindowExA(frame, nullptr, "MDICLIENT", nullptr) : nullptr;
    return area && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  })) << run.Output();
  RECT r{};
  GetClientRect(area, &r);
  MapWindowPoints(area, nullptr, reinterpret_cast<POINT*>(&r), 2);
  const int width = r.right - r.left, height = r.bottom - r.top;
  ASSERT_GT(width, 300);
  ASSERT_GT(height, 150);
  // The rule: a dark row from 5 pixels in to 100 before the right edge,
  // broken there (the picture begins 96 before it) and going on from 30 to
  // 5 before it; above it the name.
  int rule = -1;
  const auto shown = [&] {
    const wintest::Pixels shot = wintest::Screenshot(r);
    if (shot.At(width / 2, height / 2) != 0xFFFFFF) return false;
    rule = -1;
    for (int y = height - 1; y > height / 2 && rule < 0; --y) {
      bool dark = true;
      for (int x = 5; x < width - 100 && dark; x += 7) dark = Luminance(shot.At(x, y)) < 80;
      if (dark && Luminance(shot.At(width - 98, y)) > 200 && Luminance(shot.At(width - 20, y)) < 80) rule = y;
    }
    if (rule < 0) return false;
    int ink = 0;
    for (int y = std::max(rule - 20, 0); y < rule; ++y)
      for (int x = 5; x < 5 + 7 * 12; ++x) ink += Luminance(shot.At(x, y)) < 80;
    return ink > 40;
  };
  EXPECT_TRUE(run.WaitFor(shown, 10000)) << "the start picture (rule at " << rule << ")";
  // The program's picture (resource 300, 64 x 64) at the right above the
  // rule: its chip body in the body colour, the trace curve across it.
  const wintest::Pixels shot = wintest::Screenshot(r);
  int body = 0, trace = 0;
  for (int y = std::max(rule - 80, 0); y < std::min(rule + 30, height); ++y)
    for (int x = width - 100; x < width - 28; ++x) {
      body += shot.At(x, y) == 0x28346E;
      trace += shot.At(x, y) == 0xFAD23C;
    }
  EXPECT_GT(body, 1000) << "the chip of the picture";
  EXPECT_GT(trace, 50) << "its trace curve";
  // The tagline's last line ends on the area's bottom, inside it.
  int lastLine = 0;
  for (int y = height - 12; y < height; ++y)
    for (int x = 5; x < 100; ++x) lastLine += Luminance(shot.At(x, y)) < 80;
  EXPECT_GT(lastLine, 20) << "the tagline's last line at the bottom of the area";
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
}

}  // namespace

namespace {

// A timing window of the real program on the simulator: the bus cycles of
// the ticker program recorded by the analyzer, "Trace.Timing Address Data"
// shows a lane per item in waveform cells.
TEST(Win32GraphicsProgram, ATimingWindowShowsItsLanes) {
  const std::string dir = Directory("kvn_timing");
  const char* source = std::getenv("KVN_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\n\nSCREEN=\n\nMOUSE=OFF\n\nSOUND=OFF\n\nKEZ=SIM\n";
  std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\nData.LOAD.Elf Z:" << source
                                   << "/tests/program/fixtures/ticker/ticker.elf\nRegister.Set PC 0\n"
                                      "Analyzer.SIZE 2048.\nAnalyzer.Mode Stack\nAnalyzer.Init\nAnalyzer.Arm\nGo\n"
                                      "WAIT A.RECORDS()>=2048. 20.s\nBreak\nWAIT !STATE.RUN() 10.s\n"
                                      "WinPOS 0. 0. 100. 12.\nTrace.Timing Address Data\n"
                                      "OPEN #1 up.txt /Create\nCLOSE #1\nENDDO\n";
  wintest::WinProgram run("-c cfg.kvn", dir);
  ASSERT_TRUE(run.Started());
  HWND frame = nullptr, window = nullptr;
  ASSERT_TRUE(run.WaitFor([&] {
    const std::vector<HWND> frames = run.Windows("KVN");
    frame = frames.empty() ? nullptr : frames[0];
    window = frame ? WindowTitled(frame, "B::Trace.Timing Address Data") : nullptr;
    return window && GetFileAttributesA((dir + "\\up.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
  }, 60000)) << run.Output();
  RECT r{};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  // In the cell area right of the names: the rows that are dark across
  // most of the width are the level lines of the lanes.  The idle loop's
  // address and opcode stay the same, so each lane is a bus with its value
  // written in: both levels, 2 pixels below its cell's top and 3 above its
  // bottom, and the second lane one cell below the first.
  std::vector<int> levels;
  const auto lanes = [&] {
    const wintest::Pixels shot = wintest::Screenshot(r);
    const int x0 = shot.width / 5, x1 = shot.width - 30;
    levels.clear();
    for (int y = 0; y < shot.height; ++y) {
      int dark = 0;
      for (int x = x0; x < x1; ++x) dark += Luminance(shot.At(x, y)) < 80;
      if (dark * 10 > (x1 - x0) * 6) levels.push_back(y);
    }
    // (Above them the rules of the time scale.)
    if (levels.size() < 4) return false;
    const int* lane = &levels[levels.size() - 4];
    const int cell = lane[2] - lane[0];
    return cell >= 12 && lane[1] - lane[0] == cell - 5 && lane[3] - lane[2] == cell - 5 && lane[3] - lane[1] == cell;
  };
  EXPECT_TRUE(run.WaitFor(lanes, 20000)) << ::testing::PrintToString(levels);
  PostMessageA(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(run.Wait(30000), 0) << run.Output();
}

}  // namespace
