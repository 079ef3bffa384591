// kvnview-win on the Ethernet link, over WinSock, to the loopback box
// emulator on 127.0.0.1 (tests/support/box_emulator.h, in this process):
// the start-up connects and boots the box's firmware, block by block in the
// order of the firmware file, and after SYStem.Up a dump window shows the
// bytes of the memory behind the box.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/link.h"
#include "tests/support/box_emulator.h"
#include "tests/support/link_session.h"
#include "tests/win32/win_program.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The rows of a printed dump window that show data: per row its address
// and the words after it ("D:00001000**3F38312A 5B544D46 ...", the marks
// of the row between them).
struct DumpRow {
  std::uint32_t address = 0;
  std::vector<std::uint32_t> words;
};

bool HexWord(const std::string& text) {
  return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::vector<DumpRow> DumpRows(const std::string& printed) {
  std::vector<DumpRow> rows;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("D:");
    if (at == std::string::npos || !HexWord(line.substr(at + 2, 8))) continue;
    DumpRow row;
    row.address = static_cast<std::uint32_t>(std::stoul(line.substr(at + 2, 8), nullptr, 16));
    std::string rest = line.substr(at + 10);
    rest.erase(0, rest.find_first_not_of("* "));
    std::istringstream fields(rest);
    std::string word;
    for (int i = 0; i < 4 && fields >> word && HexWord(word); ++i)
      row.words.push_back(static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    if (!row.words.empty()) rows.push_back(row);
  }
  return rows;
}

// The word a dump shows at an address: the box's memory, low byte first.
std::uint32_t BoxWord(std::uint32_t address) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | FakeController::TargetPattern(address + static_cast<std::uint32_t>(i));
  return v;
}

// The first window under parent of a class, and of a title when one is given.
HWND Descendant(HWND parent, const std::string& className, const std::string& title) {
  struct Search {
    std::string className, title;
    HWND found = nullptr;
  } search{className, title};
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM data) -> BOOL {
        Search& s = *reinterpret_cast<Search*>(data);
        if (wintest::ClassOf(window) != s.className || wintest::TextOf(window) != s.title) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Headless, the start-up's texts go to the console; with the display the
// dump window is one of the frame's windows, drawn while the link waits for
// the box between the messages of the window system.
TEST(Win32NetLink, StartsOnTheBoxAndDumpsItsMemory) {
  struct Case {
    const char* screen;
    bool headless;
  };
  for (const Case& c : {Case{"SCREEN=OFF", true}, Case{"SCREEN=", false}}) {
    SCOPED_TRACE(c.screen);
    LinkBoxEmulator box;
    ASSERT_TRUE(box.Start());
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "kvn_netlink_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::vector<linktest::FirmwareBlock> blocks =
        linktest::FirmwareBlocks(kLinkFirmwareVersion, {2000, 6000, 100});
    linktest::WriteBytes(dir + "\\fcc.kvn", linktest::FirmwareFile(blocks));
    linktest::WriteBytes(dir + "\\" + linktest::kControllerFirmwareName, linktest::ControllerFirmwareFile());
    std::ofstream(dir + "\\cfg.kvn") << "OS=\nID=kvn\nSYSFCC=" << dir << "\nSYSFCCCPU=" << dir << "\n\n"
                                     << c.screen << "\n\nMOUSE=OFF\n\nSOUND=OFF\n\nHPERLINK=\nNET\nNODE=127.0.0.1\nPORT="
                                     << box.port() << "\n";
    std::ofstream(dir + "\\kvn.cmm") << "SYStem.Up\n"
                                        "Data.dump D:0x1000--0x103F\n"
                                        "WINPRT\n"
                                        "OPEN #1 up.txt /Create\n"
                                        "CLOSE #1\n"
                                        "WAIT OS.FILE(go) 60.s\n"
                                        "QUIT 0\n";
    wintest::WinProgram run("-c cfg.kvn", dir);
    ASSERT_TRUE(run.Started());
    const std::string up = dir + "\\up.txt";
    EXPECT_TRUE(run.WaitFor([&] { return GetFileAttributesA(up.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60000))
        << run.Output();
    if (!c.headless) {
      const std::vector<HWND> frames = run.Windows("KVN");
      HWND dump = frames.empty() ? nullptr : Descendant(frames[0], "KVNCHILD", "B::Data.dump D:0x1000--0x103F");
      EXPECT_TRUE(dump && IsWindowVisible(dump)) << "the dump window";
    }
    std::ofstream(dir + "\\go").put('\n');
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    for (const wintest::Box& b : run.Boxes()) ADD_FAILURE() << b.caption << ": " << b.text;
    if (c.headless) {
      EXPECT_NE(run.Output().find("127.0.0.1: connected."), std::string::npos) << run.Output();
    }
    {
      auto lock = box.Lock();
      ASSERT_EQ(box.firmware.size(), blocks.size());
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(box.firmware[i].address, blocks[i].address) << i;
        EXPECT_EQ(box.firmware[i].data, blocks[i].data) << i;
        EXPECT_TRUE(box.firmware[i].checksumOk) << i;
      }
      EXPECT_GT(box.disconnects, 0);  // the stop at the end
    }
    // Every row of the window, 16 bytes each, as the box holds them.
    const std::string printed = ReadAll(dir + "\\kvn.lst");
    const std::vector<DumpRow> rows = DumpRows(printed);
    ASSERT_EQ(rows.size(), 4u) << printed;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].address, 0x1000u + 16 * r) << printed;
      ASSERT_EQ(rows[r].words.size(), 4u) << printed;
      for (std::uint32_t w = 0; w < 4; ++w)
        EXPECT_EQ(rows[r].words[w], BoxWord(rows[r].address + 4 * w)) << std::hex << rows[r].address << " " << w;
    }
    box.Stop();
    for (const std::string name : {"cfg.kvn", "kvn.cmm", "kvn.lst", "fcc.kvn", "up.txt", "go"})
      DeleteFileA((dir + "\\" + name).c_str());
    DeleteFileA((dir + "\\" + linktest::kControllerFirmwareName).c_str());
    RemoveDirectoryA(dir.c_str());
  }
}

}  // namespace
