// The list window of the memory map in the real program on X (Xvfb, no
// window manager): the start-up script gives two ranges of the shipped
// simulator configuration their properties and opens MAP.List, and gives
// the EPROM simulator's own map a range of its own and opens its list too;
// what the windows show is read from the picture of their cells through the
// glyphs of the window font.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::MAP.List";
const std::string kZovTitle = "ZOV::MAP.List";

class MapListProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "MAP.OPFETCH 0x0--0xFFFF\n"
           << "MAP.WAIT 2. 0x10000--0x1FFFF\n"
           << "WinPOS 0. 0. 100. 10.\n"
           << kTitle.substr(3) << "\n"
           << "ZOV::MAP.VOLATILE 0x20000--0x2FFFF\n"
           << "ZOV::WinPOS 0. 14. 100. 8.\n"
           << kZovTitle << "\n"
           << "B::\n";
    return ScriptArguments(script.str());
  }
};

TEST_F(MapListProgramTest, TheWindowShowsTheRangesWithTheirColumns) {
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
  const unsigned long area = WaitForWholeCellArea(WindowId(kTitle), glyphs);
  ASSERT_NE(area, 0u);
  // The header line is drawn underlined: its blanks read as "_".
  const std::regex header(R"(address[\s_]+type[\s_]+bus[\s_]+opfetch[\s_]+waits[\s_]+attributes)");
  const std::regex opfetch(R"(C:00000000--0000FFFF\s+opfetch)");
  const std::regex waits(R"(C:00010000--0001FFFF\s+2\.)");
  const auto all = [&](const std::vector<std::string>& t) {
    bool h = false, o = false, w = false;
    for (const std::string& l : t) {
      h = h || std::regex_search(l, header);
      o = o || std::regex_search(l, opfetch);
      w = w || std::regex_search(l, waits);
    }
    return h && o && w;
  };
  const std::vector<std::string> text = WaitForCellText(area, glyphs, all, 60s);
  EXPECT_TRUE(all(text)) << Joined(text);

  // The tool's list shows the tool's map only: its volatile range, not the
  // debugger's columns; the debugger's list has no volatile column.
  ASSERT_TRUE(WindowNamed(kZovTitle, 30s)) << program_.Stop();
  const unsigned long zovArea = WaitForWholeCellArea(WindowId(kZovTitle), glyphs);
  ASSERT_NE(zovArea, 0u);
  const std::regex zovHeader(R"(address[\s_]+type[\s_]+bus[\s_]+volatile[\s_]+attributes)");
  const std::regex zovRange(R"(C:00020000--0002FFFF\s+volatile)");
  const auto tool = [&](const std::vector<std::string>& t) {
    bool h = false, r = false;
    for (const std::string& l : t) {
      h = h || std::regex_search(l, zovHeader);
      r = r || std::regex_search(l, zovRange);
    }
    return h && r;
  };
  const std::vector<std::string> zovText = WaitForCellText(zovArea, glyphs, tool, 60s);
  EXPECT_TRUE(tool(zovText)) << Joined(zovText);
  for (const std::string& l : zovText) {
    EXPECT_EQ(l.find("opfetch"), std::string::npos) << Joined(zovText);
    EXPECT_EQ(l.find("waits"), std::string::npos) << Joined(zovText);
  }
  // Read again now that the tool's map has its range.
  const std::vector<std::string> again = WaitForCellText(area, glyphs, all, 30s);
  EXPECT_TRUE(all(again)) << Joined(again);
  for (const std::string& l : again) EXPECT_EQ(l.find("volatile"), std::string::npos) << Joined(again);
}

}  // namespace
