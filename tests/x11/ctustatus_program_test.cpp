// The trigger-state window of timing programs (CTUSTATUS) in the real
// program on X (Xvfb, no window manager): before any timing program was
// compiled the start-up script opens it from the analyzer group, and what
// it shows is read from the picture of its cells through the glyphs of the
// window font: the four levels and the three counters unused, and every
// multiplexer input of every level unused.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::Analyzer.CTUSTATUS";

class CtuStatusProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    std::ostringstream script;
    script << "WinPOS 0. 0. 90. 30.\n" << kTitle.substr(3) << "\n";
    return ScriptArguments(script.str());
  }
};

TEST_F(CtuStatusProgramTest, BeforeAnyCompileEverythingIsUnused) {
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
  const unsigned long area = WaitForWholeCellArea(WindowId(kTitle), glyphs);
  ASSERT_NE(area, 0u);
  const auto count = [](const std::vector<std::string>& text, const std::regex& r) {
    int n = 0;
    for (const std::string& l : text) n += std::regex_search(l, r) ? 1 : 0;
    return n;
  };
  const std::regex level(R"(^\s+[0-3]: unused\s*$)");
  const std::regex counter(R"(^\s+unused\s*$)");
  const std::regex mux(R"(^MUX[0-3]\s+unused\s+unused\s+unused\s+unused\s*$)");
  const auto shown = [&](const std::vector<std::string>& t) {
    return count(t, level) == 4 && count(t, mux) == 4 && count(t, counter) == 5;  // 3 counters, 2 flags
  };
  const std::vector<std::string> text = WaitForCellText(area, glyphs, shown, 60s);
  EXPECT_TRUE(shown(text)) << Joined(text);
  bool heading = false;
  for (const std::string& l : text) heading = heading || l.find("countername") != std::string::npos;
  EXPECT_TRUE(heading) << Joined(text);
}

}  // namespace
