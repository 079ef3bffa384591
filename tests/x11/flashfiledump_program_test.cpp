// The dump window of the flash device in the real program on X (Xvfb, no
// window manager): the start-up script puts the NAND device of the tests'
// NIOS II algorithm (tests/flash/fixtures/nandflash.c) into simulator RAM,
// sets the algorithm up and opens FLASHFILE.DUMP over its main area and its
// spare area.  What the windows show is read from the picture of their
// cells through the glyphs of the window font: the 16-digit device offsets
// and the bytes the algorithm read out of the device.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kMainTitle = "B::FLASHFILE.DUMP 0x10000 /Long /BE";
const std::string kSpareTitle = "B::FLASHFILE.DUMP 0x800 /SPARE";

class FlashFileDumpProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "Data.Set 0x10400000 %Long 0x00DA002C\n"
           << "Data.Set 0x10400004 %Long 0xFFFFFFFF\n"
           << "Data.Set 0x10400008 %Long 0x20000\n"
           // Main offset 0x10000 holds 11 22 33 44 ..., spare offset 0x800 A0 A1 ...
           << "Data.Set 0x10410100 %Long %BE 0x11223344 0x55667788\n"
           << "Data.Set 0x10420900 %Byte 0xA0 0xA1 0xA2 0xA3\n"
           << "FLASHFILE.CONFIG 0x10400000\n"
           << "FLASHFILE.TARGET 0x10100000--0x10100FFF 0x10101000--0x10106FFF \"" << KVN_SOURCE_DIR
           << "/tests/flash/fixtures/nandflash.bin\"\n"
           << "WinPOS 0. 0. 100. 12.\n"
           << kMainTitle.substr(3) << "\n"
           << "WinPOS 0. 20. 100. 12.\n"
           << kSpareTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }
  void SetUp() override {
    ProgramDisplayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    glyphs_ = ListFontGlyphs();
    ASSERT_FALSE(glyphs_.masks.empty());
  }
  std::vector<std::string> TextOf(const std::string& title, const std::regex& wanted) {
    EXPECT_TRUE(WindowNamed(title, 90s)) << program_.Stop();
    const unsigned long window = WindowId(title);
    EXPECT_NE(window, 0u);
    const unsigned long area = WaitForWholeCellArea(window, glyphs_);
    EXPECT_NE(area, 0u) << "no cell area of " << title;
    return WaitForCellText(area, glyphs_, [&](const std::vector<std::string>& t) {
      for (const std::string& l : t)
        if (std::regex_search(l, wanted)) return true;
      return false;
    }, 60s);
  }
  Glyphs glyphs_;
};

TEST_F(FlashFileDumpProgramTest, TheWindowsShowTheDeviceBytesAtTheirOffsets) {
  const std::regex main(R"(0000000000010000\S*\s+11223344 55667788)");
  const std::vector<std::string> m = TextOf(kMainTitle, main);
  bool found = false;
  for (const std::string& l : m) found = found || std::regex_search(l, main);
  EXPECT_TRUE(found) << Joined(m);
  const std::regex spare(R"(0000000000000800\S*\s+A0 A1 A2 A3)");
  const std::vector<std::string> s = TextOf(kSpareTitle, spare);
  found = false;
  for (const std::string& l : s) found = found || std::regex_search(l, spare);
  EXPECT_TRUE(found) << Joined(s);
}

}  // namespace
