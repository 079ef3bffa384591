// The coverage column of the code list on the real program under X (Xvfb,
// no window manager).  The start-up script loads the -O2 reference program
// (tests/trace_stat/fixtures/stat_O2.elf) and the trace file of its run in
// QEMU with the fetched instruction words, collects coverage with
// COVerage.add, clears two words of main by hand (COVerage.Delete) and
// opens "Data.List <main> /COVerage".  Read from the picture of the list's
// cells through the glyphs of the list font: the heading "coverage" over
// the column at the left of the addresses, "ok" on the lines of main's
// executed words and "never" on the two cleared ones.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/trace_stat/recording.h"
#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

// main of stat_O2.elf (stat_O2.syms) and the two words cleared.
constexpr std::uint32_t kMain = 0x100001D8;
constexpr std::uint32_t kCleared = 0x100001E0;
const std::string kTitle = "B::Data.List 0x100001D8 /COVerage";

class CoverageListProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::filesystem::copy_file(statrecording::Path("stat_O2.elf"), dir_ + "/stat_O2.elf",
                               std::filesystem::copy_options::overwrite_existing);
    statrecording::WriteProgramRecordsWithCode(dir_ + "/stat_O2.ad", "stat_O2");
    std::ostringstream script;
    script << "ChDir " << dir_ << "\n"
           << "SYStem.Up\n"
           << "Data.LOAD.Elf stat_O2.elf\n"
           << "Trace.FILE stat_O2.ad\n"
           << "Trace.COVerage.add /FILE\n"
           << "Trace.COVerage.Delete P:0x100001E0--0x100001E7\n"
           << "WinPOS 0. 14. 100. 16.\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }
};

TEST_F(CoverageListProgramTest, TheColumnShowsEachLinesCoverage) {
  ASSERT_TRUE(WindowNamed(kTitle, 60s)) << program_.Stop();
  const unsigned long window = WindowId(kTitle);
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const unsigned long area = WaitForWholeCellArea(window, glyphs);
  ASSERT_NE(area, 0u);
  // Per address of main's first words, the word in the column left of it.
  std::map<std::uint32_t, std::string> column;
  int heading = -1, addressAt = -1;
  const std::vector<std::string> text = WaitForCellText(area, glyphs, [&](const std::vector<std::string>& lines) {
    column.clear();
    heading = addressAt = -1;
    static const std::regex row(R"(^\s*(\S*)\s+\S*?([0-9A-Fa-f]{8})\b)");
    for (const std::string& line : lines) {
      if (heading < 0 && line.find("coverage") != std::string::npos) heading = static_cast<int>(line.find("coverage"));
      std::smatch m;
      if (!std::regex_search(line, m, row)) continue;
      const auto address = static_cast<std::uint32_t>(std::stoul(m[2], nullptr, 16));
      if (address < kMain || address >= kMain + 0x20 || (address & 3)) continue;
      column[address] = m[1];
      addressAt = static_cast<int>(m.position(2));
    }
    return column.size() >= 6;
  });
  Screenshot("x11_coverage_list.png");
  ASSERT_GE(column.size(), 6u) << Joined(text);
  EXPECT_GE(heading, 0) << Joined(text);
  EXPECT_LT(heading, addressAt) << Joined(text);
  for (const auto& [address, word] : column) {
    SCOPED_TRACE(address);
    const bool cleared = address >= kCleared && address < kCleared + 8;
    EXPECT_EQ(word, cleared ? "never" : "ok") << Joined(text);
  }
}

}  // namespace
