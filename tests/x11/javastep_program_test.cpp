// Stepping a Java program in the real program on X (Xvfb, no window
// manager), as a new user would: the start-up script loads the test
// interpreter running the byte code of the class Steps
// (tests/views/fixtures/javasteps, made by make_javasteps.sh from
// Steps.java), reads its J2ME_CLDC class structures with Java.LOAD (the
// line numbers from Steps.class on the source path), describes the
// interpreter in the Java address map, runs to the first byte code with
// Go.JAVA and opens a list window that follows the program counter.  The
// test types the steps and reads what the window shows: the text of its
// cells through the glyphs of the window font, and the execution bar as the
// one row painted in a colour of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/program_display.h"

namespace {

using namespace std::chrono_literals;

const std::string kTitle = "B::Data.List";

std::string FixtureDir() { return std::string(KVN_SOURCE_DIR) + "/tests/views/fixtures/javasteps"; }

class JavaStepProgramTest : public ProgramDisplayTest {
 protected:
  std::vector<std::string> ProgramArguments() override {
    const std::string range = " P:0x10000100--0x100002FF\n";
    std::ostringstream script;
    script << "SYStem.Up\n"
           << "Data.LOAD.Elf " << FixtureDir() << "/javasteps.elf\n"
           << "Java.CONFIG J2ME_CLDC cldc_names cldc_classes\n"
           << "sYmbol.SPATH.SetBaseDir " << FixtureDir() << "\n"
           << "Java.LOAD\n"
           << "Java.MAP.VM" << range << "Java.MAP.IP REGISTER R4" << range << "Java.MAP.FP REGISTER R5" << range
           << "Java.MAP.SP REGISTER R6" << range << "Java.MAP.VMSTOP P:0x10000100\n"
           << "Java.ON\n"
           << "Mode.Asm\n"
           << "Register.Set PC 0x10000000\n"
           << "Go.JAVA\n"
           << "WinPOS 0. 15. 90. 30.\n"
           << "Data.List\n";
    return ScriptArguments(script.str());
  }

  // What the window shows: the text of its rows and the rows painted in
  // the bar's colour.
  struct Shown {
    std::vector<std::string> text;
    std::vector<int> barRows;
    unsigned long barColour = 0;
  };

  // The colour most pixels of a row of cells have.
  static unsigned long RowColour(const Image& image, int top, int height) {
    std::vector<std::pair<unsigned long, long>> tally;
    for (int y = top; y < top + height && y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const unsigned long p = image.At(x, y);
        bool counted = false;
        for (auto& [pixel, n] : tally)
          if (pixel == p) {
            ++n;
            counted = true;
            break;
          }
        if (!counted) tally.emplace_back(p, 1);
      }
    std::pair<unsigned long, long> best{0, -1};
    for (const auto& t : tally)
      if (t.second > best.second) best = t;
    return best.first;
  }

  Shown Look(unsigned long area, const Glyphs& glyphs) {
    Shown s;
    const Image image = Capture(area);
    s.text = TextOfCells(image, glyphs);
    const int rows = image.height / glyphs.cellHeight;
    std::vector<unsigned long> colours;
    for (int r = 0; r < rows; ++r) colours.push_back(RowColour(image, r * glyphs.cellHeight, glyphs.cellHeight));
    // The paper: the colour of most rows below the header.
    std::pair<unsigned long, int> paper{0, -1};
    for (int r = 1; r < rows; ++r) {
      int n = 0;
      for (int q = 1; q < rows; ++q) n += colours[static_cast<std::size_t>(q)] == colours[static_cast<std::size_t>(r)];
      if (n > paper.second) paper = {colours[static_cast<std::size_t>(r)], n};
    }
    for (int r = 1; r < rows; ++r)
      if (colours[static_cast<std::size_t>(r)] != paper.first) {
        s.barRows.push_back(r);
        s.barColour = colours[static_cast<std::size_t>(r)];
      }
    return s;
  }

  // Looks at the window until one row carries the bar and its text is the
  // expected one (30 s at most); what was shown last.
  Shown WaitForBarOn(unsigned long area, const Glyphs& glyphs, const std::regex& line) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Shown s = Look(area, glyphs);
    while (!OnBar(s, line) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      s = Look(area, glyphs);
    }
    return s;
  }
  static bool OnBar(const Shown& s, const std::regex& line) {
    if (s.barRows.size() != 1) return false;
    const auto row = static_cast<std::size_t>(s.barRows[0]);
    return row < s.text.size() && std::regex_search(s.text[row], line);
  }
  void Type(const std::string& line) {
    PointAtCommandArea();
    TypeLine(line);
  }
};

TEST_F(JavaStepProgramTest, StepLineStepAndGoReturnMoveTheBarOverTheByteCode) {
  const Glyphs glyphs = ListFontGlyphs();
  ASSERT_FALSE(glyphs.masks.empty());
  ASSERT_TRUE(WindowNamed(kTitle, 90s)) << program_.Stop();
  const unsigned long area = WaitForWholeCellArea(WindowId(kTitle), glyphs);
  ASSERT_NE(area, 0u);
  // Each step and the line the bar then marks: in Mode.Asm the byte code
  // at the VM's IP (its address, bytes and mnemonic), in Mode.Hll the source
  // line that javap's LineNumberTable gives the IP.
  struct Case {
    const char* command;
    const char* bar;
  };
  const Case cases[] = {
      {nullptr, R"(J:10001040\s+05\b.*iconst_2)"},                 // run+0, after Go.JAVA
      {"Step", R"(J:10001041\s+3B\b.*istore_0)"},                  // run+1
      {"Mode.Hll", R"(int a = 2;)"},                     // line 16 holds run+1
      {"Step", R"(int b = twice\(a\);)"},                // run+2, line 17
      {"Step", R"(return a \+ a;)"},                     // into twice, line 3
      {"Go.Return", R"(return a \+ a;)"},                // its ireturn, still line 3
      {"Mode.Asm", R"(J:10001013\s+AC\b.*ireturn)"},               // twice+3
      {"Step", R"(J:10001046\s+3C\b.*istore_1)"},                  // run+6, in the caller
  };
  unsigned long barColour = 0;
  for (const Case& c : cases) {
    if (c.command) Type(c.command);
    const Shown s = WaitForBarOn(area, glyphs, std::regex(c.bar));
    EXPECT_TRUE(OnBar(s, std::regex(c.bar))) << (c.command ? c.command : "Go.JAVA") << ": bar rows "
                                              << s.barRows.size() << "\n" << Joined(s.text);
    // The bar keeps its colour from step to step.
    if (barColour == 0) barColour = s.barColour;
    EXPECT_EQ(s.barColour, barColour) << (c.command ? c.command : "Go.JAVA");
  }
  Screenshot("x11_javastep_program.png");
}

}  // namespace
