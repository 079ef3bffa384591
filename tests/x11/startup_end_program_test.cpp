// The real program with a display and standard input from /dev/null: a
// start-up script that the script compiler refuses, and one that ends
// without QUIT, leave the program running, as it does without them.  The
// message log of the AREA window, opened by typing after the script, shows
// the compiler's message or what the script printed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  const char* script;
  const char* shown;  // a line of the message log
};

class StartupEndProgramTest : public ProgramDisplayTest, public ::testing::WithParamInterface<Case> {
 protected:
  std::vector<std::string> ProgramArguments() override { return ScriptArguments(GetParam().script); }
};

TEST_P(StartupEndProgramTest, TheProgramKeepsRunningAndShowsWhatTheScriptLeft) {
  ASSERT_TRUE(OpenByTyping({"AREA"}, "B::AREA")) << program_.Stop();
  const unsigned long area = WindowId("B::AREA");
  ASSERT_NE(area, 0u);
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  const unsigned long cells = WaitForWholeCellArea(area, glyphs);
  ASSERT_NE(cells, 0u) << "no cell area of the AREA window";
  const std::string wanted = GetParam().shown;
  const std::vector<std::string> text = WaitForCellText(cells, glyphs, [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.find(wanted) != std::string::npos) return true;
    return false;
  });
  bool found = false;
  for (const std::string& line : text) found = found || line.find(wanted) != std::string::npos;
  EXPECT_TRUE(found) << Joined(text);
  EXPECT_TRUE(program_.Running());
  Screenshot(std::string("x11_startup_end_") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Scripts, StartupEndProgramTest,
                         ::testing::Values(Case{"refused", "PRINT \"before\"\nPRINT \"more\"\n)\n",
                                                "block nesting wrong in line 3"},
                                           Case{"ended", "PRINT \"the script has ended\"\n", "the script has ended"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
