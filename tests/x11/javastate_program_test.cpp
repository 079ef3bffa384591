// The Java.state window in the real program on X (Xvfb, no window
// manager): the start-up script brings up the built-in simulator, says in
// the Java address map that the interpreter keeps IP, FP and SP in r4, r5
// and r6, stops in the interpreter with the awareness on and opens the
// window; what it shows is read from the picture of its cells through the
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

const std::string kTitle = "B::Java.state";

class JavaStateProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "SYStem.Up\n"
           << "Java.MAP.VM P:0x1000--0x1FFF\n"
           << "Java.MAP.IP REGISTER R4 P:0x1000--0x1FFF\n"
           << "Java.MAP.FP REGISTER R5 P:0x1000--0x1FFF\n"
           << "Java.MAP.SP REGISTER R6 P:0x1000--0x1FFF\n"
           << "Register.Set PC 0x1100\nRegister.Set R4 0x8010\nRegister.Set R5 0x10100\nRegister.Set R6 0x5000\n"
           << "Java.ON\n"
           << "WinPOS 0. 0. 80. 10.\n"
           << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }
};

TEST_F(JavaStateProgramTest, TheWindowShowsTheLabelsAndTheVmRegisters) {
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
  const unsigned long area = WaitForWholeCellArea(WindowId(kTitle), glyphs);
  ASSERT_NE(area, 0u);
  // One line per register: its label (drawn underlined, its blanks read as
  // "_") and the column separator, then its value; lp, cp, mb and cb are 0
  // and their lines empty.
  const std::vector<std::regex> lines{
      std::regex(R"(^[\s_]*vm\W?\s+J2ME_CLDC)"), std::regex(R"(^[\s_]*ip\W?\s+J:0*8010)"),
      std::regex(R"(^[\s_]*fp\W?\s+D:0*10100)"), std::regex(R"(^[\s_]*lp\W?\s*$)"),
      std::regex(R"(^[\s_]*sp\W?\s+D:0*5000)"),
  };
  const auto all = [&](const std::vector<std::string>& t) {
    for (const std::regex& r : lines) {
      bool found = false;
      for (const std::string& l : t) found = found || std::regex_search(l, r);
      if (!found) return false;
    }
    return true;
  };
  const std::vector<std::string> text = WaitForCellText(area, glyphs, all, 60s);
  EXPECT_TRUE(all(text)) << Joined(text);
}

}  // namespace
